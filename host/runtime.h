// The plugin's runtime: libHaru's files, memory and clock go to the host.
//
// libhpdf is a shared library whose C library imports bind to the C library,
// not to anything the plugin defines. StartRuntime points libhpdf's own
// import slots for the stdio, allocation and clock functions it uses at the
// functions below, which call the service record once one is kept. Nothing
// else in the process is touched.
#pragma once

#include <hpdf.h>

#include "services.h"

// Redirects libhpdf's import slots. False when they cannot be found or
// written; then nothing was changed. A second call while started is a no-op.
bool StartRuntime();

// Puts libhpdf's import slots back and forgets the service record.
void StopRuntime();

// The service record kept by InitPlugin, or null. Without one every routed
// function falls back to the C library.
void UseServices(const TessaryServices *services);

// HPDF_NewEx's allocation hooks (always give both): the host's clib_malloc
// and clib_free, or the C library without a service record.
void *HaruAlloc(HPDF_UINT size);
void HaruFree(void *block);

// Watches the file that HPDF_SaveToFile writes for doc, until EndSaveWatch.
// A save that fails on the way is discarded: the old file stays.
void WatchSave(HPDF_Doc doc);

// Ends the watch. Answers the system's reason (errno) of a failed write,
// flush or close of the saved file, or 0. A file libHaru lost is discarded.
int EndSaveWatch();
