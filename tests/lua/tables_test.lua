-- Result tables as scripts receive them: one fresh table per call, with
-- exactly the keys of its shape. The readers and builders themselves are
-- tested at C level (tables_test.cpp); the dash list rules in
-- geometry_test.lua.
local T = require("testing")

local function keys(t)
  local list = {}
  for k in pairs(t) do list[#list + 1] = tostring(k) end
  table.sort(list)
  return table.concat(list, " ")
end

local SHAPES = {
  { get = function(p) return p:GetTransMatrix() end, keys = "a b c d x y" },
  { get = function(p) return p:GetTextMatrix() end, keys = "a b c d x y" },
  { get = function(p) return p:GetRGBFill() end, keys = "b g r" },
  { get = function(p) return p:GetRGBStroke() end, keys = "b g r" },
  { get = function(p) return p:GetCMYKFill() end, keys = "c k m y" },
  { get = function(p) return p:GetCMYKStroke() end, keys = "c k m y" },
  { get = function(p) return p:GetDash() end, keys = "num_ptn phase ptn" },
  { get = function(_, font) return font:GetBBox() end, keys = "bottom left right top" },
  { get = function(_, font) return font:TextWidth("two words", 9) end, keys = "numchars numspace numwords width" },
}

T.cases("each table result is one fresh table of its shape", SHAPES, function(row)
  local doc = pdf.CreateDocument()
  local page, font = doc:AddPage(), doc:GetFont("Helvetica")
  local results = table.pack(row.get(page, font))
  T.eq(results.n, 1, "one result")
  local first = results[1]
  T.eq(type(first), "table")
  T.eq(keys(first), row.keys)
  for _, v in pairs(first) do
    if type(v) ~= "table" then T.eq(math.type(v) ~= nil, true, "numbers only") end
  end
  -- A script may change what it got; the next call builds a new table.
  local copy = {}
  for k, v in pairs(first) do copy[k] = v end
  for k in pairs(first) do first[k] = "changed" end
  local second = row.get(page, font)
  T.truthy(not rawequal(first, second), "a new table")
  T.eq(second, copy)
  doc:Free()
end)

T.case("the dash list has eight numbers at elements 1 to 8 and no element 0", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  page:SetDash({ [0] = 7, 8, 9, 10 }, 3)
  local ptn = page:GetDash().ptn
  T.eq(#ptn, 8)
  T.eq(ptn[0], nil)
  T.eq(ptn, { 7, 8, 9, 10, 0, 0, 0, 0 })
  doc:Free()
end)

T.case("text width fields are integers of libHaru's measure", function()
  local doc = pdf.CreateDocument()
  local font = doc:GetFont("Courier")  -- every glyph is 600 units wide
  local w = font:TextWidth("ab cd e", 7)
  T.eq(w, { numchars = 7, numwords = 3, numspace = 2, width = 7 * 600 })
  doc:Free()
end)

T.run()
