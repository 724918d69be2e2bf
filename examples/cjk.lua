-- cjk.lua: a Japanese and a Chinese line in libHaru's CJK font sets.
--
--   ./tessary examples/cjk.lua [OUTPUT.pdf]
--
-- The CJK fonts are not embedded: a viewer substitutes a font it has for
-- the named one (without any CJK font it shows boxes; the text still copies
-- and searches right). The strings are the bytes of each font's encoding: Shift
-- JIS for the Japanese line, GB 2312 (EUC-CN) for the Chinese one.

local doc = pdf.CreateDocument()

-- Fonts and encodings must both be switched on before GetFont knows them.
doc:UseJPFonts()
doc:UseJPEncodings()
doc:UseCNSFonts()
doc:UseCNSEncodings()

local page = doc:AddPage()
page:SetSize(HPDF_PAGE_SIZE_A5, HPDF_PAGE_LANDSCAPE)
local height = page:GetHeight()

local label = doc:GetFont("Helvetica")
local japanese = doc:GetFont("MS-Mincho", "90ms-RKSJ-H")
local chinese = doc:GetFont("SimSun", "GB-EUC-H")

page:BeginText()
page:SetFontAndSize(label, 10)
page:TextOut(40, height - 50, "Japanese (MS-Mincho, 90ms-RKSJ-H):")
page:SetFontAndSize(japanese, 20)
-- "Konnichiwa, sekai" in Shift JIS.
page:TextOut(40, height - 80, "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45")

page:SetFontAndSize(label, 10)
page:TextOut(40, height - 120, "Chinese (SimSun, GB-EUC-H):")
page:SetFontAndSize(chinese, 20)
-- "Ni hao, shijie" in GB 2312.
page:TextOut(40, height - 150, "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7")
page:EndText()

local output = arg[1] or "cjk.pdf"
-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
