/* Workload I2 straight on libHaru: the calls of bench/i2.lua in the same
 * order with the same samples, for the memory and time of the C program.
 *   i2_native PAGES OUTPUT.pdf MODE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <hpdf.h>

enum { W = 256, H = 192 };

int main(int argc, char **argv) {
    if (argc < 4) {
        fputs("usage: i2_native PAGES OUTPUT.pdf MODE\n", stderr);
        return 2;
    }
    const int pages = atoi(argv[1]);
    HPDF_Doc doc = HPDF_New(NULL, NULL);
    if (doc == NULL) return 1;
    if (strcmp(argv[3], "compressed") == 0) HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    /* The script's block: made, filled, handed over and freed each page. */
    for (int p = 1; p <= pages; ++p) {
        unsigned char *samples = calloc((size_t)W * H, 3);
        if (samples == NULL) return 1;
        unsigned char *at = samples;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const int i = p % 256 + x + y;
                *at++ = (unsigned char)(i % 256);
                *at++ = (unsigned char)(i * 2 % 256);
                *at++ = (unsigned char)(255 - i % 256);
            }
        }
        HPDF_Image image = HPDF_LoadRawImageFromMem(doc, samples, W, H, HPDF_CS_DEVICE_RGB, 8);
        free(samples);
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        HPDF_Page_DrawImage(page, image, 50, 400, W * 2, H * 2);
    }
    const HPDF_STATUS status = HPDF_SaveToFile(doc, argv[2]);
    HPDF_Free(doc);
    return status == HPDF_OK ? 0 : 1;
}
