-- Drawing on a page: line style, colours, the graphics-state stack, paths,
-- painting, clipping, shapes and external objects, checked in the written
-- content stream; the graphics modes; refusals, unusable pages and bad
-- input; the drawing example rendered.
local T = require("testing")
local P = require("pdftest")

local new_page, save, ops_of = P.new_page, P.save, P.ops_of

-- The page methods, to call with values that are no page.
local M = debug.getregistry()["leafpress.tsm.page"].__index

-- Expects fn to raise libHaru's message and to leave code recorded in the
-- document; clears it, as a script must before it draws on.
local function refused(doc, fn, code, message)
  T.raises(fn, message, true)
  T.eq(doc:GetError(), code, "recorded code")
  doc:ResetError()
end

local OUT_OF_RANGE = "The specified value is out of range."
local INVALID_VALUE = "An invalid value is set."
local INVALID_OBJECT = "1. An invalid object is set."
local INVALID_GMODE = "Invalid Graphics mode."

---------------------------------------------------------------------------
-- Every method's operator and operands

-- before/after: calls around the one under test; ops: the whole content
-- stream; state: getter results afterwards.
local OPERATORS = {
  { "SetLineWidth", { 2.5 }, ops = { { "w", 2.5 } }, state = { GetLineWidth = { 2.5 } } },
  { "SetLineCap", { HPDF_ROUND_END }, ops = { { "J", 1 } }, state = { GetLineCap = { HPDF_ROUND_END } } },
  { "SetLineJoin", { HPDF_BEVEL_JOIN }, ops = { { "j", 2 } }, state = { GetLineJoin = { HPDF_BEVEL_JOIN } } },
  { "SetMiterLimit", { 4.5 }, ops = { { "M", 4.5 } }, state = { GetMiterLimit = { 4.5 } } },
  { "SetFlat", { 50 }, ops = { { "i", 50 } }, state = { GetFlat = { 50 } } },
  -- libHaru restores the states left saved when it writes the page.
  { "GSave", {}, ops = { { "q" }, { "Q" } }, state = { GetGStateDepth = { 2 } } },
  { "GRestore", {}, before = function(p) p:SetLineWidth(3); p:GSave(); p:SetLineWidth(7) end,
    ops = { { "w", 3 }, { "q" }, { "w", 7 }, { "Q" } }, state = { GetGStateDepth = { 1 }, GetLineWidth = { 3 } } },
  { "Concat", { 2, 0, 0, 3, 10, 20 }, ops = { { "cm", 2, 0, 0, 3, 10, 20 } },
    state = { GetTransMatrix = { { a = 2, b = 0, c = 0, d = 3, x = 10, y = 20 } } } },
  { "MoveTo", { 10, 20 }, after = function(p) p:EndPath() end, ops = { { "m", 10, 20 }, { "n" } } },
  { "LineTo", { 30, 40 }, before = function(p) p:MoveTo(10, 20) end,
    ops = { { "m", 10, 20 }, { "l", 30, 40 }, { "S" } }, after = function(p) p:Stroke() end },
  { "CurveTo", { 1, 2, 3, 4, 5, 6 }, before = function(p) p:MoveTo(10, 20) end, after = function(p) p:Stroke() end,
    ops = { { "m", 10, 20 }, { "c", 1, 2, 3, 4, 5, 6 }, { "S" } } },
  { "CurveTo2", { 3, 4, 5, 6 }, before = function(p) p:MoveTo(10, 20) end, after = function(p) p:Stroke() end,
    ops = { { "m", 10, 20 }, { "v", 3, 4, 5, 6 }, { "S" } } },
  { "CurveTo3", { 1, 2, 5, 6 }, before = function(p) p:MoveTo(10, 20) end, after = function(p) p:Stroke() end,
    ops = { { "m", 10, 20 }, { "y", 1, 2, 5, 6 }, { "S" } } },
  { "ClosePath", {}, before = function(p) p:MoveTo(10, 20); p:LineTo(30, 40) end, after = function(p) p:Stroke() end,
    ops = { { "m", 10, 20 }, { "l", 30, 40 }, { "h" }, { "S" } } },
  { "Rectangle", { 5, 6, 70, 80 }, after = function(p) p:Fill() end, ops = { { "re", 5, 6, 70, 80 }, { "f" } } },
  -- The painting methods end the path: the page is back in page description
  -- with the current point at 0, 0.
  { "Stroke", {}, before = function(p) p:MoveTo(10, 20); p:LineTo(30, 40) end,
    ops = { { "m", 10, 20 }, { "l", 30, 40 }, { "S" } },
    state = { GetGMode = { HPDF_GMODE_PAGE_DESCRIPTION }, GetCurrentPos = { 0, 0 } } },
  { "ClosePathStroke", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end, ops = { { "re", 1, 2, 3, 4 }, { "s" } } },
  { "Fill", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end, ops = { { "re", 1, 2, 3, 4 }, { "f" } },
    state = { GetGMode = { HPDF_GMODE_PAGE_DESCRIPTION } } },
  { "Eofill", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end, ops = { { "re", 1, 2, 3, 4 }, { "f*" } } },
  { "FillStroke", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end, ops = { { "re", 1, 2, 3, 4 }, { "B" } } },
  { "EofillStroke", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end, ops = { { "re", 1, 2, 3, 4 }, { "B*" } } },
  { "ClosePathFillStroke", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end,
    ops = { { "re", 1, 2, 3, 4 }, { "b" } } },
  { "ClosePathEofillStroke", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end,
    ops = { { "re", 1, 2, 3, 4 }, { "b*" } } },
  { "EndPath", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end, ops = { { "re", 1, 2, 3, 4 }, { "n" } } },
  -- A clipping path takes effect when the path is ended.
  { "Clip", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end, after = function(p) p:EndPath() end,
    ops = { { "re", 1, 2, 3, 4 }, { "W" }, { "n" } } },
  { "Eoclip", {}, before = function(p) p:Rectangle(1, 2, 3, 4) end, after = function(p) p:EndPath() end,
    ops = { { "re", 1, 2, 3, 4 }, { "W*" }, { "n" } } },
  -- Each colour setter switches its colour space; the one before differs.
  { "SetGrayFill", { 0.25 }, before = function(p) p:SetRGBFill(1, 0, 0) end, ops = { { "rg", 1, 0, 0 }, { "g", 0.25 } },
    state = { GetGrayFill = { 0.25 }, GetFillingColorSpace = { HPDF_CS_DEVICE_GRAY } } },
  { "SetGrayStroke", { 0.75 }, before = function(p) p:SetRGBStroke(1, 0, 0) end, ops = { { "RG", 1, 0, 0 }, { "G", 0.75 } },
    state = { GetGrayStroke = { 0.75 }, GetStrokingColorSpace = { HPDF_CS_DEVICE_GRAY } } },
  { "SetRGBFill", { 1, 0.5, 0 }, ops = { { "rg", 1, 0.5, 0 } },
    state = { GetRGBFill = { { r = 1, g = 0.5, b = 0 } }, GetFillingColorSpace = { HPDF_CS_DEVICE_RGB },
              GetStrokingColorSpace = { HPDF_CS_DEVICE_GRAY } } },
  { "SetRGBStroke", { 0, 0.25, 1 }, ops = { { "RG", 0, 0.25, 1 } },
    state = { GetRGBStroke = { { r = 0, g = 0.25, b = 1 } }, GetStrokingColorSpace = { HPDF_CS_DEVICE_RGB },
              GetFillingColorSpace = { HPDF_CS_DEVICE_GRAY } } },
  { "SetCMYKFill", { 0.125, 0.25, 0.5, 0.75 }, ops = { { "k", 0.125, 0.25, 0.5, 0.75 } },
    state = { GetCMYKFill = { { c = 0.125, m = 0.25, y = 0.5, k = 0.75 } },
              GetFillingColorSpace = { HPDF_CS_DEVICE_CMYK } } },
  { "SetCMYKStroke", { 0.5, 0.25, 0.125, 0 }, ops = { { "K", 0.5, 0.25, 0.125, 0 } },
    state = { GetCMYKStroke = { { c = 0.5, m = 0.25, y = 0.125, k = 0 } },
              GetStrokingColorSpace = { HPDF_CS_DEVICE_CMYK } } },
}

for _, row in ipairs(OPERATORS) do row.name = row[1] end

T.cases("each method writes its operator with its operands", OPERATORS, function(row)
  local doc, page = new_page()
  if row.before then row.before(page) end
  T.eq(page[row[1]](page, table.unpack(row[2])), 0, "status")
  for getter, expected in pairs(row.state or {}) do
    T.eq({ page[getter](page) }, expected, getter)
  end
  if row.after then row.after(page) end
  T.eq(ops_of(save(doc, row[1] .. ".pdf")), row.ops)
  doc:Free()
end)

-- The end point of a curve operation.
local function end_point(o) return { o[#o - 1], o[#o] } end

T.case("Circle and Ellipse move to the leftmost point and curve round through the extremes", function()
  local doc, page = new_page()
  T.eq(page:Circle(100, 200, 50), 0)
  T.eq(page:GetGMode(), HPDF_GMODE_PATH_OBJECT)
  T.eq(page:Stroke(), 0)
  T.eq(page:Ellipse(300, 400, 80, 30), 0)
  T.eq(page:Fill(), 0)
  local ops = ops_of(save(doc, "shapes.pdf"))
  T.eq(#ops, 12)
  T.eq(ops[1], { "m", 50, 200 })
  local circle = { { 100, 250 }, { 150, 200 }, { 100, 150 }, { 50, 200 } }
  for i, point in ipairs(circle) do
    T.eq(ops[1 + i][1], "c")
    T.near(end_point(ops[1 + i]), point, 1e-4, "circle curve " .. i)
  end
  T.eq(ops[6], { "S" })
  T.eq(ops[7], { "m", 220, 400 })
  local ellipse = { { 300, 430 }, { 380, 400 }, { 300, 370 }, { 220, 400 } }
  for i, point in ipairs(ellipse) do
    T.eq(ops[7 + i][1], "c")
    T.near(end_point(ops[7 + i]), point, 1e-4, "ellipse curve " .. i)
  end
  T.eq(ops[12], { "f" })
  doc:Free()
end)

-- The point of libHaru's arcs at an angle: degrees clockwise from the top.
local function on_circle(x, y, r, degrees)
  local a = math.rad(degrees)
  return { x + r * math.sin(a), y + r * math.cos(a) }
end

T.cases("Arc writes curves of at most 90 degrees from the start angle to the end angle", {
  { name = "a quarter", args = { 100, 100, 50, 0, 90 }, curves = 1 },
  { name = "a half", args = { 100, 100, 50, 0, 180 }, curves = 2 },
  { name = "almost a circle", args = { 100, 100, 50, 0, 359 }, curves = 4 },
  { name = "negative angles", args = { 200, 300, 40, -90, 0 }, curves = 1 },
  { name = "backwards", args = { 200, 300, 40, 90, 0 }, curves = 1 },
  { name = "continuing a path", args = { 100, 100, 50, 90, 180 }, curves = 1, path = true },
}, function(row)
  local doc, page = new_page()
  local x, y, r, from, to = table.unpack(row.args)
  if row.path then page:MoveTo(0, 0) end
  T.eq(page:Arc(x, y, r, from, to), 0)
  T.near({ page:GetCurrentPos() }, on_circle(x, y, r, to), 1e-3, "current point")
  page:Stroke()
  local ops = ops_of(save(doc, "arc.pdf"))
  if row.path then
    T.eq(table.remove(ops, 1), { "m", 0, 0 })
    T.eq(ops[1][1], "l", "a path goes on with a line to the arc")
  else
    T.eq(ops[1][1], "m", "an arc on its own starts with a move")
  end
  T.near({ ops[1][2], ops[1][3] }, on_circle(x, y, r, from), 1e-3, "start")
  T.eq(#ops, row.curves + 2)
  for i = 2, row.curves + 1 do T.eq(ops[i][1], "c") end
  T.near(end_point(ops[row.curves + 1]), on_circle(x, y, r, to), 1e-3, "end")
  T.eq(ops[#ops], { "S" })
  doc:Free()
end)

-- libHaru would divide by zero for these and write garbage operands; they
-- are the single point where the arc starts.
T.cases("an Arc of no length is the point where it starts", {
  { name = "equal angles", args = { 100, 100, 50, 30, 30 } },
  { name = "radius 0", args = { 100, 100, 0, 0, 90 } },
  { name = "equal angles in a path", args = { 100, 100, 50, 30, 30 }, path = true },
  { name = "radius 0 in a path", args = { 100, 100, 0, 10, 20 }, path = true },
}, function(row)
  local doc, page = new_page()
  local x, y, r, from = table.unpack(row.args)
  if row.path then page:MoveTo(0, 0) end
  T.eq(page:Arc(table.unpack(row.args)), 0)
  T.eq(page:GetGMode(), HPDF_GMODE_PATH_OBJECT)
  local point = on_circle(x, y, r, from)
  T.near({ page:GetCurrentPos() }, point, 1e-3)
  page:Stroke()
  local ops = ops_of(save(doc, "arc-point.pdf"))
  if row.path then T.eq(table.remove(ops, 1), { "m", 0, 0 }) end
  T.eq(#ops, 2)
  T.eq(ops[1][1], row.path and "l" or "m")
  T.near({ ops[1][2], ops[1][3] }, point, 1e-4)
  T.eq(ops[2], { "S" })
  doc:Free()
end)

T.case("SetExtGState applies a state of this document and makes it read-only", function()
  local doc, page = new_page()
  local gs = doc:CreateExtGState()
  T.eq(gs:SetAlphaFill(0.5), 0)
  T.eq(page:SetExtGState(gs), 0)
  refused(doc, function() gs:SetAlphaFill(0.25) end, HPDF_EXT_GSTATE_READ_ONLY, "HPDF error 0x1082")
  local other = pdf.CreateDocument()
  local foreign = other:CreateExtGState()
  refused(doc, function() page:SetExtGState(foreign) end, HPDF_INVALID_EXT_GSTATE, "HPDF error 0x1081")
  local gone = pdf.CreateDocument()
  local stale = gone:CreateExtGState()
  gone:Free()
  for name, value in pairs({ ["nil"] = false, font = doc:GetFont("Helvetica"), document = doc,
                             encoder = doc:GetEncoder("StandardEncoding"), page = page,
                             ["state of a freed document"] = stale }) do
    T.raises(function() page:SetExtGState(value or nil) end, INVALID_OBJECT, true)
    T.eq(doc:GetError(), HPDF_INVALID_OBJECT, name)
    doc:ResetError()
  end
  T.eq(other:GetError(), 0, "the other document saw nothing")
  local s = save(doc, "extgs.pdf")
  T.eq(ops_of(s), { { "gs", "/E1" } })
  local resource = s.pages[1].dict.Resources.ExtGState.E1
  T.eq({ resource.Type, resource.ca }, { "/ExtGState", 0.5 })
  other:Free()
  doc:Free()
end)

-- Every value here is refused as no image. What a refused DrawImage leaves
-- behind is what libHaru's steps before the failing one did.
T.case("DrawImage and ExecuteXObject refuse what is no image of the document", function()
  local doc, page = new_page()
  local font = doc:GetFont("Helvetica")
  local others = { ["nil"] = false, font = font, document = doc, encoder = doc:GetEncoder("StandardEncoding"),
                   page = page, extgs = doc:CreateExtGState() }
  for name, value in pairs(others) do
    T.raises(function() page:ExecuteXObject(value or nil) end, INVALID_OBJECT, true)
    T.eq(doc:GetError(), HPDF_INVALID_OBJECT, "ExecuteXObject " .. name)
    doc:ResetError()
    T.eq(page:GetGStateDepth(), 1, "ExecuteXObject saves nothing")
  end
  for name, value in pairs(others) do
    T.raises(function() page:DrawImage(value or nil, 10, 20, 30, 40) end, INVALID_OBJECT, true)
    T.eq(doc:GetError(), HPDF_INVALID_OBJECT, "DrawImage " .. name)
    doc:ResetError()
    T.eq(page:GetGStateDepth(), 2, "DrawImage saved the state before it failed")
    T.eq(page:GetTransMatrix(), { a = 30, b = 0, c = 0, d = 40, x = 10, y = 20 })
    T.eq(page:GRestore(), 0)
  end
  page:BeginText()
  refused(doc, function() page:DrawImage(font, 10, 20, 30, 40) end, HPDF_PAGE_INVALID_GMODE, INVALID_GMODE)
  T.eq(page:GetGStateDepth(), 1, "nothing saved in a text object")
  page:EndText()
  local ops = ops_of(save(doc, "xobject.pdf"))
  local expected = {}
  for _ = 1, 6 do
    expected[#expected + 1] = { "q" }
    expected[#expected + 1] = { "cm", 30, 0, 0, 40, 10, 20 }
    expected[#expected + 1] = { "Q" }
  end
  expected[#expected + 1] = { "BT" }
  expected[#expected + 1] = { "ET" }
  T.eq(ops, expected)
  doc:Free()
end)

---------------------------------------------------------------------------
-- Graphics modes

-- Valid arguments for each method (gs: an extended graphics state).
local function arguments(method, gs)
  local args = {
    SetLineWidth = { 1 }, SetLineCap = { 0 }, SetLineJoin = { 0 }, SetMiterLimit = { 10 }, SetDash = {},
    SetFlat = { 1 }, SetGrayFill = { 0.5 }, SetGrayStroke = { 0.5 }, SetRGBFill = { 1, 0, 0 },
    SetRGBStroke = { 1, 0, 0 }, SetCMYKFill = { 0, 0, 0, 1 }, SetCMYKStroke = { 0, 0, 0, 1 },
    SetExtGState = { gs }, GSave = {}, GRestore = {}, Concat = { 1, 0, 0, 1, 0, 0 },
    ExecuteXObject = { nil, n = 1 }, DrawImage = { nil, 0, 0, 10, 10, n = 5 },
    MoveTo = { 20, 20 }, Rectangle = { 0, 0, 5, 5 }, Circle = { 50, 50, 5 }, Ellipse = { 50, 50, 5, 3 },
    Arc = { 50, 50, 5, 0, 90 }, LineTo = { 30, 30 }, CurveTo = { 1, 2, 3, 4, 5, 6 }, CurveTo2 = { 1, 2, 3, 4 },
    CurveTo3 = { 1, 2, 3, 4 }, ClosePath = {},
    Clip = {}, Eoclip = {}, Stroke = {}, ClosePathStroke = {}, Fill = {}, Eofill = {}, FillStroke = {},
    EofillStroke = {}, ClosePathFillStroke = {}, ClosePathEofillStroke = {}, EndPath = {},
  }
  return table.unpack(args[method], 1, args[method].n or #args[method])
end

local MODE = {
  page = HPDF_GMODE_PAGE_DESCRIPTION, path = HPDF_GMODE_PATH_OBJECT,
  text = HPDF_GMODE_TEXT_OBJECT, clip = HPDF_GMODE_CLIPPING_PATH,
}

-- Brings a new page into a mode.
local ENTER = {
  page = function() end,
  path = function(p) p:MoveTo(10, 10) end,
  text = function(p) p:BeginText() end,
  clip = function(p) p:Rectangle(0, 0, 10, 10); p:Clip() end,
}

-- The mode table: the methods, the modes they are allowed in and the mode
-- each of those leads to.
local MODE_TABLE = {
  { { "SetLineWidth", "SetLineCap", "SetLineJoin", "SetMiterLimit", "SetDash", "SetFlat", "SetGrayFill",
      "SetGrayStroke", "SetRGBFill", "SetRGBStroke", "SetCMYKFill", "SetCMYKStroke" },
    { page = "page", text = "text" } },
  { { "SetExtGState", "GSave", "GRestore", "Concat", "ExecuteXObject", "DrawImage" }, { page = "page" } },
  { { "MoveTo", "Rectangle", "Circle", "Ellipse", "Arc" }, { page = "path", path = "path" } },
  { { "LineTo", "CurveTo", "CurveTo2", "CurveTo3", "ClosePath" }, { path = "path" } },
  { { "Clip", "Eoclip" }, { path = "clip" } },
  { { "Stroke", "ClosePathStroke", "Fill", "Eofill", "FillStroke", "EofillStroke", "ClosePathFillStroke",
      "ClosePathEofillStroke", "EndPath" }, { path = "page", clip = "page" } },
}

-- (method, mode before, expected outcome): the mode afterwards, "refused"
-- for a wrong mode, or "no image" where the mode is allowed and the call
-- then fails on its missing image.
local MODE_ROWS = {}
for _, group in ipairs(MODE_TABLE) do
  for _, method in ipairs(group[1]) do
    for _, before in ipairs({ "page", "path", "text", "clip" }) do
      local outcome = group[2][before] or "refused"
      if outcome ~= "refused" and (method == "DrawImage" or method == "ExecuteXObject") then outcome = "no image" end
      MODE_ROWS[#MODE_ROWS + 1] = { name = method .. " in " .. before, method, before, outcome }
    end
  end
end

T.cases("each method is allowed only in its graphics modes", MODE_ROWS, function(row)
  local method, before, outcome = row[1], row[2], row[3]
  local doc, page = new_page()
  if method == "GRestore" then page:GSave() end
  ENTER[before](page)
  T.eq(page:GetGMode(), MODE[before], "mode before")
  local call = function() return page[method](page, arguments(method, doc:CreateExtGState())) end
  if outcome == "refused" then
    refused(doc, call, HPDF_PAGE_INVALID_GMODE, INVALID_GMODE)
    T.eq(page:GetGMode(), MODE[before], "mode unchanged")
  elseif outcome == "no image" then
    refused(doc, call, HPDF_INVALID_OBJECT, INVALID_OBJECT)
  else
    T.eq(call(), 0, "status")
    T.eq(page:GetGMode(), MODE[outcome], "mode afterwards")
  end
  doc:Free()
end)

---------------------------------------------------------------------------
-- Ranges, the graphics-state stack and the recorded error

-- ops: what an accepted call writes (first: its first operator); the
-- other calls are refused and write nothing.
local RANGES = {
  { "SetLineWidth", { 0 }, ops = { { "w", 0 } } },
  { "SetLineWidth", { -0.5 } },
  { "SetMiterLimit", { 1 }, ops = { { "M", 1 } } },
  { "SetMiterLimit", { 0.99 } },
  { "SetLineCap", { 2.9 }, ops = { { "J", 2 } } },
  { "SetLineCap", { 3 } },
  { "SetLineCap", { -1 } },
  { "SetLineCap", { 1e12 } },
  { "SetLineJoin", { 2 }, ops = { { "j", 2 } } },
  { "SetLineJoin", { 3 } },
  { "SetLineJoin", { -2 ^ 40 } },
  { "SetFlat", { 0 }, ops = { { "i", 0 } } },
  { "SetFlat", { 100 }, ops = { { "i", 100 } } },
  { "SetFlat", { 100.5 } },
  { "SetFlat", { -0.1 } },
  { "SetGrayFill", { 1 }, ops = { { "g", 1 } } },
  { "SetGrayFill", { 1.5 } },
  { "SetGrayStroke", { -0.01 } },
  { "SetRGBFill", { 1, 0.5, 0 }, ops = { { "rg", 1, 0.5, 0 } } },
  { "SetRGBFill", { 1.01, 0, 0 } },
  { "SetRGBStroke", { 0, -0.01, 0 } },
  { "SetCMYKFill", { 0, 0, 0, 1.01 } },
  { "SetCMYKStroke", { 2, 0, 0, 0 } },
  { "Arc", { 100, 100, 50, 0, 359 }, first = "m" },
  { "Arc", { 100, 100, 50, 0, 360 } },
  { "Arc", { 100, 100, 50, -180, 180 } },
  { "Arc", { 100, 100, 0, 0, 360 } },
}
for _, row in ipairs(RANGES) do
  local args = {}
  for i, v in ipairs(row[2]) do args[i] = tostring(v) end
  row.name = row[1] .. "(" .. table.concat(args, ", ") .. ")"
end

T.cases("values inside libHaru's ranges are written, values outside are refused", RANGES, function(row)
  local doc, page = new_page()
  local call = function() return page[row[1]](page, table.unpack(row[2])) end
  if row.ops or row.first then
    T.eq(call(), 0, "accepted")
    if row.first then page:Stroke() end
  else
    refused(doc, call, HPDF_PAGE_OUT_OF_RANGE, OUT_OF_RANGE)
  end
  local ops = ops_of(save(doc, "range.pdf"))
  if row.first then T.eq(ops[1][1], row.first) else T.eq(ops, row.ops or {}) end
  doc:Free()
end)

T.case("27 GSaves nest, the 28th fails; GRestore fails with only the first state left", function()
  local doc, page = new_page()
  refused(doc, function() page:GRestore() end, HPDF_PAGE_CANNOT_RESTORE_GSTATE,
          "There are no graphics-states to be restored.")
  for i = 1, 27 do T.eq(page:GSave(), 0, "GSave " .. i) end
  T.eq(page:GetGStateDepth(), 28)
  refused(doc, function() page:GSave() end, HPDF_EXCEED_GSTATE_LIMIT, "Stack depth > HPDF_LIMIT_MAX_GSTATE.")
  T.eq(page:GetGStateDepth(), 28, "the failed GSave saved nothing")
  for i = 1, 27 do T.eq(page:GRestore(), 0, "GRestore " .. i) end
  refused(doc, function() page:GRestore() end, HPDF_PAGE_CANNOT_RESTORE_GSTATE,
          "There are no graphics-states to be restored.")
  T.eq(page:GetGStateDepth(), 1)
  local ops, expected = ops_of(save(doc, "gstack.pdf")), {}
  for i = 1, 27 do expected[i], expected[27 + i] = { "q" }, { "Q" } end
  T.eq(ops, expected)
  doc:Free()
end)

T.case("after a failed call the drawing calls raise the old error until ResetError", function()
  local doc, page = new_page()
  refused(doc, function() page:LineTo(1, 1) end, HPDF_PAGE_INVALID_GMODE, INVALID_GMODE)
  T.raises(function() page:SetLineWidth(-1) end, OUT_OF_RANGE, true)
  for _, call in ipairs({
    function() return page:MoveTo(5, 5) end,
    function() return page:SetRGBFill(1, 0, 0) end,
    function() return page:GSave() end,
    function() return page:Arc(100, 100, 50, 0, 90) end,
    function() return page:Circle(100, 100, 50) end,
  }) do
    T.raises(call, OUT_OF_RANGE, true)
  end
  T.eq(doc:GetError(), HPDF_PAGE_OUT_OF_RANGE)
  doc:ResetError()
  T.eq(page:MoveTo(5, 5), 0)
  T.eq(page:LineTo(9, 9), 0)
  T.eq(page:Stroke(), 0)
  T.eq(ops_of(save(doc, "blocked.pdf")), { { "m", 5, 5 }, { "l", 9, 9 }, { "S" } })
  doc:Free()
end)

-- libHaru itself would make the new state and lose it when the write of
-- "q" is blocked.
-- The collector is held while libHaru's live bytes are compared, so no
-- document of another case is freed in between.
local function without_collection(fn)
  collectgarbage(); collectgarbage()
  collectgarbage("stop")
  local ok, err = pcall(fn)
  collectgarbage("restart")
  if not ok then error(err, 0) end
end

T.case("a blocked GSave or DrawImage keeps no graphics state and leaves no memory behind", function()
  without_collection(function()
    local before = host.counters().clibLiveBytes
    local doc, page = new_page()
    T.raises(function() page:SetLineWidth(-1) end, OUT_OF_RANGE, true)
    T.raises(function() page:GSave() end, OUT_OF_RANGE, true)
    T.raises(function() page:DrawImage(nil, 1, 2, 3, 4) end, OUT_OF_RANGE, true)
    T.eq(page:GetGStateDepth(), 1)
    T.eq(doc:GetError(), HPDF_PAGE_OUT_OF_RANGE, "the recorded error stays")
    doc:ResetError()
    -- With the stack full, libHaru's own refusal comes first.
    for _ = 1, 27 do page:GSave() end
    T.raises(function() page:SetLineWidth(-1) end, OUT_OF_RANGE, true)
    refused(doc, function() page:GSave() end, HPDF_EXCEED_GSTATE_LIMIT, "Stack depth > HPDF_LIMIT_MAX_GSTATE.")
    for _ = 1, 27 do page:GRestore() end
    T.eq(page:GetGStateDepth(), 1)
    local ops = ops_of(save(doc, "blocked-save.pdf"))
    T.eq({ #ops, ops[1], ops[28] }, { 54, { "q" }, { "Q" } })
    doc:Free()
    T.eq(host.counters().clibLiveBytes, before, "libHaru's memory is all given back")
  end)
end)

---------------------------------------------------------------------------
-- Pages that libHaru refuses

-- Every method of this library with valid arguments; Arc also with a span
-- libHaru refuses, which it would report through the object it was given.
local ALL_CALLS = {}
for _, group in ipairs(MODE_TABLE) do
  for _, method in ipairs(group[1]) do ALL_CALLS[#ALL_CALLS + 1] = { method } end
end
ALL_CALLS[#ALL_CALLS + 1] = { "Arc", { 100, 100, 50, 0, 360 } }
ALL_CALLS[#ALL_CALLS + 1] = { "Arc", { 100, 100, 50, 0 / 0, 1e30 } }

T.cases("a page libHaru refuses gets a status and no error", P.UNUSABLE_PAGES, function(row)
  local doc, page = new_page()
  local bad = row.make(doc)
  local gs = doc:CreateExtGState()
  for _, c in ipairs(ALL_CALLS) do
    local args = c[2] and table.pack(table.unpack(c[2])) or table.pack(arguments(c[1], gs))
    T.eq(table.pack(M[c[1]](bad, table.unpack(args, 1, args.n))), { n = 1, row.status }, c[1])
    T.eq(doc:GetError(), 0, c[1] .. " recorded nothing")
  end
  -- The document of the wrong-kind handle is untouched and still draws.
  T.eq(page:Rectangle(1, 2, 3, 4), 0)
  T.eq(page:Fill(), 0)
  T.eq(ops_of(save(doc, "refused-page.pdf")), { { "re", 1, 2, 3, 4 }, { "f" } })
  doc:Free()
end)

---------------------------------------------------------------------------
-- Bad input

T.cases("arguments of the wrong kind are refused before libHaru is called", {
  { call = function(p) return p:SetLineWidth("wide") end,
    message = "bad argument #2 to 'SetLineWidth' (number expected, got string)" },
  { call = function(p) return p:SetLineCap({}) end, message = "bad argument #2 to 'SetLineCap' (number expected, got table)" },
  { call = function(p) return p:Concat(1, 0, 0, 1, 0) end,
    message = "bad argument #7 to 'Concat' (number expected, got no value)" },
  { call = function(p) return p:Rectangle(1, 2, 3, true) end,
    message = "bad argument #5 to 'Rectangle' (number expected, got boolean)" },
  { call = function(p) return p:Circle(nil, 1, 2) end, message = "bad argument #2 to 'Circle' (number expected, got nil)" },
  { call = function(p) return p:Ellipse(1, 2, 3) end, message = "bad argument #5 to 'Ellipse' (number expected, got no value)" },
  { call = function(p) return p:Arc(1, 2, 3, 4) end, message = "bad argument #6 to 'Arc' (number expected, got no value)" },
  { call = function(p) return p:SetCMYKStroke(0, 0, 0, "k") end,
    message = "bad argument #5 to 'SetCMYKStroke' (number expected, got string)" },
  { call = function(p) return p:DrawImage(nil, 1, 2, 3) end,
    message = "bad argument #6 to 'DrawImage' (number expected, got no value)" },
  { call = function(p) return p:DrawImage("image", 1, 2, 3, 4) end, message = "Handle expected in argument 2!" },
  { call = function(p) return p:ExecuteXObject(io.stdout) end, message = "HPDF handle expected in argument 2!" },
  { call = function(p) return p:SetExtGState(42) end, message = "Handle expected in argument 2!" },
  { call = function(p) return p.MoveTo(5, 1, 2) end, message = "Handle expected in argument 1!" },
  { call = function(p) return p.Stroke(io.stdout) end, message = "HPDF handle expected in argument 1!" },
  { call = function(p) return p.Arc("page", 1, 2, 3, 4, 5) end, message = "Handle expected in argument 1!" },
  { call = function(p) return p.GSave() end, message = "Handle expected in argument 1!" },
}, function(row)
  local doc, page = new_page()
  T.raises(function() row.call(page) end, row.message, true)
  T.eq(doc:GetError(), 0)
  T.eq(ops_of(save(doc, "kinds.pdf")), {})
  doc:Free()
end)

-- Each method taking numbers, the mode it is allowed in, and how it
-- answers a value that is not finite: libHaru's range error where it has a
-- range, otherwise the invalid value; either way nothing is written.
local NUMBER_METHODS = {
  { "SetLineWidth", "page", HPDF_PAGE_OUT_OF_RANGE }, { "SetMiterLimit", "page", HPDF_PAGE_OUT_OF_RANGE },
  { "SetFlat", "page", HPDF_PAGE_OUT_OF_RANGE }, { "SetGrayFill", "page", HPDF_PAGE_OUT_OF_RANGE },
  { "SetGrayStroke", "text", HPDF_PAGE_OUT_OF_RANGE }, { "SetRGBFill", "page", HPDF_PAGE_OUT_OF_RANGE },
  { "SetRGBStroke", "text", HPDF_PAGE_OUT_OF_RANGE }, { "SetCMYKFill", "page", HPDF_PAGE_OUT_OF_RANGE },
  { "SetCMYKStroke", "page", HPDF_PAGE_OUT_OF_RANGE }, { "Concat", "page", HPDF_INVALID_PARAMETER },
  { "MoveTo", "page", HPDF_INVALID_PARAMETER }, { "LineTo", "path", HPDF_INVALID_PARAMETER },
  { "CurveTo", "path", HPDF_INVALID_PARAMETER }, { "CurveTo2", "path", HPDF_INVALID_PARAMETER },
  { "CurveTo3", "path", HPDF_INVALID_PARAMETER }, { "Rectangle", "path", HPDF_INVALID_PARAMETER },
  { "Circle", "page", HPDF_INVALID_PARAMETER }, { "Ellipse", "path", HPDF_INVALID_PARAMETER },
  { "Arc", "page", HPDF_INVALID_PARAMETER }, { "DrawImage", "page", HPDF_INVALID_PARAMETER },
}
for _, row in ipairs(NUMBER_METHODS) do row.name = row[1] end

-- Every number operand of every operator is a number libHaru could write.
local function all_operands_sane(ops)
  for _, o in ipairs(ops) do
    for i = 2, #o do
      if type(o[i]) == "number" then
        T.truthy(o[i] == o[i] and o[i] >= -32767 and o[i] <= 32767, o[1] .. " operand " .. tostring(o[i]))
      end
    end
  end
end

-- NaN and the infinities, also as the narrowing of a double beyond the
-- single-precision range.
local NOT_FINITE = { 0 / 0, math.huge, -math.huge, 1e300, -1e39 }
-- Finite numbers beyond what libHaru writes, which it clamps.
local HUGE = { 2 ^ 63, -3e38, 40000 }
local SPECIAL = table.move(HUGE, 1, #HUGE, #NOT_FINITE + 1, table.move(NOT_FINITE, 1, #NOT_FINITE, 1, {}))

T.cases("a value that is not finite is refused at every number position, a huge one never corrupts the page",
        NUMBER_METHODS, function(row)
  local method, mode, refusal = row[1], row[2], row[3]
  local doc, page = new_page()
  ENTER[mode](page)
  local valid = table.pack(arguments(method))
  local first = method == "DrawImage" and 2 or 1
  for position = first, valid.n do
    for i, special in ipairs(SPECIAL) do
      local args = table.pack(table.unpack(valid, 1, valid.n))
      args[position] = special
      local ok, err = pcall(page[method], page, table.unpack(args, 1, args.n))
      local what = string.format("%s argument %d = %s", method, position + 1, tostring(special))
      if i <= #NOT_FINITE then
        T.eq(ok, false, what .. " refused")
        T.eq(doc:GetError(), refusal, what)
      elseif not ok then
        -- A colour or flatness out of range, an arc's radius or angle
        -- beyond the largest real; DrawImage fails on its missing image.
        T.truthy(err:find(OUT_OF_RANGE, 1, true) or err:find(INVALID_OBJECT, 1, true), what .. ": " .. err)
      end
      doc:ResetError()
      while page:GetGStateDepth() > 1 do page:GRestore() end
    end
  end
  if page:GetGMode() == HPDF_GMODE_PATH_OBJECT then page:EndPath() end
  if page:GetGMode() == HPDF_GMODE_TEXT_OBJECT then page:EndText() end
  all_operands_sane(ops_of(save(doc, "special-" .. method .. ".pdf")))
  doc:Free()
end)

T.case("a NaN writes nothing", function()
  local doc, page = new_page()
  refused(doc, function() page:MoveTo(0 / 0, 1) end, HPDF_INVALID_PARAMETER, INVALID_VALUE)
  refused(doc, function() page:SetLineWidth(0 / 0) end, HPDF_PAGE_OUT_OF_RANGE, OUT_OF_RANGE)
  refused(doc, function() page:SetRGBStroke(0, 0 / 0, 0) end, HPDF_PAGE_OUT_OF_RANGE, OUT_OF_RANGE)
  refused(doc, function() page:Arc(1, 2, 3, 0 / 0, 4) end, HPDF_INVALID_PARAMETER, INVALID_VALUE)
  refused(doc, function() page:DrawImage(nil, 1, 2, 0 / 0, 4) end, HPDF_INVALID_PARAMETER, INVALID_VALUE)
  T.eq(page:GetGStateDepth(), 1, "DrawImage saved nothing")
  -- A NaN is also refused in a wrong mode, by the mode.
  refused(doc, function() page:LineTo(0 / 0, 1) end, HPDF_PAGE_INVALID_GMODE, INVALID_GMODE)
  T.eq(page:GetGMode(), HPDF_GMODE_PAGE_DESCRIPTION)
  T.eq(ops_of(save(doc, "nan.pdf")), {})
  doc:Free()
end)

-- libHaru's own loop over the quarter circles never ends for the huge and
-- infinite angles, and its sums turn the huge radii into NaN; the calls
-- come back refused.
T.cases("Arc refuses angles and radii beyond libHaru's largest real", {
  { name = "huge angles", args = { 100, 100, 50, 3e9, 3e9 + 256 } },
  { name = "infinite angles", args = { 100, 100, 50, math.huge, math.huge }, infinite = true },
  { name = "opposite infinities", args = { 100, 100, 50, -math.huge, math.huge }, infinite = true },
  { name = "angle beyond 32767", args = { 100, 100, 50, 32767.5, 32800 } },
  { name = "infinite radius", args = { 100, 100, math.huge, 0, 90 }, infinite = true },
  { name = "radius beyond 32767", args = { 100, 100, -40000, 0, 90 } },
  { name = "radius whose sums overflow", args = { 100, 100, 2e38, 0, 0.001 } },
}, function(row)
  local doc, page = new_page()
  refused(doc, function() page:Arc(table.unpack(row.args)) end,
          row.infinite and HPDF_INVALID_PARAMETER or HPDF_PAGE_OUT_OF_RANGE,
          row.infinite and INVALID_VALUE or OUT_OF_RANGE)
  T.eq(page:GetGMode(), HPDF_GMODE_PAGE_DESCRIPTION)
  T.eq(page:Arc(100, 100, 50, 32677, 32767), 0, "the largest angles")
  page:Stroke()
  local ops = ops_of(save(doc, "arc-limit.pdf"))
  T.eq(#ops, 3)
  doc:Free()
end)

T.case("with raising turned off the refusals come back as statuses", function()
  local doc, page = new_page()
  P.check_unraised_refusals(doc, {
    { function() return page:SetLineWidth(-1) end, HPDF_PAGE_OUT_OF_RANGE },
    { function() return page:SetLineWidth(0 / 0) end, HPDF_PAGE_OUT_OF_RANGE },
    { function() return page:MoveTo(0 / 0, 0) end, HPDF_INVALID_PARAMETER },
    { function() return page:Circle(0, 0, math.huge) end, HPDF_INVALID_PARAMETER },
    { function() return page:SetMiterLimit(math.huge) end, HPDF_PAGE_OUT_OF_RANGE },
    { function() return page:Arc(0, 0, 10, 0, 1e6) end, HPDF_PAGE_OUT_OF_RANGE },
    { function() return page:Arc(0, 0, 10, 0, 0 / 0) end, HPDF_INVALID_PARAMETER },
    { function() return page:GRestore() end, HPDF_PAGE_CANNOT_RESTORE_GSTATE },
    { function() return page:LineTo(1, 1) end, HPDF_PAGE_INVALID_GMODE },
    { function() return page:ExecuteXObject(nil) end, HPDF_INVALID_OBJECT },
  })
  T.eq(ops_of(save(doc, "quiet.pdf")), {})
  doc:Free()
end)

---------------------------------------------------------------------------
-- The example

T.case("examples/drawing.lua writes a page that renders", function()
  local path = T.tmp("drawing.pdf")
  local code, output = T.host_run({ script = T.source("examples/drawing.lua"), args = { path } })
  T.eq(code, 0, output)
  T.truthy(output:find("wrote " .. path, 1, true), output)
  T.qpdf_check(path)
  -- It shows what it says it shows.
  local seen, caps, joins = {}, {}, {}
  for _, o in ipairs(ops_of(inspect.open(path))) do
    seen[o[1]] = true
    if o[1] == "J" then caps[o[2]] = true end
    if o[1] == "j" then joins[o[2]] = true end
  end
  T.eq(caps, { [0] = true, true, true }, "three line caps")
  T.eq(joins, { [0] = true, true, true }, "three line joins")
  for _, op in ipairs({ "d", "g", "G", "rg", "RG", "k", "W", "W*", "cm", "q", "Q", "c" }) do
    T.truthy(seen[op], "operator " .. op)
  end
  -- The rendered page is not blank and holds strong colours.
  local image = inspect.png(T.render(path))
  local ink, red, green, blue = 0, 0, 0, 0
  for at = 1, #image.rgba, 4 do
    local r, g, b = image.rgba:byte(at, at + 2)
    if r + g + b < 720 then ink = ink + 1 end
    if r > 200 and g < 60 and b < 60 then red = red + 1 end
    if g > 120 and r < 60 and b < 60 then green = green + 1 end
    if b > 200 and r < 60 and g < 120 then blue = blue + 1 end
  end
  local pixels = image.width * image.height
  T.truthy(ink > pixels // 20, string.format("%d of %d pixels inked", ink, pixels))
  T.truthy(red > 0 and green > 0 and blue > 0, string.format("red %d, green %d, blue %d", red, green, blue))
end)

T.run()
