-- A small test framework for the Lua-level tests run by tessary_test.
--
--   local T = require("testing")
--   T.case("name", function() T.eq(1 + 1, 2) end)
--   T.run()
--
-- Assertions raise an error that names the line of the test that called
-- them; T.run runs every case under xpcall, prints one line per failing
-- case and a closing "N passed, N failed" line, and exits with the result.

local T = {}

local cases = {}
local tmpdir = nil
local counter = 0
-- The files a failure's position passes over: this one and the helper
-- libraries that call T.helper_file.
local helper_sources = { [debug.getinfo(1, "S").source] = true }

---------------------------------------------------------------------------
-- Formatting and failure

-- Marks the calling file as a helper library, so that a failure inside it
-- names the line of the test that called the helper.
function T.helper_file()
  helper_sources[debug.getinfo(2, "S").source] = true
end

-- The position of the first caller outside the helper files, as
-- "file:line: ".
local function caller_position()
  local level = 3
  while true do
    local info = debug.getinfo(level, "Sl")
    if not info then return "" end
    if not helper_sources[info.source] and info.currentline and info.currentline > 0 then
      return info.short_src .. ":" .. info.currentline .. ": "
    end
    level = level + 1
  end
end

local function fail(message, label)
  if label then message = tostring(label) .. ": " .. message end
  error(caller_position() .. message, 0)
end

local function sorted_keys(t)
  local keys = {}
  for k in next, t do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    local ta, tb = type(a), type(b)
    if ta ~= tb then return ta < tb end
    if ta == "number" or ta == "string" then return a < b end
    return tostring(a) < tostring(b)
  end)
  return keys
end

local function show(v, depth)
  depth = depth or 0
  local kind = type(v)
  if kind == "string" then
    if #v > 120 then return string.format("%q..(%d bytes)", v:sub(1, 120), #v) end
    return string.format("%q", v)
  elseif kind == "number" then
    if math.type(v) == "float" and v == math.floor(v) and v > -1e15 and v < 1e15 then
      return string.format("%.1f", v)
    end
    return tostring(v)
  elseif kind ~= "table" then
    return tostring(v)
  end
  if depth >= 2 then return "{...}" end
  local parts, shown = {}, 0
  for _, k in ipairs(sorted_keys(v)) do
    shown = shown + 1
    if shown > 12 then parts[#parts + 1] = "..."; break end
    local key = (type(k) == "string" and k:match("^[%a_][%w_]*$")) and k or ("[" .. show(k, 2) .. "]")
    parts[#parts + 1] = key .. "=" .. show(rawget(v, k), depth + 1)
  end
  return "{" .. table.concat(parts, ", ") .. "}"
end
T.show = show

local function path_step(path, key)
  if type(key) == "string" and key:match("^[%a_][%w_]*$") then return path .. "." .. key end
  return path .. "[" .. show(key, 2) .. "]"
end

-- The first difference between two values as (path, actual, expected), or
-- nil when they are equal. Tables compare by content, ignoring metatables;
-- `seen` keeps pairs already under comparison so cycles end.
local function first_difference(actual, expected, path, seen)
  if rawequal(actual, expected) then return nil end
  if type(actual) == "number" and type(expected) == "number" then
    if actual == expected or (actual ~= actual and expected ~= expected) then return nil end
    return path, actual, expected
  end
  if type(actual) ~= "table" or type(expected) ~= "table" then
    return path, actual, expected
  end
  local pairs_of = seen[actual]
  if pairs_of and pairs_of[expected] then return nil end
  if not pairs_of then pairs_of = {}; seen[actual] = pairs_of end
  pairs_of[expected] = true
  for _, k in ipairs(sorted_keys(expected)) do
    local p, a, e = first_difference(rawget(actual, k), rawget(expected, k), path_step(path, k), seen)
    if p then return p, a, e end
  end
  for _, k in ipairs(sorted_keys(actual)) do
    if rawget(expected, k) == nil then
      return path_step(path, k), rawget(actual, k), nil
    end
  end
  return nil
end

---------------------------------------------------------------------------
-- Assertions

function T.eq(actual, expected, label)
  local path, a, e = first_difference(actual, expected, "", {})
  if path == nil then return actual end
  if path == "" then
    fail("expected " .. show(e) .. ", got " .. show(a), label)
  end
  fail("at " .. path .. ": expected " .. show(e) .. ", got " .. show(a) ..
       " (whole value " .. show(actual) .. ")", label)
end

-- Numbers, or tables of numbers of the same shape, within eps.
function T.near(actual, expected, eps, label)
  eps = eps or 1e-9
  local function check(a, e, path)
    if type(e) == "table" then
      if type(a) ~= "table" then
        fail((path ~= "" and ("at " .. path .. ": ") or "") .. "expected a table, got " .. show(a), label)
      end
      for _, k in ipairs(sorted_keys(e)) do check(rawget(a, k), e[k], path_step(path, k)) end
      for _, k in ipairs(sorted_keys(a)) do
        if rawget(e, k) == nil then fail("at " .. path_step(path, k) .. ": unexpected " .. show(a[k]), label) end
      end
      return
    end
    if type(a) ~= "number" or not (math.abs(a - e) <= eps) then
      fail((path ~= "" and ("at " .. path .. ": ") or "") .. "expected " .. show(e) ..
           " within " .. eps .. ", got " .. show(a), label)
    end
  end
  check(actual, expected, "")
  return actual
end

function T.truthy(v, label)
  if not v then fail("expected a true value, got " .. show(v), label) end
  return v
end

-- Runs fn and expects it to raise an error whose message matches pattern
-- (a Lua pattern, or a plain text when `plain` is true). Answers the message.
function T.raises(fn, pattern, plain)
  local ok, err = pcall(fn)
  if ok then
    fail("expected an error" .. (pattern and (" matching " .. show(pattern)) or "") .. ", got none")
  end
  local message = tostring(err)
  if pattern and not message:find(pattern, 1, plain) then
    fail("error " .. show(message) .. " does not match " .. show(pattern))
  end
  return message
end

-- Runs fn and answers its results; an error becomes a failure here.
function T.noerror(fn, ...)
  local results = table.pack(pcall(fn, ...))
  if not results[1] then fail("unexpected error: " .. tostring(results[2])) end
  return table.unpack(results, 2, results.n)
end

---------------------------------------------------------------------------
-- Cases

function T.case(name, fn)
  assert(type(name) == "string" and type(fn) == "function", "T.case(name, fn)")
  cases[#cases + 1] = { name = name, fn = fn }
end

-- One case per row: the row's `name` field (or its index) names it.
function T.cases(name, rows, fn)
  for i, row in ipairs(rows) do
    local label = row.name or tostring(i)
    T.case(name .. " [" .. label .. "]", function() fn(row) end)
  end
end

local function quote(s)
  s = tostring(s)
  if s:find("\0", 1, true) then error("a shell argument cannot hold a NUL byte", 2) end
  return "'" .. s:gsub("'", "'\\''") .. "'"
end
T.quote = quote

local function remove_tmpdir()
  if not tmpdir then return end
  if os.getenv("LEAFPRESS_KEEP_TMP") then
    io.stderr:write("temporary files kept in " .. tmpdir .. "\n")
  else
    os.execute("rm -rf -- " .. quote(tmpdir))
  end
  tmpdir = nil
end
-- For scripts that use the helpers without T.run (children of a test).
T.cleanup = function() remove_tmpdir() end

-- Runs every case (those whose name contains arg[1] when given). A failure
-- ends the script with an error, so the host still closes the interpreter
-- and the plugin in order and exits with 1.
function T.run()
  local filter = arg and arg[1]
  local passed, failed = 0, 0
  for _, c in ipairs(cases) do
    if not filter or c.name:find(filter, 1, true) then
      local trace
      local ok, err = xpcall(c.fn, function(e)
        trace = debug.traceback(nil, 2)
        return e
      end)
      if ok then
        passed = passed + 1
      else
        failed = failed + 1
        local message = tostring(err):gsub("\n", " | ")
        print("FAIL " .. c.name .. ": " .. message)
        io.stderr:write("FAIL " .. c.name .. "\n" .. (trace or "") .. "\n")
      end
    end
  end
  remove_tmpdir()
  if filter and passed + failed == 0 then error("no case matches " .. filter, 0) end
  print(string.format("%d passed, %d failed", passed, failed))
  io.stdout:flush()
  if failed > 0 then error(string.format("%d of %d cases failed", failed, passed + failed), 0) end
end

---------------------------------------------------------------------------
-- Files and tools

local function tmp_directory()
  if tmpdir then return tmpdir end
  local pipe = assert(io.popen("mktemp -d -t leafpress-test.XXXXXX"))
  local dir = pipe:read("l")
  pipe:close()
  if not dir or dir == "" then error("cannot create a temporary directory", 3) end
  tmpdir = dir
  return dir
end

-- A path in this run's temporary directory; the same name answers the same
-- path. Without a name, a fresh one.
function T.tmp(name)
  if name == nil then
    counter = counter + 1
    name = "tmp" .. counter
  end
  name = tostring(name)
  if name == "" or name:find("/", 1, true) or name == "." or name == ".." then
    error("T.tmp: a plain file name is expected, got " .. show(name), 2)
  end
  return tmp_directory() .. "/" .. name
end

-- Runs a shell command; answers its exit code and its output.
local function run_command(command)
  local pipe = assert(io.popen(command))
  local output = pipe:read("a")
  local _, how, code = pipe:close()
  if how == "signal" then code = 128 + code end
  return code, output
end

-- Runs a shell command; answers its exit code and everything it printed.
function T.shell(command)
  return run_command(command .. " 2>&1")
end

local function file_exists(path)
  local f = io.open(path, "rb")
  if f then f:close(); return true end
  return false
end
T.exists = file_exists

function T.readfile(path)
  local f, err = io.open(path, "rb")
  if not f then fail("cannot read " .. tostring(err)) end
  local data = f:read("a")
  f:close()
  return data
end

-- With a password, an encrypted file is checked as its reader sees it.
function T.qpdf_check(path, password)
  if not file_exists(path) then fail("no such file: " .. tostring(path)) end
  local with = password and ("--password=" .. quote(password) .. " ") or ""
  local code, output = run_command("qpdf --check " .. with .. quote(path) .. " 2>&1")
  if code ~= 0 then
    fail("qpdf --check " .. path .. " answered " .. tostring(code) .. ": " .. output)
  end
  return output
end

-- Runs a tool with stderr kept apart, so its warnings stay out of the
-- result but show when it fails.
local function run_tool(what, command)
  local errfile = T.tmp(".stderr")
  local code, output = run_command(command .. " 2>" .. quote(errfile))
  if code ~= 0 then
    local f = io.open(errfile, "rb")
    local err = f and f:read("a") or ""
    if f then f:close() end
    fail(what .. " answered " .. tostring(code) .. ": " .. err)
  end
  return output
end

-- Runs a tool's command line; answers its output, or fails with what the
-- tool wrote to stderr when it answers other than 0.
T.tool_output = run_tool

-- With a password, it is given as the user password.
function T.pdftotext(path, password)
  if not file_exists(path) then fail("no such file: " .. tostring(path)) end
  local with = password and ("-upw " .. quote(password) .. " ") or ""
  return run_tool("pdftotext " .. path, "pdftotext -layout " .. with .. quote(path) .. " -")
end

-- Renders one page (default 1) at 50 dpi; answers the PNG's path.
function T.render(path, page)
  page = page or 1
  if math.type(page) ~= "integer" or page < 1 then error("T.render: bad page " .. show(page), 2) end
  if not file_exists(path) then fail("no such file: " .. tostring(path)) end
  counter = counter + 1
  local prefix = T.tmp("render" .. counter)
  run_tool("pdftoppm " .. path, string.format("pdftoppm -r 50 -png -f %d -l %d -singlefile %s %s",
    page, page, quote(path), quote(prefix)))
  local png = prefix .. ".png"
  if not file_exists(png) then fail("pdftoppm wrote no " .. png) end
  return png
end

-- The pixel (x, y), counted from 0 at the top left, of an image that
-- inspect.png answered: r, g, b, a.
function T.pixel(image, x, y)
  if x < 0 or y < 0 or x >= image.width or y >= image.height then
    fail(string.format("pixel (%d, %d) outside the %dx%d image", x, y, image.width, image.height))
  end
  local at = (y * image.width + x) * 4 + 1
  return image.rgba:byte(at, at + 3)
end

function T.source(rel)
  local dir = os.getenv("LEAFPRESS_SOURCE_DIR")
  if not dir or dir == "" then error("LEAFPRESS_SOURCE_DIR is not set", 2) end
  return dir .. "/" .. rel
end

-- Runs another test host process on a script: opts.flags (list of host
-- flags), opts.code (script text) or opts.script (path), opts.args.
-- opts.env (a table of environment variables for the process) is optional.
-- opts.documented picks the host's mode (--documented-services); without
-- it the process runs in this host's mode.
-- Answers the exit code and everything the process printed.
function T.host_run(opts)
  local script = opts.script
  if opts.code then
    script = T.tmp()
    local f = assert(io.open(script, "wb"))
    f:write(opts.code)
    f:close()
  end
  local words = {}
  for name, value in pairs(opts.env or {}) do
    assert(name:match("^[%a_][%w_]*$"), "T.host_run: bad variable name " .. name)
    words[#words + 1] = name .. "=" .. quote(value)
  end
  words[#words + 1] = T.host_command(opts.documented)
  for _, flag in ipairs(opts.flags or {}) do words[#words + 1] = quote(flag) end
  words[#words + 1] = quote(assert(script, "T.host_run needs code or script"))
  for _, a in ipairs(opts.args or {}) do words[#words + 1] = quote(a) end
  return run_command(table.concat(words, " ") .. " 2>&1")
end

-- Whether this is the sanitizer build's test host (AddressSanitizer keeps
-- freed memory aside and maps shadow memory, so resident memory says
-- little under it).
function T.sanitized()
  for line in io.lines("/proc/self/maps") do
    if line:find("libasan", 1, true) then return true end
  end
  return false
end

-- Whether freed memory is kept aside rather than handed out again at once,
-- as AddressSanitizer and valgrind keep it.
function T.freed_memory_kept_aside()
  for line in io.lines("/proc/self/maps") do
    if line:find("libasan", 1, true) or line:find("vgpreload_memcheck", 1, true) then return true end
  end
  return false
end

-- The command that starts another test host like this one: its binary,
-- its plugin and its mode (this host's, unless documented says which),
-- quoted for the shell.
function T.host_command(documented)
  if documented == nil then documented = host.documented end
  local words = { quote(host.executable), "--plugin", quote(host.plugin) }
  if documented then words[#words + 1] = "--documented-services" end
  return table.concat(words, " ")
end

return T
