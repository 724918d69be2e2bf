-- The test host itself: the testing library, `inspect`, `host`, and the
-- host's brush and memory-block functions as scripts see them.
local T = require("testing")
local P = require("pdftest")

local FIXTURE = T.source("tests/fixtures/one_page.pdf")

-- Whether this is the sanitizer build's test host.
local sanitized = T.sanitized

---------------------------------------------------------------------------
-- inspect

T.case("inspect.open gives the document's shape", function()
  local pdf = inspect.open(FIXTURE)
  T.eq(pdf.version, "1.4")
  T.eq(pdf.encrypted, false)
  T.eq(pdf.warnings, {})
  T.eq(pdf.root.Type, "/Catalog")
  T.eq(pdf.root._obj, "1 0")
  T.truthy(rawequal(pdf.trailer.Root, pdf.root), "root is the trailer's Root")
  T.eq(#pdf.pages, 1)
  local page = pdf.pages[1].dict
  T.eq(page.Type, "/Page")
  T.eq(page._obj, "3 0")
  T.eq(page.MediaBox, { 0, 0, 200.5, 100 })
  T.eq(math.type(page.MediaBox[3]), "float")
  T.eq(math.type(page.MediaBox[4]), "integer")
  T.eq(page.Resources, {})
end)

T.case("inspect.open shares indirect objects, so cycles close", function()
  local pdf = inspect.open(FIXTURE)
  local page = pdf.pages[1].dict
  T.truthy(rawequal(page.Parent, pdf.root.Pages), "Parent is the page tree node")
  T.truthy(rawequal(page.Parent.Kids[1], page), "Kids[1] is the page again")
  T.eq(page.Parent.Count, 1)
end)

T.case("inspect.open decodes streams and strings", function()
  local pdf = inspect.open(FIXTURE)
  local contents = pdf.pages[1].dict.Contents
  T.eq(contents.dict, { Length = 16 })
  T.eq(contents.data, "0 0 m 10 20 l S\n")
  T.eq(contents.raw, contents.data)
  T.eq(contents.decoded, true)
  T.eq(contents._obj, "4 0")
  local info = pdf.trailer.Info
  T.eq(info.Title, "A(b)")
  T.eq(info.Author, "ABC")
  T.eq(info.Trapped, "/False")
end)

T.case("inspect.open lists content operators with operands", function()
  local pdf = inspect.open(FIXTURE)
  T.eq(pdf.pages[1].ops, {
    { op = "m", args = { 0, 0 } },
    { op = "l", args = { 10, 20 } },
    { op = "S", args = {} },
  })
end)

T.case("inspect.ops parses names, strings and arrays", function()
  T.eq(inspect.ops("/F1 12 Tf [(a) -5.5 <62>] TJ q 1 0 0 RG Q"), {
    { op = "Tf", args = { "/F1", 12 } },
    { op = "TJ", args = { { "a", -5.5, "b" } } },
    { op = "q", args = {} },
    { op = "RG", args = { 1, 0, 0 } },
    { op = "Q", args = {} },
  })
end)

T.cases("inspect.open refuses what is no PDF", {
  { name = "missing file", make = function(path) end, pattern = "inspect.open: " },
  { name = "not a PDF", make = function(path)
      P.write_file(path, "hello, world\n")
    end, pattern = "inspect.open: " },
}, function(row)
  local path = T.tmp("refused-" .. row.name:gsub(" ", "_"))
  row.make(path)
  T.raises(function() inspect.open(path) end, row.pattern, true)
end)

T.case("inspect.png reads the pixels of a rendered page", function()
  local image = inspect.png(T.render(FIXTURE, 1))
  -- 200.5 x 100 points at 50 dpi.
  T.near(image.width, 200.5 * 50 / 72, 1)
  T.near(image.height, 100 * 50 / 72, 1)
  T.eq(#image.rgba, image.width * image.height * 4)
  T.eq({ T.pixel(image, image.width - 2, 1) }, { 255, 255, 255, 255 }, "top right is paper")
  -- The stroke runs from (0, 0) to (10, 20) points: the bottom left corner.
  local dark = false
  for y = image.height - 14, image.height - 1 do
    for x = 0, 7 do
      local r = T.pixel(image, x, y)
      if r < 128 then dark = true end
    end
  end
  T.truthy(dark, "the stroke shows at the bottom left")
  T.raises(function() T.pixel(image, image.width, 0) end, "outside", true)
end)

---------------------------------------------------------------------------
-- The testing library

T.case("T.eq names the path of the first difference", function()
  T.raises(function() T.eq({ 1, { 2, 3 } }, { 1, { 2, 4 } }) end, "at [2][2]: expected 4, got 3", true)
  T.raises(function() T.eq({ a = { b = "x" } }, { a = { b = "y" } }, "label") end, 'label: at .a.b: expected "y", got "x"', true)
  T.raises(function() T.eq({ 1, 2 }, { 1 }) end, "at [2]: expected nil, got 2", true)
  T.raises(function() T.eq(1, "1") end, 'expected "1", got 1', true)
  T.eq({ 1, { x = true } }, { 1, { x = true } })
end)

T.case("T.eq ends on cyclic tables", function()
  local a, b = { n = 1 }, { n = 1 }
  a.self, b.self = a, b
  T.eq(a, b)
  b.n = 2
  T.raises(function() T.eq(a, b) end, "at .n: expected 2, got 1", true)
end)

T.case("assertion messages carry the test's line", function()
  local line = debug.getinfo(1, "l").currentline + 1
  local message = T.raises(function() T.truthy(false, "thing") end)
  T.truthy(message:find("testhost_test.lua:" .. line .. ": thing: expected a true value", 1, true), message)
end)

T.case("a check failing in a helper library carries the line of the test that called it", function()
  local doc = pdf.CreateDocument()
  local line = debug.getinfo(1, "l").currentline + 1
  local message = T.raises(function() P.haru_fails(doc, HPDF_INVALID_PARAMETER, function() end) end)
  T.truthy(message:find("testhost_test.lua:" .. line .. ": expected an error, got none", 1, true), message)
  doc:Free()
end)

T.case("T.near compares numbers and tables of numbers", function()
  T.near(1.0005, 1, 1e-3)
  T.near({ 1, { 2.0001 } }, { 1, { 2 } }, 1e-3)
  T.raises(function() T.near(1.1, 1, 1e-3) end, "expected 1 within 0.001, got 1.1", true)
  T.raises(function() T.near({ 1, 5 }, { 1, 2 }, 0.5) end, "at [2]", true)
  T.raises(function() T.near({ 1 }, { 1, 2 }, 0.5) end, "at [2]", true)
end)

T.case("T.raises matches patterns or plain text and answers the message", function()
  T.eq(T.raises(function() error("a.b", 0) end, "a.b", true), "a.b")
  T.raises(function() error("a+b", 0) end, "^a%+b$")
  T.raises(function() T.raises(function() error("axb", 0) end, "a.b", true) end, "does not match", true)
  T.raises(function() T.raises(function() end) end, "expected an error, got none", true)
end)

T.case("T.noerror answers the results and reports the error", function()
  local a, b = T.noerror(function(x) return x, x + 1 end, 1)
  T.eq({ a, b }, { 1, 2 })
  T.raises(function() T.noerror(function() error("deep", 0) end) end, "unexpected error: deep", true)
end)

T.case("T.tmp answers paths in one private directory", function()
  local p = T.tmp("x.pdf")
  T.eq(T.tmp("x.pdf"), p)
  T.truthy(p:match("/x%.pdf$"), p)
  T.truthy(T.tmp() ~= T.tmp(), "fresh names differ")
  T.raises(function() T.tmp("../x") end, "plain file name", true)
end)

-- The reader gate: what it passes, what it names, what it excuses.
T.case("the reader gate passes a clean file and names what a reader says of another", function()
  local R = require("readers")
  R.check(FIXTURE)
  local doc, page = P.new_page()
  page:CreateHighlightAnnot({ left = 10, bottom = 10, right = 100, top = 30 }, "h", nil)
  local good = T.tmp("highlight.pdf")
  T.eq(doc:SaveToFile(good), 0)
  R.check(good)
  -- The same file with its quad points under another key of the same
  -- length: qpdf finds nothing wrong, poppler does.
  local data, renamed = T.readfile(good):gsub("/QuadPoints", "/QuadPointz")
  T.eq(renamed, 1)
  local bad = P.write_file(T.tmp("no-quads.pdf"), data)
  T.qpdf_check(bad)
  T.eq(R.complaints(bad), { "pdftoppm: Syntax Error: Bad Annot Text Markup QuadPoints",
    "pdftotext: Syntax Error: Bad Annot Text Markup QuadPoints" })
  T.raises(function() R.check(bad) end, "readers of " .. bad .. " say:\n  pdftoppm: Syntax Error", true)
  T.raises(function() R.check(T.tmp("absent.pdf")) end, "no such file", true)
  -- The bare widget's notices are excused, and an encrypted file is read
  -- with its password.
  page:CreateWidgetAnnot({ left = 10, bottom = 50, right = 100, top = 70 })
  T.eq(doc:SetPassword("owner", "user"), 0)
  local locked = T.tmp("locked.pdf")
  T.eq(doc:SaveToFile(locked), 0)
  doc:Free()
  R.check(locked, "user")
  local said = R.complaints(locked)
  T.truthy(#said >= 5, "every reader refuses it without the password: " .. table.concat(said, "; "))
  for _, reader in ipairs { "qpdf", "pdftoppm", "pdftotext", "mutool", "gs" } do
    T.truthy(table.concat(said, "\n"):find(reader, 1, true), reader .. " complains")
  end
  -- Every excused notice says why.
  for _, notice in ipairs(R.NOTICES) do T.truthy(#notice.reason > 20, notice.text) end
end)

T.case("T.qpdf_check passes a good file and fails a broken one", function()
  T.qpdf_check(FIXTURE)
  local broken = T.tmp("broken's.pdf")  -- a quote in the name, for the shell
  local data = T.readfile(FIXTURE):gsub("/Count 1", "/Count 1 /Kids")
  P.write_file(broken, data)
  T.raises(function() T.qpdf_check(broken) end, "qpdf --check", true)
  T.raises(function() T.qpdf_check(T.tmp("absent.pdf")) end, "no such file", true)
end)

T.case("T.pdftotext reads the text layer", function()
  T.eq(T.pdftotext(FIXTURE):gsub("%s", ""), "")
  T.raises(function() T.pdftotext(T.source("tests/lua/lib/testing.lua")) end, "pdftotext", true)
end)

---------------------------------------------------------------------------
-- host

T.case("host.set refuses unknown knobs and bad values, changing nothing", function()
  T.raises(function() host.set { raiseError = 0 } end, "unknown knob raiseError", true)
  T.raises(function() host.set { failAllocAt = "x" } end, "failAllocAt must be an integer", true)
  T.raises(function() host.set { failAllocAt = -1 } end, "out of range", true)
  T.raises(function() host.set { shortWriteAfter = 1.5 } end, "must be an integer", true)
  T.noerror(function()
    host.set { raiseErrors = 0, failAllocTag = "rgb", failAllocAt = 1, shortWriteAfter = 100, clock = 12345 }
    host.set { clock = false }
    host.reset()
  end)
end)

T.case("failLuaAllocAt fails one growing request of the interpreter, counted from the call", function()
  local function make() return { 1, 2, 3 } end
  local before = host.counters().luaAllocations
  T.truthy(math.type(before) == "integer" and before > 0, before)
  host.set { failLuaAllocAt = 1 }
  local ok, message = pcall(make)
  local again, made = pcall(make)
  host.reset()
  T.eq({ ok, message }, { false, "not enough memory" }, "Lua's retry after its emergency collection fails too")
  T.eq({ again, #made }, { true, 3 }, "only the one request fails")
  T.truthy(host.counters().luaAllocations > before)
end)

T.case("the fonts knob is checked whole and cleared by reset", function()
  local file = T.source("tests/fixtures/one_page.pdf")
  local refused = {
    { 3, "fonts must be a list of font tables" },
    { { 3 }, "fonts[1] must be a table" },
    { { { name = "A", file = file }, { name = "B" } }, "fonts[2].file must be a string" },
    { { { file = file } }, "fonts[1].name must be a string" },
    { { { name = "A", file = file, offset = -1 } }, "offset = -1 is out of range" },
    { { { name = "A", file = file, offset = 1 << 32 } }, "out of range" },
    { { { name = "A", file = file, size = 1.5 } }, "size must be an integer" },
    { { { name = "A", file = file, temporary = "yes" } }, "temporary must be an integer" },
  }
  for _, row in ipairs(refused) do
    T.raises(function() host.set { fonts = row[1], failOpenAt = 1 } end, row[2], true)
  end
  T.eq(pdf.IsPDF(file), 1, "a refused call sets no knob")
  local doc = pdf.CreateDocument()
  T.raises(function() doc:LoadFont("A") end, "Cannot find font A!", true)
  host.set { fonts = { { name = "A", file = file } } }
  -- The table answers the file itself, which is no font.
  T.raises(function() doc:LoadFont("A") end, "Unsupported ttf format.", true)
  doc:ResetError()
  host.reset()
  T.raises(function() doc:LoadFont("A") end, "Cannot find font A!", true)
  doc:Free()
end)

T.case("failOpenAt fails one host_fopen, counted down from the call", function()
  local file = T.source("tests/fixtures/one_page.pdf")
  T.raises(function() host.set { failOpenAt = -1 } end, "out of range", true)
  host.set { failOpenAt = 2 }
  local first, second, third = pdf.IsPDF(file), pcall(pdf.IsPDF, file), pdf.IsPDF(file)
  host.reset()
  T.eq({ first, second, third }, { 1, false, 1 })
end)

T.case("host.counters reads missing tags as 0", function()
  local c = host.counters()
  for _, field in ipairs { "clibLiveBytes", "clibLiveBlocks", "openFiles", "lockedBrushes", "missedDeletions" } do
    T.eq(math.type(c[field]), "integer", field)
  end
  T.eq(c.lockedBrushes, 0)
  T.eq(c.live["no such tag"], 0)
  T.eq(c.allocations["no such tag"], 0)
  for _, mode in ipairs { 0, 1, 4 } do T.eq(math.type(c.opened[mode]), "integer") end
end)

---------------------------------------------------------------------------
-- Brushes and memory blocks

T.cases("CreateBrush refuses bad sizes", {
  { name = "zero width", w = 0, h = 1, pattern = "bad brush size" },
  { name = "negative height", w = 4, h = -2, pattern = "bad brush size" },
  { name = "side beyond 32 bits", w = 1 << 31, h = 1, pattern = "bad brush size" },
  { name = "overflowing area", w = (1 << 31) - 1, h = (1 << 31) - 1, pattern = "bad brush size" },
  { name = "fractional", w = 1.5, h = 1, pattern = "number has no integer representation" },
}, function(row)
  T.raises(function() CreateBrush(1, row.w, row.h, 0) end, row.pattern, true)
end)

T.case("brush functions check ids, pixels and colours", function()
  CreateBrush(7, 3, 2, 0xFF102030)
  SetBrushPixel(7, 2, 1, 0x80FFFFFF)
  T.raises(function() SetBrushPixel(7, 3, 0, 0) end, "outside the 3 x 2 brush 7", true)
  T.raises(function() SetBrushPixel(7, 0, -1, 0) end, "outside", true)
  T.raises(function() SetBrushPixel(7, 0, 0, 1 << 32) end, "colour must be", true)
  T.raises(function() SetBrushPixel(8, 0, 0, 0) end, "no brush 8", true)
  T.raises(function() CreateBrush(1 << 40, 1, 1) end, "brush id out of range", true)
  FreeBrush(7)
  T.raises(function() FreeBrush(7) end, "FreeBrush: no brush 7", true)
end)

T.case("LoadBrush reads a PNG and refuses other files", function()
  LoadBrush(3, T.render(FIXTURE, 1))
  FreeBrush(3)
  T.raises(function() LoadBrush(3, FIXTURE) end, "neither a PNG nor a JPEG", true)
  T.raises(function() LoadBrush(3, T.tmp("absent.png")) end, "cannot open", true)
  T.raises(function() LoadBrush(3, "a\0b") end, "zero byte", true)
  T.raises(function() FreeBrush(3) end, "no brush 3", true)
end)

-- PNG files put together here chunk by chunk, with image data stored
-- uncompressed (deflate's stored blocks), so a test says how many rows of
-- data a file really holds.
local function crc32(data)
  local crc = 0xFFFFFFFF
  for i = 1, #data do
    crc = crc ~ data:byte(i)
    for _ = 1, 8 do crc = (crc >> 1) ~ (0xEDB88320 & -(crc & 1)) end
  end
  return crc ~ 0xFFFFFFFF
end

local function chunk(kind, data)
  return string.pack(">s4", data):sub(1, 4) .. kind .. data .. string.pack(">I4", crc32(kind .. data))
end

local function zlib_stored(raw)
  local a, b = 1, 0
  for i = 1, #raw do
    a = (a + raw:byte(i)) % 65521
    b = (b + a) % 65521
  end
  local parts, at = { "\x78\x01" }, 1
  repeat
    local piece = raw:sub(at, at + 65534)
    at = at + #piece
    parts[#parts + 1] = string.pack("<BI2I2", at > #raw and 1 or 0, #piece, ~#piece & 0xFFFF) .. piece
  until at > #raw
  parts[#parts + 1] = string.pack(">I4", (b << 16) | a)
  return table.concat(parts)
end

-- A PNG declaring width x height (depth bits, colour type) whose data holds
-- `rows` rows of `row_bytes` bytes; `padding` adds a private chunk of that
-- many bytes, so the file is longer than its data.
local function png_file(o)
  local raw = string.rep("\0" .. string.rep("\0", o.row_bytes or 0), o.rows or 0)
  local data = o.data or zlib_stored(raw)
  return "\x89PNG\r\n\x1A\n" ..
    chunk("IHDR", string.pack(">I4I4BBBBB", o.width, o.height, o.depth, o.colour, 0, 0, o.interlaced and 1 or 0)) ..
    (o.padding and chunk("prVt", string.rep("p", o.padding)) or "") .. chunk("IDAT", data) .. chunk("IEND", "")
end

-- A JPEG of 64 x 64 noisy samples, declaring other sides, cut after `keep`
-- bytes of its data (all when nil).
local function jpeg_file(o)
  local path = T.tmp("small.jpg")
  local samples, seed = {}, 7
  for i = 1, 64 * 64 * (o.components or 1) do
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    samples[i] = string.char(seed >> 23)
  end
  testimage.jpeg(path, 64, 64, o.components or 1, table.concat(samples), { progressive = o.progressive })
  local data = T.readfile(path)
  local sof = data:find(o.progressive and "\xFF\xC2" or "\xFF\xC0", 1, true)
  data = data:sub(1, sof + 4) .. string.pack(">I2I2", o.height, o.width) .. data:sub(sof + 9)
  if o.keep then data = data:sub(1, data:find("\xFF\xDA", 1, true) + o.keep) end
  return data
end

-- Each file in a host of its own, whose peak resident memory it prints.
T.cases("LoadBrush refuses a file that declares more than it holds, before taking the memory", {
  { name = "68-byte PNG, 20000 x 20000 RGB", file = png_file { width = 20000, height = 20000, depth = 8, colour = 2 },
    reason = "20000 x 20000 pixels declared, more than the file's 68 bytes can hold", size = 68 },
  { name = "PNG, 100000 x 4000 grey 1-bit", file = png_file { width = 100000, height = 4000, depth = 1, colour = 0 },
    reason = "100000 x 4000 pixels declared, more than the file's 68 bytes can hold" },
  { name = "PNG, 20000 x 20000 interlaced grey 2-bit",
    file = png_file { width = 20000, height = 20000, depth = 2, colour = 0, interlaced = true },
    reason = "20000 x 20000 pixels declared, more than the file's 68 bytes can hold" },
  -- Long enough for its declared size, but its data ends after 3 rows.
  { name = "PNG of 60 KB whose data ends early",
    file = png_file { width = 20000, height = 20000, depth = 1, colour = 0, rows = 3, row_bytes = 2500, padding = 60000 },
    reason = "Not enough image data" },
  { name = "PNG with a truncated data chunk",
    file = png_file { width = 20000, height = 20000, depth = 1, colour = 0, rows = 30, row_bytes = 2500,
                      padding = 60000 }:sub(1, -200), reason = "Read Error" },
  -- libjpeg would make up the missing rows.
  { name = "JPEG declaring 20000 x 20000", file = jpeg_file { width = 20000, height = 20000 },
    reason = "Corrupt JPEG data: premature end of data segment" },
  { name = "JPEG cut in its data", file = jpeg_file { width = 64, height = 64, components = 3, keep = 400 },
    reason = "Premature end of JPEG file" },
  -- libjpeg takes the address space for a progressive image's
  -- coefficients up front and fills it as the data comes; the sanitizers'
  -- bookkeeping of that space is resident, so there the peak tells nothing.
  { name = "progressive JPEG declaring 20000 x 20000",
    file = jpeg_file { width = 20000, height = 20000, components = 3, progressive = true },
    reason = "Corrupt JPEG data: premature end of data segment", any_peak_sanitized = true },
  { name = "progressive JPEG cut in its data",
    file = jpeg_file { width = 64, height = 64, components = 3, progressive = true, keep = 400 },
    reason = "Premature end of JPEG file" },
}, function(row)
  if row.size then T.eq(#row.file, row.size) end
  local path = P.write_file(T.tmp("declared"), row.file)
  local status, output = T.host_run { code = string.format([[
    print(pcall(LoadBrush, 1, %q))
    print(io.open("/proc/self/status"):read("a"):match("VmHWM:%%s*(%%d+) kB"))
  ]], path) }
  T.eq(status, 0, output)
  local ok, message, peak = output:match("^(%a+)\t([^\n]*)\n(%d+)\n$")
  T.eq(ok, "false", output)
  T.truthy(message:find("LoadBrush: " .. path .. ": " .. row.reason, 1, true), message)
  if not (row.any_peak_sanitized and sanitized()) then
    T.truthy(tonumber(peak) < 100 * 1024, "peak resident memory " .. peak .. " kB")
  end
end)

T.case("LoadBrush takes a PNG whose every row is stored whole", function()
  local path = P.write_file(T.tmp("stored.png"),
    png_file { width = 3, height = 2, depth = 8, colour = 0, data = zlib_stored("\0\1\2\3\0\250\251\252") })
  LoadBrush(4, path)
  local doc = pdf.CreateDocument()
  doc:SetCompressionMode(HPDF_COMP_NONE)
  local page = doc:AddPage()
  page:DrawImage(doc:CreateImageFromBrush(4), 0, 0, 3, 2)
  FreeBrush(4)
  local snapshot = P.save(doc, "stored.pdf")
  local image = select(2, next(snapshot.pages[1].dict.Resources.XObject))
  T.eq(image.data, "\1\1\1\2\2\2\3\3\3\250\250\250\251\251\251\252\252\252")
end)

-- Only the sanitizer build can make memory run short for a script and
-- then stay short for the host's way out (its allocator keeps freed memory
-- aside, and allocator_may_return_null makes its soft limit refuse
-- memory instead of ending the process).

if sanitized() then
  T.cases("a script that runs out of memory ends with its error and its status, the host's way out taking none", {
    { name = "a bare script", setup = "" },
    -- A temporary font file, an open document and a brush to give back.
    { name = "with a document, a font file and a brush", setup = [[
        local doc = pdf.CreateDocument()
        assert(doc:LoadFont("Bitstream Vera Sans"))
        doc:AddPage()
        CreateBrush(1, 100, 100)
      ]] },
  }, function(row)
    local tmpdir = T.tmp("oom-tmp")
    os.execute("mkdir -p " .. T.quote(tmpdir))
    local status, output = T.host_run {
      env = { ASAN_OPTIONS = (os.getenv("ASAN_OPTIONS") or "") .. ":allocator_may_return_null=1:soft_rss_limit_mb=400",
              TMPDIR = tmpdir },
      code = row.setup .. [[
        local hold = {}
        for i = 1, 3000000 do hold[i] = string.rep("x", 1000) .. i end
        print("memory never ran out")
      ]] }
    T.eq(status, 1, output)
    T.truthy(output:find("not enough memory", 1, true), output)
    T.truthy(not output:find("ERROR: AddressSanitizer", 1, true), output)
    T.truthy(not output:find("memory never ran out", 1, true), output)
    T.eq(select(2, T.shell("ls -A " .. T.quote(tmpdir))), "", "the host's temporary files are gone")
  end)
end

T.case("memory blocks are zero-filled and bounds-checked", function()
  local block = AllocMem(8)
  T.eq(PeekMem(block, 0, 8), string.rep("\0", 8))
  PokeMem(block, 6, "ab")
  PokeMem(block, 8, "")
  T.eq(PeekMem(block, 5, 3), "\0ab")
  T.raises(function() PokeMem(block, 7, "ab") end, "2 bytes at offset 7 do not fit the 8-byte block", true)
  T.raises(function() PokeMem(block, -1, "a") end, "do not fit", true)
  T.raises(function() PeekMem(block, 4, 5) end, "do not fit", true)
  T.raises(function() AllocMem(0) end, "size must be positive", true)
  T.raises(function() PokeMem(io.stdout, 0, "a") end, "memory block expected, got FILE*", true)
  FreeMem(block)
  T.raises(function() PokeMem(block, 0, "a") end, "is not a memory block of this host", true)
  T.raises(function() FreeMem(block) end, "is not a memory block of this host", true)
end)

---------------------------------------------------------------------------
-- The command line

T.cases("tessary_test's command line", {
  { name = "globals", code = "print(type(inspect), type(host), type(CreateBrush))", status = 0,
    output = "table\ttable\tfunction" },
  { name = "arguments", code = "print(arg[1], arg[2])", args = { "a b", "c'd" }, status = 0, output = "a b\tc'd" },
  { name = "script error", code = "error('boom')", status = 1, output = "boom" },
  { name = "bad host version", flags = { "--host-version", "seven" }, code = "", status = 2,
    output = "bad host version" },
  { name = "unknown flag", flags = { "--frobnicate" }, code = "", status = 2, output = "unknown option --frobnicate" },
  -- The parser is tessary's own.
  { name = "trailing garbage in a version", flags = { "--host-version", "7.1garbage" }, code = "", status = 2,
    output = "bad host version '7.1garbage'" },
  { name = "an older host by version, then revision", flags = { "--host-version", "6.1001" }, code = "", status = 3,
    output = "needs host version 7.1, this host is 6.1001" },
  { name = "no service record", flags = { "--no-services" }, code = "print(pdf)", status = 2,
    output = "no script can run without a service record" },
}, function(row)
  local status, output = T.host_run(row)
  T.eq(status, row.status, output)
  T.truthy(output:find(row.output, 1, true), output)
end)

T.run()
