#include "checks/fontfiles.h"

#include <cerrno>

#include "compat/compat.h"
#include "runtime/record.h"
#include "runtime/runtime.h"

namespace {

// A whole file in a "filebuf" block, or the reason there is none.
struct FileBytes {
    uint8_t *data = nullptr;
    size_t size = 0;
    FontVerdict failure;
};

// The size of an open file, or -1.
long FileSize(HostFile *file) {
    if (S->host_fseek(file, 0, HOST_SEEK_END) < 0) return -1;
    const long size = S->host_fseek(file, 0, HOST_SEEK_CURRENT);
    if (size < 0 || S->host_fseek(file, 0, HOST_SEEK_START) < 0) return -1;
    return size;
}

// Reads the file as libHaru would open it. `tooLarge` is the refusal of a
// file beyond any font's size, which is never read.
FileBytes ReadFontFile(const char *name, HPDF_STATUS tooLarge) {
    FileBytes bytes;
    HostFile *file = S->host_fopen(name, HOST_FILE_READ);
    if (file == nullptr) {
        // libHaru's own refusal of a file it cannot open, with errno.
        bytes.failure = FontVerdict{HPDF_FILE_OPEN_ERROR, static_cast<HPDF_STATUS>(errno)};
        return bytes;
    }
    const long size = FileSize(file);
    if (size < 0) {
        bytes.failure = FontVerdict{HPDF_FILE_IO_ERROR, 0};
    } else if (static_cast<unsigned long>(size) > kMaxFontFileSize) {
        bytes.failure = FontVerdict{tooLarge, 0};
    } else if ((bytes.data = static_cast<uint8_t *>(S->host_alloc(size > 0 ? size : 1, 0, "filebuf"))) == nullptr) {
        bytes.failure = FontVerdict{HPDF_FAILD_TO_ALLOC_MEM, 0};
    } else {
        long done = 0;
        for (long got = 1; done < size && got > 0; done += got) got = S->host_fread(file, bytes.data + done, size - done);
        bytes.size = static_cast<size_t>(size);
        if (done != size) bytes.failure = FontVerdict{HPDF_FILE_IO_ERROR, 0};
    }
    S->host_fclose(file);
    return bytes;
}

void Release(FileBytes &bytes) {
    if (bytes.data != nullptr) S->host_free(bytes.data);
    bytes.data = nullptr;
}

}  // namespace

// The bytes checked are the ones libHaru then reads: the runtime keeps the
// file it read for the load that follows.
FontVerdict CheckFontFile(const char *name, long index, bool embedding) {
    long size = 0;
    ReadAheadFailure why = ReadAheadFailure::None;
    const unsigned char *data = ReadAhead(name, static_cast<long>(kMaxFontFileSize), &size, &why);
    if (data == nullptr) {
        switch (why) {
        case ReadAheadFailure::Open: return FontVerdict{HPDF_FILE_OPEN_ERROR, static_cast<HPDF_STATUS>(errno)};
        case ReadAheadFailure::TooLarge:
            return FontVerdict{static_cast<HPDF_STATUS>(index == -1 ? HPDF_TTF_INVALID_FOMAT : HPDF_INVALID_TTC_FILE), 0};
        case ReadAheadFailure::Memory: return FontVerdict{HPDF_FAILD_TO_ALLOC_MEM, 0};
        default: return FontVerdict{HPDF_FILE_IO_ERROR, 0};
        }
    }
    const FontVerdict verdict = CheckTrueType(data, static_cast<size_t>(size), index, embedding);
    if (!verdict.ok()) DropReadAhead();
    return verdict;
}

void DropCheckedFontFile() { DropReadAhead(); }

const char *LoadTrueType(HPDF_Doc doc, const char *file, long index, HPDF_BOOL embedding) {
    HoldReads(true);
    const char *name = index == -1 ? HPDF_LoadTTFontFromFile(doc, file, embedding)
                                   : HPDF_LoadTTFontFromFile2(doc, file, static_cast<HPDF_UINT>(index), embedding);
    HoldReads(false);
    DropReadAhead(); // a load that never opened the file
    return name;
}

// libHaru opens both files before it reads either.
FontVerdict CheckType1Files(const char *metrics, const char *program) {
    FileBytes afm = ReadFontFile(metrics, HPDF_INVALID_AFM_HEADER);
    FileBytes data = afm.failure.ok() ? ReadFontFile(program, HPDF_UNSUPPORTED_TYPE1_FONT) : FileBytes{};
    FontVerdict verdict = afm.failure;
    if (verdict.ok()) verdict = data.failure;
    if (verdict.ok()) verdict = CheckAfm(afm.data, afm.size);
    if (verdict.ok()) verdict = CheckType1Program(data.data, data.size);
    Release(afm);
    Release(data);
    return verdict;
}

bool RefuseFontFile(HPDF_Doc doc, const FontVerdict &verdict) {
    if (verdict.ok()) return false;
    if (HPDF_HasDoc(doc)) RaiseThroughDocument(doc, verdict.code, verdict.detail);
    return true;
}
