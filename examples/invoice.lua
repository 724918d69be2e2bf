-- invoice.lua: a two-page invoice: forty lines in a table that breaks
-- across the pages with its header repeated, amounts right-aligned and
-- quantities aligned on their decimal point, totals, "Page N of M", names
-- in UTF-8 with a TrueType font, and a PNG logo with a transparent
-- background, all measured in millimetres.
--
--   ./tessary examples/invoice.lua [OUTPUT.pdf]
--
-- The font is DejaVu Sans from Debian's fonts-dejavu-core, found below the
-- system's data directories ($XDG_DATA_DIRS, by default /usr/local/share
-- and /usr/share). The logo is data/logo.png beside this script.

local output = arg[1] or "invoice.pdf"
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"

-- PDF measures in points, 72 to the inch; the layout is in millimetres.
local function mm(length) return length * 72 / 25.4 end

local function find_font(relative)
  local dirs = os.getenv("XDG_DATA_DIRS")
  if not dirs or dirs == "" then dirs = "/usr/local/share:/usr/share" end
  for dir in dirs:gmatch("[^:]+") do
    local path = dir .. "/fonts/" .. relative
    local f = io.open(path, "rb")
    if f then
      f:close()
      return path
    end
  end
  error("no font " .. relative .. " below " .. dirs .. " (Debian's fonts-dejavu-core has it)")
end

---------------------------------------------------------------------------
-- The invoice's data. Money is counted in cents and quantities in
-- hundredths, so no sum is off by a rounding.

local INVOICE = { number = "2024-0117", date = "22 March 2024", due = "21 April 2024" }
local SELLER = { "Leafpress Ltd.", "12 Quay Street, Bristol BS1 4DJ, United Kingdom" }
local BILL_TO = { "Katarzyna Müller", "ul. Piotrkowska 104", "90-001 Łódź, Poland" }
local SHIP_TO = { "Ærø Marine ApS", "Vestergade 1", "5970 Ærøskøbing, Denmark" }
local VAT_PERCENT = 20

local SERVICES = {
  { "Layout of the annual report, per page", 4500 },
  { "Proofreading, per hour", 3800 },
  { "Typesetting of tables, per table", 2200 },
  { "Colour correction of photographs", 1250 },
  { "Translation into Polish, per 100 words", 1900 },
  { "Translation into Danish, per 100 words", 2100 },
  { "Print-ready PDF export", 6000 },
  { "Font licence, per seat", 8900 },
}
local QUANTITIES = { 100, 250, 75, 1200, 325, 50, 1000, 150, 2000, 40 }

local LINES = {}
for i = 1, 40 do
  local service = SERVICES[(i - 1) % #SERVICES + 1]
  local quantity = QUANTITIES[(i * 3) % #QUANTITIES + 1]
  LINES[i] = { text = service[1], quantity = quantity, price = service[2],
               amount = (quantity * service[2] + 50) // 100 }
end

-- 123456 cents as "1,234.56".
local function money(cents)
  local whole = tostring(cents // 100):reverse():gsub("(%d%d%d)", "%1,"):reverse():gsub("^,", "")
  return string.format("%s.%02d", whole, cents % 100)
end

-- 250 hundredths as "2.5", 1200 as "12".
local function quantity(hundredths)
  return (string.format("%d.%02d", hundredths // 100, hundredths % 100):gsub("%.?0+$", ""))
end

---------------------------------------------------------------------------
-- Text at a place: left, right or centred on x, or with its decimal point
-- (or its end, when it has none) at x.

local function show(page, font, size, x, y, text, align)
  page:BeginText()
  page:SetFontAndSize(font, size)
  if align == "right" then
    x = x - page:TextWidth(text)
  elseif align == "centre" then
    x = x - page:TextWidth(text) / 2
  elseif align == "decimal" then
    x = x - page:TextWidth(text:match("^[^.]*"))
  end
  page:TextOut(x, y, text)
  page:EndText()
end

---------------------------------------------------------------------------
-- The layout, in millimetres from the bottom left corner of an A4 page.

local LEFT, RIGHT, BOTTOM = 20, 190, 25
local ROW = 6.5 -- the height of a table row
-- Each column: its heading, where its text goes and how it is aligned.
local COLUMNS = {
  { heading = "#", x = 28, align = "right" },
  { heading = "Description", x = 32, align = "left" },
  { heading = "Qty", x = 130, align = "decimal" },
  { heading = "Unit price", x = 158, align = "right" },
  { heading = "Amount", x = RIGHT - 2, align = "right" },
}

local doc = pdf.CreateDocument()
doc:SetCompressionMode(HPDF_COMP_ALL)
doc:SetInfoAttr(HPDF_INFO_TITLE, "Invoice " .. INVOICE.number)
doc:SetInfoAttr(HPDF_INFO_AUTHOR, SELLER[1])

-- UTF-8 text needs a TrueType font asked for with the "UTF-8" encoding; a
-- standard font would show other characters for the letters beyond ASCII.
doc:UseUTFEncodings()
local fonts = {
  regular = doc:GetFont(doc:LoadTTFont(find_font("truetype/dejavu/DejaVuSans.ttf"), 1), "UTF-8"),
  bold = doc:GetFont(doc:LoadTTFont(find_font("truetype/dejavu/DejaVuSans-Bold.ttf"), 1), "UTF-8"),
}

-- The logo's transparent background shows the band it stands on: the
-- brush's alpha becomes the image's soft mask.
LoadBrush(1, here .. "data/logo.png")
local logo = doc:CreateImageFromBrush(1, { alpha = 1 })
FreeBrush(1)

local pages = {}

local function new_page()
  local page = doc:AddPage()
  page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)
  pages[#pages + 1] = page
  return page, page:GetHeight() / mm(1) -- the page and its top, in mm
end

local function letterhead(page, top)
  page:SetRGBFill(0.88, 0.94, 0.88)
  page:Rectangle(0, mm(top - 40), page:GetWidth(), mm(40))
  page:Fill()
  page:DrawImage(logo, mm(LEFT), mm(top - 36), mm(32), mm(32))
  page:SetRGBFill(0.1, 0.3, 0.15)
  show(page, fonts.bold, 18, mm(56), mm(top - 17), SELLER[1])
  show(page, fonts.regular, 9, mm(56), mm(top - 23), SELLER[2])
  show(page, fonts.bold, 22, mm(RIGHT), mm(top - 17), "INVOICE", "right")
  page:SetRGBFill(0, 0, 0)
end

local function addresses(page, top)
  local y = top - 55
  show(page, fonts.bold, 10, mm(LEFT), mm(y), "Bill to")
  show(page, fonts.bold, 10, mm(85), mm(y), "Ship to")
  for i = 1, 3 do
    show(page, fonts.regular, 10, mm(LEFT), mm(y - 5 * i), BILL_TO[i])
    show(page, fonts.regular, 10, mm(85), mm(y - 5 * i), SHIP_TO[i])
  end
  local details = { { "Invoice no.", INVOICE.number }, { "Date", INVOICE.date }, { "Due", INVOICE.due } }
  for i, row in ipairs(details) do
    show(page, fonts.bold, 10, mm(150), mm(y - 5 * (i - 1)), row[1], "right")
    show(page, fonts.regular, 10, mm(RIGHT), mm(y - 5 * (i - 1)), row[2], "right")
  end
end

-- The table's header at y (the row's bottom, in mm).
local function table_header(page, y)
  page:SetRGBFill(0.1, 0.3, 0.15)
  page:Rectangle(mm(LEFT), mm(y), mm(RIGHT - LEFT), mm(ROW))
  page:Fill()
  page:SetRGBFill(1, 1, 1)
  for _, column in ipairs(COLUMNS) do
    -- A heading over decimal-aligned numbers ends where their point is.
    local align = column.align == "decimal" and "right" or column.align
    show(page, fonts.bold, 9, mm(column.x), mm(y + 2), column.heading, align)
  end
  page:SetRGBFill(0, 0, 0)
end

local function table_row(page, y, number, line)
  if number % 2 == 0 then
    page:SetRGBFill(0.94, 0.96, 0.94)
    page:Rectangle(mm(LEFT), mm(y), mm(RIGHT - LEFT), mm(ROW))
    page:Fill()
    page:SetRGBFill(0, 0, 0)
  end
  local cells = { tostring(number), line.text, quantity(line.quantity), money(line.price), money(line.amount) }
  for c, column in ipairs(COLUMNS) do
    show(page, fonts.regular, 9, mm(column.x), mm(y + 2), cells[c], column.align)
  end
end

-- Page 1: the letterhead, the addresses and the start of the table. A row
-- that would reach into the bottom margin goes to a new page, under the
-- header again.
local page, top = new_page()
letterhead(page, top)
addresses(page, top)
local y = top - 95
table_header(page, y)
local subtotal = 0
for number, line in ipairs(LINES) do
  y = y - ROW
  if y < BOTTOM then
    page, top = new_page()
    show(page, fonts.bold, 10, mm(LEFT), mm(top - 20), "Invoice " .. INVOICE.number .. ", continued")
    y = top - 32
    table_header(page, y)
    y = y - ROW
  end
  table_row(page, y, number, line)
  subtotal = subtotal + line.amount
end

-- The totals, their amounts aligned with the column above (on a page of
-- their own when they would not fit under the table).
local vat = (subtotal * VAT_PERCENT + 50) // 100
local totals = {
  { "Subtotal", money(subtotal), fonts.regular },
  { "VAT " .. VAT_PERCENT .. " %", money(vat), fonts.regular },
  { "Total due (GBP)", money(subtotal + vat), fonts.bold },
}
if y - 4 - #totals * ROW < BOTTOM then page, top = new_page(); y = top - 20 end
y = y - 4
page:SetLineWidth(0.5)
page:MoveTo(mm(120), mm(y))
page:LineTo(mm(RIGHT), mm(y))
page:Stroke()
for _, row in ipairs(totals) do
  y = y - ROW
  show(page, row[3], 10, mm(158), mm(y + 2), row[1], "right")
  show(page, row[3], 10, mm(RIGHT - 2), mm(y + 2), row[2], "right")
end
show(page, fonts.regular, 9, mm(LEFT), mm(y - 10),
  "Please pay within 30 days to the account below, quoting the invoice number.")

-- "Page N of M": the number of pages is known once the last one is made,
-- and a page can still be drawn on until the document is saved.
for n, each in ipairs(pages) do
  each:SetRGBFill(0.35, 0.35, 0.35)
  show(each, fonts.regular, 8, mm(LEFT), mm(12), "Leafpress Ltd. · IBAN GB33 BUKB 2020 1555 5555 55")
  show(each, fonts.regular, 8, mm(RIGHT), mm(12), string.format("Page %d of %d", n, #pages), "right")
end

local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
