-- Workload W1: N A4 pages of paths and text, saved once.
--   tessary bench/w1.lua PAGES OUTPUT.pdf [compressed]
-- bench/w1_native.c makes the same calls in the same order straight on
-- libHaru, and bench/bare.lua runs this very script on the bare module, so
-- the three write the same bytes.
local pages = tonumber(arg[1]) or 100
local output = arg[2] or error("usage: w1.lua PAGES OUTPUT.pdf [compressed]")
local compressed = arg[3] == "compressed"

local doc = pdf.CreateDocument()
if compressed then doc:SetCompressionMode(HPDF_COMP_ALL) end
local font = doc:GetFont("Helvetica")
for p = 1, pages do
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
  page:SetLineWidth(0.5)
  page:SetRGBStroke(0.2, 0.4, 0.6)
  for i = 0, 199 do
    page:MoveTo(20 + i % 50 * 10, 40 + i * 3)
    page:LineTo(30 + i % 50 * 10, 42 + i * 3 + p % 7)
    page:Stroke()
  end
  page:Rectangle(50, 700, 200, 40)
  page:Fill()
  page:BeginText()
  page:SetFontAndSize(font, 9)
  for l = 1, 60 do
    page:TextOut(300, 820 - l * 12, "Page " .. p .. " line " .. l .. ": the quick brown fox")
  end
  page:EndText()
end
doc:SaveToFile(output)
doc:Free()
