// The "doc:" library.
#include "binding/method.h"
#include "plugin/plugin.h"

namespace {

// Free and __gc: frees the document, then deletes its temporary files.
// Idempotent; a handle of another kind frees nothing.
int Free(VmState *L) {
    if (S->vm_type(L, 1) == VM_TNIL) return 0;
    CheckHandleOf(L, 1, Kind::Doc);
    auto *document = static_cast<Handle *>(S->vm_touserdata(L, 1));
    if (document->object != nullptr) {
        void *doc = document->object;
        ForgetDocument(document);
        document->object = nullptr;
        HPDF_Free(static_cast<HPDF_Doc>(doc));
    }
    TempFileNode *node = document->tempFiles;
    document->tempFiles = nullptr;
    while (node != nullptr) {
        TempFileNode *next = node->next;
        S->host_delete_file(node->name);
        S->host_free(node);
        node = next;
    }
    return 0;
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
    {"AttachFile", Todo<"doc:AttachFile">, "file=doc:AttachFile(f$) -- attach file to document"},
    {"SetPagesConfiguration", Todo<"doc:SetPagesConfiguration">, "status=doc:SetPagesConfiguration(page_per_pages) -- set maximum number of pages"},
    {"GetPageByIndex", Todo<"doc:GetPageByIndex">, "page=doc:GetPageByIndex(idx) -- get page handle from index"},
    {"GetPageLayout", Todo<"doc:GetPageLayout">, "layout=doc:GetPageLayout() -- get current page layout setting"},
    {"SetPageLayout", Todo<"doc:SetPageLayout">, "status=doc:SetPageLayout(layout) -- set how pages should be displayed"},
    {"GetPageMode", Todo<"doc:GetPageMode">, "mode=doc:GetPageMode() -- get document display mode"},
    {"SetPageMode", Todo<"doc:SetPageMode">, "status=doc:SetPageMode(mode) -- set how document should be displayed"},
    {"GetCurrentPage", Todo<"doc:GetCurrentPage">, "page=doc:GetCurrentPage() -- return current page object"},
    {"AddPage", Todo<"doc:AddPage">, "page=doc:AddPage() -- add new page to document"},
    {"InsertPage", Todo<"doc:InsertPage">, "page=doc:InsertPage(target) -- insert new page into document"},
    {"AddPageLabel", Todo<"doc:AddPageLabel">, "status=doc:AddPageLabel(pagenum,style,firstpage[,prefix]) -- add page labeling range"},
    {"LoadJPEGImage", Todo<"doc:LoadJPEGImage">, "img=doc:LoadJPEGImage(filename) -- load external JPEG image"},
    {"LoadRawImage", Todo<"doc:LoadRawImage">, "img=doc:LoadRawImage(filename,width,height,colorspace) -- load raw image from file"},
    {"CreateImageFromBrush", Todo<"doc:CreateImageFromBrush">, "img=doc:CreateImageFromBrush(id[,table]) -- create new image from Tessary brush"},
    {"CreateImageFromMem", Todo<"doc:CreateImageFromMem">, "img=doc:CreateImageFromMem(data,width,height,colorspace,bpc) -- create new image from memory data"},
    {"GetFont", Todo<"doc:GetFont">, "font=doc:GetFont(fontname[,encodingname]) -- get handle of font object"},
    {"LoadType1Font", Todo<"doc:LoadType1Font">, "font=doc:LoadType1Font(afmfilename,pfmfilename) -- load a Type1 font"},
    {"LoadTTFont", Todo<"doc:LoadTTFont">, "font=doc:LoadTTFont(filename,embedding[,index]) -- load TrueType font from file"},
    {"LoadFont", Todo<"doc:LoadFont">, "font=doc:LoadFont(name[,weight,slant,embed]) -- load font using Tessary"},
    {"UseJPFonts", Todo<"doc:UseJPFonts">, "status=doc:UseJPFonts() -- enable Japanese fonts"},
    {"UseKRFonts", Todo<"doc:UseKRFonts">, "status=doc:UseKRFonts() -- enable Korean fonts"},
    {"UseCNSFonts", Todo<"doc:UseCNSFonts">, "status=doc:UseCNSFonts() -- enable simplified Chinese fonts"},
    {"UseCNTFonts", Todo<"doc:UseCNTFonts">, "status=doc:UseCNTFonts() -- enable traditional Chinese fonts"},
    {"CreateOutline", Todo<"doc:CreateOutline">, "otl=doc:CreateOutline(parent,title,encoder) -- create outline object"},
    {"UseJPEncodings", Todo<"doc:UseJPEncodings">, "status=doc:UseJPEncodings() -- enable Japanese encodings"},
    {"UseKREncodings", Todo<"doc:UseKREncodings">, "status=doc:UseKREncodings() -- enable Korean encodings"},
    {"UseCNSEncodings", Todo<"doc:UseCNSEncodings">, "status=doc:UseCNSEncodings() -- enable simplified Chinese encodings"},
    {"UseCNTEncodings", Todo<"doc:UseCNTEncodings">, "status=doc:UseCNTEncodings() -- enable traditional Chinese encodings"},
    {"UseUTFEncodings", Todo<"doc:UseUTFEncodings">, "status=doc:UseUTFEncodings() -- enable UTF-8 encodings"},
    {"GetEncoder", Todo<"doc:GetEncoder">, "enc=doc:GetEncoder(encodingname) -- get encoder object from name"},
    {"GetCurrentEncoder", Todo<"doc:GetCurrentEncoder">, "enc=doc:GetCurrentEncoder() -- get current encoder of document"},
    {"SetCurrentEncoder", Todo<"doc:SetCurrentEncoder">, "status=doc:SetCurrentEncoder(encodingname) -- set current encoder for document"},
    {"CreateExtGState", Todo<"doc:CreateExtGState">, "egs=doc:CreateExtGState() -- create extended graphics state object"},
    {"SaveToFile", Thin<HPDF_SaveToFile, DOC>, "status=doc:SaveToFile(filename) -- save document to a file"},
    {"Free", Method<Free>, "doc:Free() -- free document object"},
    {"__gc", Method<Free>, nullptr},
};

constexpr auto kDocTables = MakeTables(kDocMethods);

}  // namespace

const LibraryTable kDocLibrary = {"doc:", kDocTables.commands.data(), kDocTables.help.data(),
                                   std::size(kDocMethods)};
