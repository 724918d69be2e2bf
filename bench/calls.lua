-- One method called N times in a loop, for per-call costs.
--   tessary bench/calls.lua METHOD N [LIVE_DOCUMENTS]
-- METHOD is LineTo, SetFontAndSize, TextOut, GetWidth or AddPage.
local method, count, live = arg[1] or "LineTo", tonumber(arg[2]) or 100000, tonumber(arg[3]) or 1
-- The document acted on is the oldest of the live ones.
local doc = pdf.CreateDocument()
local others = {}
for i = 2, live do others[i] = pdf.CreateDocument() end
doc:SetPagesConfiguration(64)
local page = doc:AddPage()
local font = doc:GetFont("Helvetica")
if method == "LineTo" then
  page:MoveTo(0, 0)
  for i = 1, count do page:LineTo(i % 500, 100) end
  page:Stroke()
elseif method == "SetFontAndSize" then
  page:BeginText()
  for i = 1, count do page:SetFontAndSize(font, 10) end
  page:EndText()
elseif method == "TextOut" then
  page:BeginText()
  page:SetFontAndSize(font, 10)
  for i = 1, count do page:TextOut(10, 10, "the quick brown fox") end
  page:EndText()
elseif method == "GetWidth" then
  for i = 1, count do page:GetWidth() end
elseif method == "AddPage" then
  for i = 1, count do doc:AddPage() end
else
  error("unknown method " .. method)
end
doc:Free()
