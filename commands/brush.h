// Host brushes as image data for libHaru: raw RGB samples, or a JPEG
// stream made by the host's JPEG services; asked to, the top bytes as the
// samples of a soft mask.
//
// The conversion makes host calls only and the load makes libHaru calls
// only, so a method reads its arguments, converts, resolves its document,
// loads and releases, in that order.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hpdf.h>

#include "runtime/services.h"
#include "runtime/signatures.h"

// The fields of the brush options table, for the reference.
inline constexpr LeafpressField kBrushOptionFields[] = {{"usejpeg", LEAFPRESS_FLAG, LEAFPRESS_OPTIONAL},
                                                        {"quality", LEAFPRESS_INTEGER, LEAFPRESS_OPTIONAL},
                                                        {"alpha", LEAFPRESS_FLAG, LEAFPRESS_OPTIONAL}};

// The brush options table.
struct BrushOptions {
    int32_t usejpeg = 0;
    int32_t quality = 90;
    int32_t alpha = 0; // nonzero: the top bytes become the image's soft mask
};

// Reads the brush options table at argument 3: the host's error when it is
// not a table; a field that is absent or nil keeps its default.
BrushOptions ReadBrushOptions(VmState *L);

// A converted brush: the data in one host block ("rgb" or "jpegout"), the
// grey samples of its soft mask in another ("alpha", only when asked for),
// and the brush itself, locked until ReleaseBrush.
struct BrushSamples {
    TessaryId id{};
    bool locked = false;
    bool jpeg = false;
    unsigned char *block = nullptr;
    size_t size = 0;
    unsigned char *alpha = nullptr; // width x height bytes

    int width = 0;
    int height = 0;
};

// Locks the brush and converts its pixels. Answers 0, or the error id the
// method returns (its argument set); on an error nothing is held.
int ConvertBrush(const TessaryId &id, const BrushOptions &options, BrushSamples *samples);

// The image libHaru makes of the samples, with its soft mask when the
// samples carry one, or null (libHaru has reported why).
HPDF_Image LoadBrushImage(HPDF_Doc doc, const BrushSamples &samples);

// Frees the data and unlocks the brush; a second call does nothing.
void ReleaseBrush(BrushSamples *samples);
