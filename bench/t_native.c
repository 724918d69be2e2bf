/* Workload T straight on libHaru: the calls of bench/t.lua in the same
 * order, for the memory and time of the C program.
 *   t_native PAGES OUTPUT.pdf MODE FONT.ttf */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <hpdf.h>

#include "utf8_map.h"

int main(int argc, char **argv) {
    if (argc < 5) {
        fputs("usage: t_native PAGES OUTPUT.pdf MODE FONT.ttf\n", stderr);
        return 2;
    }
    const int pages = atoi(argv[1]);
    HPDF_Doc doc = HPDF_New(NULL, NULL);
    if (doc == NULL) return 1;
    if (strcmp(argv[3], "compressed") == 0) HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    HPDF_UseUTFEncodings(doc);
    HPDF_Font font = HPDF_GetFont(doc, HPDF_LoadTTFontFromFile(doc, argv[4], HPDF_TRUE), "UTF-8");
    char text[128];
    for (int p = 1; p <= pages; ++p) {
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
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
            snprintf(text, sizeof text, "Seite %d Zeile %d: Grüße, déjà vu, Ελλάδα", p, l);
            HPDF_Page_TextOut(page, 300, 820 - l * 12, text);
        }
        HPDF_Page_EndText(page);
    }
    /* The ToUnicode map the plugin writes for a "UTF-8" font. */
    mend_utf8_fonts(doc);
    const HPDF_STATUS status = HPDF_SaveToFile(doc, argv[2]);
    HPDF_Free(doc);
    return status == HPDF_OK ? 0 : 1;
}
