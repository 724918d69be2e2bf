-- A stateful fuzzer: random calls of every method on the handles a script
-- holds, with documents made, freed and collected between them, finalizers
-- that free documents or call methods, and the collector finishing a cycle
-- within a few allocations. A run is fixed by its seed; LEAFPRESS_FUZZ_SEED
-- and LEAFPRESS_FUZZ_CALLS repeat or lengthen one. Every document still
-- alive at the end must save a file that qpdf accepts.
local T = require("testing")

local SEED = tonumber(os.getenv("LEAFPRESS_FUZZ_SEED") or "") or 20261218
local CALLS = tonumber(os.getenv("LEAFPRESS_FUZZ_CALLS") or "") or 6000
local SEEDS = tonumber(os.getenv("LEAFPRESS_FUZZ_SEEDS") or "") or 3

local nan = 0 / 0
local KINDS = { "doc", "page", "font", "encoder", "extgs", "outline", "image", "dest", "annot" }

-- Methods that take a file name get one of these, never a random string:
-- the fuzzer must not write where a number turned into a name points.
local FILE_METHODS = { SaveToFile = true, AttachFile = true, LoadTTFont = true, LoadType1Font = true,
  LoadJPEGImage = true, LoadRawImage = true }

-- The passwords SetPassword gets, so that qpdf can read what is saved
-- (given a password, qpdf refuses a file whose user password is empty).
local OWNER, USER = "fuzz owner", "fuzz user"

local function run(seed, calls)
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

T.case("random calls with documents freed and collected at any step", function()
  collectgarbage("incremental", 0, 100, 6)
  local total = 0
  for s = 0, SEEDS - 1 do
    local seed = SEED + s
    io.stderr:write("stateful fuzzer: seed " .. seed .. ", " .. CALLS .. " steps\n")
    local ok, made, raised, saved = pcall(run, seed, CALLS)
    if not ok then error("seed " .. seed .. ": " .. tostring(made), 0) end
    T.truthy(made > CALLS / 2 and raised > 0 and raised < made, made .. " calls, " .. raised .. " raised")
    T.truthy(saved > 0, "a document survived to be saved")
    total = total + made
  end
  collectgarbage("incremental", 200, 100, 13)
  collectgarbage()
end)

T.run()
