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

T.case("a document a finalizer makes while the host closes is freed too", function()
  local code, output = T.host_run { code = [[
    made = setmetatable({}, { __gc = function()
      local doc = pdf.CreateDocument()
      doc:AddPage():SetFontAndSize(doc:GetFont("Helvetica"), 12)
      print("made at close")
    end })
  ]] }
  T.eq(code, 0, output)
  T.eq(output, "made at close\n")
end)

-- Each allocation of the interpreter fails in turn while a small document
-- is made and drawn: each failure is a script error or nothing, and no
-- document stays behind once the collector ran (a document still held by
-- a call that a long jump ended goes at the next command).
T.case("a failing interpreter allocation anywhere in a document's life leaks nothing", function()
  local function work()
    local doc = pdf.CreateDocument()
    local page = doc:AddPage()
    page:SetLineWidth(2)
    page:MoveTo(10, 10)
    page:LineTo(100, 100)
    page:Stroke()
    page:BeginText()
    page:SetFontAndSize(doc:GetFont("Hel" .. "vetica"), 12)
    page:TextOut(10, 10, "hello " .. #tostring(page))
    page:EndText()
    local x, y = page:GetCurrentTextPos()
    local out = { x = x, y = y, width = page:TextWidth("hello"), matrix = page:GetTransMatrix() }
    doc:Free()
    return out
  end
  local function settle()
    work()
    collectgarbage()
    collectgarbage()
  end
  settle()
  local base = host.counters().clibLiveBlocks
  local start = host.counters().luaAllocations
  work()
  local needed = host.counters().luaAllocations - start
  T.truthy(needed >= 8, needed)
  local failed = 0
  for n = 1, needed do
    host.set { failLuaAllocAt = n }
    local ok, message = pcall(work)
    host.reset()
    if not ok then
      failed = failed + 1
      T.eq(message, "not enough memory", "allocation " .. n)
    end
    settle()
    T.eq(host.counters().clibLiveBlocks, base, "libHaru's blocks after failing allocation " .. n)
  end
  T.truthy(failed > 0, "some allocations failed the work")
end)

T.run()
