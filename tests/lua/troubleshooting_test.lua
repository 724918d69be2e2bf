-- The guide's troubleshooting table: each message it lists is the one a
-- script gets when it makes the mistake the table names.
local T = require("testing")

-- The messages in the table, in its order.
local function listed_messages()
  local text = T.readfile(T.source("docs/guide.md"))
  local table_text = text:match("<!%-%- troubleshooting %-%->(.-)<!%-%- /troubleshooting %-%->")
  T.truthy(table_text, "docs/guide.md has the troubleshooting table")
  local messages = {}
  for line in table_text:gmatch("[^\n]+") do
    local message = line:match('^| "(.-)" |')
    if message then messages[#messages + 1] = message end
  end
  return messages
end

local function fresh()
  local doc = pdf.CreateDocument()
  return doc, doc:AddPage()
end

-- Each mistake, keyed by the message the table gives for it.
local MISTAKES = {
  ["Invalid Graphics mode."] = function()
    local doc, page = fresh()
    page:SetFontAndSize(doc:GetFont("Helvetica"), 12)
    page:TextOut(50, 50, "outside BeginText")
  end,
  ["The current font is not set."] = function()
    local _, page = fresh()
    page:BeginText()
    page:TextOut(50, 50, "no font yet")
  end,
  ["Cannot open a file. (Detailed code is set.)"] = function()
    local doc = fresh()
    doc:LoadJPEGImage(T.tmp("no-such-photo.jpg"))
  end,
  ["An invalid value is set."] = function()
    local _, page = fresh()
    page:CreateDestination():SetXYZ(0, 800, 0)
  end,
  ["Font with the specified name is not found."] = function()
    local doc = fresh()
    doc:GetFont("Arial")
  end,
  ["An Invalid encoding name is specified."] = function()
    local doc = fresh()
    doc:GetFont("Helvetica", "UTF8")
  end,
  ["Handle expected in argument 1!"] = function()
    local _, page = fresh()
    page.LineTo(10, 10)
  end,
  ["HPDF handle expected in argument %d!"] = function()
    local doc, page = fresh()
    page:BeginText()
    page:SetFontAndSize(io.stdout, 10)
  end,
  ["Unexpected HPDF handle type in argument %d!"] = function()
    local doc, page = fresh()
    doc:CreateOutline(nil, "Chapter 1", page)
  end,
  ["1. An invalid object is set."] = function()
    local doc, page = fresh()
    page:DrawImage(doc:GetFont("Helvetica"), 0, 0, 10, 10)
  end,
  ["An invalid font-handle was specified."] = function()
    local _, page = fresh()
    local other = pdf.CreateDocument()
    page:BeginText()
    page:SetFontAndSize(other:GetFont("Courier"), 10)
  end,
  ["An invalid font-size was set."] = function()
    local doc, page = fresh()
    page:BeginText()
    page:SetFontAndSize(doc:GetFont("Helvetica"), 601)
  end,
  ["The specified value is out of range."] = function()
    local _, page = fresh()
    page:SetLineWidth(-1)
  end,
  ["There are no graphics-states to be restored."] = function()
    local _, page = fresh()
    page:GRestore()
  end,
  ["Stack depth > HPDF_LIMIT_MAX_GSTATE."] = function()
    local _, page = fresh()
    for _ = 1, 29 do page:GSave() end
  end,
  ["Specified value is not multiple of 90."] = function()
    local _, page = fresh()
    page:SetRotate(45)
  end,
  ["An invalid page-size was set."] = function()
    local _, page = fresh()
    page:SetSize(99, HPDF_PAGE_PORTRAIT)
  end,
  ["The length of the text is too long."] = function()
    local doc, page = fresh()
    page:BeginText()
    page:SetFontAndSize(doc:GetFont("Helvetica"), 10)
    page:ShowText(string.rep("x", 65536))
  end,
  ["Unsupported image format."] = function()
    local doc = fresh()
    local png = T.tmp("logo.png")
    local f = assert(io.open(png, "wb"))
    f:write("\137PNG\r\n\26\n", string.rep("\0", 64))
    f:close()
    doc:LoadJPEGImage(png)
  end,
  ["HPDF_SetEncryptMode() or HPDF_SetPermission() called before password set."] = function()
    local doc = fresh()
    doc:SetPermission(HPDF_ENABLE_PRINT)
  end,
  ["1. Tried to set the owner password to NULL."] = function()
    local doc = fresh()
    doc:SetPassword("secret", "secret")
  end,
  ["An invalid document handle was set."] = function()
    local doc = fresh()
    T.eq(doc:AttachFile(T.tmp("no-such-attachment.txt")), nil, "the failed attachment answers nil")
    doc:SetPageLayout(HPDF_PAGE_LAYOUT_SINGLE)
  end,
  ["Cannot find font %s!"] = function()
    local doc = fresh()
    doc:LoadFont("No Such Family Anywhere")
  end,
  ["Error obtaining graphics data from brush!"] = function()
    local doc = fresh()
    doc:CreateImageFromBrush(4242)
  end,
  ['Table field "%s" is missing or not a number!'] = function()
    local _, page = fresh()
    page:CreateTextAnnot({ left = 10, bottom = 10, right = 50 }, "note", nil)
  end,
  ["bad argument #2 to 'SetLineWidth' (number expected, got string)"] = function()
    local _, page = fresh()
    page:SetLineWidth("wide")
  end,
}

-- A message of the table as a pattern: its %s and %d stand for any text.
local function pattern_of(message)
  local escaped = message:gsub("[%^%$%(%)%.%[%]%*%+%-%?%%]", "%%%0")
  return (escaped:gsub("%%%%[sd]", ".-"))
end

local MESSAGES = listed_messages()

T.case("the table lists messages, and a test makes each mistake", function()
  T.truthy(#MESSAGES >= 20, "rows in the troubleshooting table")
  local listed = {}
  for _, message in ipairs(MESSAGES) do
    T.truthy(MISTAKES[message], "no mistake here makes " .. message)
    listed[message] = true
  end
  for message in pairs(MISTAKES) do T.truthy(listed[message], "not in the table: " .. message) end
end)

for _, message in ipairs(MESSAGES) do
  T.case("troubleshooting: " .. message, function()
    local mistake = assert(MISTAKES[message], message)
    local ok, raised = pcall(mistake)
    T.eq(ok, false, "the mistake raises")
    raised = tostring(raised)
    -- file:line: then the message, as the script sees it.
    local text = raised:match("^[^:]+:%d+: (.*)$")
    T.truthy(text, "the error names the script's file and line: " .. raised)
    T.truthy(text:find("^" .. pattern_of(message)), "expected " .. message .. ", got " .. text)
  end)
end

T.run()
