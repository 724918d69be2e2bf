// JPEG services: libjpeg's 6b compression interface, lent to the plugin.
//
// The plugin's error manager leaves a failing call with a long jump, which
// passes through these forwarders: they hold nothing to unwind.
#include "host.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace tessary {
namespace {

j_compress_ptr Record(void *cinfo) {
    return static_cast<j_compress_ptr>(cinfo);
}

void CreateCompress(void *cinfo, int version, size_t structsize) {
    jpeg_CreateCompress(Record(cinfo), version, structsize);
}

void SetDefaults(void *cinfo) {
    jpeg_set_defaults(Record(cinfo));
}

void SetQuality(void *cinfo, int quality, int force_baseline) {
    jpeg_set_quality(Record(cinfo), quality, force_baseline ? TRUE : FALSE);
}

void StartCompress(void *cinfo, int write_all_tables) {
    jpeg_start_compress(Record(cinfo), write_all_tables ? TRUE : FALSE);
}

unsigned WriteScanlines(void *cinfo, unsigned char **rows, unsigned count) {
    return jpeg_write_scanlines(Record(cinfo), rows, count);
}

void FinishCompress(void *cinfo) {
    jpeg_finish_compress(Record(cinfo));
}

void DestroyCompress(void *cinfo) {
    jpeg_destroy_compress(Record(cinfo));
}

const TessaryJpeg kJpegServices = {
    CreateCompress, SetDefaults, SetQuality, StartCompress, WriteScanlines, FinishCompress, DestroyCompress,
};

}  // namespace

void FillJpegServices(TessaryServices &services) {
    services.jpeg = options().noJpeg ? nullptr : &kJpegServices;
}

}  // namespace tessary
