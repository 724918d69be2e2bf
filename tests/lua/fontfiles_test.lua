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
  T.eq(host.counters().live.fontfile, 0, "no TrueType file kept")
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
  local read_before = host.counters().allocations.filebuf
  local doc = pdf.CreateDocument()
  P.haru_fails(doc, HPDF_TTF_INVALID_FOMAT, doc.LoadTTFont, doc, path, 1)
  P.haru_fails(doc, HPDF_INVALID_TTC_FILE, doc.LoadTTFont, doc, path, 1, 0)
  P.haru_fails(doc, HPDF_INVALID_AFM_HEADER, doc.LoadType1Font, doc, path, PFA)
  T.eq(host.counters().allocations.filebuf, read_before, "no buffer taken")
  P.haru_fails(doc, HPDF_UNSUPPORTED_TYPE1_FONT, doc.LoadType1Font, doc, AFM, path)
  T.eq(host.counters().allocations.filebuf, read_before + 1, "a buffer for the AFM file only")
  still_usable(doc)
  os.remove(path)
end)

-- The TrueType file is read once, for the check, and libHaru loads that
-- copy; Type 1 files are read for the check alone.
T.case("a file's memory the host refuses is libHaru's memory error", function()
  for _, row in ipairs({ { "fontfile", function(doc) return doc:LoadTTFont(VERA, 1) end },
                         { "filebuf", function(doc) return doc:LoadType1Font(AFM, PFA) end } }) do
    local doc = pdf.CreateDocument()
    host.set({ failAllocTag = row[1], failAllocAt = host.counters().allocations[row[1]] + 1 })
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

T.case("every AFM of fonts-urw-base35 loads with its PFA and its PFB program", function()
  local afms = font_files("type1/urw-base35/NimbusSans-Regular.afm", { afm = true })
  local pfb_dir = FM.find("X11/Type1/NimbusSans-Regular.pfb"):match("^(.*)/")
  T.truthy(#afms >= 35, #afms .. " files")
  for _, path in ipairs(afms) do
    for _, program in ipairs({ (path:gsub("%.afm$", ".t1")), pfb_dir .. "/" .. path:match("([^/]*)%.afm$") .. ".pfb" }) do
      local doc = pdf.CreateDocument()
      local name = doc:LoadType1Font(path, program)
      T.eq(name, FM.read_afm(path).fontName, program)
      for _, font in pairs(draw_and_save(doc, name)) do T.truthy(font.FontDescriptor.FontFile, program) end
      doc:Free()
    end
  end
end)

T.run()
