-- The font-file fuzzer, a bounded run: FONTFUZZ_CASES cases (default 400)
-- from the seed FONTFUZZ_FIRST (default 1). A failing case prints its seed;
-- run it alone with FONTFUZZ_FIRST=seed FONTFUZZ_CASES=1.
local T = require("testing")
local F = require("fontfuzz")

local first = tonumber(os.getenv("FONTFUZZ_FIRST") or "") or 1
local cases = tonumber(os.getenv("FONTFUZZ_CASES") or "") or 400

T.case("mutated font files load cleanly or are refused cleanly", function()
  local result = F.run({ first = first, cases = cases, tmp = T.tmp, quiet = os.getenv("FONTFUZZ_QUIET") ~= nil })
  print(string.format("fontfuzz: %d cases from seed %d: %d accepted, %d refused, %d failed", cases, first,
    result.accepted, result.refused, #result.failures))
  for _, f in ipairs(result.failures) do print(string.format("FAILED seed %d (%s): %s", f.seed, f.label, f.why)) end
  T.eq(#result.failures, 0, "failing cases")
end)

T.run()
