-- Faults injected everywhere: for each feature area, the n-th allocation of
-- each tag it uses and of libHaru's memory, and the n-th file open, read,
-- write, seek and close, fail in turn. Each attempt ends in a clean error or a
-- complete save; afterwards nothing is allocated, open or locked, no file
-- is left beside the target, and the target holds what it held.
local T = require("testing")

local LIMIT = tonumber(os.getenv("LEAFPRESS_FAULT_LIMIT")) or 120

-- Every area of sweeps.lua.
local rows = {}
for area in pairs(require("sweeps")) do rows[#rows + 1] = { name = area, area = area } end
table.sort(rows, function(a, b) return a.name < b.name end)

local tried = 0
T.cases("every injected fault is a clean error, and nothing is lost or left", rows, function(row)
  local directory = T.tmp("faults-" .. row.area)
  os.execute("mkdir " .. T.quote(directory))
  local code, output = T.host_run { script = T.source("tests/lua/lib/faults_child.lua"),
    args = { row.area, directory, LIMIT }, env = { SOURCE_DATE_EPOCH = "1700000000" } }
  T.eq(code, 0, output)
  local kinds = output:match("kinds: ([^\n]*)")
  T.truthy(kinds and kinds:find("clib", 1, true) and kinds:find("open", 1, true), output)
  for line in output:gmatch("[^\n]+") do
    local kind, n, outcome, rest = line:match("^(%w+) (%d+) (%a+) (.*)$")
    if kind then
      tried = tried + 1
      T.truthy(rest == "ok" or rest:match("^ok | "), row.name .. ": " .. kind .. " fault " .. n .. " (" .. outcome .. "): " .. rest)
    else
      T.truthy(line:match("^faults: ") or line:match("^kinds: "), "unexpected output: " .. line)
    end
  end
end)

T.case("faults tried", function()
  io.stderr:write("faults injected: " .. tried .. "\n")
  T.truthy(tried > 1000, tried .. " faults")
end)

T.case("an embedded TrueType font is the one loaded, whatever becomes of its file", function()
  local copy = T.tmp("held.ttf")
  local bytes = T.readfile(require("fontmetrics").find("truetype/dejavu/DejaVuSans.ttf"))
  local f = assert(io.open(copy, "wb"))
  f:write(bytes)
  f:close()
  local doc = pdf.CreateDocument()
  local font = doc:GetFont(doc:LoadTTFont(copy, 1))
  -- The same file, its bytes spoiled in place, before the save reads it.
  f = assert(io.open(copy, "r+b"))
  f:write(string.rep("\0", #bytes))
  f:close()
  local page = doc:AddPage()
  page:BeginText()
  page:SetFontAndSize(font, 120)
  page:TextOut(50, 600, "held")
  page:EndText()
  local path = T.tmp("held.pdf")
  T.eq(doc:SaveToFile(path), 0)
  doc:Free()
  T.qpdf_check(path)
  T.truthy(T.pdftotext(path):find("held", 1, true), "the text comes back")
  T.truthy(T.readfile(path):find("FontFile2", 1, true), "the font is embedded")
  -- The glyphs are drawn: a font read again from the spoiled file has none.
  local image = inspect.png(T.render(path))
  local inked = 0
  for at = 1, #image.rgba, 4 do
    if image.rgba:byte(at) < 128 then inked = inked + 1 end
  end
  T.truthy(inked > 500, inked .. " dark pixels")
  T.eq(host.counters().live.fontfile, 0, "the held file went with its document")
end)

T.run()
