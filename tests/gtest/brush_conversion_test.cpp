// The brush conversion, run on the stand-in host's services: the samples it
// makes, the JPEG streams it makes, and that every way out gives back every
// block and the brush's lock. The conversion is compiled into this test on
// its own, with the image checks it uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "checks/imagecheck.h"
#include "binding/errors.h"
#include "commands/brush.h"
#include "tessary-host/host.h"

namespace {

// Runs ConvertBrush on an in-process host and checks both kinds of output, raw RGB samples and a
// JPEG stream. Lua code builds the brushes, the fixture publishes its service table through the
// global S, and the counters tell which blocks and locks are still held. A conversion that
// succeeds leaves its block and lock with the BrushSamples until ReleaseBrush, while one that
// fails must hold nothing when it returns. Later tests bring failures about by refusing
// allocations, taking the JPEG services away, or putting in a fake lock that reports odd sizes.
constexpr int kBrushDataError = 4321;

// Tags whose count is back at zero are left out, so that comparing with an empty map means
// "nothing held" even after a tag has been used.
std::map<std::string, long> LiveAllocations() {
    std::map<std::string, long> live;
    for (const auto &[tag, n] : tessary::counters().liveAllocations)
        if (n != 0) live[tag] = n;
    return live;
}

class BrushConversion : public ::testing::Test {
protected:
    void SetUp() override {
        services_ = {};
        tessary::FillPluginServices(services_);
        tessary::FillMemoryServices(services_);
        tessary::FillBrushServices(services_);
        tessary::FillJpegServices(services_);
        S = &services_;
        g_errors.brushData = kBrushDataError;
        L_ = luaL_newstate();
        luaL_openlibs(L_);
        tessary::RegisterBrushFunctions(L_);
        ASSERT_EQ(LiveAllocations(), (std::map<std::string, long>{}));
        ASSERT_EQ(tessary::counters().lockedBrushes, 0);
    }
    void TearDown() override {
        tessary::options().failAllocTag.clear();
        tessary::options().failAllocAt = 0;
        tessary::options().plainLibjpeg = false;
        lua_close(L_);
        tessary::ReleaseBrushes();
        S = nullptr;
    }

    // ASSERT_EQ returns from Run only. When the Lua code fails, the test is marked failed but the
    // calling body still goes on.
    void Run(const std::string &code) { ASSERT_EQ(luaL_dostring(L_, code.c_str()), LUA_OK) << lua_tostring(L_, -1); }

    // Converts brush `number`; the samples stay held.
    int Convert(int number, BrushOptions options, BrushSamples *samples) {
        TessaryId id{number, 0};
        return ConvertBrush(id, options, samples);
    }

    // Nothing is held: no block of any tag, no locked brush.
    void ExpectNothingHeld(const std::string &label) {
        EXPECT_EQ(LiveAllocations(), (std::map<std::string, long>{})) << label;
        EXPECT_EQ(tessary::counters().lockedBrushes, 0) << label;
    }

    TessaryServices services_{};
    lua_State *L_ = nullptr;
};

TEST_F(BrushConversion, RawSamplesAreTheLowThreeBytes) {
    // The first pixel is the example 128, 255, 128, 64 from the most
    // significant byte; the others differ only in their top byte.
    Run("CreateBrush(3, 3, 2, 0x11223344)"
        " SetBrushPixel(3, 0, 0, 0x80FF8040) SetBrushPixel(3, 1, 0, 0x00FF8040) SetBrushPixel(3, 2, 0, 0xFFFF8040)"
        " SetBrushPixel(3, 2, 1, 0x7F010203)");
    BrushSamples samples;
    // Empty options choose the raw path, as the jpeg flag shows below.
    ASSERT_EQ(Convert(3, {}, &samples), 0);
    EXPECT_FALSE(samples.jpeg);
    EXPECT_EQ(samples.width, 3);
    EXPECT_EQ(samples.height, 2);
    // 3 x 2 pixels of 3 bytes make 18, so the rows follow each other without padding.
    ASSERT_EQ(samples.size, 18u);
    const std::vector<unsigned char> rgb(samples.block, samples.block + samples.size);
    // Rows run from the top. In the second row two pixels keep the creation colour 0x11223344,
    // which gives 0x22, 0x33, 0x44, and 0x7F010203 gives 1, 2, 3.
    EXPECT_EQ(rgb, (std::vector<unsigned char>{255, 128, 64, 255, 128, 64, 255, 128, 64,  //
                                                0x22, 0x33, 0x44, 0x22, 0x33, 0x44, 1, 2, 3}));
    EXPECT_EQ(LiveAllocations(), (std::map<std::string, long>{{"rgb", 1}}));
    // The lock is still held after a successful conversion; ReleaseBrush gives it back together
    // with the block.
    EXPECT_EQ(tessary::counters().lockedBrushes, 1);
    ReleaseBrush(&samples);
    ExpectNothingHeld("after release");
    ReleaseBrush(&samples); // a second release gives back nothing twice
    ExpectNothingHeld("after a second release");
}

// Decodes a JPEG stream to RGB with libjpeg.
std::vector<unsigned char> DecodeJpeg(const unsigned char *data, size_t size, int *width, int *height) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // libjpeg's standard handler ends the process on a fatal error, so callers check the stream
    // with CheckJpeg before decoding it here.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // Has to follow jpeg_read_header, which sets the default output colour space, and come before
    // jpeg_start_decompress, which uses it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *width = static_cast<int>(cinfo.output_width);
    *height = static_cast<int>(cinfo.output_height);
    std::vector<unsigned char> rgb(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // jpeg_read_scanlines moves output_scanline on, so each pass aims at the next row of the
        // packed result.
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(*width) * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rgb;
}

TEST_F(BrushConversion, JpegStreamDecodesToTheBrush) {
    // Four flat quadrants, so the decoded colours stay close to the brush's.
    Run("CreateBrush(5, 48, 32, 0xFF2040C0)"
        " for y = 0, 31 do for x = 0, 47 do"
        "   local c = (x < 24 and y < 16) and 0x00E01010 or (x >= 24 and y < 16) and 0x8010E010"
        "     or (x < 24) and 0xFF1010E0 or 0x40F0F0F0"
        "   SetBrushPixel(5, x, y, c) end end");
    BrushSamples samples;
    ASSERT_EQ(Convert(5, {1, 90}, &samples), 0);
    EXPECT_TRUE(samples.jpeg);
    JpegFrame frame;
    ASSERT_EQ(CheckJpeg(samples.block, samples.size, &frame), JpegFault::None);
    EXPECT_EQ(frame.marker, 0xC0); // baseline
    EXPECT_EQ(frame.components, 3);
    // Just the output block is left: the compressor's working buffers are already given back on
    // success.
    EXPECT_EQ(LiveAllocations(), (std::map<std::string, long>{{"jpegout", 1}}));
    int width = 0, height = 0;
    const std::vector<unsigned char> rgb = DecodeJpeg(samples.block, samples.size, &width, &height);
    ASSERT_EQ(width, 48);
    ASSERT_EQ(height, 32);
    // The points lie well inside their quadrants, away from the edges where JPEG blurs colours.
    // The point 40, 4 is read at (4 * 48 + 40) * 3 = 696.
    struct Probe {
        int x, y;
        int r, g, b;
    } probes[] = {{5, 5, 0xE0, 0x10, 0x10}, {40, 4, 0x10, 0xE0, 0x10}, {6, 28, 0x10, 0x10, 0xE0}, {42, 26, 0xF0, 0xF0, 0xF0}};
    for (const Probe &p : probes) {
        const unsigned char *px = &rgb[(static_cast<size_t>(p.y) * 48 + static_cast<size_t>(p.x)) * 3];
        EXPECT_NEAR(px[0], p.r, 6) << p.x << "," << p.y;
        EXPECT_NEAR(px[1], p.g, 6) << p.x << "," << p.y;
        EXPECT_NEAR(px[2], p.b, 6) << p.x << "," << p.y;
    }
    ReleaseBrush(&samples);
    ExpectNothingHeld("after release");
}

TEST_F(BrushConversion, QualityReachesTheCompressor) {
    // A busy pattern, since flat colour would compress to much the same size at any quality. At x
    // = 1, y = 1 the grey 48 gives 0x303030, and adding 1 makes it 0x303031.
    Run("CreateBrush(6, 64, 64, 0) for y = 0, 63 do for x = 0, 63 do"
        " SetBrushPixel(6, x, y, ((x * 37 + y * 11) % 256) * 0x10101 + (x * y % 256)) end end");
    size_t sizes[3];
    const int qualities[3] = {5, 50, 100};
    for (int i = 0; i < 3; ++i) {
        BrushSamples samples;
        ASSERT_EQ(Convert(6, {1, qualities[i]}, &samples), 0);
        sizes[i] = samples.size;
        ReleaseBrush(&samples);
    }
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
    ExpectNothingHeld("after the runs");
}

// A 1 x 1 brush's stream is far longer than its 3 bytes of samples: the
// output block grows and keeps what it held.
TEST_F(BrushConversion, OutputBlockGrowsPastTheSamplesSize) {
    Run("CreateBrush(7, 1, 1, 0xFF336699)");
    BrushSamples samples;
    ASSERT_EQ(Convert(7, {1, 90}, &samples), 0);
    EXPECT_GT(samples.size, 100u);
    JpegFrame frame;
    ASSERT_EQ(CheckJpeg(samples.block, samples.size, &frame), JpegFault::None);
    int width = 0, height = 0;
    const std::vector<unsigned char> rgb = DecodeJpeg(samples.block, samples.size, &width, &height);
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_NEAR(rgb[0], 0x33, 4);
    EXPECT_NEAR(rgb[1], 0x66, 4);
    EXPECT_NEAR(rgb[2], 0x99, 4);
    // A count of one also shows that the blocks outgrown on the way were given back.
    EXPECT_EQ(LiveAllocations(), (std::map<std::string, long>{{"jpegout", 1}}));
    ReleaseBrush(&samples);
    ExpectNothingHeld("after release");
}

// The compressor reads the words as they lie, or, where the host's libjpeg
// refuses that (plainLibjpeg), a second compressor takes them repacked as
// RGB: the same stream, byte for byte, for pixels that differ in every byte,
// at sizes that end inside a block of 16 rows or columns, at any quality.
TEST_F(BrushConversion, WordsAndRepackedRowsGiveTheSameStream) {
    Run("local seed = 3"
        " for id, size in ipairs { {1, 1}, {2, 3}, {15, 17}, {33, 8}, {250, 41} } do"
        "   CreateBrush(20 + id, size[1], size[2], 0)"
        "   for y = 0, size[2] - 1 do for x = 0, size[1] - 1 do"
        "     seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF"
        "     SetBrushPixel(20 + id, x, y, ((x * 5) << 16 | (y * 9) << 8 | x + y + (seed >> 7)) & 0xFFFFFFFF)"
        "   end end"
        " end");
    for (int id = 21; id <= 25; ++id) {
        for (int quality : {1, 75, 90, 100}) {
            std::vector<unsigned char> made[2];
            for (bool plain : {false, true}) {
                tessary::options().plainLibjpeg = plain;
                tessary::counters().allocations.clear();
                BrushSamples samples;
                ASSERT_EQ(Convert(id, {1, quality}, &samples), 0) << id << " plain " << plain;
                made[plain].assign(samples.block, samples.block + samples.size);
                ReleaseBrush(&samples);
                EXPECT_EQ(tessary::counters().allocations["linebuf"], plain ? 1 : 0) << "the rows repacked";
                EXPECT_EQ(tessary::counters().allocations["buffer2"], 1) << "one destination serves both compressors";
                ExpectNothingHeld("brush " + std::to_string(id));
            }
            ASSERT_GT(made[0].size(), 2u);
            EXPECT_EQ(made[0][0], 0xFF);
            EXPECT_EQ(made[0][1], 0xD8);
            EXPECT_TRUE(made[0] == made[1]) << "brush " << id << ", quality " << quality;
        }
    }
}

// Every allocation of each path refused in turn, and the compressor's own
// failure: ERR_MEM, and nothing held. "plain": the repacked rows after the
// host's libjpeg refused the words.
TEST_F(BrushConversion, EveryFailureGivesEverythingBack) {
    Run("CreateBrush(8, 1, 1, 0xFF000000) CreateBrush(9, 300, 20, 0xFF808080) CreateBrush(10, 65501, 1, 0)");
    struct Case {
        const char *name;
        int brush;
        BrushOptions options;
        const char *tag;
        long at;
        bool plain;
    } cases[] = {
        {"rgb", 9, {0, 90}, "rgb", 1, false},
        {"jpegout", 9, {1, 90}, "jpegout", 1, false},
        {"jpegout grown", 8, {1, 90}, "jpegout", 2, false},
        {"buffer2", 9, {1, 90}, "buffer2", 1, false},
        {"buffer1", 9, {1, 90}, "buffer1", 1, false},
        {"compressor refuses the width", 10, {1, 90}, "", 0, false},
        {"jpegout, plain", 9, {1, 90}, "jpegout", 1, true},
        {"jpegout grown, plain", 8, {1, 90}, "jpegout", 2, true},
        {"buffer2, plain", 9, {1, 90}, "buffer2", 1, true},
        {"buffer1, plain", 9, {1, 90}, "buffer1", 1, true},
        {"linebuf, plain", 9, {1, 90}, "linebuf", 1, true},
        {"compressor refuses the width, plain", 10, {1, 90}, "", 0, true},
    };
    for (const Case &c : cases) {
        tessary::counters().allocations.clear(); // the knob counts attempts from here
        tessary::options().failAllocTag = c.tag;
        tessary::options().failAllocAt = c.at;
        tessary::options().plainLibjpeg = c.plain;
        BrushSamples samples;
        EXPECT_EQ(Convert(c.brush, c.options, &samples), ERR_MEM) << c.name;
        EXPECT_FALSE(samples.locked) << c.name;
        EXPECT_EQ(samples.block, nullptr) << c.name;
        if (c.at > 0) {
            EXPECT_EQ(tessary::counters().allocations[c.tag], c.at) << c.name << ": the refused attempt";
        }
        ExpectNothingHeld(c.name);
    }
}

TEST_F(BrushConversion, RefusalsBeforeAnyBuffer) {
    Run("CreateBrush(11, 2, 2, 0)");
    BrushSamples samples;
    EXPECT_EQ(Convert(12, {}, &samples), kBrushDataError); // no such brush
    ExpectNothingHeld("no brush");
    services_.jpeg_write_scanlines = nullptr; // one service missing is none
    EXPECT_EQ(Convert(11, {1, 90}, &samples), ERR_NO_IMAGEIO);
    ExpectNothingHeld("no JPEG services");
    EXPECT_EQ(Convert(11, {0, 90}, &samples), 0); // the raw path needs none
    ReleaseBrush(&samples);
    ExpectNothingHeld("raw without JPEG services");
}

// Sizes only a host can report: none, or samples beyond libHaru's 32 bits.
struct FakeBrush {
    int width, height;
    // Counted by the fake itself, because it doesn't touch the host's lockedBrushes counter.
    int locks, unlocks;
} g_fake;

const uint32_t *LockFake(const TessaryId *, const TessaryTag *tags) {
    // One pixel stands behind whatever size is reported, so the conversion has to refuse the size
    // before it reads any samples.
    static const uint32_t pixel = 0;
    // The list ends at a zero tag, and any tag other than BRUSH_WIDTH is answered with the height.
    for (const TessaryTag *t = tags; t->tag != 0; ++t) *static_cast<int *>(t->data) = t->tag == BRUSH_WIDTH ? g_fake.width : g_fake.height;
    ++g_fake.locks;
    return &pixel;
}
void UnlockFake(const TessaryId *) { ++g_fake.unlocks; }

TEST_F(BrushConversion, SizesTheHostMayReport) {
    services_.host_lock_brush = LockFake;
    services_.host_unlock_brush = UnlockFake;
    // 65536 x 21846 x 3 is 4295098368, which is 131072 more than 32 bits can count; cut to 32 bits
    // it would pass for a small size.
    struct Case {
        int width, height;
        bool jpeg;
        int error;
    } cases[] = {
        {0, 5, false, kBrushDataError}, {5, 0, true, kBrushDataError}, {-1, -1, false, kBrushDataError},
        {65536, 21846, false, ERR_MEM}, {65536, 21846, true, ERR_MEM},
    };
    for (const Case &c : cases) {
        g_fake = {c.width, c.height, 0, 0};
        BrushSamples samples;
        EXPECT_EQ(Convert(1, {c.jpeg ? 1 : 0, 90}, &samples), c.error) << c.width << " x " << c.height;
        EXPECT_EQ(g_fake.locks, 1);
        // The size is known only once the brush is locked, so even these early refusals have a
        // lock to give back.
        EXPECT_EQ(g_fake.unlocks, 1);
        EXPECT_EQ(LiveAllocations(), (std::map<std::string, long>{}));
    }
}

}  // namespace
