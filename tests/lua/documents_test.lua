-- Documents: creating, saving, freeing, the error state, pdf.IsPDF.
local T = require("testing")
local P = require("pdftest")
local R = require("readers")

T.case("GetVersion reports the linked libHaru", function()
  T.eq(pdf.GetVersion(), "2.3.0")
  T.eq(HPDF_VERSION_TEXT, pdf.GetVersion())
end)

T.cases("IsPDF looks at the first four bytes", {
  { name = "empty", bytes = "", answer = 0 },
  { name = "just the marker", bytes = "%PDF", answer = 1 },
  { name = "a header", bytes = "%PDF-1.7\n%\226\227\n", answer = 1 },
  { name = "lower case", bytes = "%pdf-1.4", answer = 0 },
  { name = "too short", bytes = "%PD", answer = 0 },
  { name = "something before", bytes = " %PDF-1.4", answer = 0 },
}, function(row)
  T.eq(pdf.IsPDF(P.write_file(T.tmp("probe"), row.bytes)), row.answer)
end)

T.case("IsPDF of a file that cannot be opened raises with its name", function()
  local missing = T.tmp("no-such-file.pdf")
  local message = T.raises(function() pdf.IsPDF(missing) end, "Error opening PDF document " .. missing, true)
  T.truthy(message:find("^documents_test.lua:%d+: ") or message:find("documents_test.lua:%d+: "), message)
  T.raises(function() pdf.IsPDF() end, "bad argument #1 to 'IsPDF'", true)
  T.raises(function() pdf.IsPDF({}) end, "bad argument #1", true)
  T.raises(function() pdf.IsPDF("a\0b") end, "bad argument #1", true)
end)

T.case("a new document saves as a PDF 1.3 file once it has a page", function()
  local doc = pdf.CreateDocument()
  T.eq(type(doc), "userdata")
  T.eq(doc:GetError(), 0)
  T.eq(doc:GetErrorDetail(), 0)
  doc:AddPage()
  local path = T.tmp("one-page.pdf")
  T.eq(doc:SaveToFile(path), 0)
  R.check(path)
  T.eq(pdf.IsPDF(path), 1)
  T.eq(T.readfile(path):sub(1, 8), "%PDF-1.3")
  local snapshot = inspect.open(path)
  T.eq(snapshot.root.Type, "/Catalog")
  T.eq(#snapshot.pages, 1)
  T.truthy(snapshot.trailer.Info.Producer:find("2.3.0", 1, true), snapshot.trailer.Info.Producer)
  doc:Free()
end)

-- PDF readers open no file without a page (poppler gives up on a page
-- count of 0, MuPDF calls the page tree malformed).
T.case("a document without a page is refused at save and the old file stays", function()
  local path = T.tmp("kept-empty.pdf")
  local old = pdf.CreateDocument()
  old:AddPage()
  T.eq(old:SaveToFile(path), 0)
  old:Free()
  local before = T.readfile(path)
  local doc = pdf.CreateDocument()
  P.haru_fails(doc, HPDF_INVALID_DOCUMENT_STATE, doc.SaveToFile, doc, path)
  T.eq(T.readfile(path), before)
  T.truthy(not T.exists(T.tmp("never.pdf")), "no file before the refusal")
  host.set { raiseErrors = 0 }
  local status = doc:SaveToFile(T.tmp("never.pdf"))
  host.reset()
  T.eq(status, HPDF_INVALID_DOCUMENT_STATE)
  doc:ResetError()
  T.truthy(not T.exists(T.tmp("never.pdf")), "nothing written for a document without a page")
  T.eq(host.counters().openFiles, 0)
  -- Refused as often as it is asked, and saved once it has a page.
  P.haru_fails(doc, HPDF_INVALID_DOCUMENT_STATE, doc.SaveToFile, doc, path)
  doc:AddPage()
  T.eq(doc:SaveToFile(path), 0)
  R.check(path)
  doc:Free()
end)

T.case("Free is idempotent and leaves a null document", function()
  local doc = pdf.CreateDocument()
  doc:Free()
  doc:Free()
  T.eq(doc:GetError(), HPDF_INVALID_DOCUMENT)
  T.eq(doc:GetErrorDetail(), HPDF_INVALID_DOCUMENT)
  T.eq(doc:SaveToFile(T.tmp("freed.pdf")), HPDF_INVALID_DOCUMENT)
  doc:ResetError()
  T.truthy(not T.exists(T.tmp("freed.pdf")), "nothing written for a freed document")
  -- Called as plain functions with nil: the same null document.
  T.eq(doc.GetError(nil), HPDF_INVALID_DOCUMENT)
  T.eq(doc.SaveToFile(nil, T.tmp("nil.pdf")), HPDF_INVALID_DOCUMENT)
  doc.Free(nil)
end)

T.case("libHaru's memory goes back to the host when documents go", function()
  collectgarbage()
  local before = host.counters().clibLiveBytes
  local a, b = pdf.CreateDocument(), pdf.CreateDocument()
  T.truthy(host.counters().clibLiveBytes > before, "documents take libHaru memory from the host")
  a:Free()
  a, b = nil, nil
  collectgarbage()
  collectgarbage()
  T.eq(host.counters().clibLiveBytes, before)
end)

T.case("a file that cannot be opened for saving raises libHaru's message", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  local message = T.raises(function() doc:SaveToFile((T.tmp("no-such-dir") .. "/x.pdf")) end,
    "Cannot open a file. (Detailed code is set.) (detail ", true)
  T.truthy(message:find("documents_test.lua:%d+: Cannot open"), message)
  T.eq(message:sub(-1), "\n")
  T.eq(doc:GetError(), HPDF_FILE_OPEN_ERROR)
  -- The recorded error blocks the document until it is reset.
  T.raises(function() doc:SaveToFile(T.tmp("blocked.pdf")) end,
    "An invalid document handle was set. (detail 0)\n", true)
  T.eq(doc:GetError(), HPDF_INVALID_DOCUMENT)
  doc:ResetError()
  T.eq(doc:GetError(), 0)
  T.eq(doc:SaveToFile(T.tmp("after-reset.pdf")), 0)
  T.qpdf_check(T.tmp("after-reset.pdf"))
  doc:Free()
end)

T.case("a short write raises 4118 and keeps the old file", function()
  local path = T.tmp("kept.pdf")
  local doc = pdf.CreateDocument()
  doc:AddPage()
  T.eq(doc:SaveToFile(path), 0)
  local old = T.readfile(path)
  host.set { shortWriteAfter = 100 }
  T.raises(function() doc:SaveToFile(path) end, "File processing failed. (Detailed code is set.)", true)
  host.reset()
  T.eq(doc:GetError(), HPDF_FILE_IO_ERROR)
  T.eq(T.readfile(path), old)
  T.eq(host.counters().openFiles, 0)
  doc:Free()
end)

T.case("a host that forbids raising gets libHaru's status", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  host.set { raiseErrors = 0 }
  local status = doc:SaveToFile((T.tmp("no-such-dir") .. "/y.pdf"))
  host.reset()
  T.eq(status, HPDF_FILE_OPEN_ERROR)
  T.eq(doc:GetError(), HPDF_FILE_OPEN_ERROR)
  doc:Free()
end)

T.case("errors are raised on the caller's state, whoever created the document", function()
  local made = coroutine.wrap(function() return pdf.CreateDocument() end)()
  local waiting
  local suspended = coroutine.create(function()
    waiting = pdf.CreateDocument()
    coroutine.yield()
  end)
  coroutine.resume(suspended)
  local outside = pdf.CreateDocument()
  for _, doc in ipairs { made, waiting, outside } do doc:AddPage() end
  for _, doc in ipairs { made, waiting } do
    T.raises(function() doc:SaveToFile((T.tmp("no-such-dir") .. "/z.pdf")) end, "Cannot open a file.", true)
    doc:ResetError()
  end
  -- And inside a coroutine, for a document made outside it.
  local ok, message = coroutine.resume(coroutine.create(function()
    outside:SaveToFile((T.tmp("no-such-dir") .. "/w.pdf"))
  end))
  T.eq(ok, false)
  T.truthy(tostring(message):find("Cannot open a file.", 1, true), message)
  made:Free()
  waiting:Free()
  outside:Free()
end)

T.case("SaveToFile needs a name", function()
  local doc = pdf.CreateDocument()
  T.raises(function() doc:SaveToFile() end, "bad argument #2 to 'SaveToFile' (string expected, got no value)", true)
  T.raises(function() doc:SaveToFile({}) end, "bad argument #2", true)
  doc:Free()
end)

T.run()
