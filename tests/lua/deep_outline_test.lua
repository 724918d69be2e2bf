-- An outline of a million open entries, each the child of the one before:
-- libHaru would count each entry's descendants again for every entry it
-- writes, recursively, and overflow the stack. It saves, and the file
-- passes the reader gate. (A file of its own: the valgrind pass runs the
-- outline tests, and a million entries under valgrind take too long.)
local T = require("testing")
local R = require("readers")

T.case("a chain of a million open entries saves, with every count right", function()
  local depth = 1000000
  local doc = pdf.CreateDocument()
  doc:AddPage():CreateDestination()
  local parent
  for i = 1, depth do
    parent = doc:CreateOutline(parent, "entry " .. i, nil)
    parent:SetOpened(1)
  end
  local path = T.tmp("deep.pdf")
  T.eq(doc:SaveToFile(path), 0)
  doc:Free()
  R.check(path)
  -- The whole outline shows every entry, entry i the depth - i below it,
  -- and the last has no count: each count from 1 to the depth once, and
  -- once more 1, the page tree's. Counts are found in the file's text.
  local data = T.readfile(path)
  local counts = {}
  for count in data:gmatch("/Count (%-?%d+)") do counts[tonumber(count)] = (counts[tonumber(count)] or 0) + 1 end
  T.eq(counts[1], 2)
  counts[1] = 1
  local wrong = {}
  for k, n in pairs(counts) do
    if k < 1 or k > depth or n ~= 1 then wrong[#wrong + 1] = k end
  end
  T.eq(wrong, {})
  for k = 1, depth do
    if not counts[k] then wrong[#wrong + 1] = k; break end
  end
  T.eq(wrong, {}, "every count from 1 to the depth")
  local entries = 0
  for _ in data:gmatch("/Title %(entry %d+%)") do entries = entries + 1 end
  T.eq(entries, depth)
end)

T.run()
