// Images from files and memory, checked before libHaru reads them.
//
// Files are read whole through the host and checked: a JPEG as libHaru's
// reader and decoders need it, a raw file for its exact size; only then
// does libHaru load the bytes from memory. A memory image's sizes are
// checked to fit libHaru's 32-bit counts. Each loader sets *image to the
// image, or to null with the refusal reported through the document, and
// answers 0, or ERR_MEM when the host has no memory for the file's bytes.
#pragma once

#include <cstdint>

#include <hpdf.h>

#include "binding/call.h"

int LoadJpegFile(Call &call, HPDF_Doc doc, const char *name, HPDF_Image *image);

int LoadRawFile(Call &call, HPDF_Doc doc, const char *name, int32_t width, int32_t height, int32_t space,
                HPDF_Image *image);

// The block holds height rows of ceil(width x components x bits / 8)
// bytes; exactly that many are read. `available` is what the host says the
// block holds from samples on (-1: no block it knows), or kAnyBlockSize
// when it cannot tell: an image larger than a block of known size is
// refused.
constexpr long kAnyBlockSize = -2;
int LoadMemoryImage(Call &call, HPDF_Doc doc, const void *samples, long available, int32_t width, int32_t height,
                    int32_t space, int32_t bits, HPDF_Image *image);
