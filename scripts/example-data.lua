-- Writes the input files of examples/images.lua, a photo (JPEG) and a
-- badge with transparent corners (PNG), and the logo of
-- examples/invoice.lua (a PNG with soft edges and a see-through shadow).
-- Run by scripts/example-data with the test host, whose `testimage` writes
-- them with libjpeg and libpng.
local out = assert(arg[1], "usage: example-data.lua FOLDER")

-- A sunset: a sky from orange to deep blue, a sun, two rows of hills.
local W, H = 240, 160
local photo = {}
for y = 0, H - 1 do
  for x = 0, W - 1 do
    local t = y / H
    local r, g, b = 255 - 200 * (1 - t), 140 - 80 * (1 - t), 60 + 120 * (1 - t)
    local d = math.sqrt((x - 170) ^ 2 + (y - 70) ^ 2)
    if d < 22 then r, g, b = 255, 230, 120 elseif d < 30 then r, g, b = r + (30 - d) * 4, g + (30 - d) * 6, b end
    local far = 105 + 12 * math.sin(x / 23) + 6 * math.sin(x / 7)
    local near = 128 + 14 * math.sin(x / 41 + 1) + 4 * math.sin(x / 5)
    if y > near then r, g, b = 40 + (y - near) * 0.6, 70 + (y - near) * 0.5, 35
    elseif y > far then r, g, b = 90, 80, 110 end
    photo[#photo + 1] = string.char(math.floor(math.max(0, math.min(255, r))), math.floor(math.max(0, math.min(255, g))),
      math.floor(math.max(0, math.min(255, b))))
  end
end
testimage.jpeg(out .. "/photo.jpg", W, H, 3, table.concat(photo), { quality = 85 })

-- A round badge: a blue disc with a white ring and a yellow star-like
-- centre; outside the disc the pixels are transparent.
local S = 96
local badge = {}
for y = 0, S - 1 do
  for x = 0, S - 1 do
    local dx, dy = x - S / 2 + 0.5, y - S / 2 + 0.5
    local d = math.sqrt(dx * dx + dy * dy)
    local a = math.atan(dy, dx)
    local r, g, b, alpha = 255, 255, 255, 0
    if d < 46 then r, g, b, alpha = 30, 80, 170, 255 end
    if d > 38 and d < 42 then r, g, b = 250, 250, 250 end
    if d < 16 + 10 * math.cos(5 * a) then r, g, b = 255, 200, 40 end
    badge[#badge + 1] = string.char(r, g, b, alpha)
  end
end
testimage.png(out .. "/badge.png", S, S, 4, table.concat(badge))

-- A leaf: an ellipse turned by 40 degrees, green with a lighter vein, its
-- edge smoothed over a pixel and a half, and below it to the right a grey
-- shadow a third opaque. Everything else is transparent.
local L = 160
local function leaf_cover(x, y, grow)
  local c, s = math.cos(math.rad(40)), math.sin(math.rad(40))
  local u = ((x - L / 2) * c + (y - L / 2) * s) / (62 + grow)
  local v = (-(x - L / 2) * s + (y - L / 2) * c) / (30 + grow)
  local d = math.sqrt(u * u + v * v)      -- 1 on the edge
  local edge = (1 - d) * (30 + grow) / 1.5 -- pixels inside the edge, over 1.5
  return math.max(0, math.min(1, edge)), u, v
end
local logo = {}
for y = 0, L - 1 do
  for x = 0, L - 1 do
    local cover, u, v = leaf_cover(x + 0.5, y + 0.5, 0)
    local shadow = leaf_cover(x + 0.5 - 6, y + 0.5 - 6, 2) * 0.35
    local r, g, b = 40, 140, 60
    if math.abs(v) < 0.06 and math.abs(u) < 0.85 then r, g, b = 170, 220, 150 end
    local alpha = cover + shadow * (1 - cover)
    if alpha > 0 then
      -- What shows is the leaf over the grey shadow, by their shares.
      local leaf = cover / alpha
      r, g, b = r * leaf + 60 * (1 - leaf), g * leaf + 60 * (1 - leaf), b * leaf + 60 * (1 - leaf)
    else
      r, g, b = 255, 255, 255
    end
    logo[#logo + 1] = string.char(math.floor(r + 0.5), math.floor(g + 0.5), math.floor(b + 0.5),
      math.floor(alpha * 255 + 0.5))
  end
end
testimage.png(out .. "/logo.png", L, L, 4, table.concat(logo))
