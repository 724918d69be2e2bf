-- Font metrics read straight from font files, for tests that check what
-- libHaru measures against an independent reading: AFM files (Type 1) and
-- the head, hhea, hmtx and cmap tables of TrueType files.
local M = {}

local function read_file(path)
  local f = assert(io.open(path, "rb"))
  local data = f:read("a")
  f:close()
  return data
end
M.read_file = read_file

-- A font file of a Debian package, by its path below a "fonts" directory
-- of the XDG data directories (/usr/share/fonts/... by default).
function M.find(relative)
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
  error("font file fonts/" .. relative .. " not found; is its Debian package installed?", 2)
end

---------------------------------------------------------------------------
-- AFM

-- { fontName, bbox = {l, b, r, t}, ascender, descender, capHeight, xHeight,
--   widths = {[code] = wx}, byName = {[glyph] = wx} }
function M.read_afm(path)
  local m = { widths = {}, byName = {} }
  for line in read_file(path):gmatch("[^\r\n]+") do
    local key, rest = line:match("^(%S+)%s*(.-)%s*$")
    if key == "C" then
      local code = tonumber(rest:match("^(%-?%d+)"))
      local wx = tonumber(rest:match("WX%s+(%-?[%d.]+)"))
      local name = rest:match("N%s+([^%s;]+)")
      if code and code >= 0 then m.widths[code] = wx end
      if name then m.byName[name] = wx end
    elseif key == "FontName" then
      m.fontName = rest
    elseif key == "FontBBox" then
      local b = {}
      for n in rest:gmatch("%-?[%d.]+") do b[#b + 1] = tonumber(n) end
      m.bbox = b
    elseif key == "Ascender" then
      m.ascender = tonumber(rest)
    elseif key == "Descender" then
      m.descender = tonumber(rest)
    elseif key == "CapHeight" then
      m.capHeight = tonumber(rest)
    elseif key == "XHeight" then
      m.xHeight = tonumber(rest)
    end
  end
  return m
end

---------------------------------------------------------------------------
-- TrueType

local function u16(data, offset) return (string.unpack(">I2", data, offset + 1)) end
local function i16(data, offset) return (string.unpack(">i2", data, offset + 1)) end

-- The glyph of a character code in a format 4 (Unicode BMP) subtable.
local function format4_glyph(data, sub, code)
  local segments = u16(data, sub + 6) // 2
  local ends = sub + 14
  local starts = ends + segments * 2 + 2
  local deltas = starts + segments * 2
  local ranges = deltas + segments * 2
  for i = 0, segments - 1 do
    if code <= u16(data, ends + i * 2) then
      local start = u16(data, starts + i * 2)
      if code < start then return 0 end
      local delta = u16(data, deltas + i * 2)
      local range = u16(data, ranges + i * 2)
      if range == 0 then return (code + delta) % 65536 end
      local glyph = u16(data, ranges + i * 2 + range + (code - start) * 2)
      if glyph == 0 then return 0 end
      return (glyph + delta) % 65536
    end
  end
  return 0
end

-- { data, tables = {[tag] = {offset, length}}, unitsPerEm, bbox, ascender,
--   descender (font units), glyph(code), advance(glyph), glyph_box(code),
--   width(code) in 1000ths of the em as whole units, as PDF font widths are
--   given, and scale(v): a font unit value in 1000ths, truncated toward 0 }
function M.read_ttf(path)
  local data = read_file(path)
  local t = { data = data, tables = {} }
  local count = u16(data, 4)
  for i = 0, count - 1 do
    local tag, _, offset, length = string.unpack(">c4I4I4I4", data, 12 + i * 16 + 1)
    t.tables[tag] = { offset = offset, length = length }
  end
  local head = t.tables.head.offset
  t.unitsPerEm = u16(data, head + 18)
  t.bbox = { i16(data, head + 36), i16(data, head + 38), i16(data, head + 40), i16(data, head + 42) }
  local hhea = t.tables.hhea.offset
  t.ascender = i16(data, hhea + 4)
  t.descender = i16(data, hhea + 6)
  local metrics = u16(data, hhea + 34)
  local hmtx = t.tables.hmtx.offset

  local cmap = t.tables.cmap.offset
  local sub
  for i = 0, u16(data, cmap + 2) - 1 do
    local platform, encoding, offset = string.unpack(">I2I2I4", data, cmap + 4 + i * 8 + 1)
    if platform == 3 and encoding == 1 and u16(data, cmap + offset) == 4 then sub = cmap + offset end
  end
  assert(sub, path .. ": no Unicode BMP cmap")

  function t.glyph(code) return format4_glyph(data, sub, code) end
  function t.advance(glyph)
    if glyph >= metrics then glyph = metrics - 1 end
    return u16(data, hmtx + glyph * 4)
  end
  function t.width(code) return t.advance(t.glyph(code)) * 1000 // t.unitsPerEm end
  -- A glyph's bounding box from the glyf table, through loca.
  local long_offsets = i16(data, head + 50) == 1
  function t.glyph_box(code)
    local glyph, loca = t.glyph(code), t.tables.loca.offset
    local at = long_offsets and (string.unpack(">I4", data, loca + glyph * 4 + 1))
                            or u16(data, loca + glyph * 2) * 2
    local glyf = t.tables.glyf.offset + at
    return { i16(data, glyf + 2), i16(data, glyf + 4), i16(data, glyf + 6), i16(data, glyf + 8) }
  end
  function t.scale(v)
    local x = v * 1000 / t.unitsPerEm
    return math.tointeger(x >= 0 and math.floor(x) or math.ceil(x))
  end
  return t
end

-- The code points of a UTF-8 string.
function M.codepoints(text)
  local list = {}
  for _, c in utf8.codes(text) do list[#list + 1] = c end
  return list
end

return M
