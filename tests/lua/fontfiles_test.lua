-- Font files are checked before libHaru reads them. Broken files, made
-- here from Debian's fonts, each become a script error with libHaru's code
-- for that kind of broken file; the document goes on after ResetError and
-- saves a valid PDF, and nothing stays open or allocated. Every font file
-- the project's font packages install still loads, draws and saves.
local T = require("testing")
local FM = require("fontmetrics")
local P = require("pdftest")
local F = require("fontfuzz")

local VERA = FM.find("truetype/ttf-bitstream-vera/Vera.ttf")
local VERA_BOLD = FM.find("truetype/ttf-bitstream-vera/VeraBd.ttf")
local DEJAVU = FM.find("truetype/dejavu/DejaVuSans.ttf")
local AFM = FM.find("type1/urw-base35/NimbusSans-Regular.afm")
local PFA = FM.find("type1/urw-base35/NimbusSans-Regular.t1")

local write_file = P.write_file

local function u16(s, at) return (string.unpack(">I2", s, at + 1)) end
local function u32(s, at) return (string.unpack(">I4", s, at + 1)) end
local function put(s, at, bytes) return s:sub(1, at) .. bytes .. s:sub(at + #bytes + 1) end

-- A table's directory entry, offset and length.
local function find_table(data, tag)
  for i = 0, u16(data, 4) - 1 do
    local entry = 12 + 16 * i
    if data:sub(entry + 1, entry + 4) == tag then return entry, u32(data, entry + 8), u32(data, entry + 12) end
  end
  error("no table " .. tag)
end

-- A page of text in Helvetica, saved and checked: the document is usable.
local function still_usable(doc)
  local page = doc:AddPage()
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Helvetica"), 12)
  page:TextOut(40, 700, "still here")
  page:EndText()
  P.save(doc, "usable.pdf")
end

-- A TrueType font loaded, drawn and saved; answers the snapshot's fonts.
local function draw_and_save(doc, name, encoding, text)
  local page = doc:AddPage()
  page:BeginText()
  page:SetFontAndSize(doc:GetFont(name, encoding), 14)
  T.eq(page:TextOut(40, 700, text or "Hx Hello 123"), 0)
  page:EndText()
  return P.save(doc, "drawn.pdf").pages[1].dict.Resources.Font
end

-- Loads a broken file, which must be refused with code; then the document
-- draws and saves.
local function expect_refused(row)
  local open_before = host.counters().openFiles
  local doc = pdf.CreateDocument()
  if row.afm or row.program then
    local afm = row.afm and write_file(T.tmp("broken.afm"), row.afm) or AFM
    local program = row.program and write_file(T.tmp("broken.t1"), row.program) or PFA
    P.haru_fails(doc, row.code, doc.LoadType1Font, doc, afm, program)
  else
    local path = write_file(T.tmp("broken.ttf"), row.ttf)
    P.haru_fails(doc, row.code, doc.LoadTTFont, doc, path, row.embed or 1, row.index)
  end
  T.eq(host.counters().openFiles, open_before, "no file left open")
  T.eq(host.counters().live.filebuf, 0, "no file buffer left")
  T.eq(host.counters().live.fontfile, 0, "no font file kept")
  still_usable(doc)
  doc:Free()
end

---------------------------------------------------------------------------
-- Broken files that crashed, spun or misled libHaru, each refused

local vera, dejavu, afm, pfa = FM.read_file(VERA), FM.read_file(DEJAVU), FM.read_file(AFM), FM.read_file(PFA)
local collection = F.make_collection({ vera, FM.read_file(VERA_BOLD) })

local function with_afm_line(key, line)
  local at = afm:find("\n" .. key, 1, true) + 1
  local finish = afm:find("\n", at, true)
  return afm:sub(1, at - 1) .. line .. afm:sub(finish)
end

local ROWS = {}
for size = 6, 11 do
  for _, embed in ipairs({ 0, 1 }) do
    ROWS[#ROWS + 1] = { name = "cut to " .. size .. " bytes, embed " .. embed, ttf = vera:sub(1, size), embed = embed,
                        code = HPDF_TTF_INVALID_FOMAT }
  end
  ROWS[#ROWS + 1] = { name = "cut to " .. size .. " bytes, collection index 0", ttf = vera:sub(1, size), index = 0,
                      code = HPDF_INVALID_TTC_FILE }
  ROWS[#ROWS + 1] = { name = "a collection's font cut to " .. size .. " bytes", index = 0,
                      ttf = collection:sub(1, u32(collection, 12) + size), code = HPDF_INVALID_TTC_FILE }
end
for cut = 60300, 65880, 1163 do
  for _, embed in ipairs({ 0, 1 }) do
    ROWS[#ROWS + 1] = { name = "Vera cut at " .. cut .. ", embed " .. embed, ttf = vera:sub(1, cut), embed = embed,
                        code = HPDF_TTF_INVALID_FOMAT }
  end
end
do
  local _, maxp = find_table(vera, "maxp")
  ROWS[#ROWS + 1] = { name = "Vera with 12 glyphs for 268 metrics", ttf = put(vera, maxp + 4, string.pack(">I2", 12)),
                      code = HPDF_TTF_INVALID_FOMAT }
  local glyf_entry = find_table(vera, "glyf")
  ROWS[#ROWS + 1] = { name = "a table claiming 2.3 GB", ttf = put(vera, glyf_entry + 12, string.pack(">I4", 2300000000)),
                      code = HPDF_TTF_INVALID_FOMAT }
  local fpgm_entry = find_table(vera, "fpgm")
  ROWS[#ROWS + 1] = { name = "an fpgm length of 0xFFFFFFFF", ttf = put(vera, fpgm_entry + 12, "\xFF\xFF\xFF\xFF"),
                      code = HPDF_TTF_INVALID_FOMAT }
  local _, name = find_table(dejavu, "name")
  ROWS[#ROWS + 1] = { name = "DejaVuSans cut just before its name table", ttf = dejavu:sub(1, name),
                      code = HPDF_TTF_INVALID_FOMAT }
  ROWS[#ROWS + 1] = { name = "the same, not embedded", ttf = dejavu:sub(1, name), embed = 0,
                      code = HPDF_TTF_INVALID_FOMAT }
end
for _, count in ipairs({ "2147483648", "715827883", "-1" }) do
  ROWS[#ROWS + 1] = { name = "StartCharMetrics " .. count, afm = with_afm_line("StartCharMetrics", "StartCharMetrics " .. count),
                      code = HPDF_INVALID_CHAR_MATRICS_DATA }
end
ROWS[#ROWS + 1] = { name = "an AFM line of 512 bytes without a line end",
                    afm = with_afm_line("Notice", "Notice " .. string.rep("x", 600)), code = HPDF_INVALID_AFM_HEADER }
ROWS[#ROWS + 1] = { name = "a font program cut before cleartomark", program = pfa:sub(1, #pfa - 100),
                    code = HPDF_UNSUPPORTED_TYPE1_FONT }

T.cases("refused", ROWS, expect_refused)

-- Small corruptions in maxp and hhea: each byte set to 0 and to 0xFF. Each
-- file loads and saves, or is refused; none reaches libHaru broken.
T.case("every byte of maxp and hhea set to 0 and 0xFF", function()
  local outcomes = { loaded = 0, refused = 0 }
  for _, tag in ipairs({ "maxp", "hhea" }) do
    local _, offset, length = find_table(vera, tag)
    for at = offset, offset + length - 1 do
      for _, byte in ipairs({ "\0", "\xFF" }) do
        local doc = pdf.CreateDocument()
        local path = write_file(T.tmp("corrupt.ttf"), put(vera, at, byte))
        local ok, name = pcall(doc.LoadTTFont, doc, path, 1)
        if ok then
          draw_and_save(doc, name)
          outcomes.loaded = outcomes.loaded + 1
        else
          T.truthy(tostring(name):find("(detail ", 1, true), name)
          T.truthy(doc:GetError() ~= 0, "the code recorded")
          doc:ResetError()
          still_usable(doc)
          outcomes.refused = outcomes.refused + 1
        end
        doc:Free()
      end
    end
  end
  T.truthy(outcomes.loaded > 0 and outcomes.refused > 0, T.show(outcomes))
end)

---------------------------------------------------------------------------
-- How files are read

T.case("a file too large to be a font is refused unread", function()
  local path = T.tmp("large.ttf")
  local f = assert(io.open(path, "wb"))
  f:write(vera)
  f:seek("set", 64 * 1024 * 1024)
  f:write("\0")
  f:close()
  local read_before = host.counters().allocations.fontfile
  local doc = pdf.CreateDocument()
  P.haru_fails(doc, HPDF_TTF_INVALID_FOMAT, doc.LoadTTFont, doc, path, 1)
  P.haru_fails(doc, HPDF_INVALID_TTC_FILE, doc.LoadTTFont, doc, path, 1, 0)
  P.haru_fails(doc, HPDF_INVALID_AFM_HEADER, doc.LoadType1Font, doc, path, PFA)
  T.eq(host.counters().allocations.fontfile, read_before, "no buffer taken")
  P.haru_fails(doc, HPDF_UNSUPPORTED_TYPE1_FONT, doc.LoadType1Font, doc, AFM, path)
  T.eq(host.counters().allocations.fontfile, read_before + 1, "a buffer for the AFM file only")
  T.eq(host.counters().live.fontfile, 0, "and given back")
  still_usable(doc)
  os.remove(path)
end)

-- Every font file is read once, for the check, and libHaru loads that copy.
T.case("a file's memory the host refuses is libHaru's memory error", function()
  for _, row in ipairs({ { "fontfile", function(doc) return doc:LoadTTFont(VERA, 1) end },
                         { "fontfile", function(doc) return doc:LoadType1Font(AFM, PFA) end },
                         { "fontfile", function(doc) return doc:LoadType1Font(AFM, PFA) end, nth = 2 } }) do
    local doc = pdf.CreateDocument()
    host.set({ failAllocTag = row[1], failAllocAt = host.counters().allocations[row[1]] + (row.nth or 1) })
    local ok, message = pcall(row[2], doc)
    host.reset()
    T.eq(ok, false, row[1])
    T.truthy(message:find("Memory allocation failed.", 1, true), message)
    T.eq(doc:GetError(), HPDF_FAILD_TO_ALLOC_MEM)
    doc:ResetError()
    T.eq(host.counters().openFiles, 0, "the file closed")
    T.truthy(row[2](doc), "loads after")
    still_usable(doc)
    doc:Free()
    T.eq(host.counters().live[row[1]], 0, row[1] .. " released")
  end
end)

T.case("libHaru loads the bytes that were checked", function()
  local reads = host.counters().opened[0]
  local doc = pdf.CreateDocument()
  T.eq(doc:LoadTTFont(VERA, 1), "BitstreamVeraSans-Roman,Roman")
  T.eq(host.counters().opened[0], reads + 1, "the file opened once")
  T.eq(host.counters().live.fontfile, 1, "held for the save")
  draw_and_save(doc, "BitstreamVeraSans-Roman,Roman")
  doc:Free()
  T.eq(host.counters().live.fontfile, 0)
  -- A load that never opens the file (no document) keeps nothing.
  T.eq(pdf.CreateDocument().LoadTTFont(nil, VERA, 1), nil)
  T.eq(host.counters().live.fontfile, 0)
  -- Both files of a Type 1 font, read once each and given back.
  reads = host.counters().opened[0]
  doc = pdf.CreateDocument()
  T.eq(doc:LoadType1Font(AFM, PFA), "NimbusSans-Regular")
  T.eq(host.counters().opened[0], reads + 2, "each file opened once")
  T.eq(host.counters().live.fontfile, 0, "nothing held after the load")
  T.eq(pdf.CreateDocument().LoadType1Font(nil, AFM, PFA), nil)
  T.eq(host.counters().live.fontfile, 0)
  doc:Free()
end)

T.case("a broken file and a document that cannot load anything", function()
  local path = write_file(T.tmp("cut.ttf"), vera:sub(1, 7))
  -- No document: nothing is loaded and nothing raised, as libHaru answers.
  T.eq(pdf.CreateDocument().LoadTTFont(nil, path, 1), nil)
  -- A document blocked by an earlier error: libHaru's own answer.
  local doc = pdf.CreateDocument()
  P.haru_fails(doc, HPDF_TTF_INVALID_FOMAT, doc.LoadTTFont, doc, path, 1)
  local function block()
    host.set({ raiseErrors = 0 })
    local name = doc:LoadTTFont(path, 1)
    host.reset()
    T.eq(name, nil)
    T.eq(doc:GetError(), HPDF_TTF_INVALID_FOMAT, "recorded, not raised")
  end
  block()
  P.haru_fails(doc, HPDF_INVALID_DOCUMENT, doc.LoadTTFont, doc, path, 1)
  block()
  P.haru_fails(doc, HPDF_INVALID_DOCUMENT, doc.LoadTTFont, doc, VERA, 1)
  still_usable(doc)
end)

---------------------------------------------------------------------------
-- Every font the packages install

-- The files of a fonts directory with one of the extensions.
local function font_files(relative, extensions)
  local dir = FM.find(relative):match("^(.*)/")
  local files = {}
  local pipe = assert(io.popen("ls -1 " .. T.quote(dir)))
  for name in pipe:lines() do
    local ext = name:match("%.(%w+)$")
    if ext and extensions[ext] then files[#files + 1] = dir .. "/" .. name end
  end
  pipe:close()
  return files
end

T.case("every TrueType file of fonts-dejavu-core and ttf-bitstream-vera loads", function()
  local files = font_files("truetype/dejavu/DejaVuSans.ttf", { ttf = true })
  for _, path in ipairs(font_files("truetype/ttf-bitstream-vera/Vera.ttf", { ttf = true })) do files[#files + 1] = path end
  T.truthy(#files >= 16, #files .. " files")
  for _, path in ipairs(files) do
    for _, embed in ipairs({ 1, 0 }) do
      local doc = pdf.CreateDocument()
      local name = doc:LoadTTFont(path, embed)
      T.truthy(name and name ~= "", path)
      for _, font in pairs(draw_and_save(doc, name)) do
        T.eq(font.FontDescriptor.FontFile2 ~= nil, embed == 1, path)
      end
      doc:Free()
    end
  end
end)

T.case("both fonts of a collection made of two of them load", function()
  local path = write_file(T.tmp("two.ttc"), collection)
  local doc = pdf.CreateDocument()
  T.eq(doc:LoadTTFont(path, 1, 0), "BitstreamVeraSans-Roman,Roman")
  T.eq(doc:LoadTTFont(path, 1, 1), "BitstreamVeraSans-Bold,Bold")
  T.eq(doc:UseUTFEncodings(), 0)
  local fonts = draw_and_save(doc, "BitstreamVeraSans-Bold,Bold", "UTF-8", "Grüße")
  local _, font = next(fonts)
  T.truthy(font.DescendantFonts[1].FontDescriptor.FontFile2, "embedded")
  P.haru_fails(doc, HPDF_INVALID_TTC_INDEX, doc.LoadTTFont, doc, path, 1, 2)
end)

-- A Type 1 program in PFB form made from its plain form: a text segment
-- for the clear part (to "eexec" and its line end), binary segments for
-- the encrypted part (split in `pieces`), a text segment for the 512 zeros
-- and "cleartomark" on, and the end.
local function segment(type, data) return string.pack("<BBs4", 0x80, type, data) end
local function pfb_of(plain, pieces)
  local clear_end = plain:find("eexec", 1, true) + 5
  local trailer = plain:find("cleartomark", 1, true) - 520
  local binary = plain:sub(clear_end + 1, trailer - 1)
  local parts = { segment(1, plain:sub(1, clear_end)) }
  local step = #binary // (pieces or 1) + 1
  for at = 1, #binary, step do parts[#parts + 1] = segment(2, binary:sub(at, at + step - 1)) end
  parts[#parts + 1] = segment(1, plain:sub(trailer))
  return table.concat(parts) .. "\x80\x03"
end

-- The data of a PFB's segments, joined.
local function payloads(pfb)
  local parts, at = {}, 1
  while pfb:byte(at + 1) ~= 3 do
    local data, next_at = string.unpack("<s4", pfb, at + 2)
    parts[#parts + 1] = data
    at = next_at
  end
  return table.concat(parts)
end

-- One page with a line of text in each font; answers the embedded programs
-- by font name.
local function type1_page(doc, names)
  local page = doc:AddPage()
  page:BeginText()
  for i, name in ipairs(names) do
    page:SetFontAndSize(doc:GetFont(name), 9)
    page:TextOut(20, 820 - 22 * i, name .. ": Hamburgefonstiv 0123")
  end
  page:EndText()
end

local function embedded_programs(snapshot)
  local programs = {}
  for _, font in pairs(snapshot.pages[1].dict.Resources.Font) do
    local file = font.FontDescriptor.FontFile
    programs[font.BaseFont:sub(2)] = file and { data = file.data, dict = file.dict } or false
  end
  return programs
end

T.case("a PFB made from each URW program loads, embeds its segments' data and renders as the plain one", function()
  local afms = font_files("type1/urw-base35/NimbusSans-Regular.afm", { afm = true })
  T.truthy(#afms >= 35, #afms .. " files")
  local plain_doc, pfb_doc = pdf.CreateDocument(), pdf.CreateDocument()
  local names, plains = {}, {}
  for i, afm in ipairs(afms) do
    local t1 = afm:gsub("%.afm$", ".t1")
    local plain = T.readfile(t1)
    local pfb = write_file(T.tmp("font" .. i .. ".pfb"), pfb_of(plain, i % 3 + 1))
    local name = plain_doc:LoadType1Font(afm, t1)
    T.eq(pfb_doc:LoadType1Font(afm, pfb), name, pfb)
    names[#names + 1], plains[name] = name, plain
  end
  type1_page(plain_doc, names)
  type1_page(pfb_doc, names)
  local plain_path, pfb_path = T.tmp("type1-plain.pdf"), T.tmp("type1-pfb.pdf")
  T.eq(plain_doc:SaveToFile(plain_path), 0)
  T.eq(pfb_doc:SaveToFile(pfb_path), 0)
  T.qpdf_check(pfb_path)
  local programs = embedded_programs(inspect.open(pfb_path))
  for _, name in ipairs(names) do
    local program = programs[name]
    T.truthy(program, name .. " embedded")
    T.eq(program.data:sub(1, 2), "%!", name)
    T.truthy(program.data == plains[name], name .. ": the segments' data, " .. #program.data .. " bytes")
    local clear = plains[name]:find("eexec", 1, true) + 5
    T.eq({ program.dict.Length1, program.dict.Length2, program.dict.Length3 },
      { clear, plains[name]:find("cleartomark", 1, true) - 521 - clear, #plains[name] - (plains[name]:find("cleartomark", 1, true) - 521) },
      name .. " lengths")
  end
  -- The same font programs: the same file, page and pictures.
  T.truthy(T.readfile(plain_path) == T.readfile(pfb_path), "the two documents are the same bytes")
  local fonts = T.tool_output("pdffonts", "pdffonts " .. T.quote(pfb_path))
  local embedded = 0
  for line in fonts:gmatch("[^\n]+") do
    if line:find(" Type 1 ", 1, true) then
      T.truthy(line:match("Type 1%s+%S+%s+yes"), line)
      embedded = embedded + 1
    end
  end
  T.eq(embedded, #names, "pdffonts lists every font, embedded")
  local picture = T.readfile(T.render(pfb_path))
  T.eq(picture, T.readfile(T.render(plain_path)), "pdftoppm draws both alike")
  local mupdf = T.tmp("type1-pfb.png")
  T.tool_output("mutool draw", "mutool draw -q -r 50 -o " .. T.quote(mupdf) .. " " .. T.quote(pfb_path) .. " 1")
  local drawn = inspect.png(mupdf)
  local dark = 0
  for y = 0, drawn.height - 1, 2 do
    for x = 0, drawn.width - 1, 2 do
      if T.pixel(drawn, x, y) < 128 then dark = dark + 1 end
    end
  end
  T.truthy(dark > 1000, "MuPDF draws the text: " .. dark .. " dark pixels")
end)

T.case("every AFM of fonts-urw-base35 loads with its .t1 program and with fonts-urw-base35's own PFB", function()
  local afms = font_files("type1/urw-base35/NimbusSans-Regular.afm", { afm = true })
  local pfb_dir = FM.find("X11/Type1/NimbusSans-Regular.pfb"):match("^(.*)/")
  T.truthy(#afms >= 35, #afms .. " files")
  for _, path in ipairs(afms) do
    for _, program in ipairs({ (path:gsub("%.afm$", ".t1")), pfb_dir .. "/" .. path:match("([^/]*)%.afm$") .. ".pfb" }) do
      local doc = pdf.CreateDocument()
      local name = doc:LoadType1Font(path, program)
      T.eq(name, FM.read_afm(path).fontName, program)
      local data = T.readfile(program)
      local expected = data:byte(1) == 0x80 and payloads(data) or data
      for _, font in pairs(draw_and_save(doc, name)) do
        T.truthy(font.FontDescriptor.FontFile.data == expected, program .. ": the program's data embedded")
      end
      doc:Free()
    end
  end
end)

-- PFB files that are not what a Type 1 program is: each refused with
-- libHaru's error for a program it cannot parse, before libHaru reads it.
local PFB_PLAIN = T.readfile(PFA)
local PFB_GOOD = pfb_of(PFB_PLAIN, 2)
local function pfb_without_end() return PFB_GOOD:sub(1, -3) end
local function pfb_segments()
  local list, at = {}, 1
  while PFB_GOOD:byte(at + 1) ~= 3 do
    local _, next_at = string.unpack("<s4", PFB_GOOD, at + 2)
    list[#list + 1] = PFB_GOOD:sub(at, next_at - 1)
    at = next_at
  end
  return list -- clear, binary, binary, trailer
end
local function pfb_from(list) return table.concat(list) .. "\x80\x03" end

T.cases("a broken PFB is refused", {
  { name = "no end segment", data = pfb_without_end },
  { name = "bytes after the end", data = function() return PFB_GOOD .. "\0" end },
  { name = "a segment type 4", data = function() return PFB_GOOD:sub(1, 1) .. "\4" .. PFB_GOOD:sub(3) end },
  { name = "a segment without its mark", data = function()
      local l = pfb_segments(); l[2] = "\0" .. l[2]:sub(2); return pfb_from(l) end },
  { name = "a length beyond the file", data = function()
      local l = pfb_segments(); l[4] = l[4]:sub(1, 2) .. string.pack("<I4", 0x7FFFFFF0) .. l[4]:sub(7); return pfb_from(l) end },
  { name = "a length one short", data = function()
      local l = pfb_segments(); l[1] = segment(1, l[1]:sub(7, -2)) .. l[1]:sub(-1); return pfb_from(l) end },
  { name = "a header cut short", data = function() return PFB_GOOD:sub(1, 4) end },
  { name = "binary first", data = function() local l = pfb_segments(); return pfb_from { l[2], l[1], l[3], l[4] } end },
  { name = "the trailer before the binary", data = function()
      local l = pfb_segments(); return pfb_from { l[1], l[4], l[2], l[3] } end },
  { name = "no binary segment", data = function()
      local l = pfb_segments(); return pfb_from { l[1], segment(1, l[2]:sub(7) .. l[3]:sub(7)), l[4] } end },
  { name = "binary after the trailer", data = function()
      local l = pfb_segments(); return pfb_from { l[1], l[2], l[4], l[3] } end },
  { name = "no trailer", data = function() local l = pfb_segments(); return pfb_from { l[1], l[2], l[3] } end },
  -- libHaru would cut the program elsewhere than where its parts meet.
  { name = "the clear part's end in the binary segment", data = function()
      local l = pfb_segments()
      return pfb_from { segment(1, l[1]:sub(7, -2)), segment(2, l[1]:sub(-1) .. l[2]:sub(7)), l[3], l[4] } end },
  { name = "the trailer's zeros in the binary segment", data = function()
      local l = pfb_segments()
      return pfb_from { l[1], l[2], segment(2, l[3]:sub(7) .. l[4]:sub(7, 20)), segment(1, l[4]:sub(21)) } end },
  { name = "only an end", data = function() return "\x80\x03" end },
}, function(row)
  expect_refused { program = row.data(), code = HPDF_UNSUPPORTED_TYPE1_FONT }
end)

T.run()
