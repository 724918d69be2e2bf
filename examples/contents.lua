-- contents.lua: a table of contents whose entries are links to their
-- sections, with dotted leaders and right-aligned page numbers, links back
-- and to a web address, and an outline of the same sections; no link shows
-- a border.
--
--   ./tessary examples/contents.lua [OUTPUT.pdf]
--
-- A link annotation has a border of one point unless it is told
-- otherwise: annot:SetLinkAnnotBorderStyle(0, 0, 0) gives it none, so the
-- text it lies over shows as it is drawn.

local output = arg[1] or "contents.pdf"

local SECTIONS = {
  { title = "Introduction", text = "What the report covers, and for whom." },
  { title = "Sales by region", text = "North, south, east and west, quarter by quarter." },
  { title = "Costs and margins", text = "Where the money went, and what was left." },
  { title = "Outlook", text = "What the next year is likely to bring." },
}

local doc = pdf.CreateDocument()
local font = doc:GetFont("Helvetica")
local bold = doc:GetFont("Helvetica-Bold")

local function show(page, face, size, x, y, text)
  page:BeginText()
  page:SetFontAndSize(face, size)
  page:TextOut(x, y, text)
  page:EndText()
end

local function width_of(page, face, size, text)
  page:BeginText()
  page:SetFontAndSize(face, size)
  local width = page:TextWidth(text)
  page:EndText()
  return width
end

-- A link over a rectangle, without the border a link has by default.
local function link(page, rect, dest)
  local annot = page:CreateLinkAnnot(rect, dest)
  annot:SetLinkAnnotBorderStyle(0, 0, 0)
  return annot
end

local contents = doc:AddPage()
local width, height = contents:GetWidth(), contents:GetHeight()
local LEFT, RIGHT = 72, width - 72

-- The sections first, so the contents know their pages and destinations:
-- each shows its page from the heading's top, as wide as the window.
for number, section in ipairs(SECTIONS) do
  local page = doc:AddPage()
  section.number = number + 1
  show(page, bold, 20, LEFT, height - 100, number .. ". " .. section.title)
  show(page, font, 12, LEFT, height - 130, section.text)
  section.dest = page:CreateDestination()
  section.dest:SetFitH(height - 80)
  -- Back to the contents, from the bottom of each section.
  local back = "Back to the contents"
  show(page, font, 10, LEFT, 60, back)
  local top = contents:CreateDestination()
  top:SetFitH(height)
  link(page, { left = LEFT - 2, bottom = 56, right = LEFT + width_of(page, font, 10, back) + 2, top = 72 }, top)
  -- The same entry in the outline.
  doc:CreateOutline(nil, section.title, nil):SetDestination(section.dest)
end

-- The contents: each entry's title, dots up to its page number, and one
-- link over the whole line.
show(contents, bold, 24, LEFT, height - 100, "Contents")
local y = height - 150
for number, section in ipairs(SECTIONS) do
  local title = number .. ". " .. section.title
  local page_number = tostring(section.number)
  show(contents, font, 13, LEFT, y, title)
  local number_left = RIGHT - width_of(contents, font, 13, page_number)
  show(contents, font, 13, number_left, y, page_number)
  -- Leaders: as many dots as fit between the title and the number.
  local from = LEFT + width_of(contents, font, 13, title) + 6
  local dot = width_of(contents, font, 13, ". ")
  local dots = math.max(0, math.floor((number_left - 6 - from) / dot))
  show(contents, font, 13, number_left - 6 - dots * dot, y, string.rep(". ", dots))
  link(contents, { left = LEFT - 2, bottom = y - 4, right = RIGHT + 2, top = y + 13 }, section.dest)
  y = y - 26
end

-- A link to a web address, without a border too.
local site = "Leafpress on the web: https://example.org/leafpress"
show(contents, font, 11, LEFT, 100, site)
contents:CreateURILinkAnnot({ left = LEFT - 2, bottom = 96, right = LEFT + width_of(contents, font, 11, site) + 2,
                              top = 111 }, "https://example.org/leafpress"):SetLinkAnnotBorderStyle(0, 0, 0)

-- A reader opens the document at its contents, with the outline shown.
doc:SetPageMode(HPDF_PAGE_MODE_USE_OUTLINE)

local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
