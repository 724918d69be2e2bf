// Script handles for libHaru objects.
//
// A handle is the block of a full userdata. It names its document by a slot
// of the document table, which lives in memory the plugin owns, and by the
// generation that slot had when the handle was made. Once the document is
// freed the slot's generation moves on, so every handle of it finds no
// document and acts as a null object without touching freed memory. The
// slot is found by index: constant time, however many documents live.
//
// A handle is read in two steps. While a method reads its arguments, a
// handle argument becomes a Ref: what its block says, checked to be a
// Leafpress handle. Only after the last argument is read does the method
// resolve its Refs into libHaru pointers (Call::Object, binding/call.h),
// because reading an argument can run a collection that frees a document.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/record.h"

// The object types, by the index the pushing code passes.
enum class Kind : uint8_t {
    Annot = 0,
    Dest = 1,
    Doc = 2,
    Encoder = 3,
    ExtGState = 4,
    Font = 5,
    Image = 6,
    Outline = 7,
    Page = 8,
    XObject = 9,
    EmbeddedFile = 10,
};
constexpr int kKindCount = 11;

// A temporary file to delete when its document goes.
struct TempFileNode {
    TempFileNode *next;
    char name[1024];
};

// What a userdata block of a handle holds.
struct Handle {
    void *object;        // the libHaru object; null in a freed document's handle
    uint32_t mark;       // kHandleMark: the block is a Leafpress handle
    Kind kind;
    uint32_t slot;       // the document's slot in the document table
    uint32_t generation; // the slot's generation when the handle was made
};

// A handle argument as read, not yet resolved. Empty for nil.
struct Ref {
    void *object = nullptr;
    uint32_t slot = 0;
    uint32_t generation = 0; // 0: no document (nil)
    Kind kind = Kind::Doc;
    int position = 0;
    bool present() const { return generation != 0; }
    // Whether both name the same document (both empty counts as same).
    bool sameDocument(const Ref &other) const {
        return slot == other.slot && generation == other.generation;
    }
};

// How a handle parameter is read.
struct HandleRule {
    Kind kind;
    bool strict;           // refuse other kinds: libHaru does not check this position
    uint16_t noneCode;     // nonzero: no object is answered with this status, and libHaru is not called
    uint32_t foreignCode;  // nonzero: an object of another document is refused with this code
};
constexpr HandleRule Lib(Kind kind) { return {kind, false, 0}; }
constexpr HandleRule Only(Kind kind) { return {kind, true, 0}; }
// An object that must belong to the acting document (argument 1's): libHaru
// stores it without comparing owners, and a foreign one would dangle once
// its document is freed. Refused as libHaru refuses a bad object there.
constexpr HandleRule Own(Kind kind, uint32_t code) { return {kind, true, 0, code}; }
// The same where libHaru checks the kind itself (and refuses another kind
// with its own code) but stores the object without comparing owners.
constexpr HandleRule LibOwn(Kind kind, uint32_t code) { return {kind, false, 0, code}; }
// An object libHaru checks nothing of, not even that there is one: another
// kind is refused, and none (nil, or an object of a freed document) is
// answered with code, as libHaru's checking functions answer it.
constexpr HandleRule Unchecked(Kind kind, uint16_t code) { return {kind, true, code, 0}; }

constexpr HandleRule DOC = Lib(Kind::Doc);
constexpr HandleRule PAGE = Lib(Kind::Page);
constexpr HandleRule FONT = Lib(Kind::Font);
constexpr HandleRule ENCODER = Lib(Kind::Encoder);
constexpr HandleRule IMAGE = Lib(Kind::Image);
constexpr HandleRule EXTGS = Lib(Kind::ExtGState);
constexpr HandleRule OUTLINE = Lib(Kind::Outline);
constexpr HandleRule DEST = Lib(Kind::Dest);
constexpr HandleRule ANNOT = Lib(Kind::Annot);

// The type names of the kinds, by kind. The host may know them by address.
inline constexpr const char *kTypeNames[kKindCount] = {
    "leafpress.tsm.annot",   "leafpress.tsm.dest",    "leafpress.tsm.doc",
    "leafpress.tsm.encoder", "leafpress.tsm.extgs",   "leafpress.tsm.font",
    "leafpress.tsm.image",   "leafpress.tsm.outline", "leafpress.tsm.page",
    "leafpress.tsm.xobject", "leafpress.tsm.embeddedfile",
};

constexpr uint32_t kHandleMark = 0x4C504844; // "LPHD"

// Without the host's typed userdata test (a host with the documented
// services only), a block is known as a handle by its address: the plugin
// records every handle block it makes, with a copy of what it holds, and
// reads that copy, never the block itself. Answers the copy for the full
// userdata at a position, or null when the plugin made no handle there.
const Handle *RecordedHandleAt(VmState *L, int position);

// The handle block at a position when its metatable is the one of kind and
// the block says it is a handle of that kind; null otherwise.
[[gnu::always_inline]] inline const Handle *BlockOf(VmState *L, int position, Kind kind) {
    const Handle *block;
    if (g_additions.testUdata != nullptr) [[likely]] {
        size_t size = 0;
        block = static_cast<const Handle *>(
            g_additions.testUdata(L, position, kTypeNames[static_cast<int>(kind)], &size));
        if (block == nullptr || size != sizeof(Handle)) return nullptr;
    } else {
        block = RecordedHandleAt(L, position);
        if (block == nullptr) return nullptr;
    }
    if (block->mark != kHandleMark || block->kind != kind) return nullptr;
    return block;
}

// The document handle at a position that ReadRef has just accepted as one,
// to be changed by FreeDocumentHandle (the recorded copy on a host without
// the typed userdata test).
Handle *DocumentHandleAt(VmState *L, int position);

// ReadRef's way for anything but a handle of the position's own kind.
Ref ReadOtherRef(VmState *L, int position, HandleRule rule);

// Reads the handle at a position: nil gives an empty Ref; a value that is no
// userdata raises "Handle expected in argument %d!", a userdata that is no
// Leafpress handle "HPDF handle expected in argument %d!", and, for a strict
// rule, a handle of another kind "Unexpected HPDF handle type in argument %d!".
// The expected kind first: one host call for the usual case.
[[gnu::always_inline]] inline Ref ReadRef(VmState *L, int position, HandleRule rule) {
    const Handle *block = BlockOf(L, position, rule.kind);
    if (block == nullptr) [[unlikely]] return ReadOtherRef(L, position, rule);
    return Ref{block->object, block->slot, block->generation, block->kind, position};
}

// Whether the value at a position is a handle of the given kind.
inline bool HandleIsOf(VmState *L, int position, Kind kind) { return BlockOf(L, position, kind) != nullptr; }

// ---------------------------------------------------------------------------
// The document table: a growing array of slots in plugin memory, with a
// list of free slots. Slots are named by index, never by pointer, since the
// array moves when it grows. Only binding/handles.cpp changes it; the
// lookups every call makes are inline here.

enum class SlotState : uint8_t { Free, Live, Dying };

struct DocumentSlot {
    void *doc;                 // the HPDF_Doc
    TempFileNode *tempFiles;
    uint32_t generation; // never 0: 0 is an empty Ref
    uint32_t nextFree;
    SlotState state;
    bool broken;
};

inline DocumentSlot *g_slots = nullptr;
inline uint32_t g_slotCount = 0;
// Documents whose Free waits for the calls using them (SlotState::Dying).
// While there are none, a call ends without looking at what it held.
inline uint32_t g_dyingCount = 0;

// The Ref's slot while it still holds the Ref's document, or null.
[[gnu::always_inline]] inline DocumentSlot *SlotOf(const Ref &ref) {
    if (!ref.present() || ref.slot >= g_slotCount) return nullptr;
    DocumentSlot &s = g_slots[ref.slot];
    return s.generation == ref.generation ? &s : nullptr;
}

// The libHaru object a Ref names, or null once its document is freed (or is
// being freed) or refuses work (*broken is then set). Used by Call::Object.
[[gnu::always_inline]] inline void *ResolveObject(const Ref &ref, bool *broken) {
    const DocumentSlot *s = SlotOf(ref);
    if (s == nullptr || s->state != SlotState::Live) return nullptr;
    if (s->broken) [[unlikely]] {
        *broken = true;
        return nullptr;
    }
    return ref.kind == Kind::Doc ? s->doc : ref.object;
}
// The libHaru document of the Ref's document, or null as LiveObject.
void *LiveDocument(const Ref &ref);
// Frees the slot's document now, then deletes its temporary files, and
// gives the slot back. Whether a Free may free now, or must wait for the
// calls that hold the document, is the call's business (binding/call.h).
void FreeSlotDocument(uint32_t slot);
// Marks a document as refusing all work but Free (its memory ran out in a
// libHaru call and libHaru's state can no longer be trusted).
void BreakDocument(uint32_t slot);

// Makes a document handle: the userdata first, then the slot, then the
// document through make(), so a failure at any step leaks nothing. Pushes
// the handle, or nil when the slot or the document cannot be had.
void PushNewDocument(VmState *L, void *(*make)());
// The document's list of temporary files, deleted after the document.
TempFileNode **TempFilesOf(const Ref &document);
// Frees every document still alive; at plugin close.
void FreeAllDocuments();
// The number of live documents (for tests and the exit check).
uint32_t LiveDocumentCount();

// Pushes a new handle for object (nil for null) of the given kind, belonging
// to the document that owner names.
void PushHandle(VmState *L, void *object, Kind kind, const Ref &owner);

// ---------------------------------------------------------------------------
// Numbers

// Integer conversions: truncation toward zero, clamped to 32 bits, NaN is 0.
int32_t ToInt32(double value);
int32_t CheckInteger(VmState *L, int position);
int32_t ToInteger(VmState *L, int index);
// A script number as libHaru's single-precision real: values beyond the
// float range become the infinity of their sign (the plain cast would be
// undefined), NaN stays NaN. What is refused of it is the rule of the C
// type it becomes (binding/casters.h).
inline float ToReal(double value) {
    constexpr double kMax = 3.4028234663852886e38; // FLT_MAX
    if (__builtin_fabs(value) <= kMax) [[likely]] return static_cast<float>(value);
    if (value != value) return static_cast<float>(value); // NaN stays NaN
    return value > 0 ? __builtin_huge_valf() : -__builtin_huge_valf();
}
inline void PushInteger(VmState *L, int32_t value) { S->vm_pushnumber(L, value); }
// libHaru's status codes are wider than 32 bits here; all of them fit in 32.
inline void PushStatus(VmState *L, unsigned long status) {
    PushInteger(L, static_cast<int32_t>(static_cast<uint32_t>(status)));
}
