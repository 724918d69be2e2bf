-- Helpers the image tests share: image objects of a saved file, pixels of
-- a rendered image, sample strings, and the check that nothing is held.
--
--   local I = require("imagetest")
--   local placed = I.place(page, image, 50, 500, 200, 100)
--   local picture = inspect.png(T.render(path))
--   local r, g, b = I.cell(picture, placed, 0, 0)

local T = require("testing")
T.helper_file()

local I = {}

-- The image XObjects of a snapshot's page (default 1), sorted by name: each
-- {dict, data, raw, decoded} as inspect gives streams.
function I.images_of(snapshot, index)
  local resources = snapshot.pages[index or 1].dict.Resources
  local xobjects = resources and resources.XObject or {}
  local names = {}
  for name in pairs(xobjects) do
    if name ~= "_obj" then names[#names + 1] = name end
  end
  table.sort(names)
  local list = {}
  for i, name in ipairs(names) do list[i] = xobjects[name] end
  return list
end

-- The number of image objects in a file, referenced or not.
function I.count_image_objects(path)
  local _, count = T.readfile(path):gsub("/Subtype /Image", "")
  return count
end

-- Draws an image of W x H samples into the rectangle (x, y, w, h) of a page
-- and answers what I.cell needs to find its samples again.
function I.place(page, image, x, y, w, h)
  T.eq(page:DrawImage(image, x, y, w, h), 0, "DrawImage")
  return { x = x, y = y, w = w, h = h, W = image:GetWidth(), H = image:GetHeight(), top = page:GetHeight() }
end

-- The rendered colour at the centre of sample (i, j) of a placed image,
-- counted from 0 at its top left, in a picture that T.render made (50 dpi).
function I.cell(picture, placed, i, j)
  local scale = 50 / 72
  local px = (placed.x + (i + 0.5) * placed.w / placed.W) * scale
  local py = (placed.top - (placed.y + placed.h - (j + 0.5) * placed.h / placed.H)) * scale
  local r, g, b = T.pixel(picture, math.floor(px), math.floor(py))
  return r, g, b
end

-- Bytes from a list of numbers.
function I.bytes(list)
  local parts = {}
  for i, v in ipairs(list) do parts[i] = string.char(v) end
  return table.concat(parts)
end

-- Packs rows of samples of `bits` bits each into bytes, each row padded
-- to a whole byte, as PDF reads raw samples. rows: a list of lists.
function I.pack(rows, bits)
  local out = {}
  for _, row in ipairs(rows) do
    local byte, used = 0, 0
    for _, v in ipairs(row) do
      byte = (byte << bits) | v
      used = used + bits
      if used == 8 then
        out[#out + 1] = byte
        byte, used = 0, 0
      end
    end
    if used > 0 then out[#out + 1] = byte << (8 - used) end
  end
  return I.bytes(out)
end

-- A memory block holding the bytes; free it with FreeMem.
function I.block(bytes)
  local block = AllocMem(math.max(#bytes, 1))
  PokeMem(block, 0, bytes)
  return block
end

-- Nothing is held: no host block of any tag but the plugin's tables of
-- documents and (on a host without the typed userdata test) of handles,
-- no locked brush, no open file.
function I.nothing_held(label)
  local c = host.counters()
  local live = {}
  for tag, n in pairs(c.live) do
    if tag ~= "documents" and tag ~= "handles" then live[tag] = n end
  end
  T.eq(live, {}, (label and (label .. ": ") or "") .. "live host blocks")
  T.eq(c.lockedBrushes, 0, (label and (label .. ": ") or "") .. "locked brushes")
  T.eq(c.openFiles, 0, (label and (label .. ": ") or "") .. "open files")
end

-- Fails the n-th allocation of a tag from now on, counted from 1.
function I.fail_allocation(tag, n)
  host.set { failAllocTag = tag, failAllocAt = host.counters().allocations[tag] + (n or 1) }
end

-- Samples of a solid colour: width x height pixels of the given components.
function I.solid(width, height, ...)
  return string.rep(I.bytes { ... }, width * height)
end

return I
