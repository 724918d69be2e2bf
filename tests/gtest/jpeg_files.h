// JPEG streams for the C-level tests, written by libjpeg into memory, and
// the segment list of one, so a test can break a chosen part of it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

struct JpegShape {
    int width = 16;
    int height = 8;
    int components = 3; // 1 grey, 3 RGB, 4 CMYK
    bool progressive = false;
    int restartRows = 0; // a restart marker every this many MCU rows
    bool adobe = true;   // CMYK only: libjpeg writes Adobe's marker unless told not to
    int quality = 90;
};

// A gradient with noise, so the entropy-coded data holds stuffed 0xFF bytes.
inline std::vector<unsigned char> MakeJpeg(const JpegShape &shape) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(shape.width);
    cinfo.image_height = static_cast<JDIMENSION>(shape.height);
    cinfo.input_components = shape.components;
    cinfo.in_color_space = shape.components == 1 ? JCS_GRAYSCALE : shape.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, shape.quality, TRUE);
    if (shape.progressive) jpeg_simple_progression(&cinfo);
    if (shape.restartRows) cinfo.restart_in_rows = shape.restartRows;
    if (shape.components == 4) cinfo.write_Adobe_marker = shape.adobe ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(shape.width * shape.components));
    unsigned noise = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        for (size_t i = 0; i < row.size(); ++i) {
            noise = noise * 1103515245u + 12345u;
            row[i] = static_cast<unsigned char>(i * 7 + cinfo.next_scanline * 13 + ((noise >> 16) & 31));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A marker segment of a stream: where its 0xFF is, its code, its length
// field (0 for markers without one).
struct JpegSegment {
    size_t offset;
    unsigned char code;
    unsigned length;
};

// The segments from the start of image to the first scan, that scan, and
// the end-of-image marker (searched from the end).
inline std::vector<JpegSegment> JpegSegments(const std::vector<unsigned char> &data) {
    std::vector<JpegSegment> segments{{0, 0xD8, 0}};
    size_t pos = 2;
    while (pos + 4 <= data.size() && data[pos] == 0xFF) {
        const unsigned char code = data[pos + 1];
        const unsigned length = (unsigned{data[pos + 2]} << 8) | data[pos + 3];
        segments.push_back({pos, code, length});
        if (code == 0xDA) break;
        pos += 2 + length;
    }
    for (size_t at = data.size(); at >= 2; --at) {
        if (data[at - 2] == 0xFF && data[at - 1] == 0xD9) {
            segments.push_back({at - 2, 0xD9, 0});
            break;
        }
    }
    return segments;
}

inline const JpegSegment *FindSegment(const std::vector<JpegSegment> &segments, unsigned char code) {
    for (const JpegSegment &s : segments)
        if (s.code == code) return &s;
    return nullptr;
}
