-- The image methods: queries, colour-key masks, mask images and soft
-- masks, and the handles they refuse.
local T = require("testing")
local P = require("pdftest")
local I = require("imagetest")

-- An image from samples in a memory block freed at once.
local function mem_image(doc, width, height, space, bits, bytes)
  local block = I.block(bytes)
  local image = doc:CreateImageFromMem(block, width, height, space, bits)
  FreeMem(block)
  return image
end

local function rgb_image(doc, width, height, ...)
  return mem_image(doc, width, height, HPDF_CS_DEVICE_RGB, 8, I.solid(width, height, ...))
end

local function grey_image(doc, width, height, bits, bytes)
  return mem_image(doc, width, height, HPDF_CS_DEVICE_GRAY, bits, bytes)
end

local METHODS = { "GetSize", "GetWidth", "GetHeight", "GetBitsPerComponent", "GetColorSpace", "SetColorMask",
  "SetMaskImage", "AddSMask" }

T.case("queries answer what the image holds", function()
  local doc = pdf.CreateDocument()
  CreateBrush(1, 7, 3, 0xFF000000)
  local images = {
    { doc:CreateImageFromBrush(1), 7, 3, 8, "DeviceRGB" },
    { doc:CreateImageFromBrush(1, { usejpeg = 1 }), 7, 3, 8, "DeviceRGB" },
    { grey_image(doc, 9, 2, 1, "\0\0\0\0"), 9, 2, 1, "DeviceGray" },
    { mem_image(doc, 2, 1, HPDF_CS_DEVICE_CMYK, 4, "\0\0\0\0"), 2, 1, 4, "DeviceCMYK" },
  }
  for i, row in ipairs(images) do
    local image = row[1]
    T.eq(table.pack(image:GetSize()), { n = 2, row[2], row[3] }, "size " .. i)
    T.eq(image:GetWidth(), row[2])
    T.eq(image:GetHeight(), row[3])
    T.eq(image:GetBitsPerComponent(), row[4])
    T.eq(image:GetColorSpace(), row[5])
  end
  T.eq(math.type(images[1][1]:GetWidth()), "integer")
  FreeBrush(1)
  doc:Free()
end)

-- nil and an image of a freed document are no image to libHaru: neutral
-- answers, no error.
T.case("a nil image, and one of a freed document, answer neutrally", function()
  local gone = pdf.CreateDocument()
  local stale = rgb_image(gone, 2, 2, 1, 2, 3)
  gone:Free()
  local doc = pdf.CreateDocument()
  local mask = grey_image(doc, 8, 1, 1, "\255")
  local image = rgb_image(doc, 8, 1, 0, 0, 0)
  local methods = debug.getmetatable(image).__index
  for _, none in ipairs { nil, stale } do
    T.eq(select("#", methods.GetSize(none)), 0, "GetSize answers nothing")
    T.eq(methods.GetWidth(none), 0)
    T.eq(methods.GetHeight(none), 0)
    T.eq(methods.GetBitsPerComponent(none), 0)
    T.eq(methods.GetColorSpace(none), nil)
    T.eq(methods.SetColorMask(none, 0, 1, 0, 1, 0, 1), HPDF_INVALID_IMAGE)
    T.eq(methods.SetMaskImage(none, mask), HPDF_INVALID_IMAGE)
    T.eq(methods.AddSMask(none, mask), HPDF_INVALID_IMAGE)
  end
  T.eq(image:SetMaskImage(nil), HPDF_INVALID_IMAGE)
  T.eq(image:AddSMask(nil), HPDF_INVALID_IMAGE)
  T.eq(image:SetMaskImage(stale), HPDF_INVALID_IMAGE)
  T.eq(image:AddSMask(stale), HPDF_INVALID_IMAGE)
  T.eq(doc:GetError(), 0)
  doc:Free()
end)

-- A handle of another kind never reaches libHaru (a document or an
-- encoder would crash it): refused as libHaru refuses a dictionary that is
-- no image.
T.cases("handles of other kinds are refused with HPDF_INVALID_IMAGE", {
  { name = "a document", make = function(doc) return doc end },
  { name = "a page", make = function(doc) return doc:AddPage() end },
  { name = "a font", make = function(doc) return doc:GetFont("Helvetica") end },
  { name = "an encoder", make = function(doc) return doc:GetEncoder("WinAnsiEncoding") end },
  { name = "an outline", make = function(doc) return doc:CreateOutline(nil, "o", nil) end },
  { name = "a graphics state", make = function(doc) return doc:CreateExtGState() end },
}, function(row)
  local doc = P.new_page()
  local other = row.make(doc)
  local image = rgb_image(doc, 2, 2, 9, 9, 9)
  local methods = debug.getmetatable(image).__index
  for _, name in ipairs(METHODS) do
    if name == "SetMaskImage" or name == "AddSMask" then
      P.haru_fails(doc, HPDF_INVALID_IMAGE, methods[name], other, image)
    else
      P.haru_fails(doc, HPDF_INVALID_IMAGE, methods[name], other, 0, 1, 0, 1, 0, 1)
    end
  end
  P.haru_fails(doc, HPDF_INVALID_IMAGE, image.SetMaskImage, image, other)
  P.haru_fails(doc, HPDF_INVALID_IMAGE, image.AddSMask, image, other)
  T.raises(function() image:SetMaskImage(io.stdout) end, "HPDF handle expected in argument 2", true)
  T.raises(function() image.GetWidth(5) end, "Handle expected in argument 1", true)
  P.save(doc, "kinds.pdf")
  doc:Free()
end)

T.case("a colour-key mask makes its colours transparent", function()
  local doc, page = P.new_page()
  -- Left half blue, right half green; the blue is keyed out.
  local bytes = {}
  for _ = 1, 2 do
    for x = 1, 4 do bytes[#bytes + 1] = x <= 2 and I.bytes { 0, 0, 250 } or I.bytes { 0, 200, 0 } end
  end
  local image = mem_image(doc, 4, 2, HPDF_CS_DEVICE_RGB, 8, table.concat(bytes))
  T.eq(image:SetColorMask(0, 10, 0, 10, 240, 255), 0)
  page:SetRGBFill(1, 0, 0)
  page:Rectangle(90, 90, 420, 220)
  page:Fill()
  local placed = I.place(page, image, 100, 100, 400, 200)
  local snapshot = P.save(doc, "colour-key.pdf")
  T.eq(I.images_of(snapshot)[1].dict.Mask, { 0, 10, 0, 10, 240, 255 })
  local picture = inspect.png(T.render(T.tmp("colour-key.pdf")))
  T.eq({ I.cell(picture, placed, 0, 0) }, { 255, 0, 0 }, "keyed out: the red behind")
  T.eq({ I.cell(picture, placed, 3, 1) }, { 0, 200, 0 }, "kept")
  doc:Free()
end)

T.case("libHaru's refusals of a colour-key mask", function()
  local doc = pdf.CreateDocument()
  local rgb = rgb_image(doc, 2, 2, 1, 1, 1)
  P.haru_fails(doc, HPDF_INVALID_COLOR_SPACE, rgb.SetColorMask, grey_image(doc, 2, 2, 8, "\0\0\0\0"), 0, 1, 0, 1, 0, 1)
  P.haru_fails(doc, HPDF_INVALID_BIT_PER_COMPONENT, rgb.SetColorMask,
    mem_image(doc, 8, 1, HPDF_CS_DEVICE_RGB, 1, "\0\0\0"), 0, 1, 0, 1, 0, 1)
  P.haru_fails(doc, HPDF_INVALID_PARAMETER, rgb.SetColorMask, rgb, 0, 256, 0, 1, 0, 1)
  T.raises(function() rgb:SetColorMask(0, 1, 0, 1, 0) end, "bad argument #7", true)
  doc:Free()
end)

-- Every object of a file as qpdf reads it: a list of dictionaries (a
-- stream's own), keys with their slash.
local function objects_of(path)
  local json = require("json")
  local all = json.decode(T.tool_output("qpdf --json " .. path, "qpdf --json --json-key=qpdf " .. T.quote(path))).qpdf[2]
  local list = {}
  for _, object in pairs(all) do
    local value = object.stream and object.stream.dict or object.value
    if type(value) == "table" then list[#list + 1] = value end
  end
  return list
end

-- An image mask is a stencil: PDF gives it no colour space.
T.case("a mask image becomes an image mask of its image, without a colour space", function()
  local doc, page = P.new_page()
  local image = rgb_image(doc, 2, 1, 0, 0, 255)
  local mask = grey_image(doc, 2, 1, 1, "\128") -- 1 0
  T.eq(image:SetMaskImage(mask), 0)
  T.eq(mask:GetColorSpace(), nil)
  T.eq(mask:GetBitsPerComponent(), 1)
  T.eq(doc:GetError(), 0, "the look-up records nothing")
  page:SetRGBFill(1, 0, 0)
  page:Rectangle(90, 90, 220, 120)
  page:Fill()
  local placed = I.place(page, image, 100, 100, 200, 100)
  local snapshot = P.save(doc, "mask-image.pdf")
  local object = I.images_of(snapshot)[1]
  T.eq(object.dict.Mask.dict.ImageMask, true)
  T.eq(object.dict.Mask.dict.BitsPerComponent, 1)
  T.eq(object.dict.Mask.dict.ColorSpace, nil)
  local masks = 0
  for _, dict in ipairs(objects_of(T.tmp("mask-image.pdf"))) do
    if dict["/ImageMask"] == true then
      masks = masks + 1
      T.eq(dict["/ColorSpace"], nil, "an image mask's colour space")
    end
  end
  T.eq(masks, 1)
  -- The mask's 0 shows the image, its 1 what lies behind.
  local picture = inspect.png(T.render(T.tmp("mask-image.pdf")))
  T.eq({ I.cell(picture, placed, 0, 0) }, { 255, 0, 0 }, "masked out")
  T.eq({ I.cell(picture, placed, 1, 0) }, { 0, 0, 255 }, "shown")
  P.haru_fails(doc, HPDF_INVALID_BIT_PER_COMPONENT, image.SetMaskImage, image, rgb_image(doc, 2, 1, 0, 0, 0))
  -- A mask's samples are read as a grey stencil's: one in colour is refused.
  P.haru_fails(doc, HPDF_INVALID_COLOR_SPACE, image.SetMaskImage, image,
    mem_image(doc, 8, 1, HPDF_CS_DEVICE_RGB, 1, "\0\0\0"))
  doc:Free()
end)

-- A mask is a mask of an image and nothing more: none leads back to its
-- image, and none has a mask of its own (readers would go round in a loop,
-- or drop a soft mask's own soft mask with a warning).
T.cases("a mask that would lead back to its image, or a mask on a mask, is refused", {
  { name = "an image its own mask", call = function(a) return a:SetMaskImage(a) end },
  { name = "an image its own soft mask", code = HPDF_INVALID_OPERATION, call = function(a) return a:AddSMask(a) end },
  { name = "two images each the other's mask", call = function(a, b)
      T.eq(a:SetMaskImage(b), 0)
      return b:SetMaskImage(a)
    end },
  { name = "two images each the other's soft mask", call = function(_, _, s, t)
      T.eq(s:AddSMask(t), 0)
      return t:AddSMask(s)
    end },
  { name = "a mask on an image mask", call = function(a, b, s)
      T.eq(a:SetMaskImage(b), 0)
      return b:AddSMask(s)
    end },
  { name = "an image mask given a mask", call = function(a, b, _, _, c)
      T.eq(a:SetMaskImage(b), 0)
      return b:SetMaskImage(c)
    end },
  { name = "a soft mask given a mask", call = function(a, b, s)
      T.eq(a:AddSMask(s), 0)
      return s:SetMaskImage(b)
    end },
  { name = "a soft mask made an image mask", call = function(a, _, s, _, c)
      T.eq(a:AddSMask(s), 0)
      return c:SetMaskImage(s)
    end },
  { name = "an image with a mask as a mask", call = function(a, b, _, _, c)
      T.eq(c:SetMaskImage(b), 0)
      return a:SetMaskImage(c)
    end },
  { name = "an image with a mask as a soft mask", call = function(a, b, s)
      T.eq(s:SetMaskImage(b), 0)
      return a:AddSMask(s)
    end },
  { name = "an image mask as a soft mask", code = HPDF_INVALID_COLOR_SPACE, call = function(a, b, _, _, c)
      T.eq(c:SetMaskImage(b), 0)
      return a:AddSMask(b)
    end },
}, function(row)
  local doc, page = P.new_page()
  local code = row.code or HPDF_INVALID_OPERATION
  -- Two images in colour, an image mask to be and two soft masks to be.
  local function images()
    return rgb_image(doc, 2, 1, 0, 0, 255), grey_image(doc, 2, 1, 1, "\128"), grey_image(doc, 2, 1, 8, "\255\128"),
      grey_image(doc, 2, 1, 8, "\128\255"), rgb_image(doc, 2, 1, 0, 255, 0)
  end
  local a, b, s, t, c = images()
  P.haru_fails(doc, code, row.call, a, b, s, t, c)
  local again = table.pack(images())
  P.check_unraised_refusals(doc, { { function() return row.call(table.unpack(again, 1, 5)) end, code } })
  for i, image in ipairs { a, c, s, t } do I.place(page, image, 110 * i - 60, 100, 100, 50) end
  P.save(doc, "no-loop.pdf")
  doc:Free()
end)

T.case("a soft mask over a photo blends it with what is behind", function()
  local doc, page = P.new_page()
  local photo = rgb_image(doc, 2, 1, 0, 0, 255)
  local smask = grey_image(doc, 2, 1, 8, "\255\128")
  T.eq(photo:AddSMask(smask), 0)
  page:SetRGBFill(1, 0, 0)
  page:Rectangle(90, 90, 220, 120)
  page:Fill()
  local placed = I.place(page, photo, 100, 100, 200, 100)
  local snapshot = P.save(doc, "smask.pdf")
  T.eq(snapshot.version, "1.4", "soft masks are PDF 1.4")
  T.eq(I.images_of(snapshot)[1].dict.SMask.dict.ColorSpace, "/DeviceGray")
  local picture = inspect.png(T.render(T.tmp("smask.pdf")))
  T.near({ I.cell(picture, placed, 0, 0) }, { 0, 0, 255 }, 2, "opaque")
  T.near({ I.cell(picture, placed, 1, 0) }, { 127, 0, 128 }, 3, "half")
  doc:Free()
end)

-- libHaru 2.3.0 would replace the first soft mask silently and leave an
-- error recorded; the second is refused as it means to refuse it.
T.case("a second soft mask is refused and the first one stays", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local photo = rgb_image(doc, 2, 1, 0, 0, 255)
  local first = grey_image(doc, 2, 1, 8, "\255\128")
  T.eq(photo:AddSMask(first), 0)
  P.haru_fails(doc, HPDF_INVALID_OPERATION, photo.AddSMask, photo, grey_image(doc, 2, 1, 8, "\0\0"))
  I.place(page, photo, 100, 100, 200, 100)
  local snapshot = P.save(doc, "second-smask.pdf")
  T.eq(I.images_of(snapshot)[1].dict.SMask.data, "\255\128")
  P.haru_fails(doc, HPDF_INVALID_COLOR_SPACE, first.AddSMask, rgb_image(doc, 2, 1, 1, 1, 1), rgb_image(doc, 2, 1, 1, 1, 1))
  doc:Free()
end)

T.case("mask and soft-mask images of another document are refused", function()
  local doc, other = pdf.CreateDocument(), pdf.CreateDocument()
  local image = rgb_image(doc, 2, 1, 0, 0, 255)
  local mask = grey_image(other, 2, 1, 1, "\128")
  local smask = grey_image(other, 2, 1, 8, "\0\0")
  P.haru_fails(doc, HPDF_INVALID_IMAGE, image.SetMaskImage, image, mask)
  P.haru_fails(doc, HPDF_INVALID_IMAGE, image.AddSMask, image, smask)
  T.eq(other:GetError(), 0)
  other:Free()
  local page = doc:AddPage()
  I.place(page, image, 100, 100, 100, 50)
  local snapshot = P.save(doc, "foreign-masks.pdf")
  T.eq(I.images_of(snapshot)[1].dict.Mask, nil)
  T.eq(I.images_of(snapshot)[1].dict.SMask, nil)
  doc:Free()
end)

T.run()
