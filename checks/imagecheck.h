// Checks of image data before libHaru reads it.
//
// libHaru's JPEG reader walks the segments up to the frame header, trusting
// every length, and stores the frame's fields as the image's without a look
// at them; it never decodes the data, so a stream that readers cannot
// decode still makes a broken PDF. Its raw loaders compute byte counts in
// 32 bits. These functions look at bytes and sizes only (no host, no
// libHaru), so a caller can refuse what would be stored wrongly before
// libHaru sees any of it.
#pragma once

#include <cstddef>
#include <cstdint>

// What is wrong with a JPEG stream.
enum class JpegFault {
    None,
    TooLarge,          // more bytes than kMaxJpegBytes
    NotJpeg,           // no start-of-image marker
    Truncated,         // the data ends before the first scan: inside a marker, a segment or a header
    BadMarker,         // no marker where one must be: a lost marker, fill bytes or a marker without
                       // a length before the frame header (libHaru reads them as if they had one)
    UnsupportedMarker, // a marker decoders refuse, or one of arithmetic or hierarchical coding
    BadLength,         // a segment length that does not fit its contents or runs past the end
    NoFrame,           // the scan starts before any frame header
    UnsupportedFrame,  // a frame other than baseline, extended or progressive Huffman coding, or a second one
    BadPrecision,      // samples of other than 8 bits
    BadDimensions,     // width or height 0, or above what decoders take (65500)
    BadComponents,     // other than 1, 3 or 4 components, or a component decoders refuse
    BadTable,          // a quantization or Huffman table decoders refuse
    BadScan,           // a scan header decoders refuse, or one that uses a table not defined
    NoAdobeMarker,     // 4 components without Adobe's marker: libHaru always writes them inverted
    NoEndOfImage,      // the data ends before the end-of-image marker
};

// The frame of a JPEG stream that passed.
struct JpegFrame {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t components = 0;
    uint8_t marker = 0; // 0xC0 baseline, 0xC1 extended, 0xC2 progressive
    size_t offset = 0;  // of the frame header's marker
};

// Larger JPEG data is refused: libHaru copies it whole, twice from memory.
constexpr size_t kMaxJpegBytes = size_t{256} << 20;
// The largest side libjpeg decodes, and so PDF readers built on it.
constexpr unsigned kMaxJpegSide = 65500;

// Checks that libHaru's walk over the stream finds a frame it stores
// correctly, and that the stream is one a decoder reads to its end: every
// marker segment whole and as decoders require it, every table a scan uses
// defined, an end-of-image marker after the scans. The entropy-coded data
// itself is not decoded. *frame is filled when it answers None.
JpegFault CheckJpeg(const unsigned char *data, size_t size, JpegFrame *frame);

// A short text for a fault, for messages and tests.
const char *JpegFaultText(JpegFault fault);

// The components of libHaru's device colour spaces (grey, RGB, CMYK: 0, 1,
// 2); 0 for any other value.
int DeviceComponents(int colorSpace);

// The largest image data libHaru can take: its sizes are 32-bit.
constexpr uint64_t kMaxRawImageBytes = UINT32_MAX;

// The bytes of a raw image as PDF reads it: height rows of
// ceil(width x components x bits / 8) bytes. 0 when a side is below 1 or
// the count exceeds kMaxRawImageBytes; computed without overflow.
uint64_t PackedImageBytes(int64_t width, int64_t height, int components, int bits);
