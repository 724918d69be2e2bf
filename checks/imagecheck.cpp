#include "checks/imagecheck.h"

#include <cstring>

namespace {

unsigned ReadU16(const unsigned char *p) { return (unsigned{p[0]} << 8) | p[1]; }

// Markers that stand alone, without a length: TEM, RST0-7, SOI, EOI.
bool IsStandalone(unsigned char code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD9); }

// Start-of-frame markers: C0-CF but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrame(unsigned char code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Huffman coded frames that PDF's DCT filter reads and libHaru takes.
bool IsSupportedFrame(unsigned char code) { return code == 0xC0 || code == 0xC1 || code == 0xC2; }

// Segments decoders skip: APP0-15, comments, DNL.
bool IsSkipped(unsigned char code) { return (code >= 0xE0 && code <= 0xEF) || code == 0xFE || code == 0xDC; }

constexpr int kTables = 4;         // quantization and Huffman tables of each class
constexpr int kMaxScanBlocks = 10; // blocks of one interleaved MCU, as decoders allow

struct Component {
    unsigned id, h, v, quant;
};

// What the walk has seen so far.
struct Walk {
    const unsigned char *data;
    size_t size;
    bool framed = false;  // the frame header was read
    bool scanned = false; // a scan was read
    bool adobe = false;
    bool progressive = false;
    bool quant[kTables] = {};
    bool dc[kTables] = {};
    bool ac[kTables] = {};
    Component components[4] = {};
    unsigned componentCount = 0;
    unsigned maxH = 0, maxV = 0;
    JpegFrame frame;
};

// The canonical Huffman code a table's counts give must fit its lengths.
bool HuffmanCodesFit(const unsigned char *counts) {
    uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        // No code may be all ones: the next free code must still fit.
        code += counts[length - 1];
        if (code >= (uint32_t{1} << length)) return false;
        code <<= 1;
    }
    return true;
}

// body and length cover the segment after its length field.
JpegFault CheckQuantTables(Walk &w, const unsigned char *body, size_t length) {
    while (length > 0) {
        const unsigned precision = body[0] >> 4, index = body[0] & 15;
        if (index >= kTables || precision > 1) return JpegFault::BadTable;
        const size_t table = 1 + 64 * (precision + 1);
        if (length < table) return JpegFault::BadTable;
        w.quant[index] = true;
        body += table;
        length -= table;
    }
    return JpegFault::None;
}

JpegFault CheckHuffmanTables(Walk &w, const unsigned char *body, size_t length) {
    while (length > 0) {
        if (length < 17) return JpegFault::BadTable;
        const unsigned kind = body[0] >> 4, index = body[0] & 15;
        if (kind > 1 || index >= kTables) return JpegFault::BadTable;
        size_t symbols = 0;
        for (int i = 1; i <= 16; ++i) symbols += body[i];
        if (symbols > 256 || symbols > length - 17 || !HuffmanCodesFit(body + 1)) return JpegFault::BadTable;
        // A DC symbol is a magnitude category of at most 15 bits.
        if (kind == 0) {
            for (size_t i = 0; i < symbols; ++i)
                if (body[17 + i] > 15) return JpegFault::BadTable;
        }
        (kind == 0 ? w.dc : w.ac)[index] = true;
        body += 17 + symbols;
        length -= 17 + symbols;
    }
    return JpegFault::None;
}

JpegFault CheckFrameHeader(Walk &w, size_t at) {
    const unsigned char *d = w.data + at;
    // Marker, length, precision, height, width, component count: what
    // libHaru reads.
    if (w.size - at < 10) return JpegFault::Truncated;
    const unsigned length = ReadU16(d + 2);
    const unsigned precision = d[4], height = ReadU16(d + 5), width = ReadU16(d + 7), count = d[9];
    if (precision != 8) return JpegFault::BadPrecision;
    if (width == 0 || height == 0 || width > kMaxJpegSide || height > kMaxJpegSide) return JpegFault::BadDimensions;
    if (count != 1 && count != 3 && count != 4) return JpegFault::BadComponents;
    if (length != 8 + 3 * count) return JpegFault::BadLength;
    if (length > w.size - at - 2) return JpegFault::Truncated;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char *c = d + 10 + 3 * i;
        Component &component = w.components[i];
        component = {c[0], unsigned{c[1]} >> 4, unsigned{c[1]} & 15, c[2]};
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4) return JpegFault::BadComponents;
        if (component.quant >= kTables) return JpegFault::BadComponents;
        for (unsigned j = 0; j < i; ++j)
            if (w.components[j].id == component.id) return JpegFault::BadComponents;
        if (component.h > w.maxH) w.maxH = component.h;
        if (component.v > w.maxV) w.maxV = component.v;
    }
    // Decoders upsample by whole factors only.
    for (unsigned i = 0; i < count; ++i) {
        if (w.maxH % w.components[i].h != 0 || w.maxV % w.components[i].v != 0) return JpegFault::BadComponents;
    }
    w.componentCount = count;
    w.progressive = d[1] == 0xC2;
    w.framed = true;
    w.frame.width = static_cast<uint16_t>(width);
    w.frame.height = static_cast<uint16_t>(height);
    w.frame.components = static_cast<uint8_t>(count);
    w.frame.marker = d[1];
    w.frame.offset = at;
    return JpegFault::None;
}

const Component *FindComponent(const Walk &w, unsigned id) {
    for (unsigned i = 0; i < w.componentCount; ++i)
        if (w.components[i].id == id) return &w.components[i];
    return nullptr;
}

// body and length cover the segment after its length field.
JpegFault CheckScanHeader(const Walk &w, const unsigned char *body, size_t length) {
    const unsigned count = length >= 1 ? body[0] : 0;
    if (count < 1 || count > 4 || length != 4 + 2 * count) return JpegFault::BadScan;
    const unsigned char *p = body + 1 + 2 * count;
    const unsigned ss = p[0], se = p[1], ah = p[2] >> 4, al = p[2] & 15;
    const bool dcBand = ss == 0;
    if (w.progressive) {
        // What a progressive decoder accepts.
        if (dcBand ? se != 0 : (ss > se || se > 63 || count != 1)) return JpegFault::BadScan;
        if ((ah != 0 && al != ah - 1) || al > 13) return JpegFault::BadScan;
    } else if (ss != 0 || se != 63 || ah != 0 || al != 0) {
        return JpegFault::BadScan;
    }
    unsigned blocks = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned id = body[1 + 2 * i], dcTable = body[2 + 2 * i] >> 4, acTable = body[2 + 2 * i] & 15;
        const Component *component = FindComponent(w, id);
        if (component == nullptr || dcTable >= kTables || acTable >= kTables) return JpegFault::BadScan;
        for (unsigned j = 0; j < i; ++j)
            if (body[1 + 2 * j] == id) return JpegFault::BadScan;
        if (!w.quant[component->quant]) return JpegFault::BadScan;
        const bool needsDc = dcBand && ah == 0;
        const bool needsAc = !w.progressive || !dcBand;
        if ((needsDc && !w.dc[dcTable]) || (needsAc && !w.ac[acTable])) return JpegFault::BadScan;
        blocks += component->h * component->v;
    }
    if (count > 1 && blocks > kMaxScanBlocks) return JpegFault::BadScan;
    return JpegFault::None;
}

// The end of the entropy-coded data that starts at pos: the position of
// the next marker's first 0xFF, or size when there is none. Inside the data
// a 0xFF byte is followed by a stuffed zero, a restart marker or more fill
// bytes.
size_t SkipEntropyData(const unsigned char *data, size_t size, size_t pos) {
    while (pos < size) {
        const void *found = std::memchr(data + pos, 0xFF, size - pos);
        if (found == nullptr) return size;
        const size_t at = static_cast<size_t>(static_cast<const unsigned char *>(found) - data);
        size_t next = at + 1;
        while (next < size && data[next] == 0xFF) ++next;
        if (next >= size) return size;
        const unsigned char code = data[next];
        if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7)) return next - 1;
        pos = next + 1;
    }
    return size;
}

JpegFault CheckSegment(Walk &w, unsigned char code, size_t at, size_t length) {
    const unsigned char *body = w.data + at + 4;
    const size_t bodyLength = length - 2;
    if (code == 0xDB) return CheckQuantTables(w, body, bodyLength);
    if (code == 0xC4) return CheckHuffmanTables(w, body, bodyLength);
    if (code == 0xDD) return length == 4 ? JpegFault::None : JpegFault::BadLength; // restart interval
    if (code == 0xDA) return CheckScanHeader(w, body, bodyLength);
    if (code == 0xEE && !w.scanned && length >= 14 && std::memcmp(body, "Adobe", 5) == 0) w.adobe = true;
    if (IsSkipped(code)) return JpegFault::None;
    return JpegFault::UnsupportedMarker; // DAC, DHP, EXP, JPGn, reserved codes
}

// Data that ends early is truncated before the first scan and lacks its end
// of image after it.
JpegFault Ended(const Walk &w) { return w.scanned ? JpegFault::NoEndOfImage : JpegFault::Truncated; }

// One marker and its segment at pos; pos moves past them (and past the
// entropy-coded data of a scan). *done is set at the end of image.
JpegFault Step(Walk &w, size_t *pos, bool *done) {
    const unsigned char *d = w.data;
    const size_t size = w.size;
    size_t at = *pos;
    if (size - at < 2) return Ended(w);
    if (d[at] != 0xFF) return JpegFault::BadMarker;
    // Up to the frame header this is libHaru's walk, which reads a marker
    // and a length at every step: fill bytes and markers without a length
    // would be misread there. After it, decoders allow fill bytes.
    if (w.framed) {
        while (at + 1 < size && d[at + 1] == 0xFF) ++at;
        if (size - at < 2) return Ended(w);
    } else if (size - at < 4) {
        return JpegFault::Truncated;
    }
    const unsigned char code = d[at + 1];
    if (code == 0xD9 && w.framed) {
        if (!w.scanned) return JpegFault::Truncated; // an image without data
        *done = true;
        return JpegFault::None;
    }
    if (code == 0xFF || code == 0x00 || IsStandalone(code)) return JpegFault::BadMarker;
    if (code == 0xDA && !w.framed) return JpegFault::NoFrame;
    if (IsFrame(code)) {
        if (w.framed || !IsSupportedFrame(code)) return JpegFault::UnsupportedFrame;
        const JpegFault fault = CheckFrameHeader(w, at);
        if (fault != JpegFault::None) return fault;
        *pos = at + 2 + ReadU16(d + at + 2);
        return JpegFault::None;
    }
    if (size - at < 4) return Ended(w);
    const size_t length = ReadU16(d + at + 2);
    if (length < 2) return JpegFault::BadLength;
    if (!w.framed) {
        // The next marker must lie inside the data: libHaru's memory stream
        // fails a move to exactly its end.
        if (length > size - at - 2) return JpegFault::BadLength;
        if (length == size - at - 2) return JpegFault::Truncated;
    } else if (length > size - at - 2) {
        return Ended(w);
    }
    const JpegFault fault = CheckSegment(w, code, at, length);
    if (fault != JpegFault::None) return fault;
    *pos = at + 2 + length;
    if (code == 0xDA) {
        w.scanned = true;
        *pos = SkipEntropyData(d, size, *pos);
    }
    return JpegFault::None;
}

}  // namespace

JpegFault CheckJpeg(const unsigned char *data, size_t size, JpegFrame *frame) {
    if (size > kMaxJpegBytes) return JpegFault::TooLarge;
    if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return JpegFault::NotJpeg;
    Walk w;
    w.data = data;
    w.size = size;
    size_t pos = 2;
    bool done = false;
    while (!done) {
        const JpegFault fault = Step(w, &pos, &done);
        if (fault != JpegFault::None) return fault;
    }
    if (w.frame.components == 4 && !w.adobe) return JpegFault::NoAdobeMarker;
    *frame = w.frame;
    return JpegFault::None;
}

const char *JpegFaultText(JpegFault fault) {
    switch (fault) {
    case JpegFault::None: return "a JPEG that can be stored";
    case JpegFault::TooLarge: return "too large";
    case JpegFault::NotJpeg: return "not a JPEG";
    case JpegFault::Truncated: return "truncated";
    case JpegFault::BadMarker: return "a marker is missing or misplaced";
    case JpegFault::UnsupportedMarker: return "a marker of a coding decoders do not support";
    case JpegFault::BadLength: return "a segment length is wrong";
    case JpegFault::NoFrame: return "no frame header before the scan";
    case JpegFault::UnsupportedFrame: return "not one frame of baseline, extended or progressive Huffman coding";
    case JpegFault::BadPrecision: return "samples are not 8 bits";
    case JpegFault::BadDimensions: return "width or height is 0 or above 65500";
    case JpegFault::BadComponents: return "components that cannot be decoded";
    case JpegFault::BadTable: return "a broken quantization or Huffman table";
    case JpegFault::BadScan: return "a broken scan header";
    case JpegFault::NoAdobeMarker: return "CMYK without Adobe's marker";
    case JpegFault::NoEndOfImage: return "no end-of-image marker";
    }
    return "unknown";
}

int DeviceComponents(int colorSpace) {
    switch (colorSpace) {
    case 0: return 1; // HPDF_CS_DEVICE_GRAY
    case 1: return 3; // HPDF_CS_DEVICE_RGB
    case 2: return 4; // HPDF_CS_DEVICE_CMYK
    default: return 0;
    }
}

uint64_t PackedImageBytes(int64_t width, int64_t height, int components, int bits) {
    if (width < 1 || height < 1 || components < 1 || bits < 1) return 0;
    // Each factor is bounded so the row's bit count fits 64 bits easily.
    if (width > INT32_MAX || height > INT32_MAX || components > 4 || bits > 16) return 0;
    const uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(components) *
                             static_cast<uint64_t>(bits);
    const uint64_t rowBytes = (rowBits + 7) / 8;
    if (rowBytes > kMaxRawImageBytes / static_cast<uint64_t>(height)) return 0;
    return rowBytes * static_cast<uint64_t>(height);
}
