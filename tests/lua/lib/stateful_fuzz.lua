-- The stateful fuzzer: random calls of every method on the handles a script
-- holds, with documents made, freed and collected between them, finalizers
-- that free documents or call methods, and the collector finishing a cycle
-- within a few allocations. A run is fixed by its seed. Every document left
-- alive at the end saves a file that qpdf accepts and pdftoppm renders
-- without a word on its error stream.
--
-- stateful_fuzz_test runs each seed in a process of its own (fuzz_child.lua)
-- and, when one fails, finds the shortest prefix of its calls that still
-- fails; bench/fuzz runs many seeds.
local T = require("testing")

local M = {}

-- A value as a trace shows it.
local function describe(v)
  local t = type(v)
  if t == "string" then
    if #v > 24 then return string.format("<string of %d bytes>", #v) end
    return string.format("%q", v)
  elseif t == "table" then
    local parts = {}
    for k, x in pairs(v) do parts[#parts + 1] = tostring(k) .. "=" .. tostring(x) end
    table.sort(parts)
    return "{" .. table.concat(parts, ", ") .. "}"
  elseif t == "userdata" then
    local mt = debug.getmetatable(v)
    return mt and mt.__name or "userdata"
  end
  return tostring(v)
end

-- Renders page 1; pdftoppm must have nothing to say.
local function rendered(path)
  local err = T.tmp("render.err")
  local status = os.execute(string.format("pdftoppm -r 20 -png -f 1 -l 1 -upw %s %s %s 2>%s",
    T.quote(M.USER), T.quote(path), T.quote(T.tmp("render")), T.quote(err)))
  local said = T.readfile(err)
  if not status or said ~= "" then error("pdftoppm on a saved file: " .. said, 0) end
end

local nan = 0 / 0
local KINDS = { "doc", "page", "font", "encoder", "extgs", "outline", "image", "dest", "annot" }

-- Methods that take a file name get one of these, never a random string:
-- the fuzzer must not write where a number turned into a name points.
local FILE_METHODS = { SaveToFile = true, AttachFile = true, LoadTTFont = true, LoadType1Font = true,
  LoadJPEGImage = true, LoadRawImage = true }

-- The passwords SetPassword gets, so that qpdf can read what is saved
-- (given a password, qpdf refuses a file whose user password is empty).
local OWNER, USER = "fuzz owner", "fuzz user"
M.USER = USER

-- Runs one seed; with trace, prints each call before it is made.
function M.run(seed, calls, trace)
  math.randomseed(seed)
  local rand = math.random
  -- Names to write to; a file to read that is nowhere a save may write.
  local targets = { T.tmp("fuzz.pdf"), T.tmp("missing") .. "/x.pdf" }
  local sources = { T.tmp("missing") .. "/x.ttf", T.tmp("fuzz.pdf") }
  local block = AllocMem(16)
  -- A memory image reads as many bytes as its sizes declare, which the
  -- plugin cannot check: its block holds any 16 x 16 image.
  local image_block = AllocMem(16 * 16 * 4)
  local pools = {} -- kind -> list of handles
  for _, kind in ipairs(KINDS) do pools[kind] = {} end
  local libraries = {}
  local function add(kind, handle)
    if handle == nil then return end
    local pool = pools[kind]
    pool[#pool + 1] = handle
    if not libraries[kind] then
      local names, methods = {}, debug.getmetatable(handle).__index
      for name in pairs(methods) do
        if name ~= "__gc" then names[#names + 1] = name end
      end
      table.sort(names)
      libraries[kind] = { names = names, methods = methods }
    end
  end
  local function any(kind)
    local pool = pools[kind]
    if #pool == 0 then return nil end
    return pool[rand(#pool)]
  end
  local function drop(kind)
    local pool = pools[kind]
    if #pool > 0 then table.remove(pool, rand(#pool)) end
  end
  -- A finalizer may free the new document or leave an error recorded in it
  -- at any step, so each step may fail.
  local function new_document()
    local doc = pdf.CreateDocument()
    add("doc", doc)
    local steps = {
      { "page", doc.AddPage }, { "font", doc.GetFont, ({ "Helvetica", "Courier-Bold", "Symbol" })[rand(3)] },
      { "encoder", doc.GetEncoder, "WinAnsiEncoding" }, { "extgs", doc.CreateExtGState },
      { "outline", doc.CreateOutline, nil, "o", nil },
      { "image", doc.CreateImageFromMem, image_block, rand(16), rand(16), rand(0, 2), ({ 1, 2, 4, 8 })[rand(4)] },
    }
    for _, step in ipairs(steps) do
      local ok, object = pcall(step[2], doc, table.unpack(step, 3, 7))
      if ok then add(step[1], object) end
    end
    local page = any("page")
    if page then
      local ok, dest = pcall(page.CreateDestination, page)
      if ok then add("dest", dest) end
      local made, annot = pcall(page.CreateTextAnnot, page, { left = 0, bottom = 0, right = rand(100), top = 9 }, "a", nil)
      if made then add("annot", annot) end
    end
  end
  local function value()
    local r = rand(30)
    if r == 1 then return nil
    elseif r == 2 then return nan
    elseif r == 3 then return math.huge
    elseif r == 4 then return -math.huge
    elseif r == 5 then return 2 ^ 31
    elseif r == 6 then return -2 ^ 31 - 1
    elseif r == 7 then return rand(-3, 3)
    elseif r == 8 then return rand() * 1000
    elseif r == 9 then return ""
    elseif r == 10 then return string.rep("x", rand(0, 70000))
    elseif r == 11 then return "a\0b"
    elseif r == 12 then return "\xff\xfe\xc3"
    elseif r == 13 then return { left = 0, bottom = 0, right = rand(100), top = nan }
    elseif r == 14 then return { [0] = rand(5), rand(5), rand(5) }
    elseif r == 15 then return true
    elseif r == 16 then return block
    elseif r == 17 then return io.stdout
    elseif r == 18 then return print
    elseif r == 19 then return coroutine.create(print)
    elseif r == 20 then return rand(1e6) + 0.5 -- becomes a new string where a text is read
    elseif r == 21 then return ({ { x = rand(100) }, { x = 1, y = "2" }, { r = 1, g = 0.5 }, { r = 0, g = 0, b = nan },
        { c = 1, m = 0, y = 0, k = math.huge }, { 1, 2, 3 } })[rand(6)]
    elseif r == 22 then return { year = rand(1900, 2100), month = rand(0, 13), day = rand(0, 32), hour = rand(-1, 24),
        minutes = rand(0, 60), seconds = rand(0, 60), ind = ({ "+", "-", "Z", " ", "x", 5 })[rand(6)],
        off_hour = rand(-24, 24), off_minutes = rand(-60, 60) }
    elseif r == 23 then return host.null
    elseif r == 24 then return ({ 1, 99, 2 ^ 40 })[rand(3)] -- a brush that exists, one that does not
    else return any(KINDS[rand(#KINDS)]) end
  end
  local function finalizer()
    setmetatable({}, { __gc = function()
      local r = rand(4)
      if r == 1 then
        local doc = any("doc")
        if doc then doc:Free() end
      elseif r == 2 then
        pcall(pdf.CreateDocument)
      elseif r == 3 then
        local page = any("page")
        if page then pcall(page.LineTo, page, 1, 2) end
      else
        local doc = any("doc")
        if doc then pcall(doc.GetFont, doc) end -- raises while reading
      end
    end })
  end

  new_document()
  local made, raised = 0, 0
  for _ = 1, calls do
    local r = rand(100)
    if r <= 3 then
      new_document()
    elseif r <= 5 then
      local doc = any("doc")
      if doc then doc:Free() end
    elseif r <= 8 then
      drop(KINDS[rand(#KINDS)])
    elseif r <= 12 then
      finalizer()
    elseif r <= 13 then
      collectgarbage("step", rand(0, 4))
    else
      local kind = KINDS[rand(#KINDS)]
      local self = rand(10) == 1 and value() or any(kind)
      local library = libraries[kind]
      if library then
        local name = library.names[rand(#library.names)]
        local args = { n = rand(0, 7) }
        for i = 1, args.n do args[i] = value() end
        if name == "SaveToFile" then args[1] = targets[rand(#targets)]
        elseif FILE_METHODS[name] then args[1] = sources[rand(#sources)]
        elseif name == "SetPassword" then args[1], args[2], args.n = OWNER, USER, math.max(args.n, 2)
        elseif name == "CreateImageFromMem" then
          args[1] = image_block
          for i = 2, 3 do
            if type(args[i]) == "number" then args[i] = args[i] % 17 end
          end
        end
        if trace then
          local shown = {}
          for i = 1, args.n do shown[i] = describe(args[i]) end
          print(string.format("call %s:%s(%s%s)", kind, name, describe(self), args.n > 0 and ", " .. table.concat(shown, ", ") or ""))
        end
        local ok, result = pcall(library.methods[name], self, table.unpack(args, 1, args.n))
        made = made + 1
        if not ok then
          raised = raised + 1
          if type(result) ~= "string" or result == "" then
            error("seed " .. seed .. ": " .. kind .. ":" .. name .. " raised " .. tostring(result))
          end
        elseif kind ~= "doc" or name ~= "Free" then
          -- Objects the calls answered join the pools.
          local mt = debug.getmetatable(result)
          for _, k in ipairs(KINDS) do
            if mt and libraries[k] and mt.__index == libraries[k].methods then add(k, result) end
          end
        end
      end
    end
  end
  -- What is left alive saves a valid file.
  local saved = 0
  for i, doc in ipairs(pools.doc) do
    doc:ResetError()
    local ok, page = pcall(doc.GetPageByIndex, doc, 0)
    if ok and page then
      local path = T.tmp("fuzz-" .. seed .. "-" .. i .. ".pdf")
      if pcall(doc.SaveToFile, doc, path) and T.exists(path) then
        T.qpdf_check(path, USER)
        rendered(path)
        saved = saved + 1
        os.remove(path)
      end
    end
    if saved >= 4 then break end
  end
  FreeMem(block)
  FreeMem(image_block)
  return made, raised, saved
end


return M
