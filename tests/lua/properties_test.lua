-- Document properties and security: viewer preferences, page layout and
-- mode, the open action, information texts and dates, passwords,
-- permissions, encryption and compression, as readers see the files.
local T = require("testing")
local P = require("pdftest")
local FM = require("fontmetrics")
local R = require("readers")

local save, haru_fails = P.save, P.haru_fails

-- The version in a file's header, "1.3" ...
local function header_version(path)
  return T.readfile(path):match("^%%PDF%-(%d%.%d)")
end

-- A new document with the page every saved file needs.
local function new_document()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  return doc
end

-- Saves to T.tmp(name) and answers the path and the header version.
local function save_file(doc, name)
  local path = T.tmp(name)
  T.eq(doc:SaveToFile(path), 0, "SaveToFile")
  return path, header_version(path)
end

-- A PDF text string as UTF-8: UTF-16BE after its byte order mark, or the
-- bytes as they are (PDFDocEncoding, ASCII in these tests).
local function text_of(s)
  if s:sub(1, 2) ~= "\254\255" then return s end
  local out = {}
  for i = 3, #s - 1, 2 do out[#out + 1] = utf8.char(s:byte(i) * 256 + s:byte(i + 1)) end
  return table.concat(out)
end

local function date(fields)
  local d = { year = 2024, month = 5, day = 17, hour = 13, minutes = 45, seconds = 30, ind = "+", off_hour = 2,
              off_minutes = 0 }
  for k, v in pairs(fields or {}) do d[k] = v end
  return d
end

---------------------------------------------------------------------------
-- Viewer preferences, page layout and page mode

T.case("a new document has no preferences, layout, mode, open action or text but the producer", function()
  local doc = new_document()
  T.eq(doc:GetPageLayout(), HPDF_PAGE_LAYOUT_EOF)
  T.eq(doc:GetPageMode(), HPDF_PAGE_MODE_USE_NONE)
  T.eq(doc:GetViewerPreference(), 0)
  T.eq(doc:GetInfoAttr(HPDF_INFO_AUTHOR), nil)
  T.eq(doc:GetInfoAttr(HPDF_INFO_PRODUCER), "Haru Free PDF Library 2.3.0")
  local s = save(doc, "new.pdf")
  T.eq(s.version, "1.3")
  for _, key in ipairs { "ViewerPreferences", "PageLayout", "PageMode", "OpenAction" } do
    T.eq(s.root[key], nil, key)
  end
  T.eq(s.trailer.Info, { _obj = s.trailer.Info._obj, Producer = "Haru Free PDF Library 2.3.0" })
  doc:Free()
end)

local PREFERENCE_KEYS = { [1] = "HideToolbar", [2] = "HideMenubar", [4] = "HideWindowUI", [8] = "FitWindow",
                          [16] = "CenterWindow" }

T.cases("SetViewerPreference", {
  { name = "hide toolbar", flags = HPDF_HIDE_TOOLBAR, reads = 1 },
  { name = "hide menu bar", flags = HPDF_HIDE_MENUBAR, reads = 2 },
  { name = "hide window controls", flags = HPDF_HIDE_WINDOW_UI, reads = 4 },
  { name = "fit and centre", flags = HPDF_FIT_WINDOW + HPDF_CENTER_WINDOW, reads = 24 },
  { name = "all five", flags = 31, reads = 31 },
  -- libHaru also knows 32, print scaling none, which its getter leaves out.
  { name = "print scaling", flags = 32, reads = 0, scaling = true },
  { name = "bits beyond are ignored", flags = 64 + 128 + 2, reads = 2 },
  { name = "every bit", flags = -1, reads = 31, scaling = true },
}, function(row)
  local doc = new_document()
  T.eq(doc:SetViewerPreference(row.flags), 0)
  T.eq(doc:GetViewerPreference(), row.reads)
  local path, version = save_file(doc, "preferences.pdf")
  R.check(path)
  T.eq(version, "1.6")
  local expected = {}
  for bit, key in pairs(PREFERENCE_KEYS) do
    if row.reads & bit ~= 0 then expected[key] = true end
  end
  if row.scaling then expected.PrintScaling = "/None" end
  T.eq(inspect.open(path).root.ViewerPreferences, expected)
  -- 0 takes them away again.
  T.eq(doc:SetViewerPreference(0), 0)
  T.eq(doc:GetViewerPreference(), 0)
  T.eq(save(doc, "no-preferences.pdf").root.ViewerPreferences, nil)
  doc:Free()
end)

-- The features that need a version above 1.3, each with the version it
-- needs, as a step a script takes.
local FEATURES = {
  layout = { "1.5", function(doc) return doc:SetPageLayout(HPDF_PAGE_LAYOUT_TWO_PAGE_LEFT) end },
  preferences = { "1.6", function(doc) return doc:SetViewerPreference(HPDF_FIT_WINDOW) end },
  state = { "1.4", function(doc)
      local state = doc:CreateExtGState()
      T.eq(state:SetAlphaFill(0.5), 0)
      return doc:GetPageByIndex(0):SetExtGState(state)
    end },
  encryption = { "1.4", function(doc)
      T.eq(doc:SetPassword("owner", "user"), 0)
      return doc:SetEncryptionMode(HPDF_ENCRYPT_R3, 16)
    end },
  smask = { "1.4", function(doc)
      local photo, smask = AllocMem(3), AllocMem(1)
      PokeMem(smask, 0, "\128")
      local image = doc:CreateImageFromMem(photo, 1, 1, HPDF_CS_DEVICE_RGB, 8)
      local status = image:AddSMask(doc:CreateImageFromMem(smask, 1, 1, HPDF_CS_DEVICE_GRAY, 8))
      FreeMem(photo)
      FreeMem(smask)
      doc:GetPageByIndex(0):DrawImage(image, 10, 10, 20, 20)
      return status
    end },
  attachment = { "1.4", function(doc) return doc:AttachFile(P.write_file(T.tmp("attached.txt"), "a note")) and 0 end },
}

-- libHaru sets the version outright in some of these (1.6 for viewer
-- preferences, 1.4 for a graphics state or 128-bit keys), lowering a
-- higher one; the file would claim less than it uses.
T.cases("the version covers every feature used, whatever the order", {
  { "layout", "state" }, { "preferences", "state" }, { "state", "layout" }, { "preferences", "encryption" },
  { "layout", "smask", "state" }, { "attachment" }, { "smask" },
  { "layout", "preferences", "state", "encryption", "smask", "attachment" },
}, function(row)
  local doc = new_document()
  local needed = "1.3"
  for _, name in ipairs(row) do
    local feature = FEATURES[name]
    T.eq(feature[2](doc), 0, name)
    if feature[1] > needed then needed = feature[1] end
  end
  local encrypted = doc:GetError() == 0 and table.concat(row, " "):find("encryption") and "user" or nil
  local path, version = save_file(doc, "features.pdf")
  doc:Free()
  T.eq(version, needed, table.concat(row, ", "))
  R.check(path, encrypted)
end)

T.cases("SetPageLayout", {
  { layout = HPDF_PAGE_LAYOUT_SINGLE, name = "/SinglePage", version = "1.3" },
  { layout = HPDF_PAGE_LAYOUT_ONE_COLUMN, name = "/OneColumn", version = "1.3" },
  { layout = HPDF_PAGE_LAYOUT_TWO_COLUMN_LEFT, name = "/TwoColumnLeft", version = "1.3" },
  { layout = HPDF_PAGE_LAYOUT_TWO_COLUMN_RIGHT, name = "/TwoColumnRight", version = "1.3" },
  { layout = HPDF_PAGE_LAYOUT_TWO_PAGE_LEFT, name = "/TwoPageLeft", version = "1.5" },
  { layout = HPDF_PAGE_LAYOUT_TWO_PAGE_RIGHT, name = "/TwoPageRight", version = "1.5" },
}, function(row)
  local doc = new_document()
  T.eq(doc:SetPageLayout(row.layout), 0)
  T.eq(doc:GetPageLayout(), row.layout)
  local s = save(doc, "layout.pdf")
  T.eq(s.root.PageLayout, row.name)
  T.eq(s.version, row.version)
  -- A two-page layout never lowers a version already higher.
  doc:SetViewerPreference(HPDF_FIT_WINDOW)
  T.eq(doc:SetPageLayout(row.layout), 0)
  T.eq(save(doc, "layout-1.6.pdf").version, "1.6")
  doc:Free()
end)

T.cases("SetPageMode", {
  { mode = HPDF_PAGE_MODE_USE_NONE, name = "/UseNone" },
  { mode = HPDF_PAGE_MODE_USE_OUTLINE, name = "/UseOutlines" },
  { mode = HPDF_PAGE_MODE_USE_THUMBS, name = "/UseThumbs" },
  { mode = HPDF_PAGE_MODE_FULL_SCREEN, name = "/FullScreen" },
}, function(row)
  local doc = new_document()
  T.eq(doc:SetPageMode(row.mode), 0)
  T.eq(doc:GetPageMode(), row.mode)
  local s = save(doc, "mode.pdf")
  T.eq(s.root.PageMode, row.name)
  T.eq(s.version, "1.3")
  doc:Free()
end)

T.cases("layouts and modes out of range are refused and change nothing", {
  { method = "SetPageLayout", value = 6, code = HPDF_PAGE_LAYOUT_OUT_OF_RANGE },
  { method = "SetPageLayout", value = -1, code = HPDF_PAGE_LAYOUT_OUT_OF_RANGE },
  { method = "SetPageLayout", value = 1e12, code = HPDF_PAGE_LAYOUT_OUT_OF_RANGE },
  { method = "SetPageLayout", value = -1e12, code = HPDF_PAGE_LAYOUT_OUT_OF_RANGE },
  { method = "SetPageMode", value = 4, code = HPDF_PAGE_MODE_OUT_OF_RANGE },
  { method = "SetPageMode", value = -1, code = HPDF_PAGE_MODE_OUT_OF_RANGE },
  { method = "SetPageMode", value = 1e12, code = HPDF_PAGE_MODE_OUT_OF_RANGE },
}, function(row)
  local doc = new_document()
  doc:SetPageLayout(HPDF_PAGE_LAYOUT_ONE_COLUMN)
  doc:SetPageMode(HPDF_PAGE_MODE_USE_THUMBS)
  haru_fails(doc, row.code, doc[row.method], doc, row.value)
  T.eq(doc:GetPageLayout(), HPDF_PAGE_LAYOUT_ONE_COLUMN)
  T.eq(doc:GetPageMode(), HPDF_PAGE_MODE_USE_THUMBS)
  local s = save(doc, "range.pdf")
  T.eq({ s.root.PageLayout, s.root.PageMode }, { "/OneColumn", "/UseThumbs" })
  doc:Free()
end)

---------------------------------------------------------------------------
-- Information texts

T.cases("SetInfoAttr writes each text entry and GetInfoAttr reads it back", {
  { type = HPDF_INFO_AUTHOR, key = "Author" },
  { type = HPDF_INFO_CREATOR, key = "Creator" },
  { type = HPDF_INFO_PRODUCER, key = "Producer" },
  { type = HPDF_INFO_TITLE, key = "Title" },
  { type = HPDF_INFO_SUBJECT, key = "Subject" },
  { type = HPDF_INFO_KEYWORDS, key = "Keywords" },
  { type = HPDF_INFO_GTS_PDFX, key = "GTS_PDFXVersion" },
}, function(row)
  local doc = new_document()
  local text = "A (bracketed) text \\ with\ta tab, \"quotes\" and 100%"
  T.eq(doc:SetInfoAttr(row.type, text), 0)
  T.eq(doc:GetInfoAttr(row.type), text)
  T.eq(save(doc, "info.pdf").trailer.Info[row.key], text)
  doc:Free()
end)

T.case("information texts up to 65535 bytes are written, longer ones refused", function()
  local doc = new_document()
  local longest = string.rep("Ab", 32767) .. "c"
  T.eq(doc:SetInfoAttr(HPDF_INFO_KEYWORDS, longest), 0)
  haru_fails(doc, HPDF_STRING_OUT_OF_RANGE, doc.SetInfoAttr, doc, HPDF_INFO_KEYWORDS, longest .. "d")
  T.eq(doc:SetInfoAttr(HPDF_INFO_TITLE, ""), 0)
  local info = save(doc, "long-info.pdf").trailer.Info
  T.eq(info.Keywords, longest)
  T.eq(info.Title, "")
  T.raises(function() doc:SetInfoAttr(HPDF_INFO_TITLE, "zero\0byte") end, "holds a zero byte", true)
  doc:Free()
end)

T.case("Trapped is written as a name and never read as a text", function()
  local doc = new_document()
  T.eq(doc:SetInfoAttr(HPDF_INFO_TRAPPED, "True"), 0)
  -- libHaru would read the name as a string, fail and keep its document
  -- in an error state; the read answers nil and records nothing.
  T.eq(doc:GetInfoAttr(HPDF_INFO_TRAPPED), nil)
  T.eq(doc:GetError(), 0)
  T.eq(save(doc, "trapped.pdf").trailer.Info.Trapped, "/True")
  T.eq(doc:SetInfoAttr(HPDF_INFO_TRAPPED, string.rep("U", 127)), 0)
  T.eq(save(doc, "trapped-127.pdf").trailer.Info.Trapped, "/" .. string.rep("U", 127))
  doc:Free()
end)

T.cases("Trapped names libHaru cannot write are refused", {
  -- libHaru leaves a blank unescaped, which ends the name and breaks the
  -- dictionary; it drops a name above 127 bytes and answers success.
  { name = "a blank", value = "Not known", code = HPDF_INVALID_PARAMETER },
  { name = "128 bytes", value = string.rep("U", 128), code = HPDF_STRING_OUT_OF_RANGE },
  { name = "65535 bytes", value = string.rep("U", 65535), code = HPDF_STRING_OUT_OF_RANGE },
  { name = "empty", value = "", code = HPDF_NAME_INVALID_VALUE },
}, function(row)
  local doc = new_document()
  T.eq(doc:SetInfoAttr(HPDF_INFO_TRAPPED, "False"), 0)
  haru_fails(doc, row.code, doc.SetInfoAttr, doc, HPDF_INFO_TRAPPED, row.value)
  T.eq(save(doc, "trapped-refused.pdf").trailer.Info.Trapped, "/False")
  doc:Free()
end)

T.case("the date types are not texts, and types outside the table reach nothing", function()
  local doc = new_document()
  haru_fails(doc, HPDF_INVALID_PARAMETER, doc.SetInfoAttr, doc, HPDF_INFO_CREATION_DATE, "D:20240101")
  haru_fails(doc, HPDF_INVALID_PARAMETER, doc.SetInfoAttr, doc, HPDF_INFO_MOD_DATE, "D:20240101")
  for _, type in ipairs { 10, -1, 1e12, -1e12, 0x7fffffff } do
    T.eq(doc:SetInfoAttr(type, "x"), HPDF_INVALID_PARAMETER)
    T.eq(doc:SetInfoDateAttr(type, date()), HPDF_INVALID_PARAMETER)
    T.eq(doc:GetInfoAttr(type), nil)
    T.eq(doc:GetError(), 0, "nothing recorded for type " .. type)
  end
  T.eq(save(doc, "types.pdf").trailer.Info.Producer, "Haru Free PDF Library 2.3.0")
  doc:Free()
end)

-- Each row sets the current encoder (after its Use... call) and a text in
-- its encoding: the written text is what the row expects, or libHaru's
-- writer would have made something else of it and the text is refused.
T.cases("information texts through the current encoder", {
  { name = "WinAnsi", encoder = "WinAnsiEncoding", text = "caf\233 \128 \150", reads = "café € –" },
  { name = "WinAnsi, unmapped byte", encoder = "WinAnsiEncoding", text = "x\129y" },
  { name = "WinAnsi, a line break", encoder = "WinAnsiEncoding", text = "two\nlines" },
  { name = "ISO8859-2", encoder = "ISO8859-2", text = "\177\179", reads = "ął" },
  { name = "ISO8859-2, unmapped byte", encoder = "ISO8859-2", text = "\128" },
  { name = "KOI8-R", encoder = "KOI8-R", text = "\240\210\201\215\197\212", reads = "Привет" },
  { name = "UTF-8", use = "UseUTFEncodings", encoder = "UTF-8", text = "Grüß € 日本語 ẞ", reads = "Grüß € 日本語 ẞ" },
  { name = "UTF-8, beyond U+FFFF", use = "UseUTFEncodings", encoder = "UTF-8", text = "smile \u{1F600}" },
  { name = "UTF-8, stray byte", use = "UseUTFEncodings", encoder = "UTF-8", text = "bad \255 byte" },
  { name = "UTF-8, cut short", use = "UseUTFEncodings", encoder = "UTF-8", text = "end \195" },
  { name = "UTF-8, lead then ASCII", use = "UseUTFEncodings", encoder = "UTF-8", text = "\195Q" },
  { name = "UTF-8, surrogate", use = "UseUTFEncodings", encoder = "UTF-8", text = "\237\160\128" },
  { name = "UTF-8, overlong", use = "UseUTFEncodings", encoder = "UTF-8", text = "\192\175" },
  { name = "Shift-JIS", use = "UseJPEncodings", encoder = "90ms-RKSJ-H", text = "A\130\160\136\159", reads = "Aあ亜" },
  { name = "Shift-JIS, lead byte at the end", use = "UseJPEncodings", encoder = "90ms-RKSJ-H", text = "A\130" },
  { name = "Shift-JIS, unmapped byte", use = "UseJPEncodings", encoder = "90ms-RKSJ-H", text = "\255" },
  { name = "GBK", use = "UseCNSEncodings", encoder = "GBK-EUC-H", text = "\214\208\206\196", reads = "中文" },
  { name = "GBK, lead byte at the end", use = "UseCNSEncodings", encoder = "GBK-EUC-H", text = "\214\208\214" },
}, function(row)
  local doc = new_document()
  if row.use then doc[row.use](doc) end
  T.eq(doc:SetCurrentEncoder(row.encoder), 0)
  T.eq(doc:SetInfoAttr(HPDF_INFO_SUBJECT, "before"), 0)
  if row.reads then
    T.eq(doc:SetInfoAttr(HPDF_INFO_TITLE, row.text), 0)
    T.eq(doc:GetInfoAttr(HPDF_INFO_TITLE), row.text)
    local path = T.tmp("encoded.pdf")
    T.eq(doc:SaveToFile(path), 0)
    R.check(path)
    T.eq(text_of(inspect.open(path).trailer.Info.Title), row.reads)
  else
    haru_fails(doc, HPDF_INVALID_PARAMETER, doc.SetInfoAttr, doc, HPDF_INFO_SUBJECT, row.text)
    local info = save(doc, "refused.pdf").trailer.Info
    T.eq(text_of(info.Subject), "before", "the text set before stays")
  end
  doc:Free()
end)

---------------------------------------------------------------------------
-- Information dates

T.cases("SetInfoDateAttr writes a PDF date", {
  { name = "ahead of UT", date = date(), text = "D:20240517134530+02'00'" },
  { name = "behind UT", date = date { ind = "-", off_hour = 5, off_minutes = 30 }, text = "D:20240517134530-05'30'" },
  { name = "UT", date = date { ind = "Z", off_hour = 0 }, text = "D:20240517134530Z00'00'" },
  { name = "no relation", date = date { ind = " " }, text = "D:20240517134530" },
  { name = "longest ind uses its first byte", date = date { ind = "-+Z" }, text = "D:20240517134530-02'00'" },
  { name = "no offsets", date = { year = 1999, month = 12, day = 31, hour = 23, minutes = 59, seconds = 59, ind = "+" },
    text = "D:19991231235959+00'00'" },
  { name = "year 0", date = date { year = 0, month = 1, day = 1 }, text = "D:00000101134530+02'00'" },
  { name = "year 9999", date = date { year = 9999, month = 12, day = 31 }, text = "D:99991231134530+02'00'" },
  { name = "leap day", date = date { year = 2000, month = 2, day = 29 }, text = "D:20000229134530+02'00'" },
  { name = "fractions truncate", date = date { day = 14.9, hour = 3.99 }, text = "D:20240514034530+02'00'" },
  { name = "toward zero", date = date { hour = -0.5, seconds = -0.9 }, text = "D:20240517004500+02'00'" },
  { name = "largest offset", date = date { ind = "-", off_hour = 23, off_minutes = 59 }, text = "D:20240517134530-23'59'" },
}, function(row)
  local doc = new_document()
  T.eq(doc:SetInfoDateAttr(HPDF_INFO_CREATION_DATE, row.date), 0)
  T.eq(doc:SetInfoDateAttr(HPDF_INFO_MOD_DATE, row.date), 0)
  T.eq(doc:GetInfoAttr(HPDF_INFO_CREATION_DATE), row.text)
  T.eq(doc:GetInfoAttr(HPDF_INFO_MOD_DATE), row.text)
  local info = save(doc, "date.pdf").trailer.Info
  T.eq({ info.CreationDate, info.ModDate }, { row.text, row.text })
  doc:Free()
end)

-- libHaru refuses the fields beyond their upper limits and a bad ind; the
-- negative fields and the years beyond four digits, which it would write as
-- other digits, are refused the same way.
T.cases("dates out of range in every field are refused", {
  { name = "month 0", date = date { month = 0 } },
  { name = "month 13", date = date { month = 13 } },
  { name = "day 0", date = date { day = 0 } },
  { name = "day 32", date = date { day = 32 } },
  { name = "31 April", date = date { month = 4, day = 31 } },
  { name = "29 February 2023", date = date { year = 2023, month = 2, day = 29 } },
  { name = "29 February 1900", date = date { year = 1900, month = 2, day = 29 } },
  { name = "hour 24", date = date { hour = 24 } },
  { name = "minutes 60", date = date { minutes = 60 } },
  { name = "seconds 60", date = date { seconds = 60 } },
  { name = "off_hour 24", date = date { off_hour = 24 } },
  { name = "off_minutes 60", date = date { off_minutes = 60 } },
  { name = "off_hour 24 with no relation", date = date { ind = " ", off_hour = 24 } },
  { name = "ind x", date = date { ind = "x" } },
  { name = "empty ind", date = date { ind = "" } },
  { name = "year -1", date = date { year = -1 } },
  { name = "year 10000", date = date { year = 10000 } },
  { name = "year 1e12", date = date { year = 1e12 } },
  { name = "hour -1", date = date { hour = -1 } },
  { name = "minutes -1", date = date { minutes = -1 } },
  { name = "seconds -1", date = date { seconds = -1 } },
  { name = "off_hour -1", date = date { off_hour = -1 } },
  { name = "off_minutes -1", date = date { off_minutes = -1 } },
  { name = "off_hour -1e12", date = date { off_hour = -1e12 } },
  { name = "negative offsets with no relation", date = date { ind = " ", off_hour = -3, off_minutes = -4 } },
  { name = "NaN day", date = date { day = 0 / 0 } },
}, function(row)
  local doc = new_document()
  T.eq(doc:SetInfoDateAttr(HPDF_INFO_MOD_DATE, date { year = 2001 }), 0)
  for _, type in ipairs { HPDF_INFO_CREATION_DATE, HPDF_INFO_MOD_DATE } do
    haru_fails(doc, HPDF_INVALID_DATE_TIME, doc.SetInfoDateAttr, doc, type, row.date)
  end
  local info = save(doc, "bad-date.pdf").trailer.Info
  T.eq(info.CreationDate, nil)
  T.eq(info.ModDate, "D:20010517134530+02'00'", "the date set before stays")
  doc:Free()
end)

T.case("SetInfoDateAttr takes only the date types and a whole date table", function()
  local doc = new_document()
  for _, type in ipairs { HPDF_INFO_AUTHOR, HPDF_INFO_TITLE, HPDF_INFO_TRAPPED, HPDF_INFO_GTS_PDFX } do
    haru_fails(doc, HPDF_INVALID_PARAMETER, doc.SetInfoDateAttr, doc, type, date())
  end
  -- The table is read after the type, in the order of its fields.
  T.raises(function() doc:SetInfoDateAttr(HPDF_INFO_CREATION_DATE, { year = 2024, month = 1, day = 1 }) end,
    "hour", true)
  T.raises(function() doc:SetInfoDateAttr(HPDF_INFO_CREATION_DATE, date { ind = false }) end,
    "Table field must be a string!", true)
  T.raises(function() doc:SetInfoDateAttr(HPDF_INFO_CREATION_DATE, 2024) end, "bad argument #3", true)
  T.raises(function() doc:SetInfoDateAttr(nil, date()) end, "bad argument #2", true)
  T.eq(doc:GetError(), 0)
  -- Offsets that are no numbers read as 0.
  T.eq(doc:SetInfoDateAttr(HPDF_INFO_CREATION_DATE, date { off_hour = {}, off_minutes = "x" }), 0)
  T.eq(doc:GetInfoAttr(HPDF_INFO_CREATION_DATE), "D:20240517134530+00'00'")
  doc:Free()
end)

---------------------------------------------------------------------------
-- Passwords, permissions and encryption

-- A document with a line of text on its first page and a title.
local function protected_document()
  local doc, page, font = P.text_page()
  page:BeginText()
  page:SetFontAndSize(font, 14)
  page:TextOut(50, 700, "Confidential figures")
  page:EndText()
  doc:SetInfoAttr(HPDF_INFO_TITLE, "Quarterly report")
  return doc
end

-- What qpdf --show-encryption reports: R, P, the key's length in bits and
-- each permission line as true (allowed) or false.
local function show_encryption(path, password)
  local code, output = T.shell("qpdf --show-encryption --show-encryption-key " ..
    (password and ("--password=" .. T.quote(password) .. " ") or "") .. T.quote(path))
  T.eq(code, 0, output)
  local report = { allowed = {} }
  report.R = tonumber(output:match("R = (%d+)"))
  local key = output:match("Encryption key = (%x+)")
  report.key_bits = key and #key * 4
  report.P = tonumber(output:match("P = (%-?%d+)"))
  for what, answer in output:gmatch("\n([%a ]+): (%a[%a ]*)") do
    if answer == "allowed" or answer == "not allowed" then report.allowed[what] = answer == "allowed" end
  end
  return report
end

-- Whether a reader can open the file without a password.
local function opens_without_password(path)
  local code = T.shell("qpdf --check " .. T.quote(path))
  return code == 0
end

T.cases("a protected file opens with either password and only with one", {
  { name = "40-bit" },
  { name = "128-bit", mode = HPDF_ENCRYPT_R3, key = 16 },
}, function(row)
  local doc = protected_document()
  T.eq(doc:SetPassword("owner secret", "user secret"), 0)
  if row.mode then T.eq(doc:SetEncryptionMode(row.mode, row.key), 0) end
  local path = save_file(doc, "protected.pdf")
  doc:Free()
  R.check(path, "user secret")
  T.qpdf_check(path, "owner secret")
  T.truthy(not opens_without_password(path), "refused without a password")
  local code, output = T.shell("qpdf --check --password=wrong " .. T.quote(path))
  T.truthy(code ~= 0 and output:find("invalid password", 1, true), output)
  T.truthy(T.pdftotext(path, "user secret"):find("Confidential figures", 1, true), "pdftotext with the user password")
  local _, plain = T.shell("pdftotext " .. T.quote(path) .. " -")
  T.truthy(not plain:find("Confidential", 1, true), "no text without the password")
  -- The strings are encrypted too, and decrypt to what was set.
  T.truthy(not T.readfile(path):find("Quarterly", 1, true), "the title is not in the file as it is")
  local s = inspect.open(path, "user secret")
  T.eq(s.encrypted, true)
  T.eq(s.trailer.Info.Title, "Quarterly report")
  T.eq(show_encryption(path, "user secret").R, row.mode or 2)
end)

T.case("an owner password alone encrypts a file anyone can open", function()
  local doc = protected_document()
  T.eq(doc:SetPassword("owner only"), 0)
  T.eq(doc:SetPermission(HPDF_ENABLE_PRINT), 0)
  local path = save_file(doc, "owner-only.pdf")
  doc:Free()
  T.truthy(opens_without_password(path), "opens with no password")
  T.truthy(T.pdftotext(path):find("Confidential figures", 1, true))
  local report = show_encryption(path)
  T.eq(report.R, 2)
  T.eq(report.allowed["print high resolution"], true)
  T.eq(report.allowed["extract for any purpose"], false)
  T.eq(inspect.open(path).trailer.Info.Title, "Quarterly report")
end)

T.cases("SetEncryptionMode: revision, key length and version", {
  { name = "40-bit", mode = HPDF_ENCRYPT_R2, R = 2, V = 1, version = "1.3" },
  { name = "40-bit ignores the length", mode = HPDF_ENCRYPT_R2, key = 16, R = 2, V = 1, version = "1.3" },
  { name = "R3 without a length", mode = HPDF_ENCRYPT_R3, R = 3, V = 2, length = 40, version = "1.4" },
  { name = "R3, 5 bytes", mode = HPDF_ENCRYPT_R3, key = 5, R = 3, V = 2, length = 40, version = "1.4" },
  { name = "R3, 10 bytes", mode = HPDF_ENCRYPT_R3, key = 10.9, R = 3, V = 2, length = 80, version = "1.4" },
  { name = "R3, 16 bytes", mode = HPDF_ENCRYPT_R3, key = 16, R = 3, V = 2, length = 128, version = "1.4" },
  { name = "R3, 0 is 16 bytes", mode = HPDF_ENCRYPT_R3, key = 0, R = 3, V = 2, length = 128, version = "1.4" },
  -- libHaru writes 1.4 over any version for R3; a version already higher
  -- stays.
  { name = "R3 after 1.6", before = "SetViewerPreference", mode = HPDF_ENCRYPT_R3, key = 16, R = 3, V = 2,
    length = 128, version = "1.6" },
  { name = "R3 after 1.5", before = "SetPageLayout", mode = HPDF_ENCRYPT_R3, key = 16, R = 3, V = 2,
    length = 128, version = "1.5" },
}, function(row)
  local doc = protected_document()
  if row.before == "SetViewerPreference" then doc:SetViewerPreference(HPDF_CENTER_WINDOW) end
  if row.before == "SetPageLayout" then doc:SetPageLayout(HPDF_PAGE_LAYOUT_TWO_PAGE_LEFT) end
  T.eq(doc:SetPassword("owner", "user"), 0)
  T.eq(doc:SetEncryptionMode(row.mode, row.key), 0)
  local path, version = save_file(doc, "mode.pdf")
  doc:Free()
  T.eq(version, row.version)
  R.check(path, "user")
  local encrypt = inspect.open(path, "owner").trailer.Encrypt
  T.eq({ encrypt.R, encrypt.V, encrypt.Length }, { row.R, row.V, row.length })
  local report = show_encryption(path, "user")
  T.eq({ report.R, report.key_bits }, { row.R, row.length or 40 })
  T.truthy(T.pdftotext(path, "user"):find("Confidential figures", 1, true))
end)

local ALL = HPDF_ENABLE_PRINT + HPDF_ENABLE_EDIT_ALL + HPDF_ENABLE_COPY + HPDF_ENABLE_EDIT

-- Every right qpdf reports, by the flag that grants it.
local RIGHTS = {
  ["print low resolution"] = HPDF_ENABLE_PRINT,
  ["print high resolution"] = HPDF_ENABLE_PRINT,
  ["modify other"] = HPDF_ENABLE_EDIT_ALL,
  ["modify document assembly"] = HPDF_ENABLE_EDIT_ALL,
  ["extract for any purpose"] = HPDF_ENABLE_COPY,
  ["extract for accessibility"] = HPDF_ENABLE_COPY,
  ["modify annotations"] = HPDF_ENABLE_EDIT,
  ["modify forms"] = HPDF_ENABLE_EDIT,
  ["modify anything"] = HPDF_ENABLE_EDIT_ALL + HPDF_ENABLE_EDIT,
}

T.cases("readers grant exactly the permissions asked for", {
  { name = "read only", flags = HPDF_ENABLE_READ, grants = 0 },
  { name = "print", flags = HPDF_ENABLE_PRINT, grants = HPDF_ENABLE_PRINT },
  { name = "edit all", flags = HPDF_ENABLE_EDIT_ALL, grants = HPDF_ENABLE_EDIT_ALL },
  { name = "copy", flags = HPDF_ENABLE_COPY, grants = HPDF_ENABLE_COPY },
  { name = "edit", flags = HPDF_ENABLE_EDIT, grants = HPDF_ENABLE_EDIT },
  { name = "print and copy", flags = HPDF_ENABLE_PRINT + HPDF_ENABLE_COPY, grants = HPDF_ENABLE_PRINT + HPDF_ENABLE_COPY },
  { name = "both edits", flags = HPDF_ENABLE_EDIT_ALL + HPDF_ENABLE_EDIT, grants = HPDF_ENABLE_EDIT_ALL + HPDF_ENABLE_EDIT },
  { name = "all four", flags = ALL, grants = ALL },
  { name = "other bits add nothing", flags = 1 + 2 + 64 + 128 + 256 + 2048 + 4096, grants = 0 },
  { name = "every bit", flags = -1, grants = ALL },
}, function(row)
  for _, mode in ipairs { HPDF_ENCRYPT_R2, HPDF_ENCRYPT_R3 } do
    local doc = protected_document()
    T.eq(doc:SetPassword("owner", "user"), 0)
    T.eq(doc:SetPermission(row.flags), 0)
    T.eq(doc:SetEncryptionMode(mode, 16), 0)
    local path = save_file(doc, "permissions.pdf")
    doc:Free()
    R.check(path, "user")
    local report = show_encryption(path, "user")
    T.eq(report.R, mode)
    local expected = {}
    for what, needs in pairs(RIGHTS) do expected[what] = row.grants & needs == needs end
    T.eq(report.allowed, expected, "mode " .. mode)
    -- PDF's rule for the permission word: bits 1 and 2 clear, bits 7, 8
    -- and 13 to 32 set.
    local word = report.P & 0xFFFFFFFF
    T.eq(word & 3, 0)
    T.eq(word & 0xFFFFF0C0, 0xFFFFF0C0)
  end
end)

T.case("without SetPermission readers grant everything", function()
  local all = {}
  for what in pairs(RIGHTS) do all[what] = true end
  for _, mode in ipairs { HPDF_ENCRYPT_R2, HPDF_ENCRYPT_R3 } do
    local doc = protected_document()
    T.eq(doc:SetPassword("owner", "user"), 0)
    T.eq(doc:SetEncryptionMode(mode, 16), 0)
    local path = save_file(doc, "unasked.pdf")
    doc:Free()
    T.eq(show_encryption(path, "user").allowed, all, "mode " .. mode)
  end
end)

T.case("security calls before SetPassword are refused", function()
  local doc = protected_document()
  haru_fails(doc, HPDF_DOC_ENCRYPTDICT_NOT_FOUND, doc.SetPermission, doc, HPDF_ENABLE_PRINT)
  haru_fails(doc, HPDF_DOC_ENCRYPTDICT_NOT_FOUND, doc.SetEncryptionMode, doc, HPDF_ENCRYPT_R3, 16)
  haru_fails(doc, HPDF_DOC_ENCRYPTDICT_NOT_FOUND, doc.SetEncryptionMode, doc, HPDF_ENCRYPT_R2)
  local path, version = save_file(doc, "unprotected.pdf")
  T.eq(version, "1.3", "a refused mode leaves the version")
  T.truthy(opens_without_password(path))
  T.eq(inspect.open(path).encrypted, false)
  doc:Free()
end)

T.cases("passwords libHaru or PDF cannot take are refused", {
  { name = "empty owner", owner = "" },
  { name = "empty owner and user", owner = "", user = "" },
  { name = "same passwords", owner = "same", user = "same" },
  -- PDF reads 32 bytes of a password: these two are one password.
  { name = "same first 32 bytes", owner = string.rep("k", 32) .. "-owner", user = string.rep("k", 32) .. "-user" },
}, function(row)
  local doc = protected_document()
  haru_fails(doc, HPDF_ENCRYPT_INVALID_PASSWORD, doc.SetPassword, doc, row.owner, row.user)
  local path = save_file(doc, "no-password.pdf")
  T.eq(inspect.open(path).encrypted, false)
  doc:Free()
end)

T.case("long and unusual passwords", function()
  local owner, user = string.rep("o", 65535), "\1\127\255 user"
  local doc = protected_document()
  T.eq(doc:SetPassword(owner, user), 0)
  T.eq(doc:SetEncryptionMode(HPDF_ENCRYPT_R3, 16), 0)
  local path = save_file(doc, "long-passwords.pdf")
  doc:Free()
  T.eq(inspect.open(path, user).trailer.Info.Title, "Quarterly report")
  T.eq(inspect.open(path, owner).trailer.Info.Title, "Quarterly report")
  -- PDF reads the first 32 bytes of a password.
  T.eq(inspect.open(path, string.rep("o", 32)).trailer.Info.Title, "Quarterly report")
  T.raises(function() inspect.open(path, string.rep("o", 31)) end, "invalid password", true)
  T.raises(function() pdf.CreateDocument():SetPassword("a\0b") end, "holds a zero byte", true)
end)

T.cases("encryption modes and key lengths out of range are refused", {
  { name = "mode 1", mode = 1, code = HPDF_INVALID_PARAMETER },
  { name = "mode 4", mode = 4, code = HPDF_INVALID_PARAMETER },
  { name = "mode 0", mode = 0, code = HPDF_INVALID_PARAMETER },
  { name = "mode -1", mode = -1, code = HPDF_INVALID_PARAMETER },
  { name = "mode 1e12", mode = 1e12, code = HPDF_INVALID_PARAMETER },
  { name = "key 4", mode = HPDF_ENCRYPT_R3, key = 4, code = HPDF_INVALID_ENCRYPT_KEY_LEN },
  { name = "key 17", mode = HPDF_ENCRYPT_R3, key = 17, code = HPDF_INVALID_ENCRYPT_KEY_LEN },
  { name = "key -1", mode = HPDF_ENCRYPT_R3, key = -1, code = HPDF_INVALID_ENCRYPT_KEY_LEN },
  { name = "key 1e12", mode = HPDF_ENCRYPT_R3, key = 1e12, code = HPDF_INVALID_ENCRYPT_KEY_LEN },
}, function(row)
  local doc = protected_document()
  T.eq(doc:SetPassword("owner", "user"), 0)
  haru_fails(doc, row.code, doc.SetEncryptionMode, doc, row.mode, row.key)
  local path, version = save_file(doc, "bad-mode.pdf")
  doc:Free()
  T.eq(version, "1.3", "a refused mode leaves the version")
  T.eq(show_encryption(path, "user").R, 2, "the file keeps 40-bit encryption")
  R.check(path, "user")
end)

T.case("a host that does not raise gets the refusals as statuses", function()
  local doc = protected_document()
  P.check_unraised_refusals(doc, {
    { function() return doc:SetPermission(4) end, HPDF_DOC_ENCRYPTDICT_NOT_FOUND },
    { function() return doc:SetPassword("same", "same") end, HPDF_ENCRYPT_INVALID_PASSWORD },
    { function() return doc:SetPassword(string.rep("x", 40), string.rep("x", 33)) end, HPDF_ENCRYPT_INVALID_PASSWORD },
    { function() doc:SetPassword("a", "b"); return doc:SetEncryptionMode(9) end, HPDF_INVALID_PARAMETER },
    { function() return doc:SetEncryptionMode(HPDF_ENCRYPT_R3, 99) end, HPDF_INVALID_ENCRYPT_KEY_LEN },
    { function() return doc:SetInfoDateAttr(HPDF_INFO_MOD_DATE, date { hour = -1 }) end, HPDF_INVALID_DATE_TIME },
    { function() return doc:SetInfoAttr(HPDF_INFO_TRAPPED, "a b") end, HPDF_INVALID_PARAMETER },
    { function() return doc:SetOpenAction(doc:GetCurrentPage()) end, HPDF_INVALID_DESTINATION },
    { function() return doc:SetCompressionMode(256) end, HPDF_INVALID_COMPRESSION_MODE },
  })
  doc:Free()
end)

---------------------------------------------------------------------------
-- Compression

-- A page with a line in the font, so the font is written.
local function page_with(doc, font)
  local page = doc:AddPage()
  page:BeginText()
  page:SetFontAndSize(font, 12)
  page:TextOut(50, 700, "Compressed or not")
  page:EndText()
  return page
end

-- The filter list of a stream, or "none".
local function filter_of(stream)
  return stream.dict.Filter or "none"
end

-- Each page's font is a TrueType font loaded with its program embedded,
-- made just before the page: the content stream follows the text bit,
-- the font program the metadata bit, each as set when it was made.
T.cases("SetCompressionMode applies to what is made after it", {
  { name = "none", mode = HPDF_COMP_NONE, content = "none", program = "none" },
  { name = "text", mode = HPDF_COMP_TEXT, content = { "/FlateDecode" }, program = "none" },
  { name = "metadata", mode = HPDF_COMP_METADATA, content = "none", program = { "/FlateDecode" } },
  { name = "all", mode = HPDF_COMP_ALL, content = { "/FlateDecode" }, program = { "/FlateDecode" } },
  { name = "every bit libHaru keeps", mode = 255, content = { "/FlateDecode" }, program = { "/FlateDecode" } },
}, function(row)
  local doc = pdf.CreateDocument()
  page_with(doc, doc:GetFont(doc:LoadTTFont(FM.find("truetype/dejavu/DejaVuSans.ttf"), 1)))
  T.eq(doc:SetCompressionMode(row.mode), 0)
  page_with(doc, doc:GetFont(doc:LoadTTFont(FM.find("truetype/dejavu/DejaVuSerif.ttf"), 1)))
  local s = save(doc, "compression.pdf")
  local function program(index)
    return s.pages[index].dict.Resources.Font.F1.FontDescriptor.FontFile2
  end
  T.eq(filter_of(s.pages[1].dict.Contents), "none", "the page made before")
  T.eq(filter_of(program(1)), "none", "the font made before")
  T.eq(filter_of(s.pages[2].dict.Contents), row.content, "the page made after")
  T.eq(filter_of(program(2)), row.program, "the font made after")
  T.truthy(T.pdftotext(T.tmp("compression.pdf")):find("Compressed or not", 1, true))
  doc:Free()
end)

T.case("compression modes beyond libHaru's mask are refused", function()
  local doc = pdf.CreateDocument()
  T.eq(doc:SetCompressionMode(HPDF_COMP_TEXT), 0)
  for _, mode in ipairs { 256, -1, 1e12, 0x7fffffff } do
    haru_fails(doc, HPDF_INVALID_COMPRESSION_MODE, doc.SetCompressionMode, doc, mode)
  end
  doc:AddPage():Rectangle(10, 10, 20, 20)
  T.eq(filter_of(save(doc, "mask.pdf").pages[1].dict.Contents), { "/FlateDecode" }, "the mode set before stays")
  doc:Free()
end)

T.case("the image bit compresses the images made after it", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local block = AllocMem(4 * 4 * 3)
  PokeMem(block, 0, string.rep("\255\0\0", 16))
  local before = doc:CreateImageFromMem(block, 4, 4, HPDF_CS_DEVICE_RGB, 8)
  T.eq(doc:SetCompressionMode(HPDF_COMP_IMAGE), 0)
  local after = doc:CreateImageFromMem(block, 4, 4, HPDF_CS_DEVICE_RGB, 8)
  FreeMem(block)
  page:DrawImage(before, 50, 50, 40, 40)
  page:DrawImage(after, 150, 50, 40, 40)
  local s = save(doc, "images.pdf")
  local images = {}
  for _, x in pairs(s.pages[1].dict.Resources.XObject) do images[#images + 1] = x end
  table.sort(images, function(a, b) return a._obj < b._obj end)
  T.eq(#images, 2)
  T.eq({ filter_of(images[1]), filter_of(images[2]) }, { "none", { "/FlateDecode" } })
  for _, image in ipairs(images) do T.eq(image.data, string.rep("\255\0\0", 16)) end
  T.eq(filter_of(s.pages[1].dict.Contents), "none", "the page's stream follows the text bit")
  doc:Free()
end)

---------------------------------------------------------------------------
-- The open action

T.case("SetOpenAction with nil leaves the document without an open action", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  T.eq(doc:SetOpenAction(nil), 0)
  T.raises(function() doc:SetOpenAction() end, "Handle expected in argument 2!", true)
  T.eq(save(doc, "no-action.pdf").root.OpenAction, nil)
  doc:Free()
end)

T.case("SetOpenAction opens the document at a destination of its own; nil removes it", function()
  local doc = pdf.CreateDocument()
  doc:AddPage()
  local second = doc:AddPage()
  T.eq(doc:SetOpenAction(second:CreateDestination()), 0)
  local s = save(doc, "open-action.pdf")
  local action = s.root.OpenAction
  T.truthy(action[1] == s.pages[2].dict, "the destination's page is the second page")
  T.eq(action[2], "/Fit")
  T.eq(doc:SetOpenAction(nil), 0)
  T.eq(save(doc, "open-action-removed.pdf").root.OpenAction, nil)
  doc:Free()
end)

T.case("SetOpenAction refuses a destination of another document, live or freed", function()
  local doc = pdf.CreateDocument()
  local own = doc:AddPage():CreateDestination()
  T.eq(doc:SetOpenAction(own), 0)
  local other = pdf.CreateDocument()
  local foreign = other:AddPage():CreateDestination()
  haru_fails(doc, HPDF_INVALID_DESTINATION, doc.SetOpenAction, doc, foreign)
  other:Free()
  haru_fails(doc, HPDF_INVALID_DESTINATION, doc.SetOpenAction, doc, foreign)
  local s = save(doc, "foreign-action.pdf")
  T.truthy(s.root.OpenAction[1] == s.pages[1].dict, "the document's own destination stays")
  doc:Free()
end)

T.case("SetOpenAction refuses what is no destination of this document", function()
  local doc = pdf.CreateDocument()
  local page = doc:AddPage()
  local other = pdf.CreateDocument()
  for _, value in ipairs { page, doc, doc:GetFont("Helvetica"), doc:GetEncoder("WinAnsiEncoding"),
                           doc:CreateExtGState(), doc:CreateOutline(nil, "entry"), other, other:AddPage() } do
    haru_fails(doc, HPDF_INVALID_DESTINATION, doc.SetOpenAction, doc, value)
  end
  T.raises(function() doc:SetOpenAction(1) end, "Handle expected in argument 2!", true)
  T.raises(function() doc:SetOpenAction({}) end, "Handle expected in argument 2!", true)
  T.raises(function() doc:SetOpenAction(io.stdout) end, "HPDF handle expected in argument 2!", true)
  T.eq(save(doc, "refused-action.pdf").root.OpenAction, nil)
  other:Free()
  doc:Free()
end)

---------------------------------------------------------------------------
-- The example

T.case("report.lua writes a report and a protected copy that allows printing only", function()
  local output = T.tmp("report.pdf")
  local code, printed = T.host_run { script = T.source("examples/report.lua"), args = { output },
                                     env = { SOURCE_DATE_EPOCH = "1719748800" } }
  T.eq(code, 0, printed)
  local protected = T.tmp("report-protected.pdf")
  R.check(output)
  R.check(protected, "reader")
  T.truthy(not opens_without_password(protected), "the copy needs its password")
  for _, s in ipairs { inspect.open(output), inspect.open(protected, "reader") } do
    T.eq(#s.pages, 3)
    T.eq(s.trailer.Info.Title, "Annual report")
    T.eq(s.trailer.Info.CreationDate, "D:20240630120000Z00'00'")
    T.eq({ s.root.PageLayout, s.root.PageMode }, { "/OneColumn", "/UseThumbs" })
    T.truthy(s.root.OpenAction[1] == s.pages[1].dict and s.root.OpenAction[2] == "/Fit", "opens at page 1")
    T.eq(s.pages[2].dict.Contents.dict.Filter, { "/FlateDecode" })
  end
  local report = show_encryption(protected, "reader")
  T.eq(report.R, 3)
  for what, allowed in pairs(report.allowed) do
    T.eq(allowed, what:find("^print") ~= nil, what)
  end
  T.truthy(T.pdftotext(protected, "reader"):find("Sales and costs by quarter", 1, true))
end)

---------------------------------------------------------------------------
-- Documents that are gone

local function document_calls()
  return {
    { "GetViewerPreference", {}, 0 },
    { "SetViewerPreference", { 8 }, HPDF_INVALID_DOCUMENT },
    { "SetOpenAction", { nil, n = 1 }, HPDF_INVALID_DOCUMENT },
    { "SetInfoAttr", { HPDF_INFO_TITLE, "x" }, HPDF_INVALID_DOCUMENT },
    { "SetInfoAttr", { 10, "x" }, HPDF_INVALID_DOCUMENT },
    { "GetInfoAttr", { HPDF_INFO_PRODUCER }, nil },
    { "GetInfoAttr", { HPDF_INFO_TRAPPED }, nil },
    { "SetInfoDateAttr", { HPDF_INFO_CREATION_DATE, date() }, HPDF_INVALID_DOCUMENT },
    { "SetInfoDateAttr", { HPDF_INFO_CREATION_DATE, date { hour = -1 } }, HPDF_INVALID_DOCUMENT },
    { "SetPassword", { "owner", "user" }, HPDF_DOC_INVALID_OBJECT },
    { "SetPassword", { "same", "same" }, HPDF_DOC_INVALID_OBJECT },
    { "SetPermission", { 4 }, HPDF_DOC_INVALID_OBJECT },
    { "SetEncryptionMode", { HPDF_ENCRYPT_R3, 16 }, HPDF_DOC_INVALID_OBJECT },
    { "SetEncryptionMode", { 9 }, HPDF_DOC_INVALID_OBJECT },
    { "SetCompressionMode", { HPDF_COMP_ALL }, HPDF_INVALID_DOCUMENT },
    { "GetPageLayout", {}, 0 },
    { "SetPageLayout", { 1 }, HPDF_INVALID_DOCUMENT },
    { "GetPageMode", {}, 0 },
    { "SetPageMode", { 1 }, HPDF_INVALID_DOCUMENT },
  }
end

-- Values libHaru takes for no document.
T.cases("every method on no document answers without an error", {
  { name = "freed", make = function() local d = pdf.CreateDocument(); d:Free(); return d end },
  { name = "collected", make = function()
      local page = pdf.CreateDocument():AddPage()
      collectgarbage(); collectgarbage()
      return page
    end },
  { name = "nil", make = function() return nil end },
  { name = "a page handle", make = function(doc) return doc:AddPage() end },
  { name = "a font handle", make = function(doc) return doc:GetFont("Courier") end },
  { name = "an encoder handle", make = function(doc) return doc:GetEncoder("StandardEncoding") end },
}, function(row)
  local live = new_document()
  local self = row.make(live)
  local doc_methods = debug.getmetatable(live).__index
  for _, c in ipairs(document_calls()) do
    local result = doc_methods[c[1]](self, table.unpack(c[2], 1, c[2].n or #c[2]))
    T.eq(result, c[3], c[1])
  end
  T.eq(live:GetError(), 0, "nothing recorded in a live document")
  T.eq(save(live, "untouched.pdf").trailer.Encrypt, nil)
  live:Free()
end)

T.run()
