-- One seed of the stateful fuzzer in a process of its own:
--   fuzz_child.lua SEED CALLS [trace]
-- Ends with "done: MADE RAISED SAVED"; a fault ends it otherwise.
io.stdout:setvbuf("line")
local F = require("stateful_fuzz")
collectgarbage("incremental", 0, 100, 6)
local ok, made, raised, saved = pcall(F.run, math.tointeger(tonumber(arg[1])), math.tointeger(tonumber(arg[2])),
  arg[3] == "trace")
require("testing").cleanup()
if not ok then error(made, 0) end
print(string.format("done: %d %d %d", made, raised, saved))
