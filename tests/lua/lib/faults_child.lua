-- Run by faults_test in a process of its own: one feature area of
-- sweeps.lua with one kind of fault injected at every place it can strike.
--
--   faults_child.lua AREA DIRECTORY LIMIT
--
-- The kinds of fault: libHaru's memory ("clib"), every allocation tag of
-- the plugin's that the area uses ("filebuf", "tmpfileinfo", ...), and each
-- file operation ("open", "read", "write", "seek", "close"). A probe run
-- counts how often the area meets each kind and saves the reference file;
-- then the n-th occurrence of a kind fails, for every n up to LIMIT
-- (sampled evenly beyond). After each attempt the document is freed and
-- the child checks what must hold (nothing live, open, locked or left in
-- the host's temporary folder; the target as it was), printing one line per
-- attempt:
--   "kind n outcome problems"  (problems is "ok" or a list)
-- where outcome is "saved" or "error". Ends with "faults: N".
io.stdout:setvbuf("line")
local steps = assert(require("sweeps")[arg[1]], "no such area " .. tostring(arg[1]))
local directory = arg[2]
local limit = math.tointeger(tonumber(arg[3])) or 200
local FILE_OPS = { open = true, read = true, write = true, seek = true, close = true }
local kind

local function occurrences()
  local c = host.counters()
  if FILE_OPS[kind] then return c.fileOps[kind] end
  return c.allocations[kind]
end

local function arm(n)
  if FILE_OPS[kind] then host.set { failFileOp = kind, failFileAt = occurrences() + n }
  else host.set { failAllocTag = kind, failAllocAt = occurrences() + n } end
end

local target = directory .. "/target.pdf"

local function read(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local data = f:read("a")
  f:close()
  return data
end

local function run(n)
  local s = { path = target }
  if n then arm(n) end
  local ok, message = pcall(function()
    for _, step in ipairs(steps) do step[2](s) end
  end)
  host.reset()
  if s.doc then s.doc:Free() end
  collectgarbage()
  collectgarbage()
  return ok, message
end

-- The probe: how often the area meets each kind, and the file it saves.
local function tally()
  local c, t = host.counters(), {}
  for tag, n in pairs(c.allocations) do t[tag] = n end
  for op in pairs(FILE_OPS) do t[op] = c.fileOps[op] end
  return t
end
local before = tally()
assert(run(nil))
local after = tally()
local counts, kinds = {}, {}
for k, n in pairs(after) do
  if n > (before[k] or 0) then
    counts[k] = n - (before[k] or 0)
    kinds[#kinds + 1] = k
  end
end
table.sort(kinds)
local reference = assert(read(target), "the probe saved nothing")
local base = host.counters()

local function problems(ok, message)
  local found = {}
  local c = host.counters()
  for tag, n in pairs(c.live) do
    if n ~= (base.live[tag] or 0) then found[#found + 1] = "live " .. tag .. " " .. n end
  end
  if c.clibLiveBlocks ~= base.clibLiveBlocks then found[#found + 1] = "libHaru blocks " .. (c.clibLiveBlocks - base.clibLiveBlocks) end
  if c.openFiles ~= base.openFiles then found[#found + 1] = "open files " .. c.openFiles end
  if c.lockedBrushes ~= 0 then found[#found + 1] = "locked brushes " .. c.lockedBrushes end
  -- A save deferred by a host without a discard spools into a temporary file.
  local temporary = #host.tempfiles()
  if temporary ~= 0 then found[#found + 1] = "temporary files " .. temporary end
  if not ok and (type(message) ~= "string" or message == "") then found[#found + 1] = "no message" end
  -- The target is the reference still, or was saved again the same.
  if read(target) ~= reference then found[#found + 1] = "target changed" end
  for name in io.popen("ls -A '" .. directory .. "'"):lines() do
    if name ~= "target.pdf" then found[#found + 1] = "left behind " .. name end
  end
  return #found == 0 and "ok" or table.concat(found, ", ")
end

local total = 0
for _, k in ipairs(kinds) do
  kind = k
  local count, picks = counts[k], {}
  if count <= limit then
    for n = 1, count do picks[#picks + 1] = n end
  else
    for i = 1, limit do picks[#picks + 1] = (count * i) // limit end
  end
  for _, n in ipairs(picks) do
    local ok, message = run(n)
    total = total + 1
    print(kind .. " " .. n .. " " .. (ok and "saved" or "error") .. " " .. problems(ok, message) ..
      (ok and "" or (" | " .. tostring(message):gsub("\n", " "))))
  end
end
print("kinds: " .. table.concat(kinds, " "))
print("faults: " .. total)
