-- Benchmark: LoadBrush of a photo-like 2000 x 2000 PNG and JPEG.
--   build/tessary_test bench/loadbrush.lua DIR        writes DIR/photo.png and DIR/photo.jpg
--   build/tessary bench/loadbrush.lua DIR [RUNS [png|jpg]]
--                                                      best and median of RUNS loads of each (cpu time)
local dir = assert(arg[1], "usage: loadbrush.lua DIR [RUNS [png|jpg]]")
local runs = tonumber(arg[2]) or 15
local only = arg[3]

if testimage then
  local side = 2000
  local rows, seed = {}, 1
  for y = 0, side - 1 do
    local row = {}
    for x = 0, side - 1 do
      seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
      local n = (seed >> 16) & 15
      row[#row + 1] = string.char((x * 255 // side + n) & 255, (y * 255 // side + n) & 255,
        ((x + y) * 127 // side + 64) & 255)
    end
    rows[#rows + 1] = table.concat(row)
  end
  local samples = table.concat(rows)
  testimage.png(dir .. "/photo.png", side, side, 3, samples)
  testimage.jpeg(dir .. "/photo.jpg", side, side, 3, samples, { quality = 90 })
  return
end

local function measure(file)
  local times = {}
  for i = 1, runs do
    local start = os.clock()
    LoadBrush(1, file)
    times[i] = os.clock() - start
    FreeBrush(1)
  end
  table.sort(times)
  return times[1], times[(runs + 1) // 2]
end

for _, name in ipairs({ "photo.png", "photo.jpg" }) do
  if only and not name:find(only, 1, true) then goto next end
  local best, median = measure(dir .. "/" .. name)
  print(string.format("LoadBrush %s: best %.2f ms, median %.2f ms (%d runs)", name, best * 1000, median * 1000, runs))
  ::next::
end
