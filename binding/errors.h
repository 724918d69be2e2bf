// Error reporting: libHaru's errors become script errors.
//
// libHaru calls the document's error handler inside the failing call. The
// handler only records the first error of the call in progress; the command
// wrapper (binding/call.h) raises it once the method has returned and so
// released whatever it held, on the interpreter state of that call.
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

// The handler given to every document.
void HaruErrorHandler(HPDF_STATUS code, HPDF_STATUS detail, void *data);

// Formats libHaru's message for a code into buffer: the table's
// text and the detail, or the fallback form with the code in hexadecimal.
void FormatHaruError(char *buffer, unsigned size, uint32_t code, uint32_t detail);

// Reports an error of the plugin's own through a document's error record, as
// libHaru reports its own: the code stays recorded and the handler runs.
void RaiseHaruError(HPDF_Doc doc, HPDF_STATUS code, HPDF_STATUS detail = 0);

// Answers a plugin error that names a command not built yet.
int NotBuiltYet(VmState *L, const char *name);
