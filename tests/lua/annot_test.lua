-- The annot methods: each entry as a reader finds it in the written file
-- (border, colours, icon, open state, the markup, free-text and line
-- entries), libHaru's subtype checks, the answers it gives without raising,
-- and the refusals of what libHaru would write wrongly or read past: no
-- annotation, another kind or document, numbers it cannot write, texts
-- beyond its limit, indexes past its tables, dates it would garble.
local T = require("testing")
local P = require("pdftest")

local save, haru_fails = P.save, P.haru_fails
local nan = 0 / 0
local RECT = { left = 100, bottom = 600, right = 300, top = 700 }

-- A document, its page, and an annotation of each kind the methods act on.
local function annotations()
  local doc, page = P.new_page()
  local a = {
    text = page:CreateTextAnnot(RECT, "note", nil),
    link = page:CreateLinkAnnot(RECT, page:CreateDestination()),
    highlight = page:CreateHighlightAnnot(RECT, "marked", nil),
    square = page:CreateSquareAnnot(RECT, "box", nil),
    freetext = page:CreateFreeTextAnnot(RECT, "free", nil),
    line = page:CreateLineAnnot("line", nil),
  }
  a.popup = page:CreatePopupAnnot(RECT, a.text)
  return doc, page, a
end

-- The annotations of a saved page by their /Contents (a popup has none:
-- it is found as "popup").
local function by_contents(snapshot, index)
  local found = {}
  for _, annot in ipairs(snapshot.pages[index or 1].dict.Annots or {}) do
    found[annot.Contents or annot.Subtype:sub(2):lower()] = annot
  end
  return found
end

-- Saves doc and answers the entries of the annotation whose contents are
-- text.
local function saved(doc, name, text)
  local annot = by_contents(save(doc, name))[text]
  T.truthy(annot, "an annotation with contents " .. tostring(text))
  return annot
end

---------------------------------------------------------------------------
-- Borders

T.case("link border: width and the dash when both parts are given", function()
  local doc, page = P.new_page()
  local dest = page:CreateDestination()
  local rows = {
    { "dashed", { 2, 3, 1 }, { 0, 0, 2, { 3, 1 } } },
    { "low 16 bits", { 1.5, 65536 + 3, 65536 * 2 + 4 }, { 0, 0, 1.5, { 3, 4 } } },
    { "no gap, no dash", { 3, 5, 0 }, { 0, 0, 3 } },
    { "no dash, no dash array", { 0, 0, 4 }, { 0, 0, 0 } },
  }
  for _, row in ipairs(rows) do
    local link = page:CreateLinkAnnot(RECT, dest)
    T.eq(link:SetLinkAnnotBorderStyle(table.unpack(row[2])), 0, row[1])
  end
  local annots = save(doc, "link-border.pdf").pages[1].dict.Annots
  for i, row in ipairs(rows) do T.eq(annots[i].Border, row[3], row[1]) end
end)

T.case("link border: a width below 0 or one libHaru cannot write is refused", function()
  local doc, page = P.new_page()
  local link = page:CreateLinkAnnot(RECT, page:CreateDestination())
  for _, width in ipairs({ -1, nan, math.huge, -math.huge, 32768, 1e30 }) do
    haru_fails(doc, HPDF_INVALID_PARAMETER, link.SetLinkAnnotBorderStyle, link, width, 3, 1)
  end
  T.eq(link:SetLinkAnnotBorderStyle(32767, 3, 1), 0)
  T.eq(save(doc, "link-border-refused.pdf").pages[1].dict.Annots[1].Border, { 0, 0, 32767, { 3, 1 } })
end)

T.case("border style: subtype, width written when not 1, dash only when dashed", function()
  local doc, page = P.new_page()
  local rows = {
    { "solid, width 1", { HPDF_BS_SOLID, 1, 0, 0, 0 }, { S = "/S" } },
    { "dashed", { HPDF_BS_DASHED, 2, 3, 1, 0 }, { S = "/D", W = 2, Type = "/Border", D = { 3, 1 } } },
    { "beveled", { HPDF_BS_BEVELED, 3, 3, 1, 0 }, { S = "/B", W = 3 } },
    { "inset", { HPDF_BS_INSET, 0.5, 0, 0, 0 }, { S = "/I", W = 0.5 } },
    { "underlined", { HPDF_BS_UNDERLINED, 0, 0, 0, 0 }, { S = "/U", W = 0 } },
    { "dash values keep their low 16 bits", { HPDF_BS_DASHED, 1, 65536 + 6, 65536 + 2, 65536 * 8 },
      { S = "/D", Type = "/Border", D = { 6, 2 } } },
  }
  for i, row in ipairs(rows) do
    local annot = page:CreateSquareAnnot(RECT, "row " .. i, nil)
    T.eq(annot:SetBorderStyle(table.unpack(row[2])), 0, row[1])
  end
  local found = by_contents(save(doc, "border-style.pdf"))
  for i, row in ipairs(rows) do T.eq(found["row " .. i].BS, row[3], row[1]) end
end)

-- A phase p shifts the pattern on, off by p mod (on + off): begun inside
-- the dash, the rest of the dash, the gap, the part skipped and a gap of 0;
-- begun inside the gap, a dash of 0, the rest of the gap, the dash and the
-- part of the gap skipped.
T.case("border style: a dash phase is written as the pattern it shifts", function()
  local doc, page = P.new_page()
  local rows = {
    { on = 3, off = 1, phase = 0, dash = { 3, 1 } },
    { on = 3, off = 1, phase = 1, dash = { 2, 1, 1, 0 } },
    { on = 3, off = 1, phase = 3, dash = { 0, 1, 3, 0 } },
    { on = 3, off = 1, phase = 4, dash = { 3, 1 } },
    { on = 3, off = 1, phase = 6, dash = { 1, 1, 2, 0 } },
    { on = 2, off = 5, phase = 4, dash = { 0, 3, 2, 2 } },
    { on = 0, off = 4, phase = 1, dash = { 0, 3, 0, 1 } },
    { on = 4, off = 0, phase = 1, dash = { 3, 0, 1, 0 } },
    { on = 2, off = 2, phase = 65535, dash = { 0, 1, 2, 1 } },
  }
  for i, row in ipairs(rows) do
    local annot = page:CreateSquareAnnot(RECT, "row " .. i, nil)
    T.eq(annot:SetBorderStyle(HPDF_BS_DASHED, 1, row.on, row.off, row.phase), 0)
  end
  -- Only the dashed style has a dash array to shift.
  T.eq(page:CreateSquareAnnot(RECT, "solid", nil):SetBorderStyle(HPDF_BS_SOLID, 1, 3, 1, 2), 0)
  local found = by_contents(save(doc, "border-phase.pdf"))
  for i, row in ipairs(rows) do
    T.eq(found["row " .. i].BS.D, row.dash, string.format("on %d off %d phase %d", row.on, row.off, row.phase))
  end
  T.eq(found.solid.BS, { S = "/S" })
end)

T.case("border style: refusals of the dash and the width", function()
  local doc, page = P.new_page()
  local annot = page:CreateSquareAnnot(RECT, "box", nil)
  -- No dash and no gap is no dash array; dashes beyond libHaru's limit of
  -- numbers, and widths it cannot write.
  haru_fails(doc, HPDF_INVALID_PARAMETER, annot.SetBorderStyle, annot, HPDF_BS_DASHED, 1, 0, 0, 0)
  haru_fails(doc, HPDF_INVALID_PARAMETER, annot.SetBorderStyle, annot, HPDF_BS_DASHED, 1, 65536, 65536, 3)
  haru_fails(doc, HPDF_REAL_OUT_OF_RANGE, annot.SetBorderStyle, annot, HPDF_BS_DASHED, 1, 32768, 1, 0)
  haru_fails(doc, HPDF_REAL_OUT_OF_RANGE, annot.SetBorderStyle, annot, HPDF_BS_DASHED, 1, 1, 40000, 0)
  for _, width in ipairs({ nan, math.huge, -math.huge, 32768, -32768 }) do
    haru_fails(doc, HPDF_REAL_OUT_OF_RANGE, annot.SetBorderStyle, annot, HPDF_BS_SOLID, width, 0, 0, 0)
  end
  -- The solid style does not use the dash values.
  T.eq(annot:SetBorderStyle(HPDF_BS_SOLID, 32767, 0, 0, 0), 0)
  T.eq(annot:SetBorderStyle(HPDF_BS_BEVELED, 2, 40000, 40000, 7), 0)
  T.eq(saved(doc, "border-refused.pdf", "box").BS, { S = "/B", W = 2 })
end)

-- libHaru answers a subtype outside its five without raising, and has
-- given the annotation an empty border style by then.
T.case("border style: a subtype outside 0 to 4 answers 4211 and leaves an empty style", function()
  local doc, page = P.new_page()
  local annot = page:CreateSquareAnnot(RECT, "box", nil)
  T.eq(annot:SetBorderStyle(HPDF_BS_DASHED, 2, 3, 1, 0), 0)
  for _, subtype in ipairs({ 5, -1, 1000 }) do
    T.eq(annot:SetBorderStyle(subtype, 2, 3, 1, 0), HPDF_ANNOT_INVALID_BORDER_STYLE)
    T.eq(doc:GetError(), HPDF_ANNOT_INVALID_BORDER_STYLE)
    -- Recorded, it blocks what follows until it is cleared.
    T.raises(function() page:MoveTo(1, 1) end, "An invalid border-style was set.", true)
    doc:ResetError()
  end
  T.eq(saved(doc, "border-subtype.pdf", "box").BS, {})
end)

---------------------------------------------------------------------------
-- Colours

T.case("colours and interior colours are written as given, in single precision", function()
  local doc, page, a = annotations()
  local cases = {
    { "text", "SetRGBColor", { r = 0.1, g = 0.5, b = 1 }, "C", { 0.1, 0.5, 1 } },
    { "link", "SetCMYKColor", { c = 0, m = 0.25, y = 0.75, k = 1 }, "C", { 0, 0.25, 0.75, 1 } },
    { "highlight", "SetGrayColor", 0.3, "C", { 0.3 } },
    { "square", "SetNoColor", nil, "C", {} },
    { "square", "SetMarkupAnnotInteriorRGBColor", { r = 1, g = 0, b = 0.2 }, "IC", { 1, 0, 0.2 } },
    { "freetext", "SetMarkupAnnotInteriorCMYKColor", { c = 0.9, m = 0.8, y = 0.7, k = 0.6 }, "IC",
      { 0.9, 0.8, 0.7, 0.6 } },
    { "text", "SetMarkupAnnotInteriorGrayColor", 0.6, "IC", { 0.6 } },
    { "highlight", "SetMarkupAnnotInteriorTransparent", nil, "IC", {} },
  }
  for _, c in ipairs(cases) do
    local annot = a[c[1]]
    T.eq(annot[c[2]](annot, c[3]), 0, c[2])
  end
  local found = by_contents(save(doc, "colours.pdf"))
  local contents = { text = "note", link = "link", highlight = "marked", square = "box", freetext = "free" }
  for _, c in ipairs(cases) do
    local annot = found[contents[c[1]]]
    -- libHaru writes a few decimals; the values are the floats of the script's numbers.
    T.near(annot[c[4]], c[5], 1e-4, c[2])
  end
end)

T.case("a colour table with a missing field is refused before anything is written", function()
  local doc, page, a = annotations()
  T.eq(a.text:SetRGBColor({ r = 0, g = 0, b = 1 }), 0)
  T.raises(function() a.text:SetRGBColor({ r = 1, g = 1 }) end, 'Table field "b" is missing', true)
  T.raises(function() a.text:SetCMYKColor({ c = 1, m = 1, k = 1 }) end, 'Table field "y" is missing', true)
  T.raises(function() a.text:SetMarkupAnnotInteriorRGBColor({ g = 1, b = 1, r = "red" }) end,
    'Table field "r" is missing', true)
  T.raises(function() a.text:SetRGBColor(0.5) end, "bad argument #2 to 'SetRGBColor'", true)
  local note = saved(doc, "colour-missing.pdf", "note")
  T.eq(note.C, { 0, 0, 1 })
  T.eq(note.IC, nil)
end)

---------------------------------------------------------------------------
-- Text and popup annotations

T.case("text annotation icons, by the seven names", function()
  local doc, page = P.new_page()
  local names = { "/Comment", "/Key", "/Note", "/Help", "/NewParagraph", "/Paragraph", "/Insert" }
  local constants = { HPDF_ANNOT_ICON_COMMENT, HPDF_ANNOT_ICON_KEY, HPDF_ANNOT_ICON_NOTE, HPDF_ANNOT_ICON_HELP,
    HPDF_ANNOT_ICON_NEW_PARAGRAPH, HPDF_ANNOT_ICON_PARAGRAPH, HPDF_ANNOT_ICON_INSERT }
  for i, icon in ipairs(constants) do
    T.eq(page:CreateTextAnnot(RECT, "icon " .. i, nil):SetTextAnnotIcon(icon), 0)
  end
  local note = page:CreateTextAnnot(RECT, "out of range", nil)
  for _, icon in ipairs({ 7, -1, 100 }) do
    haru_fails(doc, HPDF_ANNOT_INVALID_ICON, note.SetTextAnnotIcon, note, icon)
  end
  local found = by_contents(save(doc, "icons.pdf"))
  for i, name in ipairs(names) do T.eq(found["icon " .. i].Name, name) end
  T.eq(found["out of range"].Name, nil)
end)

T.case("open state of text and popup annotations: any integer but 0 is true", function()
  local doc, page, a = annotations()
  local second = page:CreateTextAnnot(RECT, "second", nil)
  T.eq(a.text:SetTextAnnotOpened(2), 0)
  T.eq(second:SetTextAnnotOpened(0.7), 0)
  T.eq(a.popup:SetPopupAnnotOpened(-1), 0)
  local found = by_contents(save(doc, "opened.pdf"))
  T.eq(found.note.Open, true)
  T.eq(found.second.Open, false)
  T.eq(found.popup.Open, true)
  T.eq(found.popup.Parent, found.note)
end)

T.case("link highlight modes", function()
  local doc, page = P.new_page()
  local dest = page:CreateDestination()
  local rows = { { HPDF_ANNOT_NO_HIGHLIGHT, "/N" }, { HPDF_ANNOT_INVERT_BOX, nil },
    { HPDF_ANNOT_INVERT_BORDER, "/O" }, { HPDF_ANNOT_DOWN_APPEARANCE, "/P" } }
  for _, row in ipairs(rows) do T.eq(page:CreateLinkAnnot(RECT, dest):SetLinkAnnotHighlightMode(row[1]), 0) end
  local annots = save(doc, "highlight-modes.pdf").pages[1].dict.Annots
  for i, row in ipairs(rows) do T.eq(annots[i].H, row[2], "mode " .. row[1]) end
end)

-- libHaru checks the subtype in five methods; the others take any
-- annotation.
T.case("the five subtype checks raise 4124 on an annotation of another subtype", function()
  local doc, page, a = annotations()
  local checks = {
    { a.text, "SetLinkAnnotHighlightMode", HPDF_ANNOT_INVERT_BORDER },
    { a.popup, "SetLinkAnnotBorderStyle", 1, 2, 3 },
    { a.link, "SetTextAnnotIcon", HPDF_ANNOT_ICON_KEY },
    { a.popup, "SetTextAnnotOpened", 1 },
    { a.text, "SetPopupAnnotOpened", 1 },
  }
  for _, c in ipairs(checks) do
    haru_fails(doc, HPDF_INVALID_ANNOTATION, c[1][c[2]], c[1], table.unpack(c, 3))
  end
  T.eq(a.text:SetRGBColor({ r = 1, g = 0, b = 0 }), 0)
  T.eq(a.link:SetMarkupAnnotTitle("any annotation"), 0)
  local found = by_contents(save(doc, "subtypes.pdf"))
  T.eq(found.note.C, { 1, 0, 0 })
  T.eq(found.note.H, nil)
  T.eq(found.note.Open, nil)
end)

---------------------------------------------------------------------------
-- Markup annotations

T.case("markup entries: title, subject, creation date, transparency, popup, rect diff, cloud", function()
  local doc, page, a = annotations()
  local hl = a.highlight
  T.eq(hl:SetMarkupAnnotTitle("Reviewer"), 0)
  T.eq(hl:SetMarkupAnnotSubject("Wording"), 0)
  T.eq(hl:SetMarkupAnnotCreationDate({ year = 2024, month = 2, day = 29, hour = 23, minutes = 59, seconds = 58,
    ind = "+", off_hour = 5, off_minutes = 30 }), 0)
  T.eq(hl:SetMarkupAnnotTransparency(0.25), 0)
  T.eq(hl:SetMarkupAnnotPopup(a.popup), 0)
  T.eq(hl:SetMarkupAnnotRectDiff({ left = 1, bottom = 9, right = 3, top = 2 }), 0)
  T.eq(hl:SetMarkupAnnotCloudEffect(2), 0)
  T.eq(a.text:SetMarkupAnnotCreationDate({ year = 1999, month = 12, day = 31, hour = 0, minutes = 0,
    seconds = 0, ind = " ", off_hour = 7 }), 0)
  T.eq(a.square:SetMarkupAnnotCreationDate({ year = 0, month = 1, day = 1, hour = 0, minutes = 0, seconds = 0,
    ind = "Z" }), 0)
  local found = by_contents(save(doc, "markup.pdf"))
  local m = found.marked
  T.eq({ m.T, m.Subj, m.CreationDate, m.CA, m.RD, m.BE },
       { "Reviewer", "Wording", "D:20240229235958+05'30'", 0.25, { 1, 2, 3, 9 }, { S = "/C", I = 2 } })
  T.eq(m.Popup, found.popup)
  -- A blank relation writes no offsets.
  T.eq(found.note.CreationDate, "D:19991231000000")
  T.eq(found.box.CreationDate, "D:00000101000000Z00'00'")
end)

T.case("intents, by their seven names", function()
  local doc, page = P.new_page()
  local names = { "/FreeTextCallout", "/FreeTextTypeWriter", "/LineArrow", "/LineDimension", "/PolygonCloud",
    "/PolyLineDimension", "/PolygonDimension" }
  local constants = { HPDF_ANNOT_INTENT_FREETEXTCALLOUT, HPDF_ANNOT_INTENT_FREETEXTTYPEWRITER,
    HPDF_ANNOT_INTENT_LINEARROW, HPDF_ANNOT_INTENT_LINEDIMENSION, HPDF_ANNOT_INTENT_POLYGONCLOUD,
    HPDF_ANNOT_INTENT_POLYLINEDIMENSION, HPDF_ANNOT_INTENT_POLYGONDIMENSION }
  for i, intent in ipairs(constants) do
    T.eq(page:CreateFreeTextAnnot(RECT, "intent " .. i, nil):SetMarkupAnnotIntent(intent), 0)
  end
  local found = by_contents(save(doc, "intents.pdf"))
  for i, name in ipairs(names) do T.eq(found["intent " .. i].IT, name) end
end)

T.case("quad points are written in the order of the arguments", function()
  local doc, page, a = annotations()
  T.eq(a.highlight:SetMarkupAnnotQuadPoints({ x = 100, y = 600 }, { x = 300, y = 601 }, { x = 302, y = 700 },
    { x = 99.5, y = 699 }), 0)
  T.eq(saved(doc, "quadpoints.pdf", "marked").QuadPoints, { 100, 600, 300, 601, 302, 700, 99.5, 699 })
  T.raises(function() a.highlight:SetMarkupAnnotQuadPoints({ x = 1, y = 1 }, { x = 1, y = 1 }, { x = 1 }) end,
    'Table field "y" is missing', true)
  T.raises(function() a.highlight:SetMarkupAnnotQuadPoints({ x = 1, y = 1 }, { x = 1, y = 1 }, { x = 1, y = 1 }) end,
    "bad argument #5 to 'SetMarkupAnnotQuadPoints'", true)
end)

---------------------------------------------------------------------------
-- Free-text and line annotations

T.case("free text: line endings, callout lines and default style", function()
  local doc, page, a = annotations()
  local two = page:CreateFreeTextAnnot(RECT, "two", nil)
  T.eq(a.freetext:SetFreeTextAnnotLineEndingStyle(HPDF_LINE_ANNOT_OPENARROW, HPDF_LINE_ANNOT_SLASH), 0)
  T.eq(a.freetext:SetFreeTextAnnot3PointCalloutLine({ x = 10, y = 20 }, { x = 30, y = 40 }, { x = 50, y = 60 }), 0)
  T.eq(a.freetext:SetFreeTextAnnotDefaultStyle("font: 12pt Helvetica"), 0)
  T.eq(two:SetFreeTextAnnot2PointCalloutLine({ x = -5, y = 7.5 }, { x = 90, y = 80 }), 0)
  local found = by_contents(save(doc, "freetext.pdf"))
  T.eq({ found.free.LE, found.free.CL, found.free.DS },
       { { "/OpenArrow", "/Slash" }, { 10, 20, 30, 40, 50, 60 }, "font: 12pt Helvetica" })
  T.eq(found.two.CL, { -5, 7.5, 90, 80 })
end)

T.case("line ending styles, by their ten names", function()
  local doc, page = P.new_page()
  local names = { "/None", "/Square", "/Circle", "/Diamond", "/OpenArrow", "/ClosedArrow", "/Butt", "/ROpenArrow",
    "/RClosedArrow", "/Slash" }
  for style = 0, 9 do
    local line = page:CreateLineAnnot("style " .. style, nil)
    T.eq(line:SetLineAnnotPosition({ x = 0, y = 0 }, style, { x = 1, y = 1 }, 9 - style), 0)
  end
  local found = by_contents(save(doc, "line-endings.pdf"))
  for style = 0, 9 do T.eq(found["style " .. style].LE, { names[style + 1], names[10 - style] }) end
end)

T.case("line: end points, leader and caption", function()
  local doc, page, a = annotations()
  local plain = page:CreateLineAnnot("plain", nil)
  T.eq(a.line:SetLineAnnotPosition({ x = 100, y = 500 }, HPDF_LINE_ANNOT_CIRCLE, { x = 400, y = 520.5 },
    HPDF_LINE_ANNOT_CLOSEDARROW), 0)
  T.eq(a.line:SetLineAnnotLeader(10, 5, 2), 0)
  T.eq(a.line:SetLineAnnotCaption(1, HPDF_LINE_ANNOT_CAP_TOP, 4, -3), 0)
  T.eq(plain:SetLineAnnotCaption(0, HPDF_LINE_ANNOT_CAP_INLINE, 0, 0), 0)
  local found = by_contents(save(doc, "line.pdf"))
  local l = found.line
  T.eq({ l.L, l.LE, l.LL, l.LLE, l.LLO, l.Cap, l.CP, l.CO },
       { { 100, 500, 400, 520.5 }, { "/Circle", "/ClosedArrow" }, 10, 5, 2, true, "/Top", { 4, -3 } })
  T.eq({ found.plain.Cap, found.plain.CP, found.plain.CO }, { false, "/Inline", { 0, 0 } })
end)

---------------------------------------------------------------------------
-- Answers without raising

-- libHaru answers these with a status and records the code without
-- raising; the document then refuses work until the code is cleared.
T.case("statuses libHaru answers without raising, and the state they leave", function()
  local doc, page, a = annotations()
  local date = { year = 2024, month = 1, day = 1, hour = 12, minutes = 0, seconds = 0, ind = "Z" }
  local function with(changes)
    local d = {}
    for k, v in pairs(date) do d[k] = v end
    for k, v in pairs(changes) do d[k] = v end
    return d
  end
  T.eq(a.text:SetMarkupAnnotCreationDate(date), 0)
  local rows = {
    { "month 13", with { month = 13 } },
    { "February 30", with { month = 2, day = 30 } },
    { "29 February of 2023", with { month = 2, day = 29, year = 2023 } },
    { "hour 24", with { hour = 24 } },
    { "relation x", with { ind = "x" } },
    { "offset of 24 hours", with { off_hour = 24 } },
    -- Refused here: libHaru would write them as the digits of another number.
    { "a negative hour", with { hour = -5 } },
    { "negative minutes", with { minutes = -1 } },
    { "negative seconds", with { seconds = -1 } },
    { "a negative offset", with { off_hour = -3 } },
    { "negative offset minutes", with { off_minutes = -4 } },
    { "year -1", with { year = -1 } },
    { "year 10000", with { year = 10000 } },
  }
  for _, row in ipairs(rows) do
    T.eq(a.text:SetMarkupAnnotCreationDate(row[2]), HPDF_INVALID_DATE_TIME, row[1])
    T.eq(doc:GetError(), HPDF_INVALID_DATE_TIME, row[1])
    T.raises(function() page:MoveTo(1, 1) end, "An invalid date-time value was set.", true)
    doc:ResetError()
  end
  -- No popup: an invalid object.
  T.eq(a.text:SetMarkupAnnotPopup(nil), HPDF_INVALID_OBJECT)
  T.eq(doc:GetError(), HPDF_INVALID_OBJECT)
  doc:ResetError()
  local note = saved(doc, "silent.pdf", "note")
  T.eq(note.CreationDate, "D:20240101120000Z00'00'")
  T.eq(note.Popup, nil)
end)

---------------------------------------------------------------------------
-- Refusals

-- Every method with arguments that libHaru accepts, so that only the
-- annotation argument decides.
local function calls_of(a)
  local point = { x = 1, y = 2 }
  return {
    { "SetLinkAnnotHighlightMode", 0, checked = true },
    { "SetLinkAnnotBorderStyle", 1, 3, 1, checked = true },
    { "SetBorderStyle", HPDF_BS_DASHED, 2, 3, 1, 1 },
    { "SetTextAnnotIcon", 1, checked = true },
    { "SetTextAnnotOpened", 1, checked = true },
    { "SetRGBColor", { r = 1, g = 0, b = 0 } },
    { "SetCMYKColor", { c = 1, m = 0, y = 0, k = 0 } },
    { "SetGrayColor", 0.5 },
    { "SetNoColor" },
    { "SetMarkupAnnotTitle", "title" },
    { "SetMarkupAnnotSubject", "subject" },
    { "SetMarkupAnnotCreationDate", { year = 2020, month = 5, day = 6, hour = 7, minutes = 8, seconds = 9, ind = " " } },
    { "SetMarkupAnnotTransparency", 0.5 },
    { "SetMarkupAnnotIntent", 1 },
    { "SetMarkupAnnotPopup", a.popup },
    { "SetMarkupAnnotRectDiff", RECT },
    { "SetMarkupAnnotCloudEffect", 1 },
    { "SetMarkupAnnotInteriorRGBColor", { r = 1, g = 0, b = 0 } },
    { "SetMarkupAnnotInteriorCMYKColor", { c = 1, m = 0, y = 0, k = 0 } },
    { "SetMarkupAnnotInteriorGrayColor", 0.5 },
    { "SetMarkupAnnotInteriorTransparent" },
    { "SetMarkupAnnotQuadPoints", point, point, point, point },
    { "SetFreeTextAnnotLineEndingStyle", 1, 2 },
    { "SetFreeTextAnnot3PointCalloutLine", point, point, point },
    { "SetFreeTextAnnot2PointCalloutLine", point, point },
    { "SetFreeTextAnnotDefaultStyle", "style" },
    { "SetLineAnnotPosition", point, 1, point, 2 },
    { "SetLineAnnotLeader", 1, 2, 3 },
    { "SetLineAnnotCaption", 1, 1, 2, 3 },
    { "SetPopupAnnotOpened", 1, checked = true },
  }
end

T.case("every method of the library is in this test", function()
  local doc, page, a = annotations()
  local listed = {}
  for _, c in ipairs(calls_of(a)) do listed[c[1]] = true end
  for name in pairs(debug.getmetatable(a.text).__index) do T.truthy(listed[name], name .. " is listed") end
  T.eq(#calls_of(a), 30)
end)

-- Nil (a method called as a plain function) and an annotation of a freed
-- or collected document: no annotation. libHaru's checking methods answer
-- 4124 for it without raising; the others answer the same here.
T.case("no annotation: every method answers 4124 and records nothing", function()
  local doc, page, a = annotations()
  local other = pdf.CreateDocument()
  local freed = other:AddPage():CreateTextAnnot(RECT, "gone", nil)
  other:Free()
  local collected = pdf.CreateDocument():AddPage():CreateTextAnnot(RECT, "gone", nil)
  collectgarbage(); collectgarbage()
  local library = debug.getmetatable(a.text).__index
  for _, annot in ipairs({ false, freed, collected }) do
    for _, c in ipairs(calls_of(a)) do
      T.eq(library[c[1]](annot or nil, table.unpack(c, 2)), HPDF_INVALID_ANNOTATION, c[1])
    end
  end
  T.eq(doc:GetError(), 0)
  save(doc, "no-annotation.pdf")
end)

-- Another kind of handle: libHaru's checking methods answer 4124; the
-- others, whose libHaru functions would write annotation entries into it,
-- refuse it as a handle of the wrong type.
T.case("another kind of handle: 4124 where libHaru checks, a wrong handle error elsewhere", function()
  local doc, page, a = annotations()
  local library = debug.getmetatable(a.text).__index
  local others = { doc, page, doc:GetFont("Helvetica"), doc:GetEncoder("StandardEncoding"), doc:CreateExtGState(),
    doc:CreateOutline(nil, "o", nil), page:CreateDestination() }
  for _, handle in ipairs(others) do
    for _, c in ipairs(calls_of(a)) do
      if c.checked then
        T.eq(library[c[1]](handle, table.unpack(c, 2)), HPDF_INVALID_ANNOTATION, c[1])
        doc:ResetError()
      else
        T.raises(function() library[c[1]](handle, table.unpack(c, 2)) end,
          "Unexpected HPDF handle type in argument 1!", true)
      end
    end
  end
  T.raises(function() library.SetNoColor(io.stdout) end, "HPDF handle expected in argument 1!", true)
  T.raises(function() library.SetNoColor(1) end, "Handle expected in argument 1!", true)
  -- Nothing reached the other objects: the file is whole.
  save(doc, "other-kinds.pdf")
end)

T.case("the popup: only an annotation of the same document", function()
  local doc, page, a = annotations()
  T.raises(function() a.text:SetMarkupAnnotPopup(page) end, "Unexpected HPDF handle type in argument 2!", true)
  T.raises(function() a.text:SetMarkupAnnotPopup(doc:GetFont("Helvetica")) end,
    "Unexpected HPDF handle type in argument 2!", true)
  T.raises(function() a.text:SetMarkupAnnotPopup() end, "Handle expected in argument 2!", true)
  local other = pdf.CreateDocument()
  local stranger = other:AddPage():CreateTextAnnot(RECT, "stranger", nil)
  local message = haru_fails(doc, HPDF_INVALID_OBJECT, a.text.SetMarkupAnnotPopup, a.text, stranger)
  T.truthy(message:find("An invalid object is set.", 1, true), message)
  T.eq(other:GetError(), 0)
  -- A popup of a freed document is no popup, as nil is.
  other:Free()
  T.eq(a.text:SetMarkupAnnotPopup(stranger), HPDF_INVALID_OBJECT)
  doc:ResetError()
  T.eq(saved(doc, "popup-refused.pdf", "note").Popup, nil)
end)

T.case("indexes past libHaru's tables of names are refused", function()
  local doc, page, a = annotations()
  local p = { x = 1, y = 1 }
  local rows = {
    { a.freetext, "SetMarkupAnnotIntent", { 7 }, 7 },
    { a.freetext, "SetMarkupAnnotIntent", { -1 }, -1 },
    { a.freetext, "SetMarkupAnnotIntent", { 100 }, 100 },
    { a.freetext, "SetFreeTextAnnotLineEndingStyle", { 10, 0 }, 10 },
    { a.freetext, "SetFreeTextAnnotLineEndingStyle", { 0, 10 }, 10 },
    { a.freetext, "SetFreeTextAnnotLineEndingStyle", { -1, 0 }, -1 },
    { a.line, "SetLineAnnotPosition", { p, 10, p, 0 }, 10 },
    { a.line, "SetLineAnnotPosition", { p, 0, p, 1000 }, 1000 },
    { a.line, "SetLineAnnotPosition", { p, -2, p, 0 }, -2 },
    { a.line, "SetLineAnnotCaption", { 1, 2, 0, 0 }, 2 },
    { a.line, "SetLineAnnotCaption", { 1, -1, 0, 0 }, -1 },
  }
  for _, row in ipairs(rows) do
    local message = haru_fails(doc, HPDF_INVALID_PARAMETER, row[1][row[2]], row[1], table.unpack(row[3]))
    -- The detail is the value, as libHaru shows a refused icon.
    T.truthy(message:find(string.format("(detail %d)", row[4] & 0xFFFFFFFF), 1, true), message)
  end
  local found = by_contents(save(doc, "indexes.pdf"))
  T.eq({ found.free.IT, found.free.LE, found.line.L, found.line.LE, found.line.CP }, {})
end)

T.case("numbers libHaru cannot write are refused, and nothing is written", function()
  local doc, page, a = annotations()
  local bad = { nan, math.huge, -math.huge, 32768, -32767.5, 1e300 }
  local p = { x = 0, y = 0 }
  for _, v in ipairs(bad) do
    local bp = { x = 0, y = v }
    local rows = {
      { a.text, "SetRGBColor", { r = 0, g = v, b = 0 } },
      { a.text, "SetCMYKColor", { c = 0, m = 0, y = 0, k = v } },
      { a.text, "SetGrayColor", v },
      { a.text, "SetMarkupAnnotTransparency", v },
      { a.text, "SetMarkupAnnotRectDiff", { left = v, bottom = 0, right = 0, top = 0 } },
      { a.text, "SetMarkupAnnotInteriorRGBColor", { r = v, g = 0, b = 0 } },
      { a.text, "SetMarkupAnnotInteriorCMYKColor", { c = 0, m = v, y = 0, k = 0 } },
      { a.text, "SetMarkupAnnotInteriorGrayColor", v },
      { a.highlight, "SetMarkupAnnotQuadPoints", p, p, p, bp },
      { a.freetext, "SetFreeTextAnnot3PointCalloutLine", p, bp, p },
      { a.freetext, "SetFreeTextAnnot2PointCalloutLine", bp, p },
      { a.line, "SetLineAnnotPosition", p, 0, bp, 0 },
    }
    for _, row in ipairs(rows) do
      haru_fails(doc, HPDF_REAL_OUT_OF_RANGE, row[1][row[2]], row[1], table.unpack(row, 3))
    end
  end
  -- The limits themselves are written.
  T.eq(a.text:SetGrayColor(32767), 0)
  T.eq(a.text:SetMarkupAnnotInteriorGrayColor(-32767), 0)
  local found = by_contents(save(doc, "numbers.pdf"))
  T.eq({ found.note.C, found.note.IC, found.note.CA, found.note.RD }, { { 32767 }, { -32767 } })
  T.eq({ found.free.CL, found.line.L }, {})
  -- The highlight keeps the quad points of its rectangle it was made with.
  T.eq(found.marked.QuadPoints, { RECT.left, RECT.top, RECT.right, RECT.top, RECT.left, RECT.bottom, RECT.right,
    RECT.bottom })
end)

T.case("texts: up to 65535 bytes, none with a zero byte", function()
  local doc, page, a = annotations()
  local longest = string.rep("t", 65535)
  local methods = { "SetMarkupAnnotTitle", "SetMarkupAnnotSubject", "SetFreeTextAnnotDefaultStyle" }
  for _, name in ipairs(methods) do
    haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, a.freetext[name], a.freetext, longest .. "x")
    T.raises(function() a.freetext[name](a.freetext, "a\0b") end, "Text in argument 2 holds a zero byte", true)
  end
  T.eq(a.freetext:SetMarkupAnnotTitle(longest), 0)
  T.eq(a.freetext:SetMarkupAnnotSubject(""), 0)
  T.eq(a.freetext:SetFreeTextAnnotDefaultStyle("\xE9t\xE9"), 0)
  local free = saved(doc, "texts.pdf", "free")
  T.eq({ #free.T, free.Subj, free.DS }, { 65535, "", "\xE9t\xE9" })
end)

-- With raising turned off, each refusal of this library is the call's
-- status, recorded in the document as libHaru records its own.
T.case("refusals as statuses when the host does not raise", function()
  local doc, page, a = annotations()
  local other = pdf.CreateDocument()
  local stranger = other:AddPage():CreateTextAnnot(RECT, "stranger", nil)
  local p = { x = 0, y = 0 }
  P.check_unraised_refusals(doc, {
    { function() return a.text:SetGrayColor(nan) end, HPDF_REAL_OUT_OF_RANGE },
    { function() return a.line:SetLineAnnotPosition(p, 0, { x = 1e9, y = 0 }, 0) end, HPDF_REAL_OUT_OF_RANGE },
    { function() return a.text:SetMarkupAnnotTitle(string.rep("x", 65536)) end, HPDF_STRING_OUT_OF_RANGE },
    { function() return a.text:SetMarkupAnnotIntent(7) end, HPDF_INVALID_PARAMETER },
    { function() return a.line:SetLineAnnotCaption(1, 2, 0, 0) end, HPDF_INVALID_PARAMETER },
    { function() return a.text:SetMarkupAnnotPopup(stranger) end, HPDF_INVALID_OBJECT },
    { function() return a.square:SetBorderStyle(HPDF_BS_DASHED, 1, 0, 0, 0) end, HPDF_INVALID_PARAMETER },
    { function() return a.link:SetLinkAnnotBorderStyle(nan, 1, 1) end, HPDF_INVALID_PARAMETER },
    { function() return a.text:SetLinkAnnotHighlightMode(0) end, HPDF_INVALID_ANNOTATION },
  })
  local note = saved(doc, "unraised.pdf", "note")
  T.eq({ note.C, note.T, note.IT, note.Popup }, {})
end)

T.run()
