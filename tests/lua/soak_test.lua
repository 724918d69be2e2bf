-- Many documents in one process, and one document as large as libHaru
-- allows: memory stays flat, and the largest document saves a valid file.
local T = require("testing")

local DOCUMENTS = tonumber(os.getenv("LEAFPRESS_SOAK_DOCUMENTS") or "") or 100000

-- The process's resident memory, in KiB.
local function resident()
  for line in io.lines("/proc/self/status") do
    local kib = line:match("^VmRSS:%s+(%d+) kB")
    if kib then return tonumber(kib) end
  end
  error("no VmRSS in /proc/self/status")
end

-- AddressSanitizer keeps freed memory aside, so resident memory says
-- nothing under it; libHaru's live bytes still do.
local sanitized = T.sanitized

local function fill(doc, i)
  local page = doc:AddPage()
  local font = doc:GetFont("Helvetica")
  page:SetLineWidth(1 + i % 3)
  page:MoveTo(10, 10)
  page:LineTo(100, 100 + i % 50)
  page:Stroke()
  page:BeginText()
  page:SetFontAndSize(font, 9)
  page:TextOut(20, 700, "document " .. i)
  page:EndText()
  doc:CreateOutline(nil, "entry " .. i)
end

T.case("documents made, filled and freed keep memory flat", function()
  local early, counted
  -- Without the host's typed userdata test the plugin keeps a table of the
  -- addresses its handles had, which grows until the interpreter's reuse
  -- of memory bounds it: there the first reading waits for that.
  local first = host.documented and DOCUMENTS // 3 or 1000
  for i = 1, DOCUMENTS do
    local doc = pdf.CreateDocument()
    fill(doc, i)
    -- Every tenth is left to the collector instead of Free.
    if i % 10 ~= 0 then doc:Free() end
    if i == first then
      collectgarbage()
      early = resident()
      counted = host.counters().clibLiveBytes
    end
  end
  collectgarbage()
  collectgarbage()
  local late = resident()
  io.stderr:write("resident memory: " .. early .. " KiB at " .. first .. " documents, " .. late .. " KiB at " .. DOCUMENTS .. "\n")
  T.truthy(sanitized() or late <= early * 1.10, "resident memory " .. early .. " KiB at " .. first .. ", " .. late .. " KiB at " .. DOCUMENTS)
  T.truthy(host.counters().clibLiveBytes <= counted, "libHaru holds no more than at the first reading")
end)

T.case("32767 pages, libHaru's limit, save a valid file", function()
  local doc = pdf.CreateDocument()
  doc:SetPagesConfiguration(64)
  local font = doc:GetFont("Helvetica")
  for i = 1, 32767 do
    local page = doc:AddPage()
    page:BeginText()
    page:SetFontAndSize(font, 8)
    page:TextOut(20, 20, tostring(i))
    page:EndText()
  end
  local path = T.tmp("largest.pdf")
  T.eq(doc:SaveToFile(path), 0)
  doc:Free()
  local output = T.qpdf_check(path)
  T.truthy(output:find("No syntax or stream encoding errors", 1, true), output)
  os.remove(path)
end)

T.run()
