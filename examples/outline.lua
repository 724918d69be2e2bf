-- outline.lua: a document of five pages with an outline of every fit type,
-- links between the pages, page labels and page transitions.
--
--   ./tessary examples/outline.lua [OUTPUT.pdf]
--
-- Page 1 lists the chapters; each entry is a link to its page, and each
-- chapter links back. The outline holds one entry per way a destination
-- can show its page (the whole page, a width, a height, a rectangle, a
-- position with a zoom, and the same for the page's drawn contents). The
-- pages are labelled i for the contents and 1 to 4 for the chapters; a
-- viewer in full-screen mode moves between them with a transition each.

local doc = pdf.CreateDocument()
local font = doc:GetFont("Helvetica")
local bold = doc:GetFont("Helvetica-Bold")

local function text(page, x, y, size, words, face)
  page:BeginText()
  page:SetFontAndSize(face or font, size)
  page:TextOut(x, y, words)
  page:EndText()
end

-- A box with a caption, and the rectangle it covers for a link.
local function button(page, x, y, width, caption)
  page:SetRGBFill(0.88, 0.93, 1)
  page:SetRGBStroke(0.2, 0.35, 0.7)
  page:Rectangle(x, y, width, 24)
  page:FillStroke()
  page:SetRGBFill(0.1, 0.2, 0.5)
  text(page, x + 10, y + 8, 12, caption)
  page:SetRGBFill(0, 0, 0)
  return { left = x, bottom = y, right = x + width, top = y + 24 }
end

-- A link shows a black border of its own unless told otherwise: the drawn
-- button is the link's look here.
local function borderless(link)
  link:SetLinkAnnotBorderStyle(0, 0, 0)
  return link
end

local contents = doc:AddPage()
contents:SetSize(HPDF_PAGE_SIZE_A5, HPDF_PAGE_PORTRAIT)
local height = contents:GetHeight()

-- Four chapters, each with its transition: style, seconds shown, seconds
-- the transition takes.
local chapters = {
  { title = "Wipes and splits", style = HPDF_TS_WIPE_RIGHT },
  { title = "Boxes and blinds", style = HPDF_TS_BOX_OUT },
  { title = "Dissolve", style = HPDF_TS_DISSOLVE },
  { title = "Glitter", style = HPDF_TS_GLITTER_DOWN },
}
for i, chapter in ipairs(chapters) do
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A5, HPDF_PAGE_PORTRAIT)
  page:SetSlideShow(chapter.style, 5, 0.8)
  page:SetRGBFill(0.95, 0.95, 0.9)
  page:Rectangle(40, 120, page:GetWidth() - 80, height - 220)
  page:Fill()
  page:SetRGBFill(0, 0, 0)
  text(page, 50, height - 70, 20, i .. ". " .. chapter.title, bold)
  text(page, 50, height - 95, 11, "The grey area is what the outline's FitB entries fit to the window.")
  chapter.page = page
  -- Back to the contents, shown from its top.
  local back = contents:CreateDestination()
  back:SetXYZ(0, height, 1)
  borderless(page:CreateLinkAnnot(button(page, 50, 60, 160, "Back to the contents"), back))
end

text(contents, 50, height - 70, 20, "Contents", bold)
for i, chapter in ipairs(chapters) do
  local rect = button(contents, 50, height - 110 - 40 * i, 250, i .. ". " .. chapter.title)
  borderless(contents:CreateLinkAnnot(rect, chapter.page:CreateDestination()))
end
borderless(contents:CreateURILinkAnnot(button(contents, 50, 60, 250, "A page on the web"), "https://example.org/"))

-- Labels: the contents page "i", the chapters "1" to "4".
doc:AddPageLabel(0, HPDF_PAGE_NUM_STYLE_LOWER_ROMAN, 1)
doc:AddPageLabel(1, HPDF_PAGE_NUM_STYLE_DECIMAL, 1)

-- The outline: an open root entry with one entry per fit type, and a
-- closed entry whose children show the chapters as they were linked.
local root = doc:CreateOutline(nil, "Leafpress outline", nil)
root:SetOpened(1)
local function entry(parent, title, page, fit, ...)
  local dest = page:CreateDestination()
  dest[fit](dest, ...)
  local item = doc:CreateOutline(parent, title, nil)
  item:SetDestination(dest)
  return item
end
local first, second, third, fourth = chapters[1].page, chapters[2].page, chapters[3].page, chapters[4].page
entry(root, "Contents, whole page (Fit)", contents, "SetFit")
entry(root, "Chapter 1, its width from the title (FitH)", first, "SetFitH", height - 50)
entry(root, "Chapter 2, its height from the left (FitV)", second, "SetFitV", 40)
entry(root, "Chapter 3, the title (FitR)", third, "SetFitR", 40, height - 110, 360, height - 40)
entry(root, "Chapter 4 at 200 % (XYZ)", fourth, "SetXYZ", 40, height - 40, 2)
entry(root, "Chapter 1, what is drawn (FitB)", first, "SetFitB")
entry(root, "Chapter 2, width of what is drawn (FitBH)", second, "SetFitBH", height - 50)
entry(root, "Chapter 3, height of what is drawn (FitBV)", third, "SetFitBV", 40)
local closed = doc:CreateOutline(root, "Chapters (closed)", nil)
closed:SetOpened(0)
for i, chapter in ipairs(chapters) do entry(closed, i .. ". " .. chapter.title, chapter.page, "SetFit") end

local output = arg[1] or "outline.pdf"
-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
