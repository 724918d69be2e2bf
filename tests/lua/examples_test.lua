-- The road of one document, as examples/hello.lua walks it.
local T = require("testing")

T.case("hello.lua prints the version and writes its page", function()
  local output = T.tmp("hello.pdf")
  local code, printed = T.host_run { script = T.source("examples/hello.lua"), args = { output } }
  T.eq(code, 0, printed)
  T.eq(printed, "libHaru 2.3.0\nwrote " .. output .. "\n")
  T.qpdf_check(output)
  T.truthy(T.pdftotext(output):find("Hello from Leafpress", 1, true), "the text line")
  local snapshot = inspect.open(output)
  T.eq(#snapshot.pages, 1)
  T.near(snapshot.pages[1].dict.MediaBox, { 0, 0, 595.276, 841.89 }, 1e-3)
  local seen = {}
  for _, o in ipairs(snapshot.pages[1].ops) do seen[o.op] = (seen[o.op] or 0) + 1 end
  for _, op in ipairs { "RG", "re", "S", "l", "c", "s", "rg", "f", "BT", "Tf", "Tj", "ET" } do
    T.truthy(seen[op], "operator " .. op)
  end
  T.eq(seen.Tj, 1)
end)

T.run()
