// The "pdf" library.
#include <cstring>

#include "binding/errors.h"
#include "binding/method.h"
#include "runtime/runtime.h"

namespace {

// Answers 1 when the file starts with "%PDF".
int IsPDF(Call &call) {
    const char *name = call.FileName(1);
    call.Begin();
    HostFile *file = S->host_fopen(name, HOST_FILE_READ);
    if (file == nullptr) {
        // While openDocument is 0 there is no code to return, so the method ends with no result;
        // otherwise the file name is set as the error string before the code goes back.
        if (g_errors.openDocument == 0) return 0;
        S->host_set_error_string(name);
        return g_errors.openDocument;
    }
    char start[4] = {};
    const long got = S->host_fread(file, start, 4);
    S->host_fclose(file);
    // The count is tested first, so a three-byte file holding "%PD" answers 0 without a
    // comparison. Only the opening bytes matter: "%PDF" followed by anything gives 1, and a single
    // byte ahead of it gives 0.
    PushInteger(call.L, got == 4 && std::memcmp(start, "%PDF", 4) == 0 ? 1 : 0);
    return 1;
}

// libHaru's memory comes from the host through both allocation hooks.
void *NewDocument() {
    const HaruHooks hooks = HaruMemoryHooks();
    // With a pool size of 0 libHaru calls the hooks for each allocation instead of carving blocks
    // from a pool of its own.
    return HPDF_NewEx(HaruErrorHandler, hooks.alloc, hooks.free, 0, nullptr);
}

int CreateDocument(Call &call) {
    call.Begin();
    // NewDocument is passed uncalled, so creation runs under PushNewDocument's control.
    PushNewDocument(call.L, NewDocument);
    call.AcceptRefusals(); // a document libHaru could not make without the reserve is nil
    return 1;
}

int GetVersion(Call &call) {
    call.Begin();
    S->vm_pushstring(call.L, HPDF_GetVersion());
    return 1;
}

}  // namespace

using namespace describe;

// C++ wants an explicit specialization declared before any use that would instantiate it, so the
// descriptions stay above the method table.
template <>
inline constexpr auto kDescribed<IsPDF> =
    Describe(Takes(FileName()), Answers(Note(Integer(), "1 when the file starts with \"%PDF\", else 0")),
             "a file that cannot be opened raises \"Error opening PDF document FILE\"");
template <>
inline constexpr auto kDescribed<CreateDocument> =
    Describe(Takes(), Answers(Note(OrNil(HandleOf(Kind::Doc)), "nil when libHaru cannot make one")));
template <>
inline constexpr auto kDescribed<GetVersion> = Describe(Takes(), Answers(Note(Text(), "libHaru's version")));

namespace {

constexpr MethodRow kPdfMethods[] = {
    {"IsPDF", Method<IsPDF>, "ok=pdf.IsPDF(f$) -- check if file is a valid PDF document"},
    {"CreateDocument", Method<CreateDocument>, "doc=pdf.CreateDocument() -- create a new PDF document"},
    {"GetVersion", Method<GetVersion>, "ver$=pdf.GetVersion() -- get libHaru version"},
};

}  // namespace

// The table is a template argument, so kPdfMethods has to remain a compile-time constant with
// static storage.
const LibraryTable kPdfLibrary = LibraryOf<kPdfMethods>("pdf");
