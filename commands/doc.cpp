// The "doc:" library.
#include <cstring>

#include <hpdf_namedict.h>

#include "binding/method.h"
#include "plugin/plugin.h"

namespace {

// libHaru frees only a page's current graphics state with the document;
// states still saved by GSave would be lost, so they are dropped first.
void DropSavedStates(HPDF_Doc doc) {
    if (doc->page_list == nullptr) return;
    for (HPDF_UINT i = 0; i < doc->page_list->count; ++i) {
        auto page = static_cast<HPDF_Page>(HPDF_List_ItemAt(doc->page_list, i));
        auto attr = page ? static_cast<HPDF_PageAttr>(page->attr) : nullptr;
        while (attr && attr->gstate && attr->gstate->prev) attr->gstate = HPDF_GState_Free(page->mmgr, attr->gstate);
    }
}

// Free and __gc: frees the document, then deletes its temporary files.
// Idempotent; a handle of another kind frees nothing.
int Free(VmState *L) {
    if (S->vm_type(L, 1) == VM_TNIL) return 0;
    CheckHandleOf(L, 1, Kind::Doc);
    auto *document = static_cast<Handle *>(S->vm_touserdata(L, 1));
    if (document->object != nullptr) {
        auto doc = static_cast<HPDF_Doc>(document->object);
        ForgetDocument(document);
        document->object = nullptr;
        DropSavedStates(doc);
        HPDF_Free(doc);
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

// ---------------------------------------------------------------------------
// Page management

// The attachment already made under a name, or null. libHaru adds a second
// entry under a name its tree already holds, and once the tree holds such
// entries its sorted insert reads past them; a file attached again under
// the same name is the same attachment.
HPDF_EmbeddedFile FindAttachment(HPDF_Doc doc, const char *name) {
    HPDF_NameDict names = HPDF_Catalog_GetNames(doc->catalog);
    HPDF_NameTree tree = names ? HPDF_NameDict_GetNameTree(names, HPDF_NAME_EMBEDDED_FILES) : nullptr;
    auto entries = tree ? static_cast<HPDF_Array>(HPDF_Dict_GetItem(tree, "Names", HPDF_OCLASS_ARRAY)) : nullptr;
    if (entries == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    for (HPDF_UINT i = 0; i + 1 < entries->list->count; i += 2) {
        auto key = static_cast<HPDF_String>(HPDF_Array_GetItem(entries, i, HPDF_OCLASS_STRING));
        if (key && key->len == length && std::memcmp(key->value, name, length) == 0)
            return static_cast<HPDF_EmbeddedFile>(HPDF_Array_GetItem(entries, i + 1, HPDF_OCLASS_DICT));
    }
    return nullptr;
}

int AttachFile(VmState *L) {
    Owner owner;
    auto doc = static_cast<HPDF_Doc>(CheckHandle(L, 1, &owner));
    const char *name = S->vm_checkstring(L, 2, nullptr);
    HPDF_EmbeddedFile file = HPDF_HasDoc(doc) ? FindAttachment(doc, name) : nullptr;
    PushHandle(L, file ? file : HPDF_AttachFile(doc, name), Kind::EmbeddedFile, owner);
    return 1;
}

// The prefix is optional: absent or nil, the labels get none.
int AddPageLabel(VmState *L) {
    void *doc = CheckHandle(L, 1);
    const int32_t pageNumber = CheckInteger(L, 2);
    const int32_t style = CheckInteger(L, 3);
    const int32_t firstPage = CheckInteger(L, 4);
    const char *prefix = S->vm_optstring(L, 5, nullptr);
    const HPDF_STATUS status =
        HPDF_AddPageLabel(static_cast<HPDF_Doc>(doc), static_cast<HPDF_UINT>(pageNumber),
                          static_cast<HPDF_PageNumStyle>(style), static_cast<HPDF_UINT>(firstPage), prefix);
    PushStatus(L, status);
    return 1;
}

// ---------------------------------------------------------------------------
// Fonts, encodings, outlines and graphics states

// An optional handle argument: absent and nil both mean none.
bool IsAbsentArgument(VmState *L, int position) { return S->vm_type(L, position) <= VM_TNIL; }

// libHaru builds the font object before it finds that a font of the CJK
// sets has no double-byte encoder, and leaks it when it refuses the pair.
// Its default encodings are single-byte ones. Such a pair is refused here,
// before libHaru builds anything, with libHaru's code; looking the encoder up
// is what libHaru would do first.
bool RefuseSingleByteCIDFont(HPDF_Doc doc, const char *name, const char *encoding) {
    const HPDF_FontDef definition = HPDF_Doc_FindFontDef(doc, name);
    if (definition == nullptr || definition->type != HPDF_FONTDEF_TYPE_CID) return false;
    if (encoding != nullptr) {
        const HPDF_Encoder encoder = HPDF_GetEncoder(doc, encoding);
        if (encoder == nullptr) return true; // libHaru has reported the name
        if (encoder->type == HPDF_ENCODER_TYPE_DOUBLE_BYTE) return false;
    }
    RaiseHaruError(doc, HPDF_INVALID_ENCODER_TYPE);
    return true;
}

// Without an encoding name libHaru gives the font its default encoding.
int GetFont(VmState *L) {
    Owner owner;
    auto doc = static_cast<HPDF_Doc>(CheckHandle(L, 1, &owner));
    const char *name = S->vm_checkstring(L, 2, nullptr);
    const char *encoding = S->vm_optstring(L, 3, nullptr);
    if (!HPDF_HasDoc(doc) || RefuseSingleByteCIDFont(doc, name, encoding)) {
        S->vm_pushnil(L);
        return 1;
    }
    PushHandle(L, HPDF_GetFont(doc, name, encoding), Kind::Font, owner);
    return 1;
}

// libHaru answers no name, and records no error, for some font files it
// cannot parse (a TrueType file cut short, an AFM file without its header,
// an empty font program). Such a load of a document that is in order is
// reported with libHaru's code for a font of that kind it does not support.
void PushLoadedFontName(VmState *L, const Owner &owner, HPDF_Doc doc, const char *name, HPDF_STATUS code) {
    if (name != nullptr) {
        S->vm_pushstring(L, name);
        return;
    }
    if (doc != nullptr && doc == owner.doc() && !g_call.failed && HPDF_GetError(doc) == HPDF_OK)
        RaiseHaruError(doc, code);
    S->vm_pushnil(L);
}

// Both file names are required.
int LoadType1Font(VmState *L) {
    Owner owner;
    auto doc = static_cast<HPDF_Doc>(CheckHandle(L, 1, &owner));
    const char *metrics = S->vm_checkstring(L, 2, nullptr);
    const char *program = S->vm_checkstring(L, 3, nullptr);
    PushLoadedFontName(L, owner, doc, HPDF_LoadType1FontFromFile(doc, metrics, program), HPDF_INVALID_FONTDEF_DATA);
    return 1;
}

// An index of -1, or none, loads a plain TrueType file; any other index
// picks that font out of a collection. Pushes the registered font name.
int LoadTTFont(VmState *L) {
    Owner owner;
    auto doc = static_cast<HPDF_Doc>(CheckHandle(L, 1, &owner));
    const char *file = S->vm_checkstring(L, 2, nullptr);
    const HPDF_BOOL embedding = CheckInteger(L, 3);
    const int32_t index = ToInt32(S->vm_optnumber(L, 4, -1));
    const char *name = index == -1
                           ? HPDF_LoadTTFontFromFile(doc, file, embedding)
                           : HPDF_LoadTTFontFromFile2(doc, file, static_cast<HPDF_UINT>(index), embedding);
    PushLoadedFontName(L, owner, doc, name, HPDF_TTF_INVALID_FOMAT);
    return 1;
}

// libHaru compares the parent's document itself but stores any encoder: one
// of another kind crashes it when the document is saved, and one of another
// document would be read after that document is gone. The first is refused
// as a wrong handle, the second as libHaru refuses a bad encoder.
int CreateOutline(VmState *L) {
    Owner owner;
    auto doc = static_cast<HPDF_Doc>(CheckHandle(L, 1, &owner));
    auto parent = static_cast<HPDF_Outline>(IsAbsentArgument(L, 2) ? nullptr : CheckHandle(L, 2));
    const char *title = S->vm_checkstring(L, 3, nullptr);
    bool refused = false;
    auto encoder = static_cast<HPDF_Encoder>(
        IsAbsentArgument(L, 4) ? nullptr : CheckOwnHandleOf(L, 4, Kind::Encoder, owner, HPDF_INVALID_ENCODER, &refused));
    if (refused) {
        S->vm_pushnil(L);
        return 1;
    }
    PushHandle(L, HPDF_CreateOutline(doc, parent, title, encoder), Kind::Outline, owner);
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
    {"AddPageLabel", Method<AddPageLabel>, "status=doc:AddPageLabel(pagenum,style,firstpage[,prefix]) -- add page labeling range"},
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
    {"CreateOutline", Method<CreateOutline>, "otl=doc:CreateOutline(parent,title,encoder) -- create outline object"},
    {"UseJPEncodings", Thin<HPDF_UseJPEncodings, DOC>, "status=doc:UseJPEncodings() -- enable Japanese encodings"},
    {"UseKREncodings", Thin<HPDF_UseKREncodings, DOC>, "status=doc:UseKREncodings() -- enable Korean encodings"},
    {"UseCNSEncodings", Thin<HPDF_UseCNSEncodings, DOC>, "status=doc:UseCNSEncodings() -- enable simplified Chinese encodings"},
    {"UseCNTEncodings", Thin<HPDF_UseCNTEncodings, DOC>, "status=doc:UseCNTEncodings() -- enable traditional Chinese encodings"},
    {"UseUTFEncodings", Thin<HPDF_UseUTFEncodings, DOC>, "status=doc:UseUTFEncodings() -- enable UTF-8 encodings"},
    {"GetEncoder", Make<HPDF_GetEncoder, Kind::Encoder, DOC>, "enc=doc:GetEncoder(encodingname) -- get encoder object from name"},
    {"GetCurrentEncoder", Make<HPDF_GetCurrentEncoder, Kind::Encoder, DOC>, "enc=doc:GetCurrentEncoder() -- get current encoder of document"},
    {"SetCurrentEncoder", Thin<HPDF_SetCurrentEncoder, DOC>, "status=doc:SetCurrentEncoder(encodingname) -- set current encoder for document"},
    {"CreateExtGState", Make<HPDF_CreateExtGState, Kind::ExtGState, DOC>, "egs=doc:CreateExtGState() -- create extended graphics state object"},
    {"SaveToFile", Thin<HPDF_SaveToFile, DOC>, "status=doc:SaveToFile(filename) -- save document to a file"},
    {"Free", Method<Free>, "doc:Free() -- free document object"},
    {"__gc", Method<Free>, nullptr},
};

constexpr auto kDocTables = MakeTables(kDocMethods);

}  // namespace

const LibraryTable kDocLibrary = {"doc:", kDocTables.commands.data(), kDocTables.help.data(),
                                   std::size(kDocMethods)};
