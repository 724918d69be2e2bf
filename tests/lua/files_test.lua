-- Files: a save that answers 0 has written its file, a failed save keeps the
-- old one and leaves nothing behind, names mean what they say, and only
-- regular files are read.
local T = require("testing")
local P = require("pdftest")

local q = T.quote

-- The system's reasons, as Linux numbers them.
local EPERM, ENOENT, EIO, EACCES, ENODEV, ENOTDIR, EISDIR = 1, 2, 5, 13, 19, 20, 21
local ENOSPC, ESPIPE, ENAMETOOLONG, ELOOP, EDQUOT = 28, 29, 36, 40, 122

local OPEN_FAILED = "Cannot open a file. (Detailed code is set.) (detail "
local IO_FAILED = "File processing failed. (Detailed code is set.) (detail "

local function sh(command)
  local ok = os.execute(command)
  if not ok then error("command failed: " .. command, 2) end
end

local function read_command(command)
  local pipe = assert(io.popen(command))
  local output = pipe:read("a")
  pipe:close()
  return output
end

-- Permission checks do not bite for root: there the host's knob stands in
-- for a folder that refuses new files.
local ROOT = read_command("id -u"):match("^0%s*$") ~= nil

local folders = 0
-- A fresh, empty folder in the run's temporary directory.
local function folder()
  folders = folders + 1
  local dir = T.tmp("dir" .. folders)
  sh("mkdir " .. q(dir))
  return dir
end

-- Every name in a folder, hidden ones too, sorted.
local function listing(dir)
  local names = {}
  for name in read_command("ls -A " .. q(dir)):gmatch("[^\n]+") do names[#names + 1] = name end
  table.sort(names)
  return names
end

local function stat(format, path)
  return read_command("stat -c " .. format .. " " .. q(path)):match("^(.-)%s*$")
end

local function one_page()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  return doc
end

-- The bytes a one-page document saves as.
local function one_page_bytes()
  local doc = one_page()
  local path = T.tmp("reference.pdf")
  T.eq(doc:SaveToFile(path), 0)
  doc:Free()
  return T.readfile(path)
end

-- A document whose file is larger than the host's write buffer, in a
-- stream that is not compressed (a failed write inside a compressed one is
-- reported by libHaru as its compressor's error).
local function big_document()
  local doc, page = P.new_page()
  for i = 1, 8000 do page:MoveTo(i % 500, i % 700) page:LineTo(i % 300, i % 600) end
  page:Stroke()
  return doc
end

-- Saving must fail with libHaru's message and detail; answers the message.
local function save_fails(doc, path, code, detail)
  local text = code == HPDF_FILE_OPEN_ERROR and OPEN_FAILED or IO_FAILED
  local message = T.raises(function() doc:SaveToFile(path) end, text .. detail .. ")\n", true)
  T.eq({ doc:GetError(), doc:GetErrorDetail() }, { code, detail })
  doc:ResetError()
  return message
end

local function refuse_new_files(dir)
  if ROOT then host.set { refuseTemporary = true } else sh("chmod 555 " .. q(dir)) end
end

local function allow_new_files(dir)
  host.reset()
  if not ROOT then sh("chmod 755 " .. q(dir)) end
end

-- Runs a script in another test host, in the folder dir, stopped should it
-- wait on anything; answers the exit code and the output.
local function run_in(dir, code, args)
  local script = P.write_file(T.tmp(), code)
  local words = { "cd", q(dir), "&&", "timeout", "60", T.host_command(), q(script) }
  for _, a in ipairs(args or {}) do words[#words + 1] = q(a) end
  local pipe = assert(io.popen(table.concat(words, " ") .. " 2>&1"))
  local output = pipe:read("a")
  local _, _, status = pipe:close()
  return status, output
end

---------------------------------------------------------------------------
-- Targets that cannot be written

T.cases("a target that cannot be written is refused and nothing changes", {
  { name = "the full device", target = function() return "/dev/full" end, detail = ENODEV },
  { name = "another device", target = function() return "/dev/zero" end, detail = ENODEV },
  { name = "a FIFO without a reader",
    target = function(dir) sh("mkfifo " .. q(dir .. "/pipe")); return dir .. "/pipe" end, detail = ESPIPE },
  { name = "a folder", target = function(dir) return dir end, detail = EISDIR },
  { name = "a folder with a slash", target = function(dir) return dir .. "/" end, detail = EISDIR },
  { name = "the current folder", target = function() return "." end, detail = EISDIR },
  { name = "a last component over 255 bytes",
    target = function(dir) return dir .. "/" .. string.rep("n", 252) .. ".pdf" end, detail = ENAMETOOLONG },
  { name = "a path over the system's limit",
    target = function(dir) return dir .. string.rep("/abc", 1100) .. "/x.pdf" end, detail = ENAMETOOLONG },
  { name = "a file in a missing folder", target = function(dir) return dir .. "/missing/x.pdf" end, detail = ENOENT },
  { name = "through a missing folder and ..",
    target = function(dir) return dir .. "/missing/../x.pdf" end, detail = ENOENT },
  { name = "a file used as a folder", target = function(dir) return dir .. "/old.pdf/x.pdf" end, detail = ENOTDIR },
  { name = "a loop of links",
    target = function(dir) sh("ln -s loop " .. q(dir .. "/loop")); return dir .. "/loop" end, detail = ELOOP },
}, function(row)
  local dir = folder()
  local old = P.write_file(dir .. "/old.pdf", "old content")
  local target = row.target(dir)
  local before = listing(dir)
  local doc = one_page()
  save_fails(doc, target, HPDF_FILE_OPEN_ERROR, row.detail)
  T.eq(listing(dir), before, "nothing created")
  T.eq(T.readfile(old), "old content")
  T.eq(host.counters().openFiles, 0)
  doc:Free()
end)

T.case("a folder that refuses new files refuses a new target with the system's reason", function()
  local dir = folder()
  local doc = one_page()
  refuse_new_files(dir)
  local ok, message = pcall(doc.SaveToFile, doc, dir .. "/new.pdf")
  allow_new_files(dir)
  T.eq(ok, false)
  T.truthy(tostring(message):find(OPEN_FAILED .. EACCES .. ")", 1, true), message)
  T.eq(listing(dir), {})
  doc:Free()
end)

---------------------------------------------------------------------------
-- Saves that fail on the way

T.cases("a save that fails on the way keeps the old file and leaves nothing", {
  { name = "a full file system, seen at the close", knobs = { diskFullAfter = 100 }, detail = ENOSPC },
  { name = "a full file system, seen during the save", knobs = { diskFullAfter = 1000 }, big = true,
    detail = ENOSPC },
  { name = "a write that falls short", knobs = { shortWriteAfter = 100 }, detail = ENOSPC },
  { name = "a write that falls short in the middle of the file", knobs = { shortWriteAfter = 3 * 16384 + 100 },
    big = true, detail = ENOSPC },
  { name = "the file's sync fails", knobs = { failSaveStep = "fsync", failSaveErrno = EIO }, detail = EIO },
  { name = "the close fails", knobs = { failSaveStep = "close", failSaveErrno = EDQUOT }, detail = EDQUOT },
  -- Another user's writable file in a sticky shared folder: the rename over
  -- it is refused, which root cannot see.
  { name = "the rename is refused", knobs = { failSaveStep = "rename", failSaveErrno = EPERM }, detail = EPERM },
}, function(row)
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local doc = row.big and big_document() or one_page()
  host.set(row.knobs)
  local ok, message = pcall(function() return doc:SaveToFile(target) end)
  host.reset()
  T.eq(ok, false)
  T.truthy(tostring(message):find("files_test.lua:%d+: " .. IO_FAILED:gsub("%p", "%%%0") .. row.detail .. "%)"),
    message)
  T.eq({ doc:GetError(), doc:GetErrorDetail() }, { HPDF_FILE_IO_ERROR, row.detail })
  T.eq(T.readfile(target), "old content")
  T.eq(listing(dir), { "doc.pdf" })
  T.eq(host.counters().openFiles, 0)
  T.eq(host.tempfiles(), {})
  doc:ResetError()
  T.eq(doc:SaveToFile(target), 0, "the document saves once the file system takes it")
  T.qpdf_check(target)
  doc:Free()
end)

-- The plugin gathers a saved file's pieces in a buffer of 16 KiB, so the
-- host meets a few large writes: one per buffer, the last at the close (a
-- host without a discard meets them twice: into the spool, a temporary file
-- of the host's, then from it into the target once the file is complete).
-- Failing each of them, and falling short at each buffer's edge, fails the
-- save with the reason, keeps the old file and leaves no temporary file.
local BUFFER = 16384 -- kSaveBuffer, runtime/runtime.h

local function host_writes() return host.counters().fileOps.write end

local function fails_cleanly(doc, dir, target, detail, what)
  local ok, message = pcall(doc.SaveToFile, doc, target)
  host.reset()
  T.eq(ok, false, what)
  T.truthy(tostring(message):find(IO_FAILED .. detail .. ")", 1, true), what .. ": " .. tostring(message))
  T.eq({ doc:GetError(), doc:GetErrorDetail() }, { HPDF_FILE_IO_ERROR, detail }, what)
  doc:ResetError()
  T.eq(T.readfile(target), "old content", what)
  T.eq(listing(dir), { "doc.pdf" }, what)
  T.eq(host.counters().openFiles, 0, what)
  T.eq(host.counters().live.savebuf or 0, 0, what)
  T.eq(host.counters().live.savefile or 0, 0, what)
  T.eq(host.tempfiles(), {}, what)
end

T.case("a save of several buffers fails cleanly at each of the host's writes", function()
  local dir = folder()
  local doc = big_document()
  local probe = T.tmp("several.pdf")
  local before = host_writes()
  T.eq(doc:SaveToFile(probe), 0)
  local writes, size = host_writes() - before, #T.readfile(probe)
  T.truthy(size > 2 * BUFFER, size .. " bytes")
  T.eq(writes, (host.documented and 2 or 1) * ((size + BUFFER - 1) // BUFFER), "one write per buffer")
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  for n = 1, writes do
    host.set { failFileOp = "write", failFileAt = host_writes() + n }
    fails_cleanly(doc, dir, target, EIO, "write " .. n .. " of " .. writes)
  end
  for _, at in ipairs { 0, 1, BUFFER - 1, BUFFER, BUFFER + 1, 2 * BUFFER + 1, size - 1 } do
    host.set { shortWriteAfter = at }
    fails_cleanly(doc, dir, target, ENOSPC, "short after " .. at)
    host.set { diskFullAfter = at }
    fails_cleanly(doc, dir, target, ENOSPC, "disk full after " .. at)
  end
  T.eq(doc:SaveToFile(target), 0)
  T.eq(T.readfile(target), T.readfile(probe))
  doc:Free()
end)

T.case("a write that fails inside a compressed stream fails the save with its reason", function()
  -- zlib's output is the file: libHaru reports the failure as zlib's own
  -- error, which the plugin replaces with the write that failed.
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local doc = pdf.CreateDocument()
  doc:SetCompressionMode(HPDF_COMP_ALL)
  for p = 1, 10 do -- paths that compress to several buffers
    local page = doc:AddPage()
    for i = 1, 3000 do page:MoveTo(i % 500, (i * 7 + p) % 700) page:LineTo(i * 13 % 300, i % 600) end
    page:Stroke()
  end
  for _, at in ipairs { 100, BUFFER + 10 } do
    host.set { diskFullAfter = at }
    fails_cleanly(doc, dir, target, ENOSPC, "disk full after " .. at)
  end
  doc:Free()
end)

T.case("a save through the buffer writes the bytes of one without it", function()
  local doc = big_document()
  local buffered, plain = T.tmp("buffered.pdf"), T.tmp("unbuffered.pdf")
  local before = host_writes()
  T.eq(doc:SaveToFile(buffered), 0)
  local bufferedWrites = host_writes() - before
  -- Without memory for the buffer the pieces go to the host one by one.
  host.set { failAllocTag = "savebuf", failAllocAt = (host.counters().allocations.savebuf or 0) + 1 }
  before = host_writes()
  T.eq(doc:SaveToFile(plain), 0)
  local plainWrites = host_writes() - before
  host.reset()
  doc:Free()
  T.truthy(T.readfile(buffered) == T.readfile(plain), "the two files differ")
  T.qpdf_check(buffered)
  T.truthy(plainWrites > 10 * bufferedWrites, bufferedWrites .. " writes buffered, " .. plainWrites .. " without")
  T.eq(host.counters().live.savebuf or 0, 0)
end)

T.case("a host that forbids raising gets 4118 from a close that fails", function()
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local doc = one_page()
  host.set { raiseErrors = 0, diskFullAfter = 10 }
  local status = doc:SaveToFile(target)
  host.reset()
  T.eq(status, HPDF_FILE_IO_ERROR)
  T.eq(doc:GetErrorDetail(), ENOSPC)
  T.eq(T.readfile(target), "old content")
  T.eq(listing(dir), { "doc.pdf" })
  doc:Free()
end)

T.case("a folder that cannot be synced after the rename is reported", function()
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local doc = one_page()
  host.set { failSaveStep = "dirsync", failSaveErrno = EIO }
  local ok, message = pcall(doc.SaveToFile, doc, target)
  host.reset()
  T.eq(ok, false)
  T.truthy(tostring(message):find(IO_FAILED .. EIO .. ")", 1, true), message)
  -- The file was replaced, but the change may not survive a crash. A host
  -- without a discard fails the spool's close first: the target stays.
  T.eq(T.readfile(target), host.documented and "old content" or one_page_bytes())
  T.eq(host.tempfiles(), {})
  T.eq(listing(dir), { "doc.pdf" })
  doc:Free()
end)

-- libHaru keeps writing when its memory fails half-way, then closes the
-- file as if it were complete. Run apart: the sanitizer build's leak
-- checker would report the blocks libHaru loses.
local ALLOCATION_SWEEP = [[
local target, reference = arg[1], arg[2]
local function read(path) local f = assert(io.open(path, "rb")); local s = f:read("a"); f:close(); return s end
local old = read(target)
local function document()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Helvetica"), 12)
  page:TextOut(10, 10, "hello")
  page:EndText()
  return doc
end
local doc = document()
local start = host.counters().allocations.clib
assert(doc:SaveToFile(reference) == 0)
local needed = host.counters().allocations.clib - start
doc:Free()
for n = 1, needed do
  doc = document()
  host.set { failAllocTag = "clib", failAllocAt = host.counters().allocations.clib + n }
  local ok, message = pcall(doc.SaveToFile, doc, target)
  host.reset()
  local names = io.popen("ls -A " .. arg[3]):read("a")
  print(n, ok and "saved" or message:match("Memory allocation failed") and "memory" or message,
    read(target) == old and "kept" or "changed", names == "doc.pdf\n" and "clean" or names)
  doc:Free()
end
print("allocations " .. needed)
]]

T.case("a save whose memory fails half-way keeps the old file", function()
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local code, output = T.host_run { code = ALLOCATION_SWEEP, args = { target, T.tmp("sweep.pdf"), dir },
    env = { ASAN_OPTIONS = "detect_leaks=0" } }
  T.eq(code, 0, output)
  local needed = tonumber(output:match("allocations (%d+)"))
  T.truthy(needed and needed > 0, output)
  local lines = 0
  for n, outcome, file, names in output:gmatch("(%d+)\t([^\t]+)\t(%a+)\t([^\n]+)\n") do
    lines = lines + 1
    T.eq({ outcome, file, names }, { "memory", "kept", "clean" }, "allocation " .. n)
  end
  T.eq(lines, needed, output)
end)

---------------------------------------------------------------------------
-- Replacing a file

T.case("a save replaces the file only at a clean close, keeping its mode", function()
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  sh("chmod 604 " .. q(target))
  local doc = one_page()
  T.eq(doc:SaveToFile(target), 0)
  T.eq(T.readfile(target), one_page_bytes())
  T.eq(stat("%a", target), "604")
  T.eq(listing(dir), { "doc.pdf" })
  doc:Free()
end)

T.case("a new file gets the permissions the umask leaves", function()
  local dir = folder()
  local code, output = run_in(dir, [[
    local doc = pdf.CreateDocument()
    doc:AddPage()
    print(doc:SaveToFile("new.pdf"))
  ]])
  T.eq({ code, output }, { 0, "0\n" })
  local umask = tonumber(read_command("sh -c umask"), 8)
  T.eq(tonumber(stat("%a", dir .. "/new.pdf"), 8), 438 & ~umask)
end)

T.case("a hard link is split: the other name keeps the old content", function()
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  sh("ln " .. q(target) .. " " .. q(dir .. "/other.pdf"))
  local doc = one_page()
  T.eq(doc:SaveToFile(target), 0)
  T.eq(T.readfile(target), one_page_bytes())
  T.eq(T.readfile(dir .. "/other.pdf"), "old content")
  doc:Free()
end)

T.cases("a symbolic link is followed: the file it names is written", {
  { name = "to a file", links = { { "link.pdf", "doc.pdf" } }, old = "doc.pdf", written = "doc.pdf" },
  { name = "dangling", links = { { "link.pdf", "new.pdf" } }, written = "new.pdf" },
  { name = "a chain", links = { { "link.pdf", "middle.pdf" }, { "middle.pdf", "sub/doc.pdf" } }, old = "sub/doc.pdf",
    written = "sub/doc.pdf" },
  { name = "relative to its own folder", links = { { "link.pdf", "sub/up.pdf" }, { "sub/up.pdf", "../doc.pdf" } },
    old = "doc.pdf", written = "doc.pdf" },
  { name = "absolute", links = { { "link.pdf", "@/sub/abs.pdf" } }, written = "sub/abs.pdf" },
}, function(row)
  local dir = folder()
  sh("mkdir " .. q(dir .. "/sub"))
  if row.old then P.write_file(dir .. "/" .. row.old, "old content") end
  for _, link in ipairs(row.links) do
    sh("ln -s " .. q((link[2]:gsub("^@", dir))) .. " " .. q(dir .. "/" .. link[1]))
  end
  local doc = one_page()
  T.eq(doc:SaveToFile(dir .. "/link.pdf"), 0)
  T.eq(T.readfile(dir .. "/" .. row.written), one_page_bytes())
  for _, link in ipairs(row.links) do
    T.eq(stat("%F", dir .. "/" .. link[1]), "symbolic link", link[1])
  end
  T.eq(#read_command("find " .. q(dir) .. " -name '.tessary-save-*'"), 0)
  doc:Free()
end)

T.case("a writable file in a folder that refuses new files is written in place", function()
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", string.rep("old content ", 1000))
  local inode = stat("%i", target)
  local doc = one_page()
  refuse_new_files(dir)
  local ok, status = pcall(doc.SaveToFile, doc, target)
  allow_new_files(dir)
  T.eq({ ok, status }, { true, 0 })
  T.eq(T.readfile(target), one_page_bytes(), "the old, longer content is cut off")
  T.eq(stat("%i", target), inode, "the same file")
  T.qpdf_check(target)
  T.eq(listing(dir), { "doc.pdf" })
  doc:Free()
end)

T.case("a failure of a save in place is reported", function()
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local doc = one_page()
  refuse_new_files(dir)
  host.set { diskFullAfter = 10 }
  local ok, message = pcall(doc.SaveToFile, doc, target)
  allow_new_files(dir)
  T.eq(ok, false)
  T.truthy(tostring(message):find(IO_FAILED .. ENOSPC .. ")", 1, true), message)
  T.eq(listing(dir), { "doc.pdf" })
  doc:Free()
end)

T.case("the null device takes a save and reads as empty", function()
  local doc = one_page()
  T.eq(doc:SaveToFile("/dev/null"), 0)
  T.eq(pdf.IsPDF("/dev/null"), 0)
  doc:Free()
end)

T.case("relative names with .. mean what they say", function()
  local dir = folder()
  sh("mkdir " .. q(dir .. "/sub"))
  local code, output = run_in(dir, [[
    local doc = pdf.CreateDocument()
    doc:AddPage()
    print(doc:SaveToFile("sub/../here.pdf"))
    print(pcall(doc.SaveToFile, doc, "gone/../there.pdf"))
    print(doc:GetErrorDetail())
  ]])
  T.eq(code, 0, output)
  T.truthy(output:find("^0\nfalse\t[^\n]*" .. OPEN_FAILED:gsub("%p", "%%%0") .. ENOENT .. "%)\n\n2\n$"), output)
  T.eq(listing(dir), { "here.pdf", "sub" })
  T.qpdf_check(dir .. "/here.pdf")
end)

---------------------------------------------------------------------------
-- Reading only regular files

-- Each reading method on a FIFO with no writer, a device and a folder, in
-- a host stopped after a minute should it wait.
local READ_REFUSALS = [[
local doc = pdf.CreateDocument()
doc:AddPage()
local function report(what, ok, result)
  print(what, ok and tostring(result) or (tostring(result):gsub("\n", "")), doc:GetError(), doc:GetErrorDetail())
  doc:ResetError()
end
for _, name in ipairs { "pipe", "/dev/zero", "." } do
  report("IsPDF", pcall(pdf.IsPDF, name))
  report("LoadTTFont", pcall(doc.LoadTTFont, doc, name, 1))
  report("LoadType1Font", pcall(doc.LoadType1Font, doc, name, name))
  report("AttachFile", pcall(doc.AttachFile, doc, name))
end
print(doc:SaveToFile("after.pdf"))
]]

T.case("a FIFO, a device or a folder is refused at once when read", function()
  local dir = folder()
  sh("mkfifo " .. q(dir .. "/pipe"))
  local code, output = run_in(dir, READ_REFUSALS)
  T.eq(code, 0, output)
  local seen = {}
  for what, result, code, detail in output:gmatch("(%a+%d?%a*)\t([^\t]*)\t(%d+)\t(%d+)\n") do
    seen[#seen + 1] = { what, result, tonumber(code), tonumber(detail) }
  end
  local function rows(name, detail)
    local opened = OPEN_FAILED .. detail .. ")"
    return {
      { "IsPDF", "Error opening PDF document " .. name, 0, 0 },
      { "LoadTTFont", opened, HPDF_FILE_OPEN_ERROR, detail },
      { "LoadType1Font", opened, HPDF_FILE_OPEN_ERROR, detail },
      { "AttachFile", "nil", HPDF_FILE_OPEN_ERROR, detail },
    }
  end
  local expected = {}
  for _, group in ipairs { rows("pipe", ESPIPE), rows("/dev/zero", ENODEV), rows(".", EISDIR) } do
    for _, r in ipairs(group) do expected[#expected + 1] = r end
  end
  T.eq(#seen, #expected, output)
  for i, r in ipairs(expected) do
    T.eq({ seen[i][1], seen[i][3], seen[i][4] }, { r[1], r[3], r[4] }, output)
    T.truthy(seen[i][2]:find(r[2], 1, true), seen[i][2])
  end
  T.truthy(output:find("\n0\n$"), output)
  T.qpdf_check(dir .. "/after.pdf")
end)

---------------------------------------------------------------------------
-- Names

T.cases("a name holding a zero byte is refused by every method that takes one", {
  { name = "SaveToFile", call = function(doc, n) return doc:SaveToFile(n) end, position = 2 },
  { name = "LoadTTFont", call = function(doc, n) return doc:LoadTTFont(n, 1) end, position = 2 },
  { name = "LoadType1Font's metrics", call = function(doc, n) return doc:LoadType1Font(n, "x.pfb") end,
    position = 2, method = "LoadType1Font" },
  { name = "LoadType1Font's program",
    call = function(doc, n) return doc:LoadType1Font(T.tmp("x.afm"), n) end, position = 3, method = "LoadType1Font" },
  { name = "AttachFile", call = function(doc, n) return doc:AttachFile(n) end, position = 2 },
  { name = "IsPDF", call = function(_, n) return pdf.IsPDF(n) end, position = 1 },
}, function(row)
  local dir = folder()
  P.write_file(dir .. "/x.pdf.txt", "whole name")
  local doc = one_page()
  for _, name in ipairs { dir .. "/x.pdf\0.txt", "\0", "" } do
    T.raises(function() row.call(doc, name) end,
      "bad argument #" .. row.position .. " to '" .. (row.method or row.name) .. "' (file name expected, got string)",
      true)
  end
  T.eq(listing(dir), { "x.pdf.txt" }, "nothing created")
  T.eq(doc:GetError(), 0)
  T.eq(#P.save(doc, "zero.pdf").pages, 1)
  doc:Free()
end)

---------------------------------------------------------------------------
-- Interrupted saves

local PAUSED_SAVE = [[
host.set { pauseInSave = arg[2] }
local doc = pdf.CreateDocument()
doc:AddPage()
doc:SaveToFile(arg[1])
print("saved")
]]

T.cases("a signal during a save leaves the old file and no temporary file", {
  { name = "SIGINT", signal = "INT", number = 2 },
  { name = "SIGTERM", signal = "TERM", number = 15 },
  { name = "SIGHUP", signal = "HUP", number = 1 },
}, function(row)
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local marker = T.tmp("paused-" .. row.signal)
  local script = P.write_file(T.tmp("paused.lua"), PAUSED_SAVE)
  -- The host starts with the signals at their defaults, whatever the test
  -- was started with.
  local pipe = assert(io.popen(table.concat({ "exec env --default-signal=INT,TERM,HUP", T.host_command(),
    q(script), q(target), q(marker), "2>&1" }, " ")))
  local pid
  for _ = 1, 600 do
    local f = io.open(marker, "rb")
    if f then
      pid = f:read("a"):match("^(%d+)\n$")
      f:close()
    end
    if pid then break end
    os.execute("sleep 0.05")
  end
  T.truthy(pid, "the host reached the save")
  local during = listing(dir)
  T.eq(#during, 2, "the fresh file beside the target")
  T.truthy(during[1]:find("^%.tessary%-save%-"), during[1])
  sh("kill -" .. row.signal .. " " .. pid)
  local output = pipe:read("a")
  local _, how, number = pipe:close()
  T.eq({ how, number, output }, { "signal", row.number, "" })
  T.eq(listing(dir), { "doc.pdf" })
  T.eq(T.readfile(target), "old content")
end)

-- A document of some 2 MB, saved by a host of its own: it prints what the
-- save answered, or its error and detail, and its exit status is 0 either
-- way. arg[1] is the target, arg[2] the pause marker (or "").
local BIG_SAVE = [[
if arg[2] ~= "" then host.set { pauseInSave = arg[2] } end
local doc = pdf.CreateDocument()
doc:SetCompressionMode(HPDF_COMP_NONE)
local page = doc:AddPage()
for i = 1, 150000 do page:MoveTo(i % 500, i % 700) page:LineTo(i % 300, i % 600) end
page:Stroke()
local ok, message = pcall(doc.SaveToFile, doc, arg[1])
print(ok, message, doc:GetError(), doc:GetErrorDetail())
]]

-- Waits for a paused host's marker; answers its process id.
local function paused_pid(marker)
  for _ = 1, 1200 do
    local f = io.open(marker, "rb")
    local pid = f and f:read("a"):match("^(%d+)\n$")
    if f then f:close() end
    if pid then return pid end
    os.execute("sleep 0.05")
  end
  error("the host never reached the save")
end

T.case("a save past the process's file-size limit fails with EFBIG, keeping the old file", function()
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local script = P.write_file(T.tmp("big.lua"), BIG_SAVE)
  -- ulimit -f counts blocks of 512 bytes in dash: 100 of them are 50 KiB.
  local status, output = T.shell("ulimit -f 100 && " .. T.host_command() .. " " .. q(script) .. " " .. q(target) .. " ''")
  T.eq(status, 0, output)
  local EFBIG = 27
  local ok, message, code, detail = output:match("^(%a+)\t(.-)\t(%d+)\t(%d+)\n$")
  T.eq({ ok, tonumber(code), tonumber(detail) }, { "false", HPDF_FILE_IO_ERROR, EFBIG }, output)
  T.truthy(message:find(IO_FAILED .. EFBIG .. ")", 1, true), message)
  T.eq(listing(dir), { "doc.pdf" }, "no fresh file left")
  T.eq(T.readfile(target), "old content")
  -- A new target: nothing is left under its name either.
  status, output = T.shell("ulimit -f 100 && " .. T.host_command() .. " " .. q(script) .. " " .. q(dir .. "/new.pdf") .. " ''")
  T.eq(status, 0, output)
  T.truthy(output:find(IO_FAILED .. EFBIG .. ")", 1, true), output)
  T.eq(listing(dir), { "doc.pdf" })
end)

-- The folder is moved away (and, in one case, another made under its name)
-- while the save waits after its first write; the save fails and its fresh
-- file goes from the folder where it was made.
T.cases("a folder moved or replaced during a save fails it, leaving nothing anywhere", {
  { name = "moved", replace = false },
  { name = "moved, and a new folder under its name", replace = true },
  { name = "moved and moved back", back = true },
}, function(row)
  local dir = folder()
  local target = P.write_file(dir .. "/doc.pdf", "old content")
  local moved = dir .. ".moved"
  local marker = T.tmp("paused-move")
  local script = P.write_file(T.tmp("big.lua"), BIG_SAVE)
  local pipe = assert(io.popen(table.concat({ T.host_command(), q(script), q(target), q(marker), "2>&1" }, " ")))
  paused_pid(marker)
  local during = listing(dir)
  T.eq(#during, 2, "the fresh file beside the target")
  sh("mv " .. q(dir) .. " " .. q(moved))
  if row.replace then sh("mkdir " .. q(dir)) end
  if row.back then sh("mv " .. q(moved) .. " " .. q(dir)) end
  os.remove(marker)
  local output = pipe:read("a")
  local _, how, code = pipe:close()
  T.eq({ how, code }, { "exit", 0 }, output)
  if row.back then
    -- The folder stands under its name again: the save completes there.
    T.eq(output:match("^(%a+)\t"), "true", output)
    T.eq(listing(dir), { "doc.pdf" })
    T.eq(T.readfile(target):sub(1, 5), "%PDF-")
    return
  end
  T.truthy(output:find("^false\t.*File processing failed%. %(Detailed code is set%.%) %(detail 2%)"), output)
  T.eq(listing(moved), { "doc.pdf" }, "no fresh file in the moved folder")
  T.eq(T.readfile(moved .. "/doc.pdf"), "old content")
  if row.replace then T.eq(listing(dir), {}, "nothing in the new folder") end
  sh("rm -rf " .. q(moved))
end)

T.run()
