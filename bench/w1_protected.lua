-- Workload W1, plain or protected: the same N A4 pages of paths and text,
-- saved once, with or without 128-bit encryption (owner and user passwords,
-- printing only), streams compressed or not.
--   tessary bench/w1_protected.lua PAGES plain|protected [compressed|uncompressed] [OUTPUT.pdf]
-- Prints the cpu seconds spent building and saving.
local pages = tonumber(arg[1]) or 500
local kind = arg[2] or "plain"
local compression = arg[3] or "compressed"
local output = arg[4] or os.tmpname()
assert(kind == "plain" or kind == "protected", "plain or protected")
assert(compression == "compressed" or compression == "uncompressed", "compressed or uncompressed")

local started = os.clock()
local doc = pdf.CreateDocument()
if compression == "compressed" then doc:SetCompressionMode(HPDF_COMP_ALL) end
if kind == "protected" then
  doc:SetPassword("bench owner", "bench user")
  doc:SetPermission(HPDF_ENABLE_PRINT)
  doc:SetEncryptionMode(HPDF_ENCRYPT_R3, 16)
end
local font = doc:GetFont("Helvetica")
for p = 1, pages do
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
  page:SetLineWidth(0.5)
  page:SetRGBStroke(0.2, 0.3, 0.7)
  for i = 0, 199 do
    page:MoveTo(20, 20 + i * 4)
    page:LineTo(575, 20 + i * 4 + (p % 7))
    page:Stroke()
  end
  page:Rectangle(40, 40, 100, 60)
  page:Fill()
  page:BeginText()
  page:SetFontAndSize(font, 9)
  for l = 1, 60 do
    page:TextOut(30, 820 - l * 13, "Page " .. p .. " line " .. l .. ": the quick brown fox")
  end
  page:EndText()
end
local built = os.clock()
assert(doc:SaveToFile(output) == 0)
local saved = os.clock()
doc:Free()
print(string.format("%s %s %d pages: build %.3f s, save %.3f s, cpu %.3f s", kind, compression, pages,
  built - started, saved - built, saved - started))
if not arg[4] then os.remove(output) end
