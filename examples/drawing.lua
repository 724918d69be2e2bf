-- drawing.lua: one page of line styles, colours, clipping and
-- transformations.
--
--   ./tessary examples/drawing.lua [OUTPUT.pdf]
--
-- PDF coordinates start at the bottom left corner of the page and count in
-- points (1/72 inch). Every section below saves the graphics state first
-- (GSave) and restores it at the end (GRestore), so the line width, colours,
-- dash pattern, clipping path and coordinate system it sets do not leak into
-- the next section.

local doc = pdf.CreateDocument()
local page = doc:AddPage()
page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
local width, height = page:GetWidth(), page:GetHeight()
local font = doc:GetFont("Helvetica")

-- A line of text with its baseline starting at x, y.
local function label(x, y, text, size)
  page:BeginText()
  page:SetFontAndSize(font, size or 10)
  page:TextOut(x, y, text)
  page:EndText()
end

-- A thin red line, to show where a thick line's path really runs.
local function guide(x1, y1, x2, y2)
  page:GSave()
  page:SetLineWidth(0.5)
  page:SetRGBStroke(0.9, 0.1, 0.1)
  page:MoveTo(x1, y1)
  page:LineTo(x2, y2)
  page:Stroke()
  page:GRestore()
end

label(50, height - 60, "Drawing with Leafpress", 20)

---------------------------------------------------------------------------
-- Line caps: how the two ends of an open line are drawn.

local top = height - 100
label(50, top, "Line caps")
local caps = {
  { HPDF_BUTT_END, "butt" },
  { HPDF_ROUND_END, "round" },
  { HPDF_PROJECTING_SQUARE_END, "projecting square" },
}
page:GSave()
page:SetLineWidth(12)
page:SetGrayStroke(0.4)
for i, cap in ipairs(caps) do
  local y = top - 25 * i
  page:SetLineCap(cap[1])
  page:MoveTo(70, y)
  page:LineTo(200, y)
  page:Stroke()
  guide(70, y, 200, y)
  label(215, y - 3, cap[2])
end
page:GRestore()

---------------------------------------------------------------------------
-- Line joins: how two segments of one path meet.

label(320, top, "Line joins")
local joins = {
  { HPDF_MITER_JOIN, "miter" },
  { HPDF_ROUND_JOIN, "round" },
  { HPDF_BEVEL_JOIN, "bevel" },
}
page:GSave()
page:SetLineWidth(10)
page:SetRGBStroke(0.1, 0.3, 0.7)
for i, join in ipairs(joins) do
  local x = 330 + 80 * (i - 1)
  page:SetLineJoin(join[1])
  page:MoveTo(x, top - 80)
  page:LineTo(x + 25, top - 25)
  page:LineTo(x + 50, top - 80)
  page:Stroke()
  label(x + 8, top - 97, join[2])
end
page:GRestore()

---------------------------------------------------------------------------
-- Dash patterns. A pattern is a list of lengths, on and off in turn; like
-- every list Leafpress reads, it starts at element 0. The second argument
-- is the phase: how far into the pattern the line starts. SetDash() with
-- no arguments goes back to a solid line.

top = height - 230
label(50, top, "Dash patterns")
local dashes = {
  { { [0] = 3 }, 0, "[3] 0" },
  { { [0] = 8, 4 }, 0, "[8 4] 0" },
  { { [0] = 8, 4 }, 6, "[8 4] 6" },
  { { [0] = 12, 3, 3, 3 }, 0, "[12 3 3 3] 0" },
}
page:GSave()
page:SetLineWidth(3)
for i, dash in ipairs(dashes) do
  local y = top - 20 * i
  page:SetDash(dash[1], dash[2])
  page:MoveTo(70, y)
  page:LineTo(250, y)
  page:Stroke()
  label(265, y - 3, dash[3])
end
page:SetDash()
page:GRestore()

---------------------------------------------------------------------------
-- Colours in the three device colour spaces. Every component runs from 0
-- to 1. Filling and stroking colours are separate.

top = height - 350
label(50, top, "Gray, RGB and CMYK")
local function swatch(x, y)
  page:Rectangle(x, y, 30, 30)
  page:FillStroke()
end

page:GSave()
page:SetGrayStroke(0)
page:SetLineWidth(0.5)
for i = 0, 5 do
  page:SetGrayFill(i / 5)
  swatch(70 + 35 * i, top - 45)
end
local rgb = { { 1, 0, 0 }, { 0, 0.6, 0 }, { 0, 0.3, 1 }, { 1, 0.8, 0 }, { 0.6, 0, 0.8 }, { 0, 0.7, 0.7 } }
for i, c in ipairs(rgb) do
  page:SetRGBFill(c[1], c[2], c[3])
  swatch(70 + 35 * (i - 1), top - 85)
end
local cmyk = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 }, { 0.5, 0, 0.5, 0.2 }, { 0, 0.5, 1, 0 } }
for i, c in ipairs(cmyk) do
  page:SetCMYKFill(c[1], c[2], c[3], c[4])
  swatch(70 + 35 * (i - 1), top - 125)
end
page:GRestore()
label(290, top - 35, "SetGrayFill")
label(290, top - 75, "SetRGBFill")
label(290, top - 115, "SetCMYKFill")

---------------------------------------------------------------------------
-- Clipping: a path ended with Clip (then EndPath, which paints nothing)
-- limits everything drawn after it, until GRestore.

top = height - 510
label(50, top, "Clipping")
page:GSave()
page:Circle(130, top - 75, 60)
page:Clip()
page:EndPath()
page:SetLineWidth(6)
for i = 0, 12 do
  page:SetRGBStroke(i / 12, 0.2, 1 - i / 12)
  page:MoveTo(60 + 12 * i, top - 145)
  page:LineTo(60 + 12 * i + 40, top - 5)
  page:Stroke()
end
page:GRestore()

-- The even-odd rule: a star whose centre is outside the clipping path.
page:GSave()
page:MoveTo(270, top - 20)
for i = 1, 4 do
  local angle = math.rad(144 * i)
  page:LineTo(270 + 60 * math.sin(angle), top - 80 + 60 * math.cos(angle))
end
page:ClosePath()
page:Eoclip()
page:EndPath()
page:SetCMYKFill(0, 0.4, 1, 0)
page:Rectangle(200, top - 150, 140, 140)
page:Fill()
page:GRestore()

---------------------------------------------------------------------------
-- Transformations: Concat(a, b, c, d, x, y) changes the coordinate system
-- of what follows. Here each square is drawn at the origin, after moving
-- the origin and rotating around it.

label(370, top, "Transformations")
page:GSave()
page:Concat(1, 0, 0, 1, 460, top - 80) -- move the origin
page:SetLineWidth(1)
page:SetGrayStroke(0.2)
for i = 0, 5 do
  local turn = math.rad(15 * i)
  local cos, sin = math.cos(turn), math.sin(turn)
  page:GSave()
  page:Concat(cos, sin, -sin, cos, 0, 0) -- rotate by 15 degrees more each time
  page:SetRGBFill(1, 0.2 + 0.13 * i, 0.1)
  page:Rectangle(-35 + 4 * i, -35 + 4 * i, 70 - 8 * i, 70 - 8 * i)
  page:FillStroke()
  page:GRestore()
end
page:GRestore()

-- A pie chart in a coordinate system squeezed to 60% of its height. Each
-- slice is a line from the centre, an arc, and the line back. Arc angles
-- are degrees, measured clockwise from the top.
page:GSave()
page:Concat(1, 0, 0, 0.6, 460, top - 220)
page:SetLineWidth(1.5)
page:SetGrayStroke(1)
local slices = { { 0, 150, { 0.2, 0.6, 0.3 } }, { 150, 260, { 0.9, 0.5, 0.1 } }, { 260, 360, { 0.2, 0.4, 0.8 } } }
for _, slice in ipairs(slices) do
  local from, to, colour = slice[1], slice[2], slice[3]
  page:SetRGBFill(colour[1], colour[2], colour[3])
  page:MoveTo(0, 0)
  page:Arc(0, 0, 70, from, to)
  page:ClosePathFillStroke()
end
page:GRestore()

local output = arg[1] or "drawing.pdf"
-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
