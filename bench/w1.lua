-- Workload W1: N A4 pages of paths and text, saved once; with a TrueType
-- file, workload T: the same pages with their text in that font, embedded,
-- through the "UTF-8" encoder, accented Latin and Greek among it.
--   tessary bench/w1.lua PAGES OUTPUT.pdf [compressed|plain [FONT.ttf]]
-- bench/w1_native.c makes the same calls in the same order straight on
-- libHaru, and bench/bare.lua runs this very script on the bare module, so
-- the three write the same bytes.
local pages = tonumber(arg[1]) or 100
local output = arg[2] or error("usage: w1.lua PAGES OUTPUT.pdf [compressed|plain [FONT.ttf]]")
local compressed = arg[3] == "compressed"
local file = arg[4]

local doc = pdf.CreateDocument()
if compressed then doc:SetCompressionMode(HPDF_COMP_ALL) end
local font, line
if file then
  doc:UseUTFEncodings()
  font = doc:GetFont(doc:LoadTTFont(file, 1), "UTF-8")
  line = "Seite %d Zeile %d: Grüße, déjà vu, Ελλάδα"
else
  font = doc:GetFont("Helvetica")
  line = "Page %d line %d: the quick brown fox"
end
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
    page:TextOut(300, 820 - l * 12, line:format(p, l))
  end
  page:EndText()
end
doc:SaveToFile(output)
doc:Free()
