-- Every ```lua block of README.md and of the guide runs as a whole script,
-- in a folder of its own: it ends without an error, prints exactly what its `--> text`
-- comments say, line by line, and every PDF it writes passes qpdf. A first
-- line `-- with NAME=value` sets that variable for the run; a comment that
-- shows a qpdf command with `--password=TEXT` gives qpdf that password.
local T = require("testing")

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

local SNIPPETS = snippets("README.md", {})
local README_SNIPPETS = #SNIPPETS
snippets("docs/guide.md", SNIPPETS)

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

T.case("the README has a snippet for each section", function()
  T.truthy(README_SNIPPETS >= 8, "lua blocks in README.md: " .. README_SNIPPETS)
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
    if file:match("%.pdf$") then T.qpdf_check(dir .. "/" .. file, password) end
  end
  listing:close()
end)

T.run()
