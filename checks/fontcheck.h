// Checks of font files before libHaru reads them.
//
// libHaru's TrueType and Type 1 loaders trust the file: offsets, lengths and
// counts go unchecked into seeks, allocations, loops and divisions. Each
// check here reads, in memory, every structure libHaru's loader will read,
// under the loader's own assumptions, and answers HPDF_OK or the code
// libHaru uses for that kind of broken file. Where libHaru itself refuses a
// file cleanly (a missing table, a collection index out of range) the check
// answers the same code and detail, so a script sees no difference.
//
// The checks are pure: a byte buffer in, a verdict out.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hpdf.h>

// No font file is larger than this; a larger one is refused unread.
constexpr size_t kMaxFontFileSize = size_t{64} << 20;

// The answer of a check: HPDF_OK, or libHaru's code and detail for the
// refusal (the detail is the missing table's number for
// HPDF_TTF_MISSING_TABLE, 0 otherwise).
struct FontVerdict {
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = 0;
    bool ok() const { return code == HPDF_OK; }
};

// A TrueType file as HPDF_LoadTTFontFromFile loads it (index -1), or the
// font at index of a collection as HPDF_LoadTTFontFromFile2 loads it (any
// other index, taken as libHaru's unsigned index).
FontVerdict CheckTrueType(const uint8_t *data, size_t size, long index, bool embedding);

// An AFM file as HPDF_LoadType1FontFromFile reads it.
FontVerdict CheckAfm(const uint8_t *data, size_t size);

// A Type 1 font program in the plain form (PFA, or binary as in .t1 files)
// as HPDF_LoadType1FontFromFile copies and cuts it. A program in PFB form
// is refused: libHaru would embed its segment headers.
FontVerdict CheckType1Program(const uint8_t *data, size_t size);

// A Type 1 program in PFB form (its first byte 0x80) made plain for
// libHaru: the segments are checked (their types, lengths within the file,
// text, binary and text data in the order a program has them, an end
// segment closing the file), their data joined in place at the start of
// the buffer (*plainSize bytes), and that plain program checked as
// CheckType1Program does, libHaru's cuts on the parts' borders. On a
// refusal the buffer's bytes are left in no useful order.
FontVerdict MakePfbPlain(uint8_t *data, size_t size, size_t *plainSize);
