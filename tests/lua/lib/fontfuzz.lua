-- A mutation fuzzer for font files: from a seed it takes one of Debian's
-- TrueType files, a collection made of two of them, or one of URW's Type 1
-- fonts (AFM with its PFA or PFB program), breaks it (truncations at and
-- inside the tables, bit flips and byte sets in the directory and in the
-- tables libHaru reads, line and number edits in AFM files, segment
-- headers, lengths and order in PFB programs), then loads it,
-- gets the font, draws text and saves. A font the plugin accepts must load
-- without a pending error, draw, save to a PDF that qpdf accepts and, when
-- embedded, carry its program; a font it refuses must leave a clean script
-- error and a usable document; nothing may stay open or allocated.
--
--   local F = require("fontfuzz")
--   local result = F.run({ first = 1, cases = 500, tmp = T.tmp })
--
-- Each case announces its seed on stderr before it runs, so the last seed
-- printed names the case of a crash; F.run answers counts and the seeds of
-- the cases that failed.
local FM = require("fontmetrics")
local T = require("testing")

local F = {}

---------------------------------------------------------------------------
-- Sources

local TRUETYPE = {
  { "truetype/ttf-bitstream-vera/Vera.ttf", weight = 5 },
  { "truetype/ttf-bitstream-vera/VeraMono.ttf", weight = 2 },
  { "truetype/dejavu/DejaVuSans.ttf", weight = 1 },
  { "truetype/dejavu/DejaVuSerif.ttf", weight = 1 },
}
local TYPE1 = {
  { afm = "type1/urw-base35/NimbusSans-Regular.afm", program = "type1/urw-base35/NimbusSans-Regular.t1" },
  { afm = "type1/urw-base35/C059-Roman.afm", program = "X11/Type1/C059-Roman.pfb" },
}
local COLLECTION_PARTS = { "truetype/ttf-bitstream-vera/Vera.ttf", "truetype/ttf-bitstream-vera/VeraBd.ttf" }

local function write_file(path, data)
  local f = assert(io.open(path, "wb"))
  f:write(data)
  f:close()
end

local function u16(s, at) return (string.unpack(">I2", s, at + 1)) end
local function u32(s, at) return (string.unpack(">I4", s, at + 1)) end

-- The table directory of the font whose offset table is at base.
local function directory(data, base)
  local tables = {}
  for i = 0, u16(data, base + 4) - 1 do
    local at = base + 12 + 16 * i
    tables[#tables + 1] = { tag = data:sub(at + 1, at + 4), entry = at, offset = u32(data, at + 8),
                            length = u32(data, at + 12) }
  end
  return tables
end

-- A collection of the given TrueType files: the collection header, then
-- each font whole, its table offsets moved to where it now lies.
function F.make_collection(datas)
  local header = 12 + 4 * #datas
  local parts, offsets, at = {}, {}, header
  for i, data in ipairs(datas) do
    offsets[i] = at
    local moved = { data:sub(1, 12) }
    for _, t in ipairs(directory(data, 0)) do
      moved[#moved + 1] = string.pack(">c4I4I4I4", t.tag, u32(data, t.entry + 4), t.offset + at, t.length)
    end
    moved[#moved + 1] = data:sub(13 + 16 * u16(data, 4))
    parts[i] = table.concat(moved)
    at = at + #parts[i]
  end
  local head = { "ttcf", string.pack(">I4I4", 0x00010000, #datas) }
  for i = 1, #datas do head[#head + 1] = string.pack(">I4", offsets[i]) end
  return table.concat(head) .. table.concat(parts)
end

local sources
local function load_sources()
  if sources then return sources end
  sources = { truetype = {}, type1 = {} }
  for _, row in ipairs(TRUETYPE) do
    local data = FM.read_file(FM.find(row[1]))
    for _ = 1, row.weight do sources.truetype[#sources.truetype + 1] = { name = row[1], data = data } end
  end
  for _, row in ipairs(TYPE1) do
    sources.type1[#sources.type1 + 1] = { name = row.afm, afm = FM.read_file(FM.find(row.afm)),
                                          program = FM.read_file(FM.find(row.program)) }
  end
  -- The first program also as a PFB in three binary segments.
  local first = sources.type1[1]
  sources.type1[#sources.type1 + 1] = { name = first.name .. " as PFB", afm = first.afm,
                                        program = F.pfb_from_plain(first.program, 3) }
  local parts = {}
  for i, name in ipairs(COLLECTION_PARTS) do parts[i] = FM.read_file(FM.find(name)) end
  sources.collection = F.make_collection(parts)
  return sources
end

---------------------------------------------------------------------------
-- Mutations

local INTERESTING = { 0, 1, 2, 3, 4, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF, 0x10000,
                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF }

local function pick(list) return list[math.random(#list)] end

local function replace(data, at, bytes)
  if at < 0 or at >= #data then return data end
  bytes = bytes:sub(1, #data - at)
  return data:sub(1, at) .. bytes .. data:sub(at + #bytes + 1)
end

local function interesting(width, size)
  local v = math.random(4) == 1 and size + math.random(-4, 4) or pick(INTERESTING)
  if math.random(6) == 1 then v = math.random(0, 0xFFFFFFFF) end
  return v % (1 << (8 * width))
end

local function set_value(data, at, width)
  local v = interesting(width, #data)
  return replace(data, at, string.pack(">I" .. width, v))
end

local function flip_bit(data, at)
  if at < 0 or at >= #data then return data end
  local byte = data:byte(at + 1) ~ (1 << math.random(0, 7))
  return replace(data, at, string.char(byte))
end

-- A position in a table, mostly among its first bytes, where the fields
-- libHaru reads are.
local function in_table(t, size)
  local span = math.min(t.length, size - t.offset)
  if span <= 0 then return t.offset end
  if math.random(3) > 1 then span = math.min(span, 96) end
  return t.offset + math.random(0, span - 1)
end

-- One change to a TrueType font whose directory starts at base.
local function mutate_truetype(data, base)
  local ok, tables = pcall(directory, data, base)
  if not ok or #tables == 0 then tables = { { tag = "none", entry = base, offset = 0, length = #data } } end
  local t = pick(tables)
  local r = math.random(100)
  if r <= 10 then -- a field of the directory entry: offset or length
    return set_value(data, t.entry + pick({ 8, 12 }), 4)
  elseif r <= 16 then -- the directory header
    return set_value(data, base + pick({ 4, 4, 6, 8, 10 }), 2)
  elseif r <= 26 then -- a bit of the directory
    return flip_bit(data, base + math.random(0, 12 + 16 * #tables - 1))
  elseif r <= 60 then -- a bit in a table
    return flip_bit(data, in_table(t, #data))
  elseif r <= 92 then -- a value in a table
    local width = pick({ 1, 2, 2, 2, 4 })
    local at = in_table(t, #data)
    return set_value(data, at - at % width, width)
  else -- bytes moved: a table's content swapped for another's
    local other = pick(tables)
    local n = math.min(t.length, other.length, 64)
    return replace(data, t.offset, data:sub(other.offset + 1, other.offset + n))
  end
end

-- A cut at a table boundary (give or take a few bytes), inside a table, or
-- inside the directory.
local function truncate_truetype(data, base)
  local ok, tables = pcall(directory, data, base)
  local at
  local r = math.random(100)
  if not ok or #tables == 0 or r <= 10 then
    at = math.random(0, math.min(#data, base + 12 + 16 * 20))
  elseif r <= 55 then
    local t = pick(tables)
    at = (math.random(2) == 1 and t.offset or t.offset + t.length) + math.random(-3, 3)
  else
    local t = pick(tables)
    at = t.offset + math.random(0, math.max(0, t.length - 1))
  end
  at = math.max(0, math.min(#data, at))
  return data:sub(1, at)
end

-- The LF-ended lines of a text (a plain search: a pattern would backtrack
-- over a text without LF in quadratic time).
local function split_lines(text)
  local lines, at = {}, 1
  while true do
    local lf = text:find("\n", at, true)
    if not lf then return lines end
    lines[#lines + 1] = text:sub(at, lf - 1)
    at = lf + 1
  end
end

local NUMBERS = { "0", "-1", "1", "2147483648", "715827883", "4294967295", "99999999999", "-2147483649", "65536",
                  "1e9", "--1", "" }
local BYTES = { " ", "\t", "\0", "\r", "\n", "C", "X", "-", "9", ";", "W", "N" }

-- One change to an AFM file, by lines: a count or number swapped, a value
-- dropped, a line removed, repeated or made too long, an empty line, a byte.
local function mutate_afm(text)
  local lines = split_lines(text)
  if #lines == 0 then return text .. pick(BYTES) end
  local i = math.random(#lines)
  local r = math.random(100)
  if r <= 20 then
    local header = 1
    for k, line in ipairs(lines) do if line:find("^StartCharMetrics") then header = k end end
    if math.random(2) == 1 then i = header end
    local replaced = lines[i]:gsub("%-?%d+", pick(NUMBERS), 1)
    lines[i] = replaced
  elseif r <= 30 then
    lines[i] = lines[i]:match("^(%S*)") -- the keyword alone
  elseif r <= 40 then
    table.remove(lines, i)
  elseif r <= 48 then
    table.insert(lines, i, lines[i])
  elseif r <= 56 then
    local n = pick({ 509, 510, 511, 512, 513, 600 })
    table.insert(lines, i, "Comment " .. string.rep("x", n - 8))
  elseif r <= 64 then
    table.insert(lines, i, pick({ "", "\r", " ", "C" }))
  elseif r <= 70 then
    local cr = pick({ "\r", "\r\n" })
    return (table.concat(lines, "\n") .. "\n"):gsub("\n", cr)
  else
    local line = lines[i]
    local at = math.random(0, #line)
    lines[i] = line:sub(1, at) .. pick(BYTES) .. line:sub(at + (math.random(2) == 1 and 2 or 1))
  end
  return table.concat(lines, "\n") .. "\n"
end

-- The segments of a PFB as { type, data } (nil for a file that is none),
-- and a PFB made of such a list.
local function pfb_segments(data)
  local list, at = {}, 0
  while at + 2 <= #data and data:byte(at + 1) == 0x80 do
    local kind = data:byte(at + 2)
    if kind == 3 then return list end
    if at + 6 > #data then return nil end
    local length = string.unpack("<I4", data, at + 3)
    if at + 6 + length > #data then return nil end
    list[#list + 1] = { kind, data:sub(at + 7, at + 6 + length) }
    at = at + 6 + length
  end
  return nil
end

local function pfb_of(list)
  local parts = {}
  for i, s in ipairs(list) do parts[i] = string.pack("<BBs4", 0x80, s[1], s[2]) end
  return table.concat(parts) .. "\x80\x03"
end

-- A PFB made from a plain program: the clear part, the encrypted part in
-- one to three binary segments, the trailer.
function F.pfb_from_plain(plain, pieces)
  local clear_end = plain:find("eexec", 1, true) + 5
  local trailer = plain:find("cleartomark", 1, true) - 520
  local list = { { 1, plain:sub(1, clear_end) } }
  local binary = plain:sub(clear_end + 1, trailer - 1)
  local step = #binary // (pieces or 1) + 1
  for at = 1, #binary, step do list[#list + 1] = { 2, binary:sub(at, at + step - 1) } end
  list[#list + 1] = { 1, plain:sub(trailer) }
  return pfb_of(list)
end

-- One change to the segments of a PFB: a header byte, a length, the order
-- (swapped, dropped, repeated, a border moved), or the end.
local function mutate_pfb(data)
  local list = pfb_segments(data)
  if not list or #list == 0 then return data end
  local r = math.random(100)
  local i, j = math.random(#list), math.random(#list)
  if r <= 20 then
    -- A header byte: its mark, type or length.
    local at = 0
    for k = 1, i - 1 do at = at + 6 + #list[k][2] end
    return replace(data, at + math.random(0, 5), string.char(pick({ 0, 1, 2, 3, 4, 0x80, 0xFF, math.random(0, 255) })))
  elseif r <= 40 then
    -- A length off by a little or a lot.
    local at = 0
    for k = 1, i - 1 do at = at + 6 + #list[k][2] end
    local length = #list[i][2]
    local wrong = math.random(2) == 1 and length + math.random(-3, 3) or interesting(4, #data)
    return replace(data, at + 2, string.pack("<I4", wrong % (1 << 32)))
  elseif r <= 55 then
    list[i], list[j] = list[j], list[i]
  elseif r <= 65 then
    table.remove(list, i)
  elseif r <= 75 then
    table.insert(list, i, list[j])
  elseif r <= 85 then
    -- The border of two segments moved by a few bytes.
    if i == #list then i = i - 1 end
    if i < 1 then return data end
    local a, b = list[i][2], list[i + 1][2]
    local shift = math.random(-16, 16)
    if shift > 0 then a, b = a .. b:sub(1, shift), b:sub(shift + 1) else a, b = a:sub(1, #a + shift), a:sub(#a + shift + 1) .. b end
    list[i], list[i + 1] = { list[i][1], a }, { list[i + 1][1], b }
  elseif r <= 92 then
    list[i] = { list[i][1] == 1 and 2 or 1, list[i][2] }
  else
    return math.random(2) == 1 and data:sub(1, -3) or data .. string.char(math.random(0, 255))
  end
  return pfb_of(list)
end

-- One change to a font program: its PFB segments, or around "eexec" and
-- "cleartomark", or a cut.
local function mutate_program(data)
  if data:byte(1) == 0x80 and math.random(2) == 1 then return mutate_pfb(data) end
  local marks = { 0, data:find("eexec", 1, true) or 1, data:find("cleartomark", 1, true) or #data, #data - 530 }
  local at = pick(marks) + math.random(-8, 16)
  local r = math.random(100)
  if r <= 25 then return data:sub(1, math.max(0, at)) end
  if r <= 50 then return flip_bit(data, at) end
  if r <= 75 then return replace(data, at, pick({ "\r\n", "\n", "0", "\0", " ", "x" })) end
  return data:sub(1, math.max(0, at)) .. data:sub(math.max(0, at) + math.random(1, 40))
end

---------------------------------------------------------------------------
-- Cases

-- A case from a seed: { kind, files = {...}, index, embed, utf8, label }.
local function make_case(seed)
  math.randomseed(seed)
  local s = load_sources()
  local r = math.random(100)
  local case = { embed = math.random(3) > 1 and 1 or 0, utf8 = math.random(4) == 1 }
  if r <= 60 then
    local src = pick(s.truetype)
    local data = src.data
    for _ = 1, math.random(3) do data = mutate_truetype(data, 0) end
    if math.random(4) == 1 then data = truncate_truetype(data, 0) end
    case.kind, case.label, case.data = "truetype", src.name, data
  elseif r <= 72 then
    local data = s.collection
    local index = pick({ 0, 1, 1, 0, 2, -2 })
    local base = u32(data, 12 + 4 * (index == 1 and 1 or 0))
    local n = math.random(3)
    for _ = 1, n do
      if math.random(5) == 1 then data = set_value(data, pick({ 4, 8, 12, 16 }), 4)
      else data = mutate_truetype(data, base) end
    end
    if math.random(5) == 1 then data = truncate_truetype(data, base) end
    case.kind, case.label, case.data, case.index = "collection", "collection", data, index
  else
    local src = pick(s.type1)
    local afm, program = src.afm, src.program
    local which = math.random(3)
    if which ~= 2 then for _ = 1, math.random(2) do afm = mutate_afm(afm) end end
    if which ~= 1 then program = mutate_program(program) end
    if math.random(8) == 1 then afm = afm:sub(1, math.random(0, #afm)) end
    case.kind, case.label, case.afm, case.program = "type1", src.name, afm, program
  end
  return case
end

local TEXT = "Hx Hello, World 0123 (fuzz)"
local UTF8_TEXT = "Hx Grüße Ελλάδα Москва €½"

-- The font dictionaries of page 1 whose program libHaru was to embed,
-- with the stream each must carry.
local function embedded_program(snapshot)
  local fonts = snapshot.pages[1].dict.Resources.Font
  for _, font in pairs(fonts or {}) do
    local f = font.DescendantFonts and font.DescendantFonts[1] or font
    local descriptor = f.FontDescriptor
    if not descriptor then return false, "no FontDescriptor" end
    if not (descriptor.FontFile2 or descriptor.FontFile) then return false, "no font program" end
    if descriptor.FontFile and descriptor.FontFile.data:byte(1) == 0x80 then
      return false, "a PFB embedded with its segment headers"
    end
  end
  return true
end

-- Runs one case; answers "refused", "accepted" or nil and the failure.
local function run_case(case, tmp)
  local path
  local doc = pdf.CreateDocument()
  local ok, name
  if case.kind == "type1" then
    local afm, program = tmp("fuzz.afm"), tmp("fuzz.program")
    write_file(afm, case.afm)
    write_file(program, case.program)
    ok, name = pcall(doc.LoadType1Font, doc, afm, program)
  else
    path = tmp("fuzz.ttf")
    write_file(path, case.data)
    ok, name = pcall(doc.LoadTTFont, doc, path, case.embed, case.index)
  end
  local outcome = "accepted"
  if not ok then
    if not tostring(name):find("(detail ", 1, true) then return nil, "not a libHaru error: " .. tostring(name) end
    if doc:GetError() == 0 then return nil, "an error without a recorded code: " .. tostring(name) end
    doc:ResetError()
    outcome = "refused"
  elseif type(name) ~= "string" or name == "" then
    return nil, "no error and no name: " .. tostring(name)
  elseif doc:GetError() ~= 0 then
    return nil, string.format("a name with error 0x%04X pending", doc:GetError())
  end
  local page = doc:AddPage()
  page:BeginText()
  if outcome == "accepted" then
    if case.utf8 and case.kind ~= "type1" then
      local status = doc:UseUTFEncodings()
      if status ~= 0 then return nil, "UseUTFEncodings answered " .. status end
    end
    local fok, font = pcall(doc.GetFont, doc, name, case.utf8 and case.kind ~= "type1" and "UTF-8" or nil)
    if not fok or not font then return nil, "GetFont: " .. tostring(font) end
    page:SetFontAndSize(font, 12)
    local tok, err = pcall(function()
      assert(page:TextOut(40, 700, case.utf8 and UTF8_TEXT or TEXT) == 0)
      page:TextWidth("Hx")
      page:MeasureText(TEXT, 300, 0)
    end)
    if not tok then return nil, "drawing: " .. tostring(err) end
  else
    page:SetFontAndSize(doc:GetFont("Helvetica"), 12)
    page:TextOut(40, 700, "refused")
  end
  page:EndText()
  local out = tmp("fuzz.pdf")
  local status = doc:SaveToFile(out)
  if status ~= 0 then return nil, "SaveToFile answered " .. status end
  if doc:GetError() ~= 0 then return nil, string.format("saved with error 0x%04X", doc:GetError()) end
  doc:Free()
  local qok, qerr = pcall(T.qpdf_check, out)
  if not qok then return nil, qerr end
  if outcome == "accepted" and (case.embed == 1 or case.kind == "type1") then
    local good, why = embedded_program(inspect.open(out))
    if not good then return nil, why end
  end
  return outcome
end

-- Whether the plugin's checks pass a case's files, so that libHaru reads
-- them.
local function reaches_libharu(case)
  if case.kind == "type1" then
    return inspect.fontcheck("afm", case.afm) == 0 and inspect.fontcheck("program", case.program) == 0
  end
  return inspect.fontcheck("truetype", case.data, case.index or -1, case.embed == 1) == 0
end

-- opts: first (seed of the first case), cases, tmp (a function naming
-- temporary files), quiet (no seed lines), reaching (run only the cases
-- whose files reach libHaru, until `cases` of them ran). Answers
-- { tried, refused, accepted, failures = { {seed, label, why}, ... } }.
function F.run(opts)
  local result = { tried = 0, refused = 0, accepted = 0, failures = {} }
  local open_before, haru_before = host.counters().openFiles, host.counters().clibLiveBytes
  local seed, ran = opts.first - 1, 0
  while ran < opts.cases and result.tried < 50 * opts.cases do
    seed = seed + 1
    result.tried = result.tried + 1
    local case = make_case(seed)
    if opts.reaching and not reaches_libharu(case) then goto next end
    ran = ran + 1
    if not opts.quiet then io.stderr:write("fontfuzz seed ", seed, "\n") end
    local ok, outcome, why = pcall(run_case, case, opts.tmp)
    if not ok then outcome, why = nil, "raised: " .. tostring(outcome) end
    collectgarbage()
    local counters = host.counters()
    if outcome and counters.openFiles ~= open_before then outcome, why = nil, "files left open" end
    if outcome and (counters.live.filebuf ~= 0 or counters.live.fontfile ~= 0) then
      outcome, why = nil, "a file buffer left allocated"
    end
    if outcome and counters.clibLiveBytes ~= haru_before then outcome, why = nil, "libHaru memory left allocated" end
    if outcome then
      result[outcome] = result[outcome] + 1
    else
      result.failures[#result.failures + 1] = { seed = seed, label = case.label, why = why }
    end
    ::next::
  end
  return result
end

F.make_case = make_case

return F
