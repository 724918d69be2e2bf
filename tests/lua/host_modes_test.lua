-- The plugin on a host that hands over the documented services only, and
-- on this host with its additions: the same scripts write the same bytes.
-- (Every other Lua test runs in both modes too.)
local T = require("testing")

-- Runs a script in both modes; answers the two outputs' bytes.
local runs = 0
local function both_modes(script, args_of)
  local bytes = {}
  for _, documented in ipairs { false, true } do
    runs = runs + 1
    local output = T.tmp((documented and "documented-" or "additions-") .. runs .. ".pdf")
    local code, printed = T.host_run {
      script = T.source(script), args = args_of(output), documented = documented,
      env = { SOURCE_DATE_EPOCH = "1700000000" },
    }
    T.eq(code, 0, printed)
    T.qpdf_check(output)
    bytes[#bytes + 1] = T.readfile(output)
  end
  return bytes[1], bytes[2]
end

T.cases("a script writes the same file in both modes", {
  { name = "hello", script = "examples/hello.lua", args = function(out) return { out } end },
  { name = "w1", script = "bench/w1.lua", args = function(out) return { "40", out } end },
  { name = "w1 compressed", script = "bench/w1.lua", args = function(out) return { "40", out, "compressed" } end },
}, function(row)
  local script = row.script
  local additions, documented = both_modes(script, row.args)
  T.truthy(#additions > 0, "a file was written")
  T.truthy(additions == documented, script .. ": the two files differ")
end)

T.run()
