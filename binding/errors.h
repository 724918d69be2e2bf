// The plugin's error texts: the ids of the registered ones, and libHaru's
// messages as scripts see them.
//
// libHaru's errors reach a script through the call in progress
// (binding/call.h): the document's handler records the first error of the
// call, and the call raises it, formatted here, once the method has
// released whatever it held.
#pragma once

#include <hpdf.h>

#include "runtime/record.h"

// Ids of the registered texts the plugin raises, kept at start-up.
struct ErrorIds {
    int openDocument = 0;   // "Error opening PDF document %s"
    int handleExpected = 0; // "Handle expected in argument %d!"
    int notAHandle = 0;     // "HPDF handle expected in argument %d!"
    int wrongHandle = 0;    // "Unexpected HPDF handle type in argument %d!"
    int dashTable = 0;      // "Dash table must have 0 to 8 elements!"
    int message = 0;        // "%s"
    int brushData = 0;      // "Error obtaining graphics data from brush!"
};
extern ErrorIds g_errors;

// Formats libHaru's message for a code into buffer: the table's
// text and the detail, or the fallback form with the code in hexadecimal.
void FormatHaruError(char *buffer, unsigned size, uint32_t code, uint32_t detail);
