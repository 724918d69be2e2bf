-- textbox.lua: text wrapped into boxes and measured before it is drawn:
-- whether it fits, the largest size at which it does, and otherwise the
-- lines that fit, the last one ended with an ellipsis.
--
--   ./tessary examples/textbox.lua [OUTPUT.pdf]
--
-- page:MeasureText says how many bytes of a text fit a width, breaking at
-- the last blank when asked to; nothing is drawn to find out. The font is
-- DejaVu Sans from Debian's fonts-dejavu-core, with "UTF-8", found below
-- $XDG_DATA_DIRS (by default /usr/local/share and /usr/share).

local output = arg[1] or "textbox.pdf"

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
-- The recipe

-- The lines a text takes at a width, in the page's current font and size:
-- each paragraph (the text between line feeds) broken at the last blank
-- that fits, and a word longer than a whole line broken where it must.
local function wrap(page, text, width)
  local lines = {}
  for paragraph in (text .. "\n"):gmatch("(.-)\n") do
    local rest = paragraph:gsub("^%s+", "")
    if rest == "" then lines[#lines + 1] = "" end
    while rest ~= "" do
      local bytes = page:MeasureText(rest, width, 1)
      if bytes == 0 then bytes = page:MeasureText(rest, width, 0) end
      if bytes == 0 then bytes = utf8.offset(rest, 2) - 1 end -- not even one character fits
      lines[#lines + 1] = (rest:sub(1, bytes):gsub("%s+$", ""))
      rest = rest:sub(bytes + 1):gsub("^%s+", "")
    end
  end
  return lines
end

-- Where lines set at a size and leading sit in a box: the first baseline
-- the font's ascent below the top, each next one a leading lower. Answers
-- the baselines of the lines whose descent stays above the bottom, and
-- whether every line has one.
local function baselines(font, size, leading, count, box)
  local ascent, descent = font:GetAscent() * size / 1000, font:GetDescent() * size / 1000
  local ys = {}
  for i = 1, count do
    local y = box.top - ascent - (i - 1) * leading
    if y + descent < box.bottom then break end
    ys[i] = y
  end
  return ys, #ys == count
end

-- Measures the text in the box at the sizes from `size` down to `smallest`
-- in half points and answers the first at which it fits, its lines and
-- baselines; when none does, the lines at `smallest` that fit, the last
-- cut to end with an ellipsis. Draws nothing; the leading is 1.25 times
-- the size.
local function fit(page, font, text, box, size, smallest)
  local lines, ys, fits
  for tried = size, smallest, -0.5 do
    size = tried
    page:SetFontAndSize(font, size)
    lines = wrap(page, text, box.right - box.left)
    ys, fits = baselines(font, size, size * 1.25, #lines, box)
    if fits then return { size = size, fits = true, lines = lines, ys = ys } end
  end
  local shown = {}
  for i = 1, #ys do shown[i] = lines[i] end
  -- The last line shown, shortened by words until it takes the ellipsis.
  local last, width = shown[#ys] or "", box.right - box.left
  while last ~= "" and page:MeasureText(last .. "…", width, 0) < #last + #"…" do
    last = last:gsub("%s*%S+$", "")
  end
  if #ys > 0 then shown[#ys] = last .. "…" end
  return { size = size, fits = false, lines = shown, ys = ys }
end

-- Draws what fit() answered, the text's box (padding included) outlined.
local function draw(page, font, set, box, padding)
  page:SetLineWidth(0.5)
  page:SetRGBStroke(0.5, 0.5, 0.5)
  page:Rectangle(box.left - padding, box.bottom - padding, box.right - box.left + 2 * padding,
    box.top - box.bottom + 2 * padding)
  page:Stroke()
  page:BeginText()
  page:SetFontAndSize(font, set.size)
  for i, y in ipairs(set.ys) do page:TextOut(box.left, y, set.lines[i]) end
  page:EndText()
end

---------------------------------------------------------------------------
-- Three boxes: a text that fits, one that fits once it is smaller, and one
-- that no size down to 7 points holds.

-- Prose as written below: its line ends are blanks, and a blank line ends
-- a paragraph.
local function prose(text)
  return (text:gsub("\n\n+", "\r"):gsub("\n", " "):gsub("\r", "\n"))
end

local SHORT = [[
Leafpress measures a text before it draws it: MeasureText answers how many
bytes of it fit a width, and the recipe breaks the text into lines that way,
at the blanks, as a reader would. Grüße aus Łódź!]]

local LONGER = [[
When a text is longer than its box, the same measure says so before anything
is drawn. The recipe then tries the next smaller size, in half points, until
the lines fit between the box's top and its bottom, counting the font's ascent
above the first line and its descent below the last.

A line feed starts a new paragraph, and a word longer than the whole width is
broken where it must be, as this address is:
https://example.org/leafpress/recipes/text-that-wraps-into-a-box-and-says-whether-it-fits]]

local TOO_LONG = [[
Some texts are too long for any size worth reading. The recipe then keeps the
lines that fit at the smallest size it allows and cuts the last of them at a
word, ending it with an ellipsis, so the reader sees that the text goes on.
Nothing is drawn twice and nothing is left over below the box. This sentence
and the ones after it do not fit: they are measured, found too long, and left
out, as a caption or a footnote would say. A layout that must show everything
would give the box more room instead, or move the rest to another page, which
the same measures make easy to decide before a single line is drawn.]]

local doc = pdf.CreateDocument()
doc:UseUTFEncodings()
local font = doc:GetFont(doc:LoadTTFont(find_font("truetype/dejavu/DejaVuSans.ttf"), 1), "UTF-8")
local bold = doc:GetFont(doc:LoadTTFont(find_font("truetype/dejavu/DejaVuSans-Bold.ttf"), 1), "UTF-8")
local page = doc:AddPage()
page:SetSize(HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT)

local function caption(x, y, text)
  page:BeginText()
  page:SetFontAndSize(bold, 10)
  page:TextOut(x, y, text)
  page:EndText()
end

caption(mm(20), mm(275), "Text in boxes, measured before it is drawn")

local PADDING = mm(3)
local BOXES = {
  { text = prose(SHORT), left = 20, right = 100, top = 250, bottom = 195 },
  { text = prose(LONGER), left = 110, right = 190, top = 250, bottom = 195 },
  { text = prose(TOO_LONG), left = 20, right = 190, top = 160, bottom = 145 },
}
for _, b in ipairs(BOXES) do
  -- The text's own box lies inside the outline by the padding.
  local box = { left = mm(b.left) + PADDING, right = mm(b.right) - PADDING, top = mm(b.top) - PADDING,
                bottom = mm(b.bottom) + PADDING }
  local set = fit(page, font, b.text, box, 12, 7)
  local said
  if set.fits and set.size == 12 then
    said = "Fits at 12 pt"
  elseif set.fits then
    said = string.format("Too long at 12 pt; fits at %g pt", set.size)
  else
    said = string.format("Too long even at %g pt: the lines that fit", set.size)
  end
  caption(mm(b.left), mm(b.top + 3), said)
  draw(page, font, set, box, PADDING)
end

local status = doc:SaveToFile(output)
if status ~= 0 then error("SaveToFile(" .. output .. ") answered " .. status) end
doc:Free()
print("wrote " .. output)
