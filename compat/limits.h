// libHaru's fixed limits that a script can reach, checked before libHaru.
//
// libHaru's arrays hold at most HPDF_LIMIT_MAX_ARRAY (32767) entries and
// its dictionaries HPDF_LIMIT_MAX_DICT_ELEMENT (4095). A method that would
// grow one past that has libHaru make its object first and then fail to
// hang it: with "Internal error. Data consistency was lost." for a page, an
// annotation, a page label or an attachment, with an invalid-handle error
// for a page's 4096th image or font. What it made stays in the file
// unreferenced, a page label's list is left with half a pair (a broken
// number tree), and an image leaves its "q" and "cm" open, so that what
// the page draws next is moved and scaled. These tests come first, so such
// a call is refused with nothing made.
#pragma once

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>

// The array under key in dict; null when there is none yet.
inline HPDF_Array ArrayIn(HPDF_Dict dict, const char *key) {
    return dict == nullptr ? nullptr : static_cast<HPDF_Array>(HPDF_Dict_GetItem(dict, key, HPDF_OCLASS_ARRAY));
}

// Room for `more` entries; an array not made yet is empty.
inline bool HasRoom(HPDF_Array array, HPDF_UINT more) {
    return array == nullptr || array->list->count + more <= HPDF_LIMIT_MAX_ARRAY;
}

// AddPage hangs a page in the current page node or, once that holds the
// pages SetPagesConfiguration allows it, in a new node of the root's.
//
// A node's kids are pages and nodes, each hung once, and libHaru makes a
// node only to hang the page it is adding in it: no node holds more kids
// than twice the pages plus one. Below that the node is not looked up,
// which would cost a dictionary search at every page.
inline bool RoomForPage(HPDF_Doc doc) {
    if (doc->page_list != nullptr && doc->page_list->count < (HPDF_LIMIT_MAX_ARRAY - 2) / 2) return true;
    const bool newNode = doc->page_per_pages != 0 && doc->cur_page_num >= doc->page_per_pages;
    return HasRoom(ArrayIn(newNode ? doc->root_pages : doc->cur_pages, "Kids"), 1);
}

// InsertPage hangs a page in the node of the page it goes before.
inline bool RoomForPageBefore(HPDF_Page target) {
    return HasRoom(ArrayIn(static_cast<HPDF_PageAttr>(target->attr)->parent, "Kids"), 1);
}

inline bool RoomForAnnotation(HPDF_Page page) { return HasRoom(ArrayIn(page, "Annots"), 1); }

// A page label takes two entries: its first page and its style.
inline bool RoomForPageLabel(HPDF_Doc doc) {
    const auto labels = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(doc->catalog, "PageLabels", HPDF_OCLASS_DICT));
    return HasRoom(ArrayIn(labels, "Nums"), 2);
}

// A page's fonts or images: one already there takes no room. The object
// is only compared by its address, so one of another kind (which libHaru
// then refuses itself) is never read.
inline bool RoomInResources(HPDF_Dict resources, void *object) {
    return resources == nullptr || resources->list->count < HPDF_LIMIT_MAX_DICT_ELEMENT ||
           HPDF_Dict_GetKeyByObj(resources, object) != nullptr;
}
inline bool RoomForFont(HPDF_Page page, HPDF_Font font) {
    return RoomInResources(static_cast<HPDF_PageAttr>(page->attr)->fonts, font);
}
inline bool RoomForImage(HPDF_Page page, HPDF_Image image) {
    return RoomInResources(static_cast<HPDF_PageAttr>(page->attr)->xobjects, image);
}
