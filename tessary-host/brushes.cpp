// Brushes: the host's own images, made and freed by script functions and
// lent to the plugin through host_lock_brush.
//
// Pixels are 0xAARRGGBB words, rows from the top, no gap between rows.
// The script functions check all their arguments before they touch a
// brush, and do their C++ work in helpers that answer a message instead of
// throwing, so a Lua error never unwinds through a C++ object.
#include "host.h"
#include "tessary-host/libjpeg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <jerror.h>
#include <png.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace tessary {
namespace {

// A brush's words. Growing the vector leaves new words unset: every one is
// written before it is read, and a decoder's rows need no clearing first.
template <typename T> struct UnsetAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = UnsetAllocator<U>;
    };
    template <typename U> void construct(U *at) noexcept { ::new (static_cast<void *>(at)) U; }
    template <typename U, typename... Args> void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};
using Pixels = std::vector<uint32_t, UnsetAllocator<uint32_t>>;

struct Brush {
    int width = 0;
    int height = 0;
    Pixels pixels;
    int locks = 0;
};

std::map<int32_t, Brush> &Brushes() {
    static std::map<int32_t, Brush> brushes;
    return brushes;
}

Brush *FindBrush(int32_t id) {
    auto found = Brushes().find(id);
    return found == Brushes().end() ? nullptr : &found->second;
}

// The pixel count of a width x height brush, or 0 when either side is out
// of range or the pixels' byte count would not fit an object's size.
size_t PixelCount(lua_Integer width, lua_Integer height) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return 0;
    uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (count > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(uint32_t)) return 0;
    return static_cast<size_t>(count);
}

int32_t CheckBrushId(lua_State *L, int index) {
    lua_Integer id = luaL_checkinteger(L, index);
    luaL_argcheck(L, id >= INT32_MIN && id <= INT32_MAX, index, "brush id out of range");
    return static_cast<int32_t>(id);
}

uint32_t CheckArgb(lua_State *L, int index) {
    lua_Integer argb = luaL_checkinteger(L, index);
    luaL_argcheck(L, argb >= 0 && argb <= 0xffffffffLL, index, "colour must be 0 to 0xFFFFFFFF");
    return static_cast<uint32_t>(argb);
}

// A brush that may be replaced or freed: refused while the plugin has it.
void CheckNotLocked(lua_State *L, const char *function, int32_t id) {
    Brush *brush = FindBrush(id);
    if (brush && brush->locks > 0) luaL_error(L, "%s: brush %d is locked", function, static_cast<int>(id));
}

// Stores a brush, replacing any of the same id; false when out of memory.
bool StoreBrush(int32_t id, int width, int height, Pixels &pixels) noexcept {
    try {
        Brush &brush = Brushes()[id];
        brush.width = width;
        brush.height = height;
        brush.pixels.swap(pixels);
        brush.locks = 0;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool FillBrush(int32_t id, int width, int height, size_t count, uint32_t argb) noexcept {
    try {
        Pixels pixels(count, argb);
        return StoreBrush(id, width, height, pixels);
    } catch (const std::exception &) {
        return false;  // bad_alloc, or a size the vector refuses
    }
}

// CreateBrush(id, width, height [, argb]): a brush of one colour (default 0).
int CreateBrush(lua_State *L) {
    int32_t id = CheckBrushId(L, 1);
    lua_Integer width = luaL_checkinteger(L, 2);
    lua_Integer height = luaL_checkinteger(L, 3);
    uint32_t argb = lua_isnoneornil(L, 4) ? 0 : CheckArgb(L, 4);
    size_t count = PixelCount(width, height);
    if (count == 0) {
        return luaL_error(L, "CreateBrush: bad brush size %I x %I", width, height);
    }
    CheckNotLocked(L, "CreateBrush", id);
    if (!FillBrush(id, static_cast<int>(width), static_cast<int>(height), count, argb)) {
        return luaL_error(L, "CreateBrush: not enough memory for %I x %I pixels", width, height);
    }
    return 0;
}

// SetBrushPixel(id, x, y, argb): x and y count from 0 at the top left.
int SetBrushPixel(lua_State *L) {
    int32_t id = CheckBrushId(L, 1);
    lua_Integer x = luaL_checkinteger(L, 2);
    lua_Integer y = luaL_checkinteger(L, 3);
    uint32_t argb = CheckArgb(L, 4);
    Brush *brush = FindBrush(id);
    if (!brush) return luaL_error(L, "SetBrushPixel: no brush %d", static_cast<int>(id));
    if (x < 0 || y < 0 || x >= brush->width || y >= brush->height) {
        return luaL_error(L, "SetBrushPixel: pixel (%I, %I) is outside the %d x %d brush %d", x, y,
                          brush->width, brush->height, static_cast<int>(id));
    }
    brush->pixels[static_cast<size_t>(y) * static_cast<size_t>(brush->width) + static_cast<size_t>(x)] = argb;
    return 0;
}

// FreeBrush(id)
int FreeBrush(lua_State *L) {
    int32_t id = CheckBrushId(L, 1);
    Brush *brush = FindBrush(id);
    if (!brush) return luaL_error(L, "FreeBrush: no brush %d", static_cast<int>(id));
    CheckNotLocked(L, "FreeBrush", id);
    Brushes().erase(id);
    return 0;
}

// ---------------------------------------------------------------------------
// Image files. Each reader fills width, height and the pixels, or writes a
// message and answers false.
//
// A file's header declares its size, and a file can declare far more than
// it holds: the pixels grow with the rows the file really yields, from a
// first block of what a file of its length plausibly carries, and a file
// that runs out is refused with what it did hold. Where the format bounds
// what its bytes can expand to (PNG's deflate), a declared size beyond that
// is refused before anything is taken.

struct DecodedImage {
    int width = 0;
    int height = 0;
    Pixels pixels;
};

uint32_t PackArgb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

// Pixels per byte of a file taken in one block before the first row; more
// comes only as rows come. Photos carry far fewer, flat pictures more.
constexpr size_t kPixelsPerFileByte = 32;
constexpr size_t kFirstRows = 16;

// The store rows are decoded into: it never grows past the declared size,
// and answers null instead of throwing when memory is refused.
class GrowingPixels {
public:
    GrowingPixels(Pixels &pixels, size_t width, size_t total, long fileSize)
        : pixels_(pixels), total_(total) {
        const size_t plausible = fileSize > 0 ? static_cast<size_t>(fileSize) * kPixelsPerFileByte : 0;
        first_ = std::min(total, std::max(width * kFirstRows, plausible));
    }
    // Room for the next count words, or null when memory is refused.
    uint32_t *Append(size_t count) noexcept {
        const size_t used = pixels_.size();
        if (count > total_ - used) return nullptr;
        try {
            if (used + count > pixels_.capacity())
                pixels_.reserve(std::min(total_, std::max({first_, 2 * pixels_.capacity(), used + count})));
            pixels_.resize(used + count);
        } catch (const std::exception &) {
            return nullptr;
        }
        return pixels_.data() + used;
    }

private:
    Pixels &pixels_;
    size_t total_;
    size_t first_ = 0;
};

long FileSize(std::FILE *file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<long>(info.st_size) : -1;
}

// ---- PNG ----
//
// libpng reports a fatal error through PngFail, which jumps back into the
// step that armed the trap; only libpng's C frames lie between.

struct PngTrap {
    std::jmp_buf jump;
    char message[256];
};

[[noreturn]] void PngFail(png_structp png, png_const_charp text) {
    auto *trap = static_cast<PngTrap *>(png_get_error_ptr(png));
    std::snprintf(trap->message, sizeof trap->message, "%s", text);
    std::longjmp(trap->jump, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

struct PngReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngTrap trap{};
    png_uint_32 width = 0, height = 0;
    int bitsPerPixel = 0; // as stored in the file
    bool interlaced = false;
};

// Deflate turns a byte into at most 1032: the most a file's length can hold.
constexpr uint64_t kDeflateMostPerByte = 1032;

// The bytes of filtered rows the image data holds, for all passes.
uint64_t PngDataBytes(const PngReadState &s) {
    auto rows = [&](uint64_t count, uint64_t columns) {
        return columns == 0 ? 0 : count * (1 + (columns * static_cast<uint64_t>(s.bitsPerPixel) + 7) / 8);
    };
    if (!s.interlaced) return rows(s.height, s.width);
    uint64_t bytes = 0;
    for (int pass = 0; pass < 7; ++pass) bytes += rows(PNG_PASS_ROWS(s.height, pass), PNG_PASS_COLS(s.width, pass));
    return bytes;
}

// Reads the header and sets libpng up to give each pixel as one
// 0xAARRGGBB word, as libpng's simplified reader would give 8-bit sRGB
// RGBA: palettes and low depths expanded, grey made RGB, 16-bit samples
// scaled (not taken as linear light), transparency as alpha, and no gamma
// change unless the file says its own.
bool ReadPngHeader(PngReadState &s, std::FILE *file) {
    if (setjmp(s.trap.jump)) return false;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.trap, PngFail, PngQuiet);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (s.info == nullptr) {
        std::snprintf(s.trap.message, sizeof s.trap.message, "not enough memory");
        return false;
    }
    png_init_io(s.png, file);
    png_set_benign_errors(s.png, 1);
    // Only the chunks that change pixels are read.
    static const png_byte kPixelChunks[] = {'b', 'K', 'G', 'D', 0, 'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
                                            'i', 'C', 'C', 'P', 0, 's', 'B', 'I', 'T', 0, 's', 'R', 'G', 'B', 0};
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kPixelChunks, sizeof kPixelChunks / 5);
    png_read_info(s.png, s.info);
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &s.width, &s.height, &depth, &type, &interlace, nullptr, nullptr);
    s.bitsPerPixel = depth * png_get_channels(s.png, s.info);
    s.interlaced = interlace != PNG_INTERLACE_NONE;
    png_set_expand(s.png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(s.png);
    if (depth == 16) png_set_scale_16(s.png);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(s.png, s.info, PNG_INFO_tRNS))
        png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(s.png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_bgr(s.png); // B, G, R, A in memory is the word 0xAARRGGBB
#else
    png_set_swap_alpha(s.png); // A, R, G, B
#endif
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != static_cast<size_t>(s.width) * 4)
        png_error(s.png, "unsupported pixel layout");
    return true;
}

// The rows of the image, pass after pass for an interlaced one (each pass
// a small image of its own, appended in order).
bool ReadPngRows(PngReadState &s, GrowingPixels &pixels) {
    if (setjmp(s.trap.jump)) return false;
    for (int pass = 0; pass < (s.interlaced ? 7 : 1); ++pass) {
        const png_uint_32 rows = s.interlaced ? PNG_PASS_ROWS(s.height, pass) : s.height;
        const png_uint_32 columns = s.interlaced ? PNG_PASS_COLS(s.width, pass) : s.width;
        if (rows == 0 || columns == 0) continue; // libpng skips an empty pass
        for (png_uint_32 y = 0; y < rows; ++y) {
            uint32_t *row = pixels.Append(columns);
            if (row == nullptr) {
                std::snprintf(s.trap.message, sizeof s.trap.message, "not enough memory");
                return false;
            }
            png_read_row(s.png, reinterpret_cast<png_bytep>(row), nullptr);
        }
    }
    return true;
}

// The passes of an interlaced image, each where its pixels belong.
bool Deinterlace(const PngReadState &s, DecodedImage &out) noexcept {
    Pixels whole;
    try {
        whole.resize(static_cast<size_t>(s.width) * s.height);
    } catch (const std::exception &) {
        return false;
    }
    const uint32_t *from = out.pixels.data();
    for (int pass = 0; pass < 7; ++pass) {
        const png_uint_32 rows = PNG_PASS_ROWS(s.height, pass), columns = PNG_PASS_COLS(s.width, pass);
        if (rows == 0 || columns == 0) continue;
        for (png_uint_32 y = 0; y < rows; ++y) {
            uint32_t *to = whole.data() + static_cast<size_t>(PNG_ROW_FROM_PASS_ROW(y, pass)) * s.width;
            for (png_uint_32 x = 0; x < columns; ++x) to[PNG_COL_FROM_PASS_COL(x, pass)] = *from++;
        }
    }
    out.pixels.swap(whole);
    return true;
}

bool ReadPng(std::FILE *file, DecodedImage &out, char *message, size_t limit) {
    PngReadState s;
    bool ok = ReadPngHeader(s, file);
    const long fileSize = FileSize(file);
    if (ok) {
        const size_t count = PixelCount(s.width, s.height);
        if (count == 0) {
            std::snprintf(s.trap.message, sizeof s.trap.message, "image too large");
            ok = false;
        } else if (fileSize >= 0 && PngDataBytes(s) > kDeflateMostPerByte * static_cast<uint64_t>(fileSize)) {
            std::snprintf(s.trap.message, sizeof s.trap.message,
                          "%lu x %lu pixels declared, more than the file's %ld bytes can hold",
                          static_cast<unsigned long>(s.width), static_cast<unsigned long>(s.height), fileSize);
            ok = false;
        } else {
            GrowingPixels pixels(out.pixels, s.width, count, fileSize);
            ok = ReadPngRows(s, pixels);
        }
    }
    if (ok && s.interlaced && !Deinterlace(s, out)) {
        std::snprintf(s.trap.message, sizeof s.trap.message, "not enough memory");
        ok = false;
    }
    if (ok) {
        out.width = static_cast<int>(s.width);
        out.height = static_cast<int>(s.height);
    } else {
        std::snprintf(message, limit, "%s", s.trap.message);
    }
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    return ok;
}

// ---- JPEG ----
//
// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back into the step that armed the trap. Only libjpeg's
// C frames lie between, and the steps keep no C++ object alive across the
// jump. libjpeg makes up the rows of a file that ends early (or whose data
// ends at a marker) and warns; those warnings end the read here.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto *trap = reinterpret_cast<JpegErrorTrap *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    std::longjmp(trap->jump, 1);
}

void JpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return; // tracing
    ++cinfo->err->num_warnings;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) JpegErrorExit(cinfo);
}

// The decompressor and its trap. The two steps below each arm the jump for
// their own frame; after a failure the caller destroys the decompressor.
struct JpegReadState {
    jpeg_decompress_struct cinfo;
    JpegErrorTrap trap;
    const Libjpeg *jpeg;
    bool cmyk;
};

// libjpeg-turbo gives grey and colour images straight as 0xAARRGGBB
// words; CMYK is converted here.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr J_COLOR_SPACE kWordColorSpace = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kWordColorSpace = JCS_EXT_ARGB;
#endif

bool ReadJpegHeader(JpegReadState &s) {
    if (setjmp(s.trap.jump)) return false;
    s.jpeg->read_header(&s.cinfo, TRUE);
    s.cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
    s.cinfo.out_color_space = s.cmyk ? JCS_CMYK : kWordColorSpace;
    s.jpeg->start_decompress(&s.cinfo);
    return true;
}

void CmykToWords(const JSAMPLE *p, unsigned width, bool inverted, uint32_t *out) {
    for (unsigned x = 0; x < width; ++x, p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = PackArgb(255, c * k / 255, m * k / 255, y * k / 255);
    }
}

bool ReadJpegRows(JpegReadState &s, GrowingPixels &pixels) {
    if (setjmp(s.trap.jump)) return false;
    const unsigned width = s.cinfo.output_width;
    // Adobe writes CMYK inverted; the marker says so.
    const bool inverted = s.cinfo.saw_Adobe_marker;
    JSAMPARRAY cmyk = s.cmyk ? (*s.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.cinfo), JPOOL_IMAGE,
                                                            width * 4, 1)
                             : nullptr;
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        uint32_t *out = pixels.Append(width);
        if (out == nullptr) {
            std::snprintf(s.trap.message, sizeof s.trap.message, "not enough memory");
            return false;
        }
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
        s.jpeg->read_scanlines(&s.cinfo, cmyk ? cmyk : &row, 1);
        if (cmyk) CmykToWords(cmyk[0], width, inverted, out);
    }
    s.jpeg->finish_decompress(&s.cinfo);
    return true;
}

bool ReadJpeg(std::FILE *file, DecodedImage &out, char *message, size_t limit) {
    const char *why = nullptr;
    const Libjpeg *jpeg = LoadLibjpeg(&why);
    if (jpeg == nullptr) {
        std::snprintf(message, limit, "%s", why);
        return false;
    }
    JpegReadState s;
    std::memset(&s, 0, sizeof s);
    s.jpeg = jpeg;
    s.cinfo.err = jpeg->std_error(&s.trap.manager);
    s.trap.manager.error_exit = JpegErrorExit;
    s.trap.manager.emit_message = JpegMessage;
    jpeg->CreateDecompress(&s.cinfo, JPEG_LIB_VERSION, sizeof s.cinfo);
    jpeg->stdio_src(&s.cinfo, file);
    bool ok = ReadJpegHeader(s);
    if (ok && s.cinfo.output_components != 4) {
        std::snprintf(s.trap.message, sizeof s.trap.message, "unsupported colour space");
        ok = false;
    }
    if (ok) {
        const size_t count = PixelCount(s.cinfo.output_width, s.cinfo.output_height);
        if (count == 0) {
            std::snprintf(s.trap.message, sizeof s.trap.message, "image too large");
            ok = false;
        } else {
            GrowingPixels pixels(out.pixels, s.cinfo.output_width, count, FileSize(file));
            ok = ReadJpegRows(s, pixels);
        }
    }
    if (ok) {
        out.width = static_cast<int>(s.cinfo.output_width);
        out.height = static_cast<int>(s.cinfo.output_height);
    } else {
        std::snprintf(message, limit, "%s", s.trap.message);
    }
    jpeg->destroy_decompress(&s.cinfo);
    return ok;
}

bool LoadBrushFile(int32_t id, const char *path, char *message, size_t limit) noexcept {
    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        std::snprintf(message, limit, "LoadBrush: cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    unsigned char signature[8] = {};
    size_t got = std::fread(signature, 1, sizeof signature, file);
    std::rewind(file);
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    char reason[JMSG_LENGTH_MAX + 64] = "";
    bool ok = false;
    try {
        DecodedImage image;
        if (got == 8 && std::memcmp(signature, kPng, 8) == 0) {
            ok = ReadPng(file, image, reason, sizeof reason);
        } else if (got >= 3 && signature[0] == 0xff && signature[1] == 0xd8 && signature[2] == 0xff) {
            ok = ReadJpeg(file, image, reason, sizeof reason);
        } else {
            std::snprintf(reason, sizeof reason, "neither a PNG nor a JPEG file");
        }
        if (ok && !StoreBrush(id, image.width, image.height, image.pixels)) {
            std::snprintf(reason, sizeof reason, "not enough memory");
            ok = false;
        }
    } catch (...) {
        std::snprintf(reason, sizeof reason, "not enough memory");
        ok = false;
    }
    std::fclose(file);
    if (!ok) std::snprintf(message, limit, "LoadBrush: %s: %s", path, reason);
    return ok;
}

// LoadBrush(id, file): a PNG or JPEG file as a brush, replacing any of
// the same id.
int LoadBrush(lua_State *L) {
    int32_t id = CheckBrushId(L, 1);
    size_t length = 0;
    const char *path = luaL_checklstring(L, 2, &length);
    luaL_argcheck(L, std::strlen(path) == length, 2, "file name contains a zero byte");
    CheckNotLocked(L, "LoadBrush", id);
    char message[1200];
    if (!LoadBrushFile(id, path, message, sizeof message)) return luaL_error(L, "%s", message);
    return 0;
}

// ---------------------------------------------------------------------------
// Brush services.

const uint32_t *LockBrush(const TessaryId *id, const TessaryTag *tags) {
    if (!id) return nullptr;
    Brush *brush = FindBrush(id->number);
    if (!brush) return nullptr;
    for (const TessaryTag *t = tags; t && t->tag != 0; ++t) {
        if (!t->data) continue;
        if (t->tag == BRUSH_WIDTH) *static_cast<int *>(t->data) = brush->width;
        if (t->tag == BRUSH_HEIGHT) *static_cast<int *>(t->data) = brush->height;
    }
    ++brush->locks;
    ++counters().lockedBrushes;
    return brush->pixels.data();
}

void UnlockBrush(const TessaryId *id) {
    Brush *brush = id ? FindBrush(id->number) : nullptr;
    if (!brush || brush->locks == 0) {
        // The plugin gave back what it never had: say so, count nothing.
        std::fprintf(stderr, "tessary: host_unlock_brush of brush %d, which is not locked\n",
                     id ? static_cast<int>(id->number) : -1);
        return;
    }
    --brush->locks;
    --counters().lockedBrushes;
}

}  // namespace

// The error each brush function raises for an argument that is missing,
// not of its kind or outside its range, in Lua's own words.
#define BAD_ARGUMENT(function, ranges)                                                                        \
    "\"bad argument #N to '" function "' (REASON)\": argument N is missing or not of its kind (\"number "      \
    "expected, got no value\", \"number has no integer representation\") or outside its range (" ranges ")"
#define ID_RANGE "\"brush id out of range\""
#define ARGB_RANGE "\"colour must be 0 to 0xFFFFFFFF\""
#define BRUSH_ID "integer, -2147483648 to 2147483647"
#define ARGB "integer, 0 to 0xFFFFFFFF: a colour as 0xAARRGGBB, alpha (AA, 0xFF opaque), red, green, blue"
#define LOCKED(function)                                                                                      \
    "\"" function ": brush ID is locked\": the plugin is reading that brush (only a finalizer that runs "       \
    "during one of its commands can meet this)"

const HostFunction kBrushFunctions[] = {
    {"CreateBrush", CreateBrush,
     "CreateBrush(id,width,height[,argb]) -- make brush id: width x height pixels of one colour",
     {{"id", BRUSH_ID ": the brush's number, chosen by the script; a brush of that number is replaced"},
      {"width", "integer, pixels, 1 to 2147483647"},
      {"height", "integer, pixels, 1 to 2147483647; the brush takes width x height x 4 bytes of memory"},
      {"argb", "optional " ARGB "; 0 (transparent black) unless given"}},
     "none",
     {BAD_ARGUMENT("CreateBrush", ID_RANGE ", " ARGB_RANGE),
      "\"CreateBrush: bad brush size W x H\": a side below 1, or more pixels than memory can address",
      "\"CreateBrush: not enough memory for W x H pixels\"", LOCKED("CreateBrush")}},
    {"SetBrushPixel", SetBrushPixel, "SetBrushPixel(id,x,y,argb) -- set one pixel of brush id",
     {{"id", BRUSH_ID ": the number of a brush made or loaded before"},
      {"x", "integer, pixels, 0 to the brush's width - 1, counted from its left edge"},
      {"y", "integer, pixels, 0 to the brush's height - 1, counted from its top edge"},
      {"argb", ARGB}},
     "none",
     {BAD_ARGUMENT("SetBrushPixel", ID_RANGE ", " ARGB_RANGE), "\"SetBrushPixel: no brush ID\"",
      "\"SetBrushPixel: pixel (X, Y) is outside the W x H brush ID\""}},
    {"LoadBrush", LoadBrush, "LoadBrush(id,file) -- read a PNG or JPEG file into brush id",
     {{"id", BRUSH_ID ": the brush's number, chosen by the script; a brush of that number is replaced"},
      {"file", "text without zero bytes: the file's name, relative to the current folder; whether it is a PNG or "
               "a JPEG is told by its first bytes, not by its name"}},
     "none; the brush has the picture's size and pixels, a PNG's transparency in their top bytes (a JPEG's "
     "pixels are opaque, 0xFF)",
     {BAD_ARGUMENT("LoadBrush", ID_RANGE ", \"file name contains a zero byte\""),
      "\"LoadBrush: cannot open FILE: REASON\": the system's reason, such as \"No such file or directory\"",
      "\"LoadBrush: FILE: neither a PNG nor a JPEG file\"",
      "\"LoadBrush: FILE: REASON\": the PNG or JPEG reader refuses the file (REASON is its message), its "
      "data ends before the pixels it declares (\"Not enough image data\", \"Premature end of JPEG file\"), "
      "a PNG declares more pixels than its length can hold (\"W x H pixels declared, more than the file's N "
      "bytes can hold\"), the picture is too large, or memory runs out",
      LOCKED("LoadBrush")}},
    {"FreeBrush", FreeBrush, "FreeBrush(id) -- free brush id",
     {{"id", BRUSH_ID ": the number of a brush made or loaded before"}},
     "none; images made from the brush stay, as doc:CreateImageFromBrush copied its pixels",
     {BAD_ARGUMENT("FreeBrush", ID_RANGE), "\"FreeBrush: no brush ID\"", LOCKED("FreeBrush")}},
    {nullptr, nullptr, nullptr, {}, nullptr, {}},
};

#undef BAD_ARGUMENT
#undef ID_RANGE
#undef ARGB_RANGE
#undef BRUSH_ID
#undef ARGB
#undef LOCKED

void RegisterBrushFunctions(lua_State *L) {
    for (const HostFunction *f = kBrushFunctions; f->name != nullptr; ++f) lua_register(L, f->name, f->function);
}

void FillBrushServices(TessaryServices &services) {
    services.host_lock_brush = LockBrush;
    services.host_unlock_brush = UnlockBrush;
}

void ReleaseBrushes() {
    Brushes().clear();
}

}  // namespace tessary
