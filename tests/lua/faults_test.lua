-- Faults injected everywhere: for each feature area, the n-th allocation of
-- each tag and of libHaru's memory, and the n-th file open, read, write,
-- seek and close, fail in turn. Each attempt ends in a clean error or a
-- complete save; afterwards nothing is allocated, open or locked, no file
-- is left beside the target, and the target holds what it held.
local T = require("testing")

local LIMIT = tonumber(os.getenv("LEAFPRESS_FAULT_LIMIT")) or 120

local AREAS = { "drawing", "text", "truetype", "fonts", "encoders", "extgstates", "outlines" }
local KINDS = { "clib", "open", "read", "write", "seek", "close" }

local rows = {}
for _, area in ipairs(AREAS) do
  for _, kind in ipairs(KINDS) do rows[#rows + 1] = { name = area .. " / " .. kind, area = area, kind = kind } end
end

local tried = 0
T.cases("every injected fault is a clean error, and nothing is lost or left", rows, function(row)
  local directory = T.tmp("faults-" .. row.area .. "-" .. row.kind)
  os.execute("mkdir " .. T.quote(directory))
  local code, output = T.host_run { script = T.source("tests/lua/lib/faults_child.lua"),
    args = { row.area, directory, row.kind, LIMIT }, env = { SOURCE_DATE_EPOCH = "1700000000" } }
  T.eq(code, 0, output)
  local attempts, count = output:match("faults: (%d+) of (%d+)")
  T.truthy(attempts, output)
  for line in output:gmatch("[^\n]+") do
    local n, outcome, rest = line:match("^(%d+) (%a+) (.*)$")
    if n then
      tried = tried + 1
      T.truthy(rest == "ok" or rest:match("^ok | "), row.name .. " fault " .. n .. " (" .. outcome .. "): " .. rest)
    else
      T.truthy(line:match("^faults: "), "unexpected output: " .. line)
    end
  end
end)

T.case("faults tried", function()
  io.stderr:write("faults injected: " .. tried .. "\n")
  T.truthy(tried > 200, tried .. " faults")
end)

T.run()
