-- report.lua: a three-page report with its information entries, page
-- layout and mode, and a protected copy that opens with a password and
-- allows printing only.
--
--   ./tessary examples/report.lua [OUTPUT.pdf]
--
-- Writes OUTPUT.pdf and, beside it, OUTPUT-protected.pdf: the same report
-- encrypted with 128-bit RC4. Its user password, "reader", opens it for
-- reading and printing; its owner password, "owner-only", grants
-- everything else.

local output = arg[1] or "report.pdf"
local protected = output:gsub("%.pdf$", "") .. "-protected.pdf"

-- The date the report is made, in universal time. With SOURCE_DATE_EPOCH
-- set, that date, so the same script writes the same files.
local now = os.date("!*t", tonumber(os.getenv("SOURCE_DATE_EPOCH")) or os.time())
local made = { year = now.year, month = now.month, day = now.day, hour = now.hour, minutes = now.min,
               seconds = now.sec, ind = "Z" }

local QUARTERS = {
  { name = "Q1", sales = 182, costs = 121 },
  { name = "Q2", sales = 214, costs = 133 },
  { name = "Q3", sales = 197, costs = 140 },
  { name = "Q4", sales = 251, costs = 152 },
}

local function text(page, font, size, x, y, line)
  page:BeginText()
  page:SetFontAndSize(font, size)
  page:TextOut(x, y, line)
  page:EndText()
end

local function new_page(doc, fonts, number)
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
  local width = page:GetWidth()
  page:SetRGBFill(0.12, 0.25, 0.45)
  page:Rectangle(0, page:GetHeight() - 40, width, 40)
  page:Fill()
  page:SetRGBFill(1, 1, 1)
  text(page, fonts.bold, 12, 50, page:GetHeight() - 26, "Leafpress Ltd. - Annual report")
  page:SetRGBFill(0.4, 0.4, 0.4)
  text(page, fonts.plain, 9, width - 90, 30, "Page " .. number .. " of 3")
  page:SetRGBFill(0, 0, 0)
  return page
end

-- Page 1: the title and a summary.
local function summary_page(doc, fonts)
  local page = new_page(doc, fonts, 1)
  -- A reader opens the report here, with the whole page in view.
  doc:SetOpenAction(page:CreateDestination())
  local top = page:GetHeight()
  text(page, fonts.bold, 28, 50, top - 140, "Annual report")
  text(page, fonts.plain, 14, 50, top - 170, string.format("Made %04d-%02d-%02d", made.year, made.month, made.day))
  local sales, costs = 0, 0
  for _, q in ipairs(QUARTERS) do sales, costs = sales + q.sales, costs + q.costs end
  local lines = {
    "Sales grew over the year, with a dip in the third quarter, to a total",
    string.format("of %d thousand, against costs of %d thousand: a margin of %.1f%%.", sales, costs,
      100 * (sales - costs) / sales),
    "The figures by quarter follow on page 2, the table on page 3.",
  }
  for i, line in ipairs(lines) do text(page, fonts.plain, 12, 50, top - 230 - 18 * i, line) end
end

-- Page 2: sales and costs by quarter as bars.
local function chart_page(doc, fonts)
  local page = new_page(doc, fonts, 2)
  local top = page:GetHeight()
  text(page, fonts.bold, 18, 50, top - 100, "Sales and costs by quarter")
  local base, scale = top - 520, 1.4
  page:SetLineWidth(1)
  page:MoveTo(70, base)
  page:LineTo(530, base)
  page:Stroke()
  for i, q in ipairs(QUARTERS) do
    local x = 90 + (i - 1) * 110
    page:SetRGBFill(0.12, 0.45, 0.75)
    page:Rectangle(x, base, 40, q.sales * scale)
    page:Fill()
    page:SetRGBFill(0.85, 0.45, 0.2)
    page:Rectangle(x + 44, base, 40, q.costs * scale)
    page:Fill()
    page:SetRGBFill(0, 0, 0)
    text(page, fonts.plain, 11, x + 30, base - 18, q.name)
  end
  page:SetRGBFill(0.12, 0.45, 0.75)
  page:Rectangle(70, base - 60, 12, 12)
  page:Fill()
  page:SetRGBFill(0.85, 0.45, 0.2)
  page:Rectangle(170, base - 60, 12, 12)
  page:Fill()
  page:SetRGBFill(0, 0, 0)
  text(page, fonts.plain, 11, 88, base - 58, "Sales")
  text(page, fonts.plain, 11, 188, base - 58, "Costs")
end

-- Page 3: the figures as a table.
local function table_page(doc, fonts)
  local page = new_page(doc, fonts, 3)
  local top = page:GetHeight()
  text(page, fonts.bold, 18, 50, top - 100, "Figures (thousands)")
  local columns = { 60, 200, 320, 440 }
  local y = top - 150
  for c, heading in ipairs { "Quarter", "Sales", "Costs", "Margin" } do
    text(page, fonts.bold, 12, columns[c], y, heading)
  end
  page:SetLineWidth(0.5)
  for _, q in ipairs(QUARTERS) do
    page:MoveTo(50, y - 8)
    page:LineTo(540, y - 8)
    page:Stroke()
    y = y - 26
    local cells = { q.name, tostring(q.sales), tostring(q.costs), tostring(q.sales - q.costs) }
    for c, cell in ipairs(cells) do text(page, fonts.plain, 12, columns[c], y, cell) end
  end
end

local function report()
  local doc = pdf.CreateDocument()
  doc:SetCompressionMode(HPDF_COMP_ALL)
  local fonts = { plain = doc:GetFont("Helvetica"), bold = doc:GetFont("Helvetica-Bold") }
  summary_page(doc, fonts)
  chart_page(doc, fonts)
  table_page(doc, fonts)

  doc:SetInfoAttr(HPDF_INFO_TITLE, "Annual report")
  doc:SetInfoAttr(HPDF_INFO_AUTHOR, "Leafpress Ltd. finance team")
  doc:SetInfoAttr(HPDF_INFO_SUBJECT, "Sales and costs by quarter")
  doc:SetInfoAttr(HPDF_INFO_KEYWORDS, "report, sales, costs, quarters")
  doc:SetInfoAttr(HPDF_INFO_CREATOR, "examples/report.lua")
  doc:SetInfoDateAttr(HPDF_INFO_CREATION_DATE, made)
  doc:SetInfoDateAttr(HPDF_INFO_MOD_DATE, made)

  -- A reader shows one page after the other, with the page thumbnails.
  doc:SetPageLayout(HPDF_PAGE_LAYOUT_ONE_COLUMN)
  doc:SetPageMode(HPDF_PAGE_MODE_USE_THUMBS)
  return doc
end

-- 0 when the file is written; a freed document would answer 4133 and
-- write nothing, with no error.
local function save(doc, file)
  local status = doc:SaveToFile(file)
  if status ~= 0 then error("SaveToFile(" .. file .. ") answered " .. status) end
  doc:Free()
  print("wrote " .. file)
end

save(report(), output)

-- The protected copy: a user password to open it, printing as the only
-- right it grants without the owner password.
-- The user password is "reader".
local doc = report()
doc:SetPassword("owner-only", "reader")
doc:SetPermission(HPDF_ENABLE_PRINT)
doc:SetEncryptionMode(HPDF_ENCRYPT_R3, 16)
save(doc, protected)
