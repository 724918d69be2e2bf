-- text.lua: fonts, encodings, text laid out in rectangles, rendering modes
-- and a TrueType font embedded from a font file.
--
--   ./tessary examples/text.lua [OUTPUT.pdf]
--
-- The TrueType font is DejaVu Sans from Debian's fonts-dejavu-core, which
-- installs it as fonts/truetype/dejavu/DejaVuSans.ttf below the system's
-- data directory. The data directories are those of the XDG convention
-- ($XDG_DATA_DIRS, by default /usr/local/share and /usr/share), so nothing
-- here names a place of one machine.

local function find_font(relative)
  local dirs = os.getenv("XDG_DATA_DIRS")
  if not dirs or dirs == "" then dirs = "/usr/local/share:/usr/share" end
  for dir in dirs:gmatch("[^:]+") do
    local path = dir .. "/fonts/" .. relative
    local f = io.open(path, "rb")
    if f then
      f:close()
      return path
    end
  end
  return nil
end

local doc = pdf.CreateDocument()
local page = doc:AddPage()
page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
local width, height = page:GetWidth(), page:GetHeight()
local y = height - 60

local function heading(text)
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Helvetica-Bold"), 14)
  page:TextOut(50, y, text)
  page:EndText()
  y = y - 22
end

heading("Leafpress text")

-- The fourteen standard fonts, each line in its own font.
local standard = {
  "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
  "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
  "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
}
page:BeginText()
page:SetTextLeading(14)
page:MoveTextPos(50, y)
for _, name in ipairs(standard) do
  page:SetFontAndSize(doc:GetFont(name), 11)
  page:ShowText(name)
  page:MoveToNextLine()
end
-- Symbol and ZapfDingbats have glyphs of their own.
for _, name in ipairs({ "Symbol", "ZapfDingbats" }) do
  page:SetFontAndSize(doc:GetFont(name), 11)
  page:ShowText("abgdp 3456  ")
  page:SetFontAndSize(doc:GetFont("Helvetica"), 11)
  page:ShowText(name)
  page:MoveToNextLine()
end
page:EndText()
y = y - 14 * #standard - 40

-- Single-byte encodings: the strings are the bytes of each encoding. The
-- standard fonts carry Latin glyphs only; Greek and Cyrillic are shown in
-- the TrueType font, when it is there.
local ttf = find_font("truetype/dejavu/DejaVuSans.ttf")
local ttf_name = ttf and doc:LoadTTFont(ttf, 1)
heading("Encodings")
local encoded = {
  { "WinAnsiEncoding", "Caf\xE9 cr\xE8me, \x80 12", "Helvetica" },
  { "MacRomanEncoding", "Z\x9Frich, Mal\x9Am\x9A", "Times-Roman" },
  { "ISO8859-2", "\xA3\xF3d\xBC, Krak\xF3w, Brno", "Helvetica" },
  { "ISO8859-7", "\xC1\xE8\xDE\xED\xE1", ttf_name },
  { "CP1251", "\xCC\xEE\xF1\xEA\xE2\xE0", ttf_name },
  { "KOI8-R", "\xF3\xC1\xCE\xCB\xD4-\xF0\xC5\xD4\xC5\xD2\xC2\xD5\xD2\xC7", ttf_name },
}
page:BeginText()
page:MoveTextPos(50, y)
for _, row in ipairs(encoded) do
  if row[3] then
    page:SetFontAndSize(doc:GetFont("Helvetica"), 9)
    page:ShowText(row[1] .. " (" .. row[3] .. "):  ")
    page:SetFontAndSize(doc:GetFont(row[3], row[1]), 11)
    page:ShowText(row[2])
    page:MoveTextPos(0, -15)
  end
end
page:EndText()
y = y - 15 * #encoded - 25

-- TextRect with each alignment, the rectangle drawn around it.
heading("Alignment in TextRect")
local sample = "Leafpress lays out text inside a rectangle, line by line, " ..
               "breaking at spaces and aligning each line."
local aligns = {
  { HPDF_TALIGN_LEFT, "left" }, { HPDF_TALIGN_RIGHT, "right" },
  { HPDF_TALIGN_CENTER, "center" }, { HPDF_TALIGN_JUSTIFY, "justify" },
}
local box_width, box_height, gap = 115, 80, 10
for i, a in ipairs(aligns) do
  local left = 50 + (i - 1) * (box_width + gap)
  page:SetGrayStroke(0.6)
  page:Rectangle(left, y - box_height, box_width, box_height)
  page:Stroke()
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Times-Roman"), 10)
  page:SetTextLeading(12)
  local status, placed = page:TextRect(left + 4, y - 4, left + box_width - 4, y - box_height + 4, sample, a[1])
  page:SetFontAndSize(doc:GetFont("Helvetica-Oblique"), 8)
  page:TextOut(left, y - box_height - 12, string.format("%s: %d of %d bytes%s", a[2], placed, #sample,
    status == HPDF_PAGE_INSUFFICIENT_SPACE and " (more than fits)" or ""))
  page:EndText()
end
y = y - box_height - 45

-- The eight rendering modes. The clipping modes keep their outline as a
-- clip until the text object ends, so each is drawn inside GSave/GRestore
-- with a band of stripes that shows the clip.
heading("Rendering modes")
local modes = { "FILL", "STROKE", "FILL_THEN_STROKE", "INVISIBLE",
                "FILL_CLIPPING", "STROKE_CLIPPING", "FILL_STROKE_CLIPPING", "CLIPPING" }
local bold = doc:GetFont("Helvetica-Bold")
for i, name in ipairs(modes) do
  local mode = i - 1
  local x = 50 + ((i - 1) % 4) * 125
  local line_y = y - 30 - ((i - 1) // 4) * 55
  page:GSave()
  page:SetRGBFill(0.15, 0.35, 0.75)
  page:SetRGBStroke(0.8, 0.1, 0.1)
  page:SetLineWidth(0.6)
  page:BeginText()
  page:SetFontAndSize(bold, 28)
  page:SetTextRenderingMode(mode)
  page:TextOut(x, line_y, "Abc")
  page:EndText()
  if mode >= HPDF_FILL_CLIPPING then
    page:SetRGBStroke(0.1, 0.6, 0.2)
    for stripe = 0, 60, 3 do
      page:MoveTo(x + stripe, line_y - 8)
      page:LineTo(x + stripe + 10, line_y + 28)
    end
    page:Stroke()
  end
  page:GRestore()
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Helvetica"), 7)
  page:TextOut(x, line_y - 14, string.format("%d %s", mode, name))
  page:EndText()
end
y = y - 150

-- The TrueType font, embedded, in the UTF-8 encoding.
heading("TrueType, embedded")
page:BeginText()
if ttf then
  doc:UseUTFEncodings()
  local font = doc:GetFont(ttf_name, "UTF-8")
  page:SetFontAndSize(font, 12)
  page:TextOut(50, y, "DejaVu Sans: Grüße, Ελλάδα, Москва, €, ½")
  page:SetFontAndSize(font, 9)
  local line = "Measured: this line is %.1f points wide at 9 points."
  page:TextOut(50, y - 16, line:format(page:TextWidth(line)))
else
  page:SetFontAndSize(doc:GetFont("Helvetica"), 10)
  page:TextOut(50, y, "(DejaVu Sans not found: install fonts-dejavu-core)")
end
page:EndText()

local output = arg[1] or "text.pdf"
-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
