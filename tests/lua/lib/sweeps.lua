-- Documents for the allocation-failure sweeps, one per feature area. Each
-- is a list of steps {name, fn(state)}; the first step makes the document
-- (state.doc), the last saves it to state.path. A sweep fails the n-th
-- libHaru allocation counted from the start of one step, so a step that
-- allocates a great deal can be sampled while the others are swept whole.
local FM = require("fontmetrics")

local DEJAVU = FM.find("truetype/dejavu/DejaVuSans.ttf")
local NIMBUS_AFM = FM.find("type1/urw-base35/NimbusSans-Regular.afm")
local NIMBUS_T1 = FM.find("type1/urw-base35/NimbusSans-Regular.t1")

local function create(s)
  s.doc = pdf.CreateDocument()
  if not s.doc then error("no document", 0) end
end

local function save(s)
  assert(s.doc:SaveToFile(s.path) == 0)
end

local function page(s)
  s.page = s.doc:AddPage()
end

local S = {}

S.helvetica = {
  { "create", create },
  { "page", page },
  { "draw", function(s)
      s.page:SetLineWidth(2)
      s.page:MoveTo(10, 10)
      s.page:LineTo(100, 100)
      s.page:Stroke()
    end },
  { "text", function(s)
      s.page:BeginText()
      s.page:SetFontAndSize(s.doc:GetFont("Helvetica"), 12)
      s.page:TextOut(10, 10, "hello")
      s.page:EndText()
    end },
  { "save", save },
}

S.truetype = {
  { "create", create },
  { "encodings", function(s) s.doc:UseUTFEncodings() end },
  { "load", function(s) s.name = s.doc:LoadTTFont(DEJAVU, 1) end },
  { "font", function(s) s.font = s.doc:GetFont(s.name, "UTF-8") end },
  { "page", page },
  { "text", function(s)
      s.page:BeginText()
      s.page:SetFontAndSize(s.font, 12)
      s.page:TextOut(50, 700, "Ünïcödé: Ελληνικά, кириллица, ∑∫√")
      s.page:ShowTextNextLine("Ещё одна строка")
      s.page:EndText()
      s.font:TextWidth("Ελληνικά", 16)
      s.page:MeasureText("ελληνικά κείμενα", 60, 1)
    end },
  { "save", save },
}

S.drawing = {
  { "create", create },
  { "page", page },
  { "draw", function(s)
      local p = s.page
      p:SetSize(HPDF_PAGE_SIZE_A5, HPDF_PAGE_LANDSCAPE)
      p:GSave()
      p:SetRGBStroke(1, 0, 0)
      p:SetCMYKFill(0, 1, 1, 0)
      p:SetGrayStroke(0.5)
      p:SetDash({ [0] = 3, 2 }, 2, 0)
      p:SetLineCap(HPDF_ROUND_END)
      p:SetLineJoin(HPDF_BEVEL_JOIN)
      p:SetMiterLimit(4)
      p:Concat(1, 0, 0, 1, 5, 5)
      p:MoveTo(10, 10)
      p:CurveTo(20, 30, 40, 50, 60, 10)
      p:CurveTo2(70, 80, 90, 10)
      p:CurveTo3(5, 5, 50, 50)
      p:ClosePathFillStroke()
      p:Rectangle(100, 100, 50, 40)
      p:Clip()
      p:EndPath()
      p:Circle(200, 200, 30)
      p:Ellipse(300, 200, 40, 20)
      p:Arc(250, 300, 40, 0, 270)
      p:EofillStroke()
      p:GRestore()
      p:SetRotate(90)
    end },
  { "save", save },
}

S.text = {
  { "create", create },
  { "page", page },
  { "font", function(s) s.font = s.doc:GetFont("Times-Roman", "ISO8859-2") end },
  { "text", function(s)
      local p = s.page
      p:BeginText()
      p:SetFontAndSize(s.font, 14)
      p:SetCharSpace(1)
      p:SetWordSpace(2)
      p:SetHorizontalScaling(90)
      p:SetTextLeading(16)
      p:SetTextRise(1)
      p:SetTextRenderingMode(HPDF_FILL_THEN_STROKE)
      p:MoveTextPos(50, 700)
      p:ShowText("first line")
      p:ShowTextNextLine("second line")
      p:MoveToNextLine()
      p:SetTextMatrix(1, 0, 0, 1, 60, 600)
      p:ShowText("matrix")
      p:TextRect(50, 500, 300, 300, "A text that wraps inside its rectangle, more than once, at the words.",
        HPDF_TALIGN_JUSTIFY)
      p:EndText()
      p:TextWidth("width")
      p:MeasureText("measure this text", 80, 1)
    end },
  { "save", save },
}

S.fonts = {
  { "create", create },
  { "type1", function(s) s.type1 = s.doc:LoadType1Font(NIMBUS_AFM, NIMBUS_T1) end },
  { "font", function(s) s.font = s.doc:GetFont(s.type1, "WinAnsiEncoding") end },
  { "cjk", function(s)
      s.doc:UseJPFonts()
      s.doc:UseJPEncodings()
      s.cjk = s.doc:GetFont("MS-Mincho", "90ms-RKSJ-H")
    end },
  { "page", page },
  { "text", function(s)
      s.page:BeginText()
      s.page:SetFontAndSize(s.font, 12)
      s.page:TextOut(50, 700, "Type 1 text")
      s.page:SetFontAndSize(s.cjk, 12)
      s.page:TextOut(50, 680, "\x82\xa0\x82\xa2\x82\xa4")
      s.page:EndText()
      s.font:GetBBox()
      s.font:GetUnicodeWidth(0x41)
    end },
  { "save", save },
}

S.encoders = {
  { "create", create },
  { "encodings", function(s) s.doc:UseCNSEncodings() end },
  { "encoder", function(s)
      local enc = s.doc:GetEncoder("GB-EUC-H")
      enc:GetType()
      enc:GetByteType("\xb0\xa1", 0)
      enc:GetUnicode(0xb0a1)
      enc:GetWritingMode()
      s.doc:SetCurrentEncoder("WinAnsiEncoding")
      s.doc:GetCurrentEncoder():GetUnicode(0x41)
      s.doc:GetEncoder("KOI8-R")
    end },
  { "page", page },
  { "text", function(s)
      s.page:BeginText()
      s.page:SetFontAndSize(s.doc:GetFont("Helvetica", "KOI8-R"), 12)
      s.page:TextOut(50, 700, "\xf0\xd2\xc9\xd7\xc5\xd4")
      s.page:EndText()
    end },
  { "save", save },
}

S.extgstates = {
  { "create", create },
  { "page", page },
  { "extgs", function(s)
      local gs = s.doc:CreateExtGState()
      gs:SetAlphaStroke(0.5)
      gs:SetAlphaFill(0.25)
      gs:SetBlendMode(HPDF_BM_MULTIPLY)
      s.page:SetExtGState(gs)
      s.page:Rectangle(10, 10, 100, 100)
      s.page:Fill()
    end },
  { "save", save },
}

S.outlines = {
  { "create", create },
  { "page", page },
  { "outlines", function(s)
      local root = s.doc:CreateOutline(nil, "root", nil)
      local child = s.doc:CreateOutline(root, "child", nil)
      s.doc:CreateOutline(child, "\xc0\xd1\xe2", s.doc:GetEncoder("ISO8859-5"))
    end },
  { "pages", function(s)
      s.doc:AddPageLabel(0, HPDF_PAGE_NUM_STYLE_LOWER_ROMAN, 1, "p-")
      s.doc:InsertPage(s.doc:GetPageByIndex(0))
    end },
  { "save", save },
}

-- Fonts from the host: a carried one, copied into a temporary file, and
-- one the host finds, loaded where it is.
S.hostfonts = {
  { "create", create },
  { "carried", function(s) s.carried = s.doc:LoadFont("Bitstream Vera Sans Mono") end },
  { "found", function(s) s.found = s.doc:LoadFont("DejaVu Sans", 200, 0, 0) end },
  { "page", page },
  { "text", function(s)
      s.page:BeginText()
      s.page:SetFontAndSize(s.doc:GetFont(s.carried), 12)
      s.page:TextOut(50, 700, "carried")
      s.page:SetFontAndSize(s.doc:GetFont(s.found, "WinAnsiEncoding"), 12)
      s.page:TextOut(50, 680, "found \xe9")
      s.page:EndText()
    end },
  { "save", save },
}

S.properties = {
  { "create", create },
  { "compression", function(s) s.doc:SetCompressionMode(HPDF_COMP_ALL) end },
  { "page", page },
  { "text", function(s)
      s.page:BeginText()
      s.page:SetFontAndSize(s.doc:GetFont("Helvetica"), 12)
      s.page:TextOut(10, 10, "protected")
      s.page:EndText()
    end },
  { "info", function(s)
      s.doc:SetInfoAttr(HPDF_INFO_TITLE, "plain title")
      s.doc:UseUTFEncodings()
      s.doc:SetCurrentEncoder("UTF-8")
      s.doc:SetInfoAttr(HPDF_INFO_AUTHOR, "Grüß € 日本")
      s.doc:SetInfoAttr(HPDF_INFO_TRAPPED, "False")
      s.doc:SetInfoDateAttr(HPDF_INFO_CREATION_DATE, { year = 2024, month = 2, day = 29, hour = 12, minutes = 0,
        seconds = 0, ind = "+", off_hour = 1 })
      s.doc:GetInfoAttr(HPDF_INFO_AUTHOR)
    end },
  { "viewer", function(s)
      s.doc:SetViewerPreference(HPDF_FIT_WINDOW)
      s.doc:SetPageLayout(HPDF_PAGE_LAYOUT_TWO_PAGE_LEFT)
      s.doc:SetPageMode(HPDF_PAGE_MODE_USE_THUMBS)
    end },
  { "security", function(s)
      s.doc:SetPassword("owner", "user")
      s.doc:SetPermission(HPDF_ENABLE_PRINT)
      s.doc:SetEncryptionMode(HPDF_ENCRYPT_R3, 16)
    end },
  { "save", save },
}

-- Images of every kind, their masks, drawn. Their input files are written
-- once, in a folder beside the sweep's own, which holds only what it saves.
S.images = {
  { "create", function(s)
      create(s)
      s.dir = s.path:match("^(.*)/") .. "-inputs"
      local written = io.open(s.dir .. "/in.raw", "rb")
      if written then
        written:close()
      else
        assert(os.execute("mkdir -p '" .. s.dir:gsub("'", "'\\''") .. "'"))
        testimage.jpeg(s.dir .. "/in.jpg", 16, 8, 3, string.rep("\200\100\50", 16 * 8))
        local f = assert(io.open(s.dir .. "/in.raw", "wb"))
        f:write(string.rep("\10\20\30", 4 * 4))
        f:close()
      end
      CreateBrush(1, 24, 16, 0xFF336699)
      s.block = AllocMem(64)
      PokeMem(s.block, 0, string.rep("\170\85", 32))
    end },
  { "page", page },
  { "jpegfile", function(s) s.jpeg = s.doc:LoadJPEGImage(s.dir .. "/in.jpg") end },
  { "rawfile", function(s) s.raw = s.doc:LoadRawImage(s.dir .. "/in.raw", 4, 4, HPDF_CS_DEVICE_RGB) end },
  { "brush", function(s) s.brush = s.doc:CreateImageFromBrush(1) end },
  { "brushjpeg", function(s) s.brush_jpeg = s.doc:CreateImageFromBrush(1, { usejpeg = 1 }) end },
  { "memory", function(s)
      s.mask = s.doc:CreateImageFromMem(s.block, 16, 4, HPDF_CS_DEVICE_GRAY, 1)
      s.smask = s.doc:CreateImageFromMem(s.block, 8, 8, HPDF_CS_DEVICE_GRAY, 8)
      s.rgb = s.doc:CreateImageFromMem(s.block, 4, 4, HPDF_CS_DEVICE_RGB, 4)
    end },
  { "masks", function(s)
      s.raw:SetColorMask(0, 20, 0, 20, 0, 40)
      s.brush:SetMaskImage(s.mask)
      s.jpeg:AddSMask(s.smask)
    end },
  { "draw", function(s)
      for i, image in ipairs { s.jpeg, s.raw, s.brush, s.brush_jpeg, s.rgb } do
        s.page:DrawImage(image, 20 + 60 * i, 100, 50, 50)
      end
    end },
  { "save", function(s)
      save(s)
      FreeMem(s.block)
      FreeBrush(1)
    end },
}

local RECT = { left = 10, bottom = 30, right = 90, top = 10 }

S.annotations = {
  { "create", create },
  { "page", page },
  { "annotations", function(s)
      local p, winansi = s.page, s.doc:GetEncoder("WinAnsiEncoding")
      local note = p:CreateTextAnnot(RECT, "note \xe4", winansi)
      p:CreatePopupAnnot(RECT, note)
      p:CreateLinkAnnot(RECT, p:CreateDestination())
      p:CreateLinkAnnot(RECT, nil)
      p:CreateURILinkAnnot(RECT, "https://example.org/")
      p:CreateWidgetAnnot(RECT)
      p:CreateTextMarkupAnnot(RECT, "markup", nil, HPDF_ANNOT_FREE_TEXT)
      p:CreateHighlightAnnot(RECT, "highlight", winansi)
      p:CreateUnderlineAnnot(RECT, "underline", nil)
      p:CreateSquigglyAnnot(RECT, "squiggly", nil)
      p:CreateStrikeOutAnnot(RECT, "strike out", nil)
      p:CreateStampAnnot(RECT, HPDF_STAMP_ANNOT_TOPSECRET, "stamp", winansi)
      p:CreateProjectionAnnot(RECT, "projection", nil)
      p:CreateSquareAnnot(RECT, "square", nil)
      p:CreateCircleAnnot(RECT, "circle", nil)
      p:CreateLineAnnot("line", winansi)
      p:CreateFreeTextAnnot(RECT, "free text", nil)
    end },
  { "save", save },
}

S.destinations = {
  { "create", create },
  { "pages", function(s)
      s.first, s.second = s.doc:AddPage(), s.doc:AddPage()
      s.second:SetSlideShow(HPDF_TS_BLINDS_VERTICAL, 3, 1)
    end },
  { "destinations", function(s)
      local root = s.doc:CreateOutline(nil, "fits", nil)
      local fits = { { "SetXYZ", 1, 2, 3 }, { "SetFit" }, { "SetFitH", 4 }, { "SetFitV", 5 },
        { "SetFitR", 1, 2, 3, 4 }, { "SetFitB" }, { "SetFitBH", 6 }, { "SetFitBV", 7 } }
      for _, fit in ipairs(fits) do
        local dest = s.second:CreateDestination()
        dest[fit[1]](dest, table.unpack(fit, 2))
        s.first:CreateLinkAnnot(RECT, dest)
        local entry = s.doc:CreateOutline(root, fit[1], nil)
        entry:SetDestination(dest)
        entry:SetOpened(0)
      end
      root:SetOpened(1)
    end },
  { "save", save },
}

-- The annot methods on annotations of six kinds.
S.annotprops = {
  { "create", create },
  { "page", page },
  { "annotations", function(s)
      local rect = { left = 50, bottom = 600, right = 250, top = 700 }
      s.note = s.page:CreateTextAnnot(rect, "note", nil)
      s.marked = s.page:CreateHighlightAnnot(rect, "marked", nil)
      s.free = s.page:CreateFreeTextAnnot(rect, "free", nil)
      s.line = s.page:CreateLineAnnot("line", nil)
      s.popup = s.page:CreatePopupAnnot(rect, s.note)
      s.link = s.page:CreateLinkAnnot(rect, s.page:CreateDestination())
    end },
  { "properties", function(s)
      local p, q = { x = 50, y = 600 }, { x = 250, y = 700 }
      s.note:SetTextAnnotIcon(HPDF_ANNOT_ICON_HELP)
      s.note:SetTextAnnotOpened(1)
      s.note:SetBorderStyle(HPDF_BS_DASHED, 2, 3, 1, 1)
      s.note:SetRGBColor({ r = 1, g = 0.5, b = 0 })
      s.note:SetMarkupAnnotTitle("title")
      s.note:SetMarkupAnnotSubject("subject")
      s.note:SetMarkupAnnotCreationDate({ year = 2024, month = 5, day = 6, hour = 7, minutes = 8, seconds = 9,
        ind = "Z" })
      s.note:SetMarkupAnnotTransparency(0.5)
      s.note:SetMarkupAnnotPopup(s.popup)
      s.popup:SetPopupAnnotOpened(1)
      s.link:SetLinkAnnotHighlightMode(HPDF_ANNOT_INVERT_BORDER)
      s.link:SetLinkAnnotBorderStyle(2, 3, 1)
      s.marked:SetCMYKColor({ c = 0, m = 0.5, y = 1, k = 0 })
      s.marked:SetMarkupAnnotQuadPoints(p, { x = 250, y = 600 }, q, { x = 50, y = 700 })
      s.marked:SetMarkupAnnotRectDiff({ left = 1, bottom = 2, right = 3, top = 4 })
      s.free:SetGrayColor(0.5)
      s.free:SetMarkupAnnotIntent(HPDF_ANNOT_INTENT_FREETEXTCALLOUT)
      s.free:SetMarkupAnnotCloudEffect(1)
      s.free:SetMarkupAnnotInteriorRGBColor({ r = 0, g = 0, b = 1 })
      s.free:SetFreeTextAnnotLineEndingStyle(HPDF_LINE_ANNOT_NONE, HPDF_LINE_ANNOT_OPENARROW)
      s.free:SetFreeTextAnnot3PointCalloutLine(p, { x = 100, y = 650 }, q)
      s.free:SetFreeTextAnnot2PointCalloutLine(p, q)
      s.free:SetFreeTextAnnotDefaultStyle("font: 12pt Helvetica")
      s.line:SetNoColor()
      s.line:SetLineAnnotPosition(p, HPDF_LINE_ANNOT_CIRCLE, q, HPDF_LINE_ANNOT_SLASH)
      s.line:SetLineAnnotLeader(10, 5, 2)
      s.line:SetLineAnnotCaption(1, HPDF_LINE_ANNOT_CAP_TOP, 2, 3)
      s.line:SetMarkupAnnotInteriorCMYKColor({ c = 1, m = 0, y = 0, k = 0 })
      s.line:SetMarkupAnnotInteriorGrayColor(0.2)
      s.line:SetMarkupAnnotInteriorTransparent()
    end },
  { "save", save },
}

-- Files attached: libHaru reads them again at the save.
S.attachments = {
  { "create", create },
  { "page", page },
  { "attach", function(s)
      s.doc:AttachFile(NIMBUS_AFM)
      s.doc:AttachFile(DEJAVU)
    end },
  { "save", save },
}

-- A file of some 200 KB in plain streams: the save hands the host several
-- full buffers and a last one at the close, so a failed write strikes in
-- the middle of the file as well as at its end.
S.largesave = {
  { "create", function(s)
      create(s)
      s.doc:SetCompressionMode(HPDF_COMP_NONE)
    end },
  { "pages", function(s)
      for p = 1, 4 do
        local page = s.doc:AddPage()
        for i = 1, 2000 do page:MoveTo(i % 500, (i + p) % 700) page:LineTo(i % 300, i % 600) end
        page:Stroke()
      end
    end },
  { "save", save },
}

return S
