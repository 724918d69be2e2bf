-- A mutation fuzzer over JPEG files through doc:LoadJPEGImage. From files
-- libjpeg writes (grey, RGB, CMYK, progressive, with restart markers, 1 x 1,
-- and ones patched to 12-bit, huge and zero sizes) it makes truncations at
-- and around every marker, flips in every byte of every segment header,
-- and random byte changes. Each file either loads as an image libHaru
-- describes fully, or is refused with libHaru's code for a file that is no
-- JPEG or one it does not support; nothing stays open or allocated, no
-- refused file leaves an object behind, and every document saves a file
-- that qpdf accepts. LEAFPRESS_FUZZ_SEED and LEAFPRESS_JPEG_MUTANTS repeat
-- or lengthen a run.
local T = require("testing")
local P = require("pdftest")
local I = require("imagetest")

local SEED = tonumber(os.getenv("LEAFPRESS_FUZZ_SEED") or "") or 20261219
local RANDOM_MUTANTS = tonumber(os.getenv("LEAFPRESS_JPEG_MUTANTS") or "") or 120
-- Under valgrind a seed's files are sampled: about this many in ten.
local SAMPLE = tonumber(os.getenv("LEAFPRESS_SWEEP_LIMIT") or "")

local function gradient(width, height, components)
  local bytes = {}
  for i = 0, width * height * components - 1 do bytes[#bytes + 1] = string.char((i * 29 + i // 7) % 256) end
  return table.concat(bytes)
end

local function written(width, height, components, options)
  local path = T.tmp("seed.jpg")
  testimage.jpeg(path, width, height, components, gradient(width, height, components), options)
  return T.readfile(path)
end

local function patch(data, at, bytes) return data:sub(1, at - 1) .. bytes .. data:sub(at + #bytes) end

local function seeds()
  local rgb = written(24, 16, 3)
  local frame = rgb:find("\255\192", 3, true)
  return {
    { name = "rgb", data = rgb },
    { name = "grey", data = written(9, 7, 1) },
    { name = "cmyk", data = written(8, 8, 4) },
    { name = "progressive", data = written(20, 12, 3, { progressive = true }) },
    { name = "restarts", data = written(32, 32, 3, { restart = 1 }) },
    { name = "1x1", data = written(1, 1, 3) },
    { name = "12-bit", data = patch(rgb, frame + 4, "\12") },
    { name = "huge", data = patch(rgb, frame + 5, "\255\255\255\255") },
    { name = "zero", data = patch(rgb, frame + 5, "\0\0\0\0") },
  }
end

-- Offsets (from 1) of the markers up to the first scan, and of the end.
local function markers(data)
  local list, pos = { 1 }, 3
  while pos + 3 <= #data and data:byte(pos) == 0xFF do
    list[#list + 1] = pos
    if data:byte(pos + 1) == 0xDA then break end
    pos = pos + 2 + (data:byte(pos + 2) << 8 | data:byte(pos + 3))
  end
  list[#list + 1] = #data - 1
  return list
end

local function mutants(seed, random)
  local list, d = {}, seed.data
  local function add(what, data) list[#list + 1] = { what = seed.name .. ": " .. what, data = data } end
  for _, at in ipairs(markers(d)) do
    for _, delta in ipairs { -1, 0, 1, 2, 3, 4, 5, 9 } do
      local cut = at + delta - 1
      if cut >= 0 and cut < #d then add("cut at " .. cut, d:sub(1, cut)) end
    end
    for offset = at, math.min(#d, at + 11) do
      for _, mask in ipairs { 0x01, 0x80, 0xFF } do
        add("flip " .. mask .. " at " .. offset, patch(d, offset, string.char(d:byte(offset) ~ mask)))
      end
    end
  end
  for _ = 1, RANDOM_MUTANTS do
    local m, what = d, "set"
    for _ = 1, random(1, 4) do
      local at, value = random(1, #m), random(0, 255)
      m = patch(m, at, string.char(value))
      what = what .. " " .. at .. "=" .. value
    end
    add(what, m)
  end
  if SAMPLE then
    local step, sampled = math.max(1, #list // (SAMPLE * 10)), {}
    for i = 1, #list, step do sampled[#sampled + 1] = list[i] end
    list = sampled
  end
  return list
end

local SPACES = { DeviceGray = true, DeviceRGB = true, DeviceCMYK = true }

-- Every file goes to a probe document first; the ones that load and are
-- small enough go to a second document too, which qpdf checks (it decodes
-- every image, and a huge one takes minutes).
local CHECKED_PIXELS = 1 << 22

T.case("mutated JPEG files load whole or are refused cleanly", function()
  math.randomseed(SEED)
  local tried, loaded = 0, 0
  local path = T.tmp("mutant.jpg")
  for _, seed in ipairs(seeds()) do
    local probe, checked = pdf.CreateDocument(), pdf.CreateDocument()
    probe:AddPage()
    local page = checked:AddPage()
    local kept, drawn = 0, 0
    for _, m in ipairs(mutants(seed, math.random)) do
      tried = tried + 1
      P.write_file(path, m.data)
      local ok, image = pcall(probe.LoadJPEGImage, probe, path)
      if ok then
        T.truthy(image, m.what .. ": an image")
        loaded = loaded + 1
        kept = kept + 1
        local w, h = image:GetSize()
        T.truthy(w >= 1 and h >= 1 and w <= 65500 and h <= 65500, m.what .. ": size " .. tostring(w) .. "x" .. tostring(h))
        T.eq(image:GetBitsPerComponent(), 8, m.what)
        T.truthy(SPACES[image:GetColorSpace()], m.what .. ": colour space")
        if w * h <= CHECKED_PIXELS then
          page:DrawImage(checked:LoadJPEGImage(path), 0, 0, 10, 10)
          drawn = drawn + 1
        end
      else
        local code = probe:GetError()
        T.truthy(code == HPDF_INVALID_JPEG_DATA or code == HPDF_UNSUPPORTED_JPEG_FORMAT,
          m.what .. ": refused with " .. code .. ": " .. tostring(image))
        probe:ResetError()
      end
    end
    I.nothing_held(seed.name)
    local saved = T.tmp("probe-" .. seed.name .. ".pdf")
    T.eq(probe:SaveToFile(saved), 0)
    T.eq(I.count_image_objects(saved), kept, seed.name .. ": one object per image loaded, none for a refusal")
    local drawn_file = T.tmp("fuzz-" .. seed.name .. ".pdf")
    T.eq(checked:SaveToFile(drawn_file), 0)
    T.qpdf_check(drawn_file)
    T.eq(I.count_image_objects(drawn_file), drawn)
    probe:Free()
    checked:Free()
  end
  io.stderr:write(string.format("jpeg fuzzer: seed %d, %d files, %d loaded\n", SEED, tried, loaded))
  T.truthy(loaded > 0 and loaded < tried, loaded .. " of " .. tried .. " loaded")
end)

T.run()
