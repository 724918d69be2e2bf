// brush_bench: the stand-in host with the plain C work that
// doc:CreateImageFromBrush is measured against, for bench/brushes.lua.
//
//   brush_bench --plugin FILE bench/brushes.lua [SIDE]
//
// reference.raw(id) repacks the brush's words into RGB and has libHaru load
// the samples; reference.jpeg(id, quality) compresses the brush's RGB rows
// with libjpeg-turbo into memory (and, asked to, has libHaru load them). Each answers the seconds its work took,
// measured around that work alone; clock() answers a steady clock.
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <hpdf.h>
#include <jpeglib.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "tessary-host/host.h"

namespace {

// main fills this table before it loads the plugin; Lock takes brushes through it, and the two
// reference functions release them through it.
TessaryServices g_brushes;

double Now() {
    // A steady clock counts from an unspecified start, so only the difference of two answers means
    // anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Clock(lua_State *L) {
    lua_pushnumber(L, Now());
    return 1;
}

// Reads the brush number from Lua argument 1 and lets the host fill width and height through the
// tag list, which the zero entry ends. luaL_error does not return, so a caller gets pixels that
// are not null, and has to unlock with the same id once it has read them.
const uint32_t *Lock(lua_State *L, TessaryId *id, int *width, int *height) {
    id->number = static_cast<int32_t>(luaL_checkinteger(L, 1));
    const TessaryTag tags[] = {{BRUSH_WIDTH, width}, {BRUSH_HEIGHT, height}, {0, nullptr}};
    const uint32_t *pixels = g_brushes.host_lock_brush(id, tags);
    if (!pixels) luaL_error(L, "no brush %d", static_cast<int>(id->number));
    return pixels;
}

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; each cast keeps the low eight
// bits, and the top byte is dropped. The word 0x00336699 becomes the bytes 0x33, 0x66, 0x99. rgb
// needs room for three bytes per pixel.
void Repack(const uint32_t *pixels, size_t count, unsigned char *rgb) {
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = static_cast<unsigned char>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(pixels[i]);
    }
}

// Gives libHaru a handler that returns, so a failed load comes back to the caller as a null image.
void Ignore(HPDF_STATUS, HPDF_STATUS, void *) {}

// reference.raw(id) -> seconds
int ReferenceRaw(lua_State *L) {
    TessaryId id{};
    int width = 0, height = 0;
    const uint32_t *pixels = Lock(L, &id, &width, &height);
    HPDF_Doc doc = HPDF_New(Ignore, nullptr);
    // The clock starts after the document is made, so the time covers the allocation, the
    // repacking and the load, but not HPDF_New.
    const double start = Now();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto *rgb = static_cast<unsigned char *>(std::malloc(count * 3));
    Repack(pixels, count, rgb);
    HPDF_Image image = HPDF_LoadRawImageFromMem(doc, rgb, static_cast<HPDF_UINT>(width),
                                                static_cast<HPDF_UINT>(height), HPDF_CS_DEVICE_RGB, 8);
    std::free(rgb);
    const double took = Now() - start;
    HPDF_Free(doc);
    g_brushes.host_unlock_brush(&id);
    // The image went with its document, so its pointer is only compared with null. The error waits
    // until here because luaL_error jumps out and would skip the releases above.
    if (!image) return luaL_error(L, "libHaru did not load the samples");
    lua_pushnumber(L, took);
    return 1;
}

// Keeps the jump target beside the error manager, so the error callback, which is handed only
// cinfo, can find it.
struct Compression {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. cinfo->err points at the errors member, so
// taking off that member's offset gives the enclosing Compression and its jump buffer.
void JumpOut(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Compression *>(reinterpret_cast<char *>(cinfo->err) -
                                                 offsetof(Compression, errors))->jump, 1);
}

// Compresses height rows of RGB at the quality; false when libjpeg failed.
bool Compress(Compression *c, const unsigned char *rgb, int width, int height, int quality, unsigned char **out,
              unsigned long *size) {
    c->cinfo.err = jpeg_std_error(&c->errors);
    c->errors.error_exit = JumpOut;
    // Set before jpeg_create_compress, so that a failure there lands here too. Destroying cinfo is
    // left to the caller on both outcomes.
    if (setjmp(c->jump)) return false;
    jpeg_create_compress(&c->cinfo);
    // With a null buffer and size 0 on entry, libjpeg allocates and grows the output itself.
    // Address and length are final only after jpeg_finish_compress, and the caller frees the
    // buffer.
    jpeg_mem_dest(&c->cinfo, out, size);
    c->cinfo.image_width = static_cast<JDIMENSION>(width);
    c->cinfo.image_height = static_cast<JDIMENSION>(height);
    c->cinfo.input_components = 3;
    c->cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because the
    // defaults would overwrite it.
    jpeg_set_defaults(&c->cinfo);
    jpeg_set_quality(&c->cinfo, quality, TRUE);
    jpeg_start_compress(&c->cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    // jpeg_write_scanlines advances next_scanline, which ends the loop. At width 100 the stride is
    // 300, so row 2 starts at byte 600.
    while (c->cinfo.next_scanline < c->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + c->cinfo.next_scanline * stride);
        jpeg_write_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_compress(&c->cinfo);
    return true;
}

// reference.jpeg(id, quality [, store]) -> seconds, bytes; with store, the
// seconds include libHaru's load of the stream into a document.
int ReferenceJpeg(lua_State *L) {
    TessaryId id{};
    int width = 0, height = 0;
    // Checked before the brush is locked, since a bad argument raises at once and would leave the
    // lock held.
    const int quality = static_cast<int>(luaL_checkinteger(L, 2));
    const uint32_t *pixels = Lock(L, &id, &width, &height);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto *rgb = static_cast<unsigned char *>(std::malloc(count * 3));
    Repack(pixels, count, rgb); // the rows the compressor takes, made beforehand
    g_brushes.host_unlock_brush(&id);
    // Zeroed, so that jpeg_destroy_compress finds null pointers if the compressor was never
    // created.
    auto *c = static_cast<Compression *>(std::calloc(1, sizeof(Compression)));
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const bool store = lua_toboolean(L, 3);
    HPDF_Doc doc = store ? HPDF_New(Ignore, nullptr) : nullptr;
    const double start = Now();
    const bool done = Compress(c, rgb, width, height, quality, &out, &size);
    // Frees the compressor's working memory but not out, which the load on the next line still
    // reads.
    jpeg_destroy_compress(&c->cinfo);
    if (done && store) HPDF_LoadJpegImageFromMem(doc, out, static_cast<HPDF_UINT>(size));
    const double took = Now() - start;
    if (doc) HPDF_Free(doc);
    std::free(out);
    std::free(c);
    std::free(rgb);
    if (!done) return luaL_error(L, "libjpeg failed");
    lua_pushnumber(L, took);
    lua_pushinteger(L, static_cast<lua_Integer>(size));
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || std::strcmp(argv[1], "--plugin") != 0) {
        std::fputs("usage: brush_bench --plugin FILE SCRIPT [ARGS...]\n", stderr);
        return 2;
    }
    tessary::FillBrushServices(g_brushes);
    int status = 0;
    {
        // The block ends the host's life before the temporary directory is removed.
        tessary::Host host;
        if (!host.Load(argv[2])) {
            std::fprintf(stderr, "brush_bench: %s\n", host.error().c_str());
            return 2;
        }
        lua_State *L = host.state();
        lua_register(L, "clock", Clock);
        static const luaL_Reg reference[] = {{"raw", ReferenceRaw}, {"jpeg", ReferenceJpeg}, {nullptr, nullptr}};
        luaL_newlib(L, reference);
        lua_setglobal(L, "reference");
        // Arguments after the script's name go to the script: a trailing 512 arrives as the single
        // string "512", and with none the list is empty.
        status = host.RunScript(argv[3], std::vector<std::string>(argv + 4, argv + argc));
        host.Close();
    }
    tessary::RemoveTempDirectory();
    return status;
}
