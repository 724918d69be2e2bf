#include "binding/fontfiles.h"

#include <cerrno>

#include "binding/errors.h"
#include "binding/state.h"
#include "host/runtime.h"

namespace {

// The refusal of a file that could not be preloaded, as libHaru would
// refuse it; `tooLarge` is the refusal of a file beyond any font's size.
FontVerdict PreloadRefusal(PreloadFailure why, HPDF_STATUS tooLarge) {
    switch (why) {
    case PreloadFailure::Open: return FontVerdict{HPDF_FILE_OPEN_ERROR, static_cast<HPDF_STATUS>(errno)};
    case PreloadFailure::TooLarge: return FontVerdict{tooLarge, 0};
    case PreloadFailure::Memory: return FontVerdict{HPDF_FAILD_TO_ALLOC_MEM, 0};
    default: return FontVerdict{HPDF_FILE_IO_ERROR, 0};
    }
}

}  // namespace

// The bytes checked are the ones libHaru then reads: the runtime keeps the
// file it read for the load that follows.
FontVerdict CheckFontFile(const char *name, long index, bool embedding) {
    DropPreloadedFonts();
    long size = 0;
    PreloadFailure why = PreloadFailure::None;
    const unsigned char *data = PreloadFontFile(name, static_cast<long>(kMaxFontFileSize), &size, &why);
    if (data == nullptr)
        return PreloadRefusal(why, static_cast<HPDF_STATUS>(index == -1 ? HPDF_TTF_INVALID_FOMAT : HPDF_INVALID_TTC_FILE));
    const FontVerdict verdict = CheckTrueType(data, static_cast<size_t>(size), index, embedding);
    if (!verdict.ok()) DropPreloadedFonts();
    return verdict;
}

// libHaru opens both files before it reads either. A program in PFB form
// is made plain in its preloaded bytes, which libHaru then reads.
FontVerdict CheckType1Files(const char *metrics, const char *program) {
    DropPreloadedFonts();
    long afmSize = 0, programSize = 0;
    PreloadFailure why = PreloadFailure::None;
    const long limit = static_cast<long>(kMaxFontFileSize);
    const unsigned char *afm = PreloadFontFile(metrics, limit, &afmSize, &why);
    if (afm == nullptr) return PreloadRefusal(why, HPDF_INVALID_AFM_HEADER);
    unsigned char *data = PreloadFontFile(program, limit, &programSize, &why);
    FontVerdict verdict = data == nullptr ? PreloadRefusal(why, HPDF_UNSUPPORTED_TYPE1_FONT)
                                          : CheckAfm(afm, static_cast<size_t>(afmSize));
    if (verdict.ok() && programSize > 0 && data[0] == 0x80) {
        size_t plain = 0;
        verdict = MakePfbPlain(data, static_cast<size_t>(programSize), &plain);
        if (verdict.ok()) KeepPreloadedBytes(data, static_cast<long>(plain));
    } else if (verdict.ok()) {
        verdict = CheckType1Program(data, static_cast<size_t>(programSize));
    }
    if (!verdict.ok()) DropPreloadedFonts();
    return verdict;
}

bool RefuseFontFile(HPDF_Doc doc, const FontVerdict &verdict) {
    if (verdict.ok()) return false;
    if (HPDF_HasDoc(doc)) RaiseHaruError(doc, verdict.code, verdict.detail);
    return true;
}
