-- Workload I2: a distinct raw RGB image on every page, each handed over in
-- a memory block: page p's is a diagonal gradient starting p pixels along.
--   tessary bench/i2.lua PAGES OUTPUT.pdf MODE
-- MODE is plain or compressed. bench/i2_native.c makes the same calls in
-- the same order straight on libHaru, with the same samples.
local pages = tonumber(arg[1]) or 100
local output = arg[2] or error("usage: i2.lua PAGES OUTPUT.pdf MODE")
local compressed = arg[3] == "compressed"
local W, H = 256, 192

-- Pixel i of the ramp; pixel (x, y) of page p's image is ramp pixel
-- p % 256 + x + y, so each row is a slice of the ramp.
local ramp = {}
for i = 0, 255 + W + H do
  ramp[#ramp + 1] = string.char(i % 256, i * 2 % 256, 255 - i % 256)
end
ramp = table.concat(ramp)

local doc = pdf.CreateDocument()
if compressed then doc:SetCompressionMode(HPDF_COMP_ALL) end
local rows = {}
for p = 1, pages do
  local start = p % 256
  for y = 0, H - 1 do rows[y + 1] = ramp:sub(3 * (start + y) + 1, 3 * (start + y + W)) end
  local samples = table.concat(rows)
  local block = AllocMem(#samples)
  PokeMem(block, 0, samples)
  local image = doc:CreateImageFromMem(block, W, H, HPDF_CS_DEVICE_RGB, 8)
  FreeMem(block)
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
  page:DrawImage(image, 50, 400, W * 2, H * 2)
end
doc:SaveToFile(output)
doc:Free()
