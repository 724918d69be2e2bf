-- doc:CreateImageFromBrush: the host's brushes as raw RGB samples or as
-- JPEG streams, their options, and every way out of the conversion.
local T = require("testing")
local P = require("pdftest")
local I = require("imagetest")

-- A 4 x 2 brush whose pixels differ in every byte; the first is the
-- example 128, 255, 128, 64 from the most significant byte.
local PIXELS = {
  { 0x80FF8040, 0x00102030, 0xFFFFFFFF, 0x7F000000 },
  { 0x12C08000, 0x3400FF00, 0x560000FF, 0x78808080 },
}

local function make_brush(id, top)
  CreateBrush(id, 4, 2, 0)
  for y, row in ipairs(PIXELS) do
    for x, argb in ipairs(row) do
      if top then argb = (argb & 0xFFFFFF) | (top << 24) end
      SetBrushPixel(id, x - 1, y - 1, argb)
    end
  end
end

local function rgb_of(argb) return (argb >> 16) & 255, (argb >> 8) & 255, argb & 255 end

T.case("raw samples are the low three bytes of each pixel, the top byte ignored", function()
  make_brush(1)
  make_brush(2, 0xFF)
  make_brush(3, 0x00)
  local doc, page = P.new_page()
  local placed = {}
  for id = 1, 3 do
    placed[id] = I.place(page, doc:CreateImageFromBrush(id), 50, 700 - 150 * id, 400, 100)
  end
  local snapshot = P.save(doc, "brush-raw.pdf")
  local images = I.images_of(snapshot)
  T.eq(#images, 3)
  local expected = {}
  for _, row in ipairs(PIXELS) do
    for _, argb in ipairs(row) do expected[#expected + 1] = I.bytes { rgb_of(argb) } end
  end
  expected = table.concat(expected)
  T.eq(expected:sub(1, 3), "\255\128\64", "the example pixel")
  for i, image in ipairs(images) do
    T.eq(image.data, expected, "samples of image " .. i)
    T.eq(image.dict.Width, 4)
    T.eq(image.dict.Height, 2)
    T.eq(image.dict.ColorSpace, "/DeviceRGB")
    T.eq(image.dict.BitsPerComponent, 8)
    T.eq(image.dict.Filter, nil, "no filter while images are not compressed")
    T.eq(image.dict.SMask, nil)
    T.eq(image.dict.Mask, nil)
  end
  local picture = inspect.png(T.render(T.tmp("brush-raw.pdf")))
  for id = 1, 3 do
    for y, row in ipairs(PIXELS) do
      for x, argb in ipairs(row) do
        T.eq({ I.cell(picture, placed[id], x - 1, y - 1) }, { rgb_of(argb) },
          string.format("brush %d pixel (%d, %d)", id, x - 1, y - 1))
      end
    end
  end
  doc:Free()
  for id = 1, 3 do FreeBrush(id) end
  I.nothing_held()
end)

-- Four flat quadrants of 16 x 16, so the compressed colours stay close.
local QUADRANTS = { { 0xE01010, 0x10E010 }, { 0x1010E0, 0xF0F0F0 } }

local function make_quadrants(id)
  CreateBrush(id, 32, 32, 0)
  for y = 0, 31 do
    for x = 0, 31 do SetBrushPixel(id, x, y, QUADRANTS[y // 16 + 1][x // 16 + 1] | 0x80000000) end
  end
end

T.case("JPEG samples arrive within a small tolerance, as a DCT stream", function()
  make_quadrants(4)
  local doc, page = P.new_page()
  local image = doc:CreateImageFromBrush(4, { usejpeg = 1 })
  T.eq({ image:GetSize() }, { 32, 32 })
  local placed = I.place(page, image, 100, 300, 320, 320)
  local snapshot = P.save(doc, "brush-jpeg.pdf")
  local object = I.images_of(snapshot)[1]
  T.eq(object.dict.Filter, { "/DCTDecode" })
  T.eq(object.dict.ColorSpace, "/DeviceRGB")
  T.eq(object.dict.BitsPerComponent, 8)
  T.eq(object.raw:sub(1, 2), "\255\216", "a JPEG stream")
  local picture = inspect.png(T.render(T.tmp("brush-jpeg.pdf")))
  for qy = 1, 2 do
    for qx = 1, 2 do
      local r, g, b = rgb_of(QUADRANTS[qy][qx])
      T.near({ I.cell(picture, placed, qx * 16 - 8, qy * 16 - 8) }, { r, g, b }, 8,
        "quadrant " .. qx .. "," .. qy)
    end
  end
  doc:Free()
  FreeBrush(4)
  I.nothing_held()
end)

-- The stream an image becomes, from a document of its own.
local function stream_of(make)
  local doc, page = P.new_page()
  local image = make(doc)
  I.place(page, image, 0, 0, 10, 10)
  local snapshot = P.save(doc, "options.pdf")
  doc:Free()
  return I.images_of(snapshot)[1]
end

T.case("brush options: raw unless usejpeg, quality 90 unless told, passed on unclamped", function()
  make_quadrants(5)
  local function with(...)
    local args = table.pack(...)
    return stream_of(function(doc) return doc:CreateImageFromBrush(5, table.unpack(args, 1, args.n)) end)
  end
  local function filter(stream) return stream.dict.Filter end
  T.eq(filter(with()), nil, "no options")
  T.eq(filter(with({})), nil, "an empty table")
  T.eq(filter(with({ usejpeg = 0, quality = 10 })), nil, "usejpeg 0")
  T.eq(filter(with({ usejpeg = "1" })), { "/DCTDecode" }, "usejpeg as a numeric string")
  T.eq(filter(with({ usejpeg = 1 }, "more")), { "/DCTDecode" }, "an argument beyond the table")
  local q90 = with({ usejpeg = 1, quality = 90 }).raw
  T.eq(with({ usejpeg = 1 }).raw, q90, "quality 90 by default")
  T.truthy(with({ usejpeg = 1, quality = 50 }).raw ~= q90, "quality 50 differs")
  T.eq(with({ usejpeg = 1, quality = 75.8 }).raw, with({ usejpeg = 1, quality = 75 }).raw, "75.8 is 75")
  -- libjpeg takes qualities below 1 as 1 and above 100 as 100.
  T.eq(with({ usejpeg = 1, quality = -5 }).raw, with({ usejpeg = 1, quality = 1 }).raw, "-5")
  T.eq(with({ usejpeg = 1, quality = 1000 }).raw, with({ usejpeg = 1, quality = 100 }).raw, "1000")
  local doc = pdf.CreateDocument()
  T.raises(function() doc:CreateImageFromBrush(5, nil) end, "bad argument #3", true)
  T.raises(function() doc:CreateImageFromBrush(5, 1) end, "bad argument #3", true)
  T.raises(function() doc:CreateImageFromBrush("five") end, "bad argument #2", true)
  T.raises(function() doc:CreateImageFromBrush() end, "bad argument #2", true)
  doc:Free()
  FreeBrush(5)
  I.nothing_held()
end)

T.case("a 1 x 1 brush through JPEG: its stream outgrows the samples' 3 bytes", function()
  CreateBrush(6, 1, 1, 0xFF336699)
  local doc, page = P.new_page()
  local placed = I.place(page, doc:CreateImageFromBrush(6, { usejpeg = 1 }), 100, 100, 200, 200)
  local snapshot = P.save(doc, "one-pixel.pdf")
  local object = I.images_of(snapshot)[1]
  T.eq(object.dict.Width, 1)
  T.eq(object.dict.Filter, { "/DCTDecode" })
  T.truthy(#object.raw > 100, "the stream holds " .. #object.raw .. " bytes")
  local picture = inspect.png(T.render(T.tmp("one-pixel.pdf")))
  T.near({ I.cell(picture, placed, 0, 0) }, { 0x33, 0x66, 0x99 }, 8)
  doc:Free()
  FreeBrush(6)
  I.nothing_held()
end)

-- A logo of 32 x 32 pixels on a transparent background, in squares of 4
-- x 4 pixels (so a JPEG keeps their colours): a ring of opaque red, a
-- half-transparent blue centre, and transparent corners whose colour
-- (white) must not show.
local LOGO_RED, LOGO_BLUE, PAGE_GREEN = 0xCC2020, 0x2040E0, { 0.2, 0.6, 0.3 }
local function logo_pixel(x, y)
  local d = math.max(math.abs(x // 4 - 3.5), math.abs(y // 4 - 3.5))
  if d < 1 then return 0x80000000 | LOGO_BLUE end
  if d < 3 then return 0xFF000000 | LOGO_RED end
  return 0x00FFFFFF
end

local function make_logo(id)
  CreateBrush(id, 32, 32, 0)
  for y = 0, 31 do
    for x = 0, 31 do SetBrushPixel(id, x, y, logo_pixel(x, y)) end
  end
end

T.cases("alpha: the top bytes become a soft mask, and the page shows through", {
  { name = "raw", options = { alpha = 1 }, tolerance = 2 },
  { name = "JPEG", options = { alpha = 1, usejpeg = 1, quality = 100 }, tolerance = 12 },
}, function(row)
  make_logo(11)
  local doc, page = P.new_page()
  page:SetRGBFill(table.unpack(PAGE_GREEN))
  page:Rectangle(0, 0, page:GetWidth(), page:GetHeight())
  page:Fill()
  local image = doc:CreateImageFromBrush(11, row.options)
  local placed = I.place(page, image, 100, 300, 400, 400)
  local path = T.tmp("alpha-" .. row.name .. ".pdf")
  local snapshot = P.save(doc, "alpha-" .. row.name .. ".pdf")
  T.eq(T.readfile(path):sub(1, 8), "%PDF-1.4", "a soft mask needs PDF 1.4")
  local object = I.images_of(snapshot)[1]
  local mask = object.dict.SMask
  T.truthy(mask, "the image has a soft mask")
  T.eq({ mask.dict.Width, mask.dict.Height, mask.dict.ColorSpace, mask.dict.BitsPerComponent },
    { 32, 32, "/DeviceGray", 8 })
  local alpha = {}
  for y = 0, 31 do
    for x = 0, 31 do alpha[#alpha + 1] = logo_pixel(x, y) >> 24 end
  end
  T.eq(mask.data, I.bytes(alpha), "the mask's samples are the top bytes, row by row")
  local picture = inspect.png(T.render(path))
  local green = { PAGE_GREEN[1] * 255, PAGE_GREEN[2] * 255, PAGE_GREEN[3] * 255 }
  local red = { rgb_of(LOGO_RED) }
  local half = {}
  for i, c in ipairs { rgb_of(LOGO_BLUE) } do half[i] = (c * 128 + green[i] * 127) / 255 end
  T.near({ I.cell(picture, placed, 1, 1) }, green, 2, "a transparent corner shows the page")
  T.near({ I.cell(picture, placed, 30, 30) }, green, 2, "the opposite corner")
  T.near({ I.cell(picture, placed, 6, 17) }, red, row.tolerance, "the opaque ring shows the logo")
  T.near({ I.cell(picture, placed, 17, 14) }, half, row.tolerance + 3, "the centre is half of each")
  doc:Free()
  FreeBrush(11)
  I.nothing_held()
end)

-- Without alpha the image is the opaque one, byte for byte: the same file
-- as without options.
T.case("alpha 0, or none, writes exactly the opaque image", function()
  make_logo(12)
  local function file(...)
    local doc, page = P.new_page()
    I.place(page, doc:CreateImageFromBrush(12, ...), 100, 300, 400, 400)
    local name = "opaque" .. select("#", ...) .. ".pdf"
    local snapshot = P.save(doc, name)
    doc:Free()
    T.eq(I.images_of(snapshot)[1].dict.SMask, nil, "no soft mask")
    return T.readfile(T.tmp(name))
  end
  local plain = file()
  T.eq(plain:sub(1, 8), "%PDF-1.3")
  T.eq(file({ alpha = 0 }), plain)
  T.eq(file({ alpha = 0, usejpeg = 0 }, nil), plain)
  FreeBrush(12)
  I.nothing_held()
end)

-- Each failure: the error, then nothing allocated, locked or open, and the
-- document still saves (after a reset of what libHaru recorded). "plain":
-- the host's libjpeg refuses the compressor's reading of the words, so the
-- rows are repacked into "linebuf" by a second compressor.
T.cases("every way out releases everything", {
  { name = "rgb", tag = "rgb", message = "Not enough memory!" },
  { name = "jpegout", tag = "jpegout", jpeg = true, message = "Not enough memory!" },
  { name = "jpegout grown", tag = "jpegout", at = 2, jpeg = true, tiny = true, message = "Not enough memory!" },
  { name = "buffer2", tag = "buffer2", jpeg = true, message = "Not enough memory!" },
  { name = "buffer1", tag = "buffer1", jpeg = true, message = "Not enough memory!" },
  { name = "linebuf", tag = "linebuf", jpeg = true, plain = true, message = "Not enough memory!" },
  { name = "buffer2, plain", tag = "buffer2", jpeg = true, plain = true, message = "Not enough memory!" },
  { name = "buffer1, plain", tag = "buffer1", jpeg = true, plain = true, message = "Not enough memory!" },
  { name = "jpegout grown, plain", tag = "jpegout", at = 2, jpeg = true, plain = true, tiny = true,
    message = "Not enough memory!" },
  { name = "alpha, plain", tag = "alpha", alpha = true, jpeg = true, plain = true, message = "Not enough memory!" },
  { name = "compressor failure, plain", brush = 8, jpeg = true, plain = true, message = "Not enough memory!" },
  { name = "alpha", tag = "alpha", alpha = true, message = "Not enough memory!" },
  { name = "alpha, JPEG", tag = "alpha", alpha = true, jpeg = true, message = "Not enough memory!" },
  { name = "no such brush, alpha", brush = 99, alpha = true, message = "Error obtaining graphics data from brush!" },
  { name = "no such brush", brush = 99, message = "Error obtaining graphics data from brush!" },
  { name = "compressor failure", brush = 8, jpeg = true, message = "Not enough memory!" },
  { name = "libHaru refuses the document", refuse = true, message = "An invalid document handle was set." },
  { name = "libHaru refuses the document, JPEG", refuse = true, jpeg = true,
    message = "An invalid document handle was set." },
}, function(row)
  CreateBrush(7, row.tiny and 1 or 40, row.tiny and 1 or 30, 0xFF808080)
  CreateBrush(8, 65501, 1, 0xFF000000) -- wider than libjpeg takes
  local doc = P.new_page()
  if row.refuse then T.eq(doc:UseJPFonts(), 0); T.eq(doc:UseJPFonts(), HPDF_DUPLICATE_REGISTRATION) end
  if row.tag then I.fail_allocation(row.tag, row.at) end
  if row.plain then host.set { plainLibjpeg = true } end
  local ok, message = pcall(function()
    return doc:CreateImageFromBrush(row.brush or 7, { usejpeg = row.jpeg and 1 or 0, alpha = row.alpha and 1 or 0 })
  end)
  host.reset()
  T.eq(ok, false, "the call fails")
  T.truthy(message:find(row.message, 1, true), message)
  T.truthy(message:find("brush_images_test.lua:", 1, true), "the script's position in " .. message)
  I.nothing_held(row.name)
  doc:ResetError()
  P.save(doc, "after-" .. row.name:gsub(" ", "-") .. ".pdf")
  doc:Free()
  FreeBrush(7)
  FreeBrush(8)
end)

-- libHaru reports its own memory failures through the error handler, in
-- the middle of the load: the conversion's blocks and the lock go first.
-- With alpha, every one of libHaru's allocations in the call is refused in
-- turn, those of the mask and of its entry in the image included.
T.case("libHaru's memory refused while it stores the samples", function()
  for _, options in ipairs { { usejpeg = 0 }, { usejpeg = 1 }, { alpha = 1 }, { usejpeg = 1, alpha = 1 } } do
    local label = "usejpeg " .. (options.usejpeg or 0) .. ", alpha " .. (options.alpha or 0)
    CreateBrush(9, 20, 20, 0x8000FF00)
    local doc = P.new_page()
    local before = host.counters().allocations.clib
    T.truthy(doc:CreateImageFromBrush(9, options), label)
    local made = host.counters().allocations.clib - before
    doc:Free()
    T.truthy(made >= 4, label .. ": libHaru allocated " .. made .. " blocks")
    for n = 1, options.alpha and made or 4 do
      local doc = P.new_page()
      I.fail_allocation("clib", n)
      local ok, message = pcall(doc.CreateImageFromBrush, doc, 9, options)
      host.reset()
      T.eq(ok, false, label .. ": allocation " .. n .. " refused")
      T.truthy(#message > 0)
      I.nothing_held(label .. ", allocation " .. n)
      doc:Free()
    end
    FreeBrush(9)
  end
end)

-- The compressor reads the brush's words as they lie; a libjpeg that
-- cannot (plainLibjpeg) refuses them, and the rows are repacked as RGB for
-- another compressor. Either way the stream is the same, byte for byte: on
-- pixels that differ in every byte, on sizes that end inside a block of 16
-- rows and columns, with and without the soft mask, at every quality.
T.case("the words read as they lie and the repacked rows make the same JPEG", function()
  local sizes = { { 37, 23 }, { 1, 1 }, { 16, 17 }, { 129, 3 } }
  local seed = 7
  for id, size in ipairs(sizes) do
    CreateBrush(20 + id, size[1], size[2], 0)
    for y = 0, size[2] - 1 do
      for x = 0, size[1] - 1 do
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        local noise = seed >> 7
        SetBrushPixel(20 + id, x, y, ((x * 7 + y * 3) << 16 | (y * 11) << 8 | (x + y) * 5 + noise) & 0xFFFFFFFF)
      end
    end
  end
  local function streams(plain, options)
    host.set { plainLibjpeg = plain }
    local before = host.counters().allocations.linebuf
    local made = {}
    for id = 1, #sizes do
      local object = stream_of(function(doc) return doc:CreateImageFromBrush(20 + id, options) end)
      made[id] = { object.raw, object.dict.SMask and object.dict.SMask.data }
    end
    local repacked = host.counters().allocations.linebuf - before
    host.reset()
    I.nothing_held("plainLibjpeg " .. tostring(plain))
    return made, repacked
  end
  for _, quality in ipairs { 1, 50, 90, 100 } do
    for _, alpha in ipairs { 0, 1 } do
      local options = { usejpeg = 1, quality = quality, alpha = alpha }
      local label = "quality " .. quality .. ", alpha " .. alpha
      local words, none = streams(false, options)
      local packed, each = streams(true, options)
      T.eq(none, 0, label .. ": no row repacked where libjpeg reads the words")
      T.eq(each, #sizes, label .. ": one repacking row buffer a brush where it cannot")
      for id, size in ipairs(sizes) do
        local what = label .. ", " .. size[1] .. " x " .. size[2]
        T.eq(words[id][1]:sub(1, 2), "\255\216", what .. ": a JPEG stream")
        T.truthy(words[id][1] == packed[id][1], what .. ": the same stream")
        T.eq(words[id][2], packed[id][2], what .. ": the same mask")
        T.eq(words[id][2] ~= nil, alpha == 1, what .. ": a mask when asked for")
      end
    end
  end
  for id = 1, #sizes do FreeBrush(20 + id) end
  I.nothing_held()
end)

T.case("without JPEG services the JPEG path fails and the raw one works", function()
  local code, printed = T.host_run { flags = { "--no-jpeg" }, code = [[
    CreateBrush(1, 2, 2, 0xFF112233)
    local doc = pdf.CreateDocument()
    print(pcall(doc.CreateImageFromBrush, doc, 1, { usejpeg = 1 }))
    local c = host.counters()
    print(c.lockedBrushes, c.live.rgb, c.live.jpegout)
    print(doc:CreateImageFromBrush(1):GetWidth())
    print(host.counters().lockedBrushes)
  ]] }
  T.eq(code, 0, printed)
  T.eq(printed, "false\tThis host has no imageio services!\n0\t0\t0\n2\n0\n")
end)

-- libjpeg is loaded at the first JPEG the host reads or writes; a host
-- that cannot load it still starts, and only those two fail.
T.case("without libjpeg, JPEG brush files and the JPEG path fail and the raw one works", function()
  local jpeg = T.tmp("nolib.jpg")
  testimage.jpeg(jpeg, 2, 2, 3, string.rep("\200\100\50", 4))
  local code, printed = T.host_run { flags = { "--no-jpeg-library" }, code = ([[
    print(pcall(LoadBrush, 1, %q))
    CreateBrush(1, 2, 2, 0xFF112233)
    local doc = pdf.CreateDocument()
    print(pcall(doc.CreateImageFromBrush, doc, 1, { usejpeg = 1 }))
    local c = host.counters()
    print(c.lockedBrushes, c.live.rgb, c.live.jpegout, c.live.buffer1, c.live.linebuf)
    print(doc:CreateImageFromBrush(1):GetWidth())
    doc:Free()
  ]]):format(jpeg) }
  T.eq(code, 0, printed)
  T.eq(printed, "false\tLoadBrush: " .. jpeg .. ": libjpeg cannot be loaded (--no-jpeg-library)\n" ..
    "false\tNot enough memory!\n0\t0\t0\t0\t0\n2\n")
  -- The same file and brush with the library.
  code, printed = T.host_run { code = ([[
    LoadBrush(1, %q)
    local doc = pdf.CreateDocument()
    print(doc:CreateImageFromBrush(1, { usejpeg = 1 }):GetWidth())
    doc:Free()
  ]]):format(jpeg) }
  T.eq(code, 0, printed)
  T.eq(printed, "2\n")
end)

T.case("a brush made by a script as a whole picture", function()
  -- A ring drawn pixel by pixel: every pixel outside it stays white.
  CreateBrush(10, 64, 64, 0xFFFFFFFF)
  for y = 0, 63 do
    for x = 0, 63 do
      local d = math.sqrt((x - 31.5) ^ 2 + (y - 31.5) ^ 2)
      if d > 20 and d < 28 then SetBrushPixel(10, x, y, 0xFF2040A0) end
    end
  end
  local doc, page = P.new_page()
  local placed = I.place(page, doc:CreateImageFromBrush(10), 100, 400, 256, 256)
  P.save(doc, "ring.pdf")
  local picture = inspect.png(T.render(T.tmp("ring.pdf")))
  T.eq({ I.cell(picture, placed, 32, 32) }, { 255, 255, 255 }, "the centre")
  T.eq({ I.cell(picture, placed, 32, 8) }, { 0x20, 0x40, 0xA0 }, "the ring")
  T.eq({ I.cell(picture, placed, 1, 1) }, { 255, 255, 255 }, "a corner")
  doc:Free()
  FreeBrush(10)
end)

T.run()
