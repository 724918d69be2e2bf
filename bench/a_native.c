/* Workload A straight on libHaru: the calls of bench/a.lua in the same
 * order, for the memory and time of the C program.
 *   a_native PAGES OUTPUT.pdf MODE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <hpdf.h>

/* Builds every page and its destination in a first pass, then in a second pass gives each page ten
   link rectangles, a stroke and a top-level outline entry, and saves the document. The passes stay
   separate because links also point to later pages, whose destinations must exist by then. */
int main(int argc, char **argv) {
    if (argc < 4) {
        fputs("usage: a_native PAGES OUTPUT.pdf MODE\n", stderr);
        return 2;
    }
    const int pages = atoi(argv[1]);
    /* Pages count from 1, so slot 0 stays unused and one extra element is needed. */
    HPDF_Page *all = calloc((size_t)pages + 1, sizeof *all);
    HPDF_Destination *dests = calloc((size_t)pages + 1, sizeof *dests);
    HPDF_Doc doc = HPDF_New(NULL, NULL);
    if (all == NULL || dests == NULL || doc == NULL) return 1;
    if (strcmp(argv[3], "compressed") == 0) HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    for (int p = 1; p <= pages; ++p) {
        all[p] = HPDF_AddPage(doc);
        HPDF_Page_SetSize(all[p], HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        dests[p] = HPDF_Page_CreateDestination(all[p]);
    }
    char title[32];
    for (int p = 1; p <= pages; ++p) {
        for (int k = 1; k <= 10; ++k) {
            const int bottom = 800 - k * 20;
            HPDF_Page_Rectangle(all[p], 50, bottom, 200, 14);
            const HPDF_Rect rect = {50, bottom, 250, bottom + 14};
            /* With 100 pages, page 1 links to page 100 for k = 1 (199 % 100 + 1) and to page 99
               for k = 2. */
            HPDF_Page_CreateLinkAnnot(all[p], rect, dests[(p - 1 + k * 199) % pages + 1]);
        }
        HPDF_Page_Stroke(all[p]);
        snprintf(title, sizeof title, "Page %d", p);
        HPDF_Outline_SetDestination(HPDF_CreateOutline(doc, NULL, title, NULL), dests[p]);
    }
    const HPDF_STATUS status = HPDF_SaveToFile(doc, argv[2]);
    HPDF_Free(doc);
    free(all);
    free(dests);
    return status == HPDF_OK ? 0 : 1;
}
