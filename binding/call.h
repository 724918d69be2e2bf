// The call in progress: every command runs through Command<Body>, which
// gives its body a Call.
//
// A body reads its arguments through the Call first (handles as Refs), then
// turns its Refs into libHaru pointers with Call::Object, then calls libHaru
// and pushes its results. Object() closes the reading: a read after it is a
// fault of the body and stops the process, so the wrong order cannot pass
// the tests unseen. From Object() to the end of the call, every document it
// resolved stays allocated, even if a collection frees its handle.
//
// libHaru reports an error by calling the document's error handler inside
// the failing call. The handler records the first error of the call in
// progress; the wrapper raises it once the body has returned and released
// what it held, on the interpreter state of that call.
//
// Call records live in a fixed stack in plugin memory, not in C frames: a
// command run by a finalizer during another one may leave by a long jump,
// and its record must not be mistaken for the outer call's afterwards. Each
// record keeps the C frame address of its command, so records of commands
// that are no longer on the C stack are found and dropped (an enclosing
// command's frame always lies above the frames it calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include <hpdf.h>

#include "binding/handles.h"
#include "runtime/runtime.h"

// The number of calls in progress (binding/call.cpp keeps their records).
inline int g_callDepth = 0;

class Call {
public:
    VmState *const L;

    // ---- reading (before Object) ----
    // Readers that take Checked = false are for bodies whose reads come
    // before their Object() by construction (the rows of binding/method.h).
    template <bool Checked = true>
    [[gnu::always_inline]] Ref Handle(int position, HandleRule rule) {
        if constexpr (Checked) ReadingOrStop();
        return ReadRef(L, position, rule);
    }
    template <bool Checked = true>
    double Number(int position) {
        if constexpr (Checked) ReadingOrStop();
        return S->vm_checknumber(L, position);
    }
    double OptNumber(int position, double fallback) {
        ReadingOrStop();
        return S->vm_optnumber(L, position, fallback);
    }
    // A number as libHaru's single-precision real (ToReal).
    template <bool Checked = true>
    float Real(int position) { return ToReal(Number<Checked>(position)); }
    template <bool Checked = true>
    int32_t Integer(int position) {
        if constexpr (Checked) ReadingOrStop();
        return CheckInteger(L, position);
    }
    int32_t OptInteger(int position, int32_t fallback);
    // A text libHaru takes as a C string: one holding a zero byte is refused
    // (libHaru would silently drop what follows it).
    template <bool Checked = true>
    const char *Text(int position) {
        if constexpr (Checked) ReadingOrStop();
        size_t length = 0;
        const char *text = S->vm_checkstring(L, position, &length);
        if (__builtin_strlen(text) != length) [[unlikely]] RefuseZeroByte(position);
        return text;
    }
    const char *OptText(int position, const char *fallback);
    // Bytes with their length, for the methods that take both.
    const char *Bytes(int position, size_t *length);
    // A file name: refused by the host when empty or holding a zero byte.
    const char *FileName(int position);
    // A host object identifier (a brush, say), as the host reads it.
    TessaryId Identifier(int position);
    // A memory block of the host, given as a light userdata: any other value
    // fails with the host's type error, a null pointer with an error of its
    // own (libHaru would read from address 0).
    const void *Memory(int position);
    int ArgumentCount();
    bool IsAbsent(int position); // absent or nil

    // ---- resolving ----
    // The libHaru object a Ref names, or null for nil and for an object of
    // a freed document. The first call closes the reading.
    // Checked = false: the reading was closed by Begin<false>() before.
    template <class T, bool Checked = true>
    [[gnu::always_inline]] T Object(const Ref &ref) {
        return static_cast<T>(Resolve<Checked>(ref));
    }
    template <bool Checked = true>
    [[gnu::always_inline]] void *Resolve(const Ref &ref) {
        if constexpr (Checked) Begin();
        bool broken = false;
        void *object = ResolveObject(ref, &broken);
        if (object != nullptr) Hold(ref.slot);
        else if (broken) RefuseBroken();
        return object;
    }
    // Closes the reading without resolving anything (bodies with no handle).
    // Checked = false: for bodies that close it once, by construction.
    template <bool Checked = true>
    [[gnu::always_inline]] void Begin() {
        if constexpr (Checked)
            if (!reading_) return;
        reading_ = false;
        refusals_ = RuntimeRefusals(); // refusals in commands run during the reading are theirs
        // From here on this call is the innermost one: records above it
        // belong to commands that left by a long jump while it read.
        if (g_callDepth != index_ + 1) [[unlikely]] DropCallsAbove();
    }

    // ---- errors ----
    // Reports an error through a document as libHaru reports its own: the
    // code is recorded in the document and this call raises it.
    void Refuse(void *doc, unsigned long code, unsigned long detail = 0);
    // The same in place of what the call recorded so far: the cause, where
    // libHaru reported a consequence of it.
    void RefuseInstead(void *doc, unsigned long code, unsigned long detail);
    bool failed() const;
    // The host's refusals of libHaru memory so far are answered by the body
    // itself (pdf.CreateDocument answers nil), not by a memory error.
    void AcceptRefusals() { refusals_ = RuntimeRefusals(); }

private:
    friend struct CallStack;
    Call(VmState *state, const void *frame, int index)
        : L(state), frame_(frame), index_(index), refusals_(RuntimeRefusals()) {}
    Call(const Call &) = delete;
    static constexpr int kMaxHeld = 6;
    const void *frame_; // the C frame of the command
    int index_;         // in the stack of calls
    unsigned long refusals_; // the host's refusals of libHaru memory before libHaru was called
    uint32_t code_ = 0, detail_ = 0;
    bool failed_ = false;
    bool reading_ = true;
    int heldCount_ = 0;
    uint32_t held_[kMaxHeld];
    void ReadingOrStop() {
        if (!reading_) [[unlikely]] ReadAfterResolve();
    }
    [[noreturn]] static void ReadAfterResolve();
    [[noreturn]] void RefuseZeroByte(int position);
    void DropCallsAbove();
    void Hold(uint32_t slot) {
        if (heldCount_ == 0) [[likely]] {
            held_[0] = slot;
            heldCount_ = 1;
            return;
        }
        for (int i = 0; i < heldCount_; ++i)
            if (held_[i] == slot) return;
        if (heldCount_ == kMaxHeld) [[unlikely]] return; // no body resolves that many documents
        held_[heldCount_++] = slot;
    }
    void RefuseBroken();

public:
    // The usual end of a call, inline: no error to raise, no record left
    // above this one, no Free waiting for a call to end.
    [[gnu::always_inline]] bool FinishesQuietly() {
        if (failed_ || g_callDepth != index_ + 1 || RuntimeRefusals() != refusals_ || g_dyingCount != 0) return false;
        g_callDepth = index_;
        return true;
    }
    friend void RecordHaruError(unsigned long code, unsigned long detail);
    friend int FinishCall(Call &call, int answer);
    friend Call *EnterCall(VmState *L, const void *frame);
    friend Call *EnterCallSlowly(VmState *L, const void *frame);
};

// The records of the calls in progress, innermost last. Lua refuses C calls
// nested deeper than about 200, so this depth is never the limit in practice.
constexpr int kCallDepth = 256;
alignas(Call) inline unsigned char g_callRecords[kCallDepth][sizeof(Call)];
inline Call &CallRecord(int index) { return *reinterpret_cast<Call *>(g_callRecords[index]); }

// EnterCall's way when records are to be dropped or the stack is full.
Call *EnterCallSlowly(VmState *L, const void *frame);

// Starts a call: drops records of commands no longer on the C stack and
// takes the next record. Raises when calls nest beyond the stack's depth.
[[gnu::always_inline]] inline Call *EnterCall(VmState *L, const void *frame) {
    const int index = g_callDepth;
    if ((index > 0 && CallRecord(index - 1).frame_ <= frame) || index == kCallDepth) [[unlikely]]
        return EnterCallSlowly(L, frame);
    g_callDepth = index + 1;
    return new (g_callRecords[index]) Call(L, frame, index);
}
// Ends a call: releases the documents it held (freeing those freed
// meanwhile), restores the outer call, and raises the recorded error.
int FinishCall(Call &call, int answer);
// The handler's side: records code and detail in the call in progress.
void RecordHaruError(unsigned long code, unsigned long detail);

// The error handler given to every document: the first error of the call
// in progress is recorded, unless the host forbids raising.
void HaruErrorHandler(HPDF_STATUS code, HPDF_STATUS detail, void *data);

// Frees the document of the handle block at position 1 (doc:Free, __gc).
// Idempotent. The document goes now, or, while a call in progress holds
// it, when the last of them ends, so libHaru never works on a freed
// document: the calls keep their documents in their records, and only a
// Free looks through them.
void FreeDocumentHandle(Handle *document);
// Frees a document whose Free waited, once no call in progress holds it.
void ReleaseDocument(uint32_t slot);

template <int (*Body)(Call &)>
int Command(VmState *L) {
    Call &call = *EnterCall(L, __builtin_frame_address(0));
    const int answer = Body(call);
    if (call.FinishesQuietly()) return answer;
    return FinishCall(call, answer);
}
