-- libHaru's memory failing: every allocation of a small document's life, one
-- at a time. Each failure ends as nil or a script error, never a crash, and
-- no file is left behind.
local T = require("testing")

-- Run in a process of its own, whose exit the leak checker of the sanitizer
-- build and the test host's own count of what the plugin gave back both
-- judge: a refused allocation is served from the plugin's reserve, so
-- libHaru takes none of its failure paths, on which it loses blocks.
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
  local code, output = T.host_run { code = child, args = { directory } }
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

-- Every feature area, each document of sweeps.lua: libHaru's allocations
-- fail one at a time (a step that makes very many is sampled; the valgrind
-- pass samples more thinly). The host's refusal is answered from the
-- plugin's reserve, so libHaru neither writes through a null pointer nor
-- uses memory it freed on its failure paths; the command raises libHaru's
-- memory error and the document then refuses all but Free. No libHaru
-- block stays behind, not even at exit (the leak checker is on here).
local LIMIT = tonumber(os.getenv("LEAFPRESS_SWEEP_LIMIT")) or 400

T.cases("each refused allocation is libHaru's memory error, and frees everything", {
  { name = "drawing" }, { name = "text" }, { name = "truetype" }, { name = "fonts" }, { name = "encoders" },
  { name = "extgstates" }, { name = "outlines" }, { name = "hostfonts" }, { name = "properties", password = "user" },
  { name = "images" }, { name = "annotations" }, { name = "destinations" },
  { name = "annotprops" },
}, function(row)
  local directory = T.tmp("sweep-" .. row.name)
  os.execute("mkdir " .. T.quote(directory))
  local code, output = T.host_run { script = T.source("tests/lua/lib/sweep_child.lua"),
    args = { row.name, directory, LIMIT } }
  T.eq(code, 0, output)
  local total, attempts = output:match("swept: allocations (%d+), attempts (%d+)")
  T.truthy(total and tonumber(attempts) > 40, output)
  local lines, memory = 0, 0
  for line in output:gmatch("[^\n]+") do
    local step, n, outcome, left = line:match("^(%w+) (%d+) (.-) (%-?%d+)$")
    T.truthy(step or line:match("^swept: "), "unexpected output: " .. line)
    if not step then goto next end
    lines = lines + 1
    local where = step .. " allocation " .. n
    T.truthy(outcome == "memory" or (outcome == "none" and step == "create"), where .. ": " .. outcome)
    T.eq(tonumber(left), 0, where .. ": libHaru's blocks left")
    if outcome == "memory" then memory = memory + 1 end
    ::next::
  end
  T.eq(lines, tonumber(attempts), output)
  T.truthy(memory > lines // 2, memory .. " of " .. lines)
  T.qpdf_check(directory .. "/probe.pdf", row.password)
  local listing = io.popen("ls -A " .. T.quote(directory)):read("a")
  T.eq(listing, "probe.pdf\n", "only the probe's file: no failed save replaced its target")
end)

T.case("a document whose memory ran out refuses all work but Free", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local font = doc:GetFont("Helvetica")
  host.set { failAllocTag = "clib", failAllocAt = host.counters().allocations.clib + 1 }
  T.raises(function() doc:AddPage() end, "Memory allocation failed.", true)
  host.reset()
  T.raises(function() page:SetLineWidth(2) end, "Memory allocation failed.", true)
  T.raises(function() doc:AddPage() end, "Memory allocation failed.", true)
  T.raises(function() doc:SaveToFile(T.tmp("refused.pdf")) end, "Memory allocation failed.", true)
  T.raises(function() font:TextWidth("x", 1) end, "Memory allocation failed.", true)
  T.truthy(not T.exists(T.tmp("refused.pdf")), "nothing was saved")
  local live = host.counters().clibLiveBlocks
  doc:Free()
  T.truthy(host.counters().clibLiveBlocks < live, "Free still frees")
  -- Other documents go on.
  local other = pdf.CreateDocument()
  other:AddPage():SetLineWidth(2)
  T.eq(other:SaveToFile(T.tmp("other.pdf")), 0)
  T.qpdf_check(T.tmp("other.pdf"))
  other:Free()
end)

T.run()
