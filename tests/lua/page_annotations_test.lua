-- The page methods that make annotations, destinations and transitions:
-- what each writes (read back with libqpdf, and by MuPDF), the texts in
-- their encoders' encodings, and what they refuse, each refusal leaving the
-- page without a new annotation.
local T = require("testing")
local P = require("pdftest")

-- Bottom above top: libHaru stores the two in order.
local RECT = { left = 10, bottom = 200, right = 100, top = 20 }
local STORED = { 10, 20, 100, 200 }

local function kind_of(value) return type(value) == "userdata" and tostring(value):match("^[%w.]+") or value end

-- The annotations of page 1.
local function annots_of(snapshot) return snapshot.pages[1].dict.Annots or {} end

-- A raised message without the script position in front.
local function text_of(message) return message:match("^.-:%d+: (.*)$") end

-- Saves doc under name; answers the snapshot and the path.
local function save(doc, name)
  return P.save(doc, name), T.tmp(name)
end

---------------------------------------------------------------------------
-- What the creators write

-- Each makes one annotation from make(page, text, encoder); `text` marks
-- the creators whose text becomes the contents.
local CREATORS = {
  { name = "CreateTextAnnot", subtype = "Text", text = true,
    make = function(p, t, e) return p:CreateTextAnnot(RECT, t, e) end },
  { name = "CreateHighlightAnnot", subtype = "Highlight", text = true,
    make = function(p, t, e) return p:CreateHighlightAnnot(RECT, t, e) end },
  { name = "CreateUnderlineAnnot", subtype = "Underline", text = true,
    make = function(p, t, e) return p:CreateUnderlineAnnot(RECT, t, e) end },
  { name = "CreateSquigglyAnnot", subtype = "Squiggly", text = true,
    make = function(p, t, e) return p:CreateSquigglyAnnot(RECT, t, e) end },
  { name = "CreateStrikeOutAnnot", subtype = "StrikeOut", text = true,
    make = function(p, t, e) return p:CreateStrikeOutAnnot(RECT, t, e) end },
  { name = "CreateTextMarkupAnnot", subtype = "StrikeOut", text = true,
    make = function(p, t, e) return p:CreateTextMarkupAnnot(RECT, t, e, HPDF_ANNOT_STRIKE_OUT) end },
  { name = "CreateStampAnnot", subtype = "Stamp", text = true,
    make = function(p, t, e) return p:CreateStampAnnot(RECT, HPDF_STAMP_ANNOT_DRAFT, t, e) end,
    check = function(a) T.eq(a.Name, "/Draft") end },
  { name = "CreateProjectionAnnot", subtype = "Projection", text = true,
    make = function(p, t, e) return p:CreateProjectionAnnot(RECT, t, e) end },
  { name = "CreateSquareAnnot", subtype = "Square", text = true,
    make = function(p, t, e) return p:CreateSquareAnnot(RECT, t, e) end },
  { name = "CreateCircleAnnot", subtype = "Circle", text = true,
    make = function(p, t, e) return p:CreateCircleAnnot(RECT, t, e) end },
  { name = "CreateFreeTextAnnot", subtype = "FreeText", text = true,
    make = function(p, t, e) return p:CreateFreeTextAnnot(RECT, t, e) end },
  { name = "CreateLineAnnot", subtype = "Line", text = true, rect = { 0, 0, 0, 0 },
    make = function(p, t, e) return p:CreateLineAnnot(t, e) end },
  { name = "CreateLinkAnnot", subtype = "Link",
    make = function(p) return p:CreateLinkAnnot(RECT, p:CreateDestination()) end,
    check = function(a, s)
      T.truthy(rawequal(a.Dest[1], s.pages[1].dict), "the destination's page")
      T.eq(a.Dest[2], "/Fit")
    end },
  { name = "CreateLinkAnnot without destination", subtype = "Link",
    make = function(p) return p:CreateLinkAnnot(RECT, nil) end,
    check = function(a) T.eq({ a.Dest, a.A }, {}) end },
  { name = "CreateURILinkAnnot", subtype = "Link",
    make = function(p) return p:CreateURILinkAnnot(RECT, "https://example.org/a?b=c#d") end,
    check = function(a) T.eq(a.A, { Type = "/Action", S = "/URI", URI = "https://example.org/a?b=c#d" }) end },
  { name = "CreateWidgetAnnot", subtype = "Widget",
    make = function(p) return p:CreateWidgetAnnot(RECT) end },
  { name = "CreatePopupAnnot", subtype = "Popup",
    make = function(p) return p:CreatePopupAnnot(RECT, p:CreateTextAnnot(RECT, "parent", nil)) end,
    check = function(a, s)
      local parent = annots_of(s)[1]
      T.eq(parent.Subtype, "/Text")
      T.truthy(rawequal(a.Parent, parent), "the parent annotation")
    end },
}

T.cases("a creator adds its kind of annotation to the page", CREATORS, function(row)
  local doc, page = P.new_page()
  local text = "about " .. row.name
  local handle = row.make(page, text, nil)
  T.eq(kind_of(handle), "leafpress.tsm.annot")
  local snapshot = save(doc, "creator.pdf")
  local annots = annots_of(snapshot)
  local a = annots[#annots]
  T.eq(a._obj ~= nil, true, "an indirect object")
  T.eq({ a.Type, a.Subtype }, { "/Annot", "/" .. row.subtype })
  T.eq(a.Rect, row.rect or STORED)
  T.truthy(rawequal(a.P, snapshot.pages[1].dict), "/P names the page")
  T.eq(a.Contents, row.text and text or nil)
  if row.check then row.check(a, snapshot) end
  doc:Free()
end)

T.case("MuPDF reads every kind with its contents, the widget and the links", function()
  local doc = pdf.CreateDocument()
  local page, target = doc:AddPage(), doc:AddPage()
  local expected = {}
  for _, row in ipairs(CREATORS) do
    if row.text then
      row.make(page, row.name, nil)
      expected[#expected + 1] = { type = row.subtype, contents = row.name }
    end
  end
  page:CreateWidgetAnnot({ left = 300, bottom = 500, right = 400, top = 520 })
  page:CreateLinkAnnot({ left = 300, bottom = 600, right = 400, top = 620 }, target:CreateDestination())
  page:CreateURILinkAnnot({ left = 300, bottom = 700, right = 400, top = 720 }, "https://example.org/")
  page:CreateLinkAnnot({ left = 300, bottom = 800, right = 400, top = 820 }, nil)
  local _, path = save(doc, "mupdf.pdf")
  local view = P.mupdf_view(path)
  T.eq(view[1].annots, expected)
  -- MuPDF's rectangles run from the page's top.
  T.eq(view[1].widgets, { { rect = { 300, 841 - 520, 400, 841 - 500 } } })
  T.eq(#view[1].links, 2, "the link without destination leads nowhere")
  T.eq(view[1].links[1].page, 2)
  T.eq(view[1].links[2], { uri = "https://example.org/" })
  doc:Free()
end)

T.case("two calls alike make two annotations; highlight is text markup of that subtype", function()
  local doc, page = P.new_page()
  local a = page:CreateHighlightAnnot(RECT, "same", nil)
  local b = page:CreateTextMarkupAnnot(RECT, "same", nil, HPDF_ANNOT_HIGHTLIGHT)
  local c = page:CreateTextMarkupAnnot(RECT, "same", nil, HPDF_ANNOT_HIGHTLIGHT)
  T.truthy(not rawequal(a, b) and not rawequal(b, c), "distinct handles")
  local annots = annots_of(save(doc, "alike.pdf"))
  T.eq(#annots, 3)
  T.truthy(annots[2] ~= annots[3], "distinct objects")
  for i = 1, 3 do T.eq({ annots[i].Subtype, annots[i].Contents, annots[i].Rect }, { "/Highlight", "same", STORED }) end
  doc:Free()
end)

-- libHaru 2.3.0's names, in the order of the constants.
local STAMP_NAMES = { "Approved", "Experimental", "NotApproved", "AsIs", "Expired", "NotForPublicRelease",
  "Confidential", "Final", "Sold", "Departmental", "ForComment", "TopSecret", "Draft", "ForPublicRelease" }
local SUBTYPE_NAMES = { "Text", "Link", "Sound", "FreeText", "Stamp", "Square", "Circle", "StrikeOut", "Highlight",
  "Underline", "Ink", "FileAttachment", "Popup", "3D", "Squiggly", "Line", "Projection" }

-- The subtypes whose annotation needs an entry no command gives (see
-- "values libHaru cannot take" below).
local UNMAKABLE = { Sound = true, Ink = true, FileAttachment = true, ["3D"] = true }

T.case("every stamp and every subtype libHaru 2.3.0 names that a script can complete", function()
  local doc, page = P.new_page()
  T.eq(HPDF_STAMP_ANNOT_FORPUBLICRELEASE, #STAMP_NAMES - 1)
  for stamp = 0, #STAMP_NAMES - 1 do page:CreateStampAnnot(RECT, stamp, "s", nil) end
  local made = {}
  for subtype = 0, #SUBTYPE_NAMES - 1 do
    if not UNMAKABLE[SUBTYPE_NAMES[subtype + 1]] then
      page:CreateTextMarkupAnnot(RECT, "m", nil, subtype)
      made[#made + 1] = SUBTYPE_NAMES[subtype + 1]
    end
  end
  T.eq(#made, #SUBTYPE_NAMES - 4)
  local annots = annots_of(save(doc, "names.pdf"))
  for i, name in ipairs(STAMP_NAMES) do T.eq({ annots[i].Subtype, annots[i].Name }, { "/Stamp", "/" .. name }) end
  for i, name in ipairs(made) do T.eq(annots[#STAMP_NAMES + i].Subtype, "/" .. name) end
  doc:Free()
end)

-- Readers want what PDF requires of each kind: text markup its
-- quadrilaterals, free text its default appearance; a projection they
-- cannot draw, so it comes with an appearance that draws nothing.
local CORNERS = { 10, 200, 100, 200, 10, 20, 100, 20 }
T.cases("an annotation gets what readers need of its kind", {
  { name = "CreateHighlightAnnot", make = function(p) return p:CreateHighlightAnnot(RECT, "h", nil) end },
  { name = "CreateUnderlineAnnot", make = function(p) return p:CreateUnderlineAnnot(RECT, "u", nil) end },
  { name = "CreateSquigglyAnnot", make = function(p) return p:CreateSquigglyAnnot(RECT, "s", nil) end },
  { name = "CreateStrikeOutAnnot", make = function(p) return p:CreateStrikeOutAnnot(RECT, "s", nil) end },
  { name = "CreateTextMarkupAnnot", make = function(p) return p:CreateTextMarkupAnnot(RECT, "m", nil, HPDF_ANNOT_UNDERLINE) end },
  { name = "CreateFreeTextAnnot", make = function(p) return p:CreateFreeTextAnnot(RECT, "free", nil) end,
    check = function(a) T.eq({ a.DA, a.QuadPoints }, { "/Helv 12 Tf 0 g" }) end },
  { name = "CreateTextMarkupAnnot, free text",
    make = function(p) return p:CreateTextMarkupAnnot(RECT, "free", nil, HPDF_ANNOT_FREE_TEXT) end,
    check = function(a) T.eq(a.DA, "/Helv 12 Tf 0 g") end },
  { name = "CreateProjectionAnnot", make = function(p) return p:CreateProjectionAnnot(RECT, "p", nil) end,
    check = function(a)
      local form = a.AP.N
      T.eq({ form.dict.Type, form.dict.Subtype, form.dict.BBox, form.data }, { "/XObject", "/Form", { 0, 0, 90, 180 }, "" })
    end },
}, function(row)
  local doc, page = P.new_page()
  row.make(page)
  local a = annots_of(save(doc, "needs.pdf"))[1]
  if row.check then row.check(a) else T.eq(a.QuadPoints, CORNERS, "the corners of the rectangle") end
  doc:Free()
end)

T.case("quad points the script sets replace those of the rectangle", function()
  local doc, page = P.new_page()
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Helvetica"), 12)
  page:TextOut(12, 100, "marked words")
  page:EndText()
  local a = page:CreateHighlightAnnot(RECT, "h", nil)
  T.eq(a:SetMarkupAnnotQuadPoints({ x = 10, y = 112 }, { x = 90, y = 112 }, { x = 10, y = 98 }, { x = 90, y = 98 }), 0)
  local _, path = save(doc, "own_quads.pdf")
  T.eq(annots_of(inspect.open(path))[1].QuadPoints, { 10, 112, 90, 112, 10, 98, 90, 98 })
  T.truthy(T.pdftotext(path):find("marked words", 1, true), "the marked text")
  doc:Free()
end)

---------------------------------------------------------------------------
-- Texts in the encoder's encoding

-- The UTF-16BE text string, with its byte order mark, of code points.
local function utf16(...)
  local bytes = { "\xFE\xFF" }
  for _, c in ipairs { ... } do bytes[#bytes + 1] = string.char(c >> 8, c & 0xFF) end
  return table.concat(bytes)
end

-- The text, the encoder's name (nil: none), what /Contents holds and what
-- MuPDF reads.
local ENCODINGS = {
  { name = "no encoder", text = "plain \xE4", contents = "plain \xE4" },
  { name = "WinAnsiEncoding", encoding = "WinAnsiEncoding", text = "W\xE4rme \x80",
    contents = utf16(0x57, 0xE4, 0x72, 0x6D, 0x65, 0x20, 0x20AC), reads = "Wärme €" },
  { name = "UTF-8", encoding = "UTF-8", text = "Wärme € ∑",
    contents = utf16(0x57, 0xE4, 0x72, 0x6D, 0x65, 0x20, 0x20AC, 0x20, 0x2211), reads = "Wärme € ∑" },
  { name = "90ms-RKSJ-H", encoding = "90ms-RKSJ-H", text = "\x93\xfa\x96\x7b", contents = utf16(0x65E5, 0x672C),
    reads = "日本" },
}

T.cases("contents are written in the encoder's encoding", CREATORS, function(row)
  if not row.text then return end
  local doc = pdf.CreateDocument()
  doc:UseUTFEncodings()
  doc:UseJPEncodings()
  local page = doc:AddPage()
  for _, e in ipairs(ENCODINGS) do
    row.make(page, e.text, e.encoding and doc:GetEncoder(e.encoding))
  end
  local snapshot, path = save(doc, "encoded.pdf")
  local annots = annots_of(snapshot)
  local mupdf = P.mupdf_view(path)[1].annots
  for i, e in ipairs(ENCODINGS) do
    T.eq(annots[i].Contents, e.contents, e.name)
    if e.reads then T.eq(mupdf[i].contents, e.reads, "MuPDF reads " .. e.name) end
  end
  doc:Free()
end)

-- libHaru would write such a text with characters lost or changed: one
-- beyond U+FFFF as a blank, a byte its encoding leaves unmapped as U+0000.
T.cases("a text its encoder cannot give whole is refused", {
  { name = "UTF-8 beyond U+FFFF", encoding = "UTF-8", text = "smile \xF0\x9F\x98\x80" },
  { name = "UTF-8 ill-formed", encoding = "UTF-8", text = "caf\xE9" },
  { name = "WinAnsi unmapped byte", encoding = "WinAnsiEncoding", text = "a\x81b" },
  { name = "Shift JIS lead byte at the end", encoding = "90ms-RKSJ-H", text = "ab\x93" },
}, function(row)
  local doc = pdf.CreateDocument()
  doc:UseUTFEncodings()
  doc:UseJPEncodings()
  local page = doc:AddPage()
  local encoder = doc:GetEncoder(row.encoding)
  for _, c in ipairs(CREATORS) do
    if c.text then
      local message = P.haru_fails(doc, HPDF_INVALID_PARAMETER, c.make, page, row.text, encoder)
      T.truthy(message:find("An invalid value is set. (detail 0)", 1, true), c.name .. ": " .. message)
    end
  end
  -- Without an encoder the same bytes are written as they are.
  page:CreateTextAnnot(RECT, row.text, nil)
  T.eq(annots_of(save(doc, "unwritable_text.pdf"))[1].Contents, row.text)
  doc:Free()
end)

T.case("empty and 65535-byte texts and URIs are written; 65536 bytes are refused", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local long = string.rep("t", 65535)
  local uri = "https://example.org/" .. string.rep("u", 65535 - 20)
  page:CreateTextAnnot(RECT, "", nil)
  page:CreateFreeTextAnnot(RECT, long, nil)
  page:CreateSquareAnnot(RECT, long, doc:GetEncoder("WinAnsiEncoding"))
  page:CreateURILinkAnnot(RECT, uri)
  T.eq(text_of(P.haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, page.CreateTextAnnot, page, RECT, long .. "t", nil)),
    "The length of the text is too long. (detail 0)\n")
  P.haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, page.CreateURILinkAnnot, page, RECT, uri .. "u")
  T.eq(text_of(P.haru_fails(doc, HPDF_INVALID_URI, page.CreateURILinkAnnot, page, RECT, "")),
    "An invalid URI was set. (detail 0)\n")
  local annots = annots_of(save(doc, "long.pdf"))
  T.eq(#annots, 4, "the refused ones are not on the page")
  T.eq(annots[1].Contents, "")
  T.eq(annots[2].Contents, long)
  T.eq(#annots[3].Contents, 2 + 2 * 65535)
  T.eq(annots[4].A.URI, uri)
  doc:Free()
end)

---------------------------------------------------------------------------
-- Arguments

-- The creators that take a rectangle, each called with rect at position 2
-- and valid other arguments.
local function rect_calls(page, doc)
  local parent = page:CreateTextAnnot(RECT, "parent", nil)
  return {
    { "CreateTextAnnot", "x", nil }, { "CreateLinkAnnot", page:CreateDestination() }, { "CreateURILinkAnnot", "u:x" },
    { "CreateWidgetAnnot" }, { "CreateTextMarkupAnnot", "x", nil, HPDF_ANNOT_SQUIGGLY },
    { "CreateHighlightAnnot", "x", nil }, { "CreateUnderlineAnnot", "x", nil }, { "CreateSquigglyAnnot", "x", nil },
    { "CreateStrikeOutAnnot", "x", nil }, { "CreatePopupAnnot", parent }, { "CreateStampAnnot", 0, "x", nil },
    { "CreateProjectionAnnot", "x", nil }, { "CreateSquareAnnot", "x", nil }, { "CreateCircleAnnot", "x", nil },
    { "CreateFreeTextAnnot", "x", doc:GetEncoder("StandardEncoding") },
  }
end

local function call_with_rect(page, c, rect)
  return page[c[1]](page, rect, table.unpack(c, 2, 4))
end

-- Rectangles the table reader refuses, with the error: the first field
-- missing in the order left, bottom, right, top is named.
local BAD_RECTS = {
  { name = "no right nor top", rect = { left = 0, bottom = 0 }, err = 'Table field "right" is missing' },
  { name = "bottom a string", rect = { left = 0, bottom = "low", right = 1, top = 1 }, err = 'Table field "bottom" is missing' },
  { name = "left a table", rect = { left = {}, bottom = 0, right = 1, top = 1 }, err = 'Table field "left" is missing' },
  { name = "top false", rect = { left = 0, bottom = 0, right = 1, top = false }, err = 'Table field "top" is missing' },
  { name = "a list", rect = { 0, 0, 1, 1 }, err = 'Table field "left" is missing' },
  { name = "not a table", rect = 5, err = "bad argument #2" },
}

T.cases("a bad rect table is refused before libHaru makes anything", BAD_RECTS, function(row)
  local doc, page = P.new_page()
  local calls = rect_calls(page, doc)
  for _, c in ipairs(calls) do
    local message = T.raises(function() call_with_rect(page, c, row.rect) end)
    T.truthy(message:find(row.err, 1, true), c[1] .. ": " .. message)
  end
  T.eq(doc:GetError(), 0)
  T.eq(#annots_of(save(doc, "bad_rect.pdf")), 1, "only the popups' parent")
  doc:Free()
end)

T.case("extra fields of a rect table are not read; numeric strings are numbers", function()
  local doc, page = P.new_page()
  for _, c in ipairs(rect_calls(page, doc)) do
    T.eq(kind_of(call_with_rect(page, c, { left = 10, bottom = "200", right = 100, top = 20, extra = {}, [1] = 5 })),
      "leafpress.tsm.annot", c[1])
  end
  local annots = annots_of(save(doc, "extra_fields.pdf"))
  for _, a in ipairs(annots) do T.eq(a.Rect, STORED) end
  doc:Free()
end)

T.case("arguments after the rect table are read first", function()
  local doc, page = P.new_page()
  local no_top = { left = 0, bottom = 0, right = 1 }
  T.raises(function() page:CreateTextAnnot(no_top, {}, nil) end, "bad argument #3 to 'CreateTextAnnot'", true)
  T.raises(function() page:CreateTextAnnot(no_top, "x") end, "Handle expected in argument 4!", true)
  T.raises(function() page:CreateStampAnnot(no_top, "a", "x", nil) end, "bad argument #3 to 'CreateStampAnnot'", true)
  T.raises(function() page:CreateTextMarkupAnnot(no_top, "x", nil) end, "bad argument #5", true)
  T.raises(function() page:CreateLinkAnnot(no_top, 1) end, "Handle expected in argument 3!", true)
  T.raises(function() page:CreatePopupAnnot(no_top, io.stdout) end, "HPDF handle expected in argument 3!", true)
  T.raises(function() page:CreateURILinkAnnot(no_top, "a\0b") end, "Text in argument 3 holds a zero byte", true)
  T.raises(function() page:CreateTextAnnot(no_top, "x", nil) end, 'Table field "top" is missing', true)
  T.eq(#annots_of(save(doc, "order.pdf")), 0)
  doc:Free()
end)

-- Each handle position with the values it refuses. make(doc, page, other)
-- builds the value; other is a second live document.
local function gone_document_object(make)
  return function()
    local gone = pdf.CreateDocument()
    local object = make(gone, gone:AddPage())
    gone:Free()
    return object
  end
end

local HANDLE_ARGUMENTS = {
  { name = "text encoder: a font", call = function(p, v) return p:CreateTextAnnot(RECT, "x", v) end,
    value = function(doc) return doc:GetFont("Helvetica") end, code = HPDF_INVALID_ENCODER },
  { name = "text encoder: another document's", call = function(p, v) return p:CreateTextAnnot(RECT, "x", v) end,
    value = function(_, _, other) return other:GetEncoder("WinAnsiEncoding") end, code = HPDF_INVALID_ENCODER },
  { name = "line encoder: a page", call = function(p, v) return p:CreateLineAnnot("x", v) end,
    value = function(_, page) return page end, code = HPDF_INVALID_ENCODER },
  { name = "line encoder: another document's", call = function(p, v) return p:CreateLineAnnot("x", v) end,
    value = function(_, _, other) return other:GetEncoder("StandardEncoding") end, code = HPDF_INVALID_ENCODER },
  { name = "markup encoder: the document", call = function(p, v) return p:CreateTextMarkupAnnot(RECT, "x", v, 8) end,
    value = function(doc) return doc end, code = HPDF_INVALID_ENCODER },
  { name = "free text encoder: another document's",
    call = function(p, v) return p:CreateFreeTextAnnot(RECT, "x", v) end,
    value = function(_, _, other) return other:GetEncoder("StandardEncoding") end, code = HPDF_INVALID_ENCODER },
  { name = "stamp encoder: a font", call = function(p, v) return p:CreateStampAnnot(RECT, 0, "x", v) end,
    value = function(doc) return doc:GetFont("Helvetica") end, raises = "Unexpected HPDF handle type in argument 5!" },
  { name = "stamp encoder: another document's", call = function(p, v) return p:CreateStampAnnot(RECT, 0, "x", v) end,
    value = function(_, _, other) return other:GetEncoder("StandardEncoding") end, code = HPDF_INVALID_ENCODER },
  { name = "projection encoder: a page", call = function(p, v) return p:CreateProjectionAnnot(RECT, "x", v) end,
    value = function(_, page) return page end, raises = "Unexpected HPDF handle type in argument 4!" },
  { name = "projection encoder: another document's",
    call = function(p, v) return p:CreateProjectionAnnot(RECT, "x", v) end,
    value = function(_, _, other) return other:GetEncoder("StandardEncoding") end, code = HPDF_INVALID_ENCODER },
  { name = "popup parent: nil", call = function(p, v) return p:CreatePopupAnnot(RECT, v) end,
    value = function() return nil end, code = HPDF_INVALID_OBJECT },
  { name = "popup parent: a destination", call = function(p, v) return p:CreatePopupAnnot(RECT, v) end,
    value = function(_, page) return page:CreateDestination() end, raises = "Unexpected HPDF handle type in argument 3!" },
  { name = "popup parent: another document's", call = function(p, v) return p:CreatePopupAnnot(RECT, v) end,
    value = function(_, _, other) return other:AddPage():CreateTextAnnot(RECT, "x", nil) end,
    code = HPDF_INVALID_OBJECT },
  { name = "popup parent: of a freed document", call = function(p, v) return p:CreatePopupAnnot(RECT, v) end,
    value = gone_document_object(function(_, page) return page:CreateTextAnnot(RECT, "x", nil) end),
    code = HPDF_INVALID_OBJECT },
  { name = "link destination: a font", call = function(p, v) return p:CreateLinkAnnot(RECT, v) end,
    value = function(doc) return doc:GetFont("Helvetica") end, code = HPDF_INVALID_DESTINATION },
  { name = "link destination: an encoder", call = function(p, v) return p:CreateLinkAnnot(RECT, v) end,
    value = function(doc) return doc:GetEncoder("StandardEncoding") end, code = HPDF_INVALID_DESTINATION },
  { name = "link destination: another document's", call = function(p, v) return p:CreateLinkAnnot(RECT, v) end,
    value = function(_, _, other) return other:AddPage():CreateDestination() end, code = HPDF_INVALID_DESTINATION },
  { name = "link destination: of a freed document", call = function(p, v) return p:CreateLinkAnnot(RECT, v) end,
    value = gone_document_object(function(_, page) return page:CreateDestination() end),
    code = HPDF_INVALID_DESTINATION },
  { name = "any handle: a userdata of another library", call = function(p, v) return p:CreateTextAnnot(RECT, "x", v) end,
    value = function() return io.stdout end, raises = "HPDF handle expected in argument 4!" },
  { name = "any handle: a number", call = function(p, v) return p:CreateSquareAnnot(RECT, "x", v) end,
    value = function() return 0 end, raises = "Handle expected in argument 4!" },
}

T.cases("a handle argument is refused and the page gets no annotation", HANDLE_ARGUMENTS, function(row)
  local doc, page = P.new_page()
  local other = pdf.CreateDocument()
  local value = row.value(doc, page, other)
  if row.code then
    P.haru_fails(doc, row.code, row.call, page, value)
  else
    T.raises(function() row.call(page, value) end, row.raises, true)
    T.eq(doc:GetError(), 0)
  end
  T.eq(other:GetError(), 0, "the other document is untouched")
  T.eq(#annots_of(save(doc, "refused_handle.pdf")), 0)
  doc:Free()
  other:Free()
end)

T.case("an encoder of a freed document is no encoder", function()
  local doc, page = P.new_page()
  local gone = pdf.CreateDocument()
  local encoder = gone:GetEncoder("WinAnsiEncoding")
  gone:Free()
  page:CreateTextAnnot(RECT, "plain \xE4", encoder)
  page:CreateStampAnnot(RECT, 0, "plain \xE4", encoder)
  local annots = annots_of(save(doc, "gone_encoder.pdf"))
  T.eq({ annots[1].Contents, annots[2].Contents }, { "plain \xE4", "plain \xE4" })
  doc:Free()
end)

T.cases("what is no page makes no annotation and no error", P.UNUSABLE_PAGES, function(row)
  local doc = pdf.CreateDocument()
  local real = doc:AddPage()
  local page = row.make(doc)
  local library = debug.getmetatable(real).__index
  local calls = rect_calls(real, doc)
  for _, c in ipairs(calls) do
    T.eq(table.pack(library[c[1]](page, RECT, table.unpack(c, 2, 4))), { n = 1 }, c[1])
  end
  T.eq(table.pack(library.CreateLineAnnot(page, "x", nil)), { n = 1 })
  T.eq(table.pack(library.CreateDestination(page)), { n = 1 })
  -- The index and rectangle checks come after the page's.
  T.eq(table.pack(library.CreateStampAnnot(page, RECT, 99, "x", nil)), { n = 1 })
  T.eq(table.pack(library.CreateTextMarkupAnnot(page, RECT, "x", nil, 99)), { n = 1 })
  T.eq(table.pack(library.CreateWidgetAnnot(page, { left = 0, bottom = 0, right = 1e6, top = 0 })), { n = 1 })
  T.eq(library.SetSlideShow(page, HPDF_TS_BOX_IN, 1, 1), HPDF_INVALID_PAGE)
  T.eq(doc:GetError(), 0)
  T.eq(#annots_of(save(doc, "no_page.pdf")), 1, "only the popups' parent")
  doc:Free()
end)

---------------------------------------------------------------------------
-- Values libHaru would write as garbage, or silently as 0

local VALUE_REFUSALS = {
  { name = "stamp 14", code = HPDF_ANNOT_INVALID_ICON, message = "An invalid icon was set. (detail 14)\n",
    call = function(p) return p:CreateStampAnnot(RECT, 14, "x", nil) end },
  { name = "stamp -1", code = HPDF_ANNOT_INVALID_ICON, call = function(p) return p:CreateStampAnnot(RECT, -1, "x", nil) end },
  { name = "stamp 1e12", code = HPDF_ANNOT_INVALID_ICON,
    call = function(p) return p:CreateStampAnnot(RECT, 1e12, "x", nil) end },
  { name = "subtype 17, the widget 2.3.0 does not know", code = HPDF_INVALID_PARAMETER,
    message = "An invalid value is set. (detail 17)\n",
    call = function(p) return p:CreateTextMarkupAnnot(RECT, "x", nil, HPDF_ANNOT_WIDGET) end },
  { name = "subtype Sound: no command gives the sound", code = HPDF_INVALID_PARAMETER,
    message = "An invalid value is set. (detail 2)\n",
    call = function(p) return p:CreateTextMarkupAnnot(RECT, "x", nil, HPDF_ANNOT_SOUND) end },
  { name = "subtype Ink: no command gives the paths", code = HPDF_INVALID_PARAMETER,
    call = function(p) return p:CreateTextMarkupAnnot(RECT, "x", nil, HPDF_ANNOT_INK) end },
  { name = "subtype FileAttachment: no command gives the file", code = HPDF_INVALID_PARAMETER,
    message = "An invalid value is set. (detail 11)\n",
    call = function(p) return p:CreateTextMarkupAnnot(RECT, "x", nil, HPDF_ANNOT_FILE_ATTACHMENT) end },
  { name = "subtype 3D: no command gives the 3D stream", code = HPDF_INVALID_PARAMETER,
    call = function(p) return p:CreateTextMarkupAnnot(RECT, "x", nil, HPDF_ANNOT_3D) end },
  { name = "subtype -1", code = HPDF_INVALID_PARAMETER,
    call = function(p) return p:CreateTextMarkupAnnot(RECT, "x", nil, -1) end },
  { name = "subtype 2^31", code = HPDF_INVALID_PARAMETER,
    call = function(p) return p:CreateTextMarkupAnnot(RECT, "x", nil, 2 ^ 31) end },
  { name = "right beyond 32767", code = HPDF_REAL_OUT_OF_RANGE,
    message = "The specified value is out of range. (detail 0)\n",
    call = function(p) return p:CreateTextAnnot({ left = 0, bottom = 0, right = 32767.5, top = 10 }, "x", nil) end },
  { name = "bottom beyond -32767", code = HPDF_REAL_OUT_OF_RANGE,
    call = function(p) return p:CreateWidgetAnnot({ left = 0, bottom = -40000, right = 1, top = 10 }) end },
  { name = "left NaN", code = HPDF_REAL_OUT_OF_RANGE,
    call = function(p) return p:CreateLinkAnnot({ left = 0 / 0, bottom = 0, right = 1, top = 10 }, nil) end },
  { name = "top infinite", code = HPDF_REAL_OUT_OF_RANGE,
    call = function(p) return p:CreateLinkAnnot({ left = 0, bottom = 0, right = 1, top = math.huge }, p:CreateDestination()) end },
  { name = "top 1e300", code = HPDF_REAL_OUT_OF_RANGE,
    call = function(p) return p:CreateStampAnnot({ left = 0, bottom = 0, right = 1, top = 1e300 }, 0, "x", nil) end },
}

T.cases("values libHaru cannot take are refused before anything is made", VALUE_REFUSALS, function(row)
  local doc, page = P.new_page()
  local message = P.haru_fails(doc, row.code, row.call, page)
  if row.message then T.eq(text_of(message), row.message) end
  T.eq(#annots_of(save(doc, "refused_value.pdf")), 0)
  doc:Free()
end)

T.case("rectangles at libHaru's limits are kept", function()
  local doc, page = P.new_page()
  page:CreateWidgetAnnot({ left = -32767, bottom = 32767, right = 32767, top = -32767 })
  page:CreateCircleAnnot({ left = 0.25, bottom = 1.5, right = -0.75, top = -2.5 }, "x", nil)
  local annots = annots_of(save(doc, "limits.pdf"))
  T.eq(annots[1].Rect, { -32767, -32767, 32767, 32767 })
  T.eq(annots[2].Rect, { 0.25, -2.5, -0.75, 1.5 })
  doc:Free()
end)

T.case("with raising turned off, a refused creator answers nil and leaves its code recorded", function()
  local doc, page = P.new_page()
  local other = pdf.CreateDocument()
  local foreign = other:GetEncoder("StandardEncoding")
  local cases = {
    { function() return page:CreateStampAnnot(RECT, 20, "x", nil) end, HPDF_ANNOT_INVALID_ICON },
    { function() return page:CreateTextMarkupAnnot(RECT, "x", nil, 30) end, HPDF_INVALID_PARAMETER },
    { function() return page:CreateWidgetAnnot({ left = 0, bottom = 0, right = 0 / 0, top = 0 }) end,
      HPDF_REAL_OUT_OF_RANGE },
    { function() return page:CreateTextAnnot(RECT, "x", foreign) end, HPDF_INVALID_ENCODER },
    { function() return page:CreateLinkAnnot(RECT, other:AddPage():CreateDestination()) end,
      HPDF_INVALID_DESTINATION },
    { function() return page:CreatePopupAnnot(RECT, nil) end, HPDF_INVALID_OBJECT },
  }
  P.check_unraised_refusals(doc, cases, true)
  T.eq(#annots_of(save(doc, "unraised.pdf")), 0)
  doc:Free()
  other:Free()
end)

---------------------------------------------------------------------------
-- Transitions

-- Each style's transition dictionary as the PDF reference names it.
local TRANSITIONS = {
  { style = HPDF_TS_WIPE_RIGHT, S = "/Wipe", Di = 0 },
  { style = HPDF_TS_WIPE_UP, S = "/Wipe", Di = 90 },
  { style = HPDF_TS_WIPE_LEFT, S = "/Wipe", Di = 180 },
  { style = HPDF_TS_WIPE_DOWN, S = "/Wipe", Di = 270 },
  { style = HPDF_TS_BARN_DOORS_HORIZONTAL_OUT, S = "/Split", Dm = "/H", M = "/O" },
  { style = HPDF_TS_BARN_DOORS_HORIZONTAL_IN, S = "/Split", Dm = "/H", M = "/I" },
  { style = HPDF_TS_BARN_DOORS_VERTICAL_OUT, S = "/Split", Dm = "/V", M = "/O" },
  { style = HPDF_TS_BARN_DOORS_VERTICAL_IN, S = "/Split", Dm = "/V", M = "/I" },
  { style = HPDF_TS_BOX_OUT, S = "/Box", M = "/O" },
  { style = HPDF_TS_BOX_IN, S = "/Box", M = "/I" },
  { style = HPDF_TS_BLINDS_HORIZONTAL, S = "/Blinds", Dm = "/H" },
  { style = HPDF_TS_BLINDS_VERTICAL, S = "/Blinds", Dm = "/V" },
  { style = HPDF_TS_DISSOLVE, S = "/Dissolve" },
  { style = HPDF_TS_GLITTER_RIGHT, S = "/Glitter", Di = 0 },
  { style = HPDF_TS_GLITTER_DOWN, S = "/Glitter", Di = 270 },
  { style = HPDF_TS_GLITTER_TOP_LEFT_TO_BOTTOM_RIGHT, S = "/Glitter", Di = 315 },
  { style = HPDF_TS_REPLACE, S = "/R" },
}

T.case("every transition style writes its /Trans and the page's /Dur", function()
  local doc = pdf.CreateDocument()
  for i, t in ipairs(TRANSITIONS) do
    T.eq(doc:AddPage():SetSlideShow(t.style, i + 0.5, i / 4), 0)
  end
  local snapshot = save(doc, "transitions.pdf")
  for i, t in ipairs(TRANSITIONS) do
    local page = snapshot.pages[i].dict
    T.eq(page.Dur, i + 0.5)
    T.eq(page.Trans, { Type = "/Trans", S = t.S, Di = t.Di, Dm = t.Dm, M = t.M, D = i / 4 }, "style " .. t.style)
  end
  doc:Free()
end)

T.case("a later transition replaces the earlier one", function()
  local doc, page = P.new_page()
  page:SetSlideShow(HPDF_TS_BOX_OUT, 3, 1)
  page:SetSlideShow(HPDF_TS_WIPE_DOWN, 2, 0)
  local dict = save(doc, "replaced.pdf").pages[1].dict
  T.eq({ dict.Dur, dict.Trans }, { 2, { Type = "/Trans", S = "/Wipe", Di = 270, D = 0 } })
  doc:Free()
end)

T.case("times below 0 or not finite are raised; the page keeps its transition", function()
  local doc, page = P.new_page()
  T.eq(page:SetSlideShow(HPDF_TS_DISSOLVE, 5, 1), 0)
  for _, bad in ipairs { -1, 0 / 0, -math.huge, math.huge } do
    P.haru_fails(doc, HPDF_PAGE_INVALID_DISPLAY_TIME, page.SetSlideShow, page, HPDF_TS_BOX_IN, bad, 1)
    P.haru_fails(doc, HPDF_PAGE_INVALID_TRANSITION_TIME, page.SetSlideShow, page, HPDF_TS_BOX_IN, 1, bad)
  end
  -- libHaru tests the times before the style.
  P.haru_fails(doc, HPDF_PAGE_INVALID_DISPLAY_TIME, page.SetSlideShow, page, 99, -1, 1)
  local dict = save(doc, "bad_times.pdf").pages[1].dict
  T.eq({ dict.Dur, dict.Trans }, { 5, { Type = "/Trans", S = "/Dissolve", D = 1 } })
  doc:Free()
end)

T.case("a style outside 0 to 16 answers 4217 and leaves it recorded, as libHaru 2.3.0 does", function()
  local doc, page = P.new_page()
  page:SetSlideShow(HPDF_TS_BLINDS_VERTICAL, 4, 2)
  for _, style in ipairs { 17, -1, 1e12, -1e12 } do
    T.eq(page:SetSlideShow(style, 5, 1), HPDF_INVALID_PAGE_SLIDESHOW_TYPE, "style " .. style)
    T.eq(doc:GetError(), HPDF_INVALID_PAGE_SLIDESHOW_TYPE)
    -- The document refuses work until the code is reset.
    T.raises(function() page:MoveTo(1, 1) end, "HPDF error 0x1079, detail 0", true)
    doc:ResetError()
  end
  local dict = save(doc, "bad_style.pdf").pages[1].dict
  T.eq({ dict.Dur, dict.Trans }, { 4, { Type = "/Trans", S = "/Blinds", Dm = "/V", D = 2 } })
  doc:Free()
end)

-- libHaru 2.3.0 would answer success, leave 4183 recorded and write a
-- number from memory it never set.
T.case("a time beyond 32767 is refused with 4183; the page keeps its transition", function()
  local doc, page = P.new_page()
  page:SetSlideShow(HPDF_TS_WIPE_UP, 7, 1)
  P.haru_fails(doc, HPDF_REAL_OUT_OF_RANGE, page.SetSlideShow, page, HPDF_TS_DISSOLVE, 40000, 1)
  P.haru_fails(doc, HPDF_REAL_OUT_OF_RANGE, page.SetSlideShow, page, HPDF_TS_DISSOLVE, 3, 32767.5)
  -- Negative times and bad styles are libHaru's to refuse, in its order.
  P.haru_fails(doc, HPDF_PAGE_INVALID_TRANSITION_TIME, page.SetSlideShow, page, HPDF_TS_DISSOLVE, 40000, -1)
  P.check_unraised_refusals(doc, {
    { function() return page:SetSlideShow(HPDF_TS_DISSOLVE, 1e6, 1) end, HPDF_REAL_OUT_OF_RANGE },
    { function() return page:SetSlideShow(99, 1, 1) end, HPDF_INVALID_PAGE_SLIDESHOW_TYPE },
  })
  T.eq(page:SetSlideShow(HPDF_TS_DISSOLVE, 32767, 32767), 0)
  page:SetSlideShow(HPDF_TS_WIPE_UP, 7, 1)
  local dict = save(doc, "long_times.pdf").pages[1].dict
  T.eq({ dict.Dur, dict.Trans }, { 7, { Type = "/Trans", S = "/Wipe", Di = 90, D = 1 } })
  doc:Free()
end)

---------------------------------------------------------------------------
-- Destinations of pages

T.case("each destination is a new one that shows its page whole", function()
  local doc = pdf.CreateDocument()
  local first, second = doc:AddPage(), doc:AddPage()
  local a, b = second:CreateDestination(), second:CreateDestination()
  T.eq({ kind_of(a), kind_of(b) }, { "leafpress.tsm.dest", "leafpress.tsm.dest" })
  a:SetFitH(100)
  first:CreateLinkAnnot(RECT, a)
  first:CreateLinkAnnot(RECT, b)
  local snapshot, path = save(doc, "destinations.pdf")
  local annots = annots_of(snapshot)
  T.truthy(annots[1].Dest ~= annots[2].Dest, "two destinations")
  T.truthy(rawequal(annots[1].Dest[1], snapshot.pages[2].dict) and rawequal(annots[2].Dest[1], snapshot.pages[2].dict))
  T.eq({ annots[1].Dest[2], annots[1].Dest[3], annots[2].Dest[2] }, { "/FitH", 100, "/Fit" })
  local links = P.mupdf_view(path)[1].links
  T.eq({ links[1].page, links[2].page }, { 2, 2 })
  doc:Free()
end)

---------------------------------------------------------------------------
-- The example

T.case("examples/annotations.lua shows every kind, each beside its label", function()
  local path = T.tmp("annotations-example.pdf")
  local code, printed = T.host_run { script = T.source("examples/annotations.lua"), args = { path } }
  T.eq(code, 0, printed)
  T.qpdf_check(path)
  local kinds = {}
  for _, a in ipairs(annots_of(inspect.open(path))) do kinds[a.Subtype] = (kinds[a.Subtype] or 0) + 1 end
  T.eq(kinds, { ["/Text"] = 1, ["/Popup"] = 1, ["/FreeText"] = 1, ["/Link"] = 2, ["/Widget"] = 1,
    ["/Highlight"] = 2, ["/Underline"] = 1, ["/Squiggly"] = 1, ["/StrikeOut"] = 1, ["/Stamp"] = 1,
    ["/Square"] = 1, ["/Circle"] = 1, ["/Line"] = 1, ["/Projection"] = 1 })
  local text = T.pdftotext(path)
  for _, row in ipairs(CREATORS) do
    local name = row.name:match("^%a+")
    T.truthy(text:find(name, 1, true), "the label " .. name)
  end
  local page = P.mupdf_view(path)[1]
  T.eq({ #page.widgets, page.links[1].page, page.links[2].uri }, { 1, 2, "https://example.org/" })
end)

T.run()
