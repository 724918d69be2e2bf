-- Workload A: pages that link to one another, each with ten link
-- annotations to other pages, each over a box drawn round it, and an entry
-- in the outline.
--   tessary bench/a.lua PAGES OUTPUT.pdf MODE
-- MODE is plain or compressed. bench/a_native.c makes the same calls in
-- the same order straight on libHaru.
local pages = tonumber(arg[1]) or 100
local output = arg[2] or error("usage: a.lua PAGES OUTPUT.pdf MODE")
local compressed = arg[3] == "compressed"

local doc = pdf.CreateDocument()
if compressed then doc:SetCompressionMode(HPDF_COMP_ALL) end
-- Every page and its destination first, so that a link can go forward.
local all, dests = {}, {}
for p = 1, pages do
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
  all[p] = page
  dests[p] = page:CreateDestination()
end
for p = 1, pages do
  local page = all[p]
  for k = 1, 10 do
    local bottom = 800 - k * 20
    page:Rectangle(50, bottom, 200, 14)
    page:CreateLinkAnnot({left = 50, bottom = bottom, right = 250, top = bottom + 14}, dests[(p - 1 + k * 199) % pages + 1])
  end
  page:Stroke()
  doc:CreateOutline(nil, "Page " .. p):SetDestination(dests[p])
end
doc:SaveToFile(output)
doc:Free()
