-- Run by memory_test in a process of its own: the allocation-failure sweep
-- of one document of sweeps.lua.
--
--   sweep_child.lua AREA DIRECTORY LIMIT
--
-- Fails libHaru's allocations one at a time: every allocation of a step
-- that makes at most LIMIT of them, else LIMIT of them spread over the
-- step (the first half in a row, the rest evenly, the last one included).
-- Prints one line per attempt, "step n outcome left", where outcome is
-- "memory" (libHaru's memory error reached the script), "none" (no
-- document), "saved" (no error) or "other: message", and left is the
-- number of libHaru's blocks still live once the document was freed.
-- Ends with "swept: allocations N, attempts M".
io.stdout:setvbuf("line")
local steps = assert(require("sweeps")[arg[1]], "no such sweep " .. tostring(arg[1]))
local directory = arg[2]
local limit = math.tointeger(tonumber(arg[3])) or 400

local function clib() return host.counters().allocations.clib end

-- Runs the document's steps; with failStep, arms the knob at the start of
-- that step for its failAt-th allocation.
local function run(failStep, failAt)
  local s = { path = directory .. "/out.pdf" }
  local ok, message = pcall(function()
    for k, step in ipairs(steps) do
      if k == failStep then host.set { failAllocTag = "clib", failAllocAt = clib() + failAt } end
      step[2](s)
    end
  end)
  host.reset()
  if s.doc then s.doc:Free() end
  if ok then return "saved" end
  message = tostring(message)
  if message:find("Memory allocation failed", 1, true) then return "memory" end
  if message == "no document" then return "none" end
  return "other: " .. message:gsub("\n", " ")
end

-- The allocations of each step, from a run that fails nothing.
local counts = {}
do
  local s = { path = directory .. "/probe.pdf" }
  for k, step in ipairs(steps) do
    local before = clib()
    step[2](s)
    counts[k] = clib() - before
  end
  s.doc:Free()
end

local function sample(count)
  local picks = {}
  if count <= limit then
    for n = 1, count do picks[#picks + 1] = n end
    return picks
  end
  local head = limit // 2
  for n = 1, head do picks[#picks + 1] = n end
  local rest = limit - head
  for i = 1, rest do picks[#picks + 1] = head + ((count - head) * i) // rest end
  return picks
end

local base = host.counters().clibLiveBlocks
local total, attempts = 0, 0
for k, step in ipairs(steps) do
  total = total + counts[k]
  for _, n in ipairs(sample(counts[k])) do
    local outcome = run(k, n)
    attempts = attempts + 1
    collectgarbage()
    assert(#host.tempfiles() == 0, "temporary files left after " .. step[1] .. " " .. n)
    print(step[1] .. " " .. n .. " " .. outcome .. " " .. (host.counters().clibLiveBlocks - base))
  end
end
print("swept: allocations " .. total .. ", attempts " .. attempts)
