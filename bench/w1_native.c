/* Workloads W1 and T straight on libHaru: the calls of bench/w1.lua in the
 * same order, for the memory and time of the C program.
 *   w1_native PAGES OUTPUT.pdf [compressed|plain [FONT.ttf]] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <hpdf.h>

#include "utf8_map.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: w1_native PAGES OUTPUT.pdf [compressed|plain [FONT.ttf]]\n", stderr);
        return 2;
    }
    const int pages = atoi(argv[1]);
    const int compressed = argc > 3 && strcmp(argv[3], "compressed") == 0;
    HPDF_Doc doc = HPDF_New(NULL, NULL);
    if (doc == NULL) return 1;
    if (compressed) HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    const char *file = argc > 4 ? argv[4] : NULL;
    HPDF_Font font;
    const char *line;
    if (file != NULL) {
        HPDF_UseUTFEncodings(doc);
        font = HPDF_GetFont(doc, HPDF_LoadTTFontFromFile(doc, file, HPDF_TRUE), "UTF-8");
        line = "Seite %d Zeile %d: Grüße, déjà vu, Ελλάδα";
    } else {
        font = HPDF_GetFont(doc, "Helvetica", NULL);
        line = "Page %d line %d: the quick brown fox";
    }
    char text[128];
    for (int p = 1; p <= pages; ++p) {
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        /* Narrowed from double, as a script's numbers are. */
        HPDF_Page_SetLineWidth(page, (HPDF_REAL)0.5);
        HPDF_Page_SetRGBStroke(page, (HPDF_REAL)0.2, (HPDF_REAL)0.4, (HPDF_REAL)0.6);
        for (int i = 0; i < 200; ++i) {
            HPDF_Page_MoveTo(page, 20 + i % 50 * 10, 40 + i * 3);
            HPDF_Page_LineTo(page, 30 + i % 50 * 10, 42 + i * 3 + p % 7);
            HPDF_Page_Stroke(page);
        }
        HPDF_Page_Rectangle(page, 50, 700, 200, 40);
        HPDF_Page_Fill(page);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, font, 9);
        for (int l = 1; l <= 60; ++l) {
            snprintf(text, sizeof text, line, p, l);
            HPDF_Page_TextOut(page, 300, 820 - l * 12, text);
        }
        HPDF_Page_EndText(page);
    }
    /* The ToUnicode map the plugin writes for a "UTF-8" font. */
    if (file != NULL) mend_utf8_fonts(doc);
    const HPDF_STATUS status = HPDF_SaveToFile(doc, argv[2]);
    HPDF_Free(doc);
    return status == HPDF_OK ? 0 : 1;
}
