/* What the plugin writes at a save for a font in the "UTF-8" encoding, for
 * the programs it is measured against (bench/w1_native.c, bench/w1_bare.c)
 * to write the same bytes: libHaru gives such a font the encoding's
 * code-to-CID CMap as its ToUnicode map, and the plugin replaces it with
 * the identity map of UTF-16 units and names the collection "Identity".
 * The same libHaru calls as the plugin's, in the same order. */
#ifndef BENCH_UTF8_MAP_H
#define BENCH_UTF8_MAP_H

#include <stdio.h>
#include <string.h>

#include <hpdf.h>

static HPDF_STATUS write_identity_map(HPDF_Stream stream) {
    static const char hex[] = "0123456789ABCDEF";
    HPDF_STATUS status = HPDF_Stream_WriteStr(stream,
                                              "/CIDInit /ProcSet findresource begin\n"
                                              "12 dict begin\n"
                                              "begincmap\n"
                                              "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                                              "/CMapName /Adobe-Identity-UCS def\n"
                                              "/CMapType 2 def\n"
                                              "1 begincodespacerange\n"
                                              "<0000> <FFFF>\n"
                                              "endcodespacerange\n");
    /* 248 ranges of 256 codes (no surrogates), at most 100 to a block. */
    unsigned high = 0;
    for (unsigned left = 248; left > 0 && status == HPDF_OK;) {
        const unsigned block = left < 100 ? left : 100;
        char text[100 * 21 + 64];
        int at = snprintf(text, 32, "%u beginbfrange\n", block);
        for (unsigned n = 0; n < block; ++n, ++high) {
            if (high == 0xD8) high = 0xE0;
            at += snprintf(text + at, 22, "<%c%c00> <%c%cFF> <%c%c00>\n", hex[high >> 4], hex[high & 15], hex[high >> 4],
                           hex[high & 15], hex[high >> 4], hex[high & 15]);
        }
        memcpy(text + at, "endbfrange\n", 11);
        status = HPDF_Stream_Write(stream, (const HPDF_BYTE *)text, (HPDF_UINT)at + 11);
        left -= block;
    }
    if (status == HPDF_OK)
        status = HPDF_Stream_WriteStr(stream, "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    return status;
}

static HPDF_STATUS mend_utf8_font(HPDF_Font font) {
    HPDF_Dict map = HPDF_Dict_GetItem(font, "ToUnicode", HPDF_OCLASS_DICT);
    HPDF_Name name = map != NULL ? HPDF_Dict_GetItem(map, "CMapName", HPDF_OCLASS_NAME) : NULL;
    if (name == NULL || strcmp(name->value, "UTF-8") != 0) return HPDF_OK;
    HPDF_Array descendants = HPDF_Dict_GetItem(font, "DescendantFonts", HPDF_OCLASS_ARRAY);
    HPDF_Dict cid = HPDF_Array_GetItem(descendants, 0, HPDF_OCLASS_DICT);
    HPDF_Dict info = HPDF_Dict_GetItem(cid, "CIDSystemInfo", HPDF_OCLASS_DICT);
    HPDF_STATUS status = HPDF_Dict_Add(info, "Ordering", HPDF_String_New(font->mmgr, "Identity", NULL));
    static const char *const keys[] = {"Type", "CMapName", "CIDSystemInfo", "WMode"};
    for (size_t i = 0; i < sizeof keys / sizeof *keys; ++i) HPDF_Dict_RemoveElement(map, keys[i]);
    HPDF_MemStream_FreeData(map->stream);
    return status != HPDF_OK ? status : write_identity_map(map->stream);
}

/* Every font of the document, as the plugin walks them before a save. */
static HPDF_STATUS mend_utf8_fonts(HPDF_Doc doc) {
    HPDF_STATUS status = HPDF_OK;
    for (HPDF_UINT i = 0; doc->font_mgr != NULL && i < doc->font_mgr->count && status == HPDF_OK; ++i)
        status = mend_utf8_font(HPDF_List_ItemAt(doc->font_mgr, i));
    return status;
}

#endif
