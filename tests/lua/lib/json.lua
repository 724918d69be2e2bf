-- A JSON decoder for what the tools the tests ask (qpdf --json, mutool run)
-- print: objects become tables with string keys, arrays lists from 1, null
-- becomes json.null (so arrays keep their length), strings UTF-8.
--
--   local json = require("json")
--   local value = json.decode('{"a": [1, null, "x"]}')

local json = { null = setmetatable({}, { __tostring = function() return "null" end }) }

local escapes = { ['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" }

local function decoder(text)
  local at = 1

  local function fail(what)
    error(string.format("json: %s at byte %d of %q", what, at, text:sub(1, 200)), 0)
  end

  local function skip()
    at = text:find("[^ \t\r\n]", at) or #text + 1
  end

  local value

  local function string_value()
    local parts = {}
    at = at + 1
    while true do
      local stop = text:find('["\\]', at)
      if not stop then fail("unterminated string") end
      parts[#parts + 1] = text:sub(at, stop - 1)
      if text:sub(stop, stop) == '"' then
        at = stop + 1
        return table.concat(parts)
      end
      local c = text:sub(stop + 1, stop + 1)
      if c == "u" then
        local code = tonumber(text:sub(stop + 2, stop + 5), 16)
        if not code then fail("bad \\u escape") end
        at = stop + 6
        if code >= 0xD800 and code <= 0xDBFF and text:sub(at, at + 1) == "\\u" then
          local low = tonumber(text:sub(at + 2, at + 5), 16)
          if low and low >= 0xDC00 and low <= 0xDFFF then
            code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00)
            at = at + 6
          end
        end
        parts[#parts + 1] = utf8.char(code)
      elseif escapes[c] then
        parts[#parts + 1] = escapes[c]
        at = stop + 2
      else
        fail("bad escape")
      end
    end
  end

  local function list_or_object(close, keyed)
    local result = {}
    at = at + 1
    skip()
    if text:sub(at, at) == close then
      at = at + 1
      return result
    end
    while true do
      skip()
      if keyed then
        if text:sub(at, at) ~= '"' then fail("key expected") end
        local key = string_value()
        skip()
        if text:sub(at, at) ~= ":" then fail("colon expected") end
        at = at + 1
        result[key] = value()
      else
        result[#result + 1] = value()
      end
      skip()
      local c = text:sub(at, at)
      at = at + 1
      if c == close then return result end
      if c ~= "," then fail("comma expected") end
    end
  end

  value = function()
    skip()
    local c = text:sub(at, at)
    if c == "{" then return list_or_object("}", true) end
    if c == "[" then return list_or_object("]", false) end
    if c == '"' then return string_value() end
    for word, v in pairs { ["true"] = true, ["false"] = false, null = json.null } do
      if text:sub(at, at + #word - 1) == word then
        at = at + #word
        return v
      end
    end
    local number = text:match("^-?%d+%.?%d*[eE]?[-+]?%d*", at)
    if not number or number == "" then fail("value expected") end
    at = at + #number
    return math.tointeger(tonumber(number)) or tonumber(number)
  end

  return function()
    local result = value()
    skip()
    if at <= #text then fail("trailing text") end
    return result
  end
end

function json.decode(text)
  return decoder(text)()
end

return json
