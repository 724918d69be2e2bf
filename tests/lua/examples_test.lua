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
  R.check(output)
  local passwords = {}
  for path, password in printed:gmatch('wrote (%S+) %(user password "([^"]*)"') do passwords[path] = password end
  local prefix = output:sub(1, -5)
  local listing = assert(io.popen("ls " .. T.quote(prefix) .. "-*.pdf 2>/dev/null"))
  for path in listing:lines() do R.check(path, passwords[path]) end
  listing:close()
  T.truthy(ink(T.render(output, 1)) > 0.002, "ink on page 1 of " .. row.name)
end)

local README = T.readfile(T.source("README.md"))

T.cases("gallery shows", EXAMPLES, function(row)
  local picture = "docs/gallery/" .. row.name .. ".png"
  local hint = " (run scripts/gallery and commit what it writes)"
  T.truthy(T.exists(T.source(picture)), picture .. hint)
  T.truthy(README:find("](examples/" .. row.name .. ".lua)", 1, true),
    "README names examples/" .. row.name .. ".lua" .. hint)
  T.truthy(README:find("](" .. picture .. ")", 1, true), "README shows " .. picture .. hint)
end)

T.case("a blank page has no ink", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  local blank = T.tmp("blank.pdf")
  T.eq(doc:SaveToFile(blank), 0)
  T.eq(ink(T.render(blank, 1)), 0)
end)

T.run()
