-- N A4 pages of UTF-8 text in an embedded TrueType font, saved once: the
-- cost of a document whose every line goes through the "UTF-8" encoder.
--   tessary bench/utf8.lua PAGES OUTPUT.pdf [FONT.ttf]
local pages = tonumber(arg[1]) or 100
local output = arg[2] or error("usage: utf8.lua PAGES OUTPUT.pdf [FONT.ttf]")
local file = arg[3] or "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

local doc = pdf.CreateDocument()
doc:UseUTFEncodings()
local font = doc:GetFont(doc:LoadTTFont(file, 1), "UTF-8")
for p = 1, pages do
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
  page:BeginText()
  page:SetFontAndSize(font, 10)
  for l = 1, 60 do
    page:TextOut(40, 820 - l * 12, "Seite " .. p .. ", Zeile " .. l .. ": Grüße, Ελλάδα, Москва, € ½")
  end
  page:EndText()
end
doc:SaveToFile(output)
doc:Free()
