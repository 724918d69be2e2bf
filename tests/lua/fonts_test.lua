-- Fonts, encodings, outlines and graphics-state objects made by documents:
-- the fonts in the written PDF, their text, loading from files (also from
-- broken ones), the CJK sets, encoders, outlines and extended states.
local T = require("testing")
local FM = require("fontmetrics")
local P = require("pdftest")
local R = require("readers")

local save, write_file, haru_fails = P.save, P.write_file, P.haru_fails

local DEJAVU_SANS = FM.find("truetype/dejavu/DejaVuSans.ttf")
local DEJAVU_SERIF = FM.find("truetype/dejavu/DejaVuSerif.ttf")
local NIMBUS_AFM = FM.find("type1/urw-base35/NimbusSans-Regular.afm")
local NIMBUS_T1 = FM.find("type1/urw-base35/NimbusSans-Regular.t1")

local show_lines = P.show_lines

-- The font dictionaries of a page's resources, by BaseFont without any
-- subset tag.
local function page_fonts(snapshot, index)
  local fonts = {}
  for _, font in pairs(snapshot.pages[index or 1].dict.Resources.Font) do
    fonts[(font.BaseFont:gsub("^/%u%u%u%u%u%u%+", "/"))] = font
  end
  return fonts
end

local text_lines = P.text_lines

---------------------------------------------------------------------------
-- Standard fonts

local STANDARD_FONTS = {
  "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
  "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
  "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats",
}

T.case("GetFont gives every standard font, each call a new handle", function()
  local doc = pdf.CreateDocument()
  for _, name in ipairs(STANDARD_FONTS) do
    local font = doc:GetFont(name)
    T.eq(font:GetFontName(), name)
    local symbolic = name == "Symbol" or name == "ZapfDingbats"
    T.eq(font:GetEncodingName(), symbolic and "FontSpecific" or "StandardEncoding", name)
    T.truthy(not rawequal(font, doc:GetFont(name)), "a new handle")
  end
  T.eq(doc:GetFont(HPDF_DEF_FONT):GetFontName(), "Helvetica")
  haru_fails(doc, HPDF_INVALID_FONT_NAME, doc.GetFont, doc, "NoSuchFont")
  haru_fails(doc, HPDF_INVALID_ENCODING_NAME, doc.GetFont, doc, "Helvetica", "NoSuchEncoding")
  T.raises(function() doc:GetFont() end, "bad argument #2 to 'GetFont'", true)
  T.eq(doc.GetFont(nil, "Helvetica"), nil)
end)

-- Single-byte encodings: text in each, written with the standard font.
local ENCODING_ROWS = {
  { "StandardEncoding", "Plain text", encoding = nil },
  { "WinAnsiEncoding", "Caf\xE9 \x80 5", encoding = "/WinAnsiEncoding", text = "Café € 5" },
  { "MacRomanEncoding", "Caf\x8E", encoding = "/MacRomanEncoding", text = "Café" },
  { "ISO8859-2", "\xA3\xF3d\xBC", differences = true, text = "Łódź" },
  { "ISO8859-7", "\xC1\xE8\xDE\xED\xE1", differences = true, text = "Αθήνα" },
  { "CP1251", "\xCC\xEE\xF1\xEA\xE2\xE0", differences = true, text = "Москва" },
  { "KOI8-R", "\xED\xCF\xD3\xCB\xD7\xC1", differences = true, text = "Москва" },
}

T.case("standard fonts reach the PDF in each encoding", function()
  local doc = pdf.CreateDocument()
  local lines = {}
  for i, row in ipairs(ENCODING_ROWS) do
    local font = doc:GetFont("Helvetica", row[1])
    T.eq(font:GetEncodingName(), row[1])
    lines[i] = { font, row[2] }
  end
  lines[#lines + 1] = { doc:GetFont("Times-Bold", "WinAnsiEncoding"), "Bold Times" }
  show_lines(doc, lines)
  local snapshot = save(doc, "standard.pdf")
  local seen = {}
  for _, font in pairs(snapshot.pages[1].dict.Resources.Font) do
    T.eq(font.Subtype, "/Type1")
    T.eq(font.FontDescriptor, nil, "a standard font carries no font program")
    seen[font.BaseFont] = (seen[font.BaseFont] or 0) + 1
    local encoding = font.Encoding
    if type(encoding) == "table" then
      T.eq(encoding.Type, "/Encoding")
      T.eq(encoding.BaseEncoding, "/WinAnsiEncoding")
      T.truthy(#encoding.Differences > 0, "differences")
    end
  end
  T.eq(seen, { ["/Helvetica"] = #ENCODING_ROWS, ["/Times-Bold"] = 1 })
  local got = text_lines("standard.pdf")
  for i, row in ipairs(ENCODING_ROWS) do T.eq(got[i], row.text or row[2], row[1]) end
  T.eq(got[#ENCODING_ROWS + 1], "Bold Times")
end)

---------------------------------------------------------------------------
-- TrueType fonts

-- A TrueType collection holding one font: the table offsets of the font
-- move by the 16 bytes of the collection header.
local function make_collection(path, ttf)
  local data = FM.read_file(ttf)
  local count = string.unpack(">I2", data, 5)
  local parts = { "ttcf", string.pack(">I4I4I4", 0x00010000, 1, 16), data:sub(1, 12) }
  for i = 0, count - 1 do
    local tag, sum, offset, length = string.unpack(">c4I4I4I4", data, 13 + i * 16)
    parts[#parts + 1] = string.pack(">c4I4I4I4", tag, sum, offset + 16, length)
  end
  parts[#parts + 1] = data:sub(13 + count * 16)
  return write_file(path, table.concat(parts))
end

T.case("LoadTTFont: no index or -1 loads a file, another index picks from a collection", function()
  local doc = pdf.CreateDocument()
  T.eq(doc:LoadTTFont(DEJAVU_SANS, 1), "DejaVuSans,Book")
  -- The same file again answers the registered name.
  T.eq(doc:LoadTTFont(DEJAVU_SANS, 1, -1), "DejaVuSans,Book")
  T.eq(doc:LoadTTFont(DEJAVU_SANS, 1, -1.5), "DejaVuSans,Book")
  -- Index 0 takes the collection road, which a plain file does not pass.
  haru_fails(doc, HPDF_INVALID_TTC_FILE, doc.LoadTTFont, doc, DEJAVU_SERIF, 0, 0)
  local ttc = make_collection(T.tmp("one.ttc"), DEJAVU_SERIF)
  haru_fails(doc, HPDF_INVALID_TTC_INDEX, doc.LoadTTFont, doc, ttc, 0, 1)
  haru_fails(doc, HPDF_INVALID_TTC_INDEX, doc.LoadTTFont, doc, ttc, 0, -2)
  T.eq(doc:LoadTTFont(ttc, 0, 0.9), "DejaVuSerif,Book")
  local font = doc:GetFont("DejaVuSerif,Book")
  T.eq(font:GetFontName(), "DejaVuSerif,Book")
  show_lines(doc, { { font, "From a collection" } })
  save(doc, "ttc.pdf")
  T.eq(text_lines("ttc.pdf"), { "From a collection" })
  T.raises(function() doc:LoadTTFont(DEJAVU_SANS) end, "bad argument #3 to 'LoadTTFont'", true)
  T.eq(doc.LoadTTFont(nil, DEJAVU_SANS, 1), nil)
end)

T.case("TrueType fonts in the PDF: the font program exactly when embedded", function()
  local doc = pdf.CreateDocument()
  local sans = doc:GetFont(doc:LoadTTFont(DEJAVU_SANS, 1))
  local serif = doc:GetFont(doc:LoadTTFont(DEJAVU_SERIF, 0))
  show_lines(doc, { { sans, "Embedded sans 123" }, { serif, "Plain serif 456" } })
  local fonts = page_fonts(save(doc, "truetype.pdf"))
  local embedded, plain = fonts["/DejaVuSans,Book"], fonts["/DejaVuSerif,Book"]
  T.truthy(embedded and plain, "both fonts in the page's resources")
  T.truthy(embedded.BaseFont:match("^/%u%u%u%u%u%u%+DejaVuSans,Book$"), "a subset tag: " .. embedded.BaseFont)
  T.eq(plain.BaseFont, "/DejaVuSerif,Book")
  T.eq(sans:GetEncodingName(), "StandardEncoding")
  for _, font in ipairs({ embedded, plain }) do
    T.eq(font.Subtype, "/TrueType")
    T.eq(font.Encoding, "/StandardEncoding")
  end
  local program = embedded.FontDescriptor.FontFile2
  T.truthy(program, "FontFile2 when embedded")
  T.eq(program.data:sub(1, 4), "\0\1\0\0", "a TrueType program")
  T.eq(plain.FontDescriptor.FontFile2, nil, "no FontFile2 when not embedded")
  -- The widths written for the characters shown are the hmtx widths in
  -- thousandths of the em.
  for _, row in ipairs({ { DEJAVU_SANS, embedded, "Embedded sans 123" }, { DEJAVU_SERIF, plain, "Plain serif 456" } }) do
    local metrics, font = FM.read_ttf(row[1]), row[2]
    for i = 1, #row[3] do
      local code = row[3]:byte(i)
      T.eq(font.Widths[code - font.FirstChar + 1], metrics.width(code), row[1] .. " width of " .. code)
    end
  end
  T.eq(text_lines("truetype.pdf"), { "Embedded sans 123", "Plain serif 456" })
end)

T.case("a UTF-8 encoded TrueType font is a CID font with its text intact", function()
  local doc = pdf.CreateDocument()
  local name = doc:LoadTTFont(DEJAVU_SANS, 1)
  haru_fails(doc, HPDF_INVALID_ENCODING_NAME, doc.GetFont, doc, name, "UTF-8")
  T.eq(doc:UseUTFEncodings(), 0)
  local font = doc:GetFont(name, "UTF-8")
  T.eq(font:GetEncodingName(), "UTF-8")
  local text = "Grüße, naïve café: €5, Ελλάδα, Москва"
  show_lines(doc, { { font, text } })
  -- Saved twice: the second save writes the same map.
  save(doc, "utf8.pdf")
  local fonts = page_fonts(save(doc, "utf8.pdf"))
  local type0 = fonts["/DejaVuSans,Book"]
  T.eq(type0.Subtype, "/Type0")
  T.eq(type0.Encoding, "/Identity-H")
  local cid = type0.DescendantFonts[1]
  T.eq(cid.Subtype, "/CIDFontType2")
  T.truthy(cid.FontDescriptor.FontFile2, "the program embedded")
  -- Codes are the characters' UTF-16 units and CIDs their codes: the
  -- collection is Adobe-Identity, and the ToUnicode map the identity, in
  -- the operators of a ToUnicode map (readers refuse cidrange there).
  T.eq(cid.CIDSystemInfo, { Registry = "Adobe", Ordering = "Identity", Supplement = 0 })
  local map = type0.ToUnicode.data
  T.eq({ map:find("cidrange", 1, true), type0.ToUnicode.dict.CMapName }, {})
  T.truthy(map:find("/CMapType 2 def", 1, true), "a ToUnicode map")
  local ranges = {}
  for count, body in map:gmatch("(%d+) beginbfrange\n(.-)endbfrange") do
    local n = 0
    for first, last, target in body:gmatch("<(%x%x%x%x)> <(%x%x%x%x)> <(%x%x%x%x)>\n") do
      T.eq({ first:sub(1, 2), first:sub(3), last:sub(1, 2), last:sub(3), target }, { first:sub(1, 2), "00", first:sub(1, 2), "FF", first })
      ranges[#ranges + 1] = tonumber(first, 16)
      n = n + 1
    end
    T.eq(n, tonumber(count), "ranges in a block")
  end
  T.eq(#ranges, 248, "every high byte but the surrogates'")
  T.eq({ ranges[1], ranges[216], ranges[217], ranges[248] }, { 0x0000, 0xD700, 0xE000, 0xFF00 })
  T.eq(text_lines("utf8.pdf"), { text })
end)

---------------------------------------------------------------------------
-- Type 1 fonts

T.case("a Type 1 font from its AFM and program files", function()
  local doc = pdf.CreateDocument()
  local afm = FM.read_afm(NIMBUS_AFM)
  local name = doc:LoadType1Font(NIMBUS_AFM, NIMBUS_T1)
  T.eq(name, afm.fontName)
  local font = doc:GetFont(name)
  local latin = doc:GetFont(name, "WinAnsiEncoding")
  show_lines(doc, { { font, "Type one text" }, { latin, "Caf\xE9 cr\xE8me" } })
  local snapshot = save(doc, "type1.pdf")
  local seen = 0
  for _, dict in pairs(snapshot.pages[1].dict.Resources.Font) do
    seen = seen + 1
    T.eq(dict.Subtype, "/Type1")
    T.eq(dict.BaseFont, "/" .. afm.fontName)
    local program = dict.FontDescriptor.FontFile
    T.truthy(program, "FontFile")
    T.truthy(program.dict.Length1 and program.dict.Length2, "the program's two parts")
    T.eq(dict.FontDescriptor.FontBBox, afm.bbox)
    for _, code in ipairs({ 65, 97, 122 }) do
      T.eq(dict.Widths[code - dict.FirstChar + 1], afm.widths[code], "width of " .. code)
    end
  end
  T.eq(seen, 2)
  T.eq(text_lines("type1.pdf"), { "Type one text", "Café crème" })
  -- libHaru registers a Type 1 font once per document.
  haru_fails(doc, HPDF_FONT_EXISTS, doc.LoadType1Font, doc, NIMBUS_AFM, NIMBUS_T1)
  T.raises(function() doc:LoadType1Font(NIMBUS_AFM) end, "bad argument #3 to 'LoadType1Font'", true)
end)

---------------------------------------------------------------------------
-- Broken font files

-- Each fixture gives libHaru's error as a script error, leaves no file open
-- and lets the document go on.
local BROKEN_ROWS = {
  { name = "missing TrueType file", load = "tt", file = "absent", code = HPDF_FILE_OPEN_ERROR },
  { name = "empty TrueType file", load = "tt", file = "empty", code = HPDF_TTF_MISSING_TABLE },
  { name = "empty TrueType file, embedded", load = "tt", file = "empty", embed = 1, code = HPDF_TTF_MISSING_TABLE },
  { name = "TrueType file cut in half", load = "tt", file = "half", code = HPDF_TTF_INVALID_FOMAT },
  { name = "TrueType file cut in half, embedded", load = "tt", file = "half", embed = 1, code = HPDF_TTF_INVALID_FOMAT },
  { name = "TrueType table directory only", load = "tt", file = "directory", embed = 1, code = HPDF_TTF_INVALID_FOMAT },
  { name = "AFM with a broken header", load = "t1", file = "badafm", code = HPDF_INVALID_FONTDEF_DATA },
  { name = "empty AFM", load = "t1", file = "empty", code = HPDF_INVALID_FONTDEF_DATA },
  { name = "missing AFM", load = "t1", file = "absent", code = HPDF_FILE_OPEN_ERROR },
  { name = "empty font program", load = "t1", program = "empty", code = HPDF_INVALID_FONTDEF_DATA },
  { name = "missing font program", load = "t1", program = "absent", code = HPDF_FILE_OPEN_ERROR },
}

local function fixtures()
  local ttf = FM.read_file(DEJAVU_SANS)
  local afm = FM.read_file(NIMBUS_AFM)
  return {
    absent = T.tmp("absent.file"),
    empty = write_file(T.tmp("empty.file"), ""),
    half = write_file(T.tmp("half.ttf"), ttf:sub(1, #ttf // 2)),
    directory = write_file(T.tmp("directory.ttf"), ttf:sub(1, 12 + 16 * string.unpack(">I2", ttf, 5))),
    badafm = write_file(T.tmp("bad.afm"), "StartFontMetrix 4.1\n" .. afm:gsub("^[^\n]*\n", "")),
  }
end

T.cases("broken font file", BROKEN_ROWS, function(row)
  local files = fixtures()
  local open_before = host.counters().openFiles
  local doc = pdf.CreateDocument()
  if row.load == "tt" then
    haru_fails(doc, row.code, doc.LoadTTFont, doc, files[row.file], row.embed or 0)
  else
    local afm = row.file and files[row.file] or NIMBUS_AFM
    local program = row.program and files[row.program] or NIMBUS_T1
    haru_fails(doc, row.code, doc.LoadType1Font, doc, afm, program)
  end
  T.eq(host.counters().openFiles, open_before, "no file left open")
  -- The document is still usable.
  show_lines(doc, { { doc:GetFont("Helvetica"), "still here" } })
  save(doc, "broken.pdf")
  doc:Free()
  T.eq(host.counters().openFiles, open_before)
end)

---------------------------------------------------------------------------
-- CJK fonts and encodings

local CJK_ROWS = {
  { name = "Japanese", fonts = "UseJPFonts", encodings = "UseJPEncodings", font = "MS-Mincho",
    encoding = "90ms-RKSJ-H", text = "\x82\xA0\x82\xA2\x93\xFA\x96\x7B", utf8 = "あい日本",
    ordering = "Japan1" },
  { name = "Japanese vertical", fonts = "UseJPFonts", encodings = "UseJPEncodings", font = "MS-Gothic,Bold",
    encoding = "90ms-RKSJ-V", text = "\x82\xA0", ordering = "Japan1", vertical = true },
  { name = "simplified Chinese", fonts = "UseCNSFonts", encodings = "UseCNSEncodings", font = "SimSun",
    encoding = "GB-EUC-H", text = "\xC4\xE3\xBA\xC3", utf8 = "你好", ordering = "GB1" },
  { name = "traditional Chinese", fonts = "UseCNTFonts", encodings = "UseCNTEncodings", font = "MingLiU",
    encoding = "ETen-B5-H", text = "\xA7\x41\xA6\x6E", ordering = "CNS1" },
  { name = "Korean", fonts = "UseKRFonts", encodings = "UseKREncodings", font = "Batang,Italic",
    encoding = "KSCms-UHC-H", text = "\xBE\xC8\xB3\xE7", ordering = "Korea1" },
}

T.cases("CJK", CJK_ROWS, function(row)
  local doc = pdf.CreateDocument()
  haru_fails(doc, HPDF_INVALID_FONT_NAME, doc.GetFont, doc, row.font, row.encoding)
  T.eq(doc[row.fonts](doc), 0)
  haru_fails(doc, HPDF_INVALID_ENCODING_NAME, doc.GetFont, doc, row.font, row.encoding)
  T.eq(doc[row.encodings](doc), 0)
  local font = doc:GetFont(row.font, row.encoding)
  T.eq(font:GetFontName(), row.font)
  T.eq(font:GetEncodingName(), row.encoding)
  local encoder = doc:GetEncoder(row.encoding)
  T.eq(encoder:GetType(), HPDF_ENCODER_TYPE_DOUBLE_BYTE)
  T.eq(encoder:GetWritingMode(), row.vertical and HPDF_WMODE_VERTICAL or HPDF_WMODE_HORIZONTAL)
  show_lines(doc, { { font, row.text } })
  local snapshot = save(doc, "cjk.pdf")
  local _, dict = next(snapshot.pages[1].dict.Resources.Font)
  T.eq(dict.Subtype, "/Type0")
  T.eq(dict.Encoding, "/" .. row.encoding)
  T.eq(dict.BaseFont, "/" .. row.font)
  local cid = dict.DescendantFonts[1]
  T.eq(cid.Subtype, "/CIDFontType0")
  T.eq(cid.CIDSystemInfo.Registry, "Adobe")
  T.eq(cid.CIDSystemInfo.Ordering, row.ordering)
  T.eq(cid.FontDescriptor.FontFile2, nil, "the CJK sets embed nothing")
  if row.utf8 then T.eq(text_lines("cjk.pdf"), { row.utf8 }) end
end)

-- Each Use method and a name it registers; a second call answers 4110
-- without a script error, and the document is blocked until ResetError.
local USE_ROWS = {
  { "UseJPFonts", font = "MS-PGothic,BoldItalic" },
  { "UseKRFonts", font = "DotumChe" },
  { "UseCNSFonts", font = "SimHei,Bold" },
  { "UseCNTFonts", font = "MingLiU,BoldItalic" },
  { "UseJPEncodings", encoding = "EUC-V" },
  { "UseKREncodings", encoding = "KSC-EUC-H" },
  { "UseCNSEncodings", encoding = "GBK-EUC-V" },
  { "UseCNTEncodings", encoding = "ETen-B5-V" },
  { "UseUTFEncodings", encoding = "UTF-8" },
}

T.cases("Use set", USE_ROWS, function(row)
  local doc = pdf.CreateDocument()
  T.eq(doc[row[1]](doc), 0)
  if row.font then
    -- A CJK font needs a CJK encoding; libHaru's defaults are single-byte.
    -- Repeated refusals leave nothing behind (libHaru's own would leak a
    -- font each time); the first one also loads the font's definition.
    haru_fails(doc, HPDF_INVALID_ENCODER_TYPE, doc.GetFont, doc, row.font, "StandardEncoding")
    local live = host.counters().clibLiveBytes
    for _ = 1, 3 do
      haru_fails(doc, HPDF_INVALID_ENCODER_TYPE, doc.GetFont, doc, row.font, "StandardEncoding")
      haru_fails(doc, HPDF_INVALID_ENCODER_TYPE, doc.GetFont, doc, row.font)
      haru_fails(doc, HPDF_INVALID_ENCODING_NAME, doc.GetFont, doc, row.font, "NoSuchEncoding")
    end
    T.eq(host.counters().clibLiveBytes, live, "libHaru's live bytes")
  else
    T.eq(doc:GetEncoder(row.encoding):GetType(), HPDF_ENCODER_TYPE_DOUBLE_BYTE)
  end
  T.eq(doc[row[1]](doc), HPDF_DUPLICATE_REGISTRATION)
  T.eq(doc:GetError(), HPDF_DUPLICATE_REGISTRATION, "recorded, not raised")
  doc:ResetError()
  T.eq(doc[row[1]](nil), HPDF_INVALID_DOCUMENT)
end)

---------------------------------------------------------------------------
-- Encoders

T.case("GetEncoder, GetCurrentEncoder and SetCurrentEncoder", function()
  local doc = pdf.CreateDocument()
  T.eq(doc:GetCurrentEncoder(), nil)
  local encoder = doc:GetEncoder("WinAnsiEncoding")
  T.eq(encoder:GetType(), HPDF_ENCODER_TYPE_SINGLE_BYTE)
  T.truthy(not rawequal(encoder, doc:GetEncoder("WinAnsiEncoding")), "a new handle")
  haru_fails(doc, HPDF_INVALID_ENCODING_NAME, doc.GetEncoder, doc, "NoSuchEncoding")
  haru_fails(doc, HPDF_INVALID_ENCODING_NAME, doc.SetCurrentEncoder, doc, "UTF-8")
  T.eq(doc:GetCurrentEncoder(), nil, "unchanged by a refused name")
  T.eq(doc:UseUTFEncodings(), 0)
  T.eq(doc:SetCurrentEncoder("UTF-8"), 0)
  local current = doc:GetCurrentEncoder()
  T.eq(current:GetType(), HPDF_ENCODER_TYPE_DOUBLE_BYTE)
  haru_fails(doc, HPDF_INVALID_ENCODING_NAME, doc.SetCurrentEncoder, doc, "Nope")
  T.truthy(doc:GetCurrentEncoder(), "still set")
  T.eq(doc.GetEncoder(nil, "WinAnsiEncoding"), nil)
  T.eq(doc.SetCurrentEncoder(nil, "WinAnsiEncoding"), HPDF_INVALID_DOCUMENT)
end)

---------------------------------------------------------------------------
-- Outlines

T.case("CreateOutline: optional parent, and an encoder that converts the title", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  local top = doc:CreateOutline(nil, "Top")
  T.truthy(top, "a top-level entry")
  local child = doc:CreateOutline(top, "Child", nil)
  T.truthy(child, "a child entry")
  T.truthy(doc:CreateOutline(nil, "Second", doc:GetEncoder("WinAnsiEncoding")), "with an encoder")
  local snapshot = save(doc, "outline.pdf")
  local outlines = snapshot.root.Outlines
  T.eq(outlines.First.Title, "Top")
  T.eq(outlines.First.First.Title, "Child")
  -- Converted by the encoder to UTF-16 with its byte order mark.
  T.eq(outlines.First.Next.Title, "\xFE\xFF\0S\0e\0c\0o\0n\0d")
  T.truthy(rawequal(outlines.Last, outlines.First.Next), "the last entry")
end)

T.case("CreateOutline refuses wrong handles and another document's objects", function()
  local doc, other = pdf.CreateDocument(), pdf.CreateDocument()
  doc:AddPage()
  local font = doc:GetFont("Helvetica")
  T.raises(function() doc:CreateOutline(3, "x") end, "Handle expected in argument 2!", true)
  T.raises(function() doc:CreateOutline(nil, "x", "enc") end, "Handle expected in argument 4!", true)
  T.raises(function() doc:CreateOutline(nil, "x", font) end, "Unexpected HPDF handle type in argument 4!", true)
  T.raises(function() doc:CreateOutline(nil, "x", doc) end, "Unexpected HPDF handle type in argument 4!", true)
  haru_fails(doc, HPDF_INVALID_OUTLINE, doc.CreateOutline, doc, font, "x")
  haru_fails(doc, HPDF_INVALID_OUTLINE, doc.CreateOutline, doc, doc, "x")
  haru_fails(doc, HPDF_INVALID_OUTLINE, doc.CreateOutline, doc, other:CreateOutline(nil, "theirs"), "x")
  local foreign = other:GetEncoder("WinAnsiEncoding")
  haru_fails(doc, HPDF_INVALID_ENCODER, doc.CreateOutline, doc, nil, "x", foreign)
  T.eq(other:GetError(), 0, "the encoder's document is untouched")
  -- A freed document's encoder is no encoder at all.
  other:Free()
  T.truthy(doc:CreateOutline(nil, "after", foreign), "the title unconverted")
  T.eq(doc.CreateOutline(nil, nil, "x"), nil)
  local snapshot = save(doc, "outline-refused.pdf")
  T.eq(snapshot.root.Outlines.First.Title, "after")
  T.eq(snapshot.root.Outlines.First.Next, nil, "nothing of the refused calls")
end)

---------------------------------------------------------------------------
-- Extended graphics states

T.case("CreateExtGState makes a state and raises the document to PDF 1.4", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  T.eq(save(doc, "v13.pdf").version, "1.3")
  local state = doc:CreateExtGState()
  T.truthy(state, "a state")
  T.truthy(not rawequal(state, doc:CreateExtGState()), "a new handle")
  T.eq(save(doc, "v14.pdf").version, "1.4")
  T.eq(doc.CreateExtGState(nil), nil)
end)

---------------------------------------------------------------------------
-- Examples

T.cases("example", {
  { name = "text.lua", lines = { "Leafpress text", "KOI8-R (DejaVuSans,Book): Санкт-Петербург",
                                 "DejaVu Sans: Grüße, Ελλάδα, Москва, €, ½" } },
  { name = "cjk.lua", lines = { "こんにちは、世界", "你好，世界" } },
}, function(row)
  local output = T.tmp("example.pdf")
  local code, printed = T.host_run({ script = T.source("examples/" .. row.name), args = { output } })
  T.eq(code, 0, printed)
  R.check(output)
  local text = T.pdftotext(output)
  for _, line in ipairs(row.lines) do T.truthy(text:find(line, 1, true), line) end
end)

T.run()
