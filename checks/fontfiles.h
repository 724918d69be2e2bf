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
// read for the LoadTrueType that follows, so libHaru reads the bytes that
// were checked; a caller that then does not load it calls
// DropCheckedFontFile.
FontVerdict CheckFontFile(const char *name, long index, bool embedding);
// Drops the bytes CheckFontFile kept, for a load that will not happen.
void DropCheckedFontFile();

// libHaru's TrueType loaders (index -1: a plain file, else a font of a
// collection), with the file held in memory from its opening on
// (HoldReads, runtime/runtime.h): libHaru keeps the file open to embed it
// at save, and the font saved is the one loaded, whatever becomes of the
// file; a failing disk cannot fail the save half-way, a road on which
// libHaru loses objects.
const char *LoadTrueType(HPDF_Doc doc, const char *file, long index, HPDF_BOOL embedding);

// The AFM file and the font program of a Type 1 font, in that order; a
// program in PFB form is made plain. Files that pass stay read for the
// LoadType1 that follows, as for LoadTrueType.
FontVerdict CheckType1Files(const char *metrics, const char *program);

// libHaru's Type 1 loader, both files read from memory (HoldReads): the
// bytes checked, a PFB's made plain.
const char *LoadType1(HPDF_Doc doc, const char *metrics, const char *program);

// Reports a refused file through the document's error handler, as libHaru
// reports its own errors; answers whether the file was refused. libHaru's
// own document check answers for a null or blocked document.
bool RefuseFontFile(HPDF_Doc doc, const FontVerdict &verdict);
