-- libHaru's fixed limits as a script meets them: a page node's 32767
-- pages, a page's 32767 annotations, 16383 page labels (two entries each),
-- a page's 4095 images and fonts. At each the call is refused with a code
-- that names the cause, nothing is made (the document saves to the same
-- bytes as before the call), and the document goes on. (16383 attachments
-- would take half a minute to make, each looking through those before it:
-- tests/gtest/compat_test.cpp fills their list directly.)
local T = require("testing")
local P = require("pdftest")
local FM = require("fontmetrics")

local MAX_ARRAY, MAX_DICT = 32767, 4095
local FULL = "Function invalid in the present state was invoked. (detail 0)"
local DICT_FULL = "Dictionary elements > HPDF_LIMIT_MAX_DICT_ELEMENT (detail 0)"

local saves = 0
local function save(doc)
  saves = saves + 1
  local path = T.tmp("limit" .. saves .. ".pdf")
  T.eq(doc:SaveToFile(path), 0)
  return path
end

-- Runs `calls` between two saves: each must be refused with its code and
-- message, and the document must save to the same bytes after as before,
-- which qpdf checks unless `unchecked` (a page tree of 32767 nodes takes
-- qpdf seconds; the caller reads it with libqpdf instead). Answers the
-- second save's path.
local function refused(doc, calls, unchecked)
  local before = T.readfile(save(doc))
  for _, c in ipairs(calls) do
    local text = P.haru_fails(doc, c[1], table.unpack(c, 3))
    T.truthy(text:find(c[2], 1, true), text)
  end
  local after = save(doc)
  T.truthy(T.readfile(after) == before, "nothing made")
  if not unchecked then T.qpdf_check(after) end
  return after
end

local function rect(i) return { left = i % 500, bottom = 10, right = i % 500 + 5, top = 20 } end

T.case("a page node holds 32767 pages: the next AddPage or InsertPage is refused", function()
  local doc = pdf.CreateDocument()
  doc:SetCompressionMode(HPDF_COMP_ALL)
  for _ = 1, MAX_ARRAY do doc:AddPage() end
  local target = doc:GetPageByIndex(100)
  local saved = refused(doc, {
    { HPDF_INVALID_DOCUMENT_STATE, FULL, doc.AddPage, doc },
    { HPDF_INVALID_DOCUMENT_STATE, FULL, doc.InsertPage, doc, target },
  })
  T.eq(T.shell("qpdf --show-npages " .. T.quote(saved)), 0)
  T.eq(select(2, T.shell("qpdf --show-npages " .. T.quote(saved))), MAX_ARRAY .. "\n")
  T.eq(doc:GetPageByIndex(MAX_ARRAY - 1):SetWidth(300), 0, "the last page is there")
end)

T.case("with one page a node the root holds 32767 nodes, and a node has room after inserts", function()
  local doc = pdf.CreateDocument()
  doc:SetCompressionMode(HPDF_COMP_ALL)
  T.eq(doc:SetPagesConfiguration(1), 0)
  for _ = 1, MAX_ARRAY do doc:AddPage() end
  refused(doc, { { HPDF_INVALID_DOCUMENT_STATE, FULL, doc.AddPage, doc } }, true)
  -- Each node holds one page: one more goes in before it.
  local inserted = doc:InsertPage(doc:GetPageByIndex(5))
  T.eq(inserted:SetWidth(123), 0)
  T.eq(inspect.open(save(doc)).pages[6].dict.MediaBox[3], 123)
end)

-- Every creator meets the same full list.
local CREATORS = {
  { name = "text", make = function(page) return page:CreateTextAnnot(rect(1), "t", nil) end },
  { name = "link", make = function(page, dest) return page:CreateLinkAnnot(rect(1), dest) end },
  { name = "link without destination", make = function(page) return page:CreateLinkAnnot(rect(1), nil) end },
  { name = "URI link", make = function(page) return page:CreateURILinkAnnot(rect(1), "https://example.org/") end },
  { name = "widget", make = function(page) return page:CreateWidgetAnnot(rect(1)) end },
  { name = "markup", make = function(page) return page:CreateTextMarkupAnnot(rect(1), "t", nil, HPDF_ANNOT_HIGHTLIGHT) end },
  { name = "highlight", make = function(page) return page:CreateHighlightAnnot(rect(1), "t", nil) end },
  { name = "popup", make = function(page, _, parent) return page:CreatePopupAnnot(rect(1), parent) end },
  { name = "stamp", make = function(page) return page:CreateStampAnnot(rect(1), HPDF_STAMP_ANNOT_APPROVED, "t", nil) end },
  { name = "square", make = function(page) return page:CreateSquareAnnot(rect(1), "t", nil) end },
  { name = "line", make = function(page) return page:CreateLineAnnot("t", nil) end },
  { name = "free text", make = function(page) return page:CreateFreeTextAnnot(rect(1), "t", nil) end },
}

T.case("a page holds 32767 annotations: every creator's next one is refused", function()
  local doc = pdf.CreateDocument()
  doc:SetCompressionMode(HPDF_COMP_ALL)
  local page = doc:AddPage()
  local parent = page:CreateTextAnnot(rect(0), "parent", nil)
  local dest = page:CreateDestination()
  for i = 2, MAX_ARRAY do page:CreateURILinkAnnot(rect(i), "https://example.org/") end
  local calls = {}
  for _, c in ipairs(CREATORS) do
    T.truthy(c.make(doc:AddPage(), dest, parent), c.name .. " on another page")
    calls[#calls + 1] = { HPDF_INVALID_DOCUMENT_STATE, FULL, c.make, page, dest, parent }
  end
  T.eq(#inspect.open(refused(doc, calls)).pages[1].dict.Annots, MAX_ARRAY)
end)

T.case("16383 page labels: the next is refused, and the list stays whole", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  for i = 1, MAX_ARRAY // 2 do T.eq(doc:AddPageLabel(i, HPDF_PAGE_NUM_STYLE_DECIMAL, 1), 0) end
  local nums = inspect.open(refused(doc, {
    { HPDF_INVALID_DOCUMENT_STATE, FULL, doc.AddPageLabel, doc, 0, HPDF_PAGE_NUM_STYLE_LOWER_ROMAN, 1 },
  })).root.PageLabels.Nums
  T.eq(#nums, MAX_ARRAY - 1, "pairs only")
  T.eq(nums[#nums - 1], MAX_ARRAY // 2)
end)

-- A page's images and fonts live in dictionaries of 4095 entries; one
-- already on the page is drawn or set again as before.
T.case("a page draws 4095 images: the next is refused before anything is written", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local block = AllocMem(3)
  local first
  for i = 1, MAX_DICT do
    local image = doc:CreateImageFromMem(block, 1, 1, HPDF_CS_DEVICE_RGB, 8)
    first = first or image
    T.eq(page:DrawImage(image, i % 500, 10, 1, 1), 0)
  end
  local next_image = doc:CreateImageFromMem(block, 1, 1, HPDF_CS_DEVICE_RGB, 8)
  FreeMem(block)
  refused(doc, { { HPDF_DICT_COUNT_ERR, DICT_FULL, page.DrawImage, page, next_image, 50, 300, 100, 100 } })
  T.eq(page:DrawImage(first, 0, 0, 2, 2), 0, "an image already there")
  T.eq(doc:AddPage():DrawImage(next_image, 50, 300, 100, 100), 0, "on another page")
  -- What follows is drawn where it is meant to be: no open "q" and "cm".
  page:MoveTo(1, 1)
  page:LineTo(2, 2)
  page:Stroke()
  local ops = P.op_lines(inspect.open(save(doc)), 1)
  T.eq({ ops[#ops - 3], ops[#ops - 2], ops[#ops - 1], ops[#ops] }, { "Q", "m 1 1", "l 2 2", "S" })
end)

-- Type 1 fonts of a name each, from one AFM file's header and a font
-- program that only needs to pass the checks (libHaru copies it unread).
local function type1_fonts(doc, count)
  local afm = T.readfile(FM.find("type1/urw-base35/StandardSymbolsPS.afm"))
  local head = afm:match("^(.-\n)StartCharMetrics")
  local program = P.write_file(T.tmp("limit.t1"), "%!PS-AdobeFont-1.0: Limit\ncurrentfile eexec\n" ..
    string.rep("\1\2\3\4", 16) .. string.rep(string.rep("0", 64) .. "\n", 8) .. "cleartomark\n")
  local metrics = T.tmp("limit.afm")
  local names = {}
  for i = 1, count do
    P.write_file(metrics, head:gsub("\nFontName [^\n]*", "\nFontName Limit" .. i) ..
      "StartCharMetrics 1\nC 32 ; WX 250 ; N space ; B 0 0 0 0 ;\nEndCharMetrics\nEndFontMetrics\n")
    names[i] = doc:LoadType1Font(metrics, program)
  end
  return names
end

T.case("a page sets 4095 fonts: the next is refused", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local names = type1_fonts(doc, MAX_DICT + 1)
  for i = 1, MAX_DICT do T.eq(page:SetFontAndSize(doc:GetFont(names[i]), 10), 0) end
  local last = doc:GetFont(names[MAX_DICT + 1])
  refused(doc, { { HPDF_DICT_COUNT_ERR, DICT_FULL, page.SetFontAndSize, page, last, 12 } })
  T.eq(page:SetFontAndSize(doc:GetFont(names[1]), 14), 0, "a font already there")
  T.eq(doc:AddPage():SetFontAndSize(last, 12), 0, "on another page")
end)

T.run()
