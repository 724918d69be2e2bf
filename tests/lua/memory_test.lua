-- libHaru's memory failing: every allocation of a small document's life, one
-- at a time. Each failure ends as nil or a script error, never a crash, and
-- no file is left behind.
local T = require("testing")

-- Run in a process of its own: libHaru loses some of its blocks when an
-- allocation fails (in AddPage, for one), which the leak checker of the
-- sanitizer build would report at exit; that is libHaru's, not what this
-- test is about.
local child = [[
local directory = arg[1]
local function work(path)
  local doc = pdf.CreateDocument()
  if not doc then return "no document" end
  local ok, message = pcall(function()
    local page = doc:AddPage()
    page:SetLineWidth(2)
    page:MoveTo(10, 10)
    page:LineTo(100, 100)
    page:Stroke()
    page:BeginText()
    page:SetFontAndSize(doc:GetFont("Helvetica"), 12)
    page:TextOut(10, 10, "hello")
    page:EndText()
    assert(doc:SaveToFile(path) == 0)
  end)
  doc:Free()
  return ok and "saved" or message
end

local start = host.counters().allocations.clib or 0
assert(work(directory .. "/probe.pdf") == "saved")
local needed = host.counters().allocations.clib - start
for n = 1, needed do
  local before = host.counters().allocations.clib
  host.set { failAllocTag = "clib", failAllocAt = before + n }
  local outcome = work(directory .. "/out.pdf")
  host.reset()
  print(outcome:match("Memory allocation failed") and "memory" or outcome:match("^no document") and "none"
    or outcome == "saved" and "saved" or "other")
end
print("allocations " .. needed)
]]

T.case("every failing allocation is answered, and nothing stays behind", function()
  local directory = T.tmp("memory")
  os.execute("mkdir " .. T.quote(directory))
  local code, output = T.host_run { code = child, args = { directory }, env = { ASAN_OPTIONS = "detect_leaks=0" } }
  T.eq(code, 0, output)
  local seen = {}
  for line in output:gmatch("[^\n]+") do seen[line] = (seen[line] or 0) + 1 end
  local needed = tonumber(output:match("allocations (%d+)"))
  T.truthy(needed and needed > 50, output)
  T.truthy(seen.none and seen.memory, "both kinds of outcome: " .. output)
  T.eq((seen.none or 0) + (seen.memory or 0) + (seen.saved or 0) + (seen.other or 0), needed)
  -- A save that failed leaves no half-written file beside its target.
  local listing = io.popen("ls -A " .. T.quote(directory)):read("a")
  T.truthy(not listing:find("tessary-save", 1, true), listing)
end)

T.run()
