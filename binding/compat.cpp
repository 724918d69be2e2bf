/*
 * Reads and edits libHaru's own structures directly, so every function here depends on the field
 * layout in the libHaru headers. The functions share no state and work on the document, page or
 * encoder they are given.
 */
#include "binding/compat.h"

#include <cstring>

#include <hpdf_namedict.h>

// Frees each page's stacked graphics states down to the one without a predecessor, which the page
// keeps: a stack of three takes two frees. FreeSlotDocument runs this before HPDF_Free, while the
// pages still exist.
void DropSavedStates(HPDF_Doc doc) {
    if (doc->page_list == nullptr) return;
    for (HPDF_UINT i = 0; i < doc->page_list->count; ++i) {
        auto page = static_cast<HPDF_Page>(HPDF_List_ItemAt(doc->page_list, i));
        auto attr = page ? static_cast<HPDF_PageAttr>(page->attr) : nullptr;
        while (attr && attr->gstate && attr->gstate->prev) attr->gstate = HPDF_GState_Free(page->mmgr, attr->gstate);
    }
}

HPDF_EmbeddedFile FindAttachment(HPDF_Doc doc, const char *name) {
    HPDF_NameDict names = HPDF_Catalog_GetNames(doc->catalog);
    HPDF_NameTree tree = names ? HPDF_NameDict_GetNameTree(names, HPDF_NAME_EMBEDDED_FILES) : nullptr;
    auto entries = tree ? static_cast<HPDF_Array>(HPDF_Dict_GetItem(tree, "Names", HPDF_OCLASS_ARRAY)) : nullptr;
    if (entries == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    // Keys and values alternate, so keys sit at even indexes; the i + 1 bound leaves out a last
    // key without a value.
    for (HPDF_UINT i = 0; i + 1 < entries->list->count; i += 2) {
        auto key = static_cast<HPDF_String>(HPDF_Array_GetItem(entries, i, HPDF_OCLASS_STRING));
        if (key && key->len == length && std::memcmp(key->value, name, length) == 0)
            return static_cast<HPDF_EmbeddedFile>(HPDF_Array_GetItem(entries, i + 1, HPDF_OCLASS_DICT));
    }
    return nullptr;
}

bool IsCIDFontName(HPDF_Doc doc, const char *name) {
    const HPDF_FontDef definition = HPDF_Doc_FindFontDef(doc, name);
    return definition != nullptr && definition->type == HPDF_FONTDEF_TYPE_CID;
}

HPDF_STATUS RaiseThroughPage(HPDF_Page page, HPDF_STATUS code, HPDF_STATUS detail) {
    return HPDF_RaiseError(page->error, code, detail);
}

HPDF_STATUS RecordedPageError(HPDF_Page page, HPDF_STATUS *detail) {
    *detail = page->error->detail_no;
    return page->error->error_no;
}

const char *EncoderName(HPDF_Encoder encoder) { return encoder->name; }
