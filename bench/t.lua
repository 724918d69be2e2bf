-- Workload T: W1's pages with their 60 lines in an embedded TrueType font
-- through the "UTF-8" encoder, accented Latin and Greek among them.
--   tessary bench/t.lua PAGES OUTPUT.pdf MODE FONT.ttf
-- MODE is plain or compressed. bench/t_native.c makes the same calls in
-- the same order straight on libHaru.
local pages = tonumber(arg[1]) or 100
local output = arg[2] or error("usage: t.lua PAGES OUTPUT.pdf MODE FONT.ttf")
local compressed = arg[3] == "compressed"
local file = arg[4] or error("usage: t.lua PAGES OUTPUT.pdf MODE FONT.ttf")

local doc = pdf.CreateDocument()
if compressed then doc:SetCompressionMode(HPDF_COMP_ALL) end
doc:UseUTFEncodings()
local font = doc:GetFont(doc:LoadTTFont(file, 1), "UTF-8")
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
    page:TextOut(300, 820 - l * 12, "Seite " .. p .. " Zeile " .. l .. ": Grüße, déjà vu, Ελλάδα")
  end
  page:EndText()
end
doc:SaveToFile(output)
doc:Free()
