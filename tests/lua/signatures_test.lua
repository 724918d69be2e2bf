-- What the reference says of each command (host.signatures(): the same
-- descriptions `tessary --help NAME` prints), held against what the command
-- does. Every command is called with values of the kinds its description
-- names, then with one of them of another kind, left out, or at and past
-- the edges of its range, and its results are held against the kinds it
-- says it answers. A description that names a kind, a field, an optional
-- argument, a result or a range the command does not read, answer or
-- refuse fails here, for the rows' descriptions made from their C types as
-- for the ones declared beside hand-written bodies.
local T = require("testing")
local FM = require("fontmetrics")

local signatures = host.signatures()
local RECT = { left = 0, bottom = 0, right = 10, top = 10 }
local ATTACHED = T.source("examples/hello.lua")
local JPEG = T.tmp("probe.jpg")
testimage.jpeg(JPEG, 2, 2, 3, string.rep("\200\100\50", 4))
local RAW = T.tmp("probe.raw")
do
  local f = assert(io.open(RAW, "wb"))
  f:write("\128")
  f:close()
end
-- The files the commands that read one are given, by command; any other
-- file name is a fresh one in the test's folder (SaveToFile writes there).
local FILES = {
  IsPDF = { T.source("tests/fixtures/one_page.pdf") },
  AttachFile = { ATTACHED },
  LoadJPEGImage = { JPEG },
  LoadRawImage = { RAW },
  LoadTTFont = { FM.find("truetype/dejavu/DejaVuSans.ttf") },
  LoadType1Font = { FM.find("type1/urw-base35/NimbusSans-Regular.afm"), FM.find("type1/urw-base35/NimbusSans-Regular.t1") },
}

-- Every command but __gc (the interpreter's, and the same body as Free).
local commands = {}
for library, rows in pairs(signatures) do
  for name, signature in pairs(rows) do
    if name ~= "__gc" then
      commands[#commands + 1] = { library = library, name = name, signature = signature }
    end
  end
end
table.sort(commands, function(a, b) return a.library .. a.name < b.library .. b.name end)

local function label(command) return command.library .. (command.library == "pdf" and "." or ":") .. command.name end

---------------------------------------------------------------------------
-- Objects and values

local BRUSH = 1
CreateBrush(BRUSH, 2, 2, 0xFF336699)
local block = AllocMem(64)

-- A fresh document with one object of each kind; the page set up as the
-- setup names it ("text": a font and a text object, "path": a path begun).
local function fresh(setup)
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local o = { doc = doc, page = page, font = doc:GetFont("Helvetica") }
  o.encoder = doc:GetEncoder("WinAnsiEncoding")
  o.extgs = doc:CreateExtGState()
  o.outline = doc:CreateOutline(nil, "entry", nil)
  o.dest = page:CreateDestination()
  o.annot = page:CreateTextAnnot(RECT, "note", nil)
  o.link = page:CreateLinkAnnot(RECT, o.dest)
  o.popup = page:CreatePopupAnnot(RECT, o.annot)
  o.image = doc:CreateImageFromMem(block, 2, 2, HPDF_CS_DEVICE_RGB, 8)
  -- The second image a mask method takes.
  o.mask = doc:CreateImageFromMem(block, 8, 1, HPDF_CS_DEVICE_GRAY, 1)
  o.gray = doc:CreateImageFromMem(block, 2, 2, HPDF_CS_DEVICE_GRAY, 8)
  o.embeddedfile = doc:AttachFile(ATTACHED)
  if setup == "text" then
    page:SetFontAndSize(o.font, 12)
    page:BeginText()
  elseif setup == "path" then
    page:MoveTo(10, 10)
  end
  return o
end

-- The object a command acts on.
local function acting(command, o)
  if command.library == "pdf" then return nil end
  if command.library == "annot" then
    if command.name:find("^SetLinkAnnot") then return o.link end
    if command.name:find("^SetPopupAnnot") then return o.popup end
    return o.annot
  end
  return o[command.library]
end

-- Values for arguments of a few names, where a value of the kind alone
-- would not make a call libHaru takes.
local BY_NAME = {
  width = 1, height = 1, bpc = 8, angle = 90, left = 0, bottom = 0, right = 500, top = 700, page_per_pages = 10,
  fontname = "Helvetica", encodingname = "WinAnsiEncoding", ownerpwd = "owner", userpwd = "user",
  name = "DejaVu Sans",
}
-- What a few commands need done first.
local PREPARE = {
  SetEncryptionMode = function(o) o.doc:SetPassword("owner", "user") end,
  SetPermission = function(o) o.doc:SetPassword("owner", "user") end,
  GRestore = function(o) o.page:GSave() end,
}

local function span(v, low, high)
  if v.range == "between" or v.range == "above" then
    if low == -math.huge then return high - 1 end
    if high == math.huge then return low + 1 end
    return (low + high) / 2
  end
  return nil
end

-- A number inside the value's range.
local function number_in(v)
  return span(v, v.low, v.high) or 1
end

local function field_sample(field, table_value)
  if field.kind == "number" then return number_in(table_value) end
  if field.kind == "integer" then return 1 end
  if field.kind == "flag" then return 0 end
  if field.kind == "text" then return "Z" end
  return {}
end

local function table_of(v, number)
  local t = {}
  for _, field in ipairs(v.fields) do
    t[field.name] = (field.kind == "number" and number) or field_sample(field, v)
  end
  return t
end

local files = 0

-- A value the description says the argument takes, for the command
-- named, as its argument of that name, the files-th file name it takes.
local function sample(v, o, name, command, file)
  local k = v.kind
  if k == "number" or k == "integer" or k == "flag" then
    if v.optional then return v.fallback end
    if BY_NAME[name] then return BY_NAME[name] end
    if k == "flag" then return 0 end
    if k == "number" then return number_in(v) end
    if v.range == "constants" or v.range == "bits" or v.range == "between" then return v.low end
    return 0
  elseif k == "text" or k == "bytes" then
    return BY_NAME[name] or "a"
  elseif k == "filename" then
    if FILES[command] then return FILES[command][file] end
    files = files + 1
    return T.tmp("probe-" .. files)
  elseif k == "handle" then
    local kind = v.type:match("([%a]+)$")
    if command == "SetMaskImage" then return o.mask end
    if command == "AddSMask" then return o.gray end
    return o[kind]
  elseif k == "table" then
    return table_of(v)
  elseif k == "list" then
    return {}
  elseif k == "memory" then
    return block
  elseif k == "identifier" then
    return BRUSH
  end
  error("no sample for an argument of kind " .. tostring(k))
end

-- Arguments 1 to n as the description says, for the object o.
local function arguments(command, o)
  local list = { n = #command.signature.arguments }
  local names = {}
  local help = command.signature.help or ""
  for name in (help:match("%((.-)%)") or ""):gmatch("[^%[%],%s]+") do names[#names + 1] = name end
  local file = 0
  for i, v in ipairs(command.signature.arguments) do
    if v.kind == "filename" then file = file + 1 end
    list[i] = sample(v, o, v.name or names[i], command.name, file)
  end
  return list
end

-- The stack position of argument i: after the object for methods.
local function position(command, i) return command.library == "pdf" and i or i + 1 end

local function call(command, o, list)
  local self = acting(command, o)
  local fn = command.library == "pdf" and pdf[command.name] or debug.getmetatable(self).__index[command.name]
  return pcall(function()
    if PREPARE[command.name] then PREPARE[command.name](o) end
    if command.library == "pdf" then return fn(table.unpack(list, 1, list.n)) end
    return fn(self, table.unpack(list, 1, list.n))
  end)
end

---------------------------------------------------------------------------
-- What an error says

-- The position an argument error names, "field" for a table's field, or nil
-- for any other error.
local function argument_error(message)
  message = tostring(message)
  local at = message:match("bad argument #(%d+)") or message:match("[Hh]andle expected in argument (%d+)!")
    or message:match("Unexpected HPDF handle type in argument (%d+)!")
    or message:match("Text in argument (%d+) holds a zero byte") or message:match("Memory block in argument (%d+)")
  if at then return tonumber(at) end
  if message:find("Table field", 1, true) then return "field" end
  return nil
end

-- What the host or the plugin says it expected, for a value of each kind.
local EXPECTED = {
  number = "number expected", integer = "number expected", flag = "number expected", text = "string expected",
  bytes = "string expected", filename = "string expected", table = "table expected", list = "table expected",
  memory = "userdata expected", identifier = "object identifier expected", handle = "Handle expected",
}
-- A value of another kind than each argument's.
local function wrong(v)
  if v.kind == "table" or v.kind == "list" then return 0 end
  return {}
end

local function close(o)
  for _, doc in ipairs({ o.doc }) do doc:Free() end
end

---------------------------------------------------------------------------
-- Results

local function handle_of(o, v)
  local kind = v.type:match("([%a]+)$")
  return o[kind]
end

local function check_result(o, v, value, where)
  local k = v.kind
  if value == nil then
    T.truthy(v.ornil, where .. ": nil, which the description does not say")
    return
  end
  if k == "status" or k == "integer" or k == "flag" then
    T.eq(math.type(value), "integer", where)
  elseif k == "number" then
    T.eq(type(value), "number", where)
  elseif k == "text" then
    T.eq(type(value), "string", where)
  elseif k == "handle" then
    T.eq(type(value), "userdata", where)
    T.truthy(debug.getmetatable(value) == debug.getmetatable(handle_of(o, v)), where .. ": a handle of another kind")
  elseif k == "table" then
    T.eq(type(value), "table", where)
    local want, have = {}, {}
    for _, field in ipairs(v.fields) do want[#want + 1] = field.name end
    for key in pairs(value) do have[#have + 1] = key end
    table.sort(want)
    table.sort(have)
    T.eq(have, want, where .. ": the table's fields")
  else
    error(where .. ": no result of kind " .. tostring(k))
  end
end

---------------------------------------------------------------------------
-- The cases

-- Each command's valid call raises no argument error, and in a setup where
-- it raises nothing it answers what its description says.
T.cases("each command takes the kinds it names and answers the ones it says", commands, function(command)
  local s = command.signature
  local answered = false
  for _, setup in ipairs({ "plain", "text", "path" }) do
    local o = fresh(setup)
    local results = table.pack(call(command, o, arguments(command, o)))
    if not results[1] then
      T.eq(argument_error(results[2]), nil, label(command) .. " in " .. setup .. ": " .. tostring(results[2]))
    elseif not answered then
      answered = true
      local where = label(command)
      local none = s.note and s.note:find("nothing is answered", 1, true)
      T.truthy(results.n - 1 == #s.results or (none and results.n == 1), where .. ": " .. (results.n - 1)
        .. " results, the description says " .. #s.results)
      for i, v in ipairs(s.results) do
        if i + 1 <= results.n then check_result(o, v, results[i + 1], where .. " result " .. i) end
      end
    end
    close(o)
  end
  -- Every command but those that need what no sample gives answers in
  -- one of the setups.
  if not answered then
    local NEEDS = { SetPagesConfiguration = "a document without pages" }
    T.truthy(NEEDS[command.name], label(command) .. " answered in no setup")
  end
end)

-- An argument of another kind is refused at its position, with the host's
-- or the plugin's word for the kind the description names; a required one
-- left nil is refused, an optional one left out is not.
T.cases("each argument is read as the kind its description names", commands, function(command)
  local where = label(command)
  for i, v in ipairs(command.signature.arguments) do
    local at = position(command, i)
    local o = fresh("plain")
    local list = arguments(command, o)
    list[i] = wrong(v)
    local ok, message = call(command, o, list)
    T.eq(ok, false, where .. " argument " .. i .. " of another kind")
    T.eq(argument_error(message), at, where .. " argument " .. i .. ": " .. tostring(message))
    T.truthy(tostring(message):find(EXPECTED[v.kind], 1, true), where .. " argument " .. i .. ": " .. tostring(message))
    close(o)

    if not v.optional and v.kind ~= "handle" then
      o = fresh("plain")
      list = arguments(command, o)
      list[i] = nil
      ok, message = call(command, o, list)
      T.eq(argument_error(message), at, where .. " argument " .. i .. " left nil: " .. tostring(message))
      close(o)
    end
    if v.optional then
      o = fresh("plain")
      list = arguments(command, o)
      list.n = i - 1
      ok, message = call(command, o, list)
      T.truthy(ok or argument_error(message) ~= at, where .. " argument " .. i .. " left out: " .. tostring(message))
      close(o)
    end

    -- A table's fields: a required one left out is named, an optional one is not.
    if v.kind == "table" then
      for _, field in ipairs(v.fields) do
        o = fresh("plain")
        list = arguments(command, o)
        list[i][field.name] = nil
        ok, message = call(command, o, list)
        local named = not ok and tostring(message):find("Table field", 1, true)
        if field.optional then
          T.truthy(not named, where .. " field " .. field.name .. " left out: " .. tostring(message))
        else
          T.truthy(named, where .. " field " .. field.name .. " left out: " .. tostring(message))
          if field.kind ~= "text" then
            T.truthy(tostring(message):find('"' .. field.name .. '"', 1, true), where .. ": " .. tostring(message))
          end
        end
        close(o)
      end
    end
  end
end)

---------------------------------------------------------------------------
-- Ranges

-- The values at and past the edges of a range: {value, taken}.
local function edges(v)
  local cases = {}
  local function step(x) return math.max(math.abs(x) * 1e-3, 1e-3) end
  if v.range == "finite" then
    cases = { { 1e30, true }, { -1e30, true }, { 0 / 0, false }, { math.huge, false }, { -math.huge, false } }
  elseif v.range == "between" or v.range == "above" then
    local whole = v.kind ~= "number"
    -- A dash list takes 0 as 1, as its description says.
    local function below(x) return v.kind == "list" and x - 2 or whole and x - 1 or x - step(x) end
    local function past(x) return whole and x + 1 or x + step(x) end
    if v.low > -math.huge then
      if v.range == "above" then
        cases[#cases + 1] = { v.low, false }
        cases[#cases + 1] = { past(v.low), true }
      else
        cases[#cases + 1] = { v.low, true }
        cases[#cases + 1] = { below(v.low), false }
      end
    end
    if v.high < math.huge then
      cases[#cases + 1] = { v.high, true }
      cases[#cases + 1] = { past(v.high), false }
    end
    if not whole then cases[#cases + 1] = { 0 / 0, false } end
  elseif v.range == "constants" then
    cases = { { v.low, true }, { v.high, true }, { v.low - 1, false }, { v.high + 1, false } }
  elseif v.range == "wholetext" then
    cases = { { string.rep("a", 65535), true }, { string.rep("a", 65536), false } }
  end
  return cases
end

-- Arguments whose edges depend on another argument's value.
local ENTANGLED = {
  ["page:Arc"] = { [4] = "libHaru takes the two angles only less than 360 degrees apart, the first below the second",
                   [5] = "the same" },
}

-- Whether a call took the value: it raised nothing and answered no refusal
-- (any answer, for a finite number: a text rectangle may answer that the
-- text does not fit).
local function taken(command, ok, results, finite)
  if not ok then return false end
  if finite then return true end
  local first = command.signature.results[1]
  if first == nil then return true end
  if first.kind == "status" then return results[1] == 0 end
  if first.kind == "handle" then return results[1] ~= nil end
  return true
end

T.cases("each range is what the command takes", commands, function(command)
  local where = label(command)
  local ranged = false
  for _, v in ipairs(command.signature.arguments) do
    if v.checked and #edges(v) > 0 then ranged = true end
  end
  if not ranged then return end
  -- The setup in which the command takes its valid call.
  local setup
  for _, s in ipairs({ "plain", "text", "path" }) do
    local o = fresh(s)
    local results = table.pack(call(command, o, arguments(command, o)))
    if taken(command, results[1], table.pack(table.unpack(results, 2, results.n))) then setup = s end
    close(o)
    if setup then break end
  end
  if command.name == "LoadRawImage" then return end -- the file's length follows the colour space
  T.truthy(setup, where .. " takes its valid call in no setup")
  for i, v in ipairs(command.signature.arguments) do
    local entangled = ENTANGLED[where] and ENTANGLED[where][i]
    if v.checked and not entangled then
      for _, case in ipairs(edges(v)) do
        local value, wanted = case[1], case[2]
        local o = fresh(setup)
        local list = arguments(command, o)
        if v.kind == "table" then
          list[i] = table_of(v, value)
        elseif v.kind == "list" then
          list[i] = { [0] = value }
        else
          list[i] = value
        end
        local results = table.pack(call(command, o, list))
        local got = taken(command, results[1], table.pack(table.unpack(results, 2, results.n)), v.range == "finite")
        local shown = type(value) == "string" and (#value .. " bytes") or tostring(value)
        T.eq(got, wanted, where .. " argument " .. i .. " = " .. shown .. ": " .. tostring(results[2]))
        if not got then T.eq(argument_error(results[2]), nil, where .. " refuses " .. shown .. " as a value") end
        close(o)
      end
    end
  end
end)

T.run()
