-- The font, encoder and extgs methods: metrics against the font files,
-- result tables, the neutral answers for handles that are not of their kind
-- (or belong to a freed document), encoders' byte types and Unicode values,
-- and the extended graphics state's entries, ranges and read-only state.
local T = require("testing")
local FM = require("fontmetrics")
local P = require("pdftest")

local save, haru_fails = P.save, P.haru_fails

local NIMBUS_AFM = FM.find("type1/urw-base35/NimbusSans-Regular.afm")
local NIMBUS_T1 = FM.find("type1/urw-base35/NimbusSans-Regular.t1")
local DEJAVU = FM.find("truetype/dejavu/DejaVuSans.ttf")

local ZERO_WIDTH = { numchars = 0, numwords = 0, width = 0, numspace = 0 }
local ZERO_BOX = { left = 0, bottom = 0, right = 0, top = 0 }

-- libHaru's text width table of a text, computed from glyph widths: every
-- space ends a word, and so does the end of a text that ends in another
-- byte.
local function width_table(widths, text)
  local sum, spaces = 0, 0
  for i = 1, #text do
    sum = sum + widths[text:byte(i)]
    if text:byte(i) == 32 then spaces = spaces + 1 end
  end
  local words = spaces + ((#text > 0 and text:sub(-1) ~= " ") and 1 or 0)
  return { numchars = #text, numwords = words, width = sum, numspace = spaces }
end

---------------------------------------------------------------------------
-- Font metrics

T.case("a Type 1 font's metrics are its AFM file's", function()
  local doc = pdf.CreateDocument()
  local afm = FM.read_afm(NIMBUS_AFM)
  local font = doc:GetFont(doc:LoadType1Font(NIMBUS_AFM, NIMBUS_T1))
  T.eq(font:GetBBox(), { left = afm.bbox[1], bottom = afm.bbox[2], right = afm.bbox[3], top = afm.bbox[4] })
  T.eq(font:GetCapHeight(), afm.capHeight)
  T.eq(font:GetAscent(), afm.ascender)
  T.eq(font:GetDescent(), afm.descender)
  T.eq(font:GetUnicodeWidth(0x41), afm.byName.A)
  T.eq(font:GetUnicodeWidth(0x20AC), afm.byName.Euro)
  -- The code is cut to its low 16 bits.
  T.eq(font:GetUnicodeWidth(65536 + 0x41), afm.byName.A)
  local text = "Sphinx of black quartz, judge my vow"
  T.eq(font:TextWidth(text, #text), width_table(afm.widths, text))
end)

T.case("a TrueType font's metrics are its head, hhea, glyf and hmtx tables'", function()
  local doc = pdf.CreateDocument()
  local ttf = FM.read_ttf(DEJAVU)
  local font = doc:GetFont(doc:LoadTTFont(DEJAVU, 0))
  T.eq(font:GetBBox(), { left = ttf.scale(ttf.bbox[1]), bottom = ttf.scale(ttf.bbox[2]),
                         right = ttf.scale(ttf.bbox[3]), top = ttf.scale(ttf.bbox[4]) })
  T.eq(font:GetAscent(), ttf.scale(ttf.ascender))
  T.eq(font:GetDescent(), ttf.scale(ttf.descender))
  -- The heights are the tops of "H" and "x".
  T.eq(font:GetCapHeight(), ttf.scale(ttf.glyph_box(0x48)[4]))
  T.eq(font:GetXHeight(), ttf.scale(ttf.glyph_box(0x78)[4]))
  for _, code in ipairs({ 0x41, 0x67, 0xE9, 0x20AC, 0x416 }) do
    T.eq(font:GetUnicodeWidth(code), ttf.width(code), "width of " .. code)
  end
  local widths = setmetatable({}, { __index = function(_, code) return ttf.width(code) end })
  local text = "Pack my box with five dozen liquor jugs 0123456789"
  T.eq(font:TextWidth(text, #text), width_table(widths, text))
end)

T.case("a UTF-8 TrueType font counts characters, not bytes", function()
  local doc = pdf.CreateDocument()
  local ttf = FM.read_ttf(DEJAVU)
  doc:UseUTFEncodings()
  local font = doc:GetFont(doc:LoadTTFont(DEJAVU, 1), "UTF-8")
  local text = "Grüße aus Köln €"
  local sum, points = 0, FM.codepoints(text)
  for _, c in ipairs(points) do sum = sum + ttf.width(c) end
  T.eq(font:TextWidth(text, #text), { numchars = #points, numwords = 4, width = sum, numspace = 3 })
  local n, real = font:MeasureText(text, 1000, 10, 0, 0, 0)
  T.eq(n, #text)
  T.near(real, sum / 100, 1e-3)
end)

T.case("Helvetica's metrics", function()
  local doc = pdf.CreateDocument()
  local font = doc:GetFont("Helvetica")
  T.eq(font:GetBBox(), { left = -166, bottom = -225, right = 1000, top = 931 })
  T.eq({ font:GetAscent(), font:GetDescent(), font:GetCapHeight(), font:GetXHeight() }, { 718, -207, 718, 523 })
end)

---------------------------------------------------------------------------
-- TextWidth and MeasureText

T.case("font:TextWidth measures the given length and never past the string", function()
  local doc = pdf.CreateDocument()
  local font = doc:GetFont("Helvetica")
  local widths = FM.read_afm(NIMBUS_AFM).widths
  local text = "Hello brave new world"
  T.eq(font:TextWidth(text, 5), width_table(widths, "Hello"))
  T.eq(font:TextWidth(text, 6), width_table(widths, "Hello "))
  T.eq(font:TextWidth(text, #text), width_table(widths, text))
  -- A length beyond the string is cut back to the string's length.
  T.eq(font:TextWidth(text, #text + 1), width_table(widths, text))
  T.eq(font:TextWidth(text, 2 ^ 31), width_table(widths, text))
  T.eq(font:TextWidth("ab", 100000), width_table(widths, "ab"))
  T.eq(font:TextWidth(text, 0), ZERO_WIDTH)
  T.eq(font:TextWidth("", 10), ZERO_WIDTH)
  -- Bytes after a zero byte count: the length is the measure.
  T.eq(font:TextWidth("a\0b", 3).numchars, 3)
  T.eq(font:TextWidth(text, 5.9), width_table(widths, "Hello"))
  -- libHaru's limit is 65535 bytes; a negative length is one it refuses.
  local long = string.rep("a", 65536)
  T.eq(font:TextWidth(long, 65535).numchars, 65535)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, font.TextWidth, font, long, 65536)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, font.TextWidth, font, text, -1)
  T.raises(function() font:TextWidth(text) end, "bad argument #3 to 'TextWidth'", true)
end)

T.case("font:MeasureText reads the text's own length, then width, size and spacings", function()
  local doc = pdf.CreateDocument()
  local font = doc:GetFont("Helvetica")
  local page = doc:AddPage()
  local text = "The quick brown fox jumps"
  page:SetFontAndSize(font, 12)
  page:SetCharSpace(0.5)
  page:SetWordSpace(2)
  for wrap = 0, 1 do
    T.eq({ font:MeasureText(text, 100, 12, 0.5, 2, wrap) }, { page:MeasureText(text, 100, wrap) }, "wrap " .. wrap)
  end
  local n = font:MeasureText(text, 100, 12, 0, 0, 1)
  T.truthy(n > 0 and n < #text, "a part fits")
  -- Written after the help text, the length is taken as the width and the
  -- size becomes 100: not even the first letter fits.
  T.eq({ font:MeasureText(text, #text, 100, 12, 0, 0, 1) }, { 0, 0 })
  T.eq({ font:MeasureText("", 100, 12, 0, 0, 0) }, { 0, 0 })
  local fits, real = font:MeasureText("abc", 1000, 12, 0, 0, 0)
  T.eq(fits, 3)
  T.near(real, width_table(FM.read_afm(NIMBUS_AFM).widths, "abc").width * 12 / 1000, 1e-4)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, font.MeasureText, font, string.rep("a", 65536), 10, 10, 0, 0, 0)
  T.raises(function() font:MeasureText(text, 100, 12, 0, 0) end, "bad argument #7 to 'MeasureText'", true)
end)

---------------------------------------------------------------------------
-- Neutral answers

-- Every font method on an object libHaru does not take as a font.
local function check_neutral_font(target, label)
  local font = pdf.CreateDocument():GetFont("Helvetica") -- only for its methods
  T.eq(font.GetFontName(target), nil, label)
  T.eq(font.GetEncodingName(target), nil, label)
  T.eq(font.GetUnicodeWidth(target, 65), 0, label)
  T.eq(font.GetBBox(target), ZERO_BOX, label)
  T.eq(font.GetAscent(target), 0, label)
  T.eq(font.GetDescent(target), 0, label)
  T.eq(font.GetXHeight(target), 0, label)
  T.eq(font.GetCapHeight(target), 0, label)
  T.eq(font.TextWidth(target, "abc def", 7), ZERO_WIDTH, label)
  T.eq({ font.MeasureText(target, "abc def", 100, 10, 0, 0, 1) }, { 0, 0 }, label)
end

local function check_neutral_encoder(target, label)
  local encoder = pdf.CreateDocument():GetEncoder("StandardEncoding")
  T.eq(encoder.GetType(target), HPDF_ENCODER_UNKNOWN, label)
  T.eq(encoder.GetByteType(target, "abc", 0), HPDF_BYTE_TYPE_UNKNOWN, label)
  T.eq(encoder.GetUnicode(target, 65), 0, label)
  T.eq(encoder.GetWritingMode(target), HPDF_WMODE_HORIZONTAL, label)
end

local function check_neutral_extgs(target, label)
  local state = pdf.CreateDocument():CreateExtGState()
  T.eq(state.SetAlphaStroke(target, 0.5), HPDF_INVALID_OBJECT, label)
  T.eq(state.SetAlphaFill(target, 0.5), HPDF_INVALID_OBJECT, label)
  T.eq(state.SetBlendMode(target, HPDF_BM_SCREEN), HPDF_INVALID_OBJECT, label)
  T.eq(state.SetBlendMode(target, 12), HPDF_INVALID_OBJECT, label)
end

T.case("handles of other kinds get neutral answers without an error", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local others = {
    page = page, doc = doc, font = doc:GetFont("Helvetica"),
    encoder = doc:GetEncoder("WinAnsiEncoding"), extgs = doc:CreateExtGState(),
    outline = doc:CreateOutline(nil, "o"), dest = page:CreateDestination(),
    annot = page:CreateTextAnnot({ left = 0, bottom = 0, right = 9, top = 9 }, "a", nil),
  }
  for kind, target in pairs(others) do
    if kind ~= "font" then check_neutral_font(target, kind) end
    if kind ~= "encoder" then check_neutral_encoder(target, kind) end
    if kind ~= "extgs" then check_neutral_extgs(target, kind) end
  end
  check_neutral_font(nil, "nil")
  check_neutral_encoder(nil, "nil")
  check_neutral_extgs(nil, "nil")
  T.eq(doc:GetError(), 0)
  save(doc, "neutral.pdf")
  T.raises(function() others.font.GetAscent(12) end, "Handle expected in argument 1!", true)
end)

T.case("a freed document's fonts, encoders and states act as null objects", function()
  local doc = pdf.CreateDocument()
  doc:UseUTFEncodings()
  local font = doc:GetFont("Helvetica")
  local ttf = doc:GetFont(doc:LoadTTFont(DEJAVU, 1), "UTF-8")
  local encoder, utf8 = doc:GetEncoder("WinAnsiEncoding"), doc:GetEncoder("UTF-8")
  local state = doc:CreateExtGState()
  doc:Free()
  for name, f in pairs({ font = font, ttf = ttf }) do check_neutral_font(f, name) end
  for name, e in pairs({ encoder = encoder, utf8 = utf8 }) do check_neutral_encoder(e, name) end
  check_neutral_extgs(state, "extgs")
  -- Used on a live document's page they are refused as nil is.
  local live = pdf.CreateDocument()
  local page = live:AddPage()
  haru_fails(live, HPDF_PAGE_INVALID_FONT, page.SetFontAndSize, page, font, 10)
  haru_fails(live, HPDF_INVALID_OBJECT, page.SetExtGState, page, state)
  -- Collected the same way.
  local gone = pdf.CreateDocument()
  local kept = gone:GetFont("Courier")
  gone = nil
  collectgarbage()
  collectgarbage()
  check_neutral_font(kept, "collected")
end)

---------------------------------------------------------------------------
-- Encoders

T.case("encoder types and writing modes", function()
  local doc = pdf.CreateDocument()
  doc:UseJPEncodings()
  doc:UseUTFEncodings()
  local rows = {
    { "StandardEncoding", HPDF_ENCODER_TYPE_SINGLE_BYTE, HPDF_WMODE_HORIZONTAL },
    { "WinAnsiEncoding", HPDF_ENCODER_TYPE_SINGLE_BYTE, HPDF_WMODE_HORIZONTAL },
    { "KOI8-R", HPDF_ENCODER_TYPE_SINGLE_BYTE, HPDF_WMODE_HORIZONTAL },
    { "90ms-RKSJ-H", HPDF_ENCODER_TYPE_DOUBLE_BYTE, HPDF_WMODE_HORIZONTAL },
    { "90ms-RKSJ-V", HPDF_ENCODER_TYPE_DOUBLE_BYTE, HPDF_WMODE_VERTICAL },
    { "EUC-V", HPDF_ENCODER_TYPE_DOUBLE_BYTE, HPDF_WMODE_VERTICAL },
    { "UTF-8", HPDF_ENCODER_TYPE_DOUBLE_BYTE, HPDF_WMODE_HORIZONTAL },
  }
  for _, row in ipairs(rows) do
    local encoder = doc:GetEncoder(row[1])
    T.eq({ encoder:GetType(), encoder:GetWritingMode() }, { row[2], row[3] }, row[1])
  end
end)

local S, L, TR, U = HPDF_BYTE_TYPE_SINGLE, HPDF_BYTE_TYPE_LEAD, HPDF_BYTE_TYPE_TRIAL, HPDF_BYTE_TYPE_UNKNOWN

-- {encoding, text, byte types from index 0 to one past the end}
local BYTE_TYPE_ROWS = {
  { "StandardEncoding", "ab\xA3", { S, S, S, S } },
  { "90ms-RKSJ-H", "\x82\xA0a\x93\xFA", { L, TR, S, L, TR, U } },
  { "EUC-H", "a\xA4\xA2", { S, L, TR, U } },
  -- UTF-8: libHaru's own code would crash on this encoder, so the byte type
  -- is worked out from the UTF-8 sequences.
  { "UTF-8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", { S, L, TR, L, TR, TR, L, TR, TR, TR, U } },
  { "UTF-8", "\x80a\xC3", { U, S, U, U } },
  { "UTF-8", "\xC3a\xC0\xAF", { U, S, U, U, U } },
  { "UTF-8", "\xE0\x80\x80\xED\xA0\x80", { U, U, U, U, U, U, U } },
  { "UTF-8", "\xF4\x8F\xBF\xBF\xF4\x90\x80\x80", { L, TR, TR, TR, U, U, U, U, U } },
  { "UTF-8", "\xE2\x82", { U, U, U } },
  -- The text ends at its first zero byte, for every encoder.
  { "UTF-8", "a\0b", { S, U, U } },
  { "90ms-RKSJ-H", "a\0b", { S, U, U } },
  { "UTF-8", "", { U } },
  -- An index at or past the end is out of range, without libHaru walking there.
  { "90ms-RKSJ-H", "", { U, U } },
  { "90ms-RKSJ-H", "\x81", { L, U, U } },
}

T.cases("GetByteType", BYTE_TYPE_ROWS, function(row)
  local doc = pdf.CreateDocument()
  doc:UseJPEncodings()
  doc:UseUTFEncodings()
  local encoder = doc:GetEncoder(row[1])
  local got = {}
  for i = 1, #row[3] do got[i] = encoder:GetByteType(row[2], i - 1) end
  T.eq(got, row[3], row[1])
  local single = row[1] == "StandardEncoding"
  T.eq(encoder:GetByteType(row[2], -1), single and S or U, "a negative index is past the end")
  T.eq(encoder:GetByteType(row[2], 1e12), single and S or U)
  T.eq(doc:GetError(), 0)
end)

-- {encoding, code, Unicode value}
local UNICODE_ROWS = {
  { "StandardEncoding", 0x41, 0x41 },
  { "StandardEncoding", 0x27, 0x2019 },
  { "WinAnsiEncoding", 0x80, 0x20AC },
  { "WinAnsiEncoding", 65536 + 0x80, 0x20AC },
  { "ISO8859-2", 0xA3, 0x141 },
  { "KOI8-R", 0xED, 0x41C },
  { "90ms-RKSJ-H", 0x82A0, 0x3042 },
  { "90ms-RKSJ-H", 0x41, 0x41 },
  -- UTF-8 codes of one or two bytes, lead byte high as in the CMap codes;
  -- longer sequences have no 16-bit code.
  { "UTF-8", 0x41, 0x41 },
  { "UTF-8", 0xC3A9, 0xE9 },
  { "UTF-8", 0xD0B6, 0x436 },
  { "UTF-8", 0xE282, 0 },
  { "UTF-8", 0x80, 0 },
  { "UTF-8", 0xC341, 0 },
}

T.cases("GetUnicode", UNICODE_ROWS, function(row)
  local doc = pdf.CreateDocument()
  doc:UseJPEncodings()
  doc:UseUTFEncodings()
  T.eq(doc:GetEncoder(row[1]):GetUnicode(row[2]), row[3])
end)

T.case("the UTF-8 encoder answers the same after it has encoded text", function()
  local doc = pdf.CreateDocument()
  doc:UseUTFEncodings()
  local encoder = doc:GetEncoder("UTF-8")
  local page = doc:AddPage()
  page:BeginText()
  page:SetFontAndSize(doc:GetFont(doc:LoadTTFont(DEJAVU, 1), "UTF-8"), 12)
  page:TextOut(50, 700, "Ölçü")
  page:EndText()
  T.eq({ encoder:GetUnicode(0x41), encoder:GetUnicode(0xC396), encoder:GetByteType("Ö", 1) }, { 0x41, 0xD6, TR })
  save(doc, "utf8-after.pdf")
end)

---------------------------------------------------------------------------
-- Extended graphics states

local BLEND_NAMES = {
  [HPDF_BM_NORMAL] = "/Normal", [HPDF_BM_MULTIPLY] = "/Multiply", [HPDF_BM_SCREEN] = "/Screen",
  [HPDF_BM_OVERLAY] = "/Overlay", [HPDF_BM_DARKEN] = "/Darken", [HPDF_BM_LIGHTEN] = "/Lighten",
  [HPDF_BM_COLOR_DODGE] = "/ColorDodge", [HPDF_BM_COLOR_BUM] = "/ColorBurn",
  [HPDF_BM_HARD_LIGHT] = "/HardLight", [HPDF_BM_SOFT_LIGHT] = "/SoftLight",
  [HPDF_BM_DIFFERENCE] = "/Difference", [HPDF_BM_EXCLUSION] = "/Exclusion",
}

T.case("alphas and blend modes reach the page's ExtGState dictionaries", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local expected = {}
  for mode = HPDF_BM_NORMAL, HPDF_BM_EXCLUSION do
    local state = doc:CreateExtGState()
    local stroke, fill = (mode + 1) / 20, 1 - mode / 20
    T.eq(state:SetAlphaStroke(stroke), 0)
    T.eq(state:SetAlphaFill(fill), 0)
    T.eq(state:SetBlendMode(mode), 0)
    T.eq(page:SetExtGState(state), 0)
    expected[#expected + 1] = { BLEND_NAMES[mode], stroke, fill }
  end
  local snapshot = save(doc, "extgs.pdf")
  local found = {}
  for _, dict in pairs(snapshot.pages[1].dict.Resources.ExtGState) do
    T.eq(dict.Type, "/ExtGState")
    found[#found + 1] = { dict.BM, dict.CA, dict.ca }
  end
  table.sort(found, function(a, b) return a[2] < b[2] end)
  T.eq(#found, #expected)
  for i, row in ipairs(expected) do
    T.eq(found[i][1], row[1])
    T.near(found[i][2], row[2], 1e-4)
    T.near(found[i][3], row[3], 1e-4)
  end
  local gs = {}
  for _, o in ipairs(snapshot.pages[1].ops) do
    if o.op == "gs" then gs[#gs + 1] = o.args[1] end
  end
  T.eq(#gs, #expected, "one gs operator per state")
end)

T.case("extgs ranges: alphas 0 to 1, blend modes 0 to 11", function()
  local doc = pdf.CreateDocument()
  local state = doc:CreateExtGState()
  for _, value in ipairs({ 0, 1, 0.5 }) do
    T.eq(state:SetAlphaStroke(value), 0)
    T.eq(state:SetAlphaFill(value), 0)
  end
  for _, value in ipairs({ -0.01, 1.01, 1 / 0, 0 / 0 }) do
    haru_fails(doc, HPDF_EXT_GSTATE_OUT_OF_RANGE, state.SetAlphaStroke, state, value)
    haru_fails(doc, HPDF_EXT_GSTATE_OUT_OF_RANGE, state.SetAlphaFill, state, value)
  end
  -- 12 is libHaru's end marker, which it would write as a name read from
  -- past its table.
  for _, mode in ipairs({ 12, 13, -1, 1000 }) do
    haru_fails(doc, HPDF_EXT_GSTATE_OUT_OF_RANGE, state.SetBlendMode, state, mode)
  end
  T.eq(state:SetBlendMode(HPDF_BM_EXCLUSION + 0.9), 0)
  local page = doc:AddPage()
  page:SetExtGState(state)
  local _, dict = next(save(doc, "ranges.pdf").pages[1].dict.Resources.ExtGState)
  T.eq({ dict.BM, dict.CA, dict.ca }, { "/Exclusion", 0.5, 0.5 })
end)

T.case("a state a page has used is read-only", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local state = doc:CreateExtGState()
  T.eq(state:SetAlphaFill(0.5), 0)
  T.eq(page:SetExtGState(state), 0)
  haru_fails(doc, HPDF_EXT_GSTATE_READ_ONLY, state.SetAlphaFill, state, 0.5)
  haru_fails(doc, HPDF_EXT_GSTATE_READ_ONLY, state.SetAlphaStroke, state, 0.5)
  haru_fails(doc, HPDF_EXT_GSTATE_READ_ONLY, state.SetBlendMode, state, HPDF_BM_SCREEN)
  -- Read-only comes before the range.
  haru_fails(doc, HPDF_EXT_GSTATE_READ_ONLY, state.SetBlendMode, state, 12)
  haru_fails(doc, HPDF_EXT_GSTATE_READ_ONLY, state.SetAlphaFill, state, 0 / 0)
  -- Another document's state is refused by the page.
  local other = pdf.CreateDocument():CreateExtGState()
  haru_fails(doc, HPDF_INVALID_EXT_GSTATE, page.SetExtGState, page, other)
  local _, dict = next(save(doc, "readonly.pdf").pages[1].dict.Resources.ExtGState)
  T.eq(dict.ca, 0.5)
  T.eq(dict.BM, nil)
end)

T.run()
