// Routing of libHaru's files, memory and clock to the host.
//
// libhpdf is linked with BIND_NOW and full RELRO: every import is resolved
// at load time into its global offset table, which the loader then makes
// read-only. We find libhpdf through dl_iterate_phdr (the object that holds
// HPDF_GetVersion), read its dynamic section, look up the relocations that
// name the functions we route, and rewrite those slots with the pages made
// writable for the moment of the write. Only libhpdf's own slots change;
// zlib, libpng and the rest of the process keep the C library.
#include "runtime/runtime.h"

#include "runtime/record.h"

#include "runtime/reserve.h"

#include <elf.h>
#include <hpdf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

#if defined(__x86_64__)
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_AARCH64_GLOB_DAT;
#elif defined(__i386__)
constexpr unsigned kJumpSlot = R_386_JMP_SLOT;
constexpr unsigned kGlobDat = R_386_GLOB_DAT;
#else
#define LEAFPRESS_NO_SLOT_ROUTING 1
#endif


enum RoutedName {
    kFopen,
    kFclose,
    kFseek,
    kFtell,
    kFread,
    kFwrite,
    kFerror,
    kFeof,
    kTime,
    kMalloc,
    kCalloc,
    kFree,
    kRoutedCount
};

constexpr const char *kRoutedNames[kRoutedCount] = {
    "fopen", "fclose", "fseek", "ftell", "fread", "fwrite", "ferror", "feof", "time", "malloc", "calloc", "free",
};

// What each slot held before we wrote it: the C library's function, or
// whatever the process interposed there (a sanitizer's interceptor). The
// routed functions fall back to these while no service record is kept.
void *gOriginal[kRoutedCount];

template <typename Fn> Fn Original(RoutedName name) { return reinterpret_cast<Fn>(gOriginal[name]); }

bool HostMemoryKept() { return S && S->clib_malloc && S->clib_free; }

HostFile *AsHostFile(FILE *stream) { return reinterpret_cast<HostFile *>(stream); }

// ---- the functions libHaru calls instead of the C library's ----

// The file libHaru is saving. libHaru does not look at what closing a file
// answers, and a write fails it only with the detail ferror gives; the save
// is watched so that a flush or close that fails still fails it, with the
// system's reason.
//
// libHaru writes a file in pieces of some twenty bytes. They are gathered
// in a buffer of the plugin's (kSaveBuffer bytes), which goes to the host
// when it is full, before a seek or tell of the file (so the host's
// position is the file's), and at the close. A flush that falls short
// fails the save as a short write does: the piece libHaru was writing is
// refused, and ferror gives the reason. Without memory for the buffer the
// pieces go to the host one by one.
//
// A host without a discard of its own cannot be told to leave its target
// as it was, so there the saved file is deferred (a DeferredSave stands for
// it) and handed to the host only when the save is complete: the buffer's
// flushes go to a spool, a temporary file of the host's, which is copied
// into the target at the close. Where the host gives no temporary file the
// bytes are kept in memory instead, in chunks. Either way the target is
// opened only once the whole file is ready, and the spool goes on every
// path.
constexpr size_t kSaveChunk = kSaveBuffer; // a block of a deferred save kept in memory
constexpr size_t kSmallCopy = 4 * 1024;  // the copy's piece without the save's buffer

struct SavedChunk {
    SavedChunk *next;
    size_t used;
    unsigned char bytes[1];
};
constexpr size_t kChunkRoom = kSaveChunk - offsetof(SavedChunk, bytes);

struct DeferredSave {
    size_t size;        // bytes deferred so far
    HostFile *spool;    // the spool, open for writing (null: in memory, or closed)
    HostFile *reader;   // the spool, open for reading at the close
    SavedChunk *first;  // in memory: the bytes
    SavedChunk *last;
    char spoolName[1024]; // empty: no spool to delete
    char name[1];       // the target's name, as long as it is
};

struct SaveWatch {
    bool active = false;
    bool (*whole)(const void *context) = nullptr; // libHaru's side of the save
    const void *context = nullptr;
    HostFile *file = nullptr; // the saved file as libHaru holds it: the host's, or the deferred one
    int reason = 0; // errno of the first failure of the saved file
    DeferredSave *deferred = nullptr; // the file, when it is deferred
    bool openFailed = false; // the host could not open the deferred file's target
    unsigned char *buffer = nullptr; // pieces not yet handed on (null: none are kept)
    size_t buffered = 0;
};
SaveWatch gSave;

bool IsDeferredSave(FILE *stream) {
    return gSave.deferred != nullptr && stream == reinterpret_cast<FILE *>(gSave.deferred);
}

bool IsSavedFile(HostFile *file) { return file != nullptr && file == gSave.file; }

void NoteSaveFailure() {
    if (gSave.reason == 0) gSave.reason = errno != 0 ? errno : EIO;
}

void ReleaseSaveBuffer() {
    if (gSave.buffer != nullptr) S->host_free(gSave.buffer);
    gSave.buffer = nullptr;
    gSave.buffered = 0;
}

// A spool in the host's temporary folder, open for writing; false when the
// host has none to give (the name it gave is deleted again).
bool OpenSpool(DeferredSave *d) {
    if (!S->host_temp_name || !S->host_delete_file || !S->host_temp_name(d->spoolName)) {
        d->spoolName[0] = '\0';
        return false;
    }
    d->spool = g_files.open(d->spoolName, HOST_FILE_WRITE);
    if (d->spool != nullptr) return true;
    S->host_delete_file(d->spoolName);
    d->spoolName[0] = '\0';
    return false;
}

FILE *OpenDeferredSave(const char *name) {
    const size_t length = std::strlen(name);
    auto *d = static_cast<DeferredSave *>(S->host_alloc(sizeof(DeferredSave) + length, 0, "savefile"));
    if (d == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    d->size = 0;
    d->spool = d->reader = nullptr;
    d->first = d->last = nullptr;
    std::memcpy(d->name, name, length + 1);
    // The chunks in memory are a buffer already; without memory for the
    // spool's buffer the pieces go to the spool one by one.
    if (OpenSpool(d)) gSave.buffer = static_cast<unsigned char *>(S->host_alloc(kSaveBuffer, 0, "savebuf"));
    gSave.buffered = 0;
    gSave.deferred = d;
    gSave.file = reinterpret_cast<HostFile *>(d);
    return reinterpret_cast<FILE *>(d);
}

bool AppendChunks(const unsigned char *bytes, size_t count) {
    DeferredSave *d = gSave.deferred;
    while (count > 0) {
        SavedChunk *chunk = d->last;
        if (chunk == nullptr || chunk->used == kChunkRoom) {
            chunk = static_cast<SavedChunk *>(S->host_alloc(kSaveChunk, 0, "savefile"));
            if (chunk == nullptr) return false;
            chunk->next = nullptr;
            chunk->used = 0;
            (d->last != nullptr ? d->last->next : d->first) = chunk;
            d->last = chunk;
        }
        const size_t step = count < kChunkRoom - chunk->used ? count : kChunkRoom - chunk->used;
        std::memcpy(chunk->bytes + chunk->used, bytes, step);
        chunk->used += step;
        bytes += step;
        count -= step;
    }
    return true;
}

// Bytes of a deferred save, into its spool or its chunks; a failure notes
// why and fails the save.
bool DeferBytes(const void *bytes, size_t count) {
    DeferredSave *d = gSave.deferred;
    if (d->spool != nullptr) {
        errno = 0;
        if (g_files.write(d->spool, bytes, static_cast<long>(count)) != static_cast<long>(count)) {
            NoteSaveFailure();
            return false;
        }
    } else if (!AppendChunks(static_cast<const unsigned char *>(bytes), count)) {
        errno = ENOMEM;
        NoteSaveFailure();
        return false;
    }
    d->size += count;
    return true;
}

// Closes and deletes the spool and frees what the deferred save held.
void DropDeferredSave() {
    DeferredSave *d = gSave.deferred;
    if (d == nullptr) return;
    if (d->spool != nullptr) g_files.close(d->spool);
    if (d->reader != nullptr) g_files.close(d->reader);
    if (d->spoolName[0] != '\0') S->host_delete_file(d->spoolName);
    for (SavedChunk *chunk = d->first; chunk != nullptr;) {
        SavedChunk *next = chunk->next;
        S->host_free(chunk);
        chunk = next;
    }
    S->host_free(d);
    gSave.deferred = nullptr;
}

// Hands bytes to the deferred save's target, all of them or a failure
// noted (the host keeps the old target when a write of its fails).
bool WriteAll(HostFile *out, const unsigned char *bytes, size_t count) {
    while (count > 0) {
        const size_t chunk = count < (1u << 30) ? count : (1u << 30);
        errno = 0;
        const long wrote = g_files.write(out, bytes, static_cast<long>(chunk));
        if (wrote <= 0) {
            NoteSaveFailure();
            return false;
        }
        bytes += wrote;
        count -= static_cast<size_t>(wrote);
    }
    return true;
}

// Reads count bytes from the host's file, or fails.
bool ReadFully(HostFile *in, unsigned char *bytes, size_t count) {
    while (count > 0) {
        const long got = S->host_fread(in, bytes, static_cast<long>(count));
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

// The spool's bytes from offset on, count of them. A read that fails is
// tried once more through a fresh open: once the target is open, a host
// without a discard would keep what it got of it.
bool ReadSpool(DeferredSave *d, size_t offset, unsigned char *bytes, size_t count) {
    errno = 0;
    if (ReadFully(d->reader, bytes, count)) return true;
    const int first = errno;
    g_files.close(d->reader);
    errno = 0;
    d->reader = g_files.open(d->spoolName, HOST_FILE_READ);
    if (d->reader != nullptr && g_files.seek(d->reader, static_cast<long>(offset), HOST_SEEK_START) >= 0 &&
        ReadFully(d->reader, bytes, count))
        return true;
    if (errno == 0) errno = first;
    NoteSaveFailure();
    return false;
}

// The target, opened, written and closed at once: false with the reason
// noted, and openFailed when the host could not open it.
HostFile *OpenTarget(const DeferredSave *d) {
    errno = 0;
    HostFile *out = g_files.open(d->name, HOST_FILE_WRITE);
    if (out == nullptr) {
        gSave.openFailed = true;
        NoteSaveFailure();
    }
    return out;
}

bool CloseTarget(HostFile *out) {
    errno = 0;
    if (g_files.close(out)) return true;
    NoteSaveFailure();
    return false;
}

// What a failed write or read leaves: the target closed, the reason kept.
bool AbandonTarget(HostFile *out) {
    const int why = gSave.reason;
    g_files.close(out);
    gSave.reason = why;
    return false;
}

bool WriteChunks(const DeferredSave *d) {
    HostFile *out = OpenTarget(d);
    if (out == nullptr) return false;
    for (const SavedChunk *chunk = d->first; chunk != nullptr; chunk = chunk->next)
        if (!WriteAll(out, chunk->bytes, chunk->used)) return AbandonTarget(out);
    return CloseTarget(out);
}

// The spool, closed, read again and copied piece by piece into the target,
// which is opened only once the first piece is read.
bool CopySpool(DeferredSave *d) {
    errno = 0;
    const bool closed = g_files.close(d->spool) != 0;
    d->spool = nullptr;
    if (!closed) {
        NoteSaveFailure();
        return false;
    }
    errno = 0;
    d->reader = g_files.open(d->spoolName, HOST_FILE_READ);
    if (d->reader == nullptr) {
        NoteSaveFailure();
        return false;
    }
    unsigned char small[kSmallCopy];
    unsigned char *piece = gSave.buffer != nullptr ? gSave.buffer : small;
    const size_t room = gSave.buffer != nullptr ? kSaveBuffer : kSmallCopy;
    size_t step = d->size < room ? d->size : room;
    if (!ReadSpool(d, 0, piece, step)) return false;
    HostFile *out = OpenTarget(d);
    if (out == nullptr) return false;
    for (size_t done = 0;;) {
        // The spool is closed once read, before the target's last write:
        // its memory can serve the host for that write.
        if (done + step == d->size) {
            g_files.close(d->reader);
            d->reader = nullptr;
        }
        if (!WriteAll(out, piece, step)) return AbandonTarget(out);
        done += step;
        if (done == d->size) break;
        step = d->size - done < room ? d->size - done : room;
        if (!ReadSpool(d, done, piece, step)) return AbandonTarget(out);
    }
    return CloseTarget(out);
}

// Hands the complete file to the host; false with the reason noted.
bool WriteDeferredSave() {
    DeferredSave *d = gSave.deferred;
    return d->spool != nullptr ? CopySpool(d) : WriteChunks(d);
}

// Hands bytes of the saved file on: to the host, or to the deferred save.
// A write that falls short notes why and fails the save.
bool WriteToSavedFile(const void *bytes, size_t count) {
    if (gSave.deferred != nullptr) return DeferBytes(bytes, count);
    errno = 0;
    const long done = g_files.write(gSave.file, bytes, static_cast<long>(count));
    if (done == static_cast<long>(count)) return true;
    NoteSaveFailure();
    return false;
}

// Empties the buffer into the host's file. False when the save has failed,
// now or before; what was buffered is gone either way.
bool FlushSave() {
    const size_t count = gSave.buffered;
    gSave.buffered = 0;
    if (gSave.reason != 0) return false;
    return count == 0 || WriteToSavedFile(gSave.buffer, count);
}

// A piece of the saved file, into the buffer, which goes to the host each
// time it fills; a piece larger than the empty buffer goes on at once.
bool BufferSaved(const unsigned char *bytes, size_t count) {
    for (;;) {
        const size_t room = kSaveBuffer - gSave.buffered;
        if (count <= room) {
            std::memcpy(gSave.buffer + gSave.buffered, bytes, count);
            gSave.buffered += count;
            return true;
        }
        if (gSave.buffered == 0) return WriteToSavedFile(bytes, count);
        std::memcpy(gSave.buffer + gSave.buffered, bytes, room);
        gSave.buffered = kSaveBuffer;
        bytes += room;
        count -= room;
        if (!FlushSave()) return false;
    }
}

// A write of the saved file, of bytes > 0 in items of size: all the items,
// or none once the save has failed.
size_t WriteSaved(const void *buffer, size_t size, long bytes) {
    if (gSave.reason != 0) return 0;
    const size_t items = static_cast<size_t>(bytes) / size;
    if (gSave.buffer != nullptr)
        return BufferSaved(static_cast<const unsigned char *>(buffer), static_cast<size_t>(bytes)) ? items : 0;
    if (gSave.deferred != nullptr) return DeferBytes(buffer, static_cast<size_t>(bytes)) ? items : 0;
    // Unbuffered: the host's count tells how many whole items it took.
    errno = 0;
    const long done = g_files.write(gSave.file, buffer, bytes);
    if (done < bytes) NoteSaveFailure();
    if (done <= 0) return 0;
    return static_cast<size_t>(done > bytes ? bytes : done) / size;
}

// ---- files libHaru reads, held in memory (HoldReads) ----
struct HeldFile {
    HeldFile *next;
    long size;
    long position;
    bool eof;
    unsigned char data[1];
};
HeldFile *gHeldFiles = nullptr;
bool gHoldReads = false;
constexpr long kHeldFileLimit = 64L << 20;
// Files read ahead of their open (ReadAhead), each with its name, kept in
// its block after the bytes: a TrueType file, or a Type 1 font's metrics
// and program.
constexpr int kReadAheadSlots = 2;
HeldFile *gReadAhead[kReadAheadSlots] = {};
const char *gReadAheadName[kReadAheadSlots] = {};

HeldFile *HeldFileOf(FILE *stream) {
    for (HeldFile *held = gHeldFiles; held != nullptr; held = held->next)
        if (reinterpret_cast<FILE *>(held) == stream) return held;
    return nullptr;
}

// The whole of an open host file in memory, or null (the file stays open
// at its start); a read that fails closes it and sets *failed.
HeldFile *HoldFile(HostFile *file, bool *failed) {
    *failed = false;
    if (S->host_fseek(file, 0, HOST_SEEK_END) < 0) return nullptr;
    const long size = S->host_fseek(file, 0, HOST_SEEK_CURRENT);
    if (S->host_fseek(file, 0, HOST_SEEK_START) < 0) {
        *failed = true;
        return nullptr;
    }
    if (size < 0 || size > kHeldFileLimit) return nullptr;
    auto *held = static_cast<HeldFile *>(S->host_alloc(offsetof(HeldFile, data) + size + 1, 0, "fontfile"));
    if (held == nullptr) return nullptr;
    if (!ReadFully(file, held->data, static_cast<size_t>(size))) {
        S->host_free(held);
        *failed = true;
        return nullptr;
    }
    held->next = gHeldFiles;
    held->size = size;
    held->position = 0;
    held->eof = false;
    gHeldFiles = held;
    return held;
}

void ForgetHeldFile(HeldFile *held) {
    for (HeldFile **link = &gHeldFiles; *link != nullptr; link = &(*link)->next) {
        if (*link == held) {
            *link = held->next;
            break;
        }
    }
    S->host_free(held);
}

size_t ReadHeld(HeldFile *held, void *buffer, size_t size, size_t count) {
    if (size == 0 || count == 0) return 0;
    const long left = held->position < held->size ? held->size - held->position : 0;
    size_t items = count;
    if (items > static_cast<size_t>(left) / size) {
        items = static_cast<size_t>(left) / size;
        held->eof = true;
    }
    std::memcpy(buffer, held->data + held->position, items * size);
    held->position += static_cast<long>(items * size);
    return items;
}

int SeekHeld(HeldFile *held, long offset, int origin) {
    long base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = held->position; break;
    case SEEK_END: base = held->size; break;
    default: return -1;
    }
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > LONG_MAX - offset)) return -1;
    held->position = base + offset;
    held->eof = false;
    return 0;
}

FILE *RoutedFopen(const char *name, const char *mode) {
    if (!g_files.open) return Original<FILE *(*)(const char *, const char *)>(kFopen)(name, mode);
    if (!name || !mode) return nullptr;
    // Only the exact "wb" creates or replaces; any other mode string reads.
    int hostMode = std::strcmp(mode, "wb") == 0 ? HOST_FILE_WRITE : HOST_FILE_READ;
    for (int slot = 0; gHoldReads && hostMode == HOST_FILE_READ && slot < kReadAheadSlots; ++slot) {
        if (gReadAhead[slot] == nullptr || std::strcmp(gReadAheadName[slot], name) != 0) continue;
        HeldFile *held = gReadAhead[slot];
        gReadAhead[slot] = nullptr;
        gReadAheadName[slot] = nullptr;
        held->next = gHeldFiles;
        gHeldFiles = held;
        return reinterpret_cast<FILE *>(held);
    }
    const bool saving = hostMode == HOST_FILE_WRITE && gSave.active && !gSave.file;
    if (saving && g_additions.discard == nullptr) return OpenDeferredSave(name);
    HostFile *file = g_files.open(name, hostMode);
    if (file && saving) {
        gSave.file = file;
        // Without this memory the pieces go to the host one by one.
        gSave.buffer = static_cast<unsigned char *>(S->host_alloc(kSaveBuffer, 0, "savebuf"));
        gSave.buffered = 0;
    }
    if (file && hostMode == HOST_FILE_READ && gHoldReads) {
        bool failed = false;
        if (HeldFile *held = HoldFile(file, &failed)) {
            g_files.close(file);
            return reinterpret_cast<FILE *>(held);
        }
        if (failed) {
            g_files.close(file);
            errno = EIO;
            return nullptr;
        }
    }
    return reinterpret_cast<FILE *>(file);
}

// A save that failed on the way (a write, a flush, or libHaru's own error)
// is discarded, so the old file stays; otherwise the close tells.
int CloseSavedFile(HostFile *file) {
    bool spoiled = gSave.reason != 0 || (gSave.whole && !gSave.whole(gSave.context));
    if (gSave.deferred != nullptr) {
        gSave.file = nullptr;
        if (!spoiled && gSave.buffer != nullptr) spoiled = !FlushSave();
        const bool written = !spoiled && WriteDeferredSave();
        DropDeferredSave();
        ReleaseSaveBuffer();
        return written ? 0 : EOF;
    }
    if (!spoiled && gSave.buffer != nullptr) spoiled = !FlushSave();
    ReleaseSaveBuffer();
    gSave.file = nullptr;
    if (spoiled && g_additions.discard) {
        g_additions.discard(file);
        return EOF;
    }
    errno = 0;
    if (g_files.close(file)) return spoiled ? EOF : 0;
    NoteSaveFailure();
    return EOF;
}

int RoutedFclose(FILE *stream) {
    if (!g_files.close) return Original<int (*)(FILE *)>(kFclose)(stream);
    if (!stream) return EOF;
    if (HeldFile *held = HeldFileOf(stream)) {
        ForgetHeldFile(held);
        return 0;
    }
    if (IsSavedFile(AsHostFile(stream))) return CloseSavedFile(AsHostFile(stream));
    return g_files.close(AsHostFile(stream)) ? 0 : EOF;
}

// The host is only asked for forward moves; a backward move from the
// current position becomes an absolute one.
int SeekBackward(HostFile *file, long offset) {
    long here = g_files.seek(file, 0, HOST_SEEK_CURRENT);
    if (here < 0 || here + offset < 0) return -1;
    return g_files.seek(file, here + offset, HOST_SEEK_START) < 0 ? -1 : 0;
}

// Failure answers -1: libHaru's size and tell code tests for a negative
// answer, so a positive failure value would pass unnoticed.
int RoutedFseek(FILE *stream, long offset, int origin) {
    if (!g_files.seek) return Original<int (*)(FILE *, long, int)>(kFseek)(stream, offset, origin);
    if (HeldFile *held = HeldFileOf(stream)) return SeekHeld(held, offset, origin);
    if (IsDeferredSave(stream)) return -1; // a save only appends
    HostFile *file = AsHostFile(stream);
    if (IsSavedFile(file) && !FlushSave()) return -1;
    auto seek = g_files.seek;
    switch (origin) {
    case SEEK_SET:
        if (offset < 0) return -1;
        return seek(file, offset, HOST_SEEK_START) < 0 ? -1 : 0;
    case SEEK_CUR:
        if (offset >= 0) return seek(file, offset, HOST_SEEK_CURRENT) < 0 ? -1 : 0;
        return SeekBackward(file, offset);
    case SEEK_END:
        if (offset >= 0) return seek(file, offset, HOST_SEEK_END) < 0 ? -1 : 0;
        if (seek(file, 0, HOST_SEEK_END) < 0) return -1;
        return SeekBackward(file, offset);
    default:
        return -1;
    }
}

long RoutedFtell(FILE *stream) {
    if (!g_files.seek) return Original<long (*)(FILE *)>(kFtell)(stream);
    if (HeldFile *held = HeldFileOf(stream)) return held->position;
    if (IsDeferredSave(stream)) return static_cast<long>(gSave.deferred->size + gSave.buffered);
    if (IsSavedFile(AsHostFile(stream)) && !FlushSave()) return -1;
    // The host answers the position before the move, so a zero move tells.
    return g_files.seek(AsHostFile(stream), 0, HOST_SEEK_CURRENT);
}

// The byte count for the host: whole items only, and never more than its
// long can carry.
long HostByteCount(size_t size, size_t count) {
    if (size == 0 || count == 0) return 0;
    size_t most = static_cast<size_t>(LONG_MAX) / size;
    if (count > most) count = most;
    return static_cast<long>(size * count);
}

size_t ItemsDone(long done, long asked, size_t size) {
    if (done <= 0) return 0;
    if (done > asked) done = asked;
    return static_cast<size_t>(done) / size;
}

size_t RoutedFread(void *buffer, size_t size, size_t count, FILE *stream) {
    if (!g_files.read)
        return Original<size_t (*)(void *, size_t, size_t, FILE *)>(kFread)(buffer, size, count, stream);
    if (HeldFile *held = HeldFileOf(stream)) return ReadHeld(held, buffer, size, count);
    long bytes = HostByteCount(size, count);
    if (bytes == 0) return 0;
    return ItemsDone(g_files.read(AsHostFile(stream), buffer, bytes), bytes, size);
}

// The saved file first: its pieces are nearly all the writes there are.
size_t RoutedFwrite(const void *buffer, size_t size, size_t count, FILE *stream) {
    if (IsSavedFile(AsHostFile(stream))) [[likely]] {
        const long bytes = HostByteCount(size, count);
        if (bytes == 0) return 0;
        if (gSave.buffer != nullptr && static_cast<size_t>(bytes) <= kSaveBuffer - gSave.buffered &&
            gSave.reason == 0) [[likely]] {
            std::memcpy(gSave.buffer + gSave.buffered, buffer, static_cast<size_t>(bytes));
            gSave.buffered += static_cast<size_t>(bytes);
            return static_cast<size_t>(bytes) / size;
        }
        return WriteSaved(buffer, size, bytes);
    }
    if (!g_files.write)
        return Original<size_t (*)(const void *, size_t, size_t, FILE *)>(kFwrite)(buffer, size, count, stream);
    if (HeldFileOf(stream)) return 0; // opened for reading
    long bytes = HostByteCount(size, count);
    if (bytes == 0) return 0;
    return ItemsDone(g_files.write(AsHostFile(stream), buffer, bytes), bytes, size);
}

// A failed read shows in the count libHaru gets back; a failed write or
// flush of the saved file also answers its reason, which libHaru reports as
// the detail. Bytes still in the save's buffer have not failed yet: the
// reason is current without a flush.
int RoutedFerror(FILE *stream) {
    if (!g_files.open) return Original<int (*)(FILE *)>(kFerror)(stream);
    return IsSavedFile(AsHostFile(stream)) ? gSave.reason : 0;
}

int RoutedFeof(FILE *stream) {
    if (!g_files.eof) return Original<int (*)(FILE *)>(kFeof)(stream);
    if (HeldFile *held = HeldFileOf(stream)) return held->eof ? 1 : 0;
    if (IsDeferredSave(stream)) return 0;
    return g_files.eof(AsHostFile(stream));
}

time_t RoutedTime(time_t *out) {
    if (!S || !S->clib_time) return Original<time_t (*)(time_t *)>(kTime)(out);
    return S->clib_time(out);
}

// An allocation refused (by the host, or by the C library without one) is
// answered from the reserve and counted; see RuntimeRefusals.
[[gnu::noinline]] void *RefusedAlloc(size_t size) {
    ++gRuntimeRefusals;
    return ReserveAlloc(size);
}

void *OrFromReserve(void *block, size_t size) { return block != nullptr ? block : RefusedAlloc(size); }

void *RoutedMalloc(size_t size) {
    if (!HostMemoryKept()) return OrFromReserve(Original<void *(*)(size_t)>(kMalloc)(size), size);
    return OrFromReserve(S->clib_malloc(size), size);
}

// libHaru releases calloc's blocks with free, so both take the same road.
// A product that does not fit a size_t is no refusal: nothing could serve it.
void *RoutedCalloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void *block = HostMemoryKept() ? S->clib_malloc(count * size)
                                   : Original<void *(*)(size_t, size_t)>(kCalloc)(count, size);
    if (block == nullptr || HostMemoryKept()) {
        block = OrFromReserve(block, count * size);
        if (block) std::memset(block, 0, count * size);
    }
    return block;
}

void RoutedFree(void *block) {
    if (InReserve(block)) {
        ReserveFree(block);
        return;
    }
    if (!HostMemoryKept()) {
        Original<void (*)(void *)>(kFree)(block);
        return;
    }
    if (block) S->clib_free(block);
}

void *Replacement(int name) {
    switch (name) {
    case kFopen:
        return reinterpret_cast<void *>(&RoutedFopen);
    case kFclose:
        return reinterpret_cast<void *>(&RoutedFclose);
    case kFseek:
        return reinterpret_cast<void *>(&RoutedFseek);
    case kFtell:
        return reinterpret_cast<void *>(&RoutedFtell);
    case kFread:
        return reinterpret_cast<void *>(&RoutedFread);
    case kFwrite:
        return reinterpret_cast<void *>(&RoutedFwrite);
    case kFerror:
        return reinterpret_cast<void *>(&RoutedFerror);
    case kFeof:
        return reinterpret_cast<void *>(&RoutedFeof);
    case kTime:
        return reinterpret_cast<void *>(&RoutedTime);
    case kMalloc:
        return reinterpret_cast<void *>(&RoutedMalloc);
    case kCalloc:
        return reinterpret_cast<void *>(&RoutedCalloc);
    case kFree:
        return reinterpret_cast<void *>(&RoutedFree);
    }
    return nullptr;
}

// The plugin's own imports of the same functions: the fallback for a name
// whose slot already held one of ours.
void *PluginImport(int name) {
    switch (name) {
    case kFopen:
        return reinterpret_cast<void *>(&std::fopen);
    case kFclose:
        return reinterpret_cast<void *>(&std::fclose);
    case kFseek:
        return reinterpret_cast<void *>(&std::fseek);
    case kFtell:
        return reinterpret_cast<void *>(&std::ftell);
    case kFread:
        return reinterpret_cast<void *>(&std::fread);
    case kFwrite:
        return reinterpret_cast<void *>(&std::fwrite);
    case kFerror:
        return reinterpret_cast<void *>(&std::ferror);
    case kFeof:
        return reinterpret_cast<void *>(&std::feof);
    case kTime:
        return reinterpret_cast<void *>(&std::time);
    case kMalloc:
        return reinterpret_cast<void *>(&std::malloc);
    case kCalloc:
        return reinterpret_cast<void *>(&std::calloc);
    case kFree:
        return reinterpret_cast<void *>(&std::free);
    }
    return nullptr;
}

int RoutedIndex(const char *symbol) {
    for (int i = 0; i < kRoutedCount; ++i)
        if (std::strcmp(symbol, kRoutedNames[i]) == 0) return i;
    return -1;
}

// ---- finding and rewriting libhpdf's import slots ----

struct ImportSlot {
    void **address;
    int name;
    void *original;
};

constexpr int kMaxSlots = 64;
ImportSlot gSlots[kMaxSlots];
int gSlotCount = 0;
bool gStarted = false;

struct LoadedObject {
    uintptr_t probe = 0; // an address inside the object we look for
    ElfW(Addr) base = 0;
    const ElfW(Phdr) *phdr = nullptr;
    ElfW(Half) phnum = 0;
    const ElfW(Dyn) *dynamic = nullptr;
    uintptr_t guardStart = 0; // pages the loader made read-only after relocation
    uintptr_t guardEnd = 0;
    bool found = false;
};

LoadedObject gHaru;
uintptr_t gPageSize = 0;

uintptr_t PageOf(uintptr_t address) { return address & ~(gPageSize - 1); }

int MatchObject(dl_phdr_info *info, size_t, void *data) {
    auto *object = static_cast<LoadedObject *>(data);
    bool holdsProbe = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && object->probe >= start && object->probe < start + ph.p_memsz) holdsProbe = true;
    }
    if (!holdsProbe) return 0;
    object->base = info->dlpi_addr;
    object->phdr = info->dlpi_phdr;
    object->phnum = info->dlpi_phnum;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_DYNAMIC) object->dynamic = reinterpret_cast<const ElfW(Dyn) *>(start);
        // The loader protects the whole pages inside the region, as here.
        if (ph.p_type == PT_GNU_RELRO) {
            object->guardStart = PageOf(start);
            object->guardEnd = PageOf(start + ph.p_memsz);
        }
    }
    object->found = true;
    return 1;
}

// A slot must lie inside a writable segment of the object.
bool InWritableSegment(const LoadedObject &object, void **slot) {
    uintptr_t address = reinterpret_cast<uintptr_t>(slot);
    if (address % alignof(void *) != 0) return false;
    for (ElfW(Half) i = 0; i < object.phnum; ++i) {
        const ElfW(Phdr) &ph = object.phdr[i];
        uintptr_t start = object.base + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) && address >= start &&
            address + sizeof(void *) <= start + ph.p_memsz)
            return true;
    }
    return false;
}

struct DynamicTables {
    const ElfW(Sym) *symbols = nullptr;
    const char *strings = nullptr;
    size_t stringsSize = 0;
    size_t symbolSize = 0;
    uintptr_t pltRelocations = 0;
    size_t pltRelocationsSize = 0;
    ElfW(Sxword) pltKind = 0;
    uintptr_t rela = 0;
    size_t relaSize = 0;
    size_t relaEntry = 0;
    uintptr_t rel = 0;
    size_t relSize = 0;
    size_t relEntry = 0;
};

// glibc stores the table addresses of a loaded object already relocated;
// other loaders keep them relative to the load base.
uintptr_t TableAddress(const LoadedObject &object, ElfW(Addr) value) {
    return value < object.base ? object.base + value : value;
}

bool ReadDynamic(const LoadedObject &object, DynamicTables &tables) {
    for (const ElfW(Dyn) *d = object.dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            tables.symbols = reinterpret_cast<const ElfW(Sym) *>(TableAddress(object, d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            tables.strings = reinterpret_cast<const char *>(TableAddress(object, d->d_un.d_ptr));
            break;
        case DT_STRSZ:
            tables.stringsSize = d->d_un.d_val;
            break;
        case DT_SYMENT:
            tables.symbolSize = d->d_un.d_val;
            break;
        case DT_JMPREL:
            tables.pltRelocations = TableAddress(object, d->d_un.d_ptr);
            break;
        case DT_PLTRELSZ:
            tables.pltRelocationsSize = d->d_un.d_val;
            break;
        case DT_PLTREL:
            tables.pltKind = static_cast<ElfW(Sxword)>(d->d_un.d_val);
            break;
        case DT_RELA:
            tables.rela = TableAddress(object, d->d_un.d_ptr);
            break;
        case DT_RELASZ:
            tables.relaSize = d->d_un.d_val;
            break;
        case DT_RELAENT:
            tables.relaEntry = d->d_un.d_val;
            break;
        case DT_REL:
            tables.rel = TableAddress(object, d->d_un.d_ptr);
            break;
        case DT_RELSZ:
            tables.relSize = d->d_un.d_val;
            break;
        case DT_RELENT:
            tables.relEntry = d->d_un.d_val;
            break;
        default:
            break;
        }
    }
    return tables.symbols && tables.strings && tables.symbolSize == sizeof(ElfW(Sym));
}

#ifndef LEAFPRESS_NO_SLOT_ROUTING
#if __SIZEOF_POINTER__ == 8
size_t RelocationSymbol(uint64_t info) { return ELF64_R_SYM(info); }
unsigned RelocationType(uint64_t info) { return ELF64_R_TYPE(info); }
#else
size_t RelocationSymbol(uint32_t info) { return ELF32_R_SYM(info); }
unsigned RelocationType(uint32_t info) { return ELF32_R_TYPE(info); }
#endif

// Records every slot that a relocation of a routed name fills. Any other
// kind of reference to those names could not be redirected: refuse.
template <typename Relocation>
bool CollectSlots(const LoadedObject &object, const DynamicTables &tables, uintptr_t table, size_t bytes) {
    const auto *entries = reinterpret_cast<const Relocation *>(table);
    for (size_t i = 0; i < bytes / sizeof(Relocation); ++i) {
        size_t symbol = RelocationSymbol(entries[i].r_info);
        unsigned type = RelocationType(entries[i].r_info);
        if (symbol == 0) continue;
        ElfW(Word) nameOffset = tables.symbols[symbol].st_name;
        if (nameOffset >= tables.stringsSize) return false;
        int name = RoutedIndex(tables.strings + nameOffset);
        if (name < 0) continue;
        if (type != kJumpSlot && type != kGlobDat) return false;
        auto **slot = reinterpret_cast<void **>(object.base + entries[i].r_offset);
        if (!InWritableSegment(object, slot)) return false;
        bool known = false;
        for (int k = 0; k < gSlotCount; ++k) known = known || gSlots[k].address == slot;
        if (known) continue;
        if (gSlotCount == kMaxSlots) return false;
        void *current = *slot;
        if (current == Replacement(name)) current = PluginImport(name);
        gSlots[gSlotCount++] = {slot, name, current};
    }
    return true;
}
#endif

bool WriteSlot(void **slot, void *value) {
    uintptr_t page = PageOf(reinterpret_cast<uintptr_t>(slot));
    bool guarded = page >= gHaru.guardStart && page < gHaru.guardEnd;
    if (guarded && mprotect(reinterpret_cast<void *>(page), gPageSize, PROT_READ | PROT_WRITE) != 0) return false;
    __atomic_store_n(slot, value, __ATOMIC_SEQ_CST);
    if (guarded) mprotect(reinterpret_cast<void *>(page), gPageSize, PROT_READ);
    return true;
}

void RestoreSlots(int count) {
    for (int i = 0; i < count; ++i) {
        ImportSlot &slot = gSlots[i];
        if (*slot.address == Replacement(slot.name)) WriteSlot(slot.address, slot.original);
    }
}

bool FindSlots() {
#ifdef LEAFPRESS_NO_SLOT_ROUTING
    return false;
#else
    gHaru = LoadedObject{};
    gHaru.probe = reinterpret_cast<uintptr_t>(&HPDF_GetVersion);
    dl_iterate_phdr(MatchObject, &gHaru);
    if (!gHaru.found || !gHaru.dynamic) return false;
    DynamicTables tables;
    if (!ReadDynamic(gHaru, tables)) return false;
    bool ok = true;
    if (tables.pltRelocations) {
        if (tables.pltKind == DT_RELA)
            ok = CollectSlots<ElfW(Rela)>(gHaru, tables, tables.pltRelocations, tables.pltRelocationsSize);
        else if (tables.pltKind == DT_REL)
            ok = CollectSlots<ElfW(Rel)>(gHaru, tables, tables.pltRelocations, tables.pltRelocationsSize);
        else
            ok = false;
    }
    if (ok && tables.rela)
        ok = tables.relaEntry == sizeof(ElfW(Rela)) &&
             CollectSlots<ElfW(Rela)>(gHaru, tables, tables.rela, tables.relaSize);
    if (ok && tables.rel)
        ok = tables.relEntry == sizeof(ElfW(Rel)) && CollectSlots<ElfW(Rel)>(gHaru, tables, tables.rel, tables.relSize);
    return ok && gSlotCount > 0;
#endif
}

// A plugin unloaded without ClosePlugin must not leave libhpdf calling into
// unmapped code.
__attribute__((destructor)) void RestoreSlotsAtUnload() { StopRuntime(); }

} // namespace

bool StartRuntime() {
    if (gStarted) return true;
    gPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    gSlotCount = 0;
    for (int i = 0; i < kRoutedCount; ++i) gOriginal[i] = PluginImport(i);
    if (!FindSlots()) {
        gSlotCount = 0;
        return false;
    }
    // Originals first: a routed function may run as soon as its slot is written.
    for (int i = gSlotCount - 1; i >= 0; --i) gOriginal[gSlots[i].name] = gSlots[i].original;
    for (int i = 0; i < gSlotCount; ++i) {
        if (!WriteSlot(gSlots[i].address, Replacement(gSlots[i].name))) {
            RestoreSlots(i);
            gSlotCount = 0;
            return false;
        }
    }
    gStarted = true;
    return true;
}

void StopRuntime() {
    if (S) DropReadAhead();
    if (gStarted) RestoreSlots(gSlotCount);
    gStarted = false;
    gSlotCount = 0;
    ForgetRecord();
}

void HoldReads(bool on) { gHoldReads = on; }

unsigned char *ReadAhead(const char *file, long limit, long *size, ReadAheadFailure *why) {
    int slot = 0;
    while (slot < kReadAheadSlots && gReadAhead[slot] != nullptr) ++slot;
    if (slot == kReadAheadSlots) {
        DropReadAhead();
        slot = 0;
    }
    *size = 0;
    *why = ReadAheadFailure::Open;
    HostFile *in = S->host_fopen(file, HOST_FILE_READ);
    if (in == nullptr) return nullptr;
    long length = -1;
    if (S->host_fseek(in, 0, HOST_SEEK_END) >= 0) length = S->host_fseek(in, 0, HOST_SEEK_CURRENT);
    *why = length < 0 || S->host_fseek(in, 0, HOST_SEEK_START) < 0 ? ReadAheadFailure::Read
           : length > limit                                          ? ReadAheadFailure::TooLarge
                                                                     : ReadAheadFailure::None;
    const size_t nameLength = std::strlen(file);
    HeldFile *held = nullptr;
    if (*why == ReadAheadFailure::None) {
        held = static_cast<HeldFile *>(
            S->host_alloc(offsetof(HeldFile, data) + static_cast<size_t>(length) + 1 + nameLength + 1, 0, "fontfile"));
        if (held == nullptr) *why = ReadAheadFailure::Memory;
    }
    const bool read = held != nullptr && ReadFully(in, held->data, static_cast<size_t>(length));
    S->host_fclose(in);
    if (held == nullptr) return nullptr;
    if (!read) {
        S->host_free(held);
        *why = ReadAheadFailure::Read;
        return nullptr;
    }
    held->next = nullptr;
    held->size = length;
    held->position = 0;
    held->eof = false;
    char *name = reinterpret_cast<char *>(held->data) + length + 1;
    std::memcpy(name, file, nameLength + 1);
    gReadAhead[slot] = held;
    gReadAheadName[slot] = name;
    *size = length;
    return held->data;
}

void KeepReadAheadBytes(const unsigned char *data, long size) {
    for (HeldFile *held : gReadAhead)
        if (held != nullptr && held->data == data && size >= 0 && size <= held->size) held->size = size;
}

void DropReadAhead() {
    for (int slot = 0; slot < kReadAheadSlots; ++slot) {
        if (gReadAhead[slot] != nullptr) S->host_free(gReadAhead[slot]);
        gReadAhead[slot] = nullptr;
        gReadAheadName[slot] = nullptr;
    }
}

void WatchSave(bool (*whole)(const void *context), const void *context) {
    gSave = SaveWatch{true, whole, context, nullptr, 0};
}

SaveOutcome EndSaveWatch() {
    // libHaru loses the file when an allocation fails right after the open:
    // what it wrote goes, unflushed, and the target stays.
    if (gSave.deferred != nullptr)
        DropDeferredSave();
    else if (gSave.file && g_files.close) {
        if (g_additions.discard)
            g_additions.discard(gSave.file);
        else
            g_files.close(gSave.file);
    }
    ReleaseSaveBuffer();
    const SaveOutcome outcome{gSave.reason, gSave.openFailed};
    gSave = SaveWatch{};
    return outcome;
}

namespace {

// The way of every block of libHaru's, so kept short: one call to the host
// (or the C library) and back, the reserve only when that refuses.
template <bool FromHost>
void *HaruAlloc(HPDF_UINT size) {
    void *block = FromHost ? S->clib_malloc(size) : std::malloc(size);
    if (block == nullptr) [[unlikely]] return RefusedAlloc(size);
    return block;
}

template <bool FromHost>
void HaruFree(void *block) {
    if (InReserve(block)) [[unlikely]] {
        ReserveFree(block);
        return;
    }
    if (FromHost)
        S->clib_free(block);
    else
        std::free(block);
}

} // namespace

HaruHooks HaruMemoryHooks() {
    if (HostMemoryKept()) return {HaruAlloc<true>, HaruFree<true>};
    return {HaruAlloc<false>, HaruFree<false>};
}
