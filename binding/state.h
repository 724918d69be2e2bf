// Plugin-wide state: the host's service record and the error ids kept at
// start-up.
#pragma once

#include "host/services.h"

// The record InitPlugin kept; null until then. Every host call goes
// through it.
extern const TessaryServices *S;

// What the host offers beyond the documented record, learnt when the record
// is kept (LearnAdditions); each is null when the host lacks it, and the
// plugin then takes the documented road (README, "On a host with the
// documented services only").
struct HostAdditions {
    void *(*testUdata)(VmState *L, int index, const char *type_name, size_t *size);
    int (*discard)(HostFile *file);
    long (*blockSize)(const void *address);
};
extern HostAdditions g_additions;
// Asks the host which additions its record holds; S must be kept first.
void LearnAdditions();
// Whether the host offers every JPEG compression service.
bool HostHasJpeg();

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

