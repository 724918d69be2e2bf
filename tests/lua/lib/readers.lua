-- The reader gate: a file passes when qpdf checks it clean and the readers
-- people use (poppler's pdftoppm and pdftotext, MuPDF's mutool draw,
-- Ghostscript) read and render it with nothing on their error streams
-- beyond the notices listed below, each with its reason. An encrypted file
-- is read with its password.
--
--   local R = require("readers")
--   R.check(path[, password])      -- fails the test, naming what was said
--   R.complaints(path[, password]) -- the list of what was said
--
-- Run as a script (scripts/gallery does), it checks the files it is given
-- and exits with 1 when a reader complains:
--
--   tessary tests/lua/lib/readers.lua FILE [PASSWORD]

local T = require("testing")
T.helper_file()

local R = {}

-- What a reader says of every file, or of a kind of file, that is no fault
-- of the file. `when` (a pattern) names what the file must hold for the
-- notice to be excused.
R.NOTICES = {
  { reader = "mutool", text = "warning: ICC support is not available",
    reason = "Debian's MuPDF is built without colour management and says so on every file it draws" },
  -- Readers build the appearance of an annotation that has none from its
  -- entries, each with what it has to draw with.
  { reader = "poppler", text = "Unimplemented Feature: AnnotColor different than RGB and Transparent not supported",
    reason = "poppler builds annotation appearances in RGB only; PDF colours may be grey or CMYK, as " ..
      "SetGrayColor and SetCMYKColor write them" },
  { reader = "poppler", text = "Syntax Error: HorizontalTextLayouter, found character that the font can't represent",
    when = "/Subtype /FreeText",
    reason = "poppler draws a free text in its default appearance's standard font, whose Latin set has no glyph " ..
      "for the other characters the text holds (the text itself is written whole)" },
  -- page:CreateWidgetAnnot makes a widget annotation with no form field
  -- behind it: readers draw a widget from its field, so there is nothing
  -- for them to draw (the README's annotations section says so).
  { reader = "poppler", text = "Syntax Warning: SubType on non-terminal field, invalid document?",
    when = "/Subtype /Widget", reason = "a widget without a form field: poppler takes it for a broken field" },
  { reader = "mutool", text = "error: cannot create appearance stream for  widgets", when = "/Subtype /Widget",
    reason = "a widget without a form field has no appearance a reader can make" },
  { reader = "mutool", text = "warning: cannot create appearance stream", when = "/Subtype /Widget",
    reason = "MuPDF's second line on the widget it cannot draw" },
}

local quote = T.quote

-- Every reader's command line for a file, reading its error stream (and,
-- for Ghostscript, which reports on its output, that too).
local function commands(path, password)
  local file = quote(path)
  local pw = password and quote(password)
  return {
    { reader = "qpdf", line = "qpdf --check " .. (pw and "--password=" .. pw .. " " or "") .. file .. " 2>&1 >/dev/null" },
    { reader = "poppler", name = "pdftoppm",
      line = "pdftoppm -r 30 " .. (pw and "-upw " .. pw .. " " or "") .. file .. " 2>&1 >/dev/null" },
    { reader = "poppler", name = "pdftotext",
      line = "pdftotext " .. (pw and "-upw " .. pw .. " " or "") .. file .. " - 2>&1 >/dev/null" },
    { reader = "mutool", line = "mutool draw -q -r 30 -F pnm -o /dev/null " .. (pw and "-p " .. pw .. " " or "") ..
      file .. " 2>&1 >/dev/null" },
    { reader = "gs", line = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " ..
      (pw and "-sPDFPassword=" .. pw .. " " or "") .. file .. " 2>&1 </dev/null" },
  }
end

local function holds(path, pattern)
  local f = io.open(path, "rb")
  if not f then return false end
  local data = f:read("a")
  f:close()
  return data:find(pattern, 1, true) ~= nil
end

local function excused(reader, text, path, held)
  for _, notice in ipairs(R.NOTICES) do
    if notice.reader == reader and notice.text == text then
      if not notice.when then return true end
      if held[notice.when] == nil then held[notice.when] = holds(path, notice.when) end
      if held[notice.when] then return true end
    end
  end
  return false
end

-- What the readers said of the file beyond the notices, one "reader: line"
-- each, and any exit code but 0. All readers run in one shell.
function R.complaints(path, password)
  local list = commands(path, password)
  local script = {}
  for i, c in ipairs(list) do
    script[#script + 1] = "echo '@@" .. i .. "'; " .. c.line .. "; echo \"@@exit $?\""
  end
  local pipe = assert(io.popen("{ " .. table.concat(script, "; ") .. "; } 2>&1"))
  local output = pipe:read("a")
  pipe:close()
  local said, current, held = {}, nil, {}
  for line in output:gmatch("([^\n]*)\n") do
    local index = line:match("^@@(%d+)$")
    local code = line:match("^@@exit (%d+)$")
    if index then
      current = list[tonumber(index)]
    elseif code then
      if code ~= "0" then said[#said + 1] = (current.name or current.reader) .. " exited " .. code end
    elseif current and line ~= "" and not excused(current.reader, line, path, held) then
      said[#said + 1] = (current.name or current.reader) .. ": " .. line
    end
  end
  return said
end

-- Fails the calling test with what the readers said of the file.
function R.check(path, password)
  if not T.exists(path) then T.truthy(false, "no such file: " .. tostring(path)) end
  local said = R.complaints(path, password)
  T.truthy(#said == 0, "readers of " .. path .. " say:\n  " .. table.concat(said, "\n  "))
  return path
end

-- As a script: each file in turn, the next argument its password when it
-- does not end in ".pdf".
if arg and arg[0] and arg[0]:match("readers%.lua$") and arg[1] then
  local failed = false
  local i = 1
  while arg[i] do
    local path, password = arg[i], nil
    if arg[i + 1] and not arg[i + 1]:match("%.pdf$") then password = arg[i + 1]; i = i + 1 end
    for _, line in ipairs(R.complaints(path, password)) do
      io.stderr:write(path .. ": " .. line .. "\n")
      failed = true
    end
    i = i + 1
  end
  T.cleanup()
  if failed then os.exit(1) end
end

return R
