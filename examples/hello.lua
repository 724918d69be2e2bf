-- hello.lua: the road of one document, from creation to the saved file.
--
--   ./tessary examples/hello.lua [OUTPUT.pdf]

print("libHaru " .. pdf.GetVersion())

local doc = pdf.CreateDocument()

-- An A4 page in portrait.
local page = doc:AddPage()
page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
local height = page:GetHeight()

-- A red rectangle, stroked.
page:SetRGBStroke(1, 0, 0)
page:SetLineWidth(2)
page:Rectangle(50, height - 250, 200, 100)
page:Stroke()

-- A few lines and curves in blue.
page:SetRGBStroke(0.1, 0.2, 0.8)
page:SetLineWidth(1)
page:MoveTo(50, height - 300)
page:LineTo(250, height - 300)
page:LineTo(250, height - 400)
page:CurveTo(200, height - 450, 100, height - 350, 50, height - 400)
page:ClosePathStroke()

-- A filled circle.
page:SetRGBFill(0.95, 0.7, 0.1)
page:Circle(400, height - 350, 60)
page:Fill()

-- Text in the standard font Helvetica.
local font = doc:GetFont("Helvetica")
page:BeginText()
page:SetFontAndSize(font, 24)
page:SetRGBFill(0, 0, 0)
page:TextOut(50, height - 100, "Hello from Leafpress")
page:EndText()

-- A picture the script draws into a brush of the host, pixel by pixel
-- (0xAARRGGBB), placed on the page as an image.
local BRUSH = 1
CreateBrush(BRUSH, 64, 64, 0xFFFFFFFF)
for y = 0, 63 do
  for x = 0, 63 do
    if (x - 31.5) ^ 2 + (y - 31.5) ^ 2 < 900 then
      SetBrushPixel(BRUSH, x, y, 0xFF000000 | (x * 4) << 16 | (y * 4) << 8 | 0xA0)
    end
  end
end
local picture = doc:CreateImageFromBrush(BRUSH)
FreeBrush(BRUSH) -- the document keeps its own copy
page:DrawImage(picture, 350, height - 250, 128, 128)

local output = arg[1] or "hello.pdf"
-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
