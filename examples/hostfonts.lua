-- hostfonts.lua: fonts the host finds by family, weight and slant, and the
-- three Bitstream Vera fonts it carries, loaded with doc:LoadFont, and the
-- error for a family it does not know.
--
--   ./tessary examples/hostfonts.lua [OUTPUT.pdf]
--
-- doc:LoadFont(name[, weight, slant, embed]) asks the host for a font by
-- its family name; weight and slant are the host's own scales (the stand-in
-- host takes fontconfig's: weight 80 regular, 200 bold; slant 0 upright,
-- 100 italic and 110 oblique). It answers the name to give doc:GetFont.
-- A font the host keeps in memory is written to a private temporary file,
-- which goes when the document is freed.

local output = arg[1] or "hostfonts.pdf"

local doc = pdf.CreateDocument()
local page = doc:AddPage()
page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
local y = page:GetHeight() - 60
doc:UseUTFEncodings()

local function heading(text)
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Helvetica-Bold"), 14)
  page:TextOut(50, y, text)
  page:EndText()
  y = y - 26
end

-- One line in a font of the host's: its name on the left, a sample in it,
-- in the "UTF-8" encoding unless another is named.
local function line(label, font, sample, encoding)
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Helvetica"), 9)
  page:TextOut(50, y, label)
  page:SetFontAndSize(doc:GetFont(font, encoding or "UTF-8"), 16)
  page:TextOut(230, y, sample)
  page:EndText()
  y = y - 26
end

heading("The fonts the host carries")
for _, name in ipairs({ "Bitstream Vera Sans", "Bitstream Vera Serif", "Bitstream Vera Sans Mono" }) do
  line(name, doc:LoadFont(name), "Quick brown fox, 0123456789")
end
y = y - 14

heading("DejaVu Sans by weight and slant")
for _, face in ipairs({
  { "regular (80, 0)", 80, 0 }, { "bold (200, 0)", 200, 0 },
  { "oblique (80, 100)", 80, 100 }, { "bold oblique (200, 100)", 200, 100 },
}) do
  line(face[1], doc:LoadFont("DejaVu Sans", face[2], face[3]), "Grüße, Ελλάδα, Москва, € ½")
end
y = y - 14

-- Without embedding the PDF names the font and a viewer uses its own copy,
-- or one like it. Its text is in a single-byte encoding: the codes of
-- "UTF-8" stand for glyphs of the very file loaded, which a viewer without
-- that file cannot find (it warns, and draws the text in another font).
heading("Not embedded")
line("DejaVu Serif, embed 0", doc:LoadFont("DejaVu Serif", 80, 0, 0), "Named, not carried along", "WinAnsiEncoding")

y = y - 14

-- A name the host does not know is an error that names it.
heading("A family the host does not know")
local ok, message = pcall(doc.LoadFont, doc, "No Such Family")
if ok then error("the host found a font for \"No Such Family\"") end
doc:ResetError()
page:BeginText()
page:SetFontAndSize(doc:GetFont("Helvetica"), 9)
page:TextOut(50, y, 'doc:LoadFont("No Such Family")')
page:SetFontAndSize(doc:GetFont("Courier"), 10)
page:TextOut(230, y, (tostring(message):gsub("^.-:%d+: ", "")))
page:EndText()

-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
