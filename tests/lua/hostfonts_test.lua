-- Fonts from the host: the three fonts it carries, the fonts it finds by
-- name, weight and slant, and fonts it names as a byte range of a larger
-- file. Every temporary file made on the way goes with its document, once.
local T = require("testing")
local FM = require("fontmetrics")
local P = require("pdftest")

local save, write_file, haru_fails = P.save, P.write_file, P.haru_fails

local VERA = {
  sans = FM.find("truetype/ttf-bitstream-vera/Vera.ttf"),
  mono = FM.find("truetype/ttf-bitstream-vera/VeraMono.ttf"),
  serif = FM.find("truetype/ttf-bitstream-vera/VeraSe.ttf"),
}
local DEJAVU_SANS = FM.find("truetype/dejavu/DejaVuSans.ttf")

local function sh(command)
  local pipe = assert(io.popen(command .. " 2>&1"))
  local output = pipe:read("a")
  pipe:close()
  return output
end

local function mode_of(path) return (sh("stat -c %a " .. T.quote(path)):gsub("%s+$", "")) end

local function exists(path) return sh("test -e " .. T.quote(path) .. " && echo yes") == "yes\n" end

-- The host's temporary files made since `before` (a list from host.tempfiles).
local function new_temp_files(before)
  local old, new = {}, {}
  for _, name in ipairs(before) do old[name] = true end
  for _, name in ipairs(host.tempfiles()) do
    if not old[name] then new[#new + 1] = name end
  end
  return new
end

-- What a call may leave while its document lives, checked against a
-- snapshot of the host taken before it.
local function snapshot()
  local c = host.counters()
  return { temp = host.tempfiles(), open = c.openFiles, missed = c.missedDeletions, filebuf = c.live.filebuf,
           records = c.live.tmpfileinfo }
end

-- Nothing of the calls since s is left: no temporary file, no open file,
-- no buffer or record, and no file was deleted twice.
local function nothing_left(s, label)
  local c = host.counters()
  T.eq(new_temp_files(s.temp), {}, label and (label .. ": temporary files") or "temporary files")
  T.eq(c.openFiles, s.open, label and (label .. ": open files") or "open files")
  T.eq(c.live.filebuf, s.filebuf, "filebuf blocks")
  T.eq(c.live.tmpfileinfo, s.records, "tmpfileinfo records")
  T.eq(c.missedDeletions, s.missed, "no file deleted twice or missing")
end

local show_lines = P.show_lines

local text_lines = P.text_lines

-- The font dictionaries of a page's resources by BaseFont, without any
-- subset tag.
local function page_fonts(snap)
  local fonts = {}
  for _, font in pairs(snap.pages[1].dict.Resources.Font) do
    fonts[(font.BaseFont:gsub("^/%u%u%u%u%u%u%+", "/"))] = font
  end
  return fonts
end

-- A file holding a font between two runs of other bytes: {path, offset, size}.
local function range_file(name, font, before, after)
  local data = FM.read_file(font)
  local path = write_file(T.tmp(name), ("\xAB"):rep(before) .. data .. ("\xCD"):rep(after or 0))
  return path, before, #data
end

-- Runs fn with the host's font table set to fonts, and resets the host's
-- knobs after, whatever fn does.
local function with_host(knobs, fn)
  host.set(knobs)
  local ok, err = pcall(fn)
  host.reset()
  if not ok then error(err, 0) end
end

---------------------------------------------------------------------------
-- The fonts the host carries

local BUILTIN_ROWS = {
  { name = "Bitstream Vera Sans", file = VERA.sans, registered = "BitstreamVeraSans-Roman,Roman" },
  { name = "Bitstream Vera Serif", file = VERA.serif, registered = "BitstreamVeraSerif-Roman,Roman" },
  -- Compared after "Bitstream Vera Sans", which is no prefix match.
  { name = "Bitstream Vera Sans Mono", file = VERA.mono, registered = "BitstreamVeraSansMono-Roman,Roman" },
}

T.cases("a carried font", BUILTIN_ROWS, function(row)
  local s = snapshot()
  local doc = pdf.CreateDocument()
  -- Weight and slant are for the lookup only.
  T.eq(doc:LoadFont(row.name, 200, 100), row.registered)
  local made = new_temp_files(s.temp)
  T.eq(#made, 1, "one temporary file")
  T.eq(T.readfile(made[1]), FM.read_file(row.file), "the carried bytes")
  T.eq(mode_of(made[1]), "600", "private")
  T.eq(host.counters().live.tmpfileinfo, s.records + 1, "one record")
  T.eq(doc:GetFont(row.registered):GetFontName(), row.registered)
  doc:Free()
  T.truthy(not exists(made[1]), "deleted by Free")
  doc:Free()
  nothing_left(s)
end)

T.case("each load of a carried font makes a file of its own, all recorded", function()
  local s = snapshot()
  local doc = pdf.CreateDocument()
  T.eq(doc:LoadFont("Bitstream Vera Sans"), "BitstreamVeraSans-Roman,Roman")
  T.eq(doc:LoadFont("Bitstream Vera Sans"), "BitstreamVeraSans-Roman,Roman")
  T.eq(doc:LoadFont("Bitstream Vera Serif", 80, 0, 0), "BitstreamVeraSerif-Roman,Roman")
  local made = new_temp_files(s.temp)
  T.eq(#made, 3)
  T.eq(host.counters().live.tmpfileinfo, s.records + 3)
  doc:Free()
  for _, name in ipairs(made) do T.truthy(not exists(name), name) end
  nothing_left(s)
end)

-- A host without the Vera package: the built-in names go to the lookup,
-- which finds the installed files by weight and slant, or the host's table.
T.case("without carried fonts the built-in names go to the host's lookup", function()
  local path, offset, size = range_file("vera-range.bin", VERA.serif, 4096)
  local code, output = T.host_run { flags = { "--no-builtin-fonts" }, args = { path, offset, size }, code = [[
    local path, offset, size = arg[1], math.tointeger(arg[2]), math.tointeger(arg[3])
    local doc = pdf.CreateDocument()
    local before = #host.tempfiles()
    print(doc:LoadFont("Bitstream Vera Sans"), #host.tempfiles() - before)
    print(doc:LoadFont("Bitstream Vera Sans", 200), #host.tempfiles() - before)
    print(doc:LoadFont("Bitstream Vera Sans Mono", 80, 100), #host.tempfiles() - before)
    host.set { fonts = { { name = "Bitstream Vera Serif", file = path, offset = offset, size = size } } }
    print(doc:LoadFont("Bitstream Vera Serif"), #host.tempfiles() - before)
    doc:Free()
    print(#host.tempfiles() - before, host.counters().missedDeletions)
  ]] }
  T.eq(code, 0, output)
  T.eq(output, table.concat({
    "BitstreamVeraSans-Roman,Roman\t0", -- straight from the installed file
    "BitstreamVeraSans-Bold,Bold\t0",
    "BitstreamVeraSansMono-Oblique,Oblique\t0",
    "BitstreamVeraSerif-Roman,Roman\t1", -- the table's range, copied
    "0\t0", "" }, "\n"))
end)

---------------------------------------------------------------------------
-- Fonts the host finds

local FACE_ROWS = {
  { name = "defaults", args = {}, registered = "DejaVuSans,Book" },
  { name = "regular", args = { 80, 0 }, registered = "DejaVuSans,Book" },
  { name = "bold", args = { 200, 0 }, registered = "DejaVuSans-Bold,Bold" },
  { name = "oblique", args = { 80, 100 }, registered = "DejaVuSans-Oblique,Oblique" },
  { name = "bold oblique", args = { 200, 100 }, registered = "DejaVuSans-BoldOblique,Bold" },
  { name = "fractions truncated", args = { 200.9, 100.99 }, registered = "DejaVuSans-BoldOblique,Bold" },
}

T.cases("weight and slant choose the face", FACE_ROWS, function(row)
  local s = snapshot()
  local doc = pdf.CreateDocument()
  T.eq(doc:LoadFont("DejaVu Sans", table.unpack(row.args)), row.registered)
  T.eq(new_temp_files(s.temp), {}, "a font file of its own is loaded where it is")
  doc:Free()
  nothing_left(s)
end)

T.case("a name the host does not know", function()
  local s = snapshot()
  local doc = pdf.CreateDocument()
  for _, name in ipairs({ "No Such Family", "", "Bitstream Vera" }) do
    local message = T.raises(function() doc:LoadFont(name) end)
    T.truthy(message:match("^[^:]*hostfonts_test%.lua:%d+: (.*)$") == "Cannot find font " .. name .. "!", message)
  end
  T.eq(doc:GetError(), 0, "the document is untouched")
  -- The built-in names compare exactly; the lookup then finds the file.
  T.eq(doc:LoadFont("bitstream vera sans"), "BitstreamVeraSans-Roman,Roman")
  T.eq(new_temp_files(s.temp), {}, "loaded where it is")
  doc:Free()
  nothing_left(s)
end)

-- The host's table names a file straight, a byte range of one, and either
-- of them as temporary.
T.case("a host font straight from its file: not copied; deleted with the document only when temporary", function()
  local s = snapshot()
  local kept = write_file(T.tmp("kept.ttf"), FM.read_file(DEJAVU_SANS))
  local handed = write_file(T.tmp("handed.ttf"), FM.read_file(VERA.mono))
  local whole = write_file(T.tmp("whole.ttf"), FM.read_file(VERA.serif))
  local doc = pdf.CreateDocument()
  with_host({ fonts = {
    { name = "Kept", file = kept },
    { name = "Handed", file = handed, temporary = 1 },
    -- A range starts after byte 0 and holds bytes: anything else is the file.
    { name = "Whole", file = whole, offset = 0, size = 100 },
    { name = "Empty range", file = kept, offset = 100, size = 0 },
    { name = "Negative range", file = kept, offset = 100, size = -5 },
  } }, function()
    T.eq(doc:LoadFont("Kept"), "DejaVuSans,Book")
    T.eq(doc:LoadFont("Handed"), "BitstreamVeraSansMono-Roman,Roman")
    -- Handed over again, the file is still recorded once: deleted once.
    T.eq(doc:LoadFont("Handed", 80, 0, 0), "BitstreamVeraSansMono-Roman,Roman")
    T.eq(doc:LoadFont("Whole"), "BitstreamVeraSerif-Roman,Roman")
    T.eq(doc:LoadFont("Empty range"), "DejaVuSans,Book")
    T.eq(doc:LoadFont("Negative range"), "DejaVuSans,Book")
  end)
  T.eq(new_temp_files(s.temp), {}, "no copies")
  T.eq(host.counters().live.tmpfileinfo, s.records + 1, "only the temporary file recorded")
  show_lines(doc, { { doc:GetFont("BitstreamVeraSansMono-Roman,Roman"), "From the handed file" } })
  save(doc, "handed.pdf")
  T.eq(text_lines("handed.pdf"), { "From the handed file" })
  doc:Free()
  T.truthy(not exists(handed), "the temporary file went with the document")
  T.truthy(exists(kept) and exists(whole), "the others stay")
  nothing_left(s)
end)

T.case("a byte range is copied into a private file, which goes with the document; the host's file stays", function()
  local s = snapshot()
  local path, offset, size = range_file("range.bin", DEJAVU_SANS, 3000, 777)
  local reads = host.counters().opened[4]
  local doc = pdf.CreateDocument()
  with_host({ fonts = { { name = "Ranged", file = path, offset = offset, size = size, temporary = 1 } } }, function()
    T.eq(doc:LoadFont("Ranged"), "DejaVuSans,Book")
  end)
  T.eq(host.counters().opened[4], reads + 1, "the host's file read as a font file the host named")
  local made = new_temp_files(s.temp)
  T.eq(#made, 1)
  T.eq(T.readfile(made[1]), FM.read_file(DEJAVU_SANS), "exactly the range")
  T.eq(mode_of(made[1]), "600", "private")
  T.eq(host.counters().live.tmpfileinfo, s.records + 1, "the copy is recorded, the host's file is not")
  T.eq(host.counters().live.filebuf, s.filebuf, "the copy buffer is given back")
  doc:Free()
  T.truthy(not exists(made[1]), "the copy went")
  T.truthy(exists(path), "the host's file stays, flagged or not")
  nothing_left(s)
end)

---------------------------------------------------------------------------
-- The loaded font at work

local EMBED_ROWS = {
  { name = "default", args = {}, embedded = true },
  { name = "1", args = { 1 }, embedded = true },
  { name = "-1", args = { -1 }, embedded = true },
  { name = "0", args = { 0 }, embedded = false },
  { name = "0.9 truncated", args = { 0.9 }, embedded = false },
}

T.cases("embedding", EMBED_ROWS, function(row)
  local path, offset, size = range_file("embed.bin", DEJAVU_SANS, 64)
  local doc = pdf.CreateDocument()
  local carried, ranged
  with_host({ fonts = { { name = "Ranged", file = path, offset = offset, size = size } } }, function()
    carried = doc:LoadFont("Bitstream Vera Sans", 80, 0, table.unpack(row.args))
    ranged = doc:LoadFont("Ranged", 80, 0, table.unpack(row.args))
  end)
  show_lines(doc, { { doc:GetFont(carried), "Carried text 123" }, { doc:GetFont(ranged), "Ranged text 456" } })
  -- libHaru reads the embedded programs from the files when it saves.
  local fonts = page_fonts(save(doc, "embed.pdf"))
  for _, name in ipairs({ "/BitstreamVeraSans-Roman,Roman", "/DejaVuSans,Book" }) do
    local font = fonts[name]
    T.truthy(font, name)
    T.eq(font.Subtype, "/TrueType")
    local program = font.FontDescriptor.FontFile2
    T.eq(program ~= nil, row.embedded, name .. " FontFile2")
    if program then T.eq(program.data:sub(1, 4), "\0\1\0\0", "a TrueType program") end
  end
  T.eq(text_lines("embed.pdf"), { "Carried text 123", "Ranged text 456" })
  doc:Free()
end)

T.case("UTF-8 text in a carried font", function()
  local doc = pdf.CreateDocument()
  T.eq(doc:UseUTFEncodings(), 0)
  local font = doc:GetFont(doc:LoadFont("Bitstream Vera Serif"), "UTF-8")
  show_lines(doc, { { font, "Grüße, café, ½ ¾" } })
  save(doc, "utf8.pdf")
  T.eq(text_lines("utf8.pdf"), { "Grüße, café, ½ ¾" })
  doc:Free()
end)

---------------------------------------------------------------------------
-- Temporary files go with their document, once

T.case("temporary files go when the document is collected", function()
  local s = snapshot()
  local handed = write_file(T.tmp("collected.ttf"), FM.read_file(VERA.sans))
  with_host({ fonts = { { name = "Handed", file = handed, temporary = 1 } } }, function()
    local doc = pdf.CreateDocument()
    doc:LoadFont("Bitstream Vera Sans Mono")
    doc:LoadFont("Handed", 80, 0, 0)
    T.eq(#new_temp_files(s.temp), 1)
  end)
  collectgarbage()
  collectgarbage()
  T.truthy(not exists(handed), "the handed file")
  nothing_left(s)
end)

T.case("temporary files of a load libHaru refuses are recorded and go with the document", function()
  local s = snapshot()
  local ttf = FM.read_file(DEJAVU_SANS)
  local garbage = write_file(T.tmp("garbage.bin"), ("\xAB"):rep(100) .. ttf:sub(1, #ttf // 2))
  local handed = write_file(T.tmp("handed-empty.ttf"), "")
  local doc = pdf.CreateDocument()
  with_host({ fonts = {
    { name = "Half", file = garbage, offset = 100, size = #ttf // 2 },
    { name = "Empty", file = handed, temporary = 1 },
  } }, function()
    haru_fails(doc, HPDF_TTF_INVALID_FOMAT, doc.LoadFont, doc, "Half")
    haru_fails(doc, HPDF_TTF_MISSING_TABLE, doc.LoadFont, doc, "Empty", 80, 0, 0)
  end)
  T.eq(#new_temp_files(s.temp), 1, "the copy of the half font")
  T.eq(host.counters().live.tmpfileinfo, s.records + 2)
  T.eq(host.counters().openFiles, s.open, "libHaru closed what it opened")
  show_lines(doc, { { doc:GetFont("Helvetica"), "still usable" } })
  save(doc, "refused.pdf")
  doc:Free()
  T.truthy(not exists(handed), "the handed file went")
  nothing_left(s)
end)

T.case("a document that holds an error still records the file of a refused load", function()
  local s = snapshot()
  local doc = pdf.CreateDocument()
  haru_fails(doc, HPDF_INVALID_FONT_NAME, doc.GetFont, doc, "NoSuchFont")
  T.raises(function() doc:GetFont("NoSuchFont") end)
  T.raises(function() doc:LoadFont("Bitstream Vera Sans") end, "An invalid document handle was set.", true)
  T.eq(#new_temp_files(s.temp), 1)
  doc:Free()
  nothing_left(s)
end)

T.case("temporary files go at host exit", function()
  local handed = write_file(T.tmp("exit.ttf"), FM.read_file(VERA.serif))
  local listing = T.tmp("exit-listing")
  local code, output = T.host_run { args = { handed, listing }, code = [[
    host.set { fonts = { { name = "Handed", file = arg[1], temporary = 1 } } }
    kept = pdf.CreateDocument()   -- a global: alive until the interpreter closes
    kept:LoadFont("Bitstream Vera Sans")
    kept:LoadFont("Handed")
    local f = assert(io.open(arg[2], "w"))
    for _, name in ipairs(host.tempfiles()) do f:write(name, "\n") end
    f:close()
  ]] }
  T.eq(code, 0, output)
  T.eq(output, "", "nothing reported left behind")
  T.truthy(not exists(handed), "the handed file went when the document was collected at exit")
  local names = {}
  for name in T.readfile(listing):gmatch("[^\n]+") do names[#names + 1] = name end
  T.eq(#names, 1)
  T.truthy(not exists(names[1]), names[1])
end)

T.case("without a document a temporary file goes at once", function()
  local s = snapshot()
  local handed = write_file(T.tmp("nodoc.ttf"), FM.read_file(VERA.sans))
  local path, offset, size = range_file("nodoc.bin", DEJAVU_SANS, 10)
  local freed = pdf.CreateDocument()
  freed:Free()
  local page = pdf.CreateDocument():AddPage()
  with_host({ fonts = {
    { name = "Handed", file = handed, temporary = 1 },
    { name = "Ranged", file = path, offset = offset, size = size },
  } }, function()
    for _, doc in ipairs({ false, freed, page }) do
      T.eq(pdf.CreateDocument().LoadFont(doc or nil, "Bitstream Vera Sans"), nil)
      T.eq(pdf.CreateDocument().LoadFont(doc or nil, "Ranged"), nil)
    end
    T.eq(pdf.CreateDocument().LoadFont(nil, "Handed"), nil)
  end)
  T.truthy(not exists(handed), "the handed file")
  T.truthy(exists(path), "the host's file of the range")
  nothing_left(s)
end)

---------------------------------------------------------------------------
-- Failures on the way: the host's errors, nothing left

-- Each row: what fails, the font loaded, and the error. The knobs are set
-- just before the load; counted knobs count from there.
local function range_font()
  local path, offset, size = range_file("failing.bin", DEJAVU_SANS, 512)
  return { name = "Ranged", file = path, offset = offset, size = size, temporary = 1 }
end
local function handed_font()
  return { name = "Handed", file = write_file(T.tmp("failing.ttf"), FM.read_file(VERA.sans)), temporary = 1 }
end

local FAILURE_ROWS = {
  { name = "copy buffer", font = range_font, knobs = { failAllocTag = "filebuf", failAllocAt = 1 },
    error = "Not enough memory!" },
  { name = "record of a carried font", knobs = { failAllocTag = "tmpfileinfo", failAllocAt = 1 },
    error = "Not enough memory!" },
  { name = "record of a range", font = range_font, knobs = { failAllocTag = "tmpfileinfo", failAllocAt = 1 },
    error = "Not enough memory!" },
  { name = "record of a handed file", font = handed_font,
    knobs = { failAllocTag = "tmpfileinfo", failAllocAt = 1 }, error = "Not enough memory!", gone = true },
  { name = "opening the host's file", font = range_font, knobs = { failOpenAt = 1 },
    error = "Cannot open file %s!" },
  { name = "creating the copy of a range", font = range_font, knobs = { failOpenAt = 2 },
    error = "temporary" },
  { name = "creating the copy of a carried font", knobs = { failOpenAt = 1 },
    error = "temporary" },
  { name = "a short write", knobs = { shortWriteAfter = 1000 }, error = "temporary" },
  { name = "a short write of a range", font = range_font, knobs = { shortWriteAfter = 0 },
    error = "temporary" },
  { name = "a full disk", knobs = { diskFullAfter = 1000 }, error = "temporary" },
  { name = "a failed close", knobs = { failSaveStep = "close" }, error = "temporary" },
  { name = "a failed rename", font = range_font, knobs = { failSaveStep = "rename" },
    error = "temporary" },
}

T.cases("failing", FAILURE_ROWS, function(row)
  local font = row.font and row.font() or nil
  local fonts = font and { font } or {}
  local s = snapshot()
  local doc = pdf.CreateDocument()
  local knobs = { fonts = fonts }
  for k, v in pairs(row.knobs) do knobs[k] = v end
  if knobs.failAllocAt then knobs.failAllocAt = host.counters().allocations[knobs.failAllocTag] + knobs.failAllocAt end
  local message
  with_host(knobs, function()
    message = T.raises(function() doc:LoadFont(font and font.name or "Bitstream Vera Sans") end)
  end)
  local said = message:match("^[^:]*hostfonts_test%.lua:%d+: (.*)$")
  if row.error == "temporary" then
    local temp = said and said:match("^Cannot create temporary file (.+/temp%-%w+)!$")
    T.truthy(temp, message)
    T.truthy(not exists(temp), "the temporary name is gone: " .. temp)
  else
    T.eq(said, (row.error:gsub("%%s", function() return font.file end)), message)
  end
  T.eq(doc:GetError(), 0, "no libHaru error")
  nothing_left(s)
  if font and font.offset then
    T.truthy(exists(font.file), "the host's file of a range stays")
  elseif font then
    T.eq(exists(font.file), not row.gone, "the handed file")
  end
  -- Nothing else was spoilt: the same load works once the host does.
  if not row.gone then
    with_host({ fonts = fonts }, function()
      T.truthy(doc:LoadFont(font and font.name or "Bitstream Vera Sans"), "loads after")
    end)
  end
  doc:Free()
  nothing_left(s)
end)

-- The check holds the file in memory for the load; without that memory the
-- load is refused as libHaru refuses a failed allocation, and the copy is
-- still recorded with the document.
T.case("failing the checked file's memory", function()
  local s = snapshot()
  local doc = pdf.CreateDocument()
  with_host({ failAllocTag = "fontfile", failAllocAt = host.counters().allocations.fontfile + 1 }, function()
    haru_fails(doc, HPDF_FAILD_TO_ALLOC_MEM, doc.LoadFont, doc, "Bitstream Vera Sans")
  end)
  T.eq(#new_temp_files(s.temp), 1)
  T.eq(doc:LoadFont("Bitstream Vera Sans"), "BitstreamVeraSans-Roman,Roman", "the document goes on")
  doc:Free()
  nothing_left(s)
end)

---------------------------------------------------------------------------
-- File names that do not fit a record

-- A path of exactly `length` bytes below the test's directory, made of
-- folders of at most 200 bytes.
local function path_of_length(length)
  local path = T.tmp("deep")
  sh("mkdir -p " .. T.quote(path))
  local serial = 0
  while length - #path > 201 do
    serial = serial + 1
    path = path .. "/" .. ("d"):rep(199) .. (serial % 10)
    sh("mkdir -p " .. T.quote(path))
  end
  assert(length - #path >= 2, "no room for a file name")
  return path .. "/" .. ("f"):rep(length - #path - 1)
end

T.case("a temporary file whose name does not fit a record is refused and deleted, never cut", function()
  local s = snapshot()
  local fits = write_file(path_of_length(1023), FM.read_file(VERA.sans))
  local long = write_file(path_of_length(1024), FM.read_file(VERA.sans))
  local plain = write_file(path_of_length(1500), FM.read_file(VERA.mono))
  local doc = pdf.CreateDocument()
  with_host({ fonts = {
    { name = "Fits", file = fits, temporary = 1 },
    { name = "Long", file = long, temporary = 1 },
    { name = "Plain", file = plain },
  } }, function()
    T.eq(doc:LoadFont("Fits"), "BitstreamVeraSans-Roman,Roman")
    T.raises(function() doc:LoadFont("Long") end,
      "hostfonts_test.lua:%d+: The host named a font file whose name is longer than 1023 bytes$")
    T.eq(doc:LoadFont("Plain"), "BitstreamVeraSansMono-Roman,Roman", "a file not to record may have any name")
  end)
  T.truthy(not exists(long), "the refused file is deleted at once")
  T.eq(host.counters().live.tmpfileinfo, s.records + 1)
  doc:Free()
  T.truthy(not exists(fits), "the one that fits goes with the document")
  T.truthy(exists(plain))
  nothing_left(s)
end)

-- The host's temporary names would not fit its 1024-byte buffer below a
-- folder of 1000 bytes, so it has none to give.
T.case("a host that cannot make temporary names", function()
  local folder = path_of_length(1000)
  sh("mkdir -p " .. T.quote(folder))
  local code, output = T.host_run { env = { TMPDIR = folder }, code = [[
    local doc = pdf.CreateDocument()
    print(pcall(doc.LoadFont, doc, "Bitstream Vera Sans"))
    print(doc:LoadFont("DejaVu Sans"), #host.tempfiles(), host.counters().missedDeletions)
    doc:Free()
  ]] }
  T.eq(code, 0, output)
  T.eq(output, "false\tCannot create temporary file !\nDejaVuSans,Book\t0\t0\n")
end)

---------------------------------------------------------------------------
-- Bad input

T.case("bad names: clean errors, nothing left", function()
  local s = snapshot()
  local doc = pdf.CreateDocument()
  local rows = {
    { ("x"):rep(100000), "Cannot find font x" },
    { DEJAVU_SANS, "Cannot find font /" }, -- a path is no family name
    { "../DejaVu Sans", "Cannot find font ../DejaVu Sans!" },
    { "DejaVu Sans/Bold", "Cannot find font DejaVu Sans/Bold!" },
    { "Bitstream Vera Sans\0", "holds a zero byte" },
    { "DejaVu Sans\0", "holds a zero byte" },
  }
  for _, row in ipairs(rows) do T.raises(function() doc:LoadFont(row[1]) end, row[2], true) end
  for _, value in ipairs({ {}, true, print }) do
    T.raises(function() doc:LoadFont(value) end, "bad argument #2 to 'LoadFont'", true)
    T.raises(function() doc:LoadFont("DejaVu Sans", value) end, "bad argument #3 to 'LoadFont'", true)
    T.raises(function() doc:LoadFont("DejaVu Sans", 80, value) end, "bad argument #4 to 'LoadFont'", true)
    T.raises(function() doc:LoadFont("DejaVu Sans", 80, 0, value) end, "bad argument #5 to 'LoadFont'", true)
  end
  T.raises(function() doc:LoadFont() end, "bad argument #2 to 'LoadFont'", true)
  T.raises(function() doc.LoadFont() end, "Handle expected in argument 1!", true)
  T.raises(function() doc.LoadFont(3, "DejaVu Sans") end, "Handle expected in argument 1!", true)
  T.eq(doc:GetError(), 0)
  doc:Free()
  nothing_left(s)
end)

T.case("weights and slants out of any range pass to the lookup truncated", function()
  local s = snapshot()
  local doc = pdf.CreateDocument()
  local values = { 1e300, -1e300, math.huge, -math.huge, 0 / 0, 2 ^ 31, -2 ^ 31 - 1, 0.5, -0.5, "80" }
  for _, weight in ipairs(values) do
    for _, slant in ipairs(values) do
      local name = doc:LoadFont("DejaVu Sans", weight, slant)
      T.truthy(name and name:match("^DejaVuSans"), tostring(weight) .. ", " .. tostring(slant) .. ": " .. tostring(name))
    end
    T.eq(doc:LoadFont("Bitstream Vera Sans", weight, weight, weight == weight and weight or 1),
      "BitstreamVeraSans-Roman,Roman")
  end
  doc:Free()
  nothing_left(s)
end)

-- Broken host files, named straight and as a range.
local BROKEN_ROWS = {
  { name = "empty", data = "", code = HPDF_TTF_MISSING_TABLE },
  { name = "cut in half", data = function(ttf) return ttf:sub(1, #ttf // 2) end, code = HPDF_TTF_INVALID_FOMAT },
  { name = "not a font", data = "hello, this is no font at all\n", code = HPDF_TTF_INVALID_FOMAT },
  { name = "a directory", directory = true, code = HPDF_FILE_OPEN_ERROR, range = "Cannot open file" },
  { name = "missing", missing = true, code = HPDF_FILE_OPEN_ERROR, range = "Cannot open file" },
}

T.cases("a broken host file", BROKEN_ROWS, function(row)
  local ttf = FM.read_file(DEJAVU_SANS)
  local path = T.tmp("broken-" .. row.name:gsub("%W", "_"))
  if row.directory then
    sh("mkdir -p " .. T.quote(path))
  elseif not row.missing then
    write_file(path, type(row.data) == "function" and row.data(ttf) or row.data)
  end
  local s = snapshot()
  local doc = pdf.CreateDocument()
  for _, embed in ipairs({ 0, 1 }) do
    with_host({ fonts = { { name = "Straight", file = path }, { name = "Temporary", file = path, temporary = 1 } } },
      function()
        haru_fails(doc, row.code, doc.LoadFont, doc, "Straight", 80, 0, embed)
      end)
  end
  -- As a range, past the end of the file.
  local length = (row.directory or row.missing) and 0 or #T.readfile(path)
  with_host({ fonts = { { name = "Ranged", file = path, offset = 1, size = length + 10 } } }, function()
    T.raises(function() doc:LoadFont("Ranged") end, "Cannot open file " .. path .. "!", true)
  end)
  T.eq(host.counters().openFiles, s.open, "nothing left open")
  show_lines(doc, { { doc:GetFont("Helvetica"), "still here" } })
  save(doc, "broken.pdf")
  doc:Free()
  nothing_left(s)
  if not row.missing and not row.directory then T.truthy(exists(path), "a file not flagged stays") end
end)

-- Files libHaru's own loader would crash on never reach it: the font-file
-- check refuses them on every road, and every temporary file still goes
-- with its document.
local function lower_glyph_count(ttf)
  local count = string.unpack(">I2", ttf, 5)
  for i = 0, count - 1 do
    local tag, _, offset = string.unpack(">c4I4I4", ttf, 13 + i * 16)
    if tag == "maxp" then return ttf:sub(1, offset + 4) .. string.pack(">I2", 12) .. ttf:sub(offset + 7) end
  end
  error("no maxp table")
end

local CHECKED_ROWS = {
  { name = "cut to 8 bytes", make = function(ttf) return ttf:sub(1, 8) end },
  { name = "glyph count lowered", make = lower_glyph_count },
}

T.cases("a font file libHaru would crash on", CHECKED_ROWS, function(row)
  local s = snapshot()
  local data = row.make(FM.read_file(VERA.sans))
  local straight = write_file(T.tmp("checked.ttf"), data)
  local handed = write_file(T.tmp("checked-handed.ttf"), data)
  local ranged = write_file(T.tmp("checked.bin"), ("\0"):rep(33) .. data .. ("\0"):rep(33))
  local doc = pdf.CreateDocument()
  with_host({ fonts = {
    { name = "Straight", file = straight },
    { name = "Handed", file = handed, temporary = 1 },
    { name = "Ranged", file = ranged, offset = 33, size = #data },
  } }, function()
    for _, embed in ipairs({ 0, 1 }) do
      for _, name in ipairs({ "Straight", "Handed", "Ranged" }) do
        haru_fails(doc, HPDF_TTF_INVALID_FOMAT, doc.LoadFont, doc, name, 80, 0, embed)
      end
    end
  end)
  T.eq(#new_temp_files(s.temp), 2, "the copies of the range, recorded")
  T.eq(host.counters().live.tmpfileinfo, s.records + 3, "two copies and the handed file, once")
  show_lines(doc, { { doc:GetFont("Helvetica"), "still here" } })
  save(doc, "checked.pdf")
  doc:Free()
  T.truthy(not exists(handed), "the handed file went")
  T.truthy(exists(straight) and exists(ranged), "the host's other files stay")
  nothing_left(s)
end)

T.case("a range too large for any font is refused before anything is copied", function()
  local s = snapshot()
  local path = write_file(T.tmp("small.bin"), ("\0"):rep(100))
  local doc = pdf.CreateDocument()
  local buffers = host.counters().allocations.filebuf
  with_host({ fonts = { { name = "Huge", file = path, offset = 10, size = 0x7fffffff, temporary = 1 } } }, function()
    haru_fails(doc, HPDF_TTF_INVALID_FOMAT, doc.LoadFont, doc, "Huge")
  end)
  T.eq(host.counters().allocations.filebuf, buffers, "no buffer asked for")
  doc:Free()
  nothing_left(s)
  T.truthy(exists(path), "the host's file of a range stays")
end)

---------------------------------------------------------------------------
-- The example

T.case("examples/hostfonts.lua shows each font's text", function()
  local output = T.tmp("hostfonts-example.pdf")
  local code, printed = T.host_run { script = T.source("examples/hostfonts.lua"), args = { output } }
  T.eq(code, 0, printed)
  T.eq(printed, "wrote " .. output .. "\n")
  -- The columns' gap depends on the widest label: one blank stands for it.
  local text = T.pdftotext(output):gsub(" +", " ")
  for _, line in ipairs({ "Bitstream Vera Sans Mono Quick brown fox, 0123456789",
                          "bold oblique (200, 100) Grüße, Ελλάδα, Москва, € ½",
                          "DejaVu Serif, embed 0 Named, not carried along",
                          'doc:LoadFont("No Such Family") Cannot find font No Such Family!' }) do
    T.truthy(text:find(line, 1, true), line)
  end
  local fonts = {}
  for _, font in pairs(inspect.open(output).pages[1].dict.Resources.Font) do
    local cid = font.DescendantFonts and font.DescendantFonts[1] or font
    fonts[(font.BaseFont:gsub("^/%u%u%u%u%u%u%+", "/"))] = cid.FontDescriptor ~= nil and cid.FontDescriptor.FontFile2 ~= nil
  end
  T.eq(fonts["/BitstreamVeraSansMono-Roman,Roman"], true, "carried fonts embedded")
  T.eq(fonts["/DejaVuSans-BoldOblique,Bold"], true)
  T.eq(fonts["/DejaVuSerif,Book"], false, "embed 0")
end)

T.run()
