// Brushes to images: the host lends a brush's 0xAARRGGBB words, which
// become RGB samples, passed to libHaru as they are or compressed to a
// baseline JPEG by the host's JPEG services (which read the words as they
// are where the host's libjpeg can). The top byte is ignored unless the
// options ask for it: then it becomes the samples of a soft mask.
#include "commands/brush.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "binding/errors.h"
#include "binding/tables.h"
#include "checks/imagecheck.h"
#include "compat/compat.h"

namespace {

// libjpeg-turbo's 6b interface refuses a record of any other size than its
// own: 520 bytes on x86-64 (376 is another platform's layout).
constexpr int kJpegVersion = 62;
static_assert(JPEG_LIB_VERSION == kJpegVersion, "the host's JPEG services speak libjpeg 6b");
constexpr size_t kCompressRecordSize = sizeof(jpeg_compress_struct);

constexpr size_t kStagingBytes = 4096;

// libjpeg-turbo reads 32-bit pixels in an input colour space that names
// their bytes in memory order, X for the one it skips: a brush's 0xAARRGGBB
// words lie as B, G, R, A on a little-endian machine and as A, R, G, B on a
// big-endian one. It converts them with the same arithmetic as packed RGB,
// so the stream is the same byte for byte. JCS_UNKNOWN: no such space here,
// the rows are repacked.
#if defined(JCS_EXTENSIONS)
constexpr J_COLOR_SPACE kWordSpace = std::endian::native == std::endian::little ? JCS_EXT_BGRX
                                     : std::endian::native == std::endian::big  ? JCS_EXT_XRGB
                                                                                : JCS_UNKNOWN;
#else
constexpr J_COLOR_SPACE kWordSpace = JCS_UNKNOWN;
#endif

// Rows handed to the compressor at a time when it reads the words: its
// largest row group (two 8-row blocks of subsampled chroma).
constexpr int kRowsPerCall = 16;

// Packs count 0xAARRGGBB words into RGB bytes. Where the words lie in
// memory as B, G, R, A, four at a time go through one byte shuffle, whose
// 16-byte store runs 4 bytes into the next group's place (the last groups
// are left to the plain loop, so nothing is written past the end); the
// JPEG path spends a fifth of its time here otherwise.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void PackRgbWords(const uint32_t *pixels, size_t count, unsigned char *rgb) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 6 <= count; i += 4) {
            Bytes16 words;
            std::memcpy(&words, pixels + i, sizeof words);
#if defined(__clang__)
            const Bytes16 packed =
                __builtin_shufflevector(words, words, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0);
#else
            const Bytes16 packed = __builtin_shuffle(words, Bytes16{2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0});
#endif
            std::memcpy(rgb + 3 * i, &packed, sizeof packed);
        }
    }
    for (; i < count; ++i) {
        const uint32_t p = pixels[i];
        rgb[3 * i] = static_cast<unsigned char>(p >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(p >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(p);
    }
}

// The top byte of each word: the opacity of its pixel.
void PackAlpha(const uint32_t *pixels, size_t count, unsigned char *alpha) {
    for (size_t i = 0; i < count; ++i) alpha[i] = static_cast<unsigned char>(pixels[i] >> 24);
}

#if defined(__x86_64__) || defined(__i386__)
// The shuffle is one instruction with SSSE3. The processor is asked once,
// at the first brush, with cpuid itself: the compiler's own dispatch would
// bring its feature-detection code into the plugin, run at every load.
void PackRgbPlain(const uint32_t *pixels, size_t count, unsigned char *rgb) { PackRgbWords(pixels, count, rgb); }

[[gnu::target("ssse3")]] void PackRgbSsse3(const uint32_t *pixels, size_t count, unsigned char *rgb) {
    PackRgbWords(pixels, count, rgb);
}

// 0 until asked, then 1 (plain) or 2 (SSSE3); every thread that asks
// finds the same answer.
std::atomic<int> gPackRgbKind{0};

void PackRgb(const uint32_t *pixels, size_t count, unsigned char *rgb) {
    int kind = gPackRgbKind.load(std::memory_order_relaxed);
    if (kind == 0) [[unlikely]] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        kind = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) ? 2 : 1;
        gPackRgbKind.store(kind, std::memory_order_relaxed);
    }
    if (kind == 2)
        PackRgbSsse3(pixels, count, rgb);
    else
        PackRgbPlain(pixels, count, rgb);
}
#else
void PackRgb(const uint32_t *pixels, size_t count, unsigned char *rgb) { PackRgbWords(pixels, count, rgb); }
#endif

// ---------------------------------------------------------------------------
// The JPEG path

// The block that collects the compressed stream. It starts at the raw
// samples' size and doubles, keeping what was appended, when a stream
// outgrows it (the headers of a tiny brush alone do).
struct JpegOutputBlock {
    unsigned char *buffer;
    size_t capacity;
    size_t used;
};

struct JpegMemoryDestination {
    jpeg_destination_mgr manager;
    JpegOutputBlock *block;
    unsigned char *staging; // "buffer1"
};

// libjpeg ends a call it cannot complete by calling error_exit, which must
// not return: it jumps back to the frame that armed the trap. Only libjpeg's
// and the host's plain frames lie between, and the frame that arms it keeps
// everything it holds in a JpegJob, outside the frames the jump leaves.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

struct JpegJob {
    jpeg_compress_struct cinfo;
    JpegErrorTrap trap;
    JpegOutputBlock out;
    JpegMemoryDestination *destination; // "buffer2"
    unsigned char *linebuf;              // the repack's one row
    const uint32_t *pixels;
    int width, height, quality;
    bool words;          // the compressor reads the words themselves (kWordSpace)
    bool inDefaults;     // inside jpeg_set_defaults, where a libjpeg refuses a space it does not know
    bool spaceRefused;   // ... and it did
};

[[noreturn]] void LeaveCompressor(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorTrap *>(cinfo->err)->jump, 1);
}

// A failure of the plugin's own inside a compressor call leaves the same way.
[[noreturn]] void FailCompressor(j_compress_ptr cinfo) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    __builtin_unreachable();
}

void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}
void NoText(j_common_ptr, char *buffer) { buffer[0] = '\0'; }
void ResetErrors(j_common_ptr cinfo) {
    cinfo->err->msg_code = 0;
    cinfo->err->num_warnings = 0;
}

void SetUpTrap(JpegErrorTrap *trap) {
    std::memset(&trap->manager, 0, sizeof trap->manager); // no messages, no message table
    trap->manager.error_exit = LeaveCompressor;
    trap->manager.emit_message = IgnoreMessage;
    trap->manager.output_message = IgnoreOutput;
    trap->manager.format_message = NoText;
    trap->manager.reset_error_mgr = ResetErrors;
}

JpegMemoryDestination *DestinationOf(j_compress_ptr cinfo) {
    return reinterpret_cast<JpegMemoryDestination *>(cinfo->dest);
}

// Appends n bytes to the output block, doubling it when they do not fit.
void Append(j_compress_ptr cinfo, const unsigned char *bytes, size_t n) {
    JpegOutputBlock *out = DestinationOf(cinfo)->block;
    if (n > out->capacity - out->used) {
        size_t capacity = out->capacity;
        while (capacity - out->used < n) {
            if (capacity > kMaxRawImageBytes / 2) FailCompressor(cinfo); // libHaru's sizes are 32-bit
            capacity *= 2;
        }
        auto *grown = static_cast<unsigned char *>(S->host_alloc(capacity, 0, "jpegout"));
        if (grown == nullptr) FailCompressor(cinfo);
        std::memcpy(grown, out->buffer, out->used);
        S->host_free(out->buffer);
        out->buffer = grown;
        out->capacity = capacity;
    }
    std::memcpy(out->buffer + out->used, bytes, n);
    out->used += n;
}

void InitDestination(j_compress_ptr cinfo) {
    JpegMemoryDestination *d = DestinationOf(cinfo);
    d->staging = static_cast<unsigned char *>(S->host_alloc(kStagingBytes, 0, "buffer1"));
    if (d->staging == nullptr) FailCompressor(cinfo);
    d->manager.next_output_byte = d->staging;
    d->manager.free_in_buffer = kStagingBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    JpegMemoryDestination *d = DestinationOf(cinfo);
    Append(cinfo, d->staging, kStagingBytes);
    d->manager.next_output_byte = d->staging;
    d->manager.free_in_buffer = kStagingBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    JpegMemoryDestination *d = DestinationOf(cinfo);
    const size_t pending = kStagingBytes - d->manager.free_in_buffer;
    if (pending > 0) Append(cinfo, d->staging, pending);
}

// Hands the compressor the brush's rows as they lie, up to kRowsPerCall at
// a time (libjpeg only reads them).
void WriteWordRows(const TessaryServices *jpeg, JpegJob *job) {
    JSAMPROW rows[kRowsPerCall];
    const size_t width = static_cast<size_t>(job->width);
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        const JDIMENSION first = job->cinfo.next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, job->cinfo.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t *>(job->pixels + (first + i) * width));
        jpeg->jpeg_write_scanlines(&job->cinfo, rows, count);
    }
}

// Repacks each row into "linebuf" as RGB and hands that over.
bool WritePackedRows(const TessaryServices *jpeg, JpegJob *job) {
    job->linebuf = static_cast<unsigned char *>(S->host_alloc(static_cast<size_t>(job->width) * 3, 0, "linebuf"));
    if (job->linebuf == nullptr) return false;
    const uint32_t *row = job->pixels;
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        PackRgb(row, static_cast<size_t>(job->width), job->linebuf);
        unsigned char *rows[1] = {job->linebuf};
        jpeg->jpeg_write_scanlines(&job->cinfo, rows, 1);
        row += job->width;
    }
    return true;
}

// Runs the compressor over the brush; false when it failed. Everything it
// allocates is recorded in the job before the next call that can fail, so
// the caller can free it whichever way this returns. The destination is
// kept in the job and serves a second run.
bool RunCompressor(JpegJob *job) {
    const TessaryServices *jpeg = S;
    if (setjmp(job->trap.jump) != 0) {
        job->spaceRefused = job->inDefaults && job->words;
        return false;
    }
    jpeg->jpeg_CreateCompress(&job->cinfo, kJpegVersion, kCompressRecordSize);
    if (job->cinfo.dest == nullptr) {
        if (job->destination == nullptr) {
            auto *d = static_cast<JpegMemoryDestination *>(S->host_alloc(sizeof(JpegMemoryDestination), 0, "buffer2"));
            if (d == nullptr) return false;
            std::memset(d, 0, sizeof *d);
            d->manager.init_destination = InitDestination;
            d->manager.empty_output_buffer = EmptyOutputBuffer;
            d->manager.term_destination = TermDestination;
            d->block = &job->out;
            job->destination = d;
        }
        job->cinfo.dest = &job->destination->manager;
    }
    job->cinfo.image_width = static_cast<JDIMENSION>(job->width);
    job->cinfo.image_height = static_cast<JDIMENSION>(job->height);
    job->cinfo.input_components = job->words ? 4 : 3;
    job->cinfo.in_color_space = job->words ? kWordSpace : JCS_RGB;
    job->inDefaults = true;
    jpeg->jpeg_set_defaults(&job->cinfo);
    job->inDefaults = false;
    jpeg->jpeg_set_quality(&job->cinfo, job->quality, TRUE);
    jpeg->jpeg_start_compress(&job->cinfo, TRUE);
    if (job->words) {
        WriteWordRows(jpeg, job);
    } else if (!WritePackedRows(jpeg, job)) {
        return false;
    }
    jpeg->jpeg_finish_compress(&job->cinfo);
    return true;
}

// A fresh record for a run, the trap its error manager.
void ResetRecord(JpegJob *job) {
    std::memset(&job->cinfo, 0, sizeof job->cinfo);
    job->cinfo.err = &job->trap.manager;
}

// Compresses the locked pixels into samples->block; 0 or ERR_MEM. Only the
// output block outlives the call. The words go to the compressor as they
// are; a libjpeg without libjpeg-turbo's extended colour spaces refuses
// theirs in jpeg_set_defaults, before any row or byte of output, and then
// the compressor is destroyed and made again for the repacked rows. Each
// call asks again: a refusal costs a compressor made and destroyed.
int CompressBrush(const uint32_t *pixels, size_t rawBytes, int quality, BrushSamples *samples) {
    JpegJob job;
    std::memset(&job, 0, sizeof job);
    job.out.buffer = static_cast<unsigned char *>(S->host_alloc(rawBytes, 0, "jpegout"));
    if (job.out.buffer == nullptr) return ERR_MEM;
    job.out.capacity = rawBytes;
    job.pixels = pixels;
    job.width = samples->width;
    job.height = samples->height;
    job.quality = quality;
    job.words = kWordSpace != JCS_UNKNOWN;
    SetUpTrap(&job.trap);
    ResetRecord(&job);
    bool done = RunCompressor(&job);
    if (!done && job.spaceRefused) {
        S->jpeg_destroy_compress(&job.cinfo);
        ResetRecord(&job);
        SetUpTrap(&job.trap); // the refusal left its code in the manager
        job.words = false;
        done = RunCompressor(&job);
    }
    S->jpeg_destroy_compress(&job.cinfo);
    if (job.destination != nullptr) S->host_free(job.destination->staging);
    S->host_free(job.destination);
    S->host_free(job.linebuf);
    if (!done) {
        S->host_free(job.out.buffer);
        return ERR_MEM;
    }
    samples->block = job.out.buffer;
    samples->size = job.out.used;
    return 0;
}

}  // namespace

BrushOptions ReadBrushOptions(VmState *L) {
    BrushOptions options;
    S->vm_checktable(L, 3);
    GetIntegerOption(L, "usejpeg", &options.usejpeg);
    GetIntegerOption(L, "quality", &options.quality);
    GetIntegerOption(L, "alpha", &options.alpha);
    return options;
}

int ConvertBrush(const TessaryId &id, const BrushOptions &options, BrushSamples *samples) {
    *samples = BrushSamples{};
    samples->id = id;
    int width = 0, height = 0;
    const TessaryTag tags[] = {{BRUSH_WIDTH, &width}, {BRUSH_HEIGHT, &height}, {0, nullptr}};
    const uint32_t *pixels = S->host_lock_brush(&samples->id, tags);
    if (pixels == nullptr) {
        S->host_set_error_int(id.number);
        return g_errors.brushData;
    }
    samples->locked = true;
    samples->width = width;
    samples->height = height;
    samples->jpeg = options.usejpeg != 0;
    int error = 0;
    // The samples' size, which libHaru takes as 32 bits.
    const uint64_t rawBytes = PackedImageBytes(width, height, 3, 8);
    if (width < 1 || height < 1) {
        S->host_set_error_int(id.number); // no pixels to give
        error = g_errors.brushData;
    } else if (samples->jpeg && !HostHasJpeg()) {
        S->host_set_error_string("imageio");
        error = ERR_NO_IMAGEIO;
    } else if (rawBytes == 0) {
        error = ERR_MEM;
    } else if (samples->jpeg) {
        error = CompressBrush(pixels, static_cast<size_t>(rawBytes), options.quality, samples);
    } else {
        samples->block = static_cast<unsigned char *>(S->host_alloc(static_cast<size_t>(rawBytes), 0, "rgb"));
        if (samples->block == nullptr) {
            error = ERR_MEM;
        } else {
            PackRgb(pixels, static_cast<size_t>(width) * static_cast<size_t>(height), samples->block);
            samples->size = static_cast<size_t>(rawBytes);
        }
    }
    // The mask's samples: one byte a pixel, a third of the RGB samples' size.
    if (error == 0 && options.alpha != 0) {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        samples->alpha = static_cast<unsigned char *>(S->host_alloc(count, 0, "alpha"));
        if (samples->alpha == nullptr) error = ERR_MEM;
        else PackAlpha(pixels, count, samples->alpha);
    }
    if (error != 0) ReleaseBrush(samples);
    return error;
}

namespace {

HPDF_Image LoadBrushSamples(HPDF_Doc doc, const BrushSamples &samples) {
    if (!samples.jpeg) {
        return HPDF_LoadRawImageFromMem(doc, samples.block, static_cast<HPDF_UINT>(samples.width),
                                        static_cast<HPDF_UINT>(samples.height), HPDF_CS_DEVICE_RGB, 8);
    }
    // The host's compressor is trusted no more than a file: libHaru stores
    // whatever it is given.
    JpegFrame frame;
    if (CheckJpeg(samples.block, samples.size, &frame) != JpegFault::None) {
        RaiseThroughDocument(doc, HPDF_UNSUPPORTED_JPEG_FORMAT);
        return nullptr;
    }
    return LoadJpegImage(doc, samples.block, static_cast<HPDF_UINT>(samples.size));
}

}  // namespace

// The mask is stored as raw grey samples on both paths, so its edges stay
// exact (the document's image compression applies to it as to any image).
// A soft mask needs PDF 1.4.
HPDF_Image LoadBrushImage(HPDF_Doc doc, const BrushSamples &samples) {
    HPDF_Image image = LoadBrushSamples(doc, samples);
    if (image == nullptr || samples.alpha == nullptr) return image;
    HPDF_Image mask = HPDF_LoadRawImageFromMem(doc, samples.alpha, static_cast<HPDF_UINT>(samples.width),
                                               static_cast<HPDF_UINT>(samples.height), HPDF_CS_DEVICE_GRAY, 8);
    if (mask == nullptr) return nullptr;
    const HPDF_STATUS status = HPDF_Image_AddSMask(image, mask);
    if (status != HPDF_OK) {
        RaiseThroughDocument(doc, status);
        return nullptr;
    }
    if (DocumentVersion(doc) < HPDF_VER_14) SetDocumentVersion(doc, HPDF_VER_14);
    return image;
}

void ReleaseBrush(BrushSamples *samples) {
    if (samples->block != nullptr) S->host_free(samples->block);
    samples->block = nullptr;
    samples->size = 0;
    if (samples->alpha != nullptr) S->host_free(samples->alpha);
    samples->alpha = nullptr;
    if (samples->locked) S->host_unlock_brush(&samples->id);
    samples->locked = false;
}
