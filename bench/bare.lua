-- Runs a benchmark script on the bare module (bench/w1_bare.c) instead of
-- the plugin: the same script, so the same calls in the same order.
--   lua5.4 bench/bare.lua MODULE_DIR SCRIPT [ARGS...]
local dir, script = arg[1], arg[2]
package.cpath = dir .. "/?.so"
pdf = require("w1_bare")
arg = table.move(arg, 3, #arg, 1, {[0] = script})
dofile(script)
