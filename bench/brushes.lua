-- Benchmark: doc:CreateImageFromBrush on a photo-like brush, raw and as
-- JPEG, side by side with the plain C work it stands for: a repack of the
-- same words into RGB plus libHaru's own load of those samples, and
-- libjpeg-turbo compressing the same rows at the same quality; and what the
-- soft mask of { alpha = 1 } adds to each path.
--   build/brush_bench --plugin build/leafpress.tsm bench/brushes.lua [SIDE] [RUNS]
local side = tonumber(arg[1]) or 2000
local runs = tonumber(arg[2]) or 9
local QUALITY = 90

-- Smooth colours with some noise, as a photo has.
CreateBrush(1, side, side, 0)
local seed = 1
for y = 0, side - 1 do
  for x = 0, side - 1 do
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    local n = (seed >> 16) & 15
    local r = (x * 255 // side + n) & 255
    local g = (y * 255 // side + n) & 255
    local b = ((x + y) * 127 // side + 64) & 255
    SetBrushPixel(1, x, y, 0xFF000000 | r << 16 | g << 8 | b)
  end
end

local function plugin(options)
  local doc = pdf.CreateDocument()
  local start = clock()
  local image = options and doc:CreateImageFromBrush(1, options) or doc:CreateImageFromBrush(1)
  local took = clock() - start
  assert(image:GetWidth() == side)
  doc:Free()
  return took
end

-- The best of the runs, the two measured in turns.
local function measure(ours, theirs)
  local best_ours, best_theirs = math.huge, math.huge
  for _ = 1, runs do
    best_ours = math.min(best_ours, ours())
    best_theirs = math.min(best_theirs, theirs())
  end
  return best_ours, best_theirs
end

local raw_ours, raw_c = measure(function() return plugin() end, function() return reference.raw(1) end)
local jpeg_ours, jpeg_c = measure(function() return plugin({ usejpeg = 1, quality = QUALITY }) end,
  function() return (reference.jpeg(1, QUALITY)) end)
local _, jpeg_stored = measure(function() return 0 end, function() return (reference.jpeg(1, QUALITY, true)) end)

print(string.format("brush %d x %d, best of %d runs", side, side, runs))
print(string.format("raw:  leafpress %7.2f ms   C repack + libHaru load %7.2f ms   ratio %.3f (at most 1.10)",
  raw_ours * 1000, raw_c * 1000, raw_ours / raw_c))
print(string.format("jpeg: leafpress %7.2f ms   libjpeg-turbo q%d       %7.2f ms   ratio %.3f (at most 1.07)",
  jpeg_ours * 1000, QUALITY, jpeg_c * 1000, jpeg_ours / jpeg_c))
-- libHaru's own loader, used here, copies the stream into the document
-- byte by byte, twice; the plugin writes it there once, with memcpy.
print(string.format("      libjpeg-turbo q%d + libHaru's load of the stream %7.2f ms   ratio %.3f",
  QUALITY, jpeg_stored * 1000, jpeg_ours / jpeg_stored))
-- The soft mask that { alpha = 1 } adds: the top bytes, and libHaru's load
-- of them as a grey image.
local raw_alpha, raw_plain = measure(function() return plugin({ alpha = 1 }) end, function() return plugin() end)
local jpeg_alpha, jpeg_plain = measure(function() return plugin({ alpha = 1, usejpeg = 1, quality = QUALITY }) end,
  function() return plugin({ usejpeg = 1, quality = QUALITY }) end)
print(string.format("alpha: raw %7.2f ms (without %7.2f ms)   JPEG %7.2f ms (without %7.2f ms)",
  raw_alpha * 1000, raw_plain * 1000, jpeg_alpha * 1000, jpeg_plain * 1000))
FreeBrush(1)
