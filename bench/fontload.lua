-- Loads a TrueType font N times, each in a new document:
--   tessary bench/fontload.lua N EMBED [FILE]
local n, embed = tonumber(arg[1]), tonumber(arg[2])
local path = arg[3] or "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
for _ = 1, n do
  local doc = pdf.CreateDocument()
  assert(doc:LoadTTFont(path, embed))
  doc:Free()
end
