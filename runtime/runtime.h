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

// Files held in memory. While holding is on, a file libHaru opens for
// reading is read whole as it opens it, and its reads, seeks and close are
// answered from memory: libHaru, which keeps some files open and reads
// them again at a later call, reads the bytes of the moment it opened the
// file, whatever becomes of the file. A file too large to hold, or one
// whose memory the host refuses, is read through the host.
void HoldReads(bool on);

// Reads a file whole now, for the next open of that name while holding,
// which takes these bytes instead of reading the file again: a check of
// the bytes sees what libHaru will read, and may rewrite them in place (a
// Type 1 program made plain). Null when the file cannot be opened (errno
// as the host left it), cannot be read whole, is larger than limit (left
// unread), or its memory is refused; *why says which. Two files can wait
// (a Type 1 font's metrics and program); each stays until its open's
// close, DropReadAhead, or a third ReadAhead, which drops both first.
enum class ReadAheadFailure { None, Open, Read, TooLarge, Memory };
unsigned char *ReadAhead(const char *file, long limit, long *size, ReadAheadFailure *why);
// The open reads only the first size bytes of the file read ahead at data.
void KeepReadAheadBytes(const unsigned char *data, long size);
// Drops the files ReadAhead read, for opens that will not happen.
void DropReadAhead();

// Watches the file libHaru opens for writing (HPDF_SaveToFile's), until
// EndSaveWatch. A save that fails on the way is discarded, so the old file
// stays: one whose write, flush or close failed, or one of which whole()
// says, at its close, that libHaru's side went wrong.
void WatchSave(bool (*whole)(const void *context), const void *context);

// Ends the watch. Answers the system's reason (errno) of a failed write,
// flush or close of the saved file, or 0, and whether the file could not be
// opened at all (where the file is kept in memory until it is complete, the
// host is asked to open it only at the end). A file libHaru lost is
// discarded.
// The buffer a saved file's pieces are gathered in before they go to the
// host: large enough that a flush costs nothing beside the bytes it
// carries, small because it is held at the end of the save, when a
// document's memory peaks.
constexpr size_t kSaveBuffer = 16 * 1024;

struct SaveOutcome {
    int reason;
    bool openFailed;
};
SaveOutcome EndSaveWatch();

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
