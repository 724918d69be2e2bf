-- Workload I1: one JPEG file, loaded once and drawn on every page.
--   tessary bench/i1.lua PAGES OUTPUT.pdf MODE IMAGE.jpg
-- MODE is plain or compressed. bench/i1_native.c makes the same calls in
-- the same order straight on libHaru.
local pages = tonumber(arg[1]) or 100
local output = arg[2] or error("usage: i1.lua PAGES OUTPUT.pdf MODE IMAGE.jpg")
local compressed = arg[3] == "compressed"
local file = arg[4] or error("usage: i1.lua PAGES OUTPUT.pdf MODE IMAGE.jpg")

local doc = pdf.CreateDocument()
if compressed then doc:SetCompressionMode(HPDF_COMP_ALL) end
local image = doc:LoadJPEGImage(file)
for p = 1, pages do
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
  page:DrawImage(image, 50 + p % 7 * 10, 400, 480, 360)
end
doc:SaveToFile(output)
doc:Free()
