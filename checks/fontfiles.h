// Font files checked before libHaru reads them.
//
// The file is read whole through the host's file services into a block of
// the host's memory and checked there (checks/fontcheck.h). Every host call
// can run the interpreter's collector, so a method calls these after reading
// its arguments and before it turns its handles into libHaru pointers.
#pragma once

#include <hpdf.h>

#include "checks/fontcheck.h"

// A TrueType file (index -1) or the font at index of a collection, as
// libHaru would load it with that embedding flag. A file that passes stays
// read for the LoadTrueType that follows (runtime/runtime.h), so libHaru reads
// the bytes that were checked; a caller that then does not load it calls
// DropPreloadedTrueType.
FontVerdict CheckFontFile(const char *name, long index, bool embedding);

// The AFM file and the font program of a Type 1 font, in that order.
FontVerdict CheckType1Files(const char *metrics, const char *program);

// Reports a refused file through the document's error handler, as libHaru
// reports its own errors; answers whether the file was refused. libHaru's
// own document check answers for a null or blocked document.
bool RefuseFontFile(HPDF_Doc doc, const FontVerdict &verdict);
