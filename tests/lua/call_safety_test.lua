-- A document freed while a call on one of its objects reads its arguments,
-- commands nested in finalizers, and handles whose metatables a script
-- changed. Run under valgrind too: libhpdf is not instrumented.
local T = require("testing")
local P = require("pdftest")

-- Makes the collector finish a cycle within a few allocations, so that
-- reading an argument that allocates runs finalizers.
local function eager_collector(fn)
  collectgarbage("incremental", 0, 100, 6)
  local ok, err = pcall(fn)
  collectgarbage("incremental", 0, 100, 6)
  collectgarbage()
  if not ok then error(err, 0) end
end

-- A number where a text is read is converted to a string: an allocation.
-- A number new to the interpreter each time, so that its text is a new string.
local NUMBER = 12345.5
local serial = 0
local function fresh() serial = serial + 1; return NUMBER + serial end

-- Each row makes an object of a fresh document whose handle is dropped and
-- calls a method on it whose argument reading allocates.
local ROWS = {
  { name = "page", make = function(doc) return doc:AddPage() end,
    call = function(page) return page:TextWidth(fresh()) end },
  { name = "page with a text", make = function(doc)
      local page = doc:AddPage()
      page:SetFontAndSize(doc:GetFont("Helvetica"), 12)
      return page
    end, call = function(page) return page:TextWidth(fresh()) end },
  { name = "font", make = function(doc) return doc:GetFont("Helvetica") end,
    call = function(font) return font:TextWidth(fresh(), 3) end },
  { name = "encoder", make = function(doc) doc:UseJPEncodings(); return doc:GetEncoder("90ms-RKSJ-H") end,
    call = function(encoder) return encoder:GetByteType(fresh(), 2) end },
  { name = "outline", make = function(doc) return doc end,
    call = function(doc) return doc:CreateOutline(nil, fresh()) end },
}

T.cases("a document collected while a method reads its arguments is never used freed", ROWS, function(row)
  eager_collector(function()
    for _ = 1, 200 do
      local object = row.make(pdf.CreateDocument())
      for _ = 1, 20 do
        local ok = pcall(row.call, object)
        if not ok then break end
      end
    end
  end)
end)

T.cases("a finalizer that frees the document during a read leaves the method acting on nil", ROWS, function(row)
  local freed = 0
  eager_collector(function()
    for _ = 1, 100 do
      local doc = pdf.CreateDocument()
      local object = row.make(doc)
      setmetatable({}, { __gc = function() doc:Free(); freed = freed + 1 end })
      for _ = 1, 10 do pcall(row.call, object) end
    end
  end)
  T.truthy(freed > 0, "finalizers ran")
end)

T.case("a raising command nested in a finalizer leaves the outer call's error intact", function()
  local other = pdf.CreateDocument()
  local nested, inside = 0, 0
  eager_collector(function()
    for i = 1, 200 do
      local doc = pdf.CreateDocument()
      local page = doc:AddPage()
      for _ = 1, 5 do
        setmetatable({}, { __gc = function()
          nested = nested + 1
          -- One raises while it reads its arguments, one after libHaru.
          pcall(other.GetFont, other)
          pcall(other.GetFont, other, "NoSuchFont")
          other:ResetError()
        end })
      end
      local before = nested
      -- Outside a text object: libHaru refuses, through the handler. A new
      -- number each time, so that its text is a new string.
      local ok, message = pcall(page.ShowText, page, NUMBER + i)
      if nested > before then inside = inside + 1 end
      T.eq(ok, false, "the outer call raised")
      T.truthy(tostring(message):find("Invalid Graphics mode", 1, true), message)
      T.eq(doc:GetError(), HPDF_PAGE_INVALID_GMODE)
      doc:Free()
    end
  end)
  T.truthy(inside > 0, "finalizers ran inside the outer call")
  other:Free()
end)

T.case("a text longer than libHaru takes still raises after nested calls", function()
  local doc = pdf.CreateDocument()
  local font = doc:GetFont("Helvetica")
  local other = pdf.CreateDocument()
  eager_collector(function()
    for _ = 1, 20 do
      setmetatable({}, { __gc = function() pcall(other.GetFont, other) end })
    end
    local ok, message = pcall(font.TextWidth, font, string.rep("x", 70000), 70000)
    T.eq(ok, false, "refused, not a width of 0")
    T.truthy(tostring(message):find("too long", 1, true), message)
  end)
  doc:Free()
  other:Free()
end)

T.cases("a text holding a zero byte is refused where libHaru takes a C string", {
  { "TextOut", function(doc, page) return page:TextOut(50, 700, "before\0after") end, 4 },
  { "ShowText", function(doc, page) return page:ShowText("a\0") end, 2 },
  { "TextWidth", function(doc, page) return page:TextWidth("\0") end, 2 },
  { "GetFont", function(doc) return doc:GetFont("Helvetica\0-Bold") end, 2 },
  { "GetFont encoding", function(doc) return doc:GetFont("Helvetica", "WinAnsi\0Encoding") end, 3 },
  { "CreateOutline", function(doc) return doc:CreateOutline(nil, "title\0rest") end, 3 },
  { "SetCurrentEncoder", function(doc) return doc:SetCurrentEncoder("\0") end, 2 },
}, function(row)
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  page:BeginText()
  page:SetFontAndSize(doc:GetFont("Helvetica"), 12)
  T.raises(function() row[2](doc, page) end, "Text in argument " .. row[3] .. " holds a zero byte", true)
  T.eq(doc:GetError(), 0, "nothing reached libHaru")
  page:EndText()
  P.save(doc, "zero-byte.pdf")
  doc:Free()
end)

T.case("a userdata given another handle's metatable is not read as that handle", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local stdout_mt = debug.getmetatable(io.stdout)
  debug.setmetatable(io.stdout, debug.getmetatable(page))
  local ok, message = pcall(function() return io.stdout:GetWidth() end)
  debug.setmetatable(io.stdout, stdout_mt)
  T.eq(ok, false)
  T.truthy(message:find("HPDF handle expected in argument 1!", 1, true), message)

  -- A host that tests userdata knows the page only by its own metatable;
  -- without that test the plugin knows it by its block, as a page.
  local page_mt = debug.getmetatable(page)
  debug.setmetatable(page, debug.getmetatable(doc))
  T.raises(function() page:Free() end,
    host.documented and "Unexpected HPDF handle type in argument 1!" or "HPDF handle expected in argument 1!", true)
  debug.setmetatable(page, page_mt)
  T.eq(page:SetWidth(300), 0, "the page still works and its document lives")
  T.eq(page:GetWidth(), 300)

  -- The same once the page has passed a test as a page: what the host
  -- learnt of it goes with its metatable.
  local GetWidth = page_mt.__index.GetWidth
  T.eq(GetWidth(page), 300)
  debug.setmetatable(page, debug.getmetatable(doc))
  if host.documented then
    T.eq(GetWidth(page), 300, "known by its block")
  else
    T.raises(function() GetWidth(page) end, "HPDF handle expected in argument 1!", true)
  end
  debug.setmetatable(page, page_mt)
  T.eq(GetWidth(page), 300)
  P.save(doc, "metatables.pdf")
  doc:Free()
end)

T.case("a foreign userdata at the address of a collected handle is not that handle", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local GetWidth = debug.getmetatable(page).__index.GetWidth
  local address = function(value) return tostring(value):match("0x%x+") end
  -- Pages made and tested, then collected; copies of a live page's bytes
  -- (forged handles, of no metatable) are made until one lands where a
  -- collected page was.
  local addresses = {}
  for _ = 1, 50 do
    local other = doc:AddPage()
    T.eq(GetWidth(other), other:GetWidth())
    addresses[address(other)] = true
  end
  collectgarbage()
  collectgarbage()
  if T.freed_memory_kept_aside() then -- no address comes back there
    doc:Free()
    return
  end
  local kept, found = {}, nil
  for _ = 1, 200 do
    local foreign = host.userdata_like(page)
    kept[#kept + 1] = foreign
    if addresses[address(foreign)] then found = foreign break end
  end
  T.truthy(found, "a foreign block took a page's address")
  if host.documented then
    -- The documented services cannot tell (the guide's differences): the
    -- recorded page is taken, and nothing is read from the block.
    T.eq(GetWidth(found), page:GetWidth())
  else
    T.raises(function() GetWidth(found) end, "HPDF handle expected in argument 1!", true)
  end
  P.save(doc, "foreign-at-address.pdf")
  doc:Free()
end)

T.case("a document whose finalizer was taken away is freed at close, and breaks nothing", function()
  local doc_mt = debug.getmetatable(pdf.CreateDocument())
  local gc = doc_mt.__gc
  doc_mt.__gc = nil
  for _ = 1, 20 do pdf.CreateDocument():AddPage() end
  collectgarbage()
  collectgarbage()
  doc_mt.__gc = gc
  local doc = pdf.CreateDocument()
  doc:AddPage()
  P.save(doc, "after-leak.pdf")
  doc:Free()
end)

T.case("handles of many live documents", function()
  local docs, pages = {}, {}
  for i = 1, 2000 do
    docs[i] = pdf.CreateDocument()
    pages[i] = docs[i]:AddPage()
  end
  for i = 1, 2000, 2 do docs[i]:Free() end
  for i = 1, 2000 do
    T.eq(pages[i]:GetWidth(), i % 2 == 1 and 0 or 595, "page " .. i)
  end
  for i = 2, 2000, 2 do docs[i]:Free() end
end)

T.run()
