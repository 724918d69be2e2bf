-- The font-file fuzzer, a bounded run: FONTFUZZ_CASES cases (default 400)
-- from the seed FONTFUZZ_FIRST (default 1); with FONTFUZZ_REACHING set, only
-- the cases whose files reach libHaru count.
-- Each case prints its seed to stderr first (FONTFUZZ_QUIET: not), so a
-- crash names its case; a failing case prints its seed and why. Run one
-- alone with FONTFUZZ_FIRST=seed FONTFUZZ_CASES=1. bench/fontfuzz is the
-- long run.
local T = require("testing")
local F = require("fontfuzz")

-- Under valgrind (the pass sets LEAFPRESS_SWEEP_LIMIT) only the cases that
-- reach libHaru run, twice that many.
local sampled = tonumber(os.getenv("LEAFPRESS_SWEEP_LIMIT") or "")
local first = tonumber(os.getenv("FONTFUZZ_FIRST") or "") or 1
local cases = tonumber(os.getenv("FONTFUZZ_CASES") or "") or (sampled and 2 * sampled) or 400
local reaching = os.getenv("FONTFUZZ_REACHING") ~= nil or sampled ~= nil

T.case("mutated font files load cleanly or are refused cleanly", function()
  local result = F.run({ first = first, cases = cases, tmp = T.tmp, quiet = os.getenv("FONTFUZZ_QUIET") ~= nil,
                         reaching = reaching })
  print(string.format("fontfuzz: %d cases from seed %d: %d accepted, %d refused, %d failed (%d tried)", cases,
    first, result.accepted, result.refused, #result.failures, result.tried))
  for _, f in ipairs(result.failures) do print(string.format("FAILED seed %d (%s): %s", f.seed, f.label, f.why)) end
  T.eq(#result.failures, 0, "failing cases")
end)

T.run()
