// The stand-in host: plugin loading, the Lua-backed script interface, error
// registration and raising.
#include "tessary-host/host.h"

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace tessary {

namespace {

lua_State *Lua(VmState *L) { return reinterpret_cast<lua_State *>(L); }

// ---------------------------------------------------------------------------
// Error registration and the argument of the next error.

std::vector<std::string> &RegisteredTexts() {
    static std::vector<std::string> texts;
    return texts;
}

enum class ArgumentKind { None, String, Integer };
struct ErrorArgument {
    ArgumentKind kind = ArgumentKind::None;
    char text[1024] = {};
    int number = 0;
} g_argument;

const char *BuiltinText(int id) {
    switch (id) {
    case ERR_MEM: return "Not enough memory!";
    case ERR_OPEN_FILE: return "Cannot open file %s!";
    case ERR_OPEN_TEMP: return "Cannot create temporary file %s!";
    case ERR_FIELD_MISSING: return "Table field \"%s\" is missing or not a number!";
    case ERR_FIELD_STRING: return "Table field must be a string!";
    case ERR_FONT_NOT_FOUND: return "Cannot find font %s!";
    case ERR_NO_IMAGEIO: return "This host has no %s services!";
    default: return nullptr;
    }
}

// Fills buffer with the text of an error id, its one %s or %d replaced by
// the argument set before.
void FormatError(char *buffer, size_t size, int id) {
    const char *text = BuiltinText(id);
    const auto &texts = RegisteredTexts();
    if (text == nullptr && id >= kFirstRegisteredError &&
        static_cast<size_t>(id - kFirstRegisteredError) < texts.size())
        text = texts[static_cast<size_t>(id - kFirstRegisteredError)].c_str();
    if (text == nullptr) {
        std::snprintf(buffer, size, "Unknown error %d", id);
        return;
    }
    size_t out = 0;
    for (const char *p = text; *p != '\0' && out + 1 < size; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            char value[1100];
            if (p[1] == 's')
                std::snprintf(value, sizeof value, "%s", g_argument.kind == ArgumentKind::String ? g_argument.text : "");
            else
                std::snprintf(value, sizeof value, "%d", g_argument.kind == ArgumentKind::Integer ? g_argument.number : 0);
            for (const char *v = value; *v != '\0' && out + 1 < size; ++v) buffer[out++] = *v;
            ++p;
        } else {
            buffer[out++] = *p;
        }
    }
    buffer[out] = '\0';
}

// Raises a message with the position of the calling script function. No
// C++ object with a destructor may be alive here: lua_error does not return.
[[noreturn]] void RaiseMessage(lua_State *L, const char *message) {
    luaL_where(L, 1);
    lua_pushstring(L, message);
    lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}

// The host's argument errors count positions as the plugin does: 1 is the
// object of a method.
[[noreturn]] void RaiseArgumentError(lua_State *L, int position, const char *expected) {
    char message[256];
    lua_Debug ar;
    const char *name = nullptr;
    if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar)) name = ar.name;
    const char *got = lua_type(L, position) == LUA_TNONE ? "no value" : luaL_typename(L, position);
    if (name)
        std::snprintf(message, sizeof message, "bad argument #%d to '%s' (%s expected, got %s)", position, name,
                      expected, got);
    else
        std::snprintf(message, sizeof message, "bad argument #%d (%s expected, got %s)", position, expected, got);
    RaiseMessage(L, message);
}

// ---------------------------------------------------------------------------
// Script interface.

int VmGetTop(VmState *L) { return lua_gettop(Lua(L)); }
void VmSetTop(VmState *L, int index) { lua_settop(Lua(L), index); }
void VmPushValue(VmState *L, int index) { lua_pushvalue(Lua(L), index); }
int VmType(VmState *L, int index) { return lua_type(Lua(L), index); }
int VmIsNumber(VmState *L, int index) { return lua_isnumber(Lua(L), index); }
double VmToNumber(VmState *L, int index) { return lua_tonumberx(Lua(L), index, nullptr); }
const char *VmToString(VmState *L, int index) { return lua_tolstring(Lua(L), index, nullptr); }
void *VmToUserdata(VmState *L, int index) { return lua_touserdata(Lua(L), index); }

// Strings and numbers (as their text) are what lua_tolstring converts.
const char *VmCheckString(VmState *L, int index, size_t *length) {
    lua_State *S = Lua(L);
    const char *text = lua_tolstring(S, index, length);
    if (text == nullptr) [[unlikely]] RaiseArgumentError(S, index, "string");
    return text;
}

const char *VmOptString(VmState *L, int index, const char *fallback) {
    if (lua_isnoneornil(Lua(L), index)) return fallback;
    return VmCheckString(L, index, nullptr);
}

double VmCheckNumber(VmState *L, int index) {
    int ok = 0;
    const double value = lua_tonumberx(Lua(L), index, &ok);
    if (!ok) RaiseArgumentError(Lua(L), index, "number");
    return value;
}

double VmOptNumber(VmState *L, int index, double fallback) {
    if (lua_isnoneornil(Lua(L), index)) return fallback;
    return VmCheckNumber(L, index);
}

void VmCheckType(VmState *L, int index, int type) {
    if (lua_type(Lua(L), index) != type) RaiseArgumentError(Lua(L), index, lua_typename(Lua(L), type));
}

void VmCheckTable(VmState *L, int index) { VmCheckType(L, index, LUA_TTABLE); }

// A file name reaches the C library whole or not at all.
const char *VmCheckFilename(VmState *L, int index) {
    size_t length = 0;
    const char *name = VmCheckString(L, index, &length);
    if (std::strlen(name) != length || length == 0) RaiseArgumentError(Lua(L), index, "file name");
    return name;
}

void VmCheckId(VmState *L, int index, TessaryId *id) {
    lua_State *S = Lua(L);
    int ok = 0;
    const lua_Integer value = lua_tointegerx(S, index, &ok);
    if (!ok || value < INT32_MIN || value > INT32_MAX) RaiseArgumentError(S, index, "object identifier");
    id->number = static_cast<int32_t>(value);
    id->extra = 0;
}

void VmPushNil(VmState *L) { lua_pushnil(Lua(L)); }

// Whole numbers become Lua integers so that statuses and counts print as 0,
// not 0.0. Within +-2^53 the conversion is exact whenever the value is
// whole, so converting there and back tells (NaN fails the range test).
void PushScriptNumber(lua_State *L, double value) {
    if (value >= -9007199254740992.0 && value <= 9007199254740992.0) {
        const auto whole = static_cast<lua_Integer>(value);
        if (static_cast<double>(whole) == value) {
            lua_pushinteger(L, whole);
            return;
        }
    }
    lua_pushnumber(L, value);
}

void VmPushNumber(VmState *L, double value) { PushScriptNumber(Lua(L), value); }
void VmPushString(VmState *L, const char *text) { lua_pushstring(Lua(L), text); }
void VmNewTable(VmState *L) { lua_newtable(Lua(L)); }
void VmGetTable(VmState *L, int index) { lua_gettable(Lua(L), index); }
void VmRawGet(VmState *L, int index) { lua_rawget(Lua(L), index); }
void VmRawGetI(VmState *L, int index, int n) { lua_rawgeti(Lua(L), index, n); }
void VmSetTable(VmState *L, int index) { lua_settable(Lua(L), index); }
void VmRawSet(VmState *L, int index) { lua_rawset(Lua(L), index); }
void VmRawSetI(VmState *L, int index, int n) { lua_rawseti(Lua(L), index, n); }
void *VmNewUserdata(VmState *L, size_t size) { return lua_newuserdatauv(Lua(L), size, 0); }

// The host's data of an interpreter it created (found through the
// allocator's data), or null.
inline StateData *DataOfState(lua_State *L) {
    void *data = nullptr;
    return IsHostLuaAllocator(lua_getallocf(L, &data)) ? static_cast<StateData *>(data) : nullptr;
}

// Looks a type name up by its text and keeps what it found; null when no
// metatable is kept under it (or the table of known ones is full).
[[gnu::noinline]] const StateData::Metatable *LearnMetatable(lua_State *L, StateData &data, const char *name,
                                                             StateData::Metatable &entry) {
    if (data.metatableCount + 1 >= StateData::kMetatables) return nullptr;
    if (luaL_getmetatable(L, name) != LUA_TTABLE) {
        lua_pop(L, 1);
        return nullptr;
    }
    entry.table = lua_topointer(L, -1);
    entry.reference = luaL_ref(L, LUA_REGISTRYINDEX);
    entry.name = name;
    ++data.metatableCount;
    return &entry;
}

// The metatable kept under a plugin's type name, found by the text's
// address once it has been looked up by name; null when none is kept.
inline const StateData::Metatable *KnownMetatable(lua_State *L, StateData *data, const char *name) {
    if (data == nullptr || name == nullptr) [[unlikely]] return nullptr;
    unsigned i = static_cast<unsigned>(reinterpret_cast<uintptr_t>(name) >> 3);
    for (;; ++i) {
        StateData::Metatable &entry = data->metatables[i % StateData::kMetatables];
        if (entry.name == name) [[likely]] return &entry;
        if (entry.name == nullptr) return LearnMetatable(L, *data, name, entry);
    }
}

// A userdata that passed a handle test and is about to get another
// metatable is tested afresh next time.
void ForgetCheckedUserdata(lua_State *L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return;
    if (StateData *data = DataOfState(L)) ForgetCheckedBlock(*data, lua_touserdata(L, index));
}

void VmGetMetatable(VmState *L, const char *name) {
    if (const StateData::Metatable *known = KnownMetatable(Lua(L), DataOfState(Lua(L)), name))
        lua_rawgeti(Lua(L), LUA_REGISTRYINDEX, known->reference);
    else
        luaL_getmetatable(Lua(L), name);
}

void VmSetMetatable(VmState *L, int index) {
    lua_State *S = Lua(L);
    if (lua_isnil(S, -1)) {
        lua_pop(S, 1); // no metatable under that name: the value stays without methods
        return;
    }
    ForgetCheckedUserdata(S, index);
    lua_setmetatable(S, index);
}

void VmError(VmState *L, int id) { RaiseError(Lua(L), id); }

// One host operation for the plugin's handle check. A light userdata (which
// debug.setmetatable can give any metatable, for all of them at once) is
// never a block, nor is a full userdata of no bytes.
void *VmTestUdata(VmState *L, int index, const char *name, size_t *size) {
    lua_State *S = Lua(L);
    StateData *data = DataOfState(S);
    const StateData::Metatable *known = KnownMetatable(S, data, name);
    if (known == nullptr) {
        void *block = luaL_testudata(S, index, name);
        if (block != nullptr && size != nullptr) *size = lua_rawlen(S, index);
        return block;
    }
    if (lua_type(S, index) != LUA_TUSERDATA) return nullptr;
    void *block = lua_touserdata(S, index);
    StateData::CheckedBlock &seen = CheckedEntry(*data, block);
    if (seen.block == block && seen.table == known->table) [[likely]] {
        if (size != nullptr) *size = seen.size;
        return block;
    }
    if (!lua_getmetatable(S, index)) return nullptr;
    const void *table = lua_topointer(S, -1);
    lua_settop(S, -2);
    if (table != known->table) return nullptr;
    // A full userdata of no bytes holds no block.
    const size_t length = lua_rawlen(S, index);
    if (length == 0) return nullptr;
    if (size != nullptr) *size = length;
    // Kept only where the allocator can tell when it goes: a userdata with
    // user values has its block elsewhere in its allocation.
    if (data->blockOffset != 0) {
        const bool bare = lua_getiuservalue(S, index, 1) == LUA_TNONE;
        lua_settop(S, -2);
        if (bare) seen = {block, table, length};
    }
    return block;
}

// ---------------------------------------------------------------------------
// Plugin services.

void SetErrorString(const char *text) {
    g_argument.kind = ArgumentKind::String;
    std::snprintf(g_argument.text, sizeof g_argument.text, "%s", text ? text : "");
}

void SetErrorInt(int value) {
    g_argument.kind = ArgumentKind::Integer;
    g_argument.number = value;
}

int Query(const TessaryTag *tags) {
    if (tags == nullptr) return 0;
    for (const TessaryTag *tag = tags; tag->tag != 0; ++tag)
        if (tag->tag == QUERY_RAISE_ERRORS && tag->data)
            *static_cast<int *>(tag->data) = options().raiseErrors;
        else if (tag->tag == QUERY_ADDITIONS && tag->data && !options().documentedServices)
            *static_cast<uint32_t *>(tag->data) = TESSARY_ADDITIONS;
    return 1;
}

int InstallHook(int, void (*)(void *), void *) { return 1; }

// ---------------------------------------------------------------------------
// Commands as Lua functions.

// A command answers the number of values it pushed or an error id. An
// answer beyond what it pushed would hand the script values below the
// command's own (its arguments, or the caller's frame): refused.
[[noreturn, gnu::noinline]] void RefuseAnswer(lua_State *L, int answer, int pushed) {
    char message[256];
    lua_Debug ar;
    const char *name = lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar) ? ar.name : nullptr;
    std::snprintf(message, sizeof message, "%s%s%s answered %d results but pushed %d", name ? "command '" : "a command",
                  name ? name : "", name ? "'" : "", answer, pushed < 0 ? 0 : pushed);
    RaiseMessage(L, message);
}

int RunCommand(lua_State *L, TessaryMethod method) {
    const int before = lua_gettop(L);
    const int answer = method(reinterpret_cast<VmState *>(L));
    if (answer >= kFirstErrorId || answer < 0) [[unlikely]] RaiseError(L, answer);
    const int pushed = lua_gettop(L) - before;
    if (answer > pushed) [[unlikely]] RefuseAnswer(L, answer, pushed);
    return answer;
}

// A command as a C closure holding its function.
int Dispatch(lua_State *L) {
    return RunCommand(L, reinterpret_cast<TessaryMethod>(lua_touserdata(L, lua_upvalueindex(1))));
}

// Commands as plain C functions, one per entry of a table of commands: a
// call then needs no closure and no upvalue. Entries go to the hosts that
// are open and come back when they close; beyond them, closures.
constexpr int kDirectCommands = 1024;
TessaryMethod g_directMethods[kDirectCommands];
bool g_directTaken[kDirectCommands];

// Each a jump to RunCommand: a thousand of them take a few pages of code.
template <int N>
int DirectCommand(lua_State *L) {
    return RunCommand(L, g_directMethods[N]);
}

template <int... N>
constexpr std::array<lua_CFunction, sizeof...(N)> DirectCommands(std::integer_sequence<int, N...>) {
    return {DirectCommand<N>...};
}
constexpr std::array<lua_CFunction, kDirectCommands> kDirectCommandTable =
    DirectCommands(std::make_integer_sequence<int, kDirectCommands>{});

void PushCommand(lua_State *L, TessaryMethod method, std::vector<int> &taken) {
    static int next = 0; // where to look first
    for (int tried = 0; tried < kDirectCommands; ++tried, next = (next + 1) % kDirectCommands) {
        if (g_directTaken[next]) continue;
        g_directTaken[next] = true;
        g_directMethods[next] = method;
        taken.push_back(next);
        lua_pushcfunction(L, kDirectCommandTable[next]);
        return;
    }
    lua_pushlightuserdata(L, reinterpret_cast<void *>(method));
    lua_pushcclosure(L, Dispatch, 1);
}

// ---------------------------------------------------------------------------
// Running a script, as Lua's own interpreter does: everything under a
// protected main, the script under a message handler that turns any error
// object into a string.

struct ScriptRun {
    const std::string *script;
    const std::vector<std::string> *arguments;
};

int MessageHandler(lua_State *L) {
    if (lua_type(L, 1) == LUA_TSTRING) return 1;
    if (lua_type(L, 1) == LUA_TNUMBER) {
        lua_tostring(L, 1);  // the number as its text, in place
        return 1;
    }
    // A __tostring that raises lands here again with its own error.
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    return 1;
}

int ScriptMain(lua_State *L) {
    const auto *run = static_cast<const ScriptRun *>(lua_touserdata(L, 1));
    lua_createtable(L, static_cast<int>(run->arguments->size()), 1);
    lua_pushstring(L, run->script->c_str());
    lua_rawseti(L, -2, 0);
    for (size_t i = 0; i < run->arguments->size(); ++i) {
        lua_pushstring(L, (*run->arguments)[i].c_str());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    lua_setglobal(L, "arg");
    lua_pushcfunction(L, MessageHandler);
    const int handler = lua_gettop(L);
    if (luaL_loadfile(L, run->script->c_str()) != LUA_OK) return lua_error(L);
    if (lua_pcall(L, 0, 0, handler) != LUA_OK) {
        if (lua_type(L, -1) != LUA_TSTRING) lua_pushliteral(L, "(error object is not a string)");
        return lua_error(L);
    }
    return 0;
}

// Only reached by an error outside every protected call: a fault of the
// host's own.
int Panic(lua_State *L) {
    const char *message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
    std::fprintf(stderr, "tessary: unprotected error in the interpreter: %s\n", message);
    std::fflush(stderr);
    return 0;  // Lua aborts
}

}  // namespace

// ---------------------------------------------------------------------------

int RegisterError(const char *text) {
    auto &texts = RegisteredTexts();
    texts.emplace_back(text ? text : "");
    return kFirstRegisteredError + static_cast<int>(texts.size() - 1);
}

void RaiseError(lua_State *L, int id) {
    char message[1400];
    FormatError(message, sizeof message, id);
    g_argument.kind = ArgumentKind::None;
    RaiseMessage(L, message);
}

void FillScriptInterface(TessaryServices &s) {
    s.vm_gettop = VmGetTop;
    s.vm_settop = VmSetTop;
    s.vm_pushvalue = VmPushValue;
    s.vm_type = VmType;
    s.vm_isnumber = VmIsNumber;
    s.vm_tonumber = VmToNumber;
    s.vm_tostring = VmToString;
    s.vm_touserdata = VmToUserdata;
    s.vm_checkstring = VmCheckString;
    s.vm_optstring = VmOptString;
    s.vm_checknumber = VmCheckNumber;
    s.vm_optnumber = VmOptNumber;
    s.vm_checktable = VmCheckTable;
    s.vm_checktype = VmCheckType;
    s.vm_checkfilename = VmCheckFilename;
    s.vm_checkid = VmCheckId;
    s.vm_pushnil = VmPushNil;
    s.vm_pushnumber = VmPushNumber;
    s.vm_pushstring = VmPushString;
    s.vm_newtable = VmNewTable;
    s.vm_gettable = VmGetTable;
    s.vm_rawget = VmRawGet;
    s.vm_rawgeti = VmRawGetI;
    s.vm_settable = VmSetTable;
    s.vm_rawset = VmRawSet;
    s.vm_rawseti = VmRawSetI;
    s.vm_newuserdata = VmNewUserdata;
    s.vm_getmetatable = VmGetMetatable;
    s.vm_setmetatable = VmSetMetatable;
    s.vm_error = VmError;
    // Additions, after the documented record.
    s.vm_testudata = VmTestUdata;
}

void FillPluginServices(TessaryServices &s) {
    s.host_register_error = RegisterError;
    s.host_set_error_string = SetErrorString;
    s.host_set_error_int = SetErrorInt;
    s.host_query = Query;
    s.host_install_hook = InstallHook;
}

// ---------------------------------------------------------------------------
// Host

Host::Host() {
    FillScriptInterface(services_);
    FillPluginServices(services_);
    FillMemoryServices(services_);
    FillFileServices(services_);
    FillBrushServices(services_);
    FillFontServices(services_);
    FillJpegServices(services_);
}

Host::~Host() { Close(); }

bool Host::Fail(const std::string &why) {
    error_ = why;
    return false;
}

bool Host::Load(const std::string &path) {
    // A name without a slash is a file in the current folder, as for any
    // other file the host opens, not a library on the loader's search path.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        const char *why = dlerror();
        return Fail("cannot load plugin " + path + ": " + (why ? why : "unknown error"));
    }
    auto *header = static_cast<const TessaryHeader *>(dlsym(module_, TESSARY_HEADER_SYMBOL));
    if (header == nullptr || std::memcmp(header->magic, "TESSARYX", 8) != 0)
        return Fail(path + " is not a Tessary plugin");
    if (header->version != 1)
        return Fail(path + " has plugin header version " + std::to_string(header->version) + ", this host reads 1");
    auto entry = [&](const char *name) { return header->lookup ? header->lookup(name) : nullptr; };
    auto init = reinterpret_cast<TessaryInitPlugin>(entry("InitPlugin"));
    closePlugin_ = reinterpret_cast<TessaryClosePlugin>(entry("ClosePlugin"));
    auto count = reinterpret_cast<TessaryGetLibraryCount>(entry("GetLibraryCount"));
    auto select = reinterpret_cast<TessarySetCurrentLibrary>(entry("SetCurrentLibrary"));
    auto base = reinterpret_cast<TessaryGetBaseTable>(entry("GetBaseTable"));
    auto commands = reinterpret_cast<TessaryGetCommands>(entry("GetCommands"));
    auto help = reinterpret_cast<TessaryGetHelpStrings>(entry("GetHelpStrings"));
    auto constants = reinterpret_cast<TessaryGetConstants>(entry("GetConstants"));
    if (!init || !closePlugin_ || !count || !select || !base || !commands || !help || !constants)
        return Fail(path + " lacks a Tessary entry point");
    // Only a Leafpress plugin answers this name; the reference reads it.
    auto signatures = reinterpret_cast<LeafpressGetSignatures>(entry(LEAFPRESS_SIGNATURES_ENTRY));

    record_ = {};
    record_.host_version = options().hostVersion;
    record_.host_revision = options().hostRevision;
    const TessaryServices *services = options().noServiceRecord ? nullptr : &services_;
    if (services != nullptr && options().documentedServices) {
        constexpr size_t documented = offsetof(TessaryServices, vm_testudata);
        std::free(documentedRecord_);
        documentedRecord_ = std::malloc(documented);
        if (documentedRecord_ == nullptr) return Fail("cannot make the service record: not enough memory");
        std::memcpy(documentedRecord_, &services_, documented);
        services = static_cast<const TessaryServices *>(documentedRecord_);
    }
    if (init(&record_, services, "") == 0) {
        closePlugin_ = nullptr;
        return Fail(path + " could not start");
    }
    // Version, then revision: the plugin decides the same way whether the
    // host is recent enough to be handed the service record.
    const bool recentEnough = options().hostVersion > record_.host_version ||
                              (options().hostVersion == record_.host_version &&
                               options().hostRevision >= record_.host_revision);
    if (!recentEnough)
        return Fail(path + " needs host version " + std::to_string(record_.host_version) + "." +
                    std::to_string(record_.host_revision) + ", this host is " +
                    std::to_string(options().hostVersion) + "." + std::to_string(options().hostRevision));

    const int libraries = count();
    for (int i = 0; i < libraries; ++i) {
        select(i);
        Library library;
        const char *name = base();
        library.baseName = name ? name : "";
        library.commands = commands();
        library.help = help();
        library.constants = constants();
        library.signatures = signatures ? signatures() : nullptr;
        libraries_.push_back(library);
    }

    // Without a service record the plugin's commands cannot run: no
    // interpreter is offered to scripts at all.
    if (services == nullptr) return true;

    // Taken here, not while the interpreter runs the set-up: nothing may
    // throw through it.
    size_t commandCount = 0;
    for (const Library &library : libraries_)
        for (const TessaryCommand *c = library.commands; c && c->name; ++c) ++commandCount;
    directCommands_.reserve(directCommands_.size() + commandCount);
    stateData_ = StateData{};
    L_ = lua_newstate(ChosenLuaAllocator(), &stateData_);
    if (L_ == nullptr) return Fail("cannot create the interpreter: not enough memory");
    lua_atpanic(L_, Panic);
    lua_pushcfunction(L_, SetUpState);
    lua_pushlightuserdata(L_, this);
    if (lua_pcall(L_, 1, 0, 0) != LUA_OK) {
        const std::string why = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : "unknown error";
        lua_close(L_);
        L_ = nullptr;
        return Fail("cannot set up the interpreter: " + why);
    }
    return true;
}

namespace {

// Where a userdata's block lies in its allocation, learnt from one made
// through an allocator that notes the first allocation asked of it (the
// userdata's own). Left 0, which keeps no handle test, if it looks wrong.
struct OffsetProbe {
    lua_Alloc allocator;
    void *data;
    void *first;
};

void *NoteFirstAllocation(void *ud, void *block, size_t oldSize, size_t newSize) {
    auto *probe = static_cast<OffsetProbe *>(ud);
    void *answer = probe->allocator(probe->data, block, oldSize, newSize);
    if (probe->first == nullptr && block == nullptr && newSize != 0) probe->first = answer;
    return answer;
}

void LearnBlockOffset(lua_State *L) {
    StateData *data = DataOfState(L);
    if (data == nullptr) return;
    OffsetProbe probe{nullptr, nullptr, nullptr};
    probe.allocator = lua_getallocf(L, &probe.data);
    lua_setallocf(L, NoteFirstAllocation, &probe);
    void *block = lua_newuserdatauv(L, 16, 0);
    lua_setallocf(L, probe.allocator, probe.data);
    const auto offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(probe.first);
    if (probe.first != nullptr && block > probe.first && offset <= 256 && offset % alignof(void *) == 0)
        data->blockOffset = static_cast<size_t>(offset);
    lua_pop(L, 1);
}

// debug.setmetatable as the debug library has it, forgetting that the
// value passed a handle test.
int DebugSetmetatable(lua_State *L) {
    const int kind = lua_type(L, 2);
    luaL_argexpected(L, kind == LUA_TNIL || kind == LUA_TTABLE, 2, "nil or table");
    lua_settop(L, 2);
    ForgetCheckedUserdata(L, 1);
    lua_setmetatable(L, 1);
    return 1;
}

void ReplaceDebugSetmetatable(lua_State *L) {
    if (lua_getglobal(L, "debug") == LUA_TTABLE) {
        lua_pushcfunction(L, DebugSetmetatable);
        lua_setfield(L, -2, "setmetatable");
    }
    lua_pop(L, 1);
}

} // namespace

// Runs protected: any of these can run out of memory.
int Host::SetUpState(lua_State *L) {
    auto *host = static_cast<Host *>(lua_touserdata(L, 1));
    // Generational: the host's own tables (the libraries, their methods and
    // some four hundred constants) stay live for the whole run, and under
    // the incremental collector they set how much garbage may pile up
    // before each cycle (the pause is relative to all live memory), so a
    // script that makes a string per call would keep about as much garbage
    // again as the host's tables weigh. Young collections look only at new
    // objects, which is also less work for such scripts.
    lua_gc(L, LUA_GCGEN, 0, 0);
    LearnBlockOffset(L);
    luaL_openlibs(L);
    ReplaceDebugSetmetatable(L);
    RegisterBrushFunctions(L);
    RegisterMemoryFunctions(L);
    host->InstallLibraries(L);
    return 0;
}

// A library whose base name ends in a colon is a method library: it gets a
// metatable under "leafpress.tsm.<name>" whose __index holds its commands.
// The others become global tables of functions.
void Host::InstallLibraries(lua_State *L) {
    for (const Library &library : libraries_) {
        if (library.commands == nullptr) continue;
        const std::string &base = library.baseName;
        const bool methods = !base.empty() && base.back() == ':';
        const std::string name = methods ? base.substr(0, base.size() - 1) : base;
        if (methods) {
            const std::string typeName = std::string(record_.module_name ? record_.module_name : "plugin") + ".tsm." + name;
            luaL_newmetatable(L, typeName.c_str());
            lua_newtable(L);
        } else {
            lua_newtable(L);
        }
        for (const TessaryCommand *command = library.commands; command->name != nullptr; ++command) {
            if (methods && std::strcmp(command->name, "__gc") == 0) {
                PushCommand(L, command->function, directCommands_);
                lua_setfield(L, -3, "__gc");
                continue;
            }
            PushCommand(L, command->function, directCommands_);
            lua_setfield(L, -2, command->name);
        }
        if (methods) {
            lua_setfield(L, -2, "__index");
            // Scripts see this instead of the metatable, and cannot replace it.
            lua_pushliteral(L, "locked");
            lua_setfield(L, -2, "__metatable");
            lua_pop(L, 1);
        } else {
            lua_setglobal(L, name.c_str());
        }
        if (library.constants) {
            for (const TessaryConstant *c = library.constants; c->name != nullptr; ++c) {
                if (c->string_value)
                    lua_pushstring(L, c->string_value);
                else
                    PushScriptNumber(L, c->number_value);
                lua_setglobal(L, c->name);
            }
        }
    }
}

bool Host::ScriptsCanRun() const {
    if (!options().noServiceRecord) return true;
    std::fprintf(stderr, "tessary: no script can run without a service record (--no-services): "
                         "the plugin offers no commands then\n");
    return false;
}

int Host::RunScript(const std::string &script, const std::vector<std::string> &arguments) {
    if (!ScriptsCanRun()) return 2;
    if (L_ == nullptr) {
        std::fprintf(stderr, "tessary: no plugin loaded\n");
        return 2;
    }
    std::FILE *probe = std::fopen(script.c_str(), "r");
    if (probe == nullptr) {
        std::fprintf(stderr, "tessary: cannot open script %s\n", script.c_str());
        return 2;
    }
    std::fclose(probe);
    ScriptRun run{&script, &arguments};
    lua_pushcfunction(L_, ScriptMain);
    lua_pushlightuserdata(L_, &run);
    if (lua_pcall(L_, 1, 0, 0) != LUA_OK) {
        // ScriptMain leaves a string; anything else would be our own fault.
        const char *message = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : "(error object is not a string)";
        const size_t length = std::strlen(message);
        std::fprintf(stderr, "%s%s", message, length && message[length - 1] == '\n' ? "" : "\n");
        lua_pop(L_, 1);
        return 1;
    }
    return 0;
}

void Host::Close() {
    if (L_) {
        lua_close(L_);
        L_ = nullptr;
    }
    for (int entry : directCommands_) g_directTaken[entry] = false;
    directCommands_.clear();
    const bool pluginRan = closePlugin_ != nullptr;
    if (closePlugin_) {
        closePlugin_();
        closePlugin_ = nullptr;
    }
    if (pluginRan) NoteWhatThePluginLeft();
    std::free(documentedRecord_);
    documentedRecord_ = nullptr;
    // libHaru loses a file it opened when an allocation fails right after;
    // the host still closes it, so an unfinished write leaves nothing behind.
    CloseLeftoverFiles();
    libraries_.clear();
    ReleaseBrushes();
}

// Once the interpreter and the plugin are closed, everything the host lent
// must be back: memory (documents, including those a finalizer made while
// the interpreter closed, and the plugin's own buffers), files, brushes and
// temporary files. libHaru's blocks are counted only where the host counts
// them (Options::countAllocations: the test host).
void Host::NoteWhatThePluginLeft() {
    // Written into a fixed buffer: this runs on the way out, also when the
    // script ran out of memory, and takes none.
    const Counters &c = counters();
    size_t used = 0;
    leftBehind_[0] = '\0';
    auto add = [this, &used](const char *format, auto... values) {
        if (used >= sizeof leftBehind_) return;
        if (used > 0) used += static_cast<size_t>(std::snprintf(leftBehind_ + used, sizeof leftBehind_ - used, ", "));
        if (used >= sizeof leftBehind_) return;
        const int n = std::snprintf(leftBehind_ + used, sizeof leftBehind_ - used, format, values...);
        if (n > 0) used += static_cast<size_t>(n);
    };
    if (c.clibLiveBlocks != 0) {
        if (c.clibLiveBytes != 0)
            add("%ld blocks (%ld bytes) of libHaru's memory", c.clibLiveBlocks, c.clibLiveBytes);
        else
            add("%ld blocks of libHaru's memory", c.clibLiveBlocks);
    }
    for (const auto &[tag, n] : c.liveAllocations)
        if (n != 0) add("%ld blocks tagged \"%s\"", n, tag.c_str());
    if (c.openFiles != 0) add("%ld open files", c.openFiles);
    if (c.lockedBrushes != 0) add("%ld locked brushes", c.lockedBrushes);
    if (const long temporary = TempFilesLeft()) add("%ld temporary files", temporary);
}

std::string Host::HelpText(const std::string &only) const {
    std::string text;
    for (const Library &library : libraries_) {
        std::string bare = library.baseName;
        if (!bare.empty() && bare.back() == ':') bare.pop_back();
        if (!only.empty() && only != bare && only != library.baseName) continue;
        if (!text.empty()) text += "\n";
        text += library.baseName + "\n";
        if (library.commands == nullptr || library.help == nullptr) continue;
        for (size_t i = 0; library.commands[i].name != nullptr; ++i)
            if (library.help[i].text) text += "  " + std::string(library.help[i].text) + "\n";
    }
    return text;
}

std::string Host::VersionText() const {
    std::string text = "tessary " + std::to_string(options().hostVersion) + "." +
                       std::to_string(options().hostRevision) + " (stand-in host, Lua 5.4)\n";
    if (record_.display_name)
        text += std::string(record_.display_name) + " " + std::to_string(record_.plugin_version) + "." +
                std::to_string(record_.plugin_revision) + " (" + (record_.date ? record_.date : "") + ")\n";
    return text;
}

}  // namespace tessary
