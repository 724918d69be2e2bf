#include "binding/handles.h"

#include <cmath>

#include "binding/errors.h"

namespace {

const char *const kTypeNames[kKindCount] = {
    "leafpress.tsm.annot",   "leafpress.tsm.dest",    "leafpress.tsm.doc",
    "leafpress.tsm.encoder", "leafpress.tsm.extgs",   "leafpress.tsm.font",
    "leafpress.tsm.image",   "leafpress.tsm.outline", "leafpress.tsm.page",
    "leafpress.tsm.xobject", "leafpress.tsm.embeddedfile",
};

// Live document handles, newest first. Documents are few, so a walk is
// cheaper than any index.
Handle *g_liveDocuments = nullptr;
uint64_t g_nextSerial = 1;

Handle *FindDocument(uint64_t serial) {
    for (Handle *document = g_liveDocuments; document != nullptr; document = document->nextLive)
        if (document->serial == serial) return document;
    return nullptr;
}

[[noreturn]] void RaiseAt(VmState *L, int id, int position) {
    S->host_set_error_int(position);
    S->vm_error(L, id);
    __builtin_unreachable();
}

// The kind of the userdata at a position, trying the expected kind first;
// false when it is no Leafpress handle.
bool FindKind(VmState *L, int position, Kind expected, Kind *found) {
    if (S->vm_isudata(L, position, kTypeNames[static_cast<int>(expected)])) {
        *found = expected;
        return true;
    }
    for (int k = 0; k < kKindCount; ++k) {
        if (k == static_cast<int>(expected)) continue;
        if (S->vm_isudata(L, position, kTypeNames[k])) {
            *found = static_cast<Kind>(k);
            return true;
        }
    }
    return false;
}

Handle *CheckBlock(VmState *L, int position, Kind expected, bool strict) {
    const int type = S->vm_type(L, position);
    if (type == VM_TNIL) return nullptr;
    if (type != VM_TUSERDATA) RaiseAt(L, g_errors.handleExpected, position);
    Kind kind;
    if (!FindKind(L, position, expected, &kind)) RaiseAt(L, g_errors.notAHandle, position);
    if (strict && kind != expected) RaiseAt(L, g_errors.wrongHandle, position);
    return static_cast<Handle *>(S->vm_touserdata(L, position));
}

void *ObjectOf(Handle *handle, Owner *owner) {
    if (owner) owner->document = nullptr;
    if (handle == nullptr) return nullptr;
    Handle *document = handle->kind == Kind::Doc ? (handle->object ? handle : nullptr)
                                                 : FindDocument(handle->serial);
    if (document == nullptr) return nullptr;
    if (owner) owner->document = document;
    return handle->object;
}

}  // namespace

static Handle *NewHandle(VmState *L, void *object, Kind kind, uint64_t serial) {
    auto *handle = static_cast<Handle *>(S->vm_newuserdata(L, sizeof(Handle)));
    *handle = Handle{object, nullptr, serial, kind, nullptr, nullptr};
    S->vm_getmetatable(L, kTypeNames[static_cast<int>(kind)]);
    S->vm_setmetatable(L, -2);
    return handle;
}

void PushHandle(VmState *L, void *object, Kind kind, const Owner &owner) {
    if (object == nullptr || owner.document == nullptr) {
        S->vm_pushnil(L);
        return;
    }
    NewHandle(L, object, kind, owner.document->serial);
}

void PushDocumentHandle(VmState *L, void *doc) {
    if (doc == nullptr) {
        S->vm_pushnil(L);
        return;
    }
    Handle *handle = NewHandle(L, doc, Kind::Doc, g_nextSerial++);
    handle->nextLive = g_liveDocuments;
    if (g_liveDocuments) g_liveDocuments->prevLive = handle;
    g_liveDocuments = handle;
}

void ForgetDocument(Handle *document) {
    if (document->object == nullptr) return;
    if (document->prevLive) document->prevLive->nextLive = document->nextLive;
    else if (g_liveDocuments == document) g_liveDocuments = document->nextLive;
    if (document->nextLive) document->nextLive->prevLive = document->prevLive;
    document->nextLive = document->prevLive = nullptr;
}

void *CheckHandle(VmState *L, int position, Owner *owner) {
    return ObjectOf(CheckBlock(L, position, Kind::Page, false), owner);
}

void *CheckHandleOf(VmState *L, int position, Kind kind, Owner *owner) {
    return ObjectOf(CheckBlock(L, position, kind, true), owner);
}

void *CheckOwnHandleOf(VmState *L, int position, Kind kind, const Owner &acting, unsigned long refusal,
                       bool *refused) {
    Owner owner;
    void *object = CheckHandleOf(L, position, kind, &owner);
    *refused = object != nullptr && owner.document != acting.document;
    if (*refused) {
        RaiseHaruError(static_cast<HPDF_Doc>(acting.doc()), refusal);
        return nullptr;
    }
    return object;
}

bool HandleIsOf(VmState *L, int position, Kind kind) {
    return S->vm_isudata(L, position, kTypeNames[static_cast<int>(kind)]) != 0;
}

int32_t ToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value); // truncates toward zero
}

int32_t CheckInteger(VmState *L, int position) { return ToInt32(S->vm_checknumber(L, position)); }

int32_t ToInteger(VmState *L, int index) { return ToInt32(S->vm_tonumber(L, index)); }

void PushInteger(VmState *L, int32_t value) { S->vm_pushnumber(L, value); }

void PushStatus(VmState *L, unsigned long status) {
    PushInteger(L, static_cast<int32_t>(static_cast<uint32_t>(status)));
}
