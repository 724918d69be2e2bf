-- Page geometry and state: the page setters, every getter, SetDash and
-- GetDash, and what unusable pages answer.
local T = require("testing")
local P = require("pdftest")

local new_page, save, op_lines = P.new_page, P.save, P.op_lines

-- The single-precision value nearest to x, widened back.
local function f32(x) return (string.unpack("f", string.pack("f", x))) end

-- Every getter of the page library with what a page libHaru has just made
-- reports, and what a page libHaru refuses reports.
local GETTERS = {
  { "GetWidth", 595, 0 },
  { "GetHeight", 841, 0 },
  { "GetGMode", HPDF_GMODE_PAGE_DESCRIPTION, 0 },
  { "GetGStateDepth", 1, 0 },
  { "GetLineWidth", 1, 1 },
  { "GetLineCap", HPDF_BUTT_END, 0 },
  { "GetLineJoin", HPDF_MITER_JOIN, 0 },
  { "GetMiterLimit", 10, 10 },
  { "GetFlat", 1, 1 },
  { "GetCharSpace", 0, 0 },
  { "GetWordSpace", 0, 0 },
  { "GetHorizontalScaling", 100, 100 },
  { "GetTextLeading", 0, 0 },
  { "GetTextRenderingMode", HPDF_FILL, 0 },
  { "GetTextRise", 0, 0 },
  { "GetCurrentFontSize", 0, 0 },
  { "GetGrayFill", 0, 0 },
  { "GetGrayStroke", 0, 0 },
  { "GetStrokingColorSpace", HPDF_CS_DEVICE_GRAY, HPDF_CS_EOF },
  { "GetFillingColorSpace", HPDF_CS_DEVICE_GRAY, HPDF_CS_EOF },
  { "GetTransMatrix", { a = 1, b = 0, c = 0, d = 1, x = 0, y = 0 }, { a = 1, b = 0, c = 0, d = 1, x = 0, y = 0 } },
  { "GetTextMatrix", { a = 0, b = 0, c = 0, d = 0, x = 0, y = 0 }, { a = 1, b = 0, c = 0, d = 1, x = 0, y = 0 } },
  { "GetRGBFill", { r = 0, g = 0, b = 0 }, { r = 0, g = 0, b = 0 } },
  { "GetRGBStroke", { r = 0, g = 0, b = 0 }, { r = 0, g = 0, b = 0 } },
  { "GetCMYKFill", { c = 0, m = 0, y = 0, k = 0 }, { c = 0, m = 0, y = 0, k = 0 } },
  { "GetCMYKStroke", { c = 0, m = 0, y = 0, k = 0 }, { c = 0, m = 0, y = 0, k = 0 } },
  { "GetDash", { ptn = { 0, 0, 0, 0, 0, 0, 0, 0 }, num_ptn = 0, phase = 0 },
    { ptn = { 0, 0, 0, 0, 0, 0, 0, 0 }, num_ptn = 0, phase = 0 } },
}

T.case("a new page reports libHaru's initial state", function()
  local doc, page = new_page()
  for _, g in ipairs(GETTERS) do
    T.eq(table.pack(page[g[1]](page)), { n = 1, g[2] }, g[1])
  end
  T.eq(table.pack(page:GetCurrentFont()), { n = 1 }, "GetCurrentFont")
  T.eq(table.pack(page:GetCurrentPos()), { n = 2, 0, 0 }, "GetCurrentPos")
  T.eq(table.pack(page:GetCurrentTextPos()), { n = 2, 0, 0 }, "GetCurrentTextPos")
  local s = save(doc, "fresh.pdf")
  T.eq(s.pages[1].dict.MediaBox, { 0, 0, 595, 841 })
  T.eq(s.pages[1].dict.Rotate, nil)
  doc:Free()
end)

-- Each getter after the drawing and text calls that set its state: the
-- results as table.pack gives them.
local STATE = {
  { set = function(p) p:SetLineWidth(2.5) end, get = "GetLineWidth", want = { 2.5 } },
  { set = function(p) p:SetLineCap(HPDF_PROJECTING_SQUARE_END) end, get = "GetLineCap", want = { 2 } },
  { set = function(p) p:SetLineJoin(HPDF_ROUND_JOIN) end, get = "GetLineJoin", want = { 1 } },
  { set = function(p) p:SetMiterLimit(4.5) end, get = "GetMiterLimit", want = { 4.5 } },
  { set = function(p) p:SetFlat(50) end, get = "GetFlat", want = { 50 } },
  { set = function(p) p:SetCharSpace(1.5) end, get = "GetCharSpace", want = { 1.5 } },
  { set = function(p) p:SetWordSpace(0.1) end, get = "GetWordSpace", want = { f32(0.1) } },
  { set = function(p) p:SetHorizontalScaling(80) end, get = "GetHorizontalScaling", want = { 80 } },
  { set = function(p) p:SetTextLeading(12) end, get = "GetTextLeading", want = { 12 } },
  { set = function(p) p:SetTextRenderingMode(HPDF_STROKE) end, get = "GetTextRenderingMode", want = { 1 } },
  { set = function(p) p:SetTextRise(-3) end, get = "GetTextRise", want = { -3 } },
  { set = function(p, doc) p:SetFontAndSize(doc:GetFont("Helvetica"), 14) end, get = "GetCurrentFontSize",
    want = { 14 } },
  { set = function(p) p:SetRGBFill(1, 0.5, 0.1) end, get = "GetRGBFill", want = { { r = 1, g = 0.5, b = f32(0.1) } } },
  { set = function(p) p:SetRGBFill(1, 0.5, 0.1) end, get = "GetFillingColorSpace", want = { HPDF_CS_DEVICE_RGB } },
  { set = function(p) p:SetRGBFill(1, 0.5, 0.1) end, get = "GetGrayFill", want = { 0 } },
  { set = function(p) p:SetRGBStroke(0.2, 0.3, 0.4) end, get = "GetRGBStroke",
    want = { { r = f32(0.2), g = f32(0.3), b = f32(0.4) } } },
  { set = function(p) p:SetRGBStroke(0.2, 0.3, 0.4) end, get = "GetStrokingColorSpace", want = { HPDF_CS_DEVICE_RGB } },
  { set = function(p) p:SetCMYKFill(0.1, 0.2, 0.3, 0.4) end, get = "GetCMYKFill",
    want = { { c = f32(0.1), m = f32(0.2), y = f32(0.3), k = f32(0.4) } } },
  { set = function(p) p:SetCMYKFill(0.1, 0.2, 0.3, 0.4) end, get = "GetRGBFill", want = { { r = 0, g = 0, b = 0 } } },
  { set = function(p) p:SetCMYKStroke(1, 0, 0.5, 0) end, get = "GetCMYKStroke", want = { { c = 1, m = 0, y = 0.5, k = 0 } } },
  { set = function(p) p:SetCMYKStroke(1, 0, 0.5, 0) end, get = "GetStrokingColorSpace", want = { HPDF_CS_DEVICE_CMYK } },
  { set = function(p) p:SetGrayFill(0.25) end, get = "GetGrayFill", want = { 0.25 } },
  { set = function(p) p:SetGrayStroke(0.75) end, get = "GetGrayStroke", want = { 0.75 } },
  { set = function(p) p:Concat(2, 0.5, 0, 3, 10, -20) end, get = "GetTransMatrix",
    want = { { a = 2, b = 0.5, c = 0, d = 3, x = 10, y = -20 } } },
  { set = function(p) p:BeginText(); p:SetTextMatrix(1, 0, 0, 2, 50, 60) end, get = "GetTextMatrix",
    want = { { a = 1, b = 0, c = 0, d = 2, x = 50, y = 60 } } },
  { set = function(p) p:BeginText(); p:SetTextMatrix(1, 0, 0, 1, 50, 60) end, get = "GetCurrentTextPos",
    want = { 50, 60 } },
  { set = function(p) p:BeginText() end, get = "GetGMode", want = { HPDF_GMODE_TEXT_OBJECT } },
  { set = function(p) p:MoveTo(10, 20.5) end, get = "GetCurrentPos", want = { 10, 20.5 } },
  { set = function(p) p:MoveTo(10, 20) end, get = "GetGMode", want = { HPDF_GMODE_PATH_OBJECT } },
  { set = function(p) p:MoveTo(10, 20); p:LineTo(30, 40); p:Stroke() end, get = "GetCurrentPos", want = { 0, 0 } },
  { set = function(p) p:Rectangle(0, 0, 9, 9); p:Clip() end, get = "GetGMode", want = { HPDF_GMODE_CLIPPING_PATH } },
  -- libHaru 2.3.0 does not free saved states still stacked when its
  -- document is freed, so this row restores them.
  { set = function(p) p:GSave(); p:GSave() end, get = "GetGStateDepth", want = { 3 },
    after = function(p) p:GRestore(); p:GRestore() end },
  { set = function(p) p:SetDash({ [0] = 3, 2 }, 1) end, get = "GetDash",
    want = { { ptn = { 3, 2, 0, 0, 0, 0, 0, 0 }, num_ptn = 2, phase = 1 } } },
}

T.cases("the getters report the state the drawing and text calls set", STATE, function(row)
  local doc, page = new_page()
  row.set(page, doc)
  local want = table.move(row.want, 1, #row.want, 1, { n = #row.want })
  T.eq(table.pack(page[row.get](page)), want, row.get)
  if row.after then row.after(page) end
  doc:Free()
end)

T.case("GetCurrentFont answers a new handle of the page's font each time", function()
  local doc, page = new_page()
  T.eq(page:SetFontAndSize(doc:GetFont("Courier-Bold"), 9), 0)
  local a, b = page:GetCurrentFont(), page:GetCurrentFont()
  T.truthy(a and b and not rawequal(a, b), "two handles")
  T.eq({ a:GetFontName(), b:GetFontName() }, { "Courier-Bold", "Courier-Bold" })
  doc:Free()
  T.eq(table.pack(page:GetCurrentFont()), { n = 1 }, "nil once the document is gone")
end)

-- Values that no page accepts, for the setters that have a range.
local REFUSED_VALUES = { SetWidth = 1, SetHeight = 20000, SetSize = 12, SetRotate = 45, SetZoom = 0 / 0 }
local M = debug.getregistry()["leafpress.tsm.page"].__index

-- Pages that libHaru does not accept; row.status is what SetDash answers.
T.cases("an unusable page gets libHaru's answers and no error", P.UNUSABLE_PAGES, function(row)
  local doc, page = new_page()
  local bad = row.make(doc)
  if row.name ~= "nil" then T.truthy(bad ~= nil, "made") end
  for _, g in ipairs(GETTERS) do
    T.eq(table.pack(M[g[1]](bad)), { n = 1, g[3] }, g[1])
  end
  T.eq(table.pack(M.GetCurrentFont(bad)), { n = 1 }, "GetCurrentFont")
  T.eq(table.pack(M.GetCurrentPos(bad)), { n = 0 }, "GetCurrentPos")
  T.eq(table.pack(M.GetCurrentTextPos(bad)), { n = 0 }, "GetCurrentTextPos")
  -- In range and out of range alike: the object is never taken for a page.
  T.eq(M.SetWidth(bad, 300), HPDF_INVALID_PAGE, "SetWidth")
  T.eq(M.SetHeight(bad, 300), HPDF_INVALID_PAGE, "SetHeight")
  T.eq(M.SetSize(bad, HPDF_PAGE_SIZE_A5, HPDF_PAGE_PORTRAIT), HPDF_INVALID_PAGE, "SetSize")
  T.eq(M.SetRotate(bad, 90), HPDF_INVALID_PAGE, "SetRotate")
  T.eq(M.SetZoom(bad, 2), HPDF_INVALID_PAGE, "SetZoom")
  for name, value in pairs(REFUSED_VALUES) do
    local extra = name == "SetSize" and HPDF_PAGE_PORTRAIT or nil
    T.eq(M[name](bad, value, extra), HPDF_INVALID_PAGE, name .. " out of range")
  end
  T.eq(M.SetWidth(bad, 0 / 0), HPDF_INVALID_PAGE, "SetWidth NaN")
  T.eq(M.SetDash(bad, { [0] = 3 }, 0), row.status, "SetDash")
  T.eq(M.SetDash(bad), row.status, "SetDash()")
  -- The live document saw nothing of it.
  T.eq(doc:GetError(), 0, "no error recorded")
  T.eq(page:GetWidth(), 595)
  local s = save(doc, "unusable.pdf")
  T.eq(#s.pages, 1)
  T.eq(s.pages[1].dict.MediaBox, { 0, 0, 595, 841 })
  doc:Free()
end)

-- Paper sizes in points, portrait, from their physical sizes.
local MM, INCH = 72 / 25.4, 72
local PAPER = {
  { HPDF_PAGE_SIZE_LETTER, 8.5 * INCH, 11 * INCH },
  { HPDF_PAGE_SIZE_LEGAL, 8.5 * INCH, 14 * INCH },
  { HPDF_PAGE_SIZE_A3, 297 * MM, 420 * MM },
  { HPDF_PAGE_SIZE_A4, 210 * MM, 297 * MM },
  { HPDF_PAGE_SIZE_A5, 148 * MM, 210 * MM },
  { HPDF_PAGE_SIZE_B4, 250 * MM, 353 * MM },
  { HPDF_PAGE_SIZE_B5, 176 * MM, 250 * MM },
  { HPDF_PAGE_SIZE_EXECUTIVE, 7.25 * INCH, 10.5 * INCH },
  { HPDF_PAGE_SIZE_US4x6, 4 * INCH, 6 * INCH },
  { HPDF_PAGE_SIZE_US4x8, 4 * INCH, 8 * INCH },
  { HPDF_PAGE_SIZE_US5x7, 5 * INCH, 7 * INCH },
  { HPDF_PAGE_SIZE_COMM10, 4.125 * INCH, 9.5 * INCH },
}

T.case("SetSize sets every paper size in both directions", function()
  local doc = pdf.CreateDocument()
  local expected = {}
  for _, paper in ipairs(PAPER) do
    for _, direction in ipairs({ HPDF_PAGE_PORTRAIT, HPDF_PAGE_LANDSCAPE }) do
      local page = doc:AddPage()
      T.eq(page:SetSize(paper[1], direction), 0)
      local w, h = paper[2], paper[3]
      if direction == HPDF_PAGE_LANDSCAPE then w, h = h, w end
      T.near(page:GetWidth(), w, 0.01, "width of size " .. paper[1])
      T.near(page:GetHeight(), h, 0.01, "height of size " .. paper[1])
      T.eq(page:GetWidth(), f32(page:GetWidth()), "a single-precision value")
      expected[#expected + 1] = { 0, 0, w, h }
    end
  end
  local s = save(doc, "sizes.pdf")
  T.eq(#s.pages, #expected)
  for i, box in ipairs(expected) do T.near(s.pages[i].dict.MediaBox, box, 0.01, "page " .. i) end
  doc:Free()
end)

T.case("A4 landscape gives libHaru's A4 values swapped", function()
  local doc, page = new_page()
  T.eq(page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_LANDSCAPE), 0)
  T.eq(page:GetWidth(), f32(841.89))
  T.eq(page:GetHeight(), f32(595.276))
  doc:Free()
end)

T.cases("SetSize refuses what libHaru's table does not hold", {
  { name = "end marker", size = HPDF_PAGE_SIZE_EOF, direction = 0, message = "An invalid page-size was set. (detail 0)" },
  { name = "above the marker", size = 13, direction = 1, message = "An invalid page-size was set. (detail 1)" },
  { name = "negative", size = -1, direction = 0, message = "An invalid page-size was set. (detail 0)" },
  { name = "huge", size = 1e12, direction = 1, message = "An invalid page-size was set. (detail 1)" },
  { name = "NaN size is 0", size = 0 / 0, direction = 7, message = "An invalid page-direction was set. (detail 7)" },
  { name = "direction", size = HPDF_PAGE_SIZE_A5, direction = 2, message = "An invalid page-direction was set. (detail 2)" },
  { name = "negative direction", size = HPDF_PAGE_SIZE_A5, direction = -1,
    message = "An invalid page-direction was set. (detail 4294967295)" },
}, function(row)
  local doc, page = new_page()
  T.eq(page:SetSize(HPDF_PAGE_SIZE_A5, HPDF_PAGE_PORTRAIT), 0)
  T.raises(function() page:SetSize(row.size, row.direction) end, row.message, true)
  doc:ResetError()
  T.near({ page:GetWidth(), page:GetHeight() }, { 148 * MM, 210 * MM }, 0.01, "size kept")
  doc:Free()
end)

T.case("SetWidth and SetHeight accept 3 to 14400 and write the media box", function()
  local doc = pdf.CreateDocument()
  local rows = { { 3, 3 }, { 14400, 14400 }, { 300.5, 400.25 }, { 612.1, 792 } }
  for _, r in ipairs(rows) do
    local page = doc:AddPage()
    T.eq(page:SetWidth(r[1]), 0)
    T.eq(page:SetHeight(r[2]), 0)
    T.eq(page:GetWidth(), f32(r[1]), "narrowed to single precision")
    T.eq(page:GetHeight(), f32(r[2]))
  end
  local s = save(doc, "edges.pdf")
  for i, r in ipairs(rows) do T.near(s.pages[i].dict.MediaBox, { 0, 0, r[1], r[2] }, 1e-4, "page " .. i) end
  doc:Free()
end)

T.cases("SetWidth and SetHeight refuse sizes out of range", {
  { value = 2.9 }, { value = 14400.01 }, { value = 0 }, { value = -5 }, { value = math.huge }, { value = -math.huge },
  { value = 0 / 0, name = "NaN" }, { value = 1e300, name = "beyond single precision" },
}, function(row)
  local doc, page = new_page()
  for _, method in ipairs({ "SetWidth", "SetHeight" }) do
    T.raises(function() page[method](page, row.value) end, "An invalid page-size was set. (detail 0)", true)
    doc:ResetError()
  end
  T.eq({ page:GetWidth(), page:GetHeight() }, { 595, 841 })
  T.eq(save(doc, "refused.pdf").pages[1].dict.MediaBox, { 0, 0, 595, 841 })
  doc:Free()
end)

T.cases("SetRotate passes the low 16 bits of the truncated angle", {
  { angle = 0, rotate = 0 }, { angle = 90, rotate = 90 }, { angle = 270, rotate = 270 }, { angle = 360, rotate = 360 },
  { angle = 90.9, rotate = 90 }, { angle = 65536 + 180, rotate = 180 },
  { angle = 45, detail = 45 }, { angle = -90, detail = 65446 }, { angle = 1e12, detail = 65535 },
  { angle = 0 / 0, rotate = 0 },
}, function(row)
  local doc, page = new_page()
  if row.detail then
    T.raises(function() page:SetRotate(row.angle) end,
      "Specified value is not multiple of 90. (detail " .. row.detail .. ")", true)
    doc:ResetError()
    T.eq(save(doc, "rotate.pdf").pages[1].dict.Rotate, nil)
  else
    T.eq(page:SetRotate(row.angle), 0)
    T.eq(save(doc, "rotate.pdf").pages[1].dict.Rotate, row.rotate)
  end
  doc:Free()
end)

T.cases("SetZoom compares the single-precision zoom with 0.08 to 32", {
  { zoom = 0.081, ok = true }, { zoom = 32, ok = true }, { zoom = 1.5, ok = true },
  { zoom = 33 }, { zoom = 0.08 }, { zoom = 0 }, { zoom = -1 }, { zoom = math.huge }, { zoom = 0 / 0, name = "NaN" },
}, function(row)
  local doc, page = new_page()
  if row.ok then
    T.eq(page:SetZoom(row.zoom), 0)
    T.near(save(doc, "zoom.pdf").pages[1].dict.PZ, row.zoom, 1e-5)
  else
    T.raises(function() page:SetZoom(row.zoom) end, "An invalid value is set. (detail 0)", true)
    doc:ResetError()
    T.eq(save(doc, "zoom.pdf").pages[1].dict.PZ, nil)
  end
  doc:Free()
end)

T.case("after a refused value the page's calls raise the old error until ResetError", function()
  local doc, page = new_page()
  T.raises(function() page:SetSize(HPDF_PAGE_SIZE_EOF, 0) end, "An invalid page-size was set.", true)
  T.eq(doc:GetError(), HPDF_PAGE_INVALID_SIZE)
  T.raises(function() page:GetWidth() end, "An invalid page-size was set.", true)
  T.raises(function() page:SetDash() end, "An invalid page-size was set.", true)
  doc:ResetError()
  T.eq(page:GetWidth(), 595)
  T.eq(page:SetDash(), 0)
  doc:Free()
end)

T.case("with raising turned off the refusals come back as statuses", function()
  local doc, page = new_page()
  P.check_unraised_refusals(doc, {
    { function() return page:SetSize(HPDF_PAGE_SIZE_EOF, 0) end, HPDF_PAGE_INVALID_SIZE },
    { function() return page:SetWidth(1) end, HPDF_PAGE_INVALID_SIZE },
    { function() return page:SetHeight(0 / 0) end, HPDF_PAGE_INVALID_SIZE },
    { function() return page:SetZoom(0 / 0) end, HPDF_INVALID_PARAMETER },
    { function() return page:SetRotate(45) end, HPDF_PAGE_INVALID_ROTATE_VALUE },
    { function() return page:SetDash({ [0] = 3, 2, 1 }, 0) end, HPDF_PAGE_INVALID_PARAM_COUNT },
  })
  local s = save(doc, "quiet.pdf")
  T.eq(s.pages[1].dict.MediaBox, { 0, 0, 595, 841 })
  T.eq(s.pages[1].dict.PZ, nil)
  T.eq(#s.pages[1].ops, 0)
  doc:Free()
end)

T.cases("arguments of the wrong kind are refused before libHaru is called", {
  { call = function(p) return p:SetWidth("wide") end, message = "bad argument #2 to 'SetWidth' (number expected, got string)" },
  { call = function(p) return p:SetHeight() end, message = "bad argument #2 to 'SetHeight' (number expected, got no value)" },
  { call = function(p) return p:SetSize(HPDF_PAGE_SIZE_A4) end, message = "bad argument #3 to 'SetSize' (number expected, got no value)" },
  { call = function(p) return p:SetRotate({}) end, message = "bad argument #2 to 'SetRotate' (number expected, got table)" },
  { call = function(p) return p:SetZoom(true) end, message = "bad argument #2 to 'SetZoom' (number expected, got boolean)" },
  { call = function(p) return p:SetDash(5, 0) end, message = "bad argument #2 to 'SetDash' (table expected, got number)" },
  { call = function(p) return p:SetDash(false) end, message = "bad argument #2 to 'SetDash' (table expected, got boolean)" },
  { call = function(p) return p:SetDash({}) end, message = "bad argument #3 to 'SetDash' (number expected, got no value)" },
  { call = function(p) return p.GetWidth(5) end, message = "Handle expected in argument 1!" },
  { call = function(p) return p.GetDash("page") end, message = "Handle expected in argument 1!" },
  { call = function(p) return p.SetWidth(io.stdout, 100) end, message = "HPDF handle expected in argument 1!" },
  { call = function(p) return p.GetCurrentPos() end, message = "Handle expected in argument 1!" },
}, function(row)
  local doc, page = new_page()
  T.raises(function() row.call(page) end, row.message, true)
  T.eq(doc:GetError(), 0)
  T.eq(page:GetWidth(), 595)
  doc:Free()
end)

---------------------------------------------------------------------------
-- SetDash and GetDash

T.cases("SetDash reads its list from element 0 up to the first nil", {
  { name = "no arguments", args = {}, ptn = {}, phase = 0 },
  { name = "nil pattern", args = { n = 2, nil, 99 }, ptn = {}, phase = 0 },  -- the phase is not read
  { name = "empty", args = { {}, 0 }, ptn = {}, phase = 0 },
  { name = "zero made one", args = { { [0] = 3, 0 }, 0 }, ptn = { 3, 1 }, phase = 0 },
  { name = "one entry", args = { { [0] = 4 }, 2 }, ptn = { 4 }, phase = 2 },
  { name = "nil ends the list", args = { { [0] = 1, 2, nil, 4 }, 0 }, ptn = { 1, 2 }, phase = 0 },
  { name = "list from 1 is empty", args = { { 3, 2 }, 0 }, ptn = {}, phase = 0 },
  { name = "eight", args = { { [0] = 1, 2, 3, 4, 5, 6, 7, 8 }, 7 }, ptn = { 1, 2, 3, 4, 5, 6, 7, 8 }, phase = 7 },
  { name = "truncated", args = { { [0] = 2.9, 100.99 }, 1.9 }, ptn = { 2, 100 }, phase = 1 },
  { name = "no number test", args = { { [0] = "6", "x", 0 / 0, {} }, 0 }, ptn = { 6, 1, 1, 1 }, phase = 0 },
  { name = "low 16 bits", args = { { [0] = 65536 + 5, 131072 + 7 }, 0 }, ptn = { 5, 7 }, phase = 0 },
  { name = "negative phase", args = { { [0] = 3 }, -1 }, ptn = { 3 }, phase = -1 },
}, function(row)
  local doc, page = new_page()
  T.eq(page:SetDash(table.unpack(row.args, 1, row.args.n or #row.args)), 0)
  local dash = page:GetDash()
  T.eq(dash.num_ptn, #row.ptn, "num_ptn")
  T.eq(dash.phase, row.phase, "phase")
  for i = 1, #row.ptn do T.eq(dash.ptn[i], row.ptn[i], "ptn[" .. i .. "]") end
  local s = save(doc, "dash.pdf")
  local d = s.pages[1].ops[1]
  T.eq(d and d.op, "d")
  T.eq(d.args, { row.ptn, row.phase })
  doc:Free()
end)

T.cases("SetDash refusals", {
  { name = "nine elements, before argument 3", args = { { [0] = 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
    message = "Dash table must have 0 to 8 elements!" },
  { name = "nine elements with a phase", args = { { [0] = 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0 },
    message = "Dash table must have 0 to 8 elements!" },
  { name = "odd count", args = { { [0] = 3, 2, 1 }, 0 }, message = "HPDF error 0x1048, detail 3" },
  { name = "entry above 100", args = { { [0] = 101 }, 0 }, message = "The specified value is out of range. (detail 0)" },
  { name = "minus one is 65535", args = { { [0] = -1 }, 0 }, message = "The specified value is out of range. (detail 0)" },
  { name = "65536 is 0 after the test", args = { { [0] = 65536 }, 0 },
    message = "The specified value is out of range. (detail 0)" },
  { name = "phase without pattern", args = { {}, 5 }, message = "The specified value is out of range. (detail 5)" },
}, function(row)
  local doc, page = new_page()
  T.eq(page:SetDash({ [0] = 5, 5 }, 1), 0)
  T.raises(function() page:SetDash(table.unpack(row.args)) end, row.message, true)
  doc:ResetError()
  local dash = page:GetDash()
  T.eq({ dash.num_ptn, dash.phase, dash.ptn[1], dash.ptn[2] }, { 2, 1, 5, 5 }, "pattern unchanged")
  local s = save(doc, "dash_refused.pdf")
  T.eq(op_lines(s), { "d [5 5] 1" })
  doc:Free()
end)

T.case("GetDash answers all eight entries at elements 1 to 8", function()
  local doc, page = new_page()
  T.eq(page:SetDash({ [0] = 3, 2 }, 1), 0)
  T.eq(page:GetDash(), { ptn = { 3, 2, 0, 0, 0, 0, 0, 0 }, num_ptn = 2, phase = 1 })
  T.eq(page:GetDash().ptn[0], nil, "nothing at element 0")
  -- A shorter pattern after a longer one: still eight entries.
  T.eq(page:SetDash({ [0] = 1, 2, 3, 4, 5, 6, 7, 8 }, 0), 0)
  T.eq(page:SetDash({ [0] = 9, 9 }, 0), 0)
  local dash = page:GetDash()
  T.eq(#dash.ptn, 8)
  T.eq({ dash.num_ptn, dash.ptn[1], dash.ptn[2] }, { 2, 9, 9 })
  T.eq(page:SetDash(), 0)
  T.eq({ page:GetDash().num_ptn, page:GetDash().phase }, { 0, 0 })
  T.eq(op_lines(save(doc, "getdash.pdf")), { "d [3 2] 1", "d [1 2 3 4 5 6 7 8] 0", "d [9 9] 0", "d [] 0" })
  doc:Free()
end)

T.run()
