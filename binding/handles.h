// Script handles for libHaru objects.
//
// A handle is the block of a full userdata. Document handles are the anchor
// of their document: while a document lives its handle block is linked into
// the list of live documents. Every other handle names its document by the
// serial number the document got at creation, so once the document is freed
// the handle finds no document and acts as a null object without touching
// freed memory.
#pragma once

#include <cstdint>

#include "binding/state.h"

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

struct Handle {
    void *object;            // the libHaru object; null once a document handle was freed
    TempFileNode *tempFiles; // document handles only
    uint64_t serial;         // the owning document's serial
    Kind kind;
    // Document handles only: the list of live documents.
    Handle *nextLive;
    Handle *prevLive;
};

// The document an object belongs to, as the method acting on it knows it.
struct Owner {
    Handle *document = nullptr; // the live document handle, or null
    void *doc() const { return document ? document->object : nullptr; }
};

// Pushes a new handle for object (nil for null) of the given kind,
// belonging to owner's document.
void PushHandle(VmState *L, void *object, Kind kind, const Owner &owner);
// Pushes a new document handle and links it into the live list.
void PushDocumentHandle(VmState *L, void *doc);
// Unlinks a document handle from the live list (its object is freed next).
void ForgetDocument(Handle *document);

// The object at a position, null for nil or for an object whose document is
// gone. Any kind passes: libHaru decides.
void *CheckHandle(VmState *L, int position, Owner *owner = nullptr);

// As CheckHandle, but a handle of another kind raises "Unexpected HPDF handle
// type in argument %d!". For positions where libHaru does not check the kind.
void *CheckHandleOf(VmState *L, int position, Kind kind, Owner *owner = nullptr);

// As CheckHandleOf, for positions where libHaru does not compare owners: an
// object of another document than the acting one would dangle once that
// document is freed, so it is refused the way libHaru refuses a wrong
// object there: `refusal` is recorded and raised through the acting
// document's error handler, and *refused is set (the caller then answers as
// libHaru answers that failure, without calling it).
void *CheckOwnHandleOf(VmState *L, int position, Kind kind, const Owner &acting, unsigned long refusal,
                       bool *refused);

// Whether the value at a position is a handle of the given kind.
bool HandleIsOf(VmState *L, int position, Kind kind);

// Integer conversions: truncation toward zero, clamped to 32 bits, NaN is 0.
int32_t ToInt32(double value);
int32_t CheckInteger(VmState *L, int position);
int32_t ToInteger(VmState *L, int index);
void PushInteger(VmState *L, int32_t value);
// libHaru's status codes are wider than 32 bits here; all of them fit in 32.
void PushStatus(VmState *L, unsigned long status);
