// The checks that JPEG data and raw image sizes pass before libHaru reads
// them. The checker is compiled into this test on its own; libHaru is
// linked, so every stream the checker passes is also loaded by libHaru
// here, as the plugin loads it, and libHaru must then find exactly the
// frame the checker found.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <hpdf.h>
#include <unistd.h>

#include "compat/compat.h"
#include "checks/imagecheck.h"
#include "jpeg_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The frame is optional for the tests, but a real one is passed in either case, so the checker
// runs the same path.
JpegFault Check(const Bytes &data, JpegFrame *frame = nullptr) {
    JpegFrame ignored;
    return CheckJpeg(data.data(), data.size(), frame ? frame : &ignored);
}

const char *Name(JpegFault fault) { return JpegFaultText(fault); }

// Offsets point at the 0xFF of a marker: the code is at +1, the two length bytes at +2 and the
// first payload byte at +4. The edits below count from there. A missing marker fails the test and
// answers 0, so later failures in the same test may merely follow from it.
size_t Offset(const Bytes &data, unsigned char code) {
    const std::vector<JpegSegment> segments = JpegSegments(data);
    const JpegSegment *s = FindSegment(segments, code);
    EXPECT_NE(s, nullptr) << "no marker " << std::hex << unsigned{code};
    return s ? s->offset : 0;
}

// The helpers take the stream by value and return the changed copy, so one good stream serves many
// cases and calls can be nested.
Bytes Cut(Bytes data, size_t size) {
    data.resize(size);
    return data;
}

// An offset equal to the size appends, which is how bytes are put after the end of the image.
Bytes Insert(Bytes data, size_t at, const Bytes &bytes) {
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return data;
}

// Overwrites in place without a range check, so the offset plus the new bytes must lie inside the
// stream.
Bytes Set(Bytes data, size_t at, const Bytes &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) data[at + i] = bytes[i];
    return data;
}

TEST(JpegCheck, PassesWhatLibjpegWrites) {
    // The shape lists width, height and components, then whether the stream is progressive, then
    // the restart interval. Sizes such as 33 x 17 are no multiple of the 8-pixel block, so the
    // frame must give the true size and not the padded one.
    struct Case {
        const char *name;
        JpegShape shape;
        unsigned char marker;
    } cases[] = {
        {"RGB baseline", {16, 8, 3}, 0xC0},
        {"grey", {5, 3, 1}, 0xC0},
        {"CMYK with Adobe's marker", {9, 9, 4}, 0xC0},
        {"progressive", {33, 17, 3, true}, 0xC2},
        {"restart markers in the scan", {64, 64, 3, false, 1}, 0xC0},
        {"1 x 1", {1, 1, 3}, 0xC0},
    };
    for (const Case &c : cases) {
        const Bytes data = MakeJpeg(c.shape);
        JpegFrame frame;
        // Stops at a refused stream, since the frame fields mean nothing unless the check passed.
        ASSERT_EQ(Check(data, &frame), JpegFault::None) << c.name << ": " << Name(Check(data));
        EXPECT_EQ(frame.width, c.shape.width) << c.name;
        EXPECT_EQ(frame.height, c.shape.height) << c.name;
        EXPECT_EQ(frame.components, c.shape.components) << c.name;
        EXPECT_EQ(frame.marker, c.marker) << c.name;
        // The offset must be that of the frame marker itself, not of its length or fields.
        EXPECT_EQ(frame.offset, Offset(data, c.marker)) << c.name;
    }
}

// One broken stream per condition, each made from a good one.
TEST(JpegCheck, RefusesEachCondition) {
    const Bytes good = MakeJpeg({16, 8, 3});
    // The last value leaves out Adobe's marker, so this stream is broken as written and needs no
    // edit.
    const Bytes cmyk = MakeJpeg({8, 8, 4, false, 0, false});
    const Bytes progressive = MakeJpeg({16, 16, 3, true});
    // In the frame header the sample precision is at +4, height at +5, width at +7 and the
    // component count at +9. From +10 on, a component takes three bytes: id, sampling factors,
    // quantization table. Three components make a length of 8 + 9 = 17, so the 16 used below is
    // one short, and with its marker the segment spans 19 bytes, which is what the second frame
    // copies.
    const size_t sof = Offset(good, 0xC0);
    // The scan header counts its components at +4, followed by id and table pairs from +5. With
    // three of them the spectral range sits at +11 and +12, and the length must be 6 + 6 = 12. A
    // sequential scan has to end at coefficient 63, so 62 is refused.
    const size_t sos = Offset(good, 0xDA);
    // The byte at +4 holds the precision and the table index. An 8-bit table needs a length of 2 +
    // 1 + 64 = 67, so a claimed 60 ends inside the table.
    const size_t dqt = Offset(good, 0xDB);
    // Table class and index share the byte at +4, so 0x20 means class 2. Sixteen counts of codes
    // per length follow from +5, and the first symbol comes at +21.
    const size_t dht = Offset(good, 0xC4);
    const size_t eoi = Offset(good, 0xD9);
    // The first scan of this progressive stream carries DC coefficients, whose spectral range must
    // end at 0; the case writes 5 there.
    const size_t firstScan = Offset(progressive, 0xDA);
    // Four real bytes with a claimed size above the bound: the checker has to refuse on the size
    // before it reads, or it would run past the buffer.
    Bytes huge(4);
    // Sampling factors are two 4-bit numbers in one byte. 0x44 alone asks for 4 x 4 = 16 blocks
    // per unit where 10 are allowed, and 0x21 beside 0x31 gives horizontal factors 2 and 3,
    // neither a multiple of the other.
    struct Case {
        const char *name;
        Bytes data;
        JpegFault fault;
        size_t size = 0; // when set, the size claimed instead of the data's
    } cases[] = {
        {"empty", {}, JpegFault::NotJpeg},
        {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, JpegFault::NotJpeg},
        {"a text", {'h', 'e', 'l', 'l', 'o', '\n'}, JpegFault::NotJpeg},
        {"larger than the bound", huge, JpegFault::TooLarge, kMaxJpegBytes + 1},
        // Truncations
        {"start of image only", {0xFF, 0xD8}, JpegFault::Truncated},
        {"cut inside a segment header", Cut(good, dqt + 3), JpegFault::Truncated},
        {"cut right before the frame header", Cut(good, sof), JpegFault::Truncated},
        {"cut inside the frame header's fields", Cut(good, sof + 7), JpegFault::Truncated},
        {"cut inside the frame header's components", Cut(good, sof + 12), JpegFault::Truncated},
        {"cut before the scan", Cut(good, sos), JpegFault::Truncated},
        {"cut inside the scan header", Cut(good, sos + 6), JpegFault::Truncated},
        {"cut inside the scan", Cut(good, sos + 40), JpegFault::NoEndOfImage},
        {"no end of image", Cut(good, eoi), JpegFault::NoEndOfImage},
        {"an end of image without a scan", Insert(Cut(good, sos), sos, {0xFF, 0xD9}), JpegFault::Truncated},
        // libHaru's walk to the frame
        {"a fill byte before the frame", Insert(good, 2, {0xFF}), JpegFault::BadMarker},
        {"a restart marker before the frame", Insert(good, 2, {0xFF, 0xD0}), JpegFault::BadMarker},
        {"a second start of image", Insert(good, 2, {0xFF, 0xD8}), JpegFault::BadMarker},
        {"a lost marker", Set(good, dqt, {0x00}), JpegFault::BadMarker},
        {"a length of 0", Set(good, dqt + 2, {0, 0}), JpegFault::BadLength},
        {"a length of 1", Set(good, dqt + 2, {0, 1}), JpegFault::BadLength},
        {"a length past the end", Set(good, dqt + 2, {0xFF, 0xF0}), JpegFault::BadLength},
        {"a scan before the frame", Set(good, sof + 1, {0xDA}), JpegFault::NoFrame},
        // The frame
        {"12-bit samples", Set(good, sof + 4, {12}), JpegFault::BadPrecision},
        {"0-bit samples", Set(good, sof + 4, {0}), JpegFault::BadPrecision},
        {"height 0", Set(good, sof + 5, {0, 0}), JpegFault::BadDimensions},
        {"width 0", Set(good, sof + 7, {0, 0}), JpegFault::BadDimensions},
        {"width 65501", Set(good, sof + 7, {0xFF, 0xDD}), JpegFault::BadDimensions},
        {"65535 x 65535", Set(good, sof + 5, {0xFF, 0xFF, 0xFF, 0xFF}), JpegFault::BadDimensions},
        {"2 components", Set(good, sof + 9, {2}), JpegFault::BadComponents},
        {"a frame header too short for its components", Set(good, sof + 2, {0, 16}), JpegFault::BadLength},
        {"sampling factor 0", Set(good, sof + 11, {0x01}), JpegFault::BadComponents},
        {"sampling factors 2 and 3", Set(Set(good, sof + 11, {0x21}), sof + 14, {0x31}), JpegFault::BadComponents},
        {"quantization table 4", Set(good, sof + 12, {4}), JpegFault::BadComponents},
        {"two components of one id", Set(good, sof + 13, {good[sof + 10]}), JpegFault::BadComponents},
        {"lossless", Set(good, sof + 1, {0xC3}), JpegFault::UnsupportedFrame},
        {"arithmetic coding", Set(good, sof + 1, {0xC9}), JpegFault::UnsupportedFrame},
        {"hierarchical", Set(good, sof + 1, {0xC5}), JpegFault::UnsupportedFrame},
        {"a second frame", Insert(good, sos, Bytes(good.begin() + static_cast<std::ptrdiff_t>(sof),
                                                   good.begin() + static_cast<std::ptrdiff_t>(sof + 19))),
         JpegFault::UnsupportedFrame},
        // Other segments
        {"an arithmetic coding table", Insert(good, sof, {0xFF, 0xCC, 0, 4, 0, 0}), JpegFault::UnsupportedMarker},
        {"a reserved marker", Insert(good, sof, {0xFF, 0xF0, 0, 2}), JpegFault::UnsupportedMarker},
        {"a restart interval of the wrong length", Insert(good, sof, {0xFF, 0xDD, 0, 5, 0, 1, 0}),
         JpegFault::BadLength},
        {"quantization table index 4", Set(good, dqt + 4, {0x04}), JpegFault::BadTable},
        {"a quantization segment shorter than its table", Set(good, dqt + 2, {0, 60}), JpegFault::BadTable},
        {"Huffman table class 2", Set(good, dht + 4, {0x20}), JpegFault::BadTable},
        {"Huffman codes that overflow their lengths", Set(good, dht + 5, {1, 0}), JpegFault::BadTable},
        {"a DC symbol above 15", Set(good, dht + 21, {16}), JpegFault::BadTable},
        // Scans
        {"a scan header of the wrong length", Set(good, sos + 2, {0, 13}), JpegFault::BadScan},
        {"a scan of an unknown component", Set(good, sos + 5, {9}), JpegFault::BadScan},
        {"a scan with one component twice", Set(good, sos + 7, {good[sos + 5]}), JpegFault::BadScan},
        {"a scan using Huffman tables not defined", Set(good, sos + 6, {0x22}), JpegFault::BadScan},
        {"a scan using a quantization table not defined", Set(good, sof + 12, {3}), JpegFault::BadScan},
        {"a sequential scan of part of the spectrum", Set(good, sos + 12, {62}), JpegFault::BadScan},
        {"a scan of more than 10 blocks per unit", Set(good, sof + 11, {0x44}), JpegFault::BadScan},
        {"a progressive DC scan with AC coefficients", Set(progressive, firstScan + 12, {5}), JpegFault::BadScan},
        {"CMYK without Adobe's marker", cmyk, JpegFault::NoAdobeMarker},
    };
    // The streams that get edited must pass untouched; otherwise a fault below might come from the
    // stream and not from the edit.
    ASSERT_EQ(Check(good), JpegFault::None);
    ASSERT_EQ(Check(progressive), JpegFault::None);
    for (const Case &c : cases) {
        JpegFrame frame;
        const size_t size = c.size ? c.size : c.data.size();
        // Calls the checker directly, because one row claims a size that differs from its data.
        const JpegFault fault = CheckJpeg(c.data.data(), size, &frame);
        EXPECT_EQ(fault, c.fault) << c.name << ": got \"" << Name(fault) << "\", expected \"" << Name(c.fault)
                                  << "\"";
    }
    // Without data the checker must answer before it follows either pointer.
    EXPECT_EQ(CheckJpeg(nullptr, 0, nullptr), JpegFault::NotJpeg);
}

// The checker is stricter before the frame than after it: a fill byte at offset 2 is refused as a
// bad marker, while the same byte in front of the scan passes. The largest side is covered as
// well: 65500 passes here, 65501 is refused above.
TEST(JpegCheck, AllowsWhatDecodersAllowAfterTheFrame) {
    const Bytes good = MakeJpeg({16, 8, 3});
    const size_t sos = Offset(good, 0xDA);
    struct Case {
        const char *name;
        Bytes data;
    } cases[] = {
        {"bytes after the end of image", Insert(good, good.size(), {0, 0, 0, 'x', 0xFF})},
        {"fill bytes before the scan", Insert(good, sos, {0xFF, 0xFF})},
        {"a comment after the frame", Insert(good, sos, {0xFF, 0xFE, 0, 4, 'h', 'i'})},
        {"a restart interval", Insert(good, sos, {0xFF, 0xDD, 0, 4, 0, 1})},
        {"65500 x 65500", Set(good, Offset(good, 0xC0) + 5, {0xFF, 0xDC, 0xFF, 0xDC})},
    };
    for (const Case &c : cases) EXPECT_EQ(Check(c.data), JpegFault::None) << c.name << ": " << Name(Check(c.data));
}

// ---------------------------------------------------------------------------
// The mutation fuzzer. From a few streams libjpeg writes (and some made
// from them: 12-bit, huge and zero sizes) it makes truncations at and
// around every marker, flips in every byte of every segment header up to
// the scan, and random byte changes. Every stream the checker passes is
// loaded by libHaru, which must find the checker's frame and record no
// error; the documents are saved and checked by qpdf.

struct Seed {
    std::string name;
    Bytes data;
};

// The edited seeds sit at the edge of what the checker takes. "widest" has the largest width
// allowed and passes, while the 12-bit, huge and zero ones are refused as they stand, so their
// mutants probe around a refusal.
std::vector<Seed> FuzzSeeds() {
    std::vector<Seed> seeds = {
        {"rgb", MakeJpeg({24, 16, 3})},
        {"grey", MakeJpeg({7, 5, 1})},
        {"cmyk", MakeJpeg({8, 8, 4})},
        {"progressive", MakeJpeg({20, 20, 3, true})},
        {"progressive grey", MakeJpeg({9, 30, 1, true})},
        {"progressive cmyk", MakeJpeg({17, 5, 4, true})},
        {"restarts", MakeJpeg({32, 32, 3, false, 1})},
        {"1x1", MakeJpeg({1, 1, 3})},
    };
    // A copy, not a reference: push_back may move the vector's elements, and a reference into it
    // would then dangle.
    const Bytes rgb = seeds[0].data;
    // The offset is read within the same expression because the list of segments is a temporary
    // that is gone at the semicolon. The rgb stream is baseline, so a 0xC0 marker is there to be
    // found.
    const size_t sof = FindSegment(JpegSegments(rgb), 0xC0)->offset;
    seeds.push_back({"12-bit", Set(rgb, sof + 4, {12})});
    seeds.push_back({"huge", Set(rgb, sof + 5, {0xFF, 0xFF, 0xFF, 0xFF})});
    seeds.push_back({"widest", Set(rgb, sof + 7, {0xFF, 0xDC})});
    seeds.push_back({"zero", Set(rgb, sof + 5, {0, 0, 0, 0})});
    return seeds;
}

struct Mutant {
    std::string what;
    Bytes data;
};

// The generator state comes in by value and is advanced here alone, so the same seed and number
// always give the same mutants.
std::vector<Mutant> Mutate(const Seed &seed, uint32_t random) {
    std::vector<Mutant> out;
    const Bytes &d = seed.data;
    auto add = [&](std::string what, Bytes data) { out.push_back({seed.name + ": " + what, std::move(data)}); };
    for (const JpegSegment &s : JpegSegments(d)) {
        // Relative to a marker, 0 cuts right before it, 1 between its 0xFF and its code, 2 and 3
        // at and inside the length, 4 right after the length, and 5 and 9 normally within the
        // payload.
        for (long delta : {-1L, 0L, 1L, 2L, 3L, 4L, 5L, 9L}) {
            // Signed on purpose: the first marker is at offset 0, and -1 must show as negative to
            // be skipped instead of wrapping to a huge size.
            const long at = static_cast<long>(s.offset) + delta;
            if (at >= 0 && static_cast<size_t>(at) < d.size())
                add("cut at " + std::to_string(at), Cut(d, static_cast<size_t>(at)));
        }
        // Scans and the end of the image get the cuts above but no flips; the random changes
        // further down can still reach them.
        if (s.code == 0xDA || s.code == 0xD9) continue;
        // The marker, the length and the first bytes of the segment.
        const size_t end = std::min(d.size(), s.offset + (s.code == 0xD8 ? 2 : 12));
        for (size_t at = s.offset; at < end; ++at) {
            // The masks change the lowest bit, the highest bit and the whole byte: a length byte
            // of 67 becomes 66, 195 or 188.
            for (unsigned mask : {0x01u, 0x80u, 0xFFu}) {
                Bytes m = d;
                m[at] = static_cast<unsigned char>(m[at] ^ mask);
                add("flip " + std::to_string(mask) + " at " + std::to_string(at), std::move(m));
            }
        }
    }
    for (int i = 0; i < 300; ++i) {
        Bytes m = d;
        const int changes = 1 + static_cast<int>(random % 4);
        std::string what = "set";
        for (int c = 0; c < changes; ++c) {
            // The 32-bit state wraps by design. In such a generator the low bits repeat after few
            // steps, so the position is taken from bit 8 upward and the new value from the top
            // byte.
            random = random * 1664525u + 1013904223u;
            const size_t at = (random >> 8) % m.size();
            random = random * 1664525u + 1013904223u;
            m[at] = static_cast<unsigned char>(random >> 24);
            // The description lists the writes in order, for example "rgb: set 12=200 40=7", so a
            // failing stream can be rebuilt from the message.
            what += " " + std::to_string(at) + "=" + std::to_string(m[at]);
        }
        add(what, std::move(m));
    }
    return out;
}

struct LoadOutcome {
    HPDF_STATUS error = 0;
};

// libHaru calls this on an error and then carries on with the failing call. The first code is
// kept, since later ones may just be consequences of it.
void RecordError(HPDF_STATUS code, HPDF_STATUS, void *data) {
    auto *outcome = static_cast<LoadOutcome *>(data);
    if (outcome->error == 0) outcome->error = code;
}

// qpdf's findings, or "" when it finds nothing to report.
std::string QpdfCheck(const std::string &path) {
    // The single quotes hold as long as the path contains none itself. Standard error is joined
    // in, so that warnings reach the pipe.
    const std::string command = "qpdf --check '" + path + "' 2>&1";
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot run qpdf";
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // qpdf exits with a nonzero status for warnings as well as errors, so both count as findings.
    // A missing qpdf fails too, through the shell's own message and status.
    return pclose(pipe) == 0 ? "" : output;
}

// qpdf decodes every image it checks; ones above this are loaded into a
// document of their own that is not saved, or the check takes minutes.
constexpr uint32_t kDecodedPixels = 1u << 18;

TEST(JpegCheck, FuzzedStreamsThatPassLoadAsCheckedInLibharu) {
    size_t tried = 0, passed = 0;
    // A fixed start makes runs repeatable; it goes up by one per seed, so the streams do not all
    // get the same sequence of changes.
    uint32_t random = 20240611u;
    LoadOutcome scratchOutcome;
    // Lives through the whole loop and is never saved. The document keeps the address of its
    // outcome, which therefore has to outlive it.
    HPDF_Doc scratch = HPDF_New(RecordError, &scratchOutcome);
    ASSERT_NE(scratch, nullptr);
    for (const Seed &seed : FuzzSeeds()) {
        // A new outcome and document for each seed, so an error or a qpdf finding points at the
        // seed named in the message.
        LoadOutcome checkedOutcome;
        HPDF_Doc checked = HPDF_New(RecordError, &checkedOutcome);
        ASSERT_NE(checked, nullptr);
        HPDF_Page page = HPDF_AddPage(checked);
        for (const Mutant &m : Mutate(seed, random++)) {
            ++tried;
            JpegFrame frame;
            if (CheckJpeg(m.data.data(), m.data.size(), &frame) != JpegFault::None) continue;
            ++passed;
            // Widened to 32 bits before multiplying. The largest frame that passes, 65500 x 65500,
            // gives 4290250000, just under 2^32. The "widest" seed, 65500 x 16, comes to 1048000
            // pixels and already goes to the scratch document.
            const bool huge = uint32_t{frame.width} * frame.height > kDecodedPixels;
            HPDF_Doc doc = huge ? scratch : checked;
            LoadOutcome &outcome = huge ? scratchOutcome : checkedOutcome;
            // As the plugin loads it (compat/compat.h).
            HPDF_Image image = LoadJpegImage(doc, m.data.data(), static_cast<HPDF_UINT>(m.data.size()));
            ASSERT_NE(image, nullptr) << m.what;
            // An image alone is not enough: libHaru must not have reported an error on the way
            // either.
            ASSERT_EQ(outcome.error, 0u) << m.what;
            EXPECT_EQ(HPDF_Image_GetWidth(image), frame.width) << m.what;
            EXPECT_EQ(HPDF_Image_GetHeight(image), frame.height) << m.what;
            EXPECT_EQ(HPDF_Image_GetBitsPerComponent(image), 8u) << m.what;
            const char *space = HPDF_Image_GetColorSpace(image);
            ASSERT_NE(space, nullptr) << m.what;
            // The component count decides the colour space; with 1 and 3 ruled out, 4 is what the
            // checker lets through.
            EXPECT_STREQ(space, frame.components == 1 ? "DeviceGray" : frame.components == 3 ? "DeviceRGB"
                                                                                            : "DeviceCMYK")
                << m.what;
            // Drawing makes the page refer to the image in the saved file. Position and size do
            // not matter, so the images lie on top of each other.
            if (!huge) HPDF_Page_DrawImage(page, image, 0, 0, 10, 10);
        }
        // The process id keeps test processes that run side by side from overwriting each other's
        // document.
        const std::string path = ::testing::TempDir() + "jpeg_fuzz_" + std::to_string(getpid()) + ".pdf";
        ASSERT_EQ(HPDF_SaveToFile(checked, path.c_str()), HPDF_OK) << seed.name;
        HPDF_Free(checked);
        EXPECT_EQ(QpdfCheck(path), "") << seed.name;
        std::remove(path.c_str());
    }
    HPDF_Free(scratch);
    std::printf("jpeg fuzz: %zu streams, %zu passed the check\n", tried, passed);
    // Guards the test itself: with no stream passing, libHaru would have been asked nothing, and
    // with all of them passing, the checker would have refused nothing.
    EXPECT_GT(passed, 0u);
    EXPECT_LT(passed, tried);
}

// ---------------------------------------------------------------------------
// Raw image sizes

TEST(RawImageSize, PadsRowsToWholeBytesAndRefusesWhatDoesNotFit) {
    // An expected size of 0 stands for a refusal, so a caller can tell it from any valid image.
    // The sides are 64-bit to carry values that do not fit 32 bits into the call.
    struct Case {
        int64_t width, height;
        int components, bits;
        uint64_t bytes;
    } cases[] = {
        {2, 2, 3, 8, 12},
        {1, 1, 3, 1, 1},         // libHaru would read 3
        {5, 3, 1, 2, 6},         // libHaru would read 4
        {3, 8, 3, 1, 16},        // libHaru would read 9
        {9, 2, 1, 1, 4},
        {7, 1, 4, 4, 14},
        {65536, 65535, 1, 8, 65536ull * 65535},
        {65536, 65536, 1, 8, 0},  // 2^32: libHaru's 32 bits wrap to 0
        {65536, 21846, 3, 8, 0},
        {INT32_MAX, INT32_MAX, 4, 16, 0},
        {0, 5, 1, 8, 0},
        {5, 0, 1, 8, 0},
        {-1, 5, 1, 8, 0},
        {int64_t{1} << 31, 1, 1, 8, 0},
    };
    for (const Case &c : cases) {
        // Rows are rounded up on their own: 5 pixels of 2 bits are 10 bits, hence 2 bytes, and 3
        // rows make 6, while rounding the 30 bits of the whole image would give 4. The total has
        // to stay below 2^32, so 65536 x 21846 x 3 = 4295098368 is refused. The INT32_MAX row
        // would overflow even 64 bits, and a width of 2^31 is refused although its bytes would
        // fit.
        EXPECT_EQ(PackedImageBytes(c.width, c.height, c.components, c.bits), c.bytes)
            << c.width << " x " << c.height << " x " << c.components << " x " << c.bits;
    }
    EXPECT_EQ(DeviceComponents(0), 1);
    EXPECT_EQ(DeviceComponents(1), 3);
    EXPECT_EQ(DeviceComponents(2), 4);
    // Numbers on either side of the three known colour spaces answer 0, which is no valid
    // component count, so a caller can refuse them.
    EXPECT_EQ(DeviceComponents(3), 0);
    EXPECT_EQ(DeviceComponents(-1), 0);
}

}  // namespace
