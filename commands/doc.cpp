// The "doc:" library.
#include "binding/compat.h"
#include "binding/method.h"
#include "host/runtime.h"

namespace {

// Free and __gc. Idempotent; a handle of another kind is refused.
int Free(Call &call) {
    if (call.IsAbsent(1)) return 0;
    call.Handle(1, Only(Kind::Doc));
    call.Begin();
    FreeDocumentHandle(static_cast<Handle *>(S->vm_touserdata(call.L, 1)));
    return 0;
}

// ---------------------------------------------------------------------------
// Page management

// Named by the file's base name; a file attached again under the same name
// is the same attachment.
int AttachFile(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.FileName(2);
    auto doc = call.Object<HPDF_Doc>(ref);
    PushHandle(call.L, HPDF_HasDoc(doc) ? AttachByBaseName(doc, name) : nullptr, Kind::EmbeddedFile, ref);
    return 1;
}

// ---------------------------------------------------------------------------
// Fonts, encodings, outlines and graphics states

// libHaru builds the font object before it finds that a font of the CJK
// sets has no double-byte encoder, and leaks it when it refuses the pair.
// Its default encodings are single-byte ones. Such a pair is refused here,
// before libHaru builds anything, with libHaru's code; looking the encoder up
// is what libHaru would do first.
bool RefuseSingleByteCIDFont(Call &call, HPDF_Doc doc, const char *name, const char *encoding) {
    if (!IsCIDFontName(doc, name)) return false;
    if (encoding != nullptr) {
        const HPDF_Encoder encoder = HPDF_GetEncoder(doc, encoding);
        if (encoder == nullptr) return true; // libHaru has reported the name
        if (HPDF_Encoder_GetType(encoder) == HPDF_ENCODER_TYPE_DOUBLE_BYTE) return false;
    }
    call.Refuse(doc, HPDF_INVALID_ENCODER_TYPE);
    return true;
}

// Without an encoding name libHaru gives the font its default encoding.
int GetFont(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.Text(2);
    const char *encoding = call.OptText(3, nullptr);
    auto doc = call.Object<HPDF_Doc>(ref);
    if (!HPDF_HasDoc(doc) || RefuseSingleByteCIDFont(call, doc, name, encoding)) {
        S->vm_pushnil(call.L);
        return 1;
    }
    PushHandle(call.L, HPDF_GetFont(doc, name, encoding), Kind::Font, ref);
    return 1;
}

// libHaru answers no name, and records no error, for some font files it
// cannot parse (a TrueType file cut short, an AFM file without its header,
// an empty font program). Such a load of a document that is in order is
// reported with libHaru's code for a font of that kind it does not support.
void PushLoadedFontName(Call &call, HPDF_Doc doc, const char *name, HPDF_STATUS code) {
    if (name != nullptr) {
        S->vm_pushstring(call.L, name);
        return;
    }
    if (doc != nullptr && !call.failed() && HPDF_GetError(doc) == HPDF_OK) call.Refuse(doc, code);
    S->vm_pushnil(call.L);
}

// Both file names are required.
int LoadType1Font(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *metrics = call.FileName(2);
    const char *program = call.FileName(3);
    auto doc = call.Object<HPDF_Doc>(ref);
    PushLoadedFontName(call, doc, HPDF_LoadType1FontFromFile(doc, metrics, program), HPDF_INVALID_FONTDEF_DATA);
    return 1;
}

// An index of -1, or none, loads a plain TrueType file; any other index
// picks that font out of a collection. Pushes the registered font name.
int LoadTTFont(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *file = call.FileName(2);
    const HPDF_BOOL embedding = call.Integer(3);
    const int32_t index = ToInt32(call.OptNumber(4, -1));
    auto doc = call.Object<HPDF_Doc>(ref);
    const char *name = index == -1
                           ? HPDF_LoadTTFontFromFile(doc, file, embedding)
                           : HPDF_LoadTTFontFromFile2(doc, file, static_cast<HPDF_UINT>(index), embedding);
    PushLoadedFontName(call, doc, name, HPDF_TTF_INVALID_FOMAT);
    return 1;
}

// libHaru compares the parent's document itself but stores any encoder: one
// of another kind crashes it when the document is saved, and one of another
// document would be read after that document is gone. The first is refused
// as a wrong handle, the second as libHaru refuses a bad encoder.
HPDF_Outline CreateOutline(HPDF_Doc doc, HPDF_Outline parent, const char *title, HPDF_Encoder encoder) {
    return HPDF_CreateOutline(doc, parent, title, encoder);
}

// ---------------------------------------------------------------------------
// Saving

// libHaru ignores what closing the file answers: a save whose bytes did not
// all reach the file fails as a failed write does, with the system's reason.
int SaveToFile(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.FileName(2);
    auto doc = call.Object<HPDF_Doc>(ref);
    WatchSave(doc);
    HPDF_STATUS status = HPDF_SaveToFile(doc, name);
    const int reason = EndSaveWatch();
    if (status == HPDF_OK && reason != 0) {
        call.Refuse(doc, HPDF_FILE_IO_ERROR, static_cast<unsigned long>(reason));
        status = HPDF_FILE_IO_ERROR;
    }
    PushStatus(call.L, status);
    return 1;
}

constexpr MethodRow kDocMethods[] = {
    {"GetError", Thin<HPDF_GetError, DOC>, "status=doc:GetError() -- get last error code"},
    {"GetErrorDetail", Thin<HPDF_GetErrorDetail, DOC>, "status=doc:GetErrorDetail() -- get detailed error code"},
    {"ResetError", Thin<HPDF_ResetError, DOC>, "doc:ResetError() -- reset last error code"},
    {"GetViewerPreference", Todo<"doc:GetViewerPreference">, "flags=doc:GetViewerPreference() -- get viewer preferences"},
    {"SetViewerPreference", Todo<"doc:SetViewerPreference">, "status=doc:SetViewerPreference(flags) -- set viewer preferences"},
    {"SetOpenAction", Todo<"doc:SetOpenAction">, "status=doc:SetOpenAction(dst) -- set document's initial page"},
    {"SetInfoAttr", Todo<"doc:SetInfoAttr">, "status=doc:SetInfoAttr(type,value) -- set text of info dictionary attribute"},
    {"GetInfoAttr", Todo<"doc:GetInfoAttr">, "str=doc:GetInfoAttr(type) -- get text from info dictionary"},
    {"SetInfoDateAttr", Todo<"doc:SetInfoDateAttr">, "status=doc:SetInfoDateAttr(type,value) -- set a datetime attribute in info dictionary"},
    {"SetPassword", Todo<"doc:SetPassword">, "status=doc:SetPassword(ownerpwd[,userpwd]) -- set document password"},
    {"SetPermission", Todo<"doc:SetPermission">, "status=doc:SetPermission(permission) -- set document permissions"},
    {"SetEncryptionMode", Todo<"doc:SetEncryptionMode">, "status=doc:SetEncryptionMode(mode[,keylen]) -- set document encryption mode"},
    {"SetCompressionMode", Todo<"doc:SetCompressionMode">, "status=doc:SetCompressionMode(mode) -- set document compression mode"},
    {"AttachFile", Method<AttachFile>, "file=doc:AttachFile(f$) -- attach file to document"},
    {"SetPagesConfiguration", Thin<HPDF_SetPagesConfiguration, DOC>, "status=doc:SetPagesConfiguration(page_per_pages) -- set maximum number of pages"},
    {"GetPageByIndex", Make<HPDF_GetPageByIndex, Kind::Page, DOC>, "page=doc:GetPageByIndex(idx) -- get page handle from index"},
    {"GetPageLayout", Todo<"doc:GetPageLayout">, "layout=doc:GetPageLayout() -- get current page layout setting"},
    {"SetPageLayout", Todo<"doc:SetPageLayout">, "status=doc:SetPageLayout(layout) -- set how pages should be displayed"},
    {"GetPageMode", Todo<"doc:GetPageMode">, "mode=doc:GetPageMode() -- get document display mode"},
    {"SetPageMode", Todo<"doc:SetPageMode">, "status=doc:SetPageMode(mode) -- set how document should be displayed"},
    {"GetCurrentPage", Make<HPDF_GetCurrentPage, Kind::Page, DOC>, "page=doc:GetCurrentPage() -- return current page object"},
    {"AddPage", Make<HPDF_AddPage, Kind::Page, DOC>, "page=doc:AddPage() -- add new page to document"},
    {"InsertPage", Make<HPDF_InsertPage, Kind::Page, DOC, PAGE>, "page=doc:InsertPage(target) -- insert new page into document"},
    {"AddPageLabel", Thin<HPDF_AddPageLabel, DOC, Optional{5, 0}>, "status=doc:AddPageLabel(pagenum,style,firstpage[,prefix]) -- add page labeling range"},
    {"LoadJPEGImage", Todo<"doc:LoadJPEGImage">, "img=doc:LoadJPEGImage(filename) -- load external JPEG image"},
    {"LoadRawImage", Todo<"doc:LoadRawImage">, "img=doc:LoadRawImage(filename,width,height,colorspace) -- load raw image from file"},
    {"CreateImageFromBrush", Todo<"doc:CreateImageFromBrush">, "img=doc:CreateImageFromBrush(id[,table]) -- create new image from Tessary brush"},
    {"CreateImageFromMem", Todo<"doc:CreateImageFromMem">, "img=doc:CreateImageFromMem(data,width,height,colorspace,bpc) -- create new image from memory data"},
    {"GetFont", Method<GetFont>, "font=doc:GetFont(fontname[,encodingname]) -- get handle of font object"},
    {"LoadType1Font", Method<LoadType1Font>, "font=doc:LoadType1Font(afmfilename,pfmfilename) -- load a Type1 font"},
    {"LoadTTFont", Method<LoadTTFont>, "font=doc:LoadTTFont(filename,embedding[,index]) -- load TrueType font from file"},
    {"LoadFont", Todo<"doc:LoadFont">, "font=doc:LoadFont(name[,weight,slant,embed]) -- load font using Tessary"},
    {"UseJPFonts", Thin<HPDF_UseJPFonts, DOC>, "status=doc:UseJPFonts() -- enable Japanese fonts"},
    {"UseKRFonts", Thin<HPDF_UseKRFonts, DOC>, "status=doc:UseKRFonts() -- enable Korean fonts"},
    {"UseCNSFonts", Thin<HPDF_UseCNSFonts, DOC>, "status=doc:UseCNSFonts() -- enable simplified Chinese fonts"},
    {"UseCNTFonts", Thin<HPDF_UseCNTFonts, DOC>, "status=doc:UseCNTFonts() -- enable traditional Chinese fonts"},
    {"CreateOutline", Make<CreateOutline, Kind::Outline, DOC, OUTLINE, Own(Kind::Encoder, HPDF_INVALID_ENCODER), Optional{2, 0}, Optional{4, 0}>, "otl=doc:CreateOutline(parent,title,encoder) -- create outline object"},
    {"UseJPEncodings", Thin<HPDF_UseJPEncodings, DOC>, "status=doc:UseJPEncodings() -- enable Japanese encodings"},
    {"UseKREncodings", Thin<HPDF_UseKREncodings, DOC>, "status=doc:UseKREncodings() -- enable Korean encodings"},
    {"UseCNSEncodings", Thin<HPDF_UseCNSEncodings, DOC>, "status=doc:UseCNSEncodings() -- enable simplified Chinese encodings"},
    {"UseCNTEncodings", Thin<HPDF_UseCNTEncodings, DOC>, "status=doc:UseCNTEncodings() -- enable traditional Chinese encodings"},
    {"UseUTFEncodings", Thin<HPDF_UseUTFEncodings, DOC>, "status=doc:UseUTFEncodings() -- enable UTF-8 encodings"},
    {"GetEncoder", Make<HPDF_GetEncoder, Kind::Encoder, DOC>, "enc=doc:GetEncoder(encodingname) -- get encoder object from name"},
    {"GetCurrentEncoder", Make<HPDF_GetCurrentEncoder, Kind::Encoder, DOC>, "enc=doc:GetCurrentEncoder() -- get current encoder of document"},
    {"SetCurrentEncoder", Thin<HPDF_SetCurrentEncoder, DOC>, "status=doc:SetCurrentEncoder(encodingname) -- set current encoder for document"},
    {"CreateExtGState", Make<HPDF_CreateExtGState, Kind::ExtGState, DOC>, "egs=doc:CreateExtGState() -- create extended graphics state object"},
    {"SaveToFile", Method<SaveToFile>, "status=doc:SaveToFile(filename) -- save document to a file"},
    {"Free", Method<Free>, "doc:Free() -- free document object"},
    {"__gc", Method<Free>, nullptr},
};

}  // namespace

const LibraryTable kDocLibrary = LibraryOf<kDocMethods>("doc:");
