// `host.signatures()`: what the plugin says each of its commands takes and
// answers (runtime/signatures.h), as Lua tables, so a test can call every
// command with what its description says and see that the command reads
// exactly that.
#include "support.h"

#include <string>

#include "tessary-host/host.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace tessary_test {
namespace {

// Turns the signature arrays of the plugin's libraries into nested Lua tables. RegisterSignatures
// stores the host in g_host and adds the function to the global `host`; when a script calls it,
// HostSignatures walks the libraries and builds a table for each command through PushValues and
// PushValue. The Set helpers write into the table on top of the stack, so each builder must have
// its own table there when it calls them. The pointer owns nothing, so the host must outlive the
// calls.
const tessary::Host *g_host = nullptr;

// A kind this switch does not list comes out as "unknown" instead of raising an error, so a test
// can spot it in the result.
const char *KindName(uint8_t kind) {
    switch (kind) {
    case LEAFPRESS_NUMBER: return "number";
    case LEAFPRESS_INTEGER: return "integer";
    case LEAFPRESS_FLAG: return "flag";
    case LEAFPRESS_TEXT: return "text";
    case LEAFPRESS_BYTES: return "bytes";
    case LEAFPRESS_FILE_NAME: return "filename";
    case LEAFPRESS_HANDLE: return "handle";
    case LEAFPRESS_TABLE: return "table";
    case LEAFPRESS_LIST: return "list";
    case LEAFPRESS_MEMORY: return "memory";
    case LEAFPRESS_IDENTIFIER: return "identifier";
    case LEAFPRESS_STATUS: return "status";
    default: return "unknown";
    }
}

const char *RangeName(uint8_t range) {
    switch (range) {
    case LEAFPRESS_ANY: return "any";
    case LEAFPRESS_FINITE: return "finite";
    case LEAFPRESS_BETWEEN: return "between";
    case LEAFPRESS_ABOVE: return "above";
    case LEAFPRESS_CONSTANTS: return "constants";
    case LEAFPRESS_BITS: return "bits";
    case LEAFPRESS_WHOLE_TEXT: return "wholetext";
    default: return "unknown";
    }
}

// A null value leaves the key out, so the script reads nil. This lets callers pass optional texts
// without testing them.
void SetString(lua_State *L, const char *key, const char *value) {
    if (value == nullptr) return;
    lua_pushstring(L, value);
    lua_setfield(L, -2, key);
}

void SetNumber(lua_State *L, const char *key, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void SetBoolean(lua_State *L, const char *key, bool value) {
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// {kind =, range =, low =, high =, checked =, optional =, fallback =,
//  ornil =, own =, low16 =, type =, name =, constant =, note =,
//  fields = {{name =, kind =, optional =}, ...}}
void PushValue(lua_State *L, const LeafpressValue &v) {
    lua_newtable(L);
    SetString(L, "kind", KindName(v.kind));
    SetString(L, "range", RangeName(v.range));
    SetNumber(L, "low", v.low);
    SetNumber(L, "high", v.high);
    SetNumber(L, "fallback", v.fallback);
    // The masked bits become a bool in the call, so any bit left over reads true. The key is
    // written in either case, and an unset flag is false, not nil.
    SetBoolean(L, "checked", v.flags & LEAFPRESS_CHECKED);
    SetBoolean(L, "optional", v.flags & LEAFPRESS_OPTIONAL);
    SetBoolean(L, "ornil", v.flags & LEAFPRESS_OR_NIL);
    SetBoolean(L, "own", v.flags & LEAFPRESS_OWN_DOCUMENT);
    SetBoolean(L, "low16", v.flags & LEAFPRESS_LOW_16_BITS);
    SetString(L, "type", v.type);
    SetString(L, "name", v.name);
    SetString(L, "constant", v.constant);
    SetString(L, "note", v.note);
    // Other kinds get no fields key, while a table with no fields gets an empty list.
    if (v.kind == LEAFPRESS_TABLE) {
        lua_createtable(L, static_cast<int>(v.fieldCount), 0);
        for (uint32_t i = 0; i < v.fieldCount; ++i) {
            lua_newtable(L);
            SetString(L, "name", v.fields[i].name);
            SetString(L, "kind", KindName(v.fields[i].kind));
            SetBoolean(L, "optional", v.fields[i].flags & LEAFPRESS_OPTIONAL);
            // C counts from 0 and Lua from 1. The index is widened before 1 is added, so the sum
            // cannot wrap around in 32 bits.
            lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
        }
        lua_setfield(L, -2, "fields");
    }
}

// Leaves one new list on the stack for the caller to store; with a count of 0 it is empty and
// values is not read.
void PushValues(lua_State *L, const LeafpressValue *values, uint32_t count) {
    lua_createtable(L, static_cast<int>(count), 0);
    for (uint32_t i = 0; i < count; ++i) {
        PushValue(L, values[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
}

// {page = {TextOut = {arguments = {...}, results = {...}, note =}, ...}, ...},
// by the libraries' names without their colons; an empty table for a plugin
// that gives no signatures.
int HostSignatures(lua_State *L) {
    lua_newtable(L);
    for (const tessary::Host::Library &library : g_host->libraries()) {
        if (library.signatures == nullptr || library.commands == nullptr) continue;
        std::string name = library.baseName;
        // Takes off one colon at the end, so "page:" becomes "page".
        if (!name.empty() && name.back() == ':') name.pop_back();
        lua_newtable(L);
        // The command with a null name ends the loop. signatures, and help where there is one, are
        // read with the same index, so they need an entry for each command, in the same order.
        for (size_t i = 0; library.commands[i].name != nullptr; ++i) {
            const LeafpressSignature &s = library.signatures[i];
            lua_newtable(L);
            PushValues(L, s.arguments, s.argumentCount);
            lua_setfield(L, -2, "arguments");
            PushValues(L, s.results, s.resultCount);
            lua_setfield(L, -2, "results");
            SetString(L, "note", s.note);
            SetString(L, "help", library.help ? library.help[i].text : nullptr);
            lua_setfield(L, -2, library.commands[i].name);
        }
        lua_setfield(L, -2, name.c_str());
    }
    return 1;
}

}  // namespace

void RegisterSignatures(lua_State *L, const tessary::Host &host) {
    // One pointer serves the whole process, so a second registration redirects the function in
    // states registered earlier too.
    g_host = &host;
    // The global must already be a table: lua_setfield on nil raises a Lua error, and main makes
    // this call outside a protected one.
    lua_getglobal(L, "host");
    lua_pushcfunction(L, HostSignatures);
    lua_setfield(L, -2, "signatures");
    lua_pop(L, 1);
}

}  // namespace tessary_test
