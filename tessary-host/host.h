// The stand-in Tessary host: loads a plugin, lends it the service record and
// runs Lua 5.4 scripts with it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/services.h"
#include "runtime/signatures.h"

struct lua_State;

namespace tessary {

constexpr uint32_t kHostVersion = 7;
constexpr uint32_t kHostRevision = 1;

// Registered error ids start here, far above any result count and any
// built-in id, so the two can never be mistaken.
constexpr int kFirstRegisteredError = 100000;
// Any answer of a command at or above this is an error id, not a count.
constexpr int kFirstErrorId = 1000;


// A font the host answers for a name, as host_find_font gives it: a file,
// a byte range in it (offset and size), and whether the file is to be
// deleted with the document that loads it.
struct TableFont {
    std::string name;
    std::string file;
    uint32_t offset = 0;
    int32_t size = 0;
    int temporary = 0;
};

// Knobs for tests. Everything defaults to the behaviour of a normal host.
struct Options {
    uint32_t hostVersion = kHostVersion;
    uint32_t hostRevision = kHostRevision;
    bool noServiceRecord = false;
    bool documentedServices = false; // the record ends with the documented operations: no additions
    bool noJpeg = false;
    bool noJpegLibrary = false;      // libjpeg cannot be loaded, as when it is missing
    bool plainLibjpeg = false;       // the JPEG services know no extended input colour space (JCS_EXT_*), as
                                     // a libjpeg other than libjpeg-turbo
    bool noBuiltinFonts = false;     // the Vera fonts are not carried, as when their package is missing
    std::vector<TableFont> fontTable; // names answered from here before fontconfig is asked
    long failOpenAt = 0;             // the n-th host_fopen from now fails (counted down); 0 = never
    int raiseErrors = 1;             // what QUERY_RAISE_ERRORS answers
    std::string failAllocTag;        // tag whose n-th allocation fails ("clib" = libHaru's)
    long failAllocAt = 0;            // n, counted from 1; 0 = never
    long failLuaAllocAt = 0;         // the interpreter's n-th growing request (counted from the start) and
                                     // Lua's one retry of it fail; 0 = never
    long shortWriteAfter = -1;       // a file opened for writing takes this many bytes, then fails
    long diskFullAfter = -1;         // the file system takes this many bytes of a written file, then is full
    std::string failSaveStep;        // "fsync", "close", "rename" or "dirsync": that step of a close fails
    int failSaveErrno = EIO;         // ... with this reason
    bool refuseTemporary = false;    // folders refuse a save's fresh file (EACCES), as a read-only one does
    std::string pauseInSave;         // the first write of a save puts the pid in this file and waits until it
                                     // is removed (a minute at most)
    std::optional<int64_t> clock;    // fixed answer of the clock
    std::string failFileOp;          // "open", "read", "write", "seek" or "close": its n-th call fails
    long failFileAt = 0;             // n, counted over the host's life from 1; 0 = never
    bool countLibHarusBytes = false; // Counters::clibLiveBytes kept: every block sized as it comes and goes;
                                     // read when the memory services are filled (the test host sets it)
    bool countAllocations = true;    // libHaru's blocks and the interpreter's requests counted, and the knobs
                                     // that fail them honoured; off (the product host), clib_malloc, clib_free
                                     // and the interpreter's allocator are the C library's own. Read when the
                                     // memory services are filled and the interpreter is made
};

// The file operations the failFileOp knob names, counted in Counters::fileOps.
enum class FileOp { Open, Read, Write, Seek, Close, Count };
inline constexpr const char *kFileOpNames[] = {"open", "read", "write", "seek", "close"};

// Counters that tests read.
struct Counters {
    std::map<std::string, long> liveAllocations; // per host_alloc tag
    std::map<std::string, long> allocations;     // per host_alloc tag, all made so far
    long clibAllocations = 0;                    // clib_malloc's, all made so far (the knob's tag "clib")
    long clibLiveBlocks = 0;                     // libHaru's blocks through clib_malloc not yet freed
    long clibLiveBytes = 0;                      // ... their bytes as the allocator sized them (countLibHarusBytes)
    long luaAllocations = 0;                     // growing requests of the interpreter's allocator
    long openFiles = 0;
    long lockedBrushes = 0;
    std::map<int, long> filesOpened;             // per host_fopen mode
    long missedDeletions = 0;                    // host_delete_file of a name that was no file
    long fileOps[static_cast<int>(FileOp::Count)] = {}; // calls of each file operation, by FileOp
};

Options &options();
Counters &counters();

// Service groups filled by their own files.
void FillMemoryServices(TessaryServices &services);  // host_alloc, host_free, clib_*
void FillFileServices(TessaryServices &services);    // host_f*, host_temp_name, host_delete_file
void FillBrushServices(TessaryServices &services);   // host_lock_brush, host_unlock_brush
void FillFontServices(TessaryServices &services);    // host_find_font, host_builtin_fonts
void FillJpegServices(TessaryServices &services);    // jpeg, or null with noJpeg
void RemoveTempDirectory();                          // at exit: the host's temporary files go
// The files still in the host's temporary directory.
long TempFilesLeft();
// The host's private directory of temporary names; empty before first use.
std::string TemporaryDirectory();
// The interpreter's allocator: the C library's, with the failLuaAllocAt knob
// where allocations are counted (Options::countAllocations), plain otherwise.
using LuaAllocatorFunction = void *(*)(void *data, void *block, size_t oldSize, size_t newSize); // lua_Alloc
void *CountingLuaAllocator(void *data, void *block, size_t oldSize, size_t newSize);
void *PlainLuaAllocator(void *data, void *block, size_t oldSize, size_t newSize);
LuaAllocatorFunction ChosenLuaAllocator();
// Inline: every handle check asks it of the interpreter it runs in.
inline bool IsHostLuaAllocator(LuaAllocatorFunction allocator) {
    return allocator == CountingLuaAllocator || allocator == PlainLuaAllocator;
}
void CloseLeftoverFiles();                           // after the plugin closed: files it left open

// A script function of the host's own, as its file registers it and as
// the reference and `tessary --help NAME` describe it. The texts are plain
// (no Markdown), so a terminal shows them as they are.
struct HostFunction {
    const char *name;
    int (*function)(lua_State *L);  // null for one the host installs otherwise
    const char *call;               // "block=AllocMem(size) -- ...", as the plugin's help texts
    struct Argument {
        const char *name;
        const char *what;  // its kind, unit and range, then what it is
    } arguments[4];        // in order; a null name ends them
    const char *results;   // what it answers
    const char *raises[6]; // each error it raises and when; a null ends them
};

// The host's script functions, each table ended by a null name: brushes
// (brushes.cpp), memory blocks (memblocks.cpp), and the prompt's `help`
// (prompt.cpp), which only the prompt installs.
extern const HostFunction kBrushFunctions[];
extern const HostFunction kMemoryFunctions[];
extern const HostFunction kPromptFunctions[];
inline constexpr const HostFunction *kHostFunctionTables[] = {kBrushFunctions, kMemoryFunctions, kPromptFunctions};

// Script functions of the host's own (brushes, memory blocks).
void RegisterBrushFunctions(lua_State *L);
void RegisterMemoryFunctions(lua_State *L);
// The bytes from address to the end of the memory block a script was given
// that holds it; -1 for an address in no such block (host_block_size).
long MemoryBlockBytes(const void *address);
void ReleaseBrushes();

// What the host keeps for each interpreter it creates, reached through the
// interpreter's allocator data: the plugin's metatables by the address of
// the type-name text the plugin passes (its texts live as long as it is
// loaded), so a handle test compares two addresses instead of looking a
// name up.
struct StateData {
    // Open addressing by the text's address; a plugin has a dozen types.
    static constexpr unsigned kMetatables = 64;
    struct Metatable {
        const char *name;  // the plugin's text, by address; null: a free entry
        const void *table; // the metatable
        int reference;     // the metatable in the registry, by index
    };
    Metatable metatables[kMetatables] = {};
    unsigned metatableCount = 0;

    // Userdata that passed a handle test, by block address, so that the next
    // test of the same handle is one comparison instead of four interpreter
    // calls. An entry holds only while the userdata lives with the same
    // metatable: the interpreter's allocator forgets the block of every
    // allocation it frees or moves, and every change of a userdata's
    // metatable the host makes (its setmetatable for the plugin, the debug
    // library's) forgets that block. Only userdata without user values are
    // kept, whose block lies blockOffset bytes into their allocation.
    static constexpr unsigned kCheckedBlocks = 256;
    struct CheckedBlock {
        const void *block; // null: a free entry
        const void *table; // its metatable
        size_t size;       // its bytes
    };
    CheckedBlock checked[kCheckedBlocks] = {};
    size_t blockOffset = 0; // learnt when the interpreter is made; 0: nothing is kept
};

inline StateData::CheckedBlock &CheckedEntry(StateData &data, const void *block) {
    return data.checked[(reinterpret_cast<uintptr_t>(block) >> 4) % StateData::kCheckedBlocks];
}

inline void ForgetCheckedBlock(StateData &data, const void *block) {
    StateData::CheckedBlock &entry = CheckedEntry(data, block);
    if (entry.block == block) entry.block = nullptr;
}

// The allocator's side: an allocation freed or moved takes its block along.
inline void ForgetAllocation(void *stateData, void *allocation) {
    auto *data = static_cast<StateData *>(stateData);
    if (data != nullptr && data->blockOffset != 0 && allocation != nullptr)
        ForgetCheckedBlock(*data, static_cast<char *>(allocation) + data->blockOffset);
}

// A loaded plugin and the interpreter that runs scripts with it.
class Host {
public:
    Host();
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Loads and initialises the plugin; false with a one-line reason in error().
    bool Load(const std::string &pluginPath);
    // Runs a script file with arguments; answers the process exit code
    // (0 done, 1 script error, 2 missing script).
    int RunScript(const std::string &script, const std::vector<std::string> &arguments);
    // False, saying why on stderr, when the plugin was handed no service
    // record: it then offers no commands and no script may run.
    bool ScriptsCanRun() const;
    // Closes the interpreter, then the plugin.
    void Close();

    const std::string &error() const { return error_; }
    // After Close: what the plugin did not give back, empty when nothing.
    const char *leftBehind() const { return leftBehind_; }
    lua_State *state() const { return L_; }
    // Help texts of the loaded plugin, grouped by library.
    std::string HelpText(const std::string &library) const;
    std::string VersionText() const;

    struct Library {
        std::string baseName;
        const TessaryCommand *commands = nullptr;
        const TessaryHelp *help = nullptr;
        const TessaryConstant *constants = nullptr;
        // What each command takes and answers, from a plugin that offers
        // it (runtime/signatures.h); null otherwise.
        const LeafpressSignature *signatures = nullptr;
    };
    const std::vector<Library> &libraries() const { return libraries_; }
    const TessaryPluginRecord &record() const { return record_; }

private:
    bool Fail(const std::string &why);
    void InstallLibraries(lua_State *L);
    static int SetUpState(lua_State *L);
    void NoteWhatThePluginLeft();

    void *module_ = nullptr;
    TessaryClosePlugin closePlugin_ = nullptr;
    TessaryServices services_{};
    // The record as a host without additions hands it over: a block that
    // ends where the documented operations end, so a read past them is
    // caught by the memory checkers.
    void *documentedRecord_ = nullptr;
    TessaryPluginRecord record_{};
    std::vector<Library> libraries_;
    lua_State *L_ = nullptr;
    StateData stateData_;
    std::vector<int> directCommands_; // entries of the host's table of commands this one holds
    std::string error_;
    char leftBehind_[1024] = "";
};

// Error registration and raising, shared with the service record.
int RegisterError(const char *text);
[[noreturn]] void RaiseError(lua_State *L, int id);
void FillScriptInterface(TessaryServices &services);
void FillPluginServices(TessaryServices &services);

}  // namespace tessary
