-- images.lua: a JPEG photo, a raw sample file, a memory image with a
-- colour-key mask, a PNG loaded as a brush and placed raw and as JPEG, and
-- a soft mask over the photo.
--
--   ./tessary examples/images.lua [OUTPUT.pdf]
--
-- Its input files are in examples/data (scripts/example-data writes them).

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local data = here .. "data/"

local doc = pdf.CreateDocument()
local page = doc:AddPage()
page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
local height = page:GetHeight()
local font = doc:GetFont("Helvetica")

local function caption(x, y, text)
  page:BeginText()
  page:SetFontAndSize(font, 10)
  page:SetRGBFill(0, 0, 0)
  page:TextOut(x, y, text)
  page:EndText()
end

-- A JPEG file goes into the PDF as it is, compressed as it was.
local photo = doc:LoadJPEGImage(data .. "photo.jpg")
local w, h = photo:GetSize()
page:DrawImage(photo, 50, height - 60 - h, w, h)
caption(50, height - 75 - h, string.format("photo.jpg, %d x %d, %s", w, h, photo:GetColorSpace()))

-- The same photo under a soft mask that fades it out toward its edges.
-- A soft mask is a grey image: 255 shows, 0 hides.
local fade = doc:LoadJPEGImage(data .. "photo.jpg")
local MW, MH = 120, 80
local block = AllocMem(MW * MH)
local row = {}
for y = 0, MH - 1 do
  for x = 0, MW - 1 do
    local dx, dy = (x - MW / 2 + 0.5) / (MW / 2), (y - MH / 2 + 0.5) / (MH / 2)
    row[x + 1] = string.char(math.max(0, math.floor(255 * (1 - (dx * dx + dy * dy) ^ 1.5))))
  end
  PokeMem(block, y * MW, table.concat(row))
end
local vignette = doc:CreateImageFromMem(block, MW, MH, HPDF_CS_DEVICE_GRAY, 8)
FreeMem(block) -- libHaru has copied the samples
fade:AddSMask(vignette)
page:SetRGBFill(0.1, 0.1, 0.3)
page:Rectangle(320, height - 60 - h, w, h)
page:Fill()
page:DrawImage(fade, 320, height - 60 - h, w, h)
caption(320, height - 75 - h, "the photo with a soft mask")

-- A raw file holds the samples alone: width x height x components bytes.
local raw = os.tmpname()
local samples = {}
for y = 0, 7 do
  for x = 0, 7 do
    local on = (x + y) % 2 == 0
    samples[#samples + 1] = on and string.char(230, 60 + 20 * y, 40) or string.char(20, 40 + 20 * x, 120)
  end
end
local file = assert(io.open(raw, "wb"))
file:write(table.concat(samples))
file:close()
local checks = doc:LoadRawImage(raw, 8, 8, HPDF_CS_DEVICE_RGB)
os.remove(raw)
local y2 = height - 230 - h
page:DrawImage(checks, 50, y2, 120, 120)
caption(50, y2 - 15, "a raw RGB file, 8 x 8")

-- A memory block with a colour-key mask: the pure magenta of its corners
-- becomes transparent, so the stripes behind show through.
local S = 16
local pixels = AllocMem(S * S * 3)
for y = 0, S - 1 do
  local line = {}
  for x = 0, S - 1 do
    local dx, dy = x - S / 2 + 0.5, y - S / 2 + 0.5
    line[x + 1] = (dx * dx + dy * dy < 49) and string.char(250, 170, 20) or string.char(255, 0, 255)
  end
  PokeMem(pixels, y * S * 3, table.concat(line))
end
local disc = doc:CreateImageFromMem(pixels, S, S, HPDF_CS_DEVICE_RGB, 8)
FreeMem(pixels)
disc:SetColorMask(250, 255, 0, 5, 250, 255)
for i = 0, 5 do
  page:SetRGBFill(0.2 + 0.1 * i, 0.5, 0.8 - 0.1 * i)
  page:Rectangle(190 + 20 * i, y2, 20, 120)
  page:Fill()
end
page:DrawImage(disc, 190, y2, 120, 120)
caption(190, y2 - 15, "memory, magenta keyed out")

-- A PNG as a brush of the host, placed as raw samples and as a JPEG. A
-- brush image is opaque: the PNG's transparent corners show as their
-- colour (white here).
LoadBrush(1, data .. "badge.png")
local badge = doc:CreateImageFromBrush(1)
local badge_jpeg = doc:CreateImageFromBrush(1, { usejpeg = 1, quality = 60 })
FreeBrush(1)
page:DrawImage(badge, 340, y2 + 12, 96, 96)
page:DrawImage(badge_jpeg, 450, y2 + 12, 96, 96)
caption(340, y2 - 15, "badge.png raw, and as JPEG")

local output = arg[1] or "images.pdf"
-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
