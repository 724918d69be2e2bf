-- The stand-in host's own rules, as scripts meet them: it is at least as
-- strict as the real host.
local T = require("testing")

T.case("the plugin's metatables are locked against scripts", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  for _, handle in ipairs { doc, page, doc:GetFont("Helvetica"), doc:CreateExtGState() } do
    T.eq(getmetatable(handle), "locked", tostring(handle))
    T.raises(function() setmetatable(handle, {}) end, "table expected", true)
  end
  -- What getmetatable answers cannot dress up a userdata of another kind.
  T.raises(function() debug.setmetatable(io.stdout, getmetatable(page)) end, "nil or table expected", true)
  T.eq(getmetatable(io.stdout).__name, "FILE*")
  -- The methods still work through the locked metatable.
  T.eq(page:GetWidth(), doc:AddPage():GetWidth())
  doc:Free()
end)

T.run()
