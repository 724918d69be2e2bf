-- Helpers the Lua tests share: documents to start from, saving with the
-- reader gate, a page's content-stream operators, and libHaru's refusals.
--
--   local P = require("pdftest")
--   local doc, page = P.new_page()
--   page:SetLineWidth(2)
--   T.eq(P.op_lines(P.save(doc, "width.pdf")), { "w 2" })
--
-- A failing check in here names the line of the test that called it.

local T = require("testing")
local R = require("readers")
T.helper_file()

local P = {}

---------------------------------------------------------------------------
-- Documents and files

-- A new document and its first page.
function P.new_page()
  local doc = pdf.CreateDocument()
  return doc, doc:AddPage()
end

-- A new document, its first page and its Helvetica, for text.
function P.text_page()
  local doc, page = P.new_page()
  return doc, page, doc:GetFont("Helvetica")
end

-- Saves to T.tmp(name), checks the file with the reader gate
-- (tests/lua/lib/readers.lua) and answers its snapshot.
function P.save(doc, name)
  local path = T.tmp(name)
  T.eq(doc:SaveToFile(path), 0, "SaveToFile")
  R.check(path)
  return inspect.open(path)
end

-- Writes data to path, replacing what was there; answers the path.
-- A page showing each {font, text} on a line of its own.
function P.show_lines(doc, lines)
  local page = doc:AddPage()
  page:BeginText()
  for i, line in ipairs(lines) do
    page:SetFontAndSize(line[1], 14)
    T.eq(page:TextOut(40, 800 - 24 * i, line[2]), 0)
  end
  page:EndText()
  return page
end

-- The lines pdftotext reads from a file of the run's folder, trimmed.
function P.text_lines(name)
  local lines = {}
  for line in T.pdftotext(T.tmp(name)):gmatch("[^\n]+") do
    local trimmed = line:match("^%s*(.-)%s*$")
    if trimmed ~= "" then lines[#lines + 1] = trimmed end
  end
  return lines
end

function P.write_file(path, data)
  local f = assert(io.open(path, "wb"))
  f:write(data)
  f:close()
  return path
end

-- Values that libHaru takes for no page, each with the status a page
-- method answers for it: a null object for nil and for the pages of a freed
-- or collected document, an invalid page for a handle of another kind.
-- make(doc) builds the value, with doc a live document.
P.UNUSABLE_PAGES = {
  { name = "nil", make = function() return nil end, status = HPDF_INVALID_OBJECT },
  { name = "document handle", make = function(doc) return doc end, status = HPDF_INVALID_PAGE },
  { name = "font handle", make = function(doc) return doc:GetFont("Helvetica") end, status = HPDF_INVALID_PAGE },
  { name = "encoder handle", make = function(doc) return doc:GetEncoder("StandardEncoding") end,
    status = HPDF_INVALID_PAGE },
  { name = "extgstate handle", make = function(doc) return doc:CreateExtGState() end, status = HPDF_INVALID_PAGE },
  { name = "destination handle", make = function(doc) return doc:GetPageByIndex(0):CreateDestination() end,
    status = HPDF_INVALID_PAGE },
  { name = "page of a freed document", make = function()
      local other = pdf.CreateDocument()
      local page = other:AddPage()
      other:Free()
      return page
    end, status = HPDF_INVALID_OBJECT },
  { name = "page of a collected document", make = function()
      local page = pdf.CreateDocument():AddPage()
      collectgarbage(); collectgarbage()
      return page
    end, status = HPDF_INVALID_OBJECT },
}

---------------------------------------------------------------------------
-- Readers no one here wrote

local json = require("json")

-- What MuPDF reads of a file (tests/lua/lib/reader.js): a list of pages,
-- each { annots = { {type, contents} }, widgets = { {rect} },
-- links = { {uri, page} } }, a link's page counted from 1.
function P.mupdf_view(path)
  local script = T.source("tests/lua/lib/reader.js")
  return json.decode(T.tool_output("mutool run " .. path,
    "mutool run " .. T.quote(script) .. " " .. T.quote(path))).pages
end

-- The outline as qpdf's outline helper reads it (qpdf --json): a list of
-- entries { title, open, destpageposfrom1, dest, kids }.
function P.qpdf_outlines(path)
  return json.decode(T.tool_output("qpdf --json " .. path,
    "qpdf --json --json-key=outlines " .. T.quote(path))).outlines
end

---------------------------------------------------------------------------
-- Content streams

-- The operators of a snapshot's page (default 1) as lists {op, operand, ...}.
function P.ops_of(snapshot, index)
  local list = {}
  for i, o in ipairs(snapshot.pages[index or 1].ops) do list[i] = { o.op, table.unpack(o.args) } end
  return list
end

-- The operators of a snapshot's page (default 1) as "op operand ..." lines;
-- an array operand reads "[a b c]".
function P.op_lines(snapshot, index)
  local lines = {}
  for _, o in ipairs(snapshot.pages[index or 1].ops) do
    local words = { o.op }
    for _, a in ipairs(o.args) do
      if type(a) == "table" then
        local items = {}
        for i, v in ipairs(a) do items[i] = tostring(v) end
        words[#words + 1] = "[" .. table.concat(items, " ") .. "]"
      else
        words[#words + 1] = tostring(a)
      end
    end
    lines[#lines + 1] = table.concat(words, " ")
  end
  return lines
end

---------------------------------------------------------------------------
-- libHaru's refusals

-- Calls fn(...), which must raise libHaru's error and leave code recorded
-- in doc; clears the record (libHaru keeps it in force) and answers the
-- message.
function P.haru_fails(doc, code, fn, ...)
  local args = table.pack(...)
  local message = T.raises(function() return fn(table.unpack(args, 1, args.n)) end)
  T.eq(doc:GetError(), code, "recorded code for " .. message)
  doc:ResetError()
  return message
end

-- Runs each {fn, code} of calls with raising turned off: fn must answer
-- code as its status (or, with answers_nil, exactly one nil) and leave it
-- recorded in doc, which is cleared after each call. The host's knobs are
-- reset even when a call raises.
function P.check_unraised_refusals(doc, calls, answers_nil)
  local answers, recorded = {}, {}
  host.set({ raiseErrors = 0 })
  local ok, err = pcall(function()
    for i, c in ipairs(calls) do
      answers[i] = table.pack(c[1]())
      recorded[i] = doc:GetError()
      doc:ResetError()
    end
  end)
  host.reset()
  if not ok then error(err, 0) end
  for i, c in ipairs(calls) do
    if answers_nil then T.eq(answers[i], { n = 1 }, "answer of call " .. i)
    else T.eq(answers[i][1], c[2], "status of call " .. i) end
    T.eq(recorded[i], c[2], "code recorded by call " .. i)
  end
end

return P
