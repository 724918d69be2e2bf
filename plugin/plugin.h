// The plugin's tables, as the entry points hand them to the host.
#pragma once

#include <cstddef>

#include "runtime/services.h"

// One script library: its base name, command table (closed by {0, 0}) and
// help table (one entry per command).
struct LibraryTable {
    const char *baseName;
    const TessaryCommand *commands;
    const TessaryHelp *help;
};

extern const LibraryTable kPdfLibrary, kDocLibrary, kPageLibrary, kImageLibrary, kFontLibrary,
    kOutlineLibrary, kEncoderLibrary, kExtGStateLibrary, kAnnotLibrary, kDestLibrary;

// The named constants of library 0, closed by a record of zeros.
extern const TessaryConstant kConstantTable[];
