// libjpeg for the host's JPEG reading (brushes from files) and writing (the
// JPEG services the plugin borrows), loaded (dlopen) when the first JPEG is
// read or written, never at start-up: most scripts never touch one, and a
// library linked in costs its pages and its relocations at every start.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace tessary {

struct Libjpeg {
    decltype(&jpeg_std_error) std_error;
    decltype(&jpeg_CreateDecompress) CreateDecompress;
    decltype(&jpeg_stdio_src) stdio_src;
    decltype(&jpeg_read_header) read_header;
    decltype(&jpeg_start_decompress) start_decompress;
    decltype(&jpeg_read_scanlines) read_scanlines;
    decltype(&jpeg_finish_decompress) finish_decompress;
    decltype(&jpeg_destroy_decompress) destroy_decompress;
    decltype(&jpeg_CreateCompress) CreateCompress;
    decltype(&jpeg_set_defaults) set_defaults;
    decltype(&jpeg_set_quality) set_quality;
    decltype(&jpeg_start_compress) start_compress;
    decltype(&jpeg_write_scanlines) write_scanlines;
    decltype(&jpeg_finish_compress) finish_compress;
    decltype(&jpeg_destroy_compress) destroy_compress;
};

// The library's functions, loading it at the first call; null when it
// cannot be loaded or lacks one of them (with the noJpegLibrary knob too),
// and then *why says so when given. A failure is not remembered: the next
// call tries again.
const Libjpeg *LoadLibjpeg(const char **why = nullptr);

}  // namespace tessary
