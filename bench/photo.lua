-- Writes the JPEG of workload I1: a photo-like 640 x 480 picture (smooth
-- colours with some noise), the same bytes every time.
--   build/tessary_test bench/photo.lua OUTPUT.jpg
local output = assert(arg[1], "usage: photo.lua OUTPUT.jpg")
local W, H = 640, 480
local rows, seed = {}, 1
for y = 0, H - 1 do
  local row = {}
  for x = 0, W - 1 do
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    local n = (seed >> 16) & 15
    row[#row + 1] = string.char((x * 255 // W + n) & 255, (y * 255 // H + n) & 255, ((x + y) * 127 // W + 64) & 255)
  end
  rows[#rows + 1] = table.concat(row)
end
testimage.jpeg(output, W, H, 3, table.concat(rows), { quality = 85 })
