// The stand-in host's brush, font and JPEG services, as the plugin meets
// them through the service record, with brushes made by the host's script
// functions in a bare interpreter.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <unistd.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "tessary-host/host.h"

#include "test_files.h"

namespace {

// Each test gets its own interpreter and service record, but the brushes and the lock counter
// belong to the host and outlive both. So the fixture releases the brushes after every test and
// measures locks against the count it found at the start.
class BrushServices : public ::testing::Test {
protected:
    void SetUp() override {
        L_ = luaL_newstate();
        luaL_openlibs(L_);
        tessary::RegisterBrushFunctions(L_);
        tessary::FillBrushServices(services_);
        // The counter runs on across tests in one process, so only the difference from this
        // reading says what the current test did.
        lockedBefore_ = tessary::counters().lockedBrushes;
    }
    void TearDown() override {
        lua_close(L_);
        tessary::ReleaseBrushes();
    }

    // Runs a chunk; answers "" or the error message.
    std::string Run(const std::string &code) {
        if (luaL_dostring(L_, code.c_str()) == LUA_OK) return "";
        // The text is copied before the pop, because Lua may collect the string once it has left
        // the stack.
        std::string message = lua_tostring(L_, -1);
        lua_pop(L_, 1);
        return message;
    }

    // Lends the brush's pixels together with its size. The host writes the size through the tag
    // list, which a zero tag ends; when the answer is null, width and height keep what the caller
    // put there. Every pointer obtained here needs one Unlock with the same number, or a later
    // FreeBrush, CreateBrush or LoadBrush on that number is refused.
    const uint32_t *Lock(int number, int *width, int *height) {
        TessaryId id{number, 0};
        TessaryTag tags[] = {{BRUSH_WIDTH, width}, {BRUSH_HEIGHT, height}, {0, nullptr}};
        return services_.host_lock_brush(&id, tags);
    }
    void Unlock(int number) {
        TessaryId id{number, 0};
        services_.host_unlock_brush(&id);
    }
    // The net number of locks taken in this test: 2 after two locks, 1 after one unlock, and 0
    // again when they balance.
    long Locked() const { return tessary::counters().lockedBrushes - lockedBefore_; }

    // The process id keeps test processes that run side by side from overwriting each other's
    // files. Within one process the same name gives the same path, so each test removes its file
    // when done.
    std::string TempPath(const char *name) {
        return ::testing::TempDir() + "brush_test_" + std::to_string(getpid()) + "_" + name;
    }

    lua_State *L_ = nullptr;
    TessaryServices services_{};
    long lockedBefore_ = 0;
};

TEST_F(BrushServices, LendsPixelsRowsFromTheTop) {
    // Pixel (x, y) lies at y * width + x, so on this 3 x 2 brush (2, 1) is word 5 and (0, 1) is
    // word 3. The word 0x00000001 has blue but zero alpha; it must come back unchanged, which it
    // would not if the colours were multiplied by alpha.
    ASSERT_EQ(Run("CreateBrush(11, 3, 2, 0xFF102030) SetBrushPixel(11, 2, 1, 0x80AABBCC)"
                  " SetBrushPixel(11, 0, 1, 0x00000001)"),
              "");
    int width = -1, height = -1;
    const uint32_t *pixels = Lock(11, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(pixels[0], 0xFF102030u);
    EXPECT_EQ(pixels[2], 0xFF102030u);
    EXPECT_EQ(pixels[3], 0x00000001u);
    EXPECT_EQ(pixels[5], 0x80AABBCCu);
    Unlock(11);
}

// Locks nest: a brush locked twice stays locked until the second unlock, and only then can it be
// freed.
TEST_F(BrushServices, CountsLocksAndRefusesToFreeALockedBrush) {
    ASSERT_EQ(Run("CreateBrush(4, 2, 2, 0)"), "");
    int width = 0, height = 0;
    ASSERT_NE(Lock(4, &width, &height), nullptr);
    ASSERT_NE(Lock(4, &width, &height), nullptr);
    EXPECT_EQ(Locked(), 2);
    // Each of these calls would free or replace pixels that are still lent out. For LoadBrush the
    // lock is what gets reported, not anything about reading x.png.
    for (const char *code : {"FreeBrush(4)", "CreateBrush(4, 1, 1)", "LoadBrush(4, 'x.png')"}) {
        EXPECT_NE(Run(code).find("brush 4 is locked"), std::string::npos) << code;
    }
    Unlock(4);
    EXPECT_EQ(Locked(), 1);
    EXPECT_NE(Run("FreeBrush(4)").find("locked"), std::string::npos);
    Unlock(4);
    EXPECT_EQ(Locked(), 0);
    EXPECT_EQ(Run("FreeBrush(4)"), "");
    // Once freed, the number is unknown again, so the lock answers null and adds nothing to the
    // count.
    EXPECT_EQ(Lock(4, &width, &height), nullptr);
    // An unlock without a lock is reported, never counted.
    Unlock(4);
    EXPECT_EQ(Locked(), 0);
}

TEST_F(BrushServices, UnknownIdsAnswerNull) {
    ASSERT_EQ(Run("CreateBrush(1, 1, 1, 0)"), "");
    // 7 is a marker value that shows whether a failed lock writes to its outputs.
    int width = 7, height = 7;
    EXPECT_EQ(Lock(2, &width, &height), nullptr);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(services_.host_lock_brush(nullptr, nullptr), nullptr);
    EXPECT_EQ(Locked(), 0);
    // Without a tag list the pixels are still lent.
    TessaryId id{1, 0};
    EXPECT_NE(services_.host_lock_brush(&id, nullptr), nullptr);
    services_.host_unlock_brush(&id);
    EXPECT_EQ(Locked(), 0);
}

TEST_F(BrushServices, LoadsPngPixelsWithAlpha) {
    const std::string path = TempPath("alpha.png");
    // RGBA bytes of a 2 x 2 image.
    const unsigned char rgba[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 16, 32, 48, 64};
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified interface refuses an image whose version is not set, so this has to
    // follow the memset.
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    // The 8 is the row stride, 2 pixels of 4 bytes, and the 0 before the pixels asks for no
    // conversion to 8 bits.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba, 8, nullptr)) << image.message;

    ASSERT_EQ(Run("LoadBrush(5, '" + path + "')"), "");
    int width = 0, height = 0;
    const uint32_t *pixels = Lock(5, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[1], 0x8000FF00u);
    EXPECT_EQ(pixels[2], 0x000000FFu);
    EXPECT_EQ(pixels[3], 0x40102030u);
    Unlock(5);
    std::remove(path.c_str());
}

// A PNG as the low-level libpng writer makes it: rows of packed samples in
// the file's own layout. The writer's errors leave through its jump buffer;
// only plain pointers live in this frame.
struct PngShape {
    int width, height;
    int colorType, bitDepth;
    bool interlaced;
    const png_color *palette;
    int paletteSize;
    const png_byte *trns; // palette alpha, or null
    int trnsSize;
    // Samples narrower than a byte are packed from the high bits down and each row starts on a new
    // byte, so three 2-bit pixels take one byte with two bits left over.
    const unsigned char *rows; // height rows of rowBytes each
    size_t rowBytes;
};

// Writes the shape to path and answers false when the file cannot be opened, when libpng reports
// an error or when the final close fails. Both the file and the libpng structs are released on
// every path after the open.
bool WritePngFile(const char *path, const PngShape *shape) {
    std::FILE *file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The order matters: png_jmpbuf needs a live png, so setjmp runs only when both structs exist.
    // Any libpng error further down comes back here as a non-zero setjmp. The variables used in
    // the cleanup are set before the setjmp and not changed between it and a jump, so their values
    // still hold.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, shape->width, shape->height, shape->bitDepth, shape->colorType,
                 shape->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette goes in before its transparency, and both before png_write_info, which writes
    // the chunks that come ahead of the image data.
    if (shape->palette) png_set_PLTE(png, info, shape->palette, shape->paletteSize);
    if (shape->trns) png_set_tRNS(png, info, shape->trns, shape->trnsSize, nullptr);
    png_write_info(png, info);
    // The 16-bit samples below are written as big-endian bytes already.
    int passes = png_set_interlace_handling(png);
    // Adam7 takes seven passes and a plain image one. Each pass is handed all the full rows again,
    // and libpng picks out the pixels that belong to it.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < shape->height; ++y) {
            png_write_row(png, shape->rows + static_cast<size_t>(y) * shape->rowBytes);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so a failed write can first show here.
    return std::fclose(file) == 0;
}

// Every PNG layout a brush can come from, and the 0xAARRGGBB words it
// becomes: palettes with and without transparency, grey of every depth,
// 16-bit samples (scaled, not taken as linear light), interlacing.
TEST_F(BrushServices, LoadsPngOfEveryLayout) {
    const png_color palette[3] = {{255, 0, 0}, {0, 128, 255}, {10, 20, 30}};
    // Two alphas for three colours: PNG treats palette entries past the end of tRNS as opaque.
    // Entry 1 therefore becomes 0x400080FF, from alpha 64, and entry 2 becomes 0xFF0A141E.
    const png_byte trns[2] = {255, 64};
    struct Case {
        const char *name;
        int width, height, colorType, bitDepth;
        bool interlaced, usesPalette, usesTrns;
        // The file's packed bytes. For the 2-bit palette 0x18 is 00 01 10 00, which gives indices
        // 0, 1, 2 and two padding bits; for 1-bit grey 0xA0 is 1010 in its high half, so white,
        // black, white, black.
        std::vector<unsigned char> rows;
        // One word per pixel, top row first. Narrow grey is stretched to the full range: 4-bit 3
        // becomes 3 * 17 = 0x33 and 12 becomes 0xCC. A 16-bit 0x8080 comes down to 0x80; a
        // conversion from linear light would give another value.
        std::vector<uint32_t> expected;
    } cases[] = {
        {"palette 8-bit with tRNS", 3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, true, true, {0, 1, 2},
         {0xFFFF0000u, 0x400080FFu, 0xFF0A141Eu}},
        {"palette 2-bit", 3, 1, PNG_COLOR_TYPE_PALETTE, 2, false, true, false, {0x18},
         {0xFFFF0000u, 0xFF0080FFu, 0xFF0A141Eu}},
        {"grey 1-bit", 4, 2, PNG_COLOR_TYPE_GRAY, 1, false, false, false, {0xA0, 0x50},
         {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}},
        {"grey 4-bit", 2, 1, PNG_COLOR_TYPE_GRAY, 4, false, false, false, {0x3C}, {0xFF333333u, 0xFFCCCCCCu}},
        {"grey 8-bit", 2, 1, PNG_COLOR_TYPE_GRAY, 8, false, false, false, {7, 200}, {0xFF070707u, 0xFFC8C8C8u}},
        {"grey and alpha 8-bit", 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false, {90, 255, 30, 128},
         {0xFF5A5A5Au, 0x801E1E1Eu}},
        {"grey 16-bit", 2, 1, PNG_COLOR_TYPE_GRAY, 16, false, false, false, {0x80, 0x80, 0x40, 0x40},
         {0xFF808080u, 0xFF404040u}},
        {"RGB 16-bit", 2, 1, PNG_COLOR_TYPE_RGB, 16, false, false, false,
         {0x80, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x20, 0x20, 0x40, 0x40, 0xC0, 0xC0},
         {0xFF80FF00u, 0xFF2040C0u}},
        {"RGBA 16-bit", 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, false,
         {0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0xFF, 0xFF}, {0xFF102030u}},
        {"RGB 8-bit", 2, 1, PNG_COLOR_TYPE_RGB, 8, false, false, false, {1, 2, 3, 250, 251, 252},
         {0xFF010203u, 0xFFFAFBFCu}},
    };
    // An interlaced RGB image whose every pixel differs, so a pass put in
    // the wrong place shows.
    Case interlaced{"RGB 8-bit interlaced", 9, 9, PNG_COLOR_TYPE_RGB, 8, true, false, false, {}, {}};
    // Nine by nine reaches one row and one column past Adam7's 8 x 8 tile, so incomplete tiles are
    // covered too. Red follows x and green follows y, which makes every pixel unique, and the
    // largest sample, 8 * 25 = 200, fits in a byte.
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const unsigned char r = static_cast<unsigned char>(x * 25), g = static_cast<unsigned char>(y * 25),
                                b = static_cast<unsigned char>(x * 9 + y);
            interlaced.rows.insert(interlaced.rows.end(), {r, g, b});
            interlaced.expected.push_back(0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
        }
    }
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(interlaced);
    for (const Case &c : all) {
        const std::string path = TempPath("layout.png");
        // The row length is derived from the data: 2 bytes over 2 rows is 1 for 1-bit grey, and
        // 243 over 9 is 27 for the interlaced image. The fixed sizes 3 and 2 count only when their
        // pointers are set.
        const PngShape shape{c.width, c.height, c.colorType, c.bitDepth, c.interlaced,
                           c.usesPalette ? palette : nullptr, 3, c.usesTrns ? trns : nullptr, 2,
                           c.rows.data(), c.rows.size() / static_cast<size_t>(c.height)};
        ASSERT_TRUE(WritePngFile(path.c_str(), &shape)) << c.name;
        ASSERT_EQ(Run("LoadBrush(8, '" + path + "')"), "") << c.name;
        int width = 0, height = 0;
        const uint32_t *pixels = Lock(8, &width, &height);
        ASSERT_NE(pixels, nullptr) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        // The pixels are only borrowed, so they are copied before the unlock. The unlock in turn
        // must come before the next round, which loads into brush 8 again.
        const std::vector<uint32_t> got(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
        Unlock(8);
        EXPECT_EQ(got, c.expected) << c.name;
        std::remove(path.c_str());
    }
}

// Writes a JPEG of one colour with libjpeg: grey, RGB or CMYK (which
// libjpeg marks as Adobe's, whose samples readers take as inverted).
void WriteSolidJpeg(const std::string &path, int width, int height, int components, const unsigned char *colour,
                    bool progressive = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which reports its own
    // errors through it. The standard one prints a message and exits the process.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    // A failure here returns from this helper only; the calling test is marked failed but carries
    // on.
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset quality and
    // scan layout, so the two calls after this one cannot move above it.
    jpeg_set_defaults(&cinfo);
    // Full quality keeps the loss small enough for the tolerance of 2 that the test allows.
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width * components));
    for (int x = 0; x < width; ++x) std::memcpy(&row[static_cast<size_t>(x * components)], colour, static_cast<size_t>(components));
    // The same row serves for every line, and libjpeg advances next_scanline as it accepts rows.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing writes out the remaining data and the end marker through the file, so the file is
    // closed only afterwards.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

TEST_F(BrushServices, LoadsRgbGreyAndCmykJpegsOpaque) {
    struct Case {
        const char *name;
        int components;
        // Only the first components bytes are written to the file.
        unsigned char colour[4];
        // The colour a reader should see. For inverted CMYK each channel is sample * black / 255:
        // 200 * 128 / 255 is about 100, 100 gives 50 and 50 gives 25.
        unsigned r, g, b;
        bool progressive;
    } cases[] = {
        {"rgb.jpg", 3, {200, 100, 50}, 200, 100, 50, false},
        {"progressive.jpg", 3, {20, 140, 230}, 20, 140, 230, true},
        {"grey.jpg", 1, {90}, 90, 90, 90, false},
        // Inverted samples: no cyan, full magenta, no yellow, no black.
        {"magenta.jpg", 4, {255, 0, 255, 255}, 255, 0, 255, false},
        // 200, 100, 50 at half black.
        {"cmyk.jpg", 4, {200, 100, 50, 128}, 100, 50, 25, false},
    };
    for (const Case &c : cases) {
        const std::string path = TempPath(c.name);
        WriteSolidJpeg(path, 5, 3, c.components, c.colour, c.progressive);
        ASSERT_EQ(Run("LoadBrush(6, '" + path + "')"), "") << c.name;
        int width = 0, height = 0;
        const uint32_t *pixels = Lock(6, &width, &height);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 3);
        for (int i = 0; i < width * height; ++i) {
            uint32_t p = pixels[i];
            // JPEG carries no alpha, so it must be exactly 255, while the lossy colour channels
            // may be off by 2.
            EXPECT_EQ(p >> 24, 255u) << c.name;
            EXPECT_NEAR(static_cast<int>((p >> 16) & 255), static_cast<int>(c.r), 2) << c.name;
            EXPECT_NEAR(static_cast<int>((p >> 8) & 255), static_cast<int>(c.g), 2) << c.name;
            EXPECT_NEAR(static_cast<int>(p & 255), static_cast<int>(c.b), 2) << c.name;
        }
        Unlock(6);
        std::remove(path.c_str());
    }
}

TEST_F(BrushServices, BrokenImagesFailWithoutReplacingTheBrush) {
    // A known pixel goes in first, so the end of the test can tell whether a failed load touched
    // the brush.
    ASSERT_EQ(Run("CreateBrush(9, 1, 1, 0xFF000001)"), "");
    const std::string jpeg = TempPath("broken.jpg");
    const std::string png = TempPath("broken.png");
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before
        // LoadBrush opens it.
        std::ofstream out(jpeg, std::ios::binary);
        out << "\xFF\xD8\xFF\xE0 this is no JPEG at all";
    }
    {
        std::ofstream out(png, std::ios::binary);
        out << "\x89PNG\r\n\x1A\n\0\0\0\rIHDR";
    }
    for (const std::string &path : {jpeg, png}) {
        std::string message = Run("LoadBrush(9, '" + path + "')");
        // The message must name both the function and the path, so a script author can tell which
        // image failed.
        EXPECT_NE(message.find("LoadBrush: " + path + ": "), std::string::npos) << message;
    }
    int width = 0, height = 0;
    const uint32_t *pixels = Lock(9, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0xFF000001u);
    Unlock(9);
    std::remove(jpeg.c_str());
    std::remove(png.c_str());
}

// ---------------------------------------------------------------------------
// Fonts

std::string BaseName(const char *path) {
    // A path without a slash is already a bare name and is answered whole.
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Needs the DejaVu families installed on the machine. In these cases weight 80 picks the regular
// face and 200 the bold, and slant 100 picks the face named Oblique or Italic. The lower-case
// entry shows that case does not matter in family names.
TEST(FontServices, FindsInstalledFamiliesByWeightAndSlant) {
    TessaryServices services{};
    tessary::FillFontServices(services);
    struct Case {
        const char *name;
        int weight, slant;
        const char *file;
    } cases[] = {
        {"DejaVu Sans", 80, 0, "DejaVuSans.ttf"},
        {"DejaVu Sans", 200, 0, "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans", 80, 100, "DejaVuSans-Oblique.ttf"},
        {"dejavu serif", 200, 100, "DejaVuSerif-BoldItalic.ttf"},
    };
    for (const Case &c : cases) {
        // The markers of 99 prove that the host sets all three outputs, even when the answer is
        // zero.
        uint32_t offset = 99;
        int32_t size = 99;
        int temporary = 99;
        const char *file = services.host_find_font(c.name, c.weight, c.slant, nullptr, &offset, &size, &temporary);
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(BaseName(file), c.file) << c.name << " " << c.weight << " " << c.slant;
        // The length is given because the string begins with a zero byte and would otherwise come
        // out empty. These four bytes open a TrueType font file.
        EXPECT_EQ(ReadFile(file).substr(0, 4), std::string("\0\1\0\0", 4)) << file;
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(temporary, 0);
    }
}

// Fontconfig's own matching offers the closest font it has for a name it does not know, so a null
// answer means the host did not accept such a substitute.
TEST(FontServices, AnswersNullForUnknownNamesNotASubstitute) {
    TessaryServices services{};
    tessary::FillFontServices(services);
    uint32_t offset = 0;
    int32_t size = 0;
    int temporary = 0;
    for (const char *name : {"NoSuchFontXyz", "", "sans-serif-but-not-really"}) {
        EXPECT_EQ(services.host_find_font(name, 80, 0, nullptr, &offset, &size, &temporary), nullptr) << name;
    }
    EXPECT_EQ(services.host_find_font(nullptr, 80, 0, nullptr, &offset, &size, &temporary), nullptr);
}

TEST(FontServices, CarriesTheVeraFontsInOrder) {
    TessaryServices services{};
    tessary::FillFontServices(services);
    const TessaryBuiltinFonts *builtin = services.host_builtin_fonts;
    ASSERT_NE(builtin, nullptr);
    // The position in this list is the index into the record's data and size arrays, so the order
    // is part of what is tested.
    const char *families[3] = {"Bitstream Vera Sans", "Bitstream Vera Sans Mono", "Bitstream Vera Serif"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(builtin->data[i], nullptr) << families[i];
        ASSERT_GT(builtin->size[i], 4u);
        const std::string data(static_cast<const char *>(builtin->data[i]), builtin->size[i]);
        EXPECT_EQ(data.substr(0, 4), std::string("\0\1\0\0", 4));
        // The same bytes as the installed regular face of that family.
        uint32_t offset = 0;
        int32_t size = 0;
        int temporary = 0;
        // This comparison needs the Vera fonts installed as files as well.
        const char *file = services.host_find_font(families[i], 80, 0, nullptr, &offset, &size, &temporary);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadFile(file), data) << families[i] << " vs " << file;
    }
    // Filled again, the record is the same one, read once.
    TessaryServices again{};
    tessary::FillFontServices(again);
    // Comparing the pointers, not the contents, shows that both service records share one font
    // record.
    EXPECT_EQ(again.host_builtin_fonts, builtin);
}

// The test knobs: a table answered before fontconfig, and a host without
// its built-in fonts.
TEST(FontServices, AnswersTheKnobsTableBeforeFontconfig) {
    // DejaVu Sans is also an installed family, so the made-up path and range for it can only come
    // from the table.
    tessary::options().fontTable = {{"DejaVu Sans", "/a/range.bin", 12, 345, 1},
                                    {"Listed Only", "/b/plain.ttf", 0, 0, 0}};
    TessaryServices services{};
    tessary::FillFontServices(services);
    struct Case {
        const char *name;
        const char *file;
        uint32_t offset;
        int32_t size;
        int temporary;
    } cases[] = {
        {"DejaVu Sans", "/a/range.bin", 12, 345, 1},
        {"Listed Only", "/b/plain.ttf", 0, 0, 0},
        {"listed only", nullptr, 0, 0, 0}, // the table compares exactly; fontconfig knows no such family
    };
    for (const Case &c : cases) {
        uint32_t offset = 99;
        int32_t size = 99;
        int temporary = 99;
        const char *file = services.host_find_font(c.name, 80, 0, nullptr, &offset, &size, &temporary);
        if (c.file == nullptr) {
            EXPECT_EQ(file, nullptr) << c.name;
        } else {
            ASSERT_NE(file, nullptr) << c.name;
            EXPECT_STREQ(file, c.file);
        }
        // Outputs are checked for the null answer too: a font that is not found sets them to zero,
        // unlike a failed brush lock, which leaves its outputs alone.
        EXPECT_EQ(offset, c.offset) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(temporary, c.temporary) << c.name;
    }
    // The same service record is used after the clear and finds the installed file, so the table
    // is looked up at each call and not copied when the record is filled.
    tessary::options().fontTable.clear();
    uint32_t offset = 0;
    int32_t size = 0;
    int temporary = 0;
    const char *file = services.host_find_font("DejaVu Sans", 80, 0, nullptr, &offset, &size, &temporary);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(BaseName(file), "DejaVuSans.ttf");
}

TEST(FontServices, CarriesNoFontsWithoutTheirPackage) {
    tessary::options().noBuiltinFonts = true;
    TessaryServices services{};
    tessary::FillFontServices(services);
    // The option matters only while the record is filled. It goes back before the first assertion
    // that could leave the test, so later tests get their fonts.
    tessary::options().noBuiltinFonts = false;
    // The record itself is present even without fonts; a user has to check each entry's data for
    // null.
    ASSERT_NE(services.host_builtin_fonts, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(services.host_builtin_fonts->data[i], nullptr);
        EXPECT_EQ(services.host_builtin_fonts->size[i], 0u);
    }
    // A fresh fill must bring the fonts back, so the empty record is not kept for later callers.
    TessaryServices normal{};
    tessary::FillFontServices(normal);
    EXPECT_NE(normal.host_builtin_fonts->data[BUILTIN_VERA_SANS], nullptr);
}

// ---------------------------------------------------------------------------
// JPEG

struct JumpingErrors {
    // This must stay the first member: libjpeg hands back only a pointer to the manager, and
    // JumpOut casts it to the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg expects error_exit not to return, so this jumps to the setjmp that the test made last on
// this buffer. The jump runs no destructors, so nothing that needs one may be created between that
// setjmp and the failing call.
void JumpOut(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JumpingErrors *>(cinfo->err)->jump, 1);
}

TEST(JpegServices, AbsentWhenTheHostHasNone) {
    tessary::options().noJpeg = true;
    TessaryServices services{};
    tessary::FillJpegServices(services);
    EXPECT_EQ(services.jpeg_CreateCompress, nullptr);
    EXPECT_EQ(services.jpeg_destroy_compress, nullptr);
    tessary::options().noJpeg = false;
    // The same record is filled a second time, which shows that filling sets the entries again
    // once the option is off.
    tessary::FillJpegServices(services);
    EXPECT_NE(services.jpeg_CreateCompress, nullptr);
    EXPECT_NE(services.jpeg_destroy_compress, nullptr);
}

// Compresses a 4 x 4 gradient through the services alone; the stream is
// a JPEG that libjpeg reads back at the same size.
TEST(JpegServices, CompressAFourByFourImage) {
    TessaryServices services{};
    tessary::FillJpegServices(services);
    const TessaryServices *jpeg = &services;
    ASSERT_NE(jpeg->jpeg_CreateCompress, nullptr);

    jpeg_compress_struct cinfo;
    // With the struct zeroed, jpeg_destroy_compress finds no memory manager and does nothing if
    // creation failed early.
    std::memset(&cinfo, 0, sizeof cinfo);
    JumpingErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpOut;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    unsigned char row[4 * 3];
    if (setjmp(errors.jump) == 0) {
        // The usual jpeg_create_compress macro supplies the version and struct size; a call
        // through the record has to pass them itself, and libjpeg checks both.
        jpeg->jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
        // With out null, libjpeg allocates the buffer and grows it as needed. The caller owns it
        // afterwards, which is why the test frees it at the end.
        jpeg_mem_dest(&cinfo, &out, &outSize);
        cinfo.image_width = 4;
        cinfo.image_height = 4;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg->jpeg_set_defaults(&cinfo);
        jpeg->jpeg_set_quality(&cinfo, 90, 1);
        jpeg->jpeg_start_compress(&cinfo, 1);
        while (cinfo.next_scanline < cinfo.image_height) {
            // The largest value, 3 * 60 + 11 * 10 = 290, wraps to 34 in a byte. That does no harm,
            // because only the size and the markers are checked, not the colours.
            for (int i = 0; i < 12; ++i) row[i] = static_cast<unsigned char>(cinfo.next_scanline * 60 + i * 10);
            unsigned char *rows[1] = {row};
            ASSERT_EQ(jpeg->jpeg_write_scanlines(&cinfo, rows, 1), 1u);
        }
        jpeg->jpeg_finish_compress(&cinfo);
    } else {
        ADD_FAILURE() << "libjpeg failed";
    }
    // Runs after success and after a jump alike. It releases libjpeg's own memory but not the
    // output buffer.
    jpeg->jpeg_destroy_compress(&cinfo);
    ASSERT_NE(out, nullptr);
    ASSERT_GT(outSize, 4u);
    // A JPEG stream starts with FF D8 and ends with FF D9; the end marker shows that
    // jpeg_finish_compress completed the stream.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[outSize - 2], 0xFF);
    EXPECT_EQ(out[outSize - 1], 0xD9);

    jpeg_decompress_struct dinfo;
    jpeg_error_mgr plain;
    dinfo.err = jpeg_std_error(&plain);
    jpeg_create_decompress(&dinfo);
    // The decompressor reads straight from out, so the buffer is freed only after it has been
    // destroyed.
    jpeg_mem_src(&dinfo, out, outSize);
    ASSERT_EQ(jpeg_read_header(&dinfo, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(dinfo.image_width, 4u);
    EXPECT_EQ(dinfo.image_height, 4u);
    EXPECT_EQ(dinfo.num_components, 3);
    jpeg_destroy_decompress(&dinfo);
    std::free(out);
}

// A libjpeg error inside a service call leaves through the caller's error
// manager, as the plugin's does; the record can be destroyed after.
TEST(JpegServices, ErrorsReachTheCallersErrorManager) {
    TessaryServices services{};
    tessary::FillJpegServices(services);
    const TessaryServices *jpeg = &services;
    ASSERT_NE(jpeg->jpeg_CreateCompress, nullptr);
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JumpingErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpOut;
    volatile bool failed = false;
    if (setjmp(errors.jump) == 0) {
        // libjpeg compares this size with its own struct before setting anything up, so the error
        // is raised at once and leaves through cinfo.err, which must already be set.
        jpeg->jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo - 8);  // a record of the wrong size
    } else {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(errors.manager.msg_code, JERR_BAD_STRUCT_SIZE);
    // Creation stopped before any memory manager existed, so this has nothing to release and must
    // simply return.
    jpeg->jpeg_destroy_compress(&cinfo);
}

}  // namespace
