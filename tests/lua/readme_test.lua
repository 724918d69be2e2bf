-- Every ```lua block of README.md and of the documents in docs/ runs as a
-- whole script,
-- in a folder of its own: it ends without an error, prints exactly what its
-- `--> text` comments say, line by line, and every PDF it writes passes the
-- reader gate. A first
-- line `-- with NAME=value` sets that variable for the run; a comment that
-- shows a qpdf command with `--password=TEXT` gives qpdf that password.
local T = require("testing")
local R = require("readers")

local function snippets(file, found)
  local text = T.readfile(T.source(file))
  local lines, number, current = {}, 0, nil
  for line in (text .. "\n"):gmatch("(.-)\n") do
    number = number + 1
    if current then
      if line == "```" then
        found[#found + 1] = current
        current = nil
      else
        current.lines[#current.lines + 1] = line
      end
    elseif line == "```lua" then
      current = { name = file .. ":" .. number, lines = {} }
    end
  end
  assert(current == nil, file .. ": a lua block is not closed")
  return found
end

local DOCUMENTS = { "README.md", "docs/guide.md", "docs/differences.md", "docs/performance.md" }
local SNIPPETS, COUNTS = {}, {}
for _, file in ipairs(DOCUMENTS) do
  local before = #SNIPPETS
  snippets(file, SNIPPETS)
  COUNTS[file] = #SNIPPETS - before
end

-- Runs of blanks count as one space, so the comments may line up values
-- that print() separates with tabs.
local function squeeze(line)
  return (line:gsub("%s+", " "):gsub("^ ", ""):gsub(" $", ""))
end

local function lines_of(text)
  local lines = {}
  for line in text:gmatch("([^\n]*)\n") do lines[#lines + 1] = squeeze(line) end
  return lines
end

T.case("the README's first script and the guide's sections have their snippets", function()
  T.truthy(COUNTS["README.md"] >= 1, "lua blocks in README.md: " .. COUNTS["README.md"])
  T.truthy(COUNTS["docs/guide.md"] >= 15, "lua blocks in docs/guide.md: " .. COUNTS["docs/guide.md"])
end)

-- The headings of a Markdown file as the anchors links name.
local function anchors(file)
  local found = {}
  for line in (T.readfile(T.source(file)) .. "\n"):gmatch("(.-)\n") do
    local title = line:match("^#+%s+(.-)%s*$")
    if title then found[(title:lower():gsub("[^%w%-_ ]", ""):gsub(" ", "-"))] = true end
  end
  return found
end

T.cases("links between the documents lead somewhere", DOCUMENTS, function(file)
  file = type(file) == "table" and file[1] or file
  local text = T.readfile(T.source(file)):gsub("\n```.-\n```", "")
  local folder = file:match("^(.*)/") or ""
  local checked = 0
  for target in text:gmatch("%]%(([^%)%s]+)%)") do
    if not target:match("^%a+:") then
      local path, fragment = target:match("^([^#]*)#?(.*)$")
      local resolved = path == "" and file or (folder ~= "" and folder .. "/" or "") .. path
      while resolved:find("[^/]+/%.%./") do resolved = resolved:gsub("[^/]+/%.%./", "", 1) end
      resolved = resolved:gsub("^%.%./", "")
      local f = io.open(T.source(resolved), "rb")
      T.truthy(f, file .. " links to " .. target .. ", which is not there")
      if f then f:close() end
      if fragment ~= "" and resolved:match("%.md$") then
        T.truthy(anchors(resolved)[fragment], file .. " links to " .. target .. ": no such heading")
      end
      checked = checked + 1
    end
  end
  T.truthy(checked > 0, file .. " has links")
end)

T.cases("snippet", SNIPPETS, function(snippet)
  local dir = T.tmp((snippet.name:gsub("[^%w]", "_")))
  T.eq(os.execute("mkdir " .. T.quote(dir)), true)
  local script = dir .. "/snippet.lua"
  local f = assert(io.open(script, "wb"))
  f:write(table.concat(snippet.lines, "\n"), "\n")
  f:close()

  local expected, env, password = {}, "", nil
  for _, line in ipairs(snippet.lines) do
    local said = line:match("^%s*%-%->%s?(.*)$")
    if said then expected[#expected + 1] = squeeze(said) end
    password = line:match("^%s*%-%- qpdf .*%-%-password=(%S+)") or password
  end
  local name, value = (snippet.lines[1] or ""):match("^%-%- with ([%a_][%w_]*)=(%S+)$")
  if name then env = name .. "=" .. T.quote(value) .. " " end

  local err = dir .. "/stderr"
  local command = string.format("cd %s && %s%s snippet.lua 2>%s", T.quote(dir), env,
    T.host_command(), T.quote(err))
  local pipe = assert(io.popen(command))
  local printed = pipe:read("a")
  local _, _, code = pipe:close()
  T.eq(code, 0, snippet.name .. " exit code; stderr: " .. T.readfile(err))
  T.eq(T.readfile(err), "", snippet.name .. " stderr")
  T.eq(lines_of(printed), expected, snippet.name .. " printed")

  local listing = assert(io.popen("ls " .. T.quote(dir)))
  for file in listing:lines() do
    if file:match("%.pdf$") then R.check(dir .. "/" .. file, password) end
  end
  listing:close()
end)

T.run()
