-- doc:LoadJPEGImage, doc:LoadRawImage and doc:CreateImageFromMem: what
-- reaches the PDF, the argument rules, and the refusal of everything
-- libHaru would store wrongly.
local T = require("testing")
local P = require("pdftest")
local I = require("imagetest")

local function jpeg_file(name, width, height, components, samples, options)
  local path = T.tmp(name)
  testimage.jpeg(path, width, height, components, samples, options)
  return path
end

local function save_and_render(doc, name)
  local snapshot = P.save(doc, name)
  return snapshot, inspect.png(T.render(T.tmp(name)))
end

---------------------------------------------------------------------------
-- JPEG files

-- Solid colours, so the decoded samples are close to the ones written.
local JPEGS = {
  { name = "RGB", components = 3, colour = { 200, 60, 30 }, space = "/DeviceRGB", rgb = { 200, 60, 30 } },
  { name = "grey", components = 1, colour = { 128 }, space = "/DeviceGray", rgb = { 128, 128, 128 } },
  { name = "progressive", components = 3, colour = { 20, 140, 230 }, space = "/DeviceRGB", rgb = { 20, 140, 230 },
    options = { progressive = true } },
  -- Adobe's inverted samples: no cyan, full magenta, no yellow, no black.
  { name = "CMYK", components = 4, colour = { 255, 0, 255, 255 }, space = "/DeviceCMYK" },
}

T.cases("a JPEG file reaches the PDF as it is", JPEGS, function(row)
  local path = jpeg_file(row.name .. ".jpg", 24, 16, row.components,
    I.solid(24, 16, table.unpack(row.colour)), row.options)
  local doc, page = P.new_page()
  local image = doc:LoadJPEGImage(path)
  T.eq({ image:GetSize() }, { 24, 16 })
  T.eq(image:GetBitsPerComponent(), 8)
  T.eq("/" .. image:GetColorSpace(), row.space)
  local placed = I.place(page, image, 100, 400, 240, 160)
  local snapshot, picture = save_and_render(doc, row.name .. ".pdf")
  local object = I.images_of(snapshot)[1]
  T.eq(object.raw, T.readfile(path), "the file's bytes")
  T.eq(object.dict.Filter, { "/DCTDecode" })
  T.eq(object.dict.ColorSpace, row.space)
  T.eq(object.dict.Width, 24)
  T.eq(object.dict.Height, 16)
  T.eq(object.dict.BitsPerComponent, 8)
  if row.components == 4 then
    T.eq(object.dict.Decode, { 1, 0, 1, 0, 1, 0, 1, 0 })
    local r, g, b = I.cell(picture, placed, 12, 8)
    T.truthy(r > 180 and g < 80 and b > 100, "magenta, got " .. r .. "," .. g .. "," .. b)
  else
    T.near({ I.cell(picture, placed, 12, 8) }, row.rgb, 6)
  end
  doc:Free()
  I.nothing_held()
end)

-- A file of many of libHaru's 4096-byte stream blocks: noise at quality
-- 100, padded after its start by a comment segment to sizes that end just
-- short of, on and just past a block's end.
local function noise_jpeg(name)
  local samples, seed = {}, 5
  for i = 1, 96 * 64 * 3 do
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    samples[i] = string.char(seed >> 23)
  end
  return T.readfile(jpeg_file(name, 96, 64, 3, table.concat(samples), { quality = 100 }))
end

local function with_comment(data, size)
  local pad = size - #data - 4
  assert(pad >= 0 and pad < 65534, "room for the comment")
  return data:sub(1, 2) .. "\255\254" .. string.pack(">I2", pad + 2) .. string.rep("c", pad) .. data:sub(3)
end

T.case("a JPEG file of many stream blocks reaches the PDF as it is", function()
  local data = noise_jpeg("noise.jpg")
  local blocks = #data // 4096 + 2
  T.truthy(blocks > 4, #data .. " bytes")
  for _, size in ipairs { #data, blocks * 4096 - 1, blocks * 4096, blocks * 4096 + 1 } do
    local path = P.write_file(T.tmp("noise-" .. size .. ".jpg"), size == #data and data or with_comment(data, size))
    local doc, page = P.new_page()
    local image = doc:LoadJPEGImage(path)
    T.eq({ image:GetSize() }, { 96, 64 })
    I.place(page, image, 100, 400, 96, 64)
    local snapshot = P.save(doc, "noise-" .. size .. ".pdf")
    local object = I.images_of(snapshot)[1]
    T.eq(#object.raw, size)
    T.truthy(object.raw == T.readfile(path), size .. ": the file's bytes")
    doc:Free()
  end
  -- libHaru's memory refused at each block of the stream in turn.
  local path = T.tmp("noise.jpg")
  local doc = P.new_page()
  local before = host.counters().allocations.clib
  T.truthy(doc:LoadJPEGImage(path))
  local made = host.counters().allocations.clib - before
  doc:Free()
  T.truthy(made >= blocks - 1, "libHaru allocated " .. made .. " blocks")
  for n = 1, made do
    local doc = P.new_page()
    I.fail_allocation("clib", n)
    local ok, message = pcall(doc.LoadJPEGImage, doc, path)
    host.reset()
    T.eq(ok, false, "allocation " .. n .. " refused")
    T.truthy(message:find("Memory allocation failed", 1, true), message)
    I.nothing_held("allocation " .. n)
    doc:Free()
  end
end)

-- A good file, and the offset of a marker in it.
local GOOD = nil
local function good()
  if not GOOD then
    local samples = {}
    for i = 0, 16 * 16 * 3 - 1 do samples[#samples + 1] = string.char((i * 37) % 256) end
    GOOD = T.readfile(jpeg_file("good.jpg", 16, 16, 3, table.concat(samples)))
  end
  return GOOD
end
local function marker(data, code) return data:find("\255" .. string.char(code), 3, true) end
local function patch(data, at, bytes) return data:sub(1, at - 1) .. bytes .. data:sub(at + #bytes) end

local function cmyk_without_adobe()
  return T.readfile(jpeg_file("plain-cmyk.jpg", 8, 8, 4, I.solid(8, 8, 0, 0, 0, 0), { adobe = false }))
end

-- What libHaru 2.3.0 would store without a word, each refused instead with
-- its code for a file that is no JPEG or one it does not support.
T.cases("JPEG files libHaru would store wrongly are refused", {
  { name = "a text file", data = function() return "just some text\n" end, code = HPDF_INVALID_JPEG_DATA },
  { name = "an empty file", data = function() return "" end, code = HPDF_INVALID_JPEG_DATA },
  { name = "a PNG", data = function() return "\137PNG\r\n\26\n\0\0\0\13IHDR" end, code = HPDF_INVALID_JPEG_DATA },
  { name = "the start marker only", data = function() return "\255\216" end, code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "cut before the frame", data = function() return good():sub(1, marker(good(), 0xC0) - 1) end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "cut inside the frame", data = function() return good():sub(1, marker(good(), 0xC0) + 6) end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "cut inside the scan", data = function() return good():sub(1, #good() - 40) end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "fill bytes and a restart marker only",
    data = function() return "\255\216\255\255\255\208\255\255" end, code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "a length past the end", data = function() return patch(good(), marker(good(), 0xDB) + 2, "\255\240") end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "12-bit samples", data = function() return patch(good(), marker(good(), 0xC0) + 4, "\12") end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "0-bit samples", data = function() return patch(good(), marker(good(), 0xC0) + 4, "\0") end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "width 0", data = function() return patch(good(), marker(good(), 0xC0) + 7, "\0\0") end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "65535 x 65535", data = function() return patch(good(), marker(good(), 0xC0) + 5, "\255\255\255\255") end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "arithmetic coding", data = function() return patch(good(), marker(good(), 0xC0) + 1, "\201") end,
    code = HPDF_UNSUPPORTED_JPEG_FORMAT },
  { name = "CMYK without Adobe's marker", data = cmyk_without_adobe, code = HPDF_UNSUPPORTED_JPEG_FORMAT },
}, function(row)
  local path = P.write_file(T.tmp("bad.jpg"), row.data())
  local doc, page = P.new_page()
  P.haru_fails(doc, row.code, doc.LoadJPEGImage, doc, path)
  I.nothing_held(row.name)
  -- Nothing of the refused file is in the document: no image object at all.
  page:SetRGBFill(0, 0, 1)
  page:Rectangle(10, 10, 50, 50)
  page:Fill()
  P.save(doc, "after-bad.pdf")
  T.eq(I.count_image_objects(T.tmp("after-bad.pdf")), 0)
  doc:Free()
end)

T.case("JPEG files that cannot be read", function()
  local doc = pdf.CreateDocument()
  local message = P.haru_fails(doc, HPDF_FILE_OPEN_ERROR, doc.LoadJPEGImage, doc, T.tmp("absent.jpg"))
  T.truthy(message:find("(detail 2)", 1, true), message)
  os.execute("mkdir -p " .. T.quote(T.tmp("folder.jpg")))
  P.haru_fails(doc, HPDF_FILE_OPEN_ERROR, doc.LoadJPEGImage, doc, T.tmp("folder.jpg"))
  T.raises(function() doc:LoadJPEGImage(T.tmp("good.jpg") .. "\0.txt") end, "bad argument #2", true)
  T.raises(function() doc:LoadJPEGImage() end, "bad argument #2", true)
  good()
  I.fail_allocation("filebuf")
  local ok, err = pcall(doc.LoadJPEGImage, doc, T.tmp("good.jpg"))
  host.reset()
  T.eq(ok, false)
  T.truthy(err:find("Not enough memory!", 1, true), err)
  T.eq(doc:GetError(), 0, "a buffer of the plugin's own: nothing recorded in the document")
  I.nothing_held()
  T.eq(pdf.CreateDocument():LoadJPEGImage(T.tmp("good.jpg")):GetWidth(), 16)
  T.eq(doc.LoadJPEGImage(nil, T.tmp("good.jpg")), nil, "a nil document")
  doc:Free()
  I.nothing_held()
end)

---------------------------------------------------------------------------
-- Raw files

T.case("a raw file's samples reach the PDF", function()
  local samples = I.bytes { 255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 10 }
  local path = P.write_file(T.tmp("2x2.rgb"), samples)
  local doc, page = P.new_page()
  local image = doc:LoadRawImage(path, 2, 2, HPDF_CS_DEVICE_RGB)
  T.eq({ image:GetSize() }, { 2, 2 })
  local placed = I.place(page, image, 100, 400, 200, 200)
  local grey = doc:LoadRawImage(P.write_file(T.tmp("3x1.grey"), "\0\128\255"), 3, 1, HPDF_CS_DEVICE_GRAY)
  local cmyk = doc:LoadRawImage(P.write_file(T.tmp("1x1.cmyk"), "\0\0\0\255"), 1, 1, HPDF_CS_DEVICE_CMYK)
  I.place(page, grey, 100, 200, 90, 30)
  I.place(page, cmyk, 300, 200, 30, 30)
  local snapshot, picture = save_and_render(doc, "raw.pdf")
  local objects = I.images_of(snapshot)
  T.eq(#objects, 3)
  T.eq(objects[1].data, samples)
  T.eq(objects[1].dict.ColorSpace, "/DeviceRGB")
  T.eq(objects[2].dict.ColorSpace, "/DeviceGray")
  T.eq(objects[3].dict.ColorSpace, "/DeviceCMYK")
  T.eq(objects[1].dict.BitsPerComponent, 8)
  T.eq({ I.cell(picture, placed, 0, 0) }, { 255, 0, 0 })
  T.eq({ I.cell(picture, placed, 1, 0) }, { 0, 255, 0 })
  T.eq({ I.cell(picture, placed, 0, 1) }, { 0, 0, 255 })
  T.eq({ I.cell(picture, placed, 1, 1) }, { 250, 250, 10 })
  doc:Free()
  I.nothing_held()
end)

T.cases("raw files of the wrong size or kind are refused", {
  { name = "13 bytes for 2 x 2 RGB", bytes = 13, w = 2, h = 2, space = HPDF_CS_DEVICE_RGB, code = HPDF_INVALID_IMAGE },
  { name = "11 bytes for 2 x 2 RGB", bytes = 11, w = 2, h = 2, space = HPDF_CS_DEVICE_RGB, code = HPDF_INVALID_IMAGE },
  { name = "an unknown colour space", bytes = 4, w = 2, h = 2, space = 7, code = HPDF_INVALID_COLOR_SPACE },
  { name = "Lab", bytes = 12, w = 2, h = 2, space = HPDF_CS_LAB, code = HPDF_INVALID_COLOR_SPACE },
  { name = "65536 x 65536 grey from an empty file", bytes = 0, w = 65536, h = 65536, space = HPDF_CS_DEVICE_GRAY,
    code = HPDF_INVALID_IMAGE },
  { name = "width 0 from an empty file", bytes = 0, w = 0, h = 5, space = HPDF_CS_DEVICE_CMYK, code = HPDF_INVALID_IMAGE },
  { name = "a negative height", bytes = 4, w = 4, h = -1, space = HPDF_CS_DEVICE_GRAY, code = HPDF_INVALID_IMAGE },
}, function(row)
  local path = P.write_file(T.tmp("bad.raw"), string.rep("\7", row.bytes))
  local doc = P.new_page()
  P.haru_fails(doc, row.code, doc.LoadRawImage, doc, path, row.w, row.h, row.space)
  I.nothing_held(row.name)
  P.save(doc, "after-raw.pdf")
  T.eq(I.count_image_objects(T.tmp("after-raw.pdf")), 0)
  doc:Free()
end)

T.case("raw files that cannot be read", function()
  local doc = pdf.CreateDocument()
  P.haru_fails(doc, HPDF_FILE_OPEN_ERROR, doc.LoadRawImage, doc, T.tmp("absent.raw"), 1, 1, HPDF_CS_DEVICE_GRAY)
  T.raises(function() doc:LoadRawImage(T.tmp("absent.raw"), 1, 1) end, "bad argument #5", true)
  I.nothing_held()
  doc:Free()
end)

---------------------------------------------------------------------------
-- Memory images

T.cases("CreateImageFromMem reads arguments 3 to 6 before argument 2's type", {
  { name = "a number as data", args = { 1, 2, 2, HPDF_CS_DEVICE_GRAY, 8 }, pattern = "bad argument #2" },
  { name = "a string as data", args = { "\0\0\0\0", 2, 2, HPDF_CS_DEVICE_GRAY, 8 }, pattern = "bad argument #2" },
  { name = "a full userdata as data", args = { io.stdout, 2, 2, HPDF_CS_DEVICE_GRAY, 8 }, pattern = "bad argument #2" },
  { name = "a number as data, no depth", args = { 1, 2, 2, HPDF_CS_DEVICE_GRAY }, pattern = "bad argument #6" },
  { name = "a string as data, a bad width", args = { "x", "wide", 2, 0, 8 }, pattern = "bad argument #3" },
  { name = "a bad colour space", block = true, args = { 2, 2, "grey", 8 }, pattern = "bad argument #5" },
  { name = "a null pointer", null = true, args = { 2, 2, HPDF_CS_DEVICE_GRAY, 8 },
    pattern = "Memory block in argument 2 is a null pointer" },
}, function(row)
  local doc = pdf.CreateDocument()
  local block = AllocMem(16)
  local args = row.args
  if row.block or row.null then args = { row.null and host.null or block, table.unpack(row.args) } end
  T.raises(function() doc:CreateImageFromMem(table.unpack(args, 1, #row.args + ((row.block or row.null) and 1 or 0))) end,
    row.pattern, true)
  T.eq(doc:GetError(), 0)
  FreeMem(block)
  doc:Free()
end)

T.cases("memory images libHaru refuses, or would read past the block for", {
  { name = "16 bits", w = 2, h = 2, space = HPDF_CS_DEVICE_RGB, bits = 16, code = HPDF_INVALID_IMAGE },
  { name = "3 bits", w = 2, h = 2, space = HPDF_CS_DEVICE_GRAY, bits = 3, code = HPDF_INVALID_IMAGE },
  { name = "Lab", w = 2, h = 2, space = HPDF_CS_LAB, bits = 8, code = HPDF_INVALID_COLOR_SPACE },
  { name = "Lab at 16 bits", w = 2, h = 2, space = HPDF_CS_LAB, bits = 16, code = HPDF_INVALID_COLOR_SPACE },
  { name = "width 0", w = 0, h = 2, space = HPDF_CS_DEVICE_RGB, bits = 8, code = HPDF_INVALID_IMAGE },
  { name = "grey 1-bit of height 0", w = 8, h = 0, space = HPDF_CS_DEVICE_GRAY, bits = 1, code = HPDF_INVALID_IMAGE },
  { name = "a negative width", w = -4, h = 2, space = HPDF_CS_DEVICE_GRAY, bits = 8, code = HPDF_INVALID_IMAGE },
  { name = "65536 x 65536 grey", w = 65536, h = 65536, space = HPDF_CS_DEVICE_GRAY, bits = 8, code = HPDF_INVALID_IMAGE },
  { name = "65536 x 21846 RGB", w = 65536, h = 21846, space = HPDF_CS_DEVICE_RGB, bits = 8, code = HPDF_INVALID_IMAGE },
}, function(row)
  local doc = P.new_page()
  local block = AllocMem(16)
  P.haru_fails(doc, row.code, doc.CreateImageFromMem, doc, block, row.w, row.h, row.space, row.bits)
  FreeMem(block)
  P.save(doc, "after-mem.pdf")
  T.eq(I.count_image_objects(T.tmp("after-mem.pdf")), 0)
  doc:Free()
end)

-- This host tells the plugin how far each of its memory blocks reaches, so
-- an image larger than its block is refused and nothing is read past it.
-- A host with the documented services only cannot tell: there the block
-- must hold the image (the README's warning), and only the rows that fit
-- run.
T.cases("a memory image is read no further than its block reaches", {
  { name = "16 bytes as 64 x 64 grey", size = 16, w = 64, h = 64, space = HPDF_CS_DEVICE_GRAY, bits = 8 },
  { name = "4096 bytes as 100000000 x 2 grey", size = 4096, w = 100000000, h = 2, space = HPDF_CS_DEVICE_GRAY, bits = 8 },
  { name = "one byte short of 2 x 2 RGB", size = 11, w = 2, h = 2, space = HPDF_CS_DEVICE_RGB, bits = 8 },
  { name = "one byte short of padded 1-bit rows", size = 3, w = 10, h = 2, space = HPDF_CS_DEVICE_GRAY, bits = 1 },
  { name = "one byte short of 4-bit CMYK", size = 11, w = 3, h = 2, space = HPDF_CS_DEVICE_CMYK, bits = 4 },
  { name = "a freed block", size = 16, freed = true, w = 2, h = 2, space = HPDF_CS_DEVICE_GRAY, bits = 8 },
  { name = "2 x 2 RGB, exactly", size = 12, w = 2, h = 2, space = HPDF_CS_DEVICE_RGB, bits = 8, fits = true },
  { name = "padded 1-bit rows, exactly", size = 4, w = 10, h = 2, space = HPDF_CS_DEVICE_GRAY, bits = 1, fits = true },
  { name = "3 x 2 CMYK at 4 bits, exactly", size = 12, w = 3, h = 2, space = HPDF_CS_DEVICE_CMYK, bits = 4,
    fits = true },
  { name = "a larger block", size = 100, w = 2, h = 2, space = HPDF_CS_DEVICE_GRAY, bits = 8, fits = true },
}, function(row)
  if host.documented and not row.fits then return end
  local doc = P.new_page()
  local block = AllocMem(row.size)
  if row.freed then FreeMem(block) end
  if row.fits then
    local image = doc:CreateImageFromMem(block, row.w, row.h, row.space, row.bits)
    T.eq({ image:GetWidth(), image:GetHeight() }, { row.w, row.h })
  else
    P.haru_fails(doc, HPDF_INVALID_IMAGE, doc.CreateImageFromMem, doc, block, row.w, row.h, row.space, row.bits)
  end
  if not row.freed then FreeMem(block) end
  P.save(doc, "block-mem.pdf")
  T.eq(I.count_image_objects(T.tmp("block-mem.pdf")), row.fits and 1 or 0)
  doc:Free()
end)

-- Samples of every depth and colour space, rows of an odd width so each is
-- padded; each image renders as its 8-bit twin, made by libHaru's own
-- loader, and grey and RGB as the values themselves.
local SPACES = {
  { name = "grey", space = HPDF_CS_DEVICE_GRAY, components = 1, pdf = "/DeviceGray" },
  { name = "RGB", space = HPDF_CS_DEVICE_RGB, components = 3, pdf = "/DeviceRGB" },
  { name = "CMYK", space = HPDF_CS_DEVICE_CMYK, components = 4, pdf = "/DeviceCMYK" },
}
local DEPTH_CASES = {}
for _, s in ipairs(SPACES) do
  for _, bits in ipairs { 1, 2, 4, 8 } do
    DEPTH_CASES[#DEPTH_CASES + 1] = { name = s.name .. " " .. bits .. "-bit", s = s, bits = bits }
  end
end

T.cases("a memory image of each depth renders its samples", DEPTH_CASES, function(row)
  local W, H, c, bits = 5, 3, row.s.components, row.bits
  local top = (1 << bits) - 1
  local rows, rows8 = {}, {}
  for j = 1, H do
    local r, r8 = {}, {}
    for i = 1, W * c do
      local v = ((i * 7 + j * 3) % (top + 1))
      r[#r + 1] = v
      r8[#r8 + 1] = v * 255 // top
    end
    rows[j], rows8[j] = r, r8
  end
  local packed = I.pack(rows, bits)
  T.eq(#packed, H * ((W * c * bits + 7) // 8), "padded rows")
  local doc, page = P.new_page()
  local block, block8 = I.block(packed), I.block(I.pack(rows8, 8))
  local image = doc:CreateImageFromMem(block, W, H, row.s.space, bits)
  local twin = doc:CreateImageFromMem(block8, W, H, row.s.space, 8)
  FreeMem(block)
  FreeMem(block8)
  T.eq(image:GetBitsPerComponent(), bits)
  T.eq({ image:GetSize() }, { W, H })
  local placed = I.place(page, image, 50, 500, 250, 150)
  local placed8 = I.place(page, twin, 320, 500, 250, 150)
  local snapshot, picture = save_and_render(doc, "depth.pdf")
  local object = I.images_of(snapshot)[1]
  T.eq(object.data, packed, "the samples as given")
  T.eq(object.dict.BitsPerComponent, bits)
  T.eq(object.dict.ColorSpace, row.s.pdf)
  T.eq(object.dict.Width, W)
  for j = 0, H - 1 do
    for i = 0, W - 1 do
      local got = { I.cell(picture, placed, i, j) }
      T.eq(got, { I.cell(picture, placed8, i, j) }, "sample " .. i .. "," .. j .. " against its 8-bit twin")
      if c == 1 then
        local v = rows8[j + 1][i + 1]
        T.eq(got, { v, v, v }, "grey sample " .. i .. "," .. j)
      elseif c == 3 then
        T.eq(got, { table.unpack(rows8[j + 1], i * 3 + 1, i * 3 + 3) }, "RGB sample " .. i .. "," .. j)
      end
    end
  end
  doc:Free()
end)

T.case("an RGB 1-bit 1 x 1 image reads the one byte it needs", function()
  local doc, page = P.new_page()
  local block = I.block("\160") -- 1 0 1: magenta
  local placed = I.place(page, doc:CreateImageFromMem(block, 1, 1, HPDF_CS_DEVICE_RGB, 1), 100, 100, 100, 100)
  FreeMem(block)
  local snapshot, picture = save_and_render(doc, "one-bit.pdf")
  T.eq(I.images_of(snapshot)[1].data, "\160")
  T.eq({ I.cell(picture, placed, 0, 0) }, { 255, 0, 255 })
  doc:Free()
end)

T.case("freeing the block right after the call leaves the image intact", function()
  local doc, page = P.new_page()
  local block = I.block(I.solid(4, 4, 10, 200, 30))
  local image = doc:CreateImageFromMem(block, 4, 4, HPDF_CS_DEVICE_RGB, 8)
  FreeMem(block)
  local other = I.block(I.solid(4, 4, 250, 250, 250)) -- may take the freed memory
  local placed = I.place(page, image, 100, 100, 200, 200)
  local _, picture = save_and_render(doc, "freed-block.pdf")
  T.eq({ I.cell(picture, placed, 2, 2) }, { 10, 200, 30 })
  FreeMem(other)
  doc:Free()
end)

-- With image compression on, every raw sample stream is deflated (qpdf
-- decodes it back to the samples given) and a JPEG stays as it is.
T.case("a document that compresses images deflates raw samples only", function()
  local doc, page = P.new_page()
  T.eq(doc:SetCompressionMode(HPDF_COMP_IMAGE), 0)
  CreateBrush(1, 8, 8, 0xFF204060)
  local samples = I.solid(8, 8, 1, 2, 3)
  local images = {
    { doc:CreateImageFromBrush(1), string.rep("\32\64\96", 64) },
    { doc:CreateImageFromBrush(1, { usejpeg = 1 }), nil },
    { doc:LoadRawImage(P.write_file(T.tmp("8x8.rgb"), samples), 8, 8, HPDF_CS_DEVICE_RGB), samples },
    { doc:LoadJPEGImage(jpeg_file("c.jpg", 8, 8, 1, I.solid(8, 8, 90))), nil },
  }
  local packed = I.pack({ { 1, 0, 1, 1, 0, 0, 1, 0, 1, 1 }, { 0, 1, 0, 0, 1, 1, 0, 1, 0, 0 } }, 1)
  local block = I.block(packed)
  images[#images + 1] = { doc:CreateImageFromMem(block, 10, 2, HPDF_CS_DEVICE_GRAY, 1), packed }
  FreeMem(block)
  FreeBrush(1)
  local placed = {}
  for i, row in ipairs(images) do placed[i] = I.place(page, row[1], 40 + 100 * (i - 1), 500, 90, 90) end
  local snapshot = P.save(doc, "compressed.pdf")
  local objects = I.images_of(snapshot)
  T.eq(#objects, #images)
  for i, object in ipairs(objects) do
    if images[i][2] then
      T.eq(object.dict.Filter, { "/FlateDecode" }, "image " .. i)
      T.eq(object.decoded, true)
      T.eq(object.data, images[i][2], "image " .. i .. " decodes to its samples")
    else
      T.eq(object.dict.Filter, { "/DCTDecode" }, "image " .. i)
    end
  end
  -- The 1-bit image renders as written: 1 white, 0 black.
  local picture = inspect.png(T.render(T.tmp("compressed.pdf")))
  T.eq({ I.cell(picture, placed[5], 0, 0) }, { 255, 255, 255 })
  T.eq({ I.cell(picture, placed[5], 1, 0) }, { 0, 0, 0 })
  T.eq({ I.cell(picture, placed[5], 1, 1) }, { 255, 255, 255 })
  doc:Free()
end)

T.case("a grey 1-bit image can mask another", function()
  local doc, page = P.new_page()
  local block = I.block(I.pack({ { 1, 0 }, { 0, 1 } }, 1))
  local mask = doc:CreateImageFromMem(block, 2, 2, HPDF_CS_DEVICE_GRAY, 1)
  FreeMem(block)
  local colour = I.block(I.solid(2, 2, 0, 0, 255))
  local image = doc:CreateImageFromMem(colour, 2, 2, HPDF_CS_DEVICE_RGB, 8)
  FreeMem(colour)
  T.eq(image:SetMaskImage(mask), 0)
  page:SetRGBFill(1, 0, 0)
  page:Rectangle(90, 90, 220, 220)
  page:Fill()
  local placed = I.place(page, image, 100, 100, 200, 200)
  local snapshot, picture = save_and_render(doc, "masked.pdf")
  -- An image mask paints where its samples are 0.
  T.eq({ I.cell(picture, placed, 0, 0) }, { 255, 0, 0 }, "masked out: the red behind")
  T.eq({ I.cell(picture, placed, 1, 0) }, { 0, 0, 255 }, "shown")
  T.eq({ I.cell(picture, placed, 0, 1) }, { 0, 0, 255 }, "shown")
  T.eq({ I.cell(picture, placed, 1, 1) }, { 255, 0, 0 }, "masked out")
  doc:Free()
end)

T.run()
