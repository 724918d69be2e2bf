#include "binding/handles.h"

#include <cmath>
#include <cstring>

#include <hpdf.h>

#include "compat/compat.h"
#include "binding/errors.h"
#include "runtime/runtime.h"

namespace {

// Ends the free list and is TakeSlot's failure answer; no real slot has this index.
constexpr uint32_t kNoSlot = UINT32_MAX;

uint32_t g_firstFree = kNoSlot;
uint32_t g_liveCount = 0;

bool GrowSlots() {
    const uint32_t count = g_slotCount == 0 ? 16 : g_slotCount * 2;
    if (count <= g_slotCount) return false;
    auto *slots = static_cast<DocumentSlot *>(S->host_alloc(sizeof(DocumentSlot) * count, HOST_ALLOC_CLEAR, "documents"));
    if (slots == nullptr) return false;
    if (g_slots != nullptr) {
        std::memcpy(slots, g_slots, sizeof(DocumentSlot) * g_slotCount);
        S->host_free(g_slots);
    }
    for (uint32_t i = count; i-- > g_slotCount;) {
        slots[i] = DocumentSlot{nullptr, nullptr, 1, g_firstFree, SlotState::Free, false};
        g_firstFree = i;
    }
    g_slots = slots;
    g_slotCount = count;
    return true;
}

uint32_t TakeSlot() {
    if (g_firstFree == kNoSlot && !GrowSlots()) return kNoSlot;
    const uint32_t slot = g_firstFree;
    g_firstFree = g_slots[slot].nextFree;
    return slot;
}

void GiveBackSlot(uint32_t slot) {
    DocumentSlot &s = g_slots[slot];
    if (++s.generation == 0) s.generation = 1;
    s.doc = nullptr;
    s.tempFiles = nullptr;
    s.state = SlotState::Free;
    s.broken = false;
    s.nextFree = g_firstFree;
    g_firstFree = slot;
}

}  // namespace

// The temporary files go in list order. The slot is given back first:
// deleting a file is a host call.
void FreeSlotDocument(uint32_t slot) {
    void *const doc = g_slots[slot].doc;
    TempFileNode *node = g_slots[slot].tempFiles;
    GiveBackSlot(slot);
    --g_liveCount;
    if (doc != nullptr) {
        DropSavedStates(static_cast<HPDF_Doc>(doc));
        HPDF_Free(static_cast<HPDF_Doc>(doc));
    }
    while (node != nullptr) {
        TempFileNode *next = node->next;
        S->host_delete_file(node->name);
        S->host_free(node);
        node = next;
    }
}

namespace {

// ---------------------------------------------------------------------------
// Handle blocks by address, for a host without the typed userdata test.
//
// An open-addressing table of {block address, copy of the handle}. Handles
// other than documents are collected without the plugin hearing of it, so
// an entry can outlive its block; its copy then still names a document by
// slot and generation, and acts as a null object once that document goes.
// An entry is replaced when the interpreter hands the same address to a
// new handle, and never dropped before the plugin closes: a handle of a
// freed document must go on acting as a null object, and nothing tells the
// plugin that a handle was collected. The table is as large as the number
// of addresses the interpreter ever gave handles, which its own reuse of
// memory bounds.

struct RecordedHandle {
    const void *block; // null: a free entry
    Handle handle;
};

RecordedHandle *g_recorded = nullptr;
uint32_t g_recordedSize = 0; // a power of two, or 0
uint32_t g_recordedCount = 0;

uint32_t EntryIndex(const void *block, uint32_t mask) {
    const uint64_t bits = reinterpret_cast<uintptr_t>(block) >> 3;
    return static_cast<uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

RecordedHandle *FindEntry(const void *block) {
    if (g_recordedSize == 0 || block == nullptr) return nullptr;
    const uint32_t mask = g_recordedSize - 1;
    for (uint32_t i = EntryIndex(block, mask);; i = (i + 1) & mask) {
        RecordedHandle &entry = g_recorded[i];
        if (entry.block == block) return &entry;
        if (entry.block == nullptr) return nullptr;
    }
}

void PlaceEntry(RecordedHandle *table, uint32_t size, const void *block, const Handle &handle) {
    const uint32_t mask = size - 1;
    uint32_t i = EntryIndex(block, mask);
    while (table[i].block != nullptr && table[i].block != block) i = (i + 1) & mask;
    if (table[i].block == nullptr) ++g_recordedCount;
    table[i] = RecordedHandle{block, handle};
}

// Moves the entries into a table of the given size.
bool GrowEntries(uint32_t size) {
    auto *table = static_cast<RecordedHandle *>(S->host_alloc(sizeof(RecordedHandle) * size, HOST_ALLOC_CLEAR, "handles"));
    if (table == nullptr) return false;
    RecordedHandle *const old = g_recorded;
    const uint32_t oldSize = g_recordedSize;
    g_recordedCount = 0;
    for (uint32_t i = 0; i < oldSize; ++i)
        if (old[i].block != nullptr) PlaceEntry(table, size, old[i].block, old[i].handle);
    g_recorded = table;
    g_recordedSize = size;
    if (old != nullptr) S->host_free(old);
    return true;
}

// Records the handle made in block; false when there is no memory for it.
bool RecordHandle(const void *block, const Handle &handle) {
    if (RecordedHandle *entry = FindEntry(block)) {
        entry->handle = handle; // the address of a collected handle, made again
        return true;
    }
    // At most half full, so every probe ends soon.
    if ((g_recordedCount + 1) * 2 > g_recordedSize) {
        const uint32_t size = g_recordedSize == 0 ? 64 : g_recordedSize * 2;
        if (size <= g_recordedSize || !GrowEntries(size)) return false;
    }
    PlaceEntry(g_recorded, g_recordedSize, block, handle);
    return true;
}

void DropRecordedHandles() {
    if (g_recorded != nullptr) S->host_free(g_recorded);
    g_recorded = nullptr;
    g_recordedSize = 0;
    g_recordedCount = 0;
}

// The handle is made: recorded where the host cannot test userdata. With
// no memory to record it, the call fails as when the userdata itself could
// not be had (the object stays with its document, as libHaru made it).
void KeepMadeHandle(VmState *L, const Handle *block) {
    if (g_additions.testUdata != nullptr || RecordHandle(block, *block)) return;
    S->vm_error(L, ERR_MEM);
}

// ---------------------------------------------------------------------------
// Reading handles

[[noreturn]] void RaiseAt(VmState *L, int id, int position) {
    S->host_set_error_int(position);
    S->vm_error(L, id);
    __builtin_unreachable();
}

}  // namespace

// The other kinds only on the way to an error or where libHaru checks the kind.
Ref ReadOtherRef(VmState *L, int position, HandleRule rule) {
    const int type = S->vm_type(L, position);
    if (type == VM_TNIL) return Ref{nullptr, 0, 0, rule.kind, position};
    if (type != VM_TUSERDATA) RaiseAt(L, g_errors.handleExpected, position);
    const Handle *block = nullptr;
    if (g_additions.testUdata != nullptr) {
        for (int k = 0; block == nullptr && k < kKindCount; ++k)
            if (k != static_cast<int>(rule.kind)) block = BlockOf(L, position, static_cast<Kind>(k));
    } else {
        block = RecordedHandleAt(L, position);
    }
    if (block == nullptr) RaiseAt(L, g_errors.notAHandle, position);
    if (rule.strict && block->kind != rule.kind) RaiseAt(L, g_errors.wrongHandle, position);
    // libHaru's page and font checks would read past a destination.
    if (block->kind == Kind::Dest && (rule.kind == Kind::Page || rule.kind == Kind::Font))
        return Ref{NoPageOrFont(), block->slot, block->generation, block->kind, position};
    return Ref{block->object, block->slot, block->generation, block->kind, position};
}

const Handle *RecordedHandleAt(VmState *L, int position) {
    if (S->vm_type(L, position) != VM_TUSERDATA) return nullptr;
    const RecordedHandle *entry = FindEntry(S->vm_touserdata(L, position));
    return entry != nullptr ? &entry->handle : nullptr;
}

Handle *DocumentHandleAt(VmState *L, int position) {
    void *block = S->vm_touserdata(L, position);
    if (g_additions.testUdata != nullptr) return static_cast<Handle *>(block);
    RecordedHandle *entry = FindEntry(block);
    return entry != nullptr ? &entry->handle : nullptr;
}

void *LiveDocument(const Ref &ref) {
    const DocumentSlot *s = SlotOf(ref);
    if (s == nullptr || s->state != SlotState::Live || s->broken) return nullptr;
    return s->doc;
}

// Only a Live slot is marked. GiveBackSlot clears the flag, so the slot's next document does not
// inherit it.
void BreakDocument(uint32_t slot) {
    if (slot < g_slotCount && g_slots[slot].state == SlotState::Live) g_slots[slot].broken = true;
}

void PushNewDocument(VmState *L, void *(*make)()) {
    auto *block = static_cast<Handle *>(S->vm_newuserdata(L, sizeof(Handle)));
    *block = Handle{nullptr, kHandleMark, Kind::Doc, 0, 0};
    S->vm_getmetatable(L, kTypeNames[static_cast<int>(Kind::Doc)]);
    S->vm_setmetatable(L, -2);
    // Recorded (where the host needs that) while it names no document, so
    // the document is made only once its handle is sure to be known.
    if (g_additions.testUdata == nullptr && !RecordHandle(block, *block)) {
        S->vm_settop(L, -2);
        S->vm_pushnil(L);
        return;
    }
    const uint32_t slot = TakeSlot();
    const unsigned long refusals = RuntimeRefusals();
    void *doc = slot == kNoSlot ? nullptr : make();
    // A document made partly from the memory reserve is not handed out; the
    // command raises libHaru's memory error.
    if (doc != nullptr && RuntimeRefusals() != refusals) {
        HPDF_Free(static_cast<HPDF_Doc>(doc));
        doc = nullptr;
    }
    if (doc == nullptr) {
        if (slot != kNoSlot) GiveBackSlot(slot);
        S->vm_settop(L, -2);
        S->vm_pushnil(L);
        return;
    }
    DocumentSlot &s = g_slots[slot];
    s.doc = static_cast<HPDF_Doc>(doc);
    s.state = SlotState::Live;
    ++g_liveCount;
    *block = Handle{doc, kHandleMark, Kind::Doc, slot, s.generation};
    if (g_additions.testUdata == nullptr)
        if (RecordedHandle *entry = FindEntry(block)) entry->handle = *block;
}

// Still answers for a broken document, unlike LiveDocument. The result points into the slot array,
// so it must not be kept across a GrowSlots, which moves the array.
TempFileNode **TempFilesOf(const Ref &document) {
    const DocumentSlot *s = SlotOf(document);
    if (s == nullptr || s->state != SlotState::Live) return nullptr;
    return &g_slots[document.slot].tempFiles;
}

void FreeAllDocuments() {
    for (uint32_t slot = 0; slot < g_slotCount; ++slot)
        if (g_slots[slot].state != SlotState::Free) FreeSlotDocument(slot);
    if (g_slots != nullptr) S->host_free(g_slots);
    g_slots = nullptr;
    g_slotCount = 0;
    g_firstFree = kNoSlot;
    g_liveCount = 0;
    g_dyingCount = 0;
    DropRecordedHandles();
}

uint32_t LiveDocumentCount() { return g_liveCount; }

void PushHandle(VmState *L, void *object, Kind kind, const Ref &owner) {
    if (object == nullptr || !owner.present()) {
        S->vm_pushnil(L);
        return;
    }
    auto *block = static_cast<Handle *>(S->vm_newuserdata(L, sizeof(Handle)));
    *block = Handle{object, kHandleMark, kind, owner.slot, owner.generation};
    S->vm_getmetatable(L, kTypeNames[static_cast<int>(kind)]);
    S->vm_setmetatable(L, -2);
    KeepMadeHandle(L, block);
}

// ---------------------------------------------------------------------------
// Numbers

int32_t ToInt32(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it. The
    // limits guard the cast likewise: 3e9 gives INT32_MAX, while -2.7 passes through and becomes
    // -2.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value); // truncates toward zero
}

int32_t CheckInteger(VmState *L, int position) { return ToInt32(S->vm_checknumber(L, position)); }

int32_t ToInteger(VmState *L, int index) { return ToInt32(S->vm_tonumber(L, index)); }


