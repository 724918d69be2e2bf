// The plugin's runtime: libHaru's files, memory and clock go to the host.
//
// libhpdf is a shared library whose C library imports bind to the C library,
// not to anything the plugin defines. StartRuntime points libhpdf's own
// import slots for the stdio, allocation and clock functions it uses at the
// functions below, which call the service record once one is kept. Nothing
// else in the process is touched.
#pragma once

#include <hpdf.h>

#include "runtime/services.h"

// Redirects libhpdf's import slots. False when they cannot be found or
// written; then nothing was changed. A second call while started is a no-op.
bool StartRuntime();

// Puts libhpdf's import slots back and forgets the service record.
void StopRuntime();

// The routed functions use the service record InitPlugin kept (S, in
// runtime/record.h); without one every routed function falls back to the C
// library.

// HPDF_NewEx's allocation hooks (always give both): the host's clib_malloc
// and clib_free, or the C library without a service record. A document
// takes its pair when it is made: the service record stays while documents
// live (ClosePlugin frees them first), so the hooks need not ask again.
struct HaruHooks {
    void *(*alloc)(HPDF_UINT size);
    void (*free)(void *block);
};
HaruHooks HaruMemoryHooks();

// libHaru's TrueType loaders (index -1: a plain file, else a font of a
// collection), with the file held in memory from its opening on, so that
// the save reads the bytes the load read.
const char *LoadTrueType(HPDF_Doc doc, const char *file, long index, HPDF_BOOL embedding);

// Reads a TrueType file whole ahead of LoadTrueType, so that a check of
// its bytes (checks/fontfiles.h) sees what libHaru will read: the next
// LoadTrueType takes them for its open of that name instead of reading the
// file again, and drops them if it never opens it. Null when the file
// cannot be opened (errno as the host left it), cannot be read whole, is
// larger than limit (left unread), or its memory is refused; *why says which.
enum class PreloadFailure { None, Open, Read, TooLarge, Memory };
const unsigned char *PreloadTrueType(const char *file, long limit, long *size, PreloadFailure *why);
// Drops the file PreloadTrueType read, for a load that will not happen.
void DropPreloadedTrueType();

// Watches the file that HPDF_SaveToFile writes for doc, until EndSaveWatch.
// A save that fails on the way is discarded: the old file stays.
void WatchSave(HPDF_Doc doc);

// Ends the watch. Answers the system's reason (errno) of a failed write,
// flush or close of the saved file, or 0. A file libHaru lost is discarded.
int EndSaveWatch();

// When the host refuses an allocation during a libHaru call, the block
// comes from the plugin's memory reserve (reserve.h) instead: libHaru never
// sees a null pointer it might write through, and never takes its failure
// paths, some of which free an object and go on using it. Only an
// allocation larger than the reserve's free room still answers null.
//
// Every refusal is counted. A command notes the count before it calls
// libHaru; a larger count at its end means libHaru ran out of memory in the
// call: the command raises libHaru's memory error (HPDF_FAILD_TO_ALLOC_MEM)
// and the documents it acted on, which may hold reserve blocks and
// half-built objects, refuse all work but Free from then on. A count, not
// a flag: it needs no saving around commands nested in a call, nor
// restoring when one of them leaves by a long jump.
extern unsigned long gRuntimeRefusals;
inline unsigned long RuntimeRefusals() { return gRuntimeRefusals; }
