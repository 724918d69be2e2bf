-- Text on pages: the operators each text method writes, the argument rules
-- of MoveTextPos and ShowTextNextLine, the graphics modes, range refusals,
-- and measurements checked against widths read from the font files.
local T = require("testing")
local FM = require("fontmetrics")
local P = require("pdftest")

local text_page, save, op_lines, haru_fails = P.text_page, P.save, P.op_lines, P.haru_fails

local HELVETICA_AFM = FM.find("type1/urw-base35/NimbusSans-Regular.afm")
local DEJAVU = FM.find("truetype/dejavu/DejaVuSans.ttf")

-- Widths by byte code for Helvetica, read from its metric-compatible AFM.
local helvetica = FM.read_afm(HELVETICA_AFM)

-- libHaru's measure of a text: glyph widths times the size, plus the
-- character spacing between characters and the word spacing per space.
local function glyph_sum(widths, text)
  local sum = 0
  for i = 1, #text do sum = sum + widths[text:byte(i)] end
  return sum
end
local function count_spaces(text) return select(2, text:gsub(" ", "")) end

---------------------------------------------------------------------------
-- Operators

-- Each row runs inside BT, "/F1 10 Tf" and ET; `ops` are the lines written
-- in between; `state` the getters afterwards.
local OPERATOR_ROWS = {
  { "SetCharSpace", { 1.5 }, ops = { "Tc 1.5" }, state = { GetCharSpace = 1.5 } },
  { "SetWordSpace", { 2 }, ops = { "Tw 2" }, state = { GetWordSpace = 2 } },
  { "SetHorizontalScaling", { 50 }, ops = { "Tz 50" }, state = { GetHorizontalScaling = 50 } },
  { "SetTextLeading", { 12 }, ops = { "TL 12" }, state = { GetTextLeading = 12 } },
  { "SetTextRenderingMode", { HPDF_STROKE }, ops = { "Tr 1" }, state = { GetTextRenderingMode = HPDF_STROKE } },
  { "SetTextRenderingMode", { 7.9 }, ops = { "Tr 7" }, state = { GetTextRenderingMode = HPDF_CLIPPING } },
  { "SetTextRise", { -3 }, ops = { "Ts -3" }, state = { GetTextRise = -3 } },
  { "MoveTextPos", { 10, -12 }, ops = { "Td 10 -12" }, state = { GetTextLeading = 0 } },
  { "MoveTextPos", { 10, -12, 1 }, ops = { "TD 10 -12" }, state = { GetTextLeading = 12 } },
  { "MoveTextPos", { 10, -12, 0.9 }, ops = { "Td 10 -12" }, state = { GetTextLeading = 0 } },
  { "MoveTextPos", { 10, -12, -2.5 }, ops = { "TD 10 -12" }, state = { GetTextLeading = 12 } },
  { "MoveTextPos", { 10, -12, nil, n = 3 }, ops = { "Td 10 -12" }, state = { GetTextLeading = 0 } },
  { "SetTextMatrix", { 2, 0, 0, 2, 100, 200 }, ops = { "Tm 2 0 0 2 100 200" } },
  { "SetTextMatrix", { 0, 1, 1, 0, 0, 0 }, ops = { "Tm 0 1 1 0 0 0" } },
  { "MoveToNextLine", {}, ops = { "T*" } },
  { "ShowText", { "abc" }, ops = { "Tj abc" } },
  { "ShowText", { "" }, ops = {} },
  { "TextOut", { 100, 200, "hi" }, ops = { "Td 100 200", "Tj hi" } },
  -- ShowTextNextLine decides by its argument count. Both spacings are set
  -- with their own operators, since libHaru's double-quote operator writes
  -- them as a string.
  { "ShowTextNextLine", { "x" }, ops = { "' x" } },
  { "ShowTextNextLine", { "x", 2 }, ops = { "' x" }, state = { GetWordSpace = 0 } },
  { "ShowTextNextLine", { "x", 2, 1 }, ops = { "Tw 2", "Tc 1", "' x" }, state = { GetWordSpace = 2, GetCharSpace = 1 } },
  { "ShowTextNextLine", { "x", -1, 1 }, ops = { "' x" }, state = { GetWordSpace = 0, GetCharSpace = 0 } },
  { "ShowTextNextLine", { "x", 2, -1 }, ops = { "' x" }, state = { GetWordSpace = 0, GetCharSpace = 0 } },
  { "ShowTextNextLine", { "x", -30, 300 }, ops = { "Tw -30", "Tc 300", "' x" } },
  { "ShowTextNextLine", { "" }, ops = { "T*" } },
  { "ShowTextNextLine", { "", 2, 1 }, ops = { "T*" }, state = { GetWordSpace = 0, GetCharSpace = 0 } },
}

T.cases("text operators", OPERATOR_ROWS, function(row)
  local doc, page, font = text_page()
  T.eq(page:BeginText(), 0)
  T.eq(page:SetFontAndSize(font, 10), 0)
  local args = row[2]
  T.eq(page[row[1]](page, table.unpack(args, 1, args.n or #args)), 0, row[1])
  for getter, value in pairs(row.state or {}) do T.eq(page[getter](page), value, getter) end
  T.eq(page:EndText(), 0)
  local lines = op_lines(save(doc, "ops.pdf"))
  T.eq(lines[1], "BT")
  T.eq(lines[2], "Tf /F1 10")
  T.eq(lines[#lines], "ET")
  T.eq({ table.unpack(lines, 3, #lines - 1) }, row.ops)
end)

T.case("ShowTextNextLine moves down by the leading and shows the line there", function()
  local doc, page, font = text_page()
  page:BeginText()
  page:SetFontAndSize(font, 10)
  page:SetTextLeading(15)
  page:MoveTextPos(100, 500)
  page:ShowTextNextLine("ab", 3, 1)
  local x, y = page:GetCurrentTextPos()
  -- "ab": 556 + 556 at 10 points, one character spacing after each.
  T.near(x, 100 + 11.12 + 2, 1e-3)
  T.eq(y, 485)
  page:EndText()
  save(doc, "nextline.pdf")
end)

T.case("ShowTextNextLine argument errors come from the host, before libHaru", function()
  local doc, page, font = text_page()
  page:BeginText()
  page:SetFontAndSize(font, 10)
  T.raises(function() page:ShowTextNextLine("x", "a") end,
    "bad argument #3 to 'ShowTextNextLine' (number expected, got string)", true)
  T.raises(function() page:ShowTextNextLine("x", 2, nil) end,
    "bad argument #4 to 'ShowTextNextLine' (number expected, got nil)", true)
  T.raises(function() page:ShowTextNextLine() end, "bad argument #2 to 'ShowTextNextLine'", true)
  T.eq(doc:GetError(), 0)
  haru_fails(doc, HPDF_PAGE_OUT_OF_RANGE, page.ShowTextNextLine, page, "x", 40, 400)
  haru_fails(doc, HPDF_PAGE_OUT_OF_RANGE, page.ShowTextNextLine, page, "x", -31, 0)
  page:EndText()
  -- Nothing of a refused call was written.
  T.eq(op_lines(save(doc, "refused.pdf")), { "BT", "Tf /F1 10", "ET" })
end)

T.case("ShowTextNextLine with both spacings keeps libHaru's checks", function()
  local doc, page, font = text_page()
  haru_fails(doc, HPDF_PAGE_INVALID_GMODE, page.ShowTextNextLine, page, "x", 2, 1)
  page:BeginText()
  haru_fails(doc, HPDF_PAGE_FONT_NOT_FOUND, page.ShowTextNextLine, page, "x", 2, 1)
  T.eq(page:GetWordSpace(), 0)
  page:EndText()
  T.eq(op_lines(save(doc, "checks.pdf")), { "BT", "ET" })
  T.eq(page.ShowTextNextLine(font, "x", 2, 1), HPDF_INVALID_PAGE)
  T.eq(page.ShowTextNextLine(nil, "x", 2, 1), HPDF_INVALID_OBJECT)
end)

---------------------------------------------------------------------------
-- Graphics modes

local DESC, TEXT, PATH = HPDF_GMODE_PAGE_DESCRIPTION, HPDF_GMODE_TEXT_OBJECT, HPDF_GMODE_PATH_OBJECT

-- Which mode each method runs in, and the mode it leaves; no text method
-- runs while a path is under construction, except the two measures.
local MODE_ROWS = {
  { "BeginText", {}, desc = TEXT },
  { "EndText", {}, text = DESC },
  { "SetCharSpace", { 1 }, desc = DESC, text = TEXT },
  { "SetWordSpace", { 1 }, desc = DESC, text = TEXT },
  { "SetHorizontalScaling", { 90 }, desc = DESC, text = TEXT },
  { "SetTextLeading", { 5 }, desc = DESC, text = TEXT },
  { "SetFontAndSize", { "font", 9 }, desc = DESC, text = TEXT },
  { "SetTextRenderingMode", { 2 }, desc = DESC, text = TEXT },
  { "SetTextRise", { 1 }, desc = DESC, text = TEXT },
  { "MoveTextPos", { 1, 2 }, text = TEXT },
  { "MoveTextPos", { 1, 2, 1 }, text = TEXT },
  { "SetTextMatrix", { 1, 0, 0, 1, 5, 5 }, text = TEXT },
  { "MoveToNextLine", {}, text = TEXT },
  { "ShowText", { "a" }, text = TEXT },
  { "ShowTextNextLine", { "a" }, text = TEXT },
  { "ShowTextNextLine", { "a", 1, 1 }, text = TEXT },
  { "TextOut", { 5, 5, "a" }, text = TEXT },
  { "TextRect", { 0, 100, 100, 0, "a", 0 }, text = TEXT },
  { "TextWidth", { "a" }, desc = DESC, text = TEXT, path = PATH },
  { "MeasureText", { "a", 100, 0 }, desc = DESC, text = TEXT, path = PATH },
}

local MODE_START = { desc = DESC, text = TEXT, path = PATH }

for _, mode in ipairs({ "desc", "text", "path" }) do
  T.cases("graphics mode (" .. mode .. ")", MODE_ROWS, function(row)
    local doc, page, font = text_page()
    page:SetFontAndSize(font, 10)
    if mode == "text" then page:BeginText() end
    if mode == "path" then page:MoveTo(10, 10) end
    local args = {}
    for i, a in ipairs(row[2]) do args[i] = a == "font" and font or a end
    local method = page[row[1]]
    if row[mode] then
      T.noerror(method, page, table.unpack(args, 1, #row[2]))
      T.eq(page:GetGMode(), row[mode], "mode afterwards")
    else
      haru_fails(doc, HPDF_PAGE_INVALID_GMODE, method, page, table.unpack(args, 1, #row[2]))
      T.eq(page:GetGMode(), MODE_START[mode], "mode unchanged")
    end
    if page:GetGMode() == TEXT then page:EndText() end
    if page:GetGMode() == PATH then page:EndPath() end
    save(doc, "mode.pdf")
  end)
end

T.case("BeginText cannot nest and drawing needs the page description", function()
  local doc, page = text_page()
  page:BeginText()
  haru_fails(doc, HPDF_PAGE_INVALID_GMODE, page.BeginText, page)
  if page.GSave then haru_fails(doc, HPDF_PAGE_INVALID_GMODE, page.GSave, page) end
  T.eq(page:EndText(), 0)
  save(doc, "nest.pdf")
end)

---------------------------------------------------------------------------
-- Range refusals

-- ok = true: accepted; otherwise the libHaru code.
local RANGE_ROWS = {
  { "SetCharSpace", { -30 }, true },
  { "SetCharSpace", { 300 }, true },
  { "SetCharSpace", { -30.01 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetCharSpace", { 300.01 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetWordSpace", { -30 }, true },
  { "SetWordSpace", { 300 }, true },
  { "SetWordSpace", { -31 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetWordSpace", { 301 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetHorizontalScaling", { 10 }, true },
  { "SetHorizontalScaling", { 300 }, true },
  { "SetHorizontalScaling", { 9.9 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetHorizontalScaling", { 300.5 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetTextRenderingMode", { HPDF_FILL }, true },
  { "SetTextRenderingMode", { HPDF_CLIPPING }, true },
  { "SetTextRenderingMode", { 8 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetTextRenderingMode", { -1 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetTextLeading", { -1e6 }, true },
  { "SetTextRise", { 1e6 }, true },
  -- Font sizes: above 0 and at most 600.
  { "SetFontAndSize", { "font", 600 }, true },
  { "SetFontAndSize", { "font", 0.001 }, true },
  { "SetFontAndSize", { "font", 0 }, HPDF_PAGE_INVALID_FONT_SIZE },
  { "SetFontAndSize", { "font", -1 }, HPDF_PAGE_INVALID_FONT_SIZE },
  { "SetFontAndSize", { "font", 600.5 }, HPDF_PAGE_INVALID_FONT_SIZE },
  { "SetFontAndSize", { "page", 10 }, HPDF_PAGE_INVALID_FONT },
  { "SetFontAndSize", { "other", 10 }, HPDF_PAGE_INVALID_FONT },
  { "SetFontAndSize", { nil, 10 }, HPDF_PAGE_INVALID_FONT },
  -- The text matrix: a or d 0 and also b or c 0 is refused.
  { "SetTextMatrix", { 0, 0, 1, 1, 0, 0 }, HPDF_INVALID_PARAMETER },
  { "SetTextMatrix", { 1, 0, 0, 0, 0, 0 }, HPDF_INVALID_PARAMETER },
  { "SetTextMatrix", { 0, 1, 1, 0, 0, 0 }, true },
  -- libHaru would write NaN as garbage into the content stream; an
  -- infinity it clamps when written but keeps in the text state, where the
  -- next relative move makes NaN of it.
  { "SetCharSpace", { 0 / 0 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetWordSpace", { 0 / 0 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetHorizontalScaling", { 0 / 0 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetFontAndSize", { "font", 0 / 0 }, HPDF_PAGE_INVALID_FONT_SIZE },
  { "SetFontAndSize", { nil, 0 / 0 }, HPDF_PAGE_INVALID_FONT },
  { "SetTextLeading", { 0 / 0 }, HPDF_INVALID_PARAMETER },
  { "SetTextLeading", { 1 / 0 }, HPDF_INVALID_PARAMETER },
  { "SetFontAndSize", { "font", 1 / 0 }, HPDF_PAGE_INVALID_FONT_SIZE },
  { "SetCharSpace", { -1 / 0 }, HPDF_PAGE_OUT_OF_RANGE },
  { "SetTextRise", { 0 / 0 }, HPDF_INVALID_PARAMETER },
  { "MoveTextPos", { 0 / 0, 1 }, HPDF_INVALID_PARAMETER },
  { "MoveTextPos", { 1, 0 / 0, 1 }, HPDF_INVALID_PARAMETER },
  { "SetTextMatrix", { 1, 0, 0, 1, 0 / 0, 0 }, HPDF_INVALID_PARAMETER },
  { "TextOut", { 0 / 0, 5, "a" }, HPDF_INVALID_PARAMETER },
  { "TextOut", { -1 / 0, 5, "a" }, HPDF_INVALID_PARAMETER },
  { "TextRect", { 0, 100, 1 / 0, 0, "a", 0 }, HPDF_INVALID_PARAMETER },
  { "TextRect", { 0, 0 / 0, 100, 0, "a", 0 }, HPDF_INVALID_PARAMETER },
  { "ShowTextNextLine", { "a", 0 / 0, 1 }, HPDF_PAGE_OUT_OF_RANGE },
  { "ShowTextNextLine", { "a", 1, 0 / 0 }, HPDF_PAGE_OUT_OF_RANGE },
  { "ShowTextNextLine", { "a", 0 / 0 }, true },
}

T.cases("range", RANGE_ROWS, function(row)
  local doc, page, font = text_page()
  local other = pdf.CreateDocument():GetFont("Helvetica")
  local values = { font = font, page = page, other = other }
  page:BeginText()
  page:SetFontAndSize(font, 10)
  -- Font and size rows always have two arguments, the font possibly nil.
  local n = row[1] == "SetFontAndSize" and 2 or #row[2]
  local args = {}
  for i = 1, n do
    local a = row[2][i]
    args[i] = values[a] or a
  end
  if row[3] == true then
    T.eq(page[row[1]](page, table.unpack(args, 1, n)), 0)
  else
    haru_fails(doc, row[3], page[row[1]], page, table.unpack(args, 1, n))
  end
  -- A later relative move still writes numbers.
  page:TextOut(10, 10, "b")
  page:EndText()
  local lines = op_lines(save(doc, "range.pdf"))
  T.eq(lines[#lines - 2], "Td 10 10", "the move after it")
end)

---------------------------------------------------------------------------
-- Text and fonts

T.case("ShowText needs a current font, except for an empty string", function()
  local doc, page = text_page()
  page:BeginText()
  T.eq(page:ShowText(""), 0)
  haru_fails(doc, HPDF_PAGE_FONT_NOT_FOUND, page.ShowText, page, "A")
  haru_fails(doc, HPDF_PAGE_FONT_NOT_FOUND, page.ShowTextNextLine, page, "A")
  haru_fails(doc, HPDF_PAGE_FONT_NOT_FOUND, page.TextWidth, page, "A")
  page:EndText()
  T.eq(op_lines(save(doc, "nofont.pdf")), { "BT", "ET" })
end)

T.case("texts longer than 65535 bytes are refused", function()
  local doc, page, font = text_page()
  page:BeginText()
  page:SetFontAndSize(font, 1)
  local long, limit = string.rep("a", 65536), string.rep("a", 65535)
  T.eq(page:ShowText(limit), 0)
  T.near(page:TextWidth(limit), 65535 * helvetica.widths[97] / 1000, 0.1)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, page.ShowText, page, long)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, page.TextOut, page, 0, 0, long)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, page.TextWidth, page, long)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, page.MeasureText, page, long, 100, 0)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, page.TextRect, page, 0, 800, 500, 0, long, 0)
  page:EndText()
  save(doc, "long.pdf")
end)

T.case("page methods on a handle that is no page answer without an error", function()
  local doc, page, font = text_page()
  for _, target in ipairs({ font, doc:CreateExtGState() }) do
    T.eq(page.BeginText(target), HPDF_INVALID_PAGE)
    T.eq(page.SetCharSpace(target, 1), HPDF_INVALID_PAGE)
    T.eq(page.MoveTextPos(target, 1, 1, 1), HPDF_INVALID_PAGE)
    T.eq(page.ShowTextNextLine(target, "a", 1, 1), HPDF_INVALID_PAGE)
    T.eq(page.SetTextLeading(target, 0 / 0), HPDF_INVALID_PAGE)
    T.eq(page.TextWidth(target, "abc"), 0)
    T.eq({ page.MeasureText(target, "abc", 100, 0) }, { 0, 0 })
    T.eq({ page.TextRect(target, 0, 100, 100, 0, "abc", 0) }, { HPDF_INVALID_PAGE, 0 })
  end
  T.eq(page.TextOut(nil, 1, 1, "a"), HPDF_INVALID_OBJECT)
  T.eq({ page.TextRect(nil, 0, 100, 100, 0, "abc", 0) }, { HPDF_INVALID_OBJECT, 0 })
  T.eq({ page.MeasureText(nil, "abc", 100, 0) }, { 0, 0 })
  T.eq(doc:GetError(), 0)
  T.raises(function() page:SetFontAndSize(12, 10) end, "Handle expected in argument 2!", true)
  T.raises(function() page.BeginText("page") end, "Handle expected in argument 1!", true)
end)

---------------------------------------------------------------------------
-- Measurements

T.case("page:TextWidth is the glyph widths by the size plus both spacings", function()
  local doc, page, font = text_page()
  local text = "Quick brown foxes, 12 of them."
  local glyphs, spaces = glyph_sum(helvetica.widths, text), count_spaces(text)
  page:SetFontAndSize(font, 10)
  T.near(page:TextWidth(text), glyphs / 100, 1e-3, "size 10, no spacing")
  page:SetCharSpace(1)
  T.near(page:TextWidth(text), glyphs / 100 + #text, 1e-3, "character spacing")
  page:SetWordSpace(2)
  T.near(page:TextWidth(text), glyphs / 100 + #text + 2 * spaces, 1e-3, "word spacing")
  page:SetFontAndSize(font, 24)
  T.near(page:TextWidth(text), glyphs * 24 / 1000 + #text + 2 * spaces, 1e-3, "size 24")
  T.eq(page:TextWidth(""), 0)
end)

T.case("page:TextWidth of a TrueType font follows its hmtx table", function()
  local doc, page = text_page()
  local metrics = FM.read_ttf(DEJAVU)
  local font = doc:GetFont(doc:LoadTTFont(DEJAVU, 0))
  local text = "Jumping over 7 lazy dogs!"
  local sum = 0
  for i = 1, #text do sum = sum + metrics.width(text:byte(i)) end
  page:SetFontAndSize(font, 10)
  page:SetCharSpace(0.5)
  page:SetWordSpace(3)
  T.near(page:TextWidth(text), sum / 100 + 0.5 * #text + 3 * count_spaces(text), 1e-3)
end)

local SAMPLE = "The quick brown fox jumps over the lazy dog"

-- libHaru's width of the first n bytes: glyphs by the size, the character
-- spacing between characters and the word spacing at each space.
local function measured(n, size, char_space, word_space)
  local part = SAMPLE:sub(1, n)
  if n == 0 then return 0 end
  return glyph_sum(helvetica.widths, part) * size / 1000 + char_space * (n - 1) +
         word_space * count_spaces(part)
end

-- (width, size, char spacing, word spacing) for font:MeasureText; the page
-- form reads the size and spacings from the page.
local MEASURE_ROWS = {
  { 30, 10, 0, 0 }, { 50, 10, 0, 0 }, { 77.7, 10, 0, 0 }, { 150, 10, 0, 0 },
  { 30, 10, 1, 0 }, { 77.7, 10, 1, 0 }, { 100, 10, 1, 0 },
  { 30, 10, 0, 3 }, { 100, 10, 0, 3 }, { 150, 10, 0, 3 },
  { 50, 12, 0.5, 2 }, { 150, 12, 0.5, 2 }, { 1000, 10, 0, 0 }, { 5, 10, 0, 0 },
}

T.cases("MeasureText", MEASURE_ROWS, function(row)
  local doc, page, font = text_page()
  local width, size, cs, ws = row[1], row[2], row[3], row[4]
  page:SetFontAndSize(font, size)
  page:SetCharSpace(cs)
  page:SetWordSpace(ws)
  for wrap = 0, 1 do
    local n, real = font:MeasureText(SAMPLE, width, size, cs, ws, wrap)
    T.eq({ page:MeasureText(SAMPLE, width, wrap) }, { n, real }, "page and font agree")
    -- The part without trailing spaces fits; the real width is its width,
    -- with or without the trailing space.
    local content = #SAMPLE:sub(1, n):gsub(" +$", "")
    T.truthy(measured(content, size, cs, ws) <= width + 1e-3, "the part fits")
    T.truthy(real >= measured(content, size, cs, ws) - 1e-3 and real <= measured(n, size, cs, ws) + 1e-3,
      "real width " .. real)
    if n < #SAMPLE then
      if wrap == 0 then
        T.truthy(measured(n + 1, size, cs, ws) > width, "one more byte does not fit")
      else
        T.truthy(n == 0 or SAMPLE:sub(n, n) == " ", "ends at a word boundary")
        local next_end = (SAMPLE:find(" ", n + 1, true) or #SAMPLE + 1) - 1
        T.truthy(measured(next_end, size, cs, ws) > width, "the next word does not fit")
      end
    else
      T.near(real, measured(#SAMPLE, size, cs, ws), 1e-3, "the whole text")
    end
  end
end)

T.case("MeasureText: word wrap stops before a word, and 0 when none fits", function()
  local doc, page, font = text_page()
  page:SetFontAndSize(font, 10)
  -- "The quick " is 46.13 wide and "b" adds 5.56.
  local n, real = page:MeasureText(SAMPLE, 50, 0)
  T.eq(n, 10)
  T.near(real, 46.13, 1e-4)
  n, real = page:MeasureText(SAMPLE, 50, 1)
  T.eq(n, 10)
  T.near(real, 43.35, 1e-4)
  T.eq(page:MeasureText(SAMPLE, 52, 0), 11)
  T.eq(page:MeasureText(SAMPLE, 52, 1), 10)
  T.eq({ page:MeasureText("Thequickbrownfox", 50, 1) }, { 0, 0 })
  T.eq({ page:MeasureText("", 50, 0) }, { 0, 0 })
  T.eq({ font:MeasureText("", 50, 10, 0, 0, 0) }, { 0, 0 })
end)

---------------------------------------------------------------------------
-- TextRect

-- The lines a TextRect call wrote, with the start of each line, from the
-- operators of the snapshot's page (between the given BT and its ET).
local function rect_lines(ops, first)
  local lines = {}
  local x, y, line_x, line_y = 0, 0, 0, 0
  local leading, char_space = 0, 0
  for i = first, #ops do
    local o = ops[i]
    if o.op == "ET" then break end
    if o.op == "Td" then
      line_x, line_y = line_x + o.args[1], line_y + o.args[2]
    elseif o.op == "TL" then
      leading = o.args[1]
    elseif o.op == "Tc" then
      char_space = o.args[1]
    elseif o.op == "'" then
      line_y = line_y - leading
      lines[#lines + 1] = { text = o.args[1], x = line_x, y = line_y, char_space = char_space }
    elseif o.op == "Tj" then
      lines[#lines + 1] = { text = o.args[1], x = line_x, y = line_y, char_space = char_space }
    end
  end
  return lines
end

local RECT_TEXT = "The quick brown fox jumps over the lazy dog"
local LEFT, RIGHT = 100, 200

T.cases("TextRect alignment", {
  { name = "left", HPDF_TALIGN_LEFT },
  { name = "right", HPDF_TALIGN_RIGHT },
  { name = "center", HPDF_TALIGN_CENTER },
  { name = "justify", HPDF_TALIGN_JUSTIFY },
  { name = "other value", 17, as = HPDF_TALIGN_LEFT },
}, function(row)
  local doc, page, font = text_page()
  page:BeginText()
  page:SetFontAndSize(font, 10)
  T.eq(page:GetTextLeading(), 0)
  T.eq({ page:TextRect(LEFT, 700, RIGHT, 600, RECT_TEXT, row[1]) }, { 0, #RECT_TEXT })
  -- A leading of 0 became the bounding box's height at the font size.
  local bbox = font:GetBBox()
  T.near(page:GetTextLeading(), (bbox.top - bbox.bottom) * 10 / 1000, 1e-4)
  page:EndText()
  local snapshot = save(doc, "rect.pdf")
  local lines = rect_lines(snapshot.pages[1].ops, 1)
  local texts = {}
  for i, line in ipairs(lines) do texts[i] = line.text end
  T.eq(table.concat(texts, " "), RECT_TEXT, "every word placed once, in order")
  T.truthy(#lines > 1, "the text was broken into lines")
  local align = row.as or row[1]
  for i, line in ipairs(lines) do
    local w = glyph_sum(helvetica.widths, line.text) / 100
    T.truthy(w <= RIGHT - LEFT, "line " .. i .. " fits")
    if i > 1 then T.near(lines[i - 1].y - line.y, page:GetTextLeading(), 1e-3, "line spacing") end
    if align == HPDF_TALIGN_LEFT then
      T.near(line.x, LEFT, 1e-3, "left edge")
    elseif align == HPDF_TALIGN_RIGHT then
      T.near(line.x + w, RIGHT, 1e-3, "right edge")
    elseif align == HPDF_TALIGN_CENTER then
      T.near(line.x + w / 2, (LEFT + RIGHT) / 2, 1e-3, "centre")
    else
      T.near(line.x, LEFT, 1e-3, "left edge")
      if i < #lines then
        -- Justified lines reach the right edge through character spacing.
        T.near(line.x + w + line.char_space * (#line.text - 1), RIGHT, 1e-3, "right edge")
      else
        T.eq(line.char_space, 0, "the last line keeps its spacing")
      end
    end
  end
end)

T.case("TextRect: a rectangle too small places what fits and answers 4214", function()
  local doc, page, font = text_page()
  page:BeginText()
  page:SetFontAndSize(font, 10)
  page:SetTextLeading(12)
  -- Room for two lines of at most 100 points.
  local status, placed = page:TextRect(LEFT, 700, RIGHT, 676, RECT_TEXT, HPDF_TALIGN_LEFT)
  T.eq(status, HPDF_PAGE_INSUFFICIENT_SPACE)
  T.truthy(placed > 0 and placed < #RECT_TEXT, "a part was placed: " .. placed)
  T.eq(doc:GetError(), 0, "no error recorded")
  -- Not even one word fits the width: nothing is placed.
  T.eq({ page:TextRect(LEFT, 600, LEFT + 10, 500, "Incomprehensibilities", 0) },
    { HPDF_PAGE_INSUFFICIENT_SPACE, 0 })
  -- libHaru always places the first line, whatever the height.
  T.eq({ page:TextRect(LEFT, 500, RIGHT, 499, "short", 0) }, { 0, 5 })
  T.eq({ page:TextRect(LEFT, 400, RIGHT, 300, "", 0) }, { 0, 0 })
  -- The document goes on: 4214 blocks nothing.
  T.eq(page:ShowText("more"), 0)
  page:EndText()
  local snapshot = save(doc, "small.pdf")
  T.truthy(T.pdftotext(T.tmp("small.pdf")):find("The quick brown fox", 1, true), "pdftotext")
  local lines = rect_lines(snapshot.pages[1].ops, 1)
  T.eq(#lines, 4, "two lines, then \"short\" and \"more\"")
  T.eq(lines[1].text .. " " .. lines[2].text, (RECT_TEXT:sub(1, placed):gsub(" +$", "")),
    "the count is the bytes of the lines placed")
  T.eq(lines[3].text, "short")
end)

T.case("TextRect needs a font even for an empty string", function()
  local doc, page = text_page()
  page:BeginText()
  haru_fails(doc, HPDF_PAGE_FONT_NOT_FOUND, page.TextRect, page, 0, 100, 100, 0, "", 0)
  page:EndText()
end)

T.run()
