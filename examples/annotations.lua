-- annotations.lua: a page of every annotation kind, each labelled with its
-- creator, and a second page the link leads to.
--
--   ./tessary examples/annotations.lua [OUTPUT.pdf]
--
-- Each row of the page names one page:Create...Annot method and places its
-- annotation in the box beside the name. The text markup kinds mark a line
-- of text drawn in their box (their quadrilateral is the box); the pop-up
-- belongs to the note above it; the line runs across its box. Viewers draw
-- most kinds themselves; the widget has no form field behind it, so it
-- shows only as a box a viewer may highlight.

local doc = pdf.CreateDocument()
local page = doc:AddPage()
page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
local target = doc:AddPage()
local font = doc:GetFont("Helvetica")
local winansi = doc:GetEncoder("WinAnsiEncoding")

local function text(p, x, y, size, words)
  p:BeginText()
  p:SetFontAndSize(font, size)
  p:TextOut(x, y, words)
  p:EndText()
end

text(page, 50, 800, 18, "Annotations")
text(target, 50, 800, 18, "The link's destination")

-- One row per kind: the creator's name on the left, its box on the right.
local rows = {}
local function row(name, make)
  rows[#rows + 1] = { name = name, make = make }
end

-- The markup covers the whole box. Readers take the four corners in the
-- order upper left, upper right, lower left, lower right, whatever the
-- method's parameters are called.
local function quad(r, a)
  a:SetMarkupAnnotQuadPoints({ x = r.left, y = r.top }, { x = r.right, y = r.top },
    { x = r.left, y = r.bottom }, { x = r.right, y = r.bottom })
end

-- Draws a line of text inside the box for the markup kinds to mark.
local function marked(r, words)
  text(page, r.left + 4, r.bottom + 10, 12, words)
end

local note
row("CreateTextAnnot", function(r)
  note = page:CreateTextAnnot(r, "A note in WinAnsiEncoding: caf\xe9, \x80 5", winansi)
  note:SetTextAnnotIcon(HPDF_ANNOT_ICON_COMMENT)
  note:SetRGBColor({ r = 1, g = 0.8, b = 0 })
end)
row("CreatePopupAnnot", function(r)
  local popup = page:CreatePopupAnnot(r, note)
  note:SetMarkupAnnotPopup(popup)
end)
row("CreateFreeTextAnnot", function(r)
  local a = page:CreateFreeTextAnnot(r, "Free text on the page", nil)
  a:SetFreeTextAnnotDefaultStyle("font: Helvetica 12pt; color: #204080")
  a:SetRGBColor({ r = 0.9, g = 0.95, b = 1 })
end)
row("CreateLinkAnnot", function(r)
  local dest = target:CreateDestination()
  dest:SetXYZ(0, target:GetHeight(), 1)
  marked(r, "to page 2")
  page:CreateLinkAnnot(r, dest):SetLinkAnnotBorderStyle(1, 3, 2)
end)
row("CreateURILinkAnnot", function(r)
  marked(r, "example.org")
  page:CreateURILinkAnnot(r, "https://example.org/"):SetLinkAnnotBorderStyle(1, 0, 0)
end)
row("CreateWidgetAnnot", function(r)
  page:CreateWidgetAnnot(r)
  page:SetGrayStroke(0.6)
  page:Rectangle(r.left, r.bottom, r.right - r.left, r.top - r.bottom)
  page:Stroke()
  page:SetGrayStroke(0)
end)
for _, kind in ipairs { "Highlight", "Underline", "Squiggly", "StrikeOut" } do
  row("Create" .. kind .. "Annot", function(r)
    marked(r, kind .. " marks this line")
    local a = page["Create" .. kind .. "Annot"](page, r, kind, nil)
    quad(r, a)
    a:SetRGBColor(kind == "Highlight" and { r = 1, g = 1, b = 0 } or { r = 0.8, g = 0, b = 0 })
  end)
end
row("CreateTextMarkupAnnot", function(r)
  marked(r, "any markup subtype, here Highlight")
  local a = page:CreateTextMarkupAnnot(r, "markup", nil, HPDF_ANNOT_HIGHTLIGHT)
  quad(r, a)
  a:SetRGBColor({ r = 0.6, g = 1, b = 0.6 })
end)
row("CreateStampAnnot", function(r)
  page:CreateStampAnnot(r, HPDF_STAMP_ANNOT_DRAFT, "Draft", nil):SetRGBColor({ r = 0.8, g = 0, b = 0 })
end)
row("CreateSquareAnnot", function(r)
  local a = page:CreateSquareAnnot(r, "square", nil)
  a:SetRGBColor({ r = 0, g = 0, b = 0.8 })
  a:SetMarkupAnnotInteriorRGBColor({ r = 0.8, g = 0.85, b = 1 })
  a:SetBorderStyle(HPDF_BS_SOLID, 2, 0, 0, 0)
end)
row("CreateCircleAnnot", function(r)
  local a = page:CreateCircleAnnot(r, "circle", nil)
  a:SetRGBColor({ r = 0, g = 0.5, b = 0 })
  a:SetBorderStyle(HPDF_BS_DASHED, 2, 4, 2, 0)
end)
row("CreateLineAnnot", function(r)
  local a = page:CreateLineAnnot("line", nil)
  local y = (r.bottom + r.top) / 2
  a:SetLineAnnotPosition({ x = r.left + 5, y = y }, HPDF_LINE_ANNOT_CIRCLE, { x = r.right - 5, y = y },
    HPDF_LINE_ANNOT_CLOSEDARROW)
  a:SetRGBColor({ r = 0.5, g = 0, b = 0.5 })
end)
row("CreateProjectionAnnot", function(r)
  page:CreateProjectionAnnot(r, "projection", nil)
end)

local top, height, gap = 770, 28, 10
for i, r in ipairs(rows) do
  local y = top - (i - 1) * (height + gap)
  text(page, 50, y - 18, 11, r.name)
  r.make({ left = 230, bottom = y - height, right = 520, top = y })
end

local output = arg[1] or "annotations.pdf"
-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
