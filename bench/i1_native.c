/* Workload I1 straight on libHaru: the calls of bench/i1.lua in the same
 * order, for the memory and time of the C program.
 *   i1_native PAGES OUTPUT.pdf MODE IMAGE.jpg */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <hpdf.h>

int main(int argc, char **argv) {
    if (argc < 5) {
        fputs("usage: i1_native PAGES OUTPUT.pdf MODE IMAGE.jpg\n", stderr);
        return 2;
    }
    const int pages = atoi(argv[1]);
    HPDF_Doc doc = HPDF_New(NULL, NULL);
    if (doc == NULL) return 1;
    if (strcmp(argv[3], "compressed") == 0) HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    HPDF_Image image = HPDF_LoadJpegImageFromFile(doc, argv[4]);
    for (int p = 1; p <= pages; ++p) {
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        HPDF_Page_DrawImage(page, image, 50 + p % 7 * 10, 400, 480, 360);
    }
    const HPDF_STATUS status = HPDF_SaveToFile(doc, argv[2]);
    HPDF_Free(doc);
    return status == HPDF_OK ? 0 : 1;
}
