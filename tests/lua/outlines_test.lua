-- Destinations of every fit type and the outline tree: what they write
-- (read back with libqpdf), what qpdf's outline helper and MuPDF make of
-- them, and what they refuse.
local T = require("testing")
local P = require("pdftest")

-- A document of three pages, told apart by their widths; answers it, the
-- pages and a destination of the second page.
local function three_pages()
  local doc = pdf.CreateDocument()
  local pages = {}
  for i = 1, 3 do
    pages[i] = doc:AddPage()
    pages[i]:SetWidth(100 * i)
  end
  return doc, pages, pages[2]:CreateDestination()
end

-- The destination arrays written, in order, of the links on page 1 (the
-- page itself as its position among the pages, counted from 1).
local function link_destinations(snapshot)
  local position = {}
  for i, page in ipairs(snapshot.pages) do position[page.dict] = i end
  local list = {}
  for i, a in ipairs(snapshot.pages[1].dict.Annots or {}) do
    local dest = { table.unpack(a.Dest) }
    dest[1] = position[dest[1]] or dest[1]
    list[i] = dest
  end
  return list
end

---------------------------------------------------------------------------
-- Fit types

local FITS = {
  { name = "SetXYZ", args = { 10, 700, 1.5 }, dest = { 2, "/XYZ", 10, 700, 1.5 } },
  { name = "SetXYZ at the largest zoom", args = { 0, 32767, 32 }, dest = { 2, "/XYZ", 0, 32767, 32 } },
  { name = "SetFit", args = {}, dest = { 2, "/Fit" } },
  { name = "SetFitH", args = { 1.5 }, dest = { 2, "/FitH", 1.5 } },
  { name = "SetFitV", args = { -20.25 }, dest = { 2, "/FitV", -20.25 } },
  { name = "SetFitR", args = { 10, 20, 300, 400 }, dest = { 2, "/FitR", 10, 20, 300, 400 } },
  { name = "SetFitB", args = {}, dest = { 2, "/FitB" } },
  { name = "SetFitBH", args = { 32767 }, dest = { 2, "/FitBH", 32767 } },
  { name = "SetFitBV", args = { -32767 }, dest = { 2, "/FitBV", -32767 } },
}

T.cases("a fit type writes its name and numbers after the page", FITS, function(row)
  local doc, pages, dest = three_pages()
  local method = row.name:match("^%a+")
  T.eq(dest[method](dest, table.unpack(row.args)), 0)
  pages[1]:CreateLinkAnnot({ left = 0, bottom = 0, right = 50, top = 50 }, dest)
  local outline = doc:CreateOutline(nil, row.name, nil)
  T.eq(outline:SetDestination(dest), 0)
  local snapshot = P.save(doc, "fit.pdf")
  T.eq(link_destinations(snapshot)[1], row.dest)
  T.eq(doc:GetError(), 0)
  -- The link and the outline entry share the one destination.
  T.truthy(rawequal(snapshot.root.Outlines.First.Dest, snapshot.pages[1].dict.Annots[1].Dest), "one array")
  doc:Free()
end)

T.case("the last view set wins", function()
  local doc, pages, dest = three_pages()
  T.eq(dest:SetFitR(10, 20, 300, 400), 0)
  T.eq(dest:SetFit(), 0)
  local again = pages[3]:CreateDestination()
  again:SetXYZ(1, 2, 3)
  again:SetFitBV(7)
  pages[1]:CreateLinkAnnot({ left = 0, bottom = 0, right = 50, top = 50 }, dest)
  pages[1]:CreateLinkAnnot({ left = 0, bottom = 0, right = 50, top = 50 }, again)
  T.eq(link_destinations(P.save(doc, "last_wins.pdf")), { { 2, "/Fit" }, { 3, "/FitBV", 7 } })
  doc:Free()
end)

T.cases("SetXYZ refuses a view libHaru refuses, and the destination keeps its view", {
  { name = "zoom 0", args = { 0, 0, 0 } },
  { name = "zoom above 32", args = { 0, 0, 32.5 } },
  { name = "left below 0", args = { -1, 0, 1 } },
  { name = "top below 0", args = { 0, -0.5, 1 } },
  { name = "zoom NaN", args = { 0, 0, 0 / 0 } },
  { name = "left NaN", args = { 0 / 0, 0, 1 } },
  { name = "top infinite", args = { 0, math.huge, 1 } },
}, function(row)
  local doc, pages, dest = three_pages()
  dest:SetFitH(300)
  local message = P.haru_fails(doc, HPDF_INVALID_PARAMETER, dest.SetXYZ, dest, table.unpack(row.args))
  T.truthy(message:find("An invalid value is set. (detail 0)", 1, true), message)
  pages[1]:CreateLinkAnnot({ left = 0, bottom = 0, right = 50, top = 50 }, dest)
  T.eq(link_destinations(P.save(doc, "xyz_refused.pdf")), { { 2, "/FitH", 300 } })
  doc:Free()
end)

-- libHaru 2.3.0 would answer a number beyond its largest real with success,
-- leave 4183 recorded and write a number from memory it never set. It is
-- refused instead, and the destination keeps its view.
T.cases("a number beyond 32767 is refused with 4183", {
  { name = "SetFitH 40000", call = function(d) return d:SetFitH(40000) end },
  { name = "SetFitV -32768", call = function(d) return d:SetFitV(-32768) end },
  { name = "SetFitR right", call = function(d) return d:SetFitR(1, 2, 1e6, 4) end },
  { name = "SetFitBH NaN", call = function(d) return d:SetFitBH(0 / 0) end },
  { name = "SetFitBV -infinity", call = function(d) return d:SetFitBV(-math.huge) end },
  { name = "SetXYZ top", call = function(d) return d:SetXYZ(1, 40000, 1) end },
  { name = "SetXYZ left 1e300", call = function(d) return d:SetXYZ(1e300, 0, 1) end, code = HPDF_INVALID_PARAMETER },
}, function(row)
  local doc, pages, dest = three_pages()
  dest:SetFitR(5, 6, 7, 8)
  local message = P.haru_fails(doc, row.code or HPDF_REAL_OUT_OF_RANGE, row.call, dest)
  if not row.code then T.truthy(message:find("The specified value is out of range. (detail 0)", 1, true), message) end
  P.check_unraised_refusals(doc, { { function() return row.call(dest) end, row.code or HPDF_REAL_OUT_OF_RANGE } })
  pages[1]:CreateLinkAnnot({ left = 0, bottom = 0, right = 50, top = 50 }, dest)
  T.eq(link_destinations(P.save(doc, "beyond.pdf")), { { 2, "/FitR", 5, 6, 7, 8 } })
  doc:Free()
end)

-- Values that are no destination, with make(doc) building them.
local NO_DESTINATIONS = {
  { name = "nil", make = function() return nil end },
  { name = "a page", make = function(doc) return doc:GetPageByIndex(0) end },
  { name = "a font", make = function(doc) return doc:GetFont("Helvetica") end },
  { name = "the document", make = function(doc) return doc end },
  { name = "an encoder", make = function(doc) return doc:GetEncoder("StandardEncoding") end },
  { name = "an outline", make = function(doc) return doc:CreateOutline(nil, "o", nil) end },
  { name = "a destination of a freed document", make = function()
      local gone = pdf.CreateDocument()
      local dest = gone:AddPage():CreateDestination()
      gone:Free()
      return dest
    end },
}

T.cases("every dest method answers 4131 for what is no destination", NO_DESTINATIONS, function(row)
  local doc = three_pages()
  local library = debug.getmetatable(doc:GetPageByIndex(0):CreateDestination()).__index
  local value = row.make(doc)
  for _, call in ipairs {
    { "SetXYZ", 0, 0, 1 }, { "SetFit" }, { "SetFitH", 1 }, { "SetFitV", 1 }, { "SetFitR", 1, 2, 3, 4 },
    { "SetFitB" }, { "SetFitBH", 1 }, { "SetFitBV", 1 },
  } do
    T.eq(library[call[1]](value, table.unpack(call, 2)), HPDF_INVALID_DESTINATION, call[1])
  end
  T.eq(doc:GetError(), 0)
  P.save(doc, "no_destination.pdf")
  doc:Free()
end)

T.case("dest arguments are numbers, read before libHaru is called", function()
  local doc, _, dest = three_pages()
  T.raises(function() dest:SetXYZ(1, 2) end, "bad argument #4 to 'SetXYZ'", true)
  T.raises(function() dest:SetFitR(1, 2, "three", 4) end, "bad argument #4 to 'SetFitR'", true)
  T.raises(function() dest:SetFitH({}) end, "bad argument #2 to 'SetFitH'", true)
  T.raises(function() dest.SetFit(1) end, "Handle expected in argument 1!", true)
  T.raises(function() dest.SetFitB(io.stdout) end, "HPDF handle expected in argument 1!", true)
  T.eq(doc:GetError(), 0)
  doc:Free()
end)

---------------------------------------------------------------------------
-- The outline tree

-- root (open) with a, b (closed, with b1 and b2 (open, with c)) and d;
-- second, a top entry without children.
local function outline_tree()
  local doc, pages = three_pages()
  local o = {}
  o.root = doc:CreateOutline(nil, "root", nil)
  o.a = doc:CreateOutline(o.root, "a", nil)
  o.b = doc:CreateOutline(o.root, "b", nil)
  o.b1 = doc:CreateOutline(o.b, "b1", nil)
  o.b2 = doc:CreateOutline(o.b, "b2", nil)
  o.c = doc:CreateOutline(o.b2, "c", nil)
  o.d = doc:CreateOutline(o.root, "d", nil)
  o.second = doc:CreateOutline(nil, "second", nil)
  T.eq(o.root:SetOpened(1), 0)
  T.eq(o.b:SetOpened(1), 0)
  T.eq(o.b:SetOpened(0), 0)
  T.eq(o.b2:SetOpened(2), 0)
  local fits = {
    a = { page = 1, set = function(d) d:SetFit() end },
    b = { page = 2, set = function(d) d:SetXYZ(0, 500, 2) end },
    b1 = { page = 3, set = function(d) d:SetFitH(400) end },
    c = { page = 2, set = function(d) d:SetFitR(1, 2, 3, 4) end },
    d = { page = 3, set = function(d) d:SetFitBV(5) end },
    second = { page = 1, set = function(d) d:SetFitB() end },
  }
  for name, f in pairs(fits) do
    local dest = pages[f.page]:CreateDestination()
    f.set(dest)
    T.eq(o[name]:SetDestination(dest), 0, name)
  end
  return doc, o, fits
end

T.case("the tree's links and counts: closed entries count negative", function()
  local doc = outline_tree()
  local root = P.save(doc, "tree.pdf").root.Outlines
  T.eq(root.Type, "/Outlines")
  local top = root.First
  T.eq({ top.Title, top.Next.Title, root.Last.Title }, { "root", "second", "second" })
  T.truthy(rawequal(top.Parent, root) and rawequal(top.Next.Prev, top), "top entries")
  T.eq({ top.First.Title, top.First.Next.Title, top.Last.Title }, { "a", "b", "d" })
  local b = top.First.Next
  T.truthy(rawequal(b.Prev, top.First) and rawequal(b.Next, top.Last) and rawequal(b.Parent, top), "b's links")
  T.eq({ b.First.Title, b.Last.Title, b.Last.First.Title }, { "b1", "b2", "c" })
  T.truthy(rawequal(b.First.Next, b.Last) and rawequal(b.Last.Prev, b.First), "b's children")
  T.eq({ b.First.Prev, b.Last.Next, top.First.Prev, top.Last.Next }, {})
  -- Open entries count their visible descendants; closed ones the negative
  -- of those that opening them would show (b1, b2 and b2's child).
  T.eq(b.Count, -3, "b is closed")
  T.eq(b.Last.Count, 1, "b2 is open")
  T.eq(top.Count, 3, "root shows a, b and d")
  T.eq({ top.First.Count, top.Next.Count }, {})
  doc:Free()
end)

-- libHaru counts each entry's open descendants again for every entry it
-- writes, recursively: a chain of 10^4 took seconds and one of 10^6
-- overflowed the stack. The counts are written beforehand, in one walk.
T.case("a deep chain's counts follow the open states of each save", function()
  local doc = three_pages()
  local depth = 3000
  local chain, parent = {}, nil
  for i = 1, depth do
    parent = doc:CreateOutline(parent, "entry " .. i, nil)
    T.eq(parent:SetOpened(1), 0)
    chain[i] = parent
  end
  -- Each entry's count down the chain, from the snapshot's links.
  local function counts(name)
    local outlines = P.save(doc, name).root.Outlines
    local list, entry = { outlines.Count }, outlines.First
    while entry do
      list[#list + 1] = entry.Count or 0
      entry = entry.First
    end
    return list
  end
  local function expected(closed)
    local list = { closed or depth }
    for i = 1, depth do
      local below = depth - i
      if closed and i < closed then below = closed - i elseif i == closed then below = -below end
      list[#list + 1] = below
    end
    return list
  end
  T.eq(counts("chain.pdf"), expected(nil), "all open")
  T.eq(chain[10]:SetOpened(0), 0)
  T.eq(counts("chain_closed.pdf"), expected(10), "entry 10 closed")
  T.eq(chain[10]:SetOpened(1), 0)
  doc:CreateOutline(chain[depth], "last", nil)
  local after = counts("chain_longer.pdf")
  T.eq({ #after, after[1], after[2], after[depth + 1], after[depth + 2] }, { depth + 2, depth + 1, depth, 1, 0 })
  doc:Free()
end)

T.case("the whole outline's count is every entry a reader shows", function()
  local doc = outline_tree()
  T.eq(P.save(doc, "tree_count.pdf").root.Outlines.Count, 5, "root, a, b, d and second")
  doc:Free()
end)

T.case("qpdf's outline helper reads the same tree, its open states and its targets", function()
  local doc, _, fits = outline_tree()
  P.save(doc, "qpdf_tree.pdf")
  local outlines = P.qpdf_outlines(T.tmp("qpdf_tree.pdf"))
  local seen = {}
  local function walk(entries, depth)
    for _, e in ipairs(entries) do
      seen[#seen + 1] = { e.title, depth, e.open, e.destpageposfrom1 }
      walk(e.kids, depth + 1)
    end
  end
  walk(outlines, 0)
  local null = require("json").null
  T.eq(seen, {
    { "root", 0, true, null }, { "a", 1, true, fits.a.page }, { "b", 1, false, fits.b.page },
    { "b1", 2, true, fits.b1.page }, { "b2", 2, true, null }, { "c", 3, true, fits.c.page },
    { "d", 1, true, fits.d.page }, { "second", 0, true, fits.second.page },
  })
  doc:Free()
end)

T.cases("SetDestination refuses what is no destination of this document; the entry keeps its own",
  NO_DESTINATIONS, function(row)
  local doc, pages, dest = three_pages()
  local entry = doc:CreateOutline(nil, "entry", nil)
  entry:SetDestination(dest)
  local message = P.haru_fails(doc, HPDF_INVALID_DESTINATION, entry.SetDestination, entry, row.make(doc))
  T.truthy(message:find("An invalid destination handle was set. (detail 0)", 1, true), message)
  local first = P.save(doc, "kept_destination.pdf").root.Outlines.First
  T.eq(first.Dest[2], "/Fit")
  T.eq(first.Dest[1].MediaBox[3], 200, "page 2")
  T.eq(pages[1]:GetWidth(), 100)
  doc:Free()
end)

T.case("a destination of another document is refused; that document is untouched", function()
  local doc, _, dest = three_pages()
  local other = pdf.CreateDocument()
  local foreign = other:AddPage():CreateDestination()
  local entry = doc:CreateOutline(nil, "entry", nil)
  entry:SetDestination(dest)
  P.haru_fails(doc, HPDF_INVALID_DESTINATION, entry.SetDestination, entry, foreign)
  T.eq(other:GetError(), 0)
  -- With raising off, the refusal is its status.
  P.check_unraised_refusals(doc, { { function() return entry:SetDestination(foreign) end, HPDF_INVALID_DESTINATION } })
  T.eq(P.save(doc, "foreign_destination.pdf").root.Outlines.First.Dest[1].MediaBox[3], 200)
  other:Free()
  P.save(doc, "after_other_freed.pdf")
  doc:Free()
end)

T.cases("the outline methods answer 4150 for what is no outline", {
  { name = "nil", make = function() return nil end },
  { name = "a page", make = function(doc) return doc:GetPageByIndex(0) end },
  { name = "a destination", make = function(doc) return doc:GetPageByIndex(0):CreateDestination() end },
  { name = "the document", make = function(doc) return doc end },
  { name = "an encoder", make = function(doc) return doc:GetEncoder("StandardEncoding") end },
  { name = "an outline of a freed document", make = function()
      local gone = pdf.CreateDocument()
      local outline = gone:CreateOutline(nil, "gone", nil)
      gone:Free()
      return outline
    end },
}, function(row)
  local doc, _, dest = three_pages()
  local library = debug.getmetatable(doc:CreateOutline(nil, "real", nil)).__index
  local value = row.make(doc)
  T.eq(library.SetOpened(value, 0), HPDF_INVALID_OUTLINE)
  T.eq(library.SetDestination(value, dest), HPDF_INVALID_OUTLINE)
  T.eq(doc:GetError(), 0)
  local first = P.save(doc, "no_outline.pdf").root.Outlines.First
  T.eq({ first.Title, first.Dest, first.Count }, { "real" })
  doc:Free()
end)

T.case("SetOpened reads an integer: 0.7 is closed, absent is an error", function()
  local doc = three_pages()
  local entry = doc:CreateOutline(nil, "entry", nil)
  doc:CreateOutline(entry, "child", nil)
  T.eq(entry:SetOpened(0.7), 0)
  T.raises(function() entry:SetOpened() end, "bad argument #2 to 'SetOpened'", true)
  T.raises(function() entry:SetDestination() end, "Handle expected in argument 2!", true)
  T.eq(P.save(doc, "opened.pdf").root.Outlines.First.Count, -1)
  doc:Free()
end)

---------------------------------------------------------------------------
-- Links between pages

T.case("MuPDF follows each link to the page it was given", function()
  local doc, pages = three_pages()
  local targets = { 3, 1, 2, 3, 2 }
  for i, target in ipairs(targets) do
    local dest = pages[target]:CreateDestination()
    if i % 2 == 0 then dest:SetXYZ(0, 50 * i, 1) end
    pages[1]:CreateLinkAnnot({ left = 10, bottom = 40 * i, right = 90, top = 40 * i + 30 }, dest)
    pages[2]:CreateLinkAnnot({ left = 10, bottom = 40 * i, right = 90, top = 40 * i + 30 }, dest)
  end
  P.save(doc, "links.pdf")
  local view = P.mupdf_view(T.tmp("links.pdf"))
  for p = 1, 2 do
    local followed = {}
    for i, link in ipairs(view[p].links) do followed[i] = link.page end
    T.eq(followed, targets, "links of page " .. p)
  end
  doc:Free()
end)

---------------------------------------------------------------------------
-- The example

T.case("examples/outline.lua has every fit type, links both ways, labels and transitions", function()
  local path = T.tmp("outline-example.pdf")
  local code, printed = T.host_run { script = T.source("examples/outline.lua"), args = { path } }
  T.eq(code, 0, printed)
  local snapshot = inspect.open(path)
  T.qpdf_check(path)
  local fits = {}
  local function walk(entry)
    while entry do
      if entry.Dest then fits[entry.Dest[2]] = true end
      walk(entry.First)
      entry = entry.Next
    end
  end
  walk(snapshot.root.Outlines.First)
  T.eq(fits, { ["/XYZ"] = true, ["/Fit"] = true, ["/FitH"] = true, ["/FitV"] = true, ["/FitR"] = true,
    ["/FitB"] = true, ["/FitBH"] = true, ["/FitBV"] = true })
  T.eq(snapshot.root.PageLabels.Nums, { 0, { S = "/r", St = 1 }, 1, { S = "/D", St = 1 } })
  for i = 2, #snapshot.pages do T.truthy(snapshot.pages[i].dict.Trans, "a transition on page " .. i) end
  local view = P.mupdf_view(path)
  local targets = {}
  for i, link in ipairs(view[1].links) do targets[i] = link.page end
  T.eq(targets, { 2, 3, 4, 5 }, "the contents lead to each chapter")
  for i = 2, #view do T.eq(view[i].links[1].page, 1, "chapter " .. i - 1 .. " leads back") end
  local titles = {}
  for _, e in ipairs(P.qpdf_outlines(path)[1].kids) do titles[#titles + 1] = e.open end
  T.eq(titles[#titles], false, "the last entry is closed")
end)

T.run()
