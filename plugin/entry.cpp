// The plugin header, the twelve entry points and the plugin record.
#include <cstring>

#include "binding/handles.h"
#include "binding/errors.h"
#include "runtime/runtime.h"
#include "plugin/plugin.h"

namespace {

// Read by the system's version tools, never by code.
[[gnu::used]] const char kVersionString[] = "$VER: leafpress.tsm 2.0 (22.03.26) [Linux]";

// A library's position here is the index the host passes to SetCurrentLibrary. GetConstants
// answers for index 0 alone, so the library that carries the constants has to stay first.
const LibraryTable *const kLibraries[] = {
    &kPdfLibrary,  &kDocLibrary,      &kPageLibrary,    &kImageLibrary,     &kFontLibrary,
    &kOutlineLibrary, &kEncoderLibrary, &kExtGStateLibrary, &kAnnotLibrary, &kDestLibrary,
};
constexpr int kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];

// The selection that GetBaseTable, GetCommands, GetHelpStrings and GetConstants all read. They
// take no index themselves, so the host must select a library before it asks for its tables.
int g_currentLibrary = 0;

// Both range tests compare as unsigned, so a negative index is out of range.
const LibraryTable *CurrentLibrary() {
    // With ten libraries, 9 is the last index accepted. For 10 or -1 the null passes on through
    // the getters, so the host sees a null table instead of a read past the array.
    if (static_cast<unsigned>(g_currentLibrary) >= static_cast<unsigned>(kLibraryCount)) return nullptr;
    return kLibraries[g_currentLibrary];
}

void IgnoreHook(void *) {}

// The 19 texts, in registration order. Only some are raised; all are
// registered so the host's ids stay in the order it expects.
void RegisterErrors() {
    g_errors.openDocument = S->host_register_error("Error opening PDF document %s");
    S->host_register_error("Cannot create PDF document!");
    S->host_register_error("PDF document is empty!");
    S->host_register_error("Cannot find specified PDF document!");
    S->host_register_error("Error loading page!");
    S->host_register_error("Page number is out of range!");
    S->host_register_error("Cannot close PDF while there are brush references to it!");
    g_errors.handleExpected = S->host_register_error("Handle expected in argument %d!");
    g_errors.notAHandle = S->host_register_error("HPDF handle expected in argument %d!");
    g_errors.wrongHandle = S->host_register_error("Unexpected HPDF handle type in argument %d!");
    g_errors.dashTable = S->host_register_error("Dash table must have 0 to 8 elements!");
    // A bare %s lets a finished text be raised as the argument, so percent signs inside it are not
    // read as conversions.
    g_errors.message = S->host_register_error("%s");
    g_errors.brushData = S->host_register_error("Error obtaining graphics data from brush!");
    S->host_register_error("Cannot find specified PDF page!");
    S->host_register_error("You need to load the page's text first!");
    S->host_register_error("Specified character is out of range!");
    S->host_register_error("Error starting find!");
    S->host_register_error("Find hasn't been initiated yet!");
    S->host_register_error("Error converting coordinates!");
}

// Overwrites host_version and host_revision, which hold the host's own version on entry. Whoever
// needs those values must read them first.
void FillRecord(TessaryPluginRecord *record) {
    // The sum of 0x20000, 0x400 and 0x2. GetExtensions is keyed by the same bits: it has answers
    // for 2 and 1024 (0x400), and gives 0 for the third.
    record->capabilities = 0x20402;
    record->plugin_version = 2;
    record->plugin_revision = 0;
    // The same 7.1 that InitPlugin tests for, so change both together.
    record->host_version = 7;
    record->host_revision = 1;
    record->display_name = "Leafpress";
    record->module_name = "leafpress";
    record->author = "The Leafpress developers";
    record->description = "Open, render and create PDF files with Tessary";
    record->copyright = "Copyright (C) 2026 The Leafpress developers";
    record->web_address = "https://leafpress.invalid/";
    // The date and the 2.0 above are repeated in kVersionString and must be kept in step by hand.
    record->date = "22.03.26";
    record->reserved = 0;
    record->help_file = "Leafpress.guide";
}

int InitPlugin(TessaryPluginRecord *record, const TessaryServices *services, const char *) {
    if (!StartRuntime()) return 0;
    const bool recentHost = record->host_version > 7 || (record->host_version == 7 && record->host_revision >= 1);
    FillRecord(record);
    if (!recentHost || services == nullptr) {
        ForgetRecord();
        return 1;
    }
    KeepRecord(services);
    RegisterErrors();
    S->host_install_hook(3, IgnoreHook, nullptr);
    return 1;
}

// Documents whose handles were never collected (a finalizer made them while
// the host closed, or a script took their __gc away) go here, while the
// services still answer.
void ClosePlugin() {
    // S is null after the early return in InitPlugin, so the sweep is skipped. StopRuntime still
    // runs, because StartRuntime succeeded on that path too.
    if (S != nullptr) FreeAllDocuments();
    StopRuntime();
    S = nullptr;
}

const char *GetBaseTable() {
    const LibraryTable *library = CurrentLibrary();
    return library ? library->baseName : nullptr;
}

const TessaryCommand *GetCommands() {
    const LibraryTable *library = CurrentLibrary();
    return library ? library->commands : nullptr;
}

const TessaryHelp *GetHelpStrings() {
    const LibraryTable *library = CurrentLibrary();
    return library ? library->help : nullptr;
}

const TessaryConstant *GetConstants() { return g_currentLibrary == 0 ? kConstantTable : nullptr; }

// What each command of the current library takes and answers; asked for
// only by a host of this project (runtime/signatures.h).
const LeafpressSignature *GetSignatures() {
    const LibraryTable *library = CurrentLibrary();
    return library ? library->signatures : nullptr;
}

int InitLibrary(void *) { return 0; }
void FreeLibrary(void *) {}
int GetLibraryCount() { return kLibraryCount; }
// Takes any value; the range check is made in CurrentLibrary, each time a table is asked for.
void SetCurrentLibrary(int index) { g_currentLibrary = index; }

uint32_t GetExtensions(uint32_t capability) {
    if (capability == 2) return 7;
    if (capability == 1024) return 1;
    return 0;
}

int RequirePlugin(void *) { return 0; }

// The address is held as a plain pointer so that functions of different signatures fit one table.
// The caller must cast it back to the exact type before calling.
struct Entry {
    const char *name;
    void *function;
};

// The null name ends the search in LookupEntry, so new entries go above it.
const Entry kEntries[] = {
    {"InitPlugin", reinterpret_cast<void *>(InitPlugin)},
    {"ClosePlugin", reinterpret_cast<void *>(ClosePlugin)},
    {"GetBaseTable", reinterpret_cast<void *>(GetBaseTable)},
    {"GetCommands", reinterpret_cast<void *>(GetCommands)},
    {"GetConstants", reinterpret_cast<void *>(GetConstants)},
    {"InitLibrary", reinterpret_cast<void *>(InitLibrary)},
    {"FreeLibrary", reinterpret_cast<void *>(FreeLibrary)},
    {"GetLibraryCount", reinterpret_cast<void *>(GetLibraryCount)},
    {"SetCurrentLibrary", reinterpret_cast<void *>(SetCurrentLibrary)},
    {"GetExtensions", reinterpret_cast<void *>(GetExtensions)},
    {"GetHelpStrings", reinterpret_cast<void *>(GetHelpStrings)},
    {"RequirePlugin", reinterpret_cast<void *>(RequirePlugin)},
    {nullptr, nullptr},
};

// The twelve entry points, and one name of this project's own, which a
// Tessary host never asks for.
void *LookupEntry(const char *name) {
    if (name == nullptr) return nullptr;
    for (const Entry *entry = kEntries; entry->name != nullptr; ++entry)
        if (std::strcmp(entry->name, name) == 0) return entry->function;
    if (std::strcmp(name, LEAFPRESS_SIGNATURES_ENTRY) == 0) return reinterpret_cast<void *>(GetSignatures);
    return nullptr;
}

}  // namespace

// Written directly on the declaration, extern "C" gives this const object external linkage and an
// unmangled name, so it can be found by symbol. The other functions here are reached through
// LookupEntry.
extern "C" [[gnu::visibility("default")]] const TessaryHeader TessaryPluginHeader = {
    {'T', 'E', 'S', 'S', 'A', 'R', 'Y', 'X'}, 1, LookupEntry};
