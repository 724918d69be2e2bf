#include "checks/fontfiles.h"

#include <cerrno>

#include "compat/compat.h"
#include "runtime/record.h"
#include "runtime/runtime.h"

namespace {

// The refusal of a file that could not be read ahead, as libHaru would
// refuse it; `tooLarge` is the refusal of a file beyond any font's size.
FontVerdict ReadAheadRefusal(ReadAheadFailure why, HPDF_STATUS tooLarge) {
    switch (why) {
    case ReadAheadFailure::Open: return FontVerdict{HPDF_FILE_OPEN_ERROR, static_cast<HPDF_STATUS>(errno)};
    case ReadAheadFailure::TooLarge: return FontVerdict{tooLarge, 0};
    case ReadAheadFailure::Memory: return FontVerdict{HPDF_FAILD_TO_ALLOC_MEM, 0};
    default: return FontVerdict{HPDF_FILE_IO_ERROR, 0};
    }
}

}  // namespace

// The bytes checked are the ones libHaru then reads: the runtime keeps the
// file it read for the load that follows.
FontVerdict CheckFontFile(const char *name, long index, bool embedding) {
    DropReadAhead();
    long size = 0;
    ReadAheadFailure why = ReadAheadFailure::None;
    const unsigned char *data = ReadAhead(name, static_cast<long>(kMaxFontFileSize), &size, &why);
    if (data == nullptr)
        return ReadAheadRefusal(why, static_cast<HPDF_STATUS>(index == -1 ? HPDF_TTF_INVALID_FOMAT : HPDF_INVALID_TTC_FILE));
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

// libHaru opens both files before it reads either. A program in PFB form
// is made plain in the bytes read ahead, which libHaru then reads.
FontVerdict CheckType1Files(const char *metrics, const char *program) {
    DropReadAhead();
    long afmSize = 0, programSize = 0;
    ReadAheadFailure why = ReadAheadFailure::None;
    const long limit = static_cast<long>(kMaxFontFileSize);
    const unsigned char *afm = ReadAhead(metrics, limit, &afmSize, &why);
    if (afm == nullptr) return ReadAheadRefusal(why, HPDF_INVALID_AFM_HEADER);
    unsigned char *data = ReadAhead(program, limit, &programSize, &why);
    FontVerdict verdict = data == nullptr ? ReadAheadRefusal(why, HPDF_UNSUPPORTED_TYPE1_FONT)
                                          : CheckAfm(afm, static_cast<size_t>(afmSize));
    if (verdict.ok() && programSize > 0 && data[0] == 0x80) {
        size_t plain = 0;
        verdict = MakePfbPlain(data, static_cast<size_t>(programSize), &plain);
        if (verdict.ok()) KeepReadAheadBytes(data, static_cast<long>(plain));
    } else if (verdict.ok()) {
        verdict = CheckType1Program(data, static_cast<size_t>(programSize));
    }
    if (!verdict.ok()) DropReadAhead();
    return verdict;
}

const char *LoadType1(HPDF_Doc doc, const char *metrics, const char *program) {
    HoldReads(true);
    const char *name = HPDF_LoadType1FontFromFile(doc, metrics, program);
    HoldReads(false);
    DropReadAhead();
    return name;
}

bool RefuseFontFile(HPDF_Doc doc, const FontVerdict &verdict) {
    if (verdict.ok()) return false;
    if (HPDF_HasDoc(doc)) RaiseThroughDocument(doc, verdict.code, verdict.detail);
    return true;
}
