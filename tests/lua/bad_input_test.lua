-- Every method, called with arguments of every wrong sort, on every kind
-- of object, with the page in each graphics mode (a setter that works only
-- inside a text object sees its bad values only there): each call answers
-- or raises a script error, never crashes (the sanitizer build runs this
-- too), and the documents it leaves behind still save as valid files.
local T = require("testing")

local nan = 0 / 0

-- The objects a script can hold, from a document that stays alive and from
-- one that is freed before the calls.
local function objects()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local set = {
    doc = doc,
    page = page,
    font = doc:GetFont("Helvetica"),
    encoder = doc:GetEncoder("WinAnsiEncoding"),
    extgs = doc:CreateExtGState(),
    outline = doc:CreateOutline(nil, "entry", nil),
    file = doc:AttachFile(T.source("examples/hello.lua")),
    dest = page:CreateDestination(),
    annot = page:CreateTextAnnot({ left = 0, bottom = 0, right = 10, top = 10 }, "note", nil),
  }
  local block = AllocMem(12)
  set.image = doc:CreateImageFromMem(block, 2, 2, HPDF_CS_DEVICE_RGB, 8)
  FreeMem(block)
  local gone = pdf.CreateDocument()
  set.gone_page = gone:AddPage()
  set.gone_font = gone:GetFont("Courier")
  set.gone_dest = set.gone_page:CreateDestination()
  set.gone_annot = set.gone_page:CreateLineAnnot("line", nil)
  gone:Free()
  return set
end

-- The only strings are the empty one and a path of the test's own, since
-- SaveToFile writes wherever it is told.
local function values(set, path)
  return table.pack(
    nil, 0, -1, 2.9, 1e12, -1e12, nan, math.huge, -math.huge, "", path, {}, { 3, 2 },
    { [0] = 3, 2 }, { left = 0, bottom = 0, right = 10, top = 10 }, io.stdout, AllocMem(8), print,
    set.doc, set.page, set.font, set.encoder, set.extgs, set.outline, set.file, set.image, set.dest, set.annot,
    set.gone_page, set.gone_font, set.gone_dest, set.gone_annot)
end

-- Argument lists: each value alone, and in a few longer lists that put it
-- at every position up to the seventh; two of them after a rectangle, as
-- the annotation creators take it.
local RECT = { left = 0, bottom = 0, right = 10, top = 10 }
local function argument_lists(pool)
  local lists = { {} }
  for i = 1, pool.n do
    local v = pool[i]
    lists[#lists + 1] = { n = 1, v }
    lists[#lists + 1] = { n = 2, 1, v }
    lists[#lists + 1] = { n = 6, v, 1, 1, v, 1, v }
    lists[#lists + 1] = { n = 6, 1, v, 10, 20, v, 1 }
    lists[#lists + 1] = { n = 6, 100, 100, v, 0, 90, v }
    lists[#lists + 1] = { n = 4, RECT, "t", v, 3 }
    lists[#lists + 1] = { n = 4, RECT, v, "t", nil }
  end
  return lists
end

local function methods_of(handle)
  local names = {}
  for name in pairs(debug.getmetatable(handle).__index) do names[#names + 1] = name end
  table.sort(names)
  return names
end

-- Under valgrind (the pass sets LEAFPRESS_SWEEP_LIMIT), inside a path and a
-- text object only the page's methods are swept again: no other library
-- looks at the page's mode.
local thin = os.getenv("LEAFPRESS_SWEEP_LIMIT") ~= nil

-- Brings the page from whatever mode a call left it in to the one wanted.
local function enter(page, mode)
  local now = page:GetGMode()
  if now == mode then return end
  if now == HPDF_GMODE_TEXT_OBJECT then page:EndText()
  elseif now ~= HPDF_GMODE_PAGE_DESCRIPTION then page:EndPath() end
  if mode == HPDF_GMODE_TEXT_OBJECT then page:BeginText()
  elseif mode == HPDF_GMODE_PATH_OBJECT then page:MoveTo(0, 0) end
end

T.cases("wrong arguments never crash a method", {
  { name = "in the page description", mode = HPDF_GMODE_PAGE_DESCRIPTION },
  { name = "inside a path", mode = HPDF_GMODE_PATH_OBJECT },
  { name = "inside a text object", mode = HPDF_GMODE_TEXT_OBJECT },
}, function(row)
  local set = objects()
  local path = T.tmp("sweep.pdf")
  local pool = values(set, path)
  local lists = argument_lists(pool)
  local selves = { set.doc, set.page, set.font, set.encoder, set.extgs, set.outline, set.image, set.dest, set.annot,
    set.gone_page, set.gone_dest, set.gone_annot, nil }
  local kinds = { "doc", "page", "font", "encoder", "extgs", "outline", "image", "dest", "annot" }
  if thin and row.mode ~= HPDF_GMODE_PAGE_DESCRIPTION then kinds = { "page" } end
  local calls, raised = 0, 0
  enter(set.page, row.mode)
  for _, kind in ipairs(kinds) do
    local library = debug.getmetatable(set[kind]).__index
    for _, name in ipairs(methods_of(set[kind])) do
      -- Free ends the document all the others use, and SaveToFile would
      -- write wherever a number turned into a name points.
      if name ~= "Free" and name ~= "SaveToFile" then
        for s = 1, #selves + 1 do -- the last one is nil
          for _, list in ipairs(lists) do
            local ok, message = pcall(library[name], selves[s], table.unpack(list, 1, list.n or 0))
            calls = calls + 1
            if not ok then
              raised = raised + 1
              -- Called straight from pcall, a C function has no script line to name.
              T.truthy(type(message) == "string" and #message > 0, kind .. ":" .. name .. " raised " .. tostring(message))
            end
            set.doc:ResetError()
            enter(set.page, row.mode)
          end
        end
        if set.page:GetGMode() ~= row.mode then T.eq(set.page:GetGMode(), row.mode, "the mode after " .. name) end
      end
    end
  end
  T.truthy(calls > 10000 and raised > 0 and raised < calls, calls .. " calls, " .. raised .. " raised")
  enter(set.page, HPDF_GMODE_PAGE_DESCRIPTION)
  -- The sweep protected the document with passwords made of its values:
  -- known ones let qpdf read what it wrote.
  T.eq(set.doc:SetPassword("sweep owner", "sweep user"), 0)
  local saved = T.tmp("after-sweep.pdf")
  T.eq(set.doc:SaveToFile(saved), 0)
  T.qpdf_check(saved, "sweep user")
  set.doc:Free()
end)

T.run()
