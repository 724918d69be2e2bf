-- Page management: adding, inserting and finding pages, the page tree's
-- fan-out, page labels and attached files.
local T = require("testing")
local P = require("pdftest")

local save = P.save

-- The widths of the saved pages in document order; tests tell pages apart
-- by their widths.
local function widths(snapshot)
  local list = {}
  for i, page in ipairs(snapshot.pages) do list[i] = page.dict.MediaBox[3] end
  return list
end

T.case("AddPage, GetCurrentPage and GetPageByIndex reach the same pages", function()
  local doc = pdf.CreateDocument()
  T.eq(table.pack(doc:GetCurrentPage()), { n = 1 }, "no page yet")
  local first = doc:AddPage()
  T.eq(first:SetWidth(101), 0)
  local current, again = doc:GetCurrentPage(), doc:GetPageByIndex(0)
  T.truthy(not rawequal(current, first) and not rawequal(again, first), "distinct handles")
  T.eq({ current:GetWidth(), again:GetWidth() }, { 101, 101 })
  doc:AddPage():SetWidth(102)
  T.eq(doc:GetCurrentPage():GetWidth(), 102, "the last page added")
  T.eq(doc:GetPageByIndex(1):GetWidth(), 102)
  T.eq(widths(save(doc, "added.pdf")), { 101, 102 })
  doc:Free()
end)

T.case("InsertPage places the new page in front of its target", function()
  local doc = pdf.CreateDocument()
  local a, b = doc:AddPage(), doc:AddPage()
  a:SetWidth(100); b:SetWidth(300)
  local c = doc:InsertPage(b)
  T.eq(c:SetWidth(200), 0)
  T.eq(doc:GetCurrentPage():GetWidth(), 300, "InsertPage leaves the current page")
  doc:InsertPage(a):SetWidth(50)
  local order = {}
  for i = 0, 3 do order[#order + 1] = doc:GetPageByIndex(i):GetWidth() end
  T.eq(order, { 50, 100, 200, 300 })
  T.eq(widths(save(doc, "inserted.pdf")), { 50, 100, 200, 300 })
  doc:Free()
end)

T.cases("InsertPage refuses a target that is no page of this document", {
  { name = "nil", target = function() return nil end },
  { name = "the document", target = function(doc) return doc end },
  { name = "a font", target = function(doc) return doc:GetFont("Helvetica") end },
  { name = "an encoder", target = function(doc) return doc:GetEncoder("StandardEncoding") end },
  { name = "a page of another document", target = function(_, other) return other:AddPage() end },
  { name = "a page of a freed document", target = function()
      local gone = pdf.CreateDocument()
      local page = gone:AddPage()
      gone:Free()
      return page
    end },
  { name = "a page of a collected document", target = function()
      local page = pdf.CreateDocument():AddPage()
      collectgarbage(); collectgarbage()
      return page
    end },
}, function(row)
  local doc, other = pdf.CreateDocument(), pdf.CreateDocument()
  doc:AddPage():SetWidth(100)
  local target = row.target(doc, other)
  T.raises(function() doc:InsertPage(target) end, "An invalid page-handle was specified. (detail 0)", true)
  doc:ResetError()
  T.eq(widths(save(doc, "refused_insert.pdf")), { 100 })
  T.eq(other:GetError(), 0, "the other document is untouched")
  doc:Free()
  other:Free()
end)

T.cases("GetPageByIndex refuses an index outside the pages", {
  { index = 2 }, { index = 3 }, { index = -1 }, { index = 1e12 }, { index = -1e12 },
}, function(row)
  local doc = pdf.CreateDocument()
  doc:AddPage(); doc:AddPage()
  T.raises(function() doc:GetPageByIndex(row.index) end, "An invalid page index was passed. (detail 0)", true)
  doc:ResetError()
  T.eq(doc:GetPageByIndex(1.9):GetWidth(), 595, "1.9 truncates to 1")
  doc:Free()
end)

T.cases("SetPagesConfiguration sets the fan-out of the page tree", {
  { per = 3, pages = 7, kids = { 3, 3, 1 } },
  { per = 1, pages = 2, kids = { 1, 1 } },
  { per = 32767, pages = 2, kids = { 2 } },
  { per = 0, pages = 3, kids = { 3 } },  -- one node without a limit
  { pages = 3, flat = true },
}, function(row)
  local doc = pdf.CreateDocument()
  if row.per then T.eq(doc:SetPagesConfiguration(row.per), 0) end
  local expected = {}
  for i = 1, row.pages do
    doc:AddPage():SetWidth(100 + i)
    expected[i] = 100 + i
  end
  for i = 1, row.pages do T.eq(doc:GetPageByIndex(i - 1):GetWidth(), expected[i]) end
  local s = save(doc, "tree.pdf")
  T.eq(widths(s), expected, "document order")
  local root = s.root.Pages
  T.eq(root.Count, row.pages)
  if row.flat then
    for _, kid in ipairs(root.Kids) do T.eq(kid.Type, "/Page") end
  else
    local counts = {}
    for i, kid in ipairs(root.Kids) do
      T.eq(kid.Type, "/Pages", "intermediate node " .. i)
      T.eq(#kid.Kids, kid.Count)
      counts[i] = kid.Count
    end
    T.eq(counts, row.kids)
  end
  doc:Free()
end)

T.cases("SetPagesConfiguration refusals", {
  { name = "after a page", before = function(doc) doc:AddPage() end, per = 4,
    message = "Function invalid in the present state was invoked. (detail 0)" },
  { name = "above 32767", per = 32768, message = "An invalid value is set. (detail 0)" },
  { name = "negative", per = -1, message = "An invalid value is set. (detail 0)" },
  { name = "huge", per = 1e12, message = "An invalid value is set. (detail 0)" },
}, function(row)
  local doc = pdf.CreateDocument()
  if row.before then row.before(doc) end
  T.raises(function() doc:SetPagesConfiguration(row.per) end, row.message, true)
  doc:ResetError()
  doc:AddPage()
  T.eq(save(doc, "tree_refused.pdf").root.Pages.Kids[1].Type, "/Page", "the tree stays flat")
  doc:Free()
end)

---------------------------------------------------------------------------
-- Page labels

local STYLE_NAMES = {
  [HPDF_PAGE_NUM_STYLE_DECIMAL] = "/D",
  [HPDF_PAGE_NUM_STYLE_UPPER_ROMAN] = "/R",
  [HPDF_PAGE_NUM_STYLE_LOWER_ROMAN] = "/r",
  [HPDF_PAGE_NUM_STYLE_UPPER_LETTERS] = "/A",
  [HPDF_PAGE_NUM_STYLE_LOWER_LETTERS] = "/a",
}

T.case("AddPageLabel writes one range per call into the catalog", function()
  local doc = pdf.CreateDocument()
  for _ = 1, 6 do doc:AddPage() end
  local ranges = {
    { 0, HPDF_PAGE_NUM_STYLE_LOWER_ROMAN, 1 },
    { 2, HPDF_PAGE_NUM_STYLE_DECIMAL, 1, "A-" },
    { 3, HPDF_PAGE_NUM_STYLE_UPPER_ROMAN, 4, nil },
    { 4, HPDF_PAGE_NUM_STYLE_UPPER_LETTERS, 1, "" },
    { 5, HPDF_PAGE_NUM_STYLE_LOWER_LETTERS, 27.9, "App. " },
  }
  for _, r in ipairs(ranges) do T.eq(doc:AddPageLabel(r[1], r[2], r[3], r[4]), 0) end
  local nums = save(doc, "labels.pdf").root.PageLabels.Nums
  T.eq(#nums, 2 * #ranges)
  for i, r in ipairs(ranges) do
    T.eq(nums[2 * i - 1], r[1], "page of range " .. i)
    local prefix = r[4]
    if prefix == "" then prefix = nil end  -- an empty prefix is not written
    T.eq(nums[2 * i], { S = STYLE_NAMES[r[2]], St = math.floor(r[3]), P = prefix }, "range " .. i)
  end
  doc:Free()
end)

-- Readers look labels up in a number tree, whose keys rise: in call order
-- a label for an earlier page would lose the others (qpdf reads a single
-- label at 0 of the tree libHaru writes for 3 then 0).
T.case("labels are kept in page order, and a second label for a page replaces the first", function()
  local doc = pdf.CreateDocument()
  for _ = 1, 8 do doc:AddPage() end
  T.eq(doc:AddPageLabel(3, HPDF_PAGE_NUM_STYLE_DECIMAL, 1, "A-"), 0)
  T.eq(doc:AddPageLabel(0, HPDF_PAGE_NUM_STYLE_LOWER_ROMAN, 1), 0)
  T.eq(doc:AddPageLabel(6, HPDF_PAGE_NUM_STYLE_UPPER_LETTERS, 1), 0)
  T.eq(doc:AddPageLabel(3, HPDF_PAGE_NUM_STYLE_DECIMAL, 10, "B-"), 0)
  T.eq(doc:AddPageLabel(5, HPDF_PAGE_NUM_STYLE_UPPER_ROMAN, 2), 0)
  T.eq(doc:AddPageLabel(0, HPDF_PAGE_NUM_STYLE_LOWER_ROMAN, 3), 0)
  save(doc, "sorted_labels.pdf")
  local path = T.tmp("sorted_labels.pdf")
  local json = require("json")
  local read = json.decode(T.tool_output("qpdf --json " .. path, "qpdf --json --json-key=pagelabels " .. T.quote(path)))
  local labels = {}
  for i, entry in ipairs(read.pagelabels) do
    labels[i] = { entry.index, entry.label["/S"], entry.label["/St"], entry.label["/P"] }
  end
  T.eq(labels, { { 0, "/r", 3 }, { 3, "/D", 10, "u:B-" }, { 5, "/R", 2 }, { 6, "/A", 1 } })
  doc:Free()
end)

T.cases("AddPageLabel refuses a style outside 0 to 4", {
  { style = 5, detail = 5 }, { style = 99, detail = 99 }, { style = -1, detail = 4294967295 },
}, function(row)
  local doc = pdf.CreateDocument()
  doc:AddPage()
  T.raises(function() doc:AddPageLabel(0, row.style, 1) end, "HPDF error 0x1071, detail " .. row.detail, true)
  doc:ResetError()
  T.eq(save(doc, "label_refused.pdf").root.PageLabels, nil)
  doc:Free()
end)

---------------------------------------------------------------------------
-- Attached files

T.case("AttachFile embeds the file through the host's files", function()
  local content = "attached bytes\0with a zero\n" .. string.rep("xyz", 100)
  local path = P.write_file(T.tmp("attached.bin"), content)
  local doc = pdf.CreateDocument()
  doc:AddPage()
  local before = host.counters()
  local file = doc:AttachFile(path)
  T.eq(type(file), "userdata")
  local after = host.counters()
  T.truthy(after.opened[0] > before.opened[0], "opened for reading through the host")
  local s = save(doc, "attach.pdf")
  local names = s.root.Names.EmbeddedFiles.Names
  T.eq(#names, 2)
  T.eq(names[1], "attached.bin", "named by the file's base name")
  T.eq(names[2].Type, "/Filespec")
  T.eq(names[2].F, "attached.bin")
  T.eq(names[2].EF.F.data, content)
  T.eq(names[2].EF.F.dict.Filter, { "/FlateDecode" })
  local folder = path:match("^(.*)/")
  T.eq(T.readfile(T.tmp("attach.pdf")):find(folder, 1, true), nil, "the author's folders stay private")
  doc:Free()
  T.eq(host.counters().openFiles, before.openFiles, "nothing left open after Free")
end)

-- Runs qpdf; answers its exit code, output and error output.
local function qpdf(arguments)
  local errors = T.tmp("qpdf.stderr")
  local pipe = assert(io.popen("qpdf " .. arguments .. " 2>" .. T.quote(errors)))
  local output = pipe:read("a")
  local _, _, code = pipe:close()
  return code, output, T.readfile(errors)
end

T.case("qpdf lists attachments under their base names and gives their bytes back", function()
  local content = "bytes of\0the second\n" .. string.rep("\255\1", 300)
  local sub = T.tmp("sub")
  os.execute("mkdir -p " .. T.quote(sub))
  local doc = pdf.CreateDocument()
  doc:AddPage()
  T.truthy(doc:AttachFile(P.write_file(sub .. "/report.csv", "a,b\n1,2\n")))
  T.truthy(doc:AttachFile(P.write_file(T.tmp("notes.bin"), content)))
  save(doc, "listed.pdf")
  doc:Free()
  local path = T.quote(T.tmp("listed.pdf"))
  local code, output, errors = qpdf("--list-attachments " .. path)
  T.eq({ code, errors }, { 0, "" })
  local keys = {}
  for key in output:gmatch("([^\n]-) %-> %d+,%d+\n") do keys[#keys + 1] = key end
  T.eq(keys, { "notes.bin", "report.csv" }, output)
  T.eq({ qpdf("--show-attachment=notes.bin " .. path) }, { 0, content, "" })
  T.eq({ qpdf("--show-attachment=report.csv " .. path) }, { 0, "a,b\n1,2\n", "" })
end)

T.case("files of one base name from two folders are two attachments, keys in order", function()
  local one, two = T.tmp("one"), T.tmp("two")
  os.execute("mkdir -p " .. T.quote(one) .. " " .. T.quote(two))
  local doc = pdf.CreateDocument()
  doc:AddPage()
  local first = doc:AttachFile(P.write_file(one .. "/x.txt", "from one"))
  doc:AttachFile(P.write_file(T.tmp("y.txt"), "why"))
  doc:AttachFile(P.write_file(two .. "/x.txt", "from two"))
  doc:AttachFile(P.write_file(T.tmp("a.txt"), "first in order"))
  T.eq(type(doc:AttachFile(one .. "/x.txt")), "userdata", "the same file again")
  T.eq(type(first), "userdata")
  local names = save(doc, "two_folders.pdf").root.Names.EmbeddedFiles.Names
  local keys, files, data = {}, {}, {}
  for i = 1, #names, 2 do
    keys[#keys + 1] = names[i]
    files[#files + 1] = names[i + 1].F
    data[#data + 1] = names[i + 1].EF.F.data
  end
  T.eq(keys, { "a.txt", "x.txt", "x.txt (2)", "y.txt" })
  T.eq(files, { "a.txt", "x.txt", "x.txt", "y.txt" })
  T.eq(data, { "first in order", "from one", "from two", "why" })
  local code, _, errors = qpdf("--check " .. T.quote(T.tmp("two_folders.pdf")))
  T.eq({ code, errors }, { 0, "" })
  doc:Free()
end)

T.case("an attached file is read when the document is saved", function()
  local path = P.write_file(T.tmp("changing.txt"), "first")
  local doc = pdf.CreateDocument()
  doc:AddPage()
  T.truthy(doc:AttachFile(path))
  P.write_file(path, "second version")
  T.eq(save(doc, "changed.pdf").root.Names.EmbeddedFiles.Names[2].EF.F.data, "second version")
  doc:Free()
end)

T.case("a file attached again under its name is the same attachment", function()
  local a = P.write_file(T.tmp("a.txt"), "first file")
  local b = P.write_file(T.tmp("b.txt"), "second file")
  local doc = pdf.CreateDocument()
  doc:AddPage()
  -- libHaru itself would add an entry per call, and with a few repeats
  -- its sorted insert reads past the tree.
  for _, path in ipairs { a, a, b, a, b, a } do T.eq(type(doc:AttachFile(path)), "userdata") end
  local names = save(doc, "again.pdf").root.Names.EmbeddedFiles.Names
  T.eq(#names, 4)
  T.eq({ names[1], names[3] }, { "a.txt", "b.txt" })
  T.eq({ names[2].EF.F.data, names[4].EF.F.data }, { "first file", "second file" })
  doc:Free()
end)

T.case("AttachFile of a missing file answers nil and blocks the document", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local before = host.counters().openFiles
  T.eq(table.pack(doc:AttachFile(T.tmp("no-such-file"))), { n = 1 })
  T.eq(doc:GetError(), HPDF_FILE_OPEN_ERROR)
  T.raises(function() page:GetWidth() end, "Cannot open a file. (Detailed code is set.)", true)
  doc:ResetError()
  T.eq(page:GetWidth(), 595)
  local s = save(doc, "missing.pdf")
  local tree = s.root.Names and s.root.Names.EmbeddedFiles
  T.eq(tree and #tree.Names or 0, 0, "nothing embedded")
  T.eq(host.counters().openFiles, before)
  doc:Free()
end)

---------------------------------------------------------------------------
-- Unusable documents and bad arguments

local DOC_METHODS = {
  { "AddPage", {}, nil },
  { "GetCurrentPage", {}, nil },
  { "GetPageByIndex", { 0 }, nil },
  { "InsertPage", { n = 1 }, nil },
  { "AttachFile", { "file.txt" }, nil },
  { "SetPagesConfiguration", { 2 }, HPDF_INVALID_DOCUMENT },
  { "AddPageLabel", { 0, HPDF_PAGE_NUM_STYLE_DECIMAL, 1, "x" }, HPDF_INVALID_DOCUMENT },
}
local D = debug.getregistry()["leafpress.tsm.doc"].__index

T.cases("an unusable document answers nil or 4133 without an error", {
  { name = "freed", make = function() local d = pdf.CreateDocument(); d:AddPage(); d:Free(); return d end },
  { name = "nil", make = function() return nil end },
  { name = "a page", make = function(live) return live:AddPage() end },
  { name = "a font", make = function(live) return live:GetFont("Courier") end },
  { name = "an encoder", make = function(live) return live:GetEncoder("StandardEncoding") end },
}, function(row)
  local live = pdf.CreateDocument()
  live:AddPage()
  local bad = row.make(live)
  for _, m in ipairs(DOC_METHODS) do
    local args = m[2]
    T.eq(table.pack(D[m[1]](bad, table.unpack(args, 1, args.n or #args))), { n = 1, m[3] }, m[1])
  end
  T.eq(live:GetError(), 0)
  save(live, "live.pdf")
  live:Free()
end)

T.cases("arguments of the wrong kind are refused before libHaru is called", {
  { call = function(d) return d:GetPageByIndex() end,
    message = "bad argument #2 to 'GetPageByIndex' (number expected, got no value)" },
  { call = function(d) return d:GetPageByIndex("first") end,
    message = "bad argument #2 to 'GetPageByIndex' (number expected, got string)" },
  { call = function(d) return d:SetPagesConfiguration({}) end,
    message = "bad argument #2 to 'SetPagesConfiguration' (number expected, got table)" },
  { call = function(d) return d:AddPageLabel(0, 0) end,
    message = "bad argument #4 to 'AddPageLabel' (number expected, got no value)" },
  { call = function(d) return d:AddPageLabel(0, 0, 1, {}) end,
    message = "bad argument #5 to 'AddPageLabel' (string expected, got table)" },
  { call = function(d) return d:AttachFile() end,
    message = "bad argument #2 to 'AttachFile' (string expected, got no value)" },
  { call = function(d) return d:AttachFile(true) end,
    message = "bad argument #2 to 'AttachFile' (string expected, got boolean)" },
  { call = function(d) return d:InsertPage(7) end, message = "Handle expected in argument 2!" },
  { call = function(d) return d.AddPage(io.stdout) end, message = "HPDF handle expected in argument 1!" },
  { call = function(d) return d.AddPageLabel(1, 0, 0, 1) end, message = "Handle expected in argument 1!" },
}, function(row)
  local doc = pdf.CreateDocument()
  doc:AddPage()
  T.raises(function() row.call(doc) end, row.message, true)
  T.eq(doc:GetError(), 0)
  T.eq(#save(doc, "bad_args.pdf").pages, 1)
  doc:Free()
end)

T.run()
