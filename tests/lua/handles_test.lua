-- Handles: what passes as a handle, and what a handle of a freed document does.
local T = require("testing")
local P = require("pdftest")

local block = AllocMem(16)

T.cases("a value that is no handle is refused with its position", {
  { name = "absent", call = function(doc) return doc.GetError() end, message = "Handle expected in argument 1!" },
  { name = "number", call = function(doc) return doc.GetError(0) end, message = "Handle expected in argument 1!" },
  { name = "string", call = function(doc) return doc.GetError("doc") end, message = "Handle expected in argument 1!" },
  { name = "table", call = function(doc) return doc.GetError({}) end, message = "Handle expected in argument 1!" },
  { name = "light userdata", call = function(doc) return doc.GetError(block) end, message = "Handle expected in argument 1!" },
  { name = "foreign userdata", call = function(doc) return doc.GetError(io.stdout) end,
    message = "HPDF handle expected in argument 1!" },
  { name = "second position absent", call = function(doc) return doc:InsertPage() end,
    message = "Handle expected in argument 2!" },
  { name = "second position number", call = function(doc) return doc:InsertPage(0) end,
    message = "Handle expected in argument 2!" },
  { name = "second position string", call = function(doc) return doc:InsertPage("page") end,
    message = "Handle expected in argument 2!" },
  { name = "second position foreign", call = function(doc) return doc:InsertPage(io.stderr) end,
    message = "HPDF handle expected in argument 2!" },
}, function(row)
  local doc = pdf.CreateDocument()
  local message = T.raises(function() row.call(doc) end, row.message, true)
  T.truthy(message:find("handles_test.lua:%d+: "), message)
  T.eq(doc:GetError(), 0)
  doc:Free()
end)

T.case("nil reads as a null object without an error", function()
  local doc = pdf.CreateDocument()
  T.eq(doc.GetError(nil), HPDF_INVALID_DOCUMENT)
  T.eq(doc.AddPage(nil), nil)
  doc:Free()
end)

T.case("two handles of one page are two values acting on one page", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  local a, b = doc:GetCurrentPage(), doc:GetCurrentPage()
  T.truthy(not rawequal(a, b), "two distinct userdata")
  T.eq(a:SetWidth(300), 0)
  T.eq(b:GetWidth(), 300)
  T.eq(doc:GetPageByIndex(0):GetWidth(), 300)
  doc:Free()
end)

T.case("Free refuses a handle that is no document and frees nothing", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  T.raises(function() doc.Free(page) end, "Unexpected HPDF handle type in argument 1!", true)
  T.eq(page:SetWidth(200), 0)
  T.eq(page:GetWidth(), 200)
  P.save(doc, "still.pdf")
  doc:Free()
end)

-- What the handle of an object acts like once its document is gone: as nil.
local function expect_null_page(page)
  T.eq(page:GetWidth(), 0)
  T.eq(page:SetWidth(100), HPDF_INVALID_PAGE)
  T.eq(page:MoveTo(1, 2), HPDF_INVALID_OBJECT)
  T.eq(page:GetGStateDepth(), 0)
  T.eq(select("#", page:GetCurrentPos()), 0)
end

T.case("object handles of a freed document act as null", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  doc:Free()
  expect_null_page(page)
  T.eq(doc:AddPage(), nil)
end)

T.case("object handles of a collected document act as null", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  doc = nil
  collectgarbage()
  collectgarbage()
  expect_null_page(page)
end)

T.case("a later document never revives an old handle", function()
  local first = pdf.CreateDocument()
  local old = first:AddPage()
  first:Free()
  for _ = 1, 8 do
    local doc = pdf.CreateDocument()
    doc:AddPage()
    expect_null_page(old)
    doc:Free()
  end
end)

T.case("integers truncate toward zero and clamp to 32 bits", function()
  local nan = 0 / 0
  -- -1e12 clamps to -2147483648, and libHaru writes integers no lower than
  -- its own limit, HPDF_LIMIT_MIN_INT; a first page of 0 it leaves out.
  local rows = { { 2.9, 2 }, { -2.9, -2 }, { 1e12, 2147483647 }, { -1e12, HPDF_LIMIT_MIN_INT }, { nan, nil } }
  local doc = pdf.CreateDocument()
  for i = 1, #rows do doc:AddPage() end
  for i, row in ipairs(rows) do
    T.eq(doc:AddPageLabel(i - 1, HPDF_PAGE_NUM_STYLE_DECIMAL, row[1]), 0)
  end
  local nums = P.save(doc, "labels.pdf").root.PageLabels.Nums
  doc:Free()
  for i, row in ipairs(rows) do
    T.eq(nums[2 * i - 1], i - 1)
    T.eq(nums[2 * i].St, row[2], "first page for " .. tostring(row[1]))
  end
end)

T.case("graphics states still saved are released with the document", function()
  collectgarbage()
  local before = host.counters().clibLiveBytes
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  for _ = 1, 27 do T.eq(page:GSave(), 0) end
  doc:Free()
  T.eq(host.counters().clibLiveBytes, before)
end)

T.run()
