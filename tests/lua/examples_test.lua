-- The road of one document, as examples/hello.lua walks it.
local T = require("testing")
local R = require("readers")

T.case("hello.lua prints the version and writes its page", function()
  local output = T.tmp("hello.pdf")
  local code, printed = T.host_run { script = T.source("examples/hello.lua"), args = { output } }
  T.eq(code, 0, printed)
  T.eq(printed, "libHaru 2.3.0\nwrote " .. output .. "\n")
  R.check(output)
  T.truthy(T.pdftotext(output):find("Hello from Leafpress", 1, true), "the text line")
  local snapshot = inspect.open(output)
  T.eq(#snapshot.pages, 1)
  T.near(snapshot.pages[1].dict.MediaBox, { 0, 0, 595.276, 841.89 }, 1e-3)
  local seen = {}
  for _, o in ipairs(snapshot.pages[1].ops) do seen[o.op] = (seen[o.op] or 0) + 1 end
  for _, op in ipairs { "RG", "re", "S", "l", "c", "s", "rg", "f", "BT", "Tf", "Tj", "ET", "cm", "Do" } do
    T.truthy(seen[op], "operator " .. op)
  end
  T.eq(seen.Tj, 1)
  local image = snapshot.pages[1].dict.Resources.XObject
  local name = next(image)
  T.eq(image[name].dict.Width, 64)
  T.eq(image[name].dict.ColorSpace, "/DeviceRGB")
  -- Brush pixel (32, 32), as the script drew it: red 128, green 128, blue
  -- 0xA0. The image spans 350 to 478 across and 122 to 250 down from the
  -- top, two points a pixel.
  local picture = inspect.png(T.render(output))
  local scale = 50 / 72
  T.near({ T.pixel(picture, math.floor(415 * scale), math.floor(187 * scale)) }, { 128, 128, 0xA0, 255 }, 4)
end)

-- The words pdftotext finds on a page, each { text, left, right, top,
-- bottom } in points, measured as the page is (from its bottom left).
local function words(path, page)
  local html = T.tool_output("pdftotext -bbox " .. path, string.format("pdftotext -bbox -f %d -l %d %s -",
    page, page, T.quote(path)))
  local height = tonumber(html:match('<page width="[%d.]+" height="([%d.]+)"'))
  local entities = { amp = "&", lt = "<", gt = ">", quot = '"', apos = "'" }
  local list = {}
  for x0, y0, x1, y1, text in html:gmatch('<word xMin="([%d.]+)" yMin="([%d.]+)" xMax="([%d.]+)" yMax="([%d.]+)">(.-)</word>') do
    list[#list + 1] = { text = text:gsub("&(%a+);", entities), left = tonumber(x0), right = tonumber(x1),
                        top = height - tonumber(y0), bottom = height - tonumber(y1) }
  end
  return list
end

-- Runs an example into the run's folder: it prints its one "wrote" line and
-- its file passes qpdf. Answers the file's path.
local function run_example(name)
  local output = T.tmp(name .. "-checked.pdf")
  local code, printed = T.host_run { script = T.source("examples/" .. name .. ".lua"), args = { output } }
  T.eq(code, 0, printed)
  T.eq(printed, "wrote " .. output .. "\n")
  T.qpdf_check(output)
  return output
end

local function cents(money) return tonumber((money:gsub("[,.]", ""))) end

local function page_text(path, page)
  return T.tool_output("pdftotext " .. path, string.format("pdftotext -layout -f %d -l %d %s -", page, page,
    T.quote(path)))
end

T.case("invoice.lua: two pages, the table's header on each, aligned numbers, totals that add up", function()
  local output = run_example("invoice")
  T.eq(#inspect.open(output).pages, 2)
  local rows, amounts = {}, {}
  for page = 1, 2 do
    local text = page_text(output, page)
    T.truthy(text:find("Page " .. page .. " of 2", 1, true), "Page " .. page .. " of 2")
    if page == 1 then
      for _, name in ipairs { "Katarzyna Müller", "90-001 Łódź, Poland", "Ærø Marine ApS", "5970 Ærøskøbing" } do
        T.truthy(text:find(name, 1, true), name .. ", in UTF-8")
      end
    end
    -- The table's columns, found by their headings, once on each page.
    local list, heading, headers = words(output, page), {}, 0
    for _, w in ipairs(list) do
      if w.text == "#" or w.text == "Qty" or w.text == "Unit" or w.text == "Amount" then heading[w.text] = w end
      if w.text == "Description" then headers = headers + 1 end
    end
    T.eq(headers, 1, "the table's header on page " .. page)
    -- Row numbers end where "#" ends, amounts where "Amount" does;
    -- quantities stand under "Qty", left of the unit prices.
    local quantities = {}
    for _, w in ipairs(list) do
      if w.top < heading["#"].bottom then
        if w.text:match("^%d+$") and math.abs(w.right - heading["#"].right) < 0.01 then
          rows[#rows + 1] = tonumber(w.text)
        elseif w.text:match("^%d+%.?%d*$") and w.right > heading.Qty.left and w.right < heading.Unit.left then
          quantities[#quantities + 1] = w
        elseif w.text:match("^[%d,]+%.%d%d$") and math.abs(w.right - heading.Amount.right) < 0.01 then
          amounts[#amounts + 1] = cents(w.text)
        end
      end
    end
    -- The quantities' decimal points in one place. DejaVu Sans's digits
    -- share one width, which a whole quantity shows; a point lies that
    -- many digits after the number's start (after its end, for a whole one).
    T.truthy(#quantities >= 10, #quantities .. " quantities on page " .. page)
    local digit
    for _, q in ipairs(quantities) do
      if not q.text:find(".", 1, true) then digit = (q.right - q.left) / #q.text end
    end
    T.truthy(digit, "a whole quantity on page " .. page)
    local function point(q) return q.left + #q.text:match("^%d+") * digit end
    local decimals = 0
    for _, q in ipairs(quantities) do
      T.near(point(q), point(quantities[1]), 0.05, "the decimal point of " .. q.text .. " on page " .. page)
      if q.text:find(".", 1, true) then decimals = decimals + 1 end
    end
    T.truthy(decimals > 0 and decimals < #quantities, "quantities with and without decimals on page " .. page)
  end
  local expected = {}
  for i = 1, 40 do expected[i] = i end
  T.eq(rows, expected, "forty rows, numbered in order over the two pages")
  -- Forty amounts, then the subtotal, the VAT and the total under them.
  T.eq(#amounts, 43)
  local sum = 0
  for i = 1, 40 do sum = sum + amounts[i] end
  T.eq(amounts[41], sum, "the subtotal")
  T.eq(amounts[42], (sum * 20 + 50) // 100, "VAT at 20 %")
  T.eq(amounts[43], amounts[41] + amounts[42], "the total")
  -- The logo's transparent corner shows the band it stands on; its leaf
  -- the logo's green. (Places in millimetres from the page's top left.)
  local picture = inspect.png(T.render(output, 1))
  local function at(x, y) return T.pixel(picture, math.floor(x * 50 / 25.4), math.floor(y * 50 / 25.4)) end
  T.near({ at(21, 5) }, { 224, 240, 224, 255 }, 3, "the band, through the logo's transparent corner")
  T.near({ at(34, 22.3) }, { 40, 140, 60, 255 }, 6, "the leaf")
end)

-- The rectangles a page's content stream adds to its paths, as rect tables.
local function rectangles(snapshot, page)
  local list = {}
  for _, o in ipairs(snapshot.pages[page].ops) do
    if o.op == "re" then
      local x, y, w, h = table.unpack(o.args)
      list[#list + 1] = { left = x, bottom = y, right = x + w, top = y + h }
    end
  end
  return list
end

T.case("textbox.lua: each text inside its box, whole where it fits, cut with an ellipsis where not", function()
  local output = run_example("textbox")
  -- The texts are the example's long strings, in the order of its boxes;
  -- the line breaks it chooses do not count.
  local texts = {}
  for text in T.readfile(T.source("examples/textbox.lua")):gmatch("%[%[(.-)%]%]") do
    texts[#texts + 1] = text:gsub("%s+", "")
  end
  T.eq(#texts, 3)
  local boxes = rectangles(inspect.open(output), 1)
  T.eq(#boxes, 3, "three boxes outlined")
  local padding = 3 * 72 / 25.4
  local shown = { "", "", "" }
  for _, w in ipairs(words(output, 1)) do
    for i, box in ipairs(boxes) do
      -- A word that starts over the box or in the room below it belongs to
      -- it, and lies inside the box less its padding.
      if w.left >= box.left and w.left < box.right and w.top <= box.top and w.top > box.bottom - 40 then
        local label = string.format("%q in box %d", w.text, i)
        T.truthy(w.left >= box.left + padding - 0.01 and w.right <= box.right - padding + 0.01, label .. " across")
        T.truthy(w.top <= box.top - padding + 0.01 and w.bottom >= box.bottom + padding - 0.01, label .. " down")
        shown[i] = shown[i] .. w.text
      end
    end
  end
  T.eq(shown[1], texts[1], "the text that fits at 12 pt, whole")
  T.eq(shown[2], texts[2], "the text that fits at a smaller size, whole")
  local cut = shown[3]:match("^(.*)…$")
  T.truthy(cut and #cut > 100, "the text too long, cut: " .. shown[3])
  T.eq(texts[3]:sub(1, #cut), cut, "what is shown of it comes from its start")
  local text = page_text(output, 1)
  for _, said in ipairs { "Fits at 12 pt", "Too long at 12 pt; fits at ", "Too long even at 7 pt: the lines that fit" } do
    T.truthy(text:find(said, 1, true), said)
  end
end)

T.case("contents.lua: every link without a border, each entry leading to its section's page", function()
  local output = run_example("contents")
  local snapshot = inspect.open(output)
  T.eq(#snapshot.pages, 5)
  local links = 0
  for page = 1, #snapshot.pages do
    for _, annot in ipairs(snapshot.pages[page].dict.Annots or {}) do
      links = links + 1
      T.eq(annot.Subtype, "/Link")
      T.eq(annot.Border, { 0, 0, 0 }, "no border on link " .. links)
    end
  end
  T.eq(links, 4 + 1 + 4, "four entries, the web address and a link back from each section")
  -- Each entry lies over its title and leads to the page that has it.
  local list = words(output, 1)
  for number, annot in ipairs(snapshot.pages[1].dict.Annots) do
    if annot.Dest then
      local target = annot.Dest[1]
      local index
      for i, p in ipairs(snapshot.pages) do
        if p.dict._obj == target._obj then index = i end
      end
      T.eq(index, number + 1, "entry " .. number .. " leads to page " .. number + 1)
      local covered = {}
      for _, w in ipairs(list) do
        if w.left >= annot.Rect[1] and w.right <= annot.Rect[3] and w.bottom >= annot.Rect[2] and
            w.top <= annot.Rect[4] then
          covered[#covered + 1] = w.text
        end
      end
      local title = table.concat(covered, " "):match("^(%d+%. .-) [%. ]+ %d+$")
      T.truthy(title, "entry " .. number .. ": " .. table.concat(covered, " "))
      T.truthy(page_text(output, number + 1):find(title, 1, true), title .. " on page " .. number + 1)
    else
      T.truthy(annot.A and annot.A.URI, "the web address")
    end
  end
end)

T.cases("links show no border of their own", { { name = "contents" }, { name = "outline" } }, function(row)
  local snapshot = inspect.open(run_example(row.name))
  local links = 0
  for page = 1, #snapshot.pages do
    for _, annot in ipairs(snapshot.pages[page].dict.Annots or {}) do
      if annot.Subtype == "/Link" then
        links = links + 1
        T.eq(annot.Border, { 0, 0, 0 }, row.name .. ": no border on link " .. links)
      end
    end
  end
  T.truthy(links > 0, row.name .. " has links")
end)

-- Every example, whoever added it: it writes its PDF to the path it is
-- given, every PDF it writes passes the reader gate (one it says it
-- protected, with the user password it names), its first page has ink, and
-- the gallery and the README show it.
local function examples()
  local names = {}
  local pipe = assert(io.popen("ls " .. T.quote(T.source("examples"))))
  for name in pipe:lines() do
    if name:match("^[%w_-]+%.lua$") then names[#names + 1] = { name = name:sub(1, -5) } end
  end
  pipe:close()
  return names
end

local EXAMPLES = examples()

T.case("examples are found", function()
  T.truthy(#EXAMPLES >= 4, "examples under examples/")
end)

-- The share of a rendered page's pixels that are not near white.
local function ink(png)
  local image = inspect.png(png)
  local rgba, inked = image.rgba, 0
  for at = 1, #rgba, 4 do
    local r, g, b = rgba:byte(at, at + 2)
    if r < 200 or g < 200 or b < 200 then inked = inked + 1 end
  end
  return inked / (image.width * image.height)
end

T.cases("example", EXAMPLES, function(row)
  local output = T.tmp(row.name .. ".pdf")
  local code, printed = T.host_run { script = T.source("examples/" .. row.name .. ".lua"), args = { output } }
  T.eq(code, 0, printed)
  -- It says what it wrote, last and alone on its lines: the file it was
  -- given, then any it wrote beside it (named from the same stem).
  local stem = output:gsub("%.pdf$", "")
  T.truthy(("\n" .. printed):find("\nwrote " .. output .. "\n", 1, true), "wrote " .. output .. ": " .. printed)
  local last = printed:match("([^\n]*)\n$")
  T.truthy(last and last:sub(1, #stem + 6) == "wrote " .. stem and not last:find(" ", #stem + 7, true),
    "the last line says what it wrote: " .. printed)
  R.check(output)
  -- A copy it protected opens with the user password its source names.
  local source = T.readfile(T.source("examples/" .. row.name .. ".lua"))
  local password = source:match('The user password is "([^"]*)"')
  local listing = assert(io.popen("ls " .. T.quote(stem) .. "-*.pdf 2>/dev/null"))
  for path in listing:lines() do R.check(path, password) end
  listing:close()
  T.truthy(ink(T.render(output, 1)) > 0.002, "ink on page 1 of " .. row.name)
end)

local README = T.readfile(T.source("README.md"))

T.cases("gallery shows", EXAMPLES, function(row)
  local picture = "docs/gallery/" .. row.name .. ".png"
  local small = "docs/gallery/" .. row.name .. "-small.png"
  local hint = " (run scripts/gallery and commit what it writes)"
  T.truthy(T.exists(T.source(picture)), picture .. hint)
  T.truthy(T.exists(T.source(small)), small .. hint)
  T.truthy(README:find("](examples/" .. row.name .. ".lua)", 1, true),
    "README names examples/" .. row.name .. ".lua" .. hint)
  -- The table shows the small picture, which opens the one a screen reads.
  T.truthy(README:find("[![" .. row.name .. "](" .. small .. ")](" .. picture .. ")", 1, true),
    "README shows " .. small .. ", linked to " .. picture .. hint)
  T.truthy(inspect.png(T.source(picture)).width >= 800, picture .. " at least 800 pixels wide")
end)

T.case("a blank page has no ink", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  local blank = T.tmp("blank.pdf")
  T.eq(doc:SaveToFile(blank), 0)
  T.eq(ink(T.render(blank, 1)), 0)
end)

T.run()
