-- The stateful fuzzer (tests/lua/lib/stateful_fuzz.lua), one process per
-- seed. LEAFPRESS_FUZZ_SEED, _CALLS and _SEEDS repeat or lengthen a run. A
-- seed that fails is shrunk to the shortest prefix of its calls that still
-- fails, and the last calls of that prefix are shown.
local T = require("testing")

local SEED = tonumber(os.getenv("LEAFPRESS_FUZZ_SEED") or "") or 20261218
local CALLS = tonumber(os.getenv("LEAFPRESS_FUZZ_CALLS") or "") or 6000
local SEEDS = tonumber(os.getenv("LEAFPRESS_FUZZ_SEEDS") or "") or 3

local function child(seed, calls, trace)
  local code, output = T.host_run { script = T.source("tests/lua/lib/fuzz_child.lua"),
    args = { seed, calls, trace and "trace" or nil } }
  local made, raised, saved = output:match("done: (%d+) (%d+) (%d+)")
  return code == 0 and made ~= nil, output, tonumber(made), tonumber(raised), tonumber(saved)
end

-- The smallest number of calls with which the seed still fails.
local function shrink(seed, calls)
  local low, high = 0, calls -- low passes, high fails
  while high - low > 1 do
    local middle = (low + high) // 2
    if child(seed, middle) then low = middle else high = middle end
  end
  return high
end

local function last_lines(text, count)
  local lines = {}
  for line in text:gmatch("[^\n]+") do lines[#lines + 1] = line end
  return table.concat(lines, "\n", math.max(1, #lines - count + 1))
end

T.case("random calls with documents freed and collected at any step", function()
  local total = 0
  for s = 0, SEEDS - 1 do
    local seed = SEED + s
    local ok, output, made, raised, saved = child(seed, CALLS)
    if not ok then
      local shortest = shrink(seed, CALLS)
      local _, traced = child(seed, shortest, true)
      error(string.format("seed %d fails after %d calls (LEAFPRESS_FUZZ_SEED=%d LEAFPRESS_FUZZ_CALLS=%d " ..
        "LEAFPRESS_FUZZ_SEEDS=1); its last steps:\n%s\nthe first failing run said:\n%s",
        seed, shortest, seed, shortest, last_lines(traced, 25), last_lines(output, 10)), 0)
    end
    T.truthy(made > CALLS / 2 and raised > 0 and raised < made, made .. " calls, " .. raised .. " raised")
    T.truthy(saved > 0, "a document survived to be saved")
    total = total + made
  end
  io.stderr:write(string.format("stateful fuzzer: %d seeds from %d, %d calls\n", SEEDS, SEED, total))
end)

T.case("a failing seed is shrunk to its shortest failing prefix", function()
  -- A stand-in child that fails from its 37th call on.
  local calls = {}
  local function fake(_, n) calls[#calls + 1] = n; return n < 37 end
  local saved = child
  child = fake
  local shortest = shrink(1, 1000)
  child = saved
  T.eq(shortest, 37)
  T.truthy(#calls <= 11, #calls .. " runs for 1000 calls")
end)

T.run()
