// Brushes: the host's own images, made and freed by script functions and
// lent to the plugin through host_lock_brush.
//
// Pixels are 0xAARRGGBB words, rows from the top, no gap between rows.
// The script functions check all their arguments before they touch a
// brush, and do their C++ work in helpers that answer a message instead of
// throwing, so a Lua error never unwinds through a C++ object.
#include "host.h"
#include "tessary-host/libjpeg.h"

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include <png.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace tessary {
namespace {

struct Brush {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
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
bool StoreBrush(int32_t id, int width, int height, std::vector<uint32_t> &pixels) noexcept {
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
        std::vector<uint32_t> pixels(count, argb);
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

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

uint32_t PackArgb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

bool ReadPng(std::FILE *file, DecodedImage &out, char *message, size_t limit) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, file)) {
        std::snprintf(message, limit, "%s", image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // Without this, 16-bit samples are taken for linear light and pass
    // through a gamma curve on their way to 8 bits: 0x8080 would become 0xBA.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    size_t count = PixelCount(image.width, image.height);
    if (count == 0 || image.width > 0x7fffffff / 4) {
        png_image_free(&image);
        std::snprintf(message, limit, "image too large");
        return false;
    }
    std::vector<unsigned char> rgba;
    try {
        rgba.resize(count * 4);
        out.pixels.resize(count);
    } catch (const std::exception &) {
        png_image_free(&image);
        std::snprintf(message, limit, "not enough memory");
        return false;
    }
    if (!png_image_finish_read(&image, nullptr, rgba.data(), static_cast<png_int_32>(image.width * 4), nullptr)) {
        std::snprintf(message, limit, "%s", image.message);
        png_image_free(&image);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const unsigned char *p = &rgba[i * 4];
        out.pixels[i] = PackArgb(p[3], p[0], p[1], p[2]);
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return true;
}

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back into ReadJpegRows. Only libjpeg's C frames lie
// between, and ReadJpegRows keeps no C++ object alive across the jump.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
    auto *trap = reinterpret_cast<JpegErrorTrap *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    std::longjmp(trap->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

// The decompressor and its trap. The two steps below each arm the jump for
// their own frame; after a failure the caller destroys the decompressor.
struct JpegReadState {
    jpeg_decompress_struct cinfo;
    JpegErrorTrap trap;
    const Libjpeg *jpeg;
};

bool ReadJpegHeader(JpegReadState &s) {
    if (setjmp(s.trap.jump)) return false;
    s.jpeg->read_header(&s.cinfo, TRUE);
    switch (s.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: s.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: s.cinfo.out_color_space = JCS_CMYK; break;
    default: s.cinfo.out_color_space = JCS_RGB; break;
    }
    s.jpeg->start_decompress(&s.cinfo);
    return true;
}

bool ReadJpegRows(JpegReadState &s, uint32_t *pixels) {
    if (setjmp(s.trap.jump)) return false;
    const unsigned width = s.cinfo.output_width;
    const int components = s.cinfo.output_components;
    // Adobe writes CMYK inverted; the marker says so.
    const bool inverted = s.cinfo.saw_Adobe_marker;
    JSAMPARRAY row = (*s.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.cinfo), JPOOL_IMAGE,
                                                  width * static_cast<unsigned>(components), 1);
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
        uint32_t *out = pixels + static_cast<size_t>(s.cinfo.output_scanline) * width;
        s.jpeg->read_scanlines(&s.cinfo, row, 1);
        const JSAMPLE *p = row[0];
        for (unsigned x = 0; x < width; ++x, p += components) {
            if (components == 1) {
                out[x] = PackArgb(255, p[0], p[0], p[0]);
            } else if (components == 3) {
                out[x] = PackArgb(255, p[0], p[1], p[2]);
            } else {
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
    s.trap.manager.output_message = JpegQuiet;
    jpeg->CreateDecompress(&s.cinfo, JPEG_LIB_VERSION, sizeof s.cinfo);
    jpeg->stdio_src(&s.cinfo, file);
    bool ok = ReadJpegHeader(s);
    if (ok) {
        size_t count = PixelCount(s.cinfo.output_width, s.cinfo.output_height);
        if (count == 0) {
            std::snprintf(s.trap.message, sizeof s.trap.message, "image too large");
            ok = false;
        } else {
            try {
                out.pixels.resize(count);
            } catch (const std::exception &) {
                std::snprintf(s.trap.message, sizeof s.trap.message, "not enough memory");
                ok = false;
            }
        }
        if (ok) ok = ReadJpegRows(s, out.pixels.data());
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
      "\"LoadBrush: FILE: REASON\": the PNG or JPEG reader refuses the file (REASON is its message), the "
      "picture is too large, or memory runs out",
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
