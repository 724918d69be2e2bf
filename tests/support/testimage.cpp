// `testimage`: JPEG and PNG files written by libjpeg and libpng, for tests
// and the examples' input files.
//
// The samples come as one Lua string, read before libjpeg starts, so no Lua
// error can happen while libjpeg's frames are on the stack. libjpeg leaves
// a failing call by error_exit's long jump to WriteJpeg, which holds no C++
// object.
#include "support.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace tessary_test {
namespace {

// The samples pointer is borrowed from the Lua string, not owned. Rows are packed top to bottom
// with no padding, one byte per component.
struct JpegShape {
    int width, height, components, quality;
    bool progressive, adobe;
    int restartRows;
    const unsigned char *samples;
};

// The manager must stay the first member: libjpeg only knows a jpeg_error_mgr pointer, and JumpOut
// casts that pointer back to the whole trap to reach the jump buffer.
struct JpegTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns. The jump makes setjmp in WriteJpeg return 1,
// which becomes a false result.
void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegTrap *>(cinfo->err)->jump, 1); }

// Both structures live in the caller, so nothing is lost by the jump.
bool WriteJpeg(std::FILE *file, const JpegShape *shape, jpeg_compress_struct *cinfo, JpegTrap *trap) {
    cinfo->err = jpeg_std_error(&trap->manager);
    trap->manager.error_exit = JumpOut;
    // Armed before jpeg_create_compress, because that call can already fail through error_exit.
    if (setjmp(trap->jump)) return false;
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = static_cast<JDIMENSION>(shape->width);
    cinfo->image_height = static_cast<JDIMENSION>(shape->height);
    cinfo->input_components = shape->components;
    // Must be set before jpeg_set_defaults, which derives the file's own colour space from it.
    cinfo->in_color_space = shape->components == 1 ? JCS_GRAYSCALE : shape->components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, shape->quality, TRUE);
    if (shape->progressive) jpeg_simple_progression(cinfo);
    // This and the Adobe flag come after jpeg_set_defaults, which would overwrite them with its
    // own values.
    cinfo->restart_in_rows = shape->restartRows;
    if (shape->components == 4) cinfo->write_Adobe_marker = shape->adobe ? TRUE : FALSE;
    jpeg_start_compress(cinfo, TRUE);
    const size_t stride = static_cast<size_t>(shape->width) * static_cast<size_t>(shape->components);
    while (cinfo->next_scanline < cinfo->image_height) {
        // jpeg_write_scanlines advances next_scanline, so the loop needs no counter. With width 10
        // and 3 components the stride is 30, and row 2 starts at byte 60. The cast only satisfies
        // libjpeg's non-const row type.
        JSAMPROW row = const_cast<JSAMPROW>(shape->samples + cinfo->next_scanline * stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// A missing key reads as nil and so gives false, which is why an option that defaults to true
// can't be read through here.
bool OptBoolean(lua_State *L, int table, const char *key) {
    lua_getfield(L, table, key);
    const bool value = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return value;
}

// Only nil selects the fallback; a value that can't convert to an integer raises a Lua error.
lua_Integer OptInteger(lua_State *L, int table, const char *key, lua_Integer fallback) {
    lua_getfield(L, table, key);
    const lua_Integer value = lua_isnil(L, -1) ? fallback : luaL_checkinteger(L, -1);
    lua_pop(L, 1);
    return value;
}

// Checks width, height and the sample string against components.
const unsigned char *CheckSamples(lua_State *L, int width, int height, int components, int index) {
    size_t size = 0;
    const char *samples = luaL_checklstring(L, index, &size);
    luaL_argcheck(L, width > 0 && height > 0 && width <= 65500 && height <= 65500, 2, "bad size");
    // The length must match exactly: a 4 by 2 image with 3 components needs 24 bytes. The sizes
    // are known to be positive here, so the casts to size_t can't wrap.
    const size_t wanted = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components);
    if (size != wanted) luaL_error(L, "testimage: %d samples expected, got %d", (int)wanted, (int)size);
    // The bytes belong to the Lua string, so the pointer holds only while that string stays
    // reachable, here as an argument on the caller's stack.
    return reinterpret_cast<const unsigned char *>(samples);
}

// testimage.jpeg(path, width, height, components, samples [, options])
// options: quality (90), progressive, adobe (true), restart (rows, 0)
int WriteJpegFile(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    // Zeroed so that progressive is false and restartRows is 0 when no options table is passed.
    JpegShape shape{};
    shape.width = static_cast<int>(luaL_checkinteger(L, 2));
    shape.height = static_cast<int>(luaL_checkinteger(L, 3));
    shape.components = static_cast<int>(luaL_checkinteger(L, 4));
    luaL_argcheck(L, shape.components == 1 || shape.components == 3 || shape.components == 4, 4, "1, 3 or 4");
    shape.samples = CheckSamples(L, shape.width, shape.height, shape.components, 5);
    shape.quality = 90;
    shape.adobe = true;
    if (!lua_isnoneornil(L, 6)) {
        luaL_checktype(L, 6, LUA_TTABLE);
        shape.quality = static_cast<int>(OptInteger(L, 6, "quality", 90));
        shape.progressive = OptBoolean(L, 6, "progressive");
        // Read by hand because absent means true, while an explicit false turns the marker off.
        lua_getfield(L, 6, "adobe");
        shape.adobe = lua_isnil(L, -1) || lua_toboolean(L, -1);
        lua_pop(L, 1);
        shape.restartRows = static_cast<int>(OptInteger(L, 6, "restart", 0));
    }
    // Opened only after every argument check, since a Lua error raised past this point would skip
    // fclose.
    std::FILE *file = std::fopen(path, "wb");
    if (!file) return luaL_error(L, "testimage.jpeg: cannot write %s", path);
    jpeg_compress_struct cinfo;
    JpegTrap trap;
    // A zeroed structure lets jpeg_destroy_compress run even if creation failed before allocating
    // anything.
    std::memset(&cinfo, 0, sizeof cinfo);
    const bool done = WriteJpeg(file, &shape, &cinfo, &trap);
    // Runs after success and after a jump alike. The trap must still be alive, as cinfo points to
    // its manager.
    jpeg_destroy_compress(&cinfo);
    // Buffered data may only reach the disk here, so a failed close counts as a failed write. Any
    // Lua error waits until both resources are released.
    const bool closed = std::fclose(file) == 0;
    if (!done || !closed) return luaL_error(L, "testimage.jpeg: libjpeg failed on %s", path);
    return 0;
}

// testimage.png(path, width, height, channels, samples): channels 1 (grey),
// 3 (RGB) or 4 (RGBA), 8 bits each.
int WritePngFile(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    const int width = static_cast<int>(luaL_checkinteger(L, 2));
    const int height = static_cast<int>(luaL_checkinteger(L, 3));
    const int channels = static_cast<int>(luaL_checkinteger(L, 4));
    luaL_argcheck(L, channels == 1 || channels == 3 || channels == 4, 4, "1, 3 or 4");
    const unsigned char *samples = CheckSamples(L, width, height, channels, 5);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    // The first 0 keeps the samples as 8-bit, and the second, the row stride, tells libpng that
    // rows are packed: 15 bytes for 5 RGB pixels. On failure libpng leaves its reason in
    // image.message.
    if (!png_image_write_to_file(&image, path, 0, samples, 0, nullptr)) {
        return luaL_error(L, "testimage.png: %s: %s", path, image.message);
    }
    return 0;
}

}  // namespace

void RegisterTestImage(lua_State *L) {
    static const luaL_Reg functions[] = {
        {"jpeg", WriteJpegFile},
        {"png", WritePngFile},
        {nullptr, nullptr},
    };
    // Pushes the new table, which lua_setglobal then pops, so the stack ends as it began.
    luaL_newlib(L, functions);
    lua_setglobal(L, "testimage");
}

}  // namespace tessary_test
