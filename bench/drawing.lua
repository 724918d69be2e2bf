-- Benchmark: many pages of paths and text, saved once.
--   ./tessary bench/drawing.lua [PAGES] [OUTPUT.pdf]
local pages = tonumber(arg[1]) or 200
local output = arg[2] or os.tmpname()

local started = os.clock()
local doc = pdf.CreateDocument()
doc:SetPagesConfiguration(50)
local font = doc:GetFont("Helvetica")
local calls = 0
for p = 1, pages do
  local page = doc:AddPage()
  page:SetLineWidth(0.5)
  for i = 0, 99 do
    page:SetRGBStroke(i / 100, 0.2, 1 - i / 100)
    page:MoveTo(20, 20 + i * 8)
    page:LineTo(575, 20 + i * 8 + (p % 7))
    page:Stroke()
    calls = calls + 4
  end
  page:BeginText()
  page:SetFontAndSize(font, 10)
  for i = 0, 49 do
    page:TextOut(30, 800 - i * 15, "Line " .. i .. " of page " .. p)
    calls = calls + 1
  end
  page:EndText()
  calls = calls + 4
end
local built = os.clock()
doc:SaveToFile(output)
local saved = os.clock()
doc:Free()
print(string.format("%d pages, %d method calls: build %.3f s (%.2f us/call), save %.3f s",
  pages, calls, built - started, (built - started) * 1e6 / calls, saved - built))
if not arg[2] then os.remove(output) end
