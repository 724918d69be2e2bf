// JPEG services: libjpeg's 6b compression interface, lent to the plugin,
// and the library itself, loaded at its first use (libjpeg.h).
//
// The plugin's error manager leaves a failing call with a long jump, which
// passes through these forwarders: they hold nothing to unwind.
#include "host.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>

#include <jerror.h>

#include "tessary-host/libjpeg.h"

namespace tessary {

namespace {

Libjpeg gLibjpeg;
const Libjpeg *gLoaded = nullptr; // &gLibjpeg once loaded

template <class F>
bool Resolve(void *library, const char *name, F &function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// The soname of the 6b interface that jpeglib.h describes.
#define TESSARY_STRING(x) #x
#define TESSARY_SONAME(version) "libjpeg.so." TESSARY_STRING(version)
constexpr const char kLibjpegName[] = TESSARY_SONAME(JPEG_LIB_VERSION);

}  // namespace

const Libjpeg *LoadLibjpeg(const char **why) {
    if (options().noJpegLibrary) {
        if (why) *why = "libjpeg cannot be loaded (--no-jpeg-library)";
        return nullptr;
    }
    if (gLoaded) return gLoaded;
    void *library = dlopen(kLibjpegName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        if (why) *why = "libjpeg cannot be loaded";
        return nullptr;
    }
    Libjpeg &j = gLibjpeg;
    const bool found =
        Resolve(library, "jpeg_std_error", j.std_error) && Resolve(library, "jpeg_CreateDecompress", j.CreateDecompress) &&
        Resolve(library, "jpeg_stdio_src", j.stdio_src) && Resolve(library, "jpeg_read_header", j.read_header) &&
        Resolve(library, "jpeg_start_decompress", j.start_decompress) &&
        Resolve(library, "jpeg_read_scanlines", j.read_scanlines) &&
        Resolve(library, "jpeg_finish_decompress", j.finish_decompress) &&
        Resolve(library, "jpeg_destroy_decompress", j.destroy_decompress) &&
        Resolve(library, "jpeg_CreateCompress", j.CreateCompress) && Resolve(library, "jpeg_set_defaults", j.set_defaults) &&
        Resolve(library, "jpeg_set_quality", j.set_quality) && Resolve(library, "jpeg_start_compress", j.start_compress) &&
        Resolve(library, "jpeg_write_scanlines", j.write_scanlines) &&
        Resolve(library, "jpeg_finish_compress", j.finish_compress) &&
        Resolve(library, "jpeg_destroy_compress", j.destroy_compress);
    if (!found) {
        dlclose(library);
        if (why) *why = "libjpeg lacks a function of the 6b interface";
        return nullptr;
    }
    gLoaded = &j; // kept loaded for the life of the process
    return gLoaded;
}

namespace {

j_compress_ptr Record(void *cinfo) {
    return static_cast<j_compress_ptr>(cinfo);
}

// Without the library the compressor is never made: the failure leaves
// through the caller's error manager, as a failure of libjpeg's own would,
// and the calls after it, the destroy included, find no library and do
// nothing.
void CreateCompress(void *cinfo, int version, size_t structsize) {
    const Libjpeg *j = LoadLibjpeg();
    if (j == nullptr) {
        j_common_ptr common = reinterpret_cast<j_common_ptr>(Record(cinfo));
        common->err->msg_code = JERR_OUT_OF_MEMORY; // the nearest of libjpeg's own codes
        (*common->err->error_exit)(common);
        return; // an error manager that returns leaves the record unmade
    }
    j->CreateCompress(Record(cinfo), version, structsize);
}

// The library as CreateCompress found it.
const Libjpeg *Made() { return options().noJpegLibrary ? nullptr : gLoaded; }

// With the plainLibjpeg knob the services answer an input colour space
// beyond libjpeg 6b's own (libjpeg-turbo's JCS_EXT_*) as such a libjpeg
// does: jpeg_set_defaults makes its defaults and then fails in its choice
// of the stored colour space, and jpeg_start_compress finds no conversion.
bool PlainRefuses(void *cinfo) {
    return options().plainLibjpeg && Record(cinfo)->in_color_space > JCS_YCCK;
}

// An error manager that returns leaves the call undone, as in libjpeg.
void Refuse(void *cinfo, int code) {
    j_common_ptr common = reinterpret_cast<j_common_ptr>(Record(cinfo));
    common->err->msg_code = code;
    (*common->err->error_exit)(common);
}

void SetDefaults(void *cinfo) {
    const Libjpeg *j = Made();
    if (j == nullptr) return;
    if (PlainRefuses(cinfo)) {
        const J_COLOR_SPACE asked = Record(cinfo)->in_color_space;
        Record(cinfo)->in_color_space = JCS_RGB;
        j->set_defaults(Record(cinfo));
        Record(cinfo)->in_color_space = asked;
        Refuse(cinfo, JERR_BAD_IN_COLORSPACE);
        return;
    }
    j->set_defaults(Record(cinfo));
}

void SetQuality(void *cinfo, int quality, int force_baseline) {
    if (const Libjpeg *j = Made()) j->set_quality(Record(cinfo), quality, force_baseline ? TRUE : FALSE);
}

void StartCompress(void *cinfo, int write_all_tables) {
    const Libjpeg *j = Made();
    if (j == nullptr) return;
    if (PlainRefuses(cinfo)) {
        Refuse(cinfo, JERR_CONVERSION_NOTIMPL);
        return;
    }
    j->start_compress(Record(cinfo), write_all_tables ? TRUE : FALSE);
}

unsigned WriteScanlines(void *cinfo, unsigned char **rows, unsigned count) {
    const Libjpeg *j = Made();
    return j ? j->write_scanlines(Record(cinfo), rows, count) : 0;
}

void FinishCompress(void *cinfo) {
    if (const Libjpeg *j = Made()) j->finish_compress(Record(cinfo));
}

void DestroyCompress(void *cinfo) {
    if (const Libjpeg *j = Made()) j->destroy_compress(Record(cinfo));
}

}  // namespace

void FillJpegServices(TessaryServices &services) {
    const bool offered = !options().noJpeg;
    services.jpeg_CreateCompress = offered ? CreateCompress : nullptr;
    services.jpeg_set_defaults = offered ? SetDefaults : nullptr;
    services.jpeg_set_quality = offered ? SetQuality : nullptr;
    services.jpeg_start_compress = offered ? StartCompress : nullptr;
    services.jpeg_write_scanlines = offered ? WriteScanlines : nullptr;
    services.jpeg_finish_compress = offered ? FinishCompress : nullptr;
    services.jpeg_destroy_compress = offered ? DestroyCompress : nullptr;
}

}  // namespace tessary
