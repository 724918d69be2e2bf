#include "commands/imagefile.h"

#include <cerrno>
#include <cstddef>

#include "compat/compat.h"
#include "checks/imagecheck.h"
#include "binding/errors.h"

namespace {

// A file opened through the host, and its bytes once read ("filebuf").
struct FileBytes {
    HostFile *file = nullptr;
    size_t size = 0;
    unsigned char *data = nullptr;
};

// Opens the file and finds its size; 0 or libHaru's code for the failure,
// with its detail (the system's reason for an open that failed).
HPDF_STATUS OpenFile(const char *name, FileBytes *bytes, HPDF_STATUS *detail) {
    errno = 0;
    bytes->file = S->host_fopen(name, HOST_FILE_READ);
    if (bytes->file == nullptr) {
        *detail = static_cast<HPDF_STATUS>(errno);
        return HPDF_FILE_OPEN_ERROR;
    }
    // The host answers the position before a move: the second move tells.
    if (S->host_fseek(bytes->file, 0, HOST_SEEK_END) < 0) return HPDF_FILE_IO_ERROR;
    const long end = S->host_fseek(bytes->file, 0, HOST_SEEK_CURRENT);
    if (end < 0 || S->host_fseek(bytes->file, 0, HOST_SEEK_START) < 0) return HPDF_FILE_IO_ERROR;
    bytes->size = static_cast<size_t>(end);
    return HPDF_OK;
}

// Reads the whole file; it must not have changed its size since it was
// opened. A block the host refuses is ERR_MEM, as for any buffer of ours.
HPDF_STATUS ReadFile(FileBytes *bytes, int *error) {
    bytes->data = static_cast<unsigned char *>(S->host_alloc(bytes->size > 0 ? bytes->size : 1, 0, "filebuf"));
    if (bytes->data == nullptr) {
        *error = ERR_MEM;
        return HPDF_OK;
    }
    const long wanted = static_cast<long>(bytes->size);
    if (wanted > 0 && S->host_fread(bytes->file, bytes->data, wanted) != wanted) return HPDF_FILE_IO_ERROR;
    unsigned char more;
    if (S->host_fread(bytes->file, &more, 1) != 0) return HPDF_FILE_IO_ERROR;
    return HPDF_OK;
}

void CloseFile(FileBytes *bytes) {
    if (bytes->file != nullptr) S->host_fclose(bytes->file);
    bytes->file = nullptr;
    if (bytes->data != nullptr) S->host_free(bytes->data);
    bytes->data = nullptr;
}

HPDF_STATUS JpegRefusal(JpegFault fault) {
    if (fault == JpegFault::None) return HPDF_OK;
    return fault == JpegFault::NotJpeg ? HPDF_INVALID_JPEG_DATA : HPDF_UNSUPPORTED_JPEG_FORMAT;
}

// Refuses with code unless it is 0; answers whether it refused.
bool Refused(Call &call, HPDF_Doc doc, HPDF_STATUS code, HPDF_STATUS detail = 0) {
    if (code == HPDF_OK) return false;
    call.Refuse(doc, code, detail);
    return true;
}

}  // namespace

int LoadJpegFile(Call &call, HPDF_Doc doc, const char *name, HPDF_Image *image) {
    *image = nullptr;
    if (!HPDF_HasDoc(doc)) return 0;
    FileBytes bytes;
    HPDF_STATUS detail = 0;
    int error = 0;
    HPDF_STATUS code = OpenFile(name, &bytes, &detail);
    if (code == HPDF_OK && bytes.size > kMaxJpegBytes) code = HPDF_UNSUPPORTED_JPEG_FORMAT;
    if (code == HPDF_OK) code = ReadFile(&bytes, &error);
    JpegFrame frame;
    if (code == HPDF_OK && error == 0) {
        code = JpegRefusal(CheckJpeg(bytes.data, bytes.size, &frame));
        if (code == HPDF_OK) *image = LoadJpegImage(doc, bytes.data, static_cast<HPDF_UINT>(bytes.size));
    }
    CloseFile(&bytes);
    Refused(call, doc, code, detail);
    return error;
}

// In libHaru's order: the file, the colour space, the size.
int LoadRawFile(Call &call, HPDF_Doc doc, const char *name, int32_t width, int32_t height, int32_t space,
                HPDF_Image *image) {
    *image = nullptr;
    if (!HPDF_HasDoc(doc)) return 0;
    FileBytes bytes;
    HPDF_STATUS detail = 0;
    int error = 0;
    HPDF_STATUS code = OpenFile(name, &bytes, &detail);
    const int components = DeviceComponents(space);
    if (code == HPDF_OK && components == 0) code = HPDF_INVALID_COLOR_SPACE;
    // libHaru reads the whole file before it compares sizes: compare first.
    const uint64_t expected = PackedImageBytes(width, height, components, 8);
    if (code == HPDF_OK && (expected == 0 || bytes.size != expected)) code = HPDF_INVALID_IMAGE;
    if (code == HPDF_OK) code = ReadFile(&bytes, &error);
    if (code == HPDF_OK && error == 0) {
        *image = HPDF_LoadRawImageFromMem(doc, bytes.data, static_cast<HPDF_UINT>(width),
                                          static_cast<HPDF_UINT>(height), static_cast<HPDF_ColorSpace>(space), 8);
    }
    CloseFile(&bytes);
    Refused(call, doc, code, detail);
    return error;
}

// In libHaru's order: the colour space, the depth; then the sizes, which
// libHaru does not check.
int LoadMemoryImage(Call &call, HPDF_Doc doc, const void *samples, long available, int32_t width, int32_t height,
                    int32_t space, int32_t bits, HPDF_Image *image) {
    *image = nullptr;
    if (!HPDF_HasDoc(doc)) return 0;
    const int components = DeviceComponents(space);
    if (Refused(call, doc, components == 0 ? HPDF_INVALID_COLOR_SPACE : HPDF_OK)) return 0;
    if (Refused(call, doc, bits == 1 || bits == 2 || bits == 4 || bits == 8 ? HPDF_OK : HPDF_INVALID_IMAGE)) return 0;
    const uint64_t size = PackedImageBytes(width, height, components, bits);
    if (Refused(call, doc, size == 0 ? HPDF_INVALID_IMAGE : HPDF_OK)) return 0;
    // A block the host knows is read no further than it reaches.
    const bool fits = available == kAnyBlockSize || (available >= 0 && static_cast<uint64_t>(available) >= size);
    if (Refused(call, doc, fits ? HPDF_OK : HPDF_INVALID_IMAGE)) return 0;
    const auto *data = static_cast<const HPDF_BYTE *>(samples);
    const auto w = static_cast<HPDF_UINT>(width), h = static_cast<HPDF_UINT>(height);
    const auto colorSpace = static_cast<HPDF_ColorSpace>(space);
    // At 8 bits libHaru counts the bytes as PDF does; below, it does not.
    *image = bits == 8 ? HPDF_LoadRawImageFromMem(doc, data, w, h, colorSpace, 8)
                       : LoadPackedImage(doc, data, static_cast<HPDF_UINT>(size), w, h, colorSpace,
                                         static_cast<HPDF_UINT>(bits));
    return 0;
}
