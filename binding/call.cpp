#include "binding/call.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <hpdf.h>

#include "binding/errors.h"
#include "compat/compat.h"

// The records of the calls in progress (binding/call.h), innermost last.
struct CallStack {
    static constexpr int kDepth = kCallDepth;
    static inline int &depth = g_callDepth;

    static Call &At(int index) { return CallRecord(index); }
    // Called once the record is off the stack (depth is at or below its
    // index), so it no longer counts as holding its documents. Releasing
    // can free a document, which deletes files through the host, where a
    // nested command may take this very record: copy first.
    static void Release(Call &call) {
        const int count = call.heldCount_;
        call.heldCount_ = 0;
        if (count == 0 || g_dyingCount == 0) return;
        uint32_t held[Call::kMaxHeld];
        std::memcpy(held, call.held_, sizeof(uint32_t) * count);
        for (int i = 0; i < count; ++i) ReleaseDocument(held[i]);
    }
    static bool Holds(uint32_t slot) {
        for (int index = 0; index < depth; ++index) {
            const Call &call = At(index);
            for (int i = 0; i < call.heldCount_; ++i)
                if (call.held_[i] == slot) return true;
        }
        return false;
    }
    // Drops the records above index: commands that left by a long jump.
    static void DropAbove(int index) {
        while (depth > index + 1) Release(At(--depth));
    }
};

Call *EnterCallSlowly(VmState *L, const void *frame) {
    while (CallStack::depth > 0 && CallStack::At(CallStack::depth - 1).frame_ <= frame)
        CallStack::Release(CallStack::At(--CallStack::depth));
    if (CallStack::depth == CallStack::kDepth) {
        S->host_set_error_string("Calls nest too deeply");
        S->vm_error(L, g_errors.message);
    }
    const int index = CallStack::depth++;
    return new (g_callRecords[index]) Call(L, frame, index);
}

int FinishCall(Call &call, int answer) {
    const int index = call.index_;
    CallStack::DropAbove(index);
    CallStack::depth = index;
    // libHaru's memory ran out in the call and the reserve stood in: its
    // documents may hold half-built objects now.
    if (RuntimeRefusals() != call.refusals_) {
        for (int i = 0; i < call.heldCount_; ++i) BreakDocument(call.held_[i]);
        if (!call.failed_) {
            call.failed_ = true;
            call.code_ = HPDF_FAILD_TO_ALLOC_MEM;
            call.detail_ = 0;
        }
    }
    const bool failed = call.failed_;
    const uint32_t code = call.code_, detail = call.detail_;
    VmState *L = call.L;
    // Releasing can free a document whose handle went during the call.
    CallStack::Release(call);
    if (failed) {
        char message[256];
        FormatHaruError(message, sizeof message, code, detail);
        S->host_set_error_string(message);
        S->vm_error(L, g_errors.message);
    }
    return answer;
}

// libHaru's codes are wider than 32 bits here; details can be floats or
// negative values cast to HPDF_STATUS, so only their low 32 bits are kept.
void RecordHaruError(unsigned long code, unsigned long detail) {
    if (CallStack::depth == 0) return;
    Call &call = CallStack::At(CallStack::depth - 1);
    if (call.failed_) return;
    call.failed_ = true;
    call.code_ = static_cast<uint32_t>(code);
    call.detail_ = static_cast<uint32_t>(detail);
}

namespace {

bool HostAllowsRaising() {
    int allowed = 1;
    const TessaryTag query[] = {{QUERY_RAISE_ERRORS, &allowed}, {0, nullptr}};
    S->host_query(query);
    return allowed != 0;
}

}  // namespace

void HaruErrorHandler(HPDF_STATUS code, HPDF_STATUS detail, void *) {
    if (S == nullptr || !HostAllowsRaising()) return;
    RecordHaruError(code, detail);
}

void FreeDocumentHandle(Handle *document) {
    if (document == nullptr || document->object == nullptr) return;
    const Ref ref{document->object, document->slot, document->generation, Kind::Doc, 1};
    document->object = nullptr;
    if (SlotOf(ref) == nullptr || g_slots[ref.slot].state != SlotState::Live) return;
    if (CallStack::Holds(ref.slot)) {
        g_slots[ref.slot].state = SlotState::Dying;
        ++g_dyingCount;
    } else {
        FreeSlotDocument(ref.slot);
    }
}

void ReleaseDocument(uint32_t slot) {
    if (slot >= g_slotCount || g_slots[slot].state != SlotState::Dying || CallStack::Holds(slot)) return;
    --g_dyingCount;
    FreeSlotDocument(slot);
}

void Call::ReadAfterResolve() {
    std::fputs("leafpress: an argument was read after the handles were resolved\n", stderr);
    std::abort();
}

int32_t Call::OptInteger(int position, int32_t fallback) {
    ReadingOrStop();
    return IsAbsent(position) ? fallback : CheckInteger(L, position);
}

void Call::RefuseZeroByte(int position) {
    char message[96];
    std::snprintf(message, sizeof message, "Text in argument %d holds a zero byte, which libHaru cannot take",
                  position);
    S->host_set_error_string(message);
    S->vm_error(L, g_errors.message);
    __builtin_unreachable();
}

const char *Call::OptText(int position, const char *fallback) {
    return IsAbsent(position) ? fallback : Text(position);
}

const char *Call::Bytes(int position, size_t *length) {
    ReadingOrStop();
    return S->vm_checkstring(L, position, length);
}

const char *Call::FileName(int position) {
    ReadingOrStop();
    return S->vm_checkfilename(L, position);
}

TessaryId Call::Identifier(int position) {
    ReadingOrStop();
    TessaryId id{};
    S->vm_checkid(L, position, &id);
    return id;
}

const void *Call::Memory(int position) {
    ReadingOrStop();
    S->vm_checktype(L, position, VM_TLIGHTUSERDATA);
    const void *block = S->vm_touserdata(L, position);
    if (block == nullptr) {
        char message[96];
        std::snprintf(message, sizeof message, "Memory block in argument %d is a null pointer", position);
        S->host_set_error_string(message);
        S->vm_error(L, g_errors.message);
    }
    return block;
}

int Call::ArgumentCount() {
    ReadingOrStop();
    return S->vm_gettop(L);
}

bool Call::IsAbsent(int position) {
    ReadingOrStop();
    return S->vm_type(L, position) <= VM_TNIL;
}

void Call::DropCallsAbove() {
    CallStack::DropAbove(index_);
    CallStack::depth = index_ + 1;
}

// Its libHaru state can no longer be trusted: refused as libHaru refuses
// work once its memory ran out.
void Call::RefuseBroken() {
    if (failed_) return;
    failed_ = true;
    code_ = HPDF_FAILD_TO_ALLOC_MEM;
    detail_ = 0;
}

void Call::Refuse(void *doc, unsigned long code, unsigned long detail) {
    RaiseThroughDocument(static_cast<HPDF_Doc>(doc), code, detail);
}

void Call::RefuseInstead(void *doc, unsigned long code, unsigned long detail) {
    failed_ = false;
    Refuse(doc, code, detail);
}

bool Call::failed() const { return failed_; }
