// Plugin-wide state: the host's service record and the error ids kept at
// start-up.
#pragma once

#include "runtime/services.h"

// The record InitPlugin kept; null until then. Every host call goes
// through it.
extern const TessaryServices *S;

// Ids of the registered texts the plugin raises.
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

