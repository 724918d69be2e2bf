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

#include "binding/handles.h"

class Call {
public:
    VmState *const L;

    // ---- reading (before Object) ----
    Ref Handle(int position, HandleRule rule);
    double Number(int position);
    double OptNumber(int position, double fallback);
    int32_t Integer(int position);
    int32_t OptInteger(int position, int32_t fallback);
    // A text libHaru takes as a C string: one holding a zero byte is refused
    // (libHaru would silently drop what follows it).
    const char *Text(int position);
    const char *OptText(int position, const char *fallback);
    // Bytes with their length, for the methods that take both.
    const char *Bytes(int position, size_t *length);
    // A file name: refused by the host when empty or holding a zero byte.
    const char *FileName(int position);
    int ArgumentCount();
    bool IsAbsent(int position); // absent or nil

    // ---- resolving ----
    // The libHaru object a Ref names, or null for nil and for an object of
    // a freed document. The first call closes the reading.
    template <class T>
    T Object(const Ref &ref) {
        return static_cast<T>(Resolve(ref));
    }
    void *Resolve(const Ref &ref);
    // Closes the reading without resolving anything (bodies with no handle).
    void Begin();

    // ---- errors ----
    // Reports an error through a document as libHaru reports its own: the
    // code is recorded in the document and this call raises it.
    void Refuse(void *doc, unsigned long code, unsigned long detail = 0);
    bool failed() const;

private:
    friend struct CallStack;
    explicit Call(VmState *state) : L(state) {}
    Call(const Call &) = delete;
    static constexpr int kMaxHeld = 6;
    const void *frame_ = nullptr; // the C frame of the command
    uint32_t code_ = 0, detail_ = 0;
    bool failed_ = false;
    bool reading_ = true;
    int heldCount_ = 0;
    uint32_t held_[kMaxHeld] = {};
    void ReadingOrStop();
    friend void RecordHaruError(unsigned long code, unsigned long detail);
    friend int FinishCall(Call &call, int answer);
    friend Call *EnterCall(VmState *L, const void *frame);
};

// Starts a call: drops records of commands no longer on the C stack and
// takes the next record. Raises when calls nest beyond the stack's depth.
Call *EnterCall(VmState *L, const void *frame);
// Ends a call: releases the documents it held (freeing those freed
// meanwhile), restores the outer call, and raises the recorded error.
int FinishCall(Call &call, int answer);
// The handler's side: records code and detail in the call in progress.
void RecordHaruError(unsigned long code, unsigned long detail);

template <int (*Body)(Call &)>
int Command(VmState *L) {
    Call &call = *EnterCall(L, __builtin_frame_address(0));
    return FinishCall(call, Body(call));
}
