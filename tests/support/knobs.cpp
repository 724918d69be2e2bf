// `host`: the stand-in host's test knobs and counters for Lua tests.
#include "support.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "tessary-host/host.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace tessary_test {
namespace {

constexpr const char *kZeroDefault = "tessary_test.zerodefault";

// A name here also needs its check and assignment in HostSet and its line in HostReset. Listed
// here alone, a knob would be accepted and then ignored; left out here, it would be refused as
// unknown.
const char *const kKnobs[] = {"raiseErrors",   "failAllocTag", "failAllocAt",   "failLuaAllocAt",  "shortWriteAfter",
                              "diskFullAfter", "failSaveStep", "failSaveErrno", "refuseTemporary", "pauseInSave",
                              "clock",         "fonts",        "failOpenAt",    "failFileOp",      "failFileAt",
                              "plainLibjpeg"};

// The steps of a close that failSaveStep can make fail ("" for none).
const char *const kSaveSteps[] = {"", "fsync", "close", "rename", "dirsync"};

// The empty string is in the list, so it passes as a step and can overwrite one set earlier.
bool IsSaveStep(const char *name) {
    for (const char *step : kSaveSteps) {
        if (std::strcmp(step, name) == 0) return true;
    }
    return false;
}

bool IsKnob(const char *name) {
    for (const char *knob : kKnobs) {
        if (std::strcmp(knob, name) == 0) return true;
    }
    return false;
}

// Reads the value on top of the stack and leaves it there; both bounds are allowed. lua_isinteger
// looks at how the number is stored, so 3 passes while 3.0 and "3" are refused. luaL_error does
// not return, so a caller gets a value in range or nothing.
lua_Integer CheckKnobInteger(lua_State *L, const char *name, lua_Integer low, lua_Integer high) {
    if (!lua_isinteger(L, -1)) {
        luaL_error(L, "host.set: %s must be an integer, got %s", name, luaL_typename(L, -1));
    }
    lua_Integer value = lua_tointeger(L, -1);
    if (value < low || value > high) {
        luaL_error(L, "host.set: %s = %I is out of range", name, value);
    }
    return value;
}

// The fonts knob: a list of {name =, file =, offset =, size =, temporary =},
// the names host_find_font answers from the list (offset, size and
// temporary default to 0). Checked whole first, since an error jumps over
// C++ frames; then read.
const char *const kFontFields[] = {"name", "file", "offset", "size", "temporary"};

// Expects the list on top of the stack and leaves the stack as it was. An empty list passes, which
// lets a script replace an earlier list with no fonts at all.
void CheckFontTable(lua_State *L) {
    if (!lua_istable(L, -1)) luaL_error(L, "host.set: fonts must be a list of font tables");
    const lua_Integer count = luaL_len(L, -1);
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        if (!lua_istable(L, -1)) luaL_error(L, "host.set: fonts[%I] must be a table", i);
        for (const char *field : kFontFields) {
            lua_getfield(L, -1, field);
            // The first letter sorts the fields: name and file are required strings, the other
            // three are integers that may be left out. A new field has to fit this test, or the
            // test has to change with it.
            const bool text = field[0] == 'n' || field[0] == 'f';
            if (text && lua_type(L, -1) != LUA_TSTRING) luaL_error(L, "host.set: fonts[%I].%s must be a string", i, field);
            if (!text && !lua_isnil(L, -1)) {
                // The bounds are those of the types ReadFontTable casts to, so its casts lose
                // nothing: offset runs from 0 to 4294967295, size and temporary from -2147483648
                // to 2147483647.
                const lua_Integer low = field[0] == 'o' ? 0 : INT32_MIN;
                const lua_Integer high = field[0] == 'o' ? UINT32_MAX : INT32_MAX;
                CheckKnobInteger(L, field, low, high);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

lua_Integer IntegerField(lua_State *L, const char *field) {
    lua_getfield(L, -1, field);
    const lua_Integer value = lua_tointeger(L, -1); // nil reads 0
    lua_pop(L, 1);
    return value;
}

// Needs a table that CheckFontTable has accepted: for a missing name or file lua_tolstring would
// return null, and assign would read from it.
std::vector<tessary::TableFont> ReadFontTable(lua_State *L) {
    std::vector<tessary::TableFont> fonts;
    const lua_Integer count = luaL_len(L, -1);
    for (lua_Integer i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        tessary::TableFont font;
        size_t length = 0;
        lua_getfield(L, -1, "name");
        const char *name = lua_tolstring(L, -1, &length);
        // Copied with its length, so zero bytes inside a name survive, and before the pop, since
        // Lua vouches for the pointer only while the string is on the stack.
        font.name.assign(name, length);
        // The name still lies on top, so the font's table is now one slot lower, at -2.
        lua_getfield(L, -2, "file");
        const char *file = lua_tolstring(L, -1, &length);
        font.file.assign(file, length);
        lua_pop(L, 2);
        font.offset = static_cast<uint32_t>(IntegerField(L, "offset"));
        font.size = static_cast<int32_t>(IntegerField(L, "size"));
        font.temporary = static_cast<int>(IntegerField(L, "temporary"));
        lua_pop(L, 1);
        fonts.push_back(std::move(font));
    }
    return fonts;
}

// host.set{knob = value, ...}: absent knobs keep their value. Every knob is
// checked before any is changed, so a refused call changes nothing.
int HostSet(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // Drops the value but keeps the key, which lua_next needs on top to find the next pair.
        lua_pop(L, 1);
        // The type is tested before lua_tostring is called, because that call turns a number key
        // into a string in place and would confuse lua_next.
        if (lua_type(L, -1) != LUA_TSTRING || !IsKnob(lua_tostring(L, -1))) {
            return luaL_error(L, "host.set: unknown knob %s", luaL_tolstring(L, -1, nullptr));
        }
    }

    // The value of each lua_getfield from here on stays on the stack until the function returns.
    // That keeps the string pointers tag, step, pause and fileOp valid until they are assigned
    // further down.
    lua_getfield(L, 1, "raiseErrors");
    // The flag tells an absent knob from one given as 0; the 0 that stands in for an absent knob
    // is never written to the options.
    bool setRaise = !lua_isnil(L, -1);
    int raise = setRaise ? static_cast<int>(CheckKnobInteger(L, "raiseErrors", INT32_MIN, INT32_MAX)) : 0;
    lua_getfield(L, 1, "failAllocTag");
    // For the text knobs a null pointer means absent. An empty string is not null, so it does
    // replace the old value.
    const char *tag = nullptr;
    if (!lua_isnil(L, -1)) {
        if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "host.set: failAllocTag must be a string");
        tag = lua_tostring(L, -1);
    }
    lua_getfield(L, 1, "failAllocAt");
    bool setAt = !lua_isnil(L, -1);
    long at = setAt ? static_cast<long>(CheckKnobInteger(L, "failAllocAt", 0, LUA_MAXINTEGER)) : 0;
    // The number counts from the time of the call: 3, given while luaAllocations stands at 500, is
    // stored as 503. A 0 is stored as 0, whatever the counter says.
    lua_getfield(L, 1, "failLuaAllocAt");
    bool setLuaAt = !lua_isnil(L, -1);
    long luaAt = setLuaAt ? static_cast<long>(CheckKnobInteger(L, "failLuaAllocAt", 0, LUA_MAXINTEGER)) : 0;
    lua_getfield(L, 1, "shortWriteAfter");
    bool setShort = !lua_isnil(L, -1);
    long shortAfter = setShort ? static_cast<long>(CheckKnobInteger(L, "shortWriteAfter", -1, LUA_MAXINTEGER)) : 0;
    lua_getfield(L, 1, "diskFullAfter");
    bool setDiskFull = !lua_isnil(L, -1);
    long diskFull = setDiskFull ? static_cast<long>(CheckKnobInteger(L, "diskFullAfter", -1, LUA_MAXINTEGER)) : 0;
    lua_getfield(L, 1, "failSaveStep");
    const char *step = nullptr;
    if (!lua_isnil(L, -1)) {
        // The type test comes first because lua_tostring returns null for a table or a boolean,
        // and strcmp must not be handed null.
        if (lua_type(L, -1) != LUA_TSTRING || !IsSaveStep(lua_tostring(L, -1)))
            return luaL_error(L, "host.set: failSaveStep must be \"fsync\", \"close\", \"rename\", \"dirsync\" or \"\"");
        step = lua_tostring(L, -1);
    }
    lua_getfield(L, 1, "failSaveErrno");
    bool setErrno = !lua_isnil(L, -1);
    // Starts at 1, because an errno of 0 means no error.
    int saveErrno = setErrno ? static_cast<int>(CheckKnobInteger(L, "failSaveErrno", 1, 4095)) : 0;
    lua_getfield(L, 1, "refuseTemporary");
    bool setRefuse = !lua_isnil(L, -1);
    // Only a real boolean will do: lua_toboolean takes 0 and "" as true, so refuseTemporary = 0
    // would otherwise switch the refusal on.
    if (setRefuse && !lua_isboolean(L, -1)) return luaL_error(L, "host.set: refuseTemporary must be a boolean");
    bool refuse = lua_toboolean(L, -1);
    lua_getfield(L, 1, "pauseInSave");
    const char *pause = nullptr;
    if (!lua_isnil(L, -1)) {
        if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "host.set: pauseInSave must be a file name");
        pause = lua_tostring(L, -1);
    }
    lua_getfield(L, 1, "clock");
    bool setClock = !lua_isnil(L, -1);
    // The clock has three cases: absent keeps it, false clears it and an integer sets it. The
    // value true is neither false nor an integer, so CheckKnobInteger refuses it.
    bool clearClock = lua_isboolean(L, -1) && !lua_toboolean(L, -1);
    int64_t clock = 0;
    if (setClock && !clearClock) clock = CheckKnobInteger(L, "clock", LUA_MININTEGER, LUA_MAXINTEGER);
    lua_getfield(L, 1, "fonts");
    const bool setFonts = !lua_isnil(L, -1);
    // Only checked here. The vector is built further down, once the remaining knobs have passed
    // their checks too.
    if (setFonts) CheckFontTable(L);
    lua_getfield(L, 1, "failOpenAt");
    const bool setOpenAt = !lua_isnil(L, -1);
    const long openAt = setOpenAt ? static_cast<long>(CheckKnobInteger(L, "failOpenAt", 0, LUA_MAXINTEGER)) : 0;

    lua_getfield(L, 1, "failFileOp");
    const char *fileOp = nullptr;
    if (!lua_isnil(L, -1)) {
        fileOp = lua_tostring(L, -1);
        const std::string op = fileOp ? fileOp : "";
        // The accepted names come from kFileOpNames, which also supplies the keys of the fileOps
        // table in HostCounters, so both use the same words.
        const bool named = op.empty() || std::find(std::begin(tessary::kFileOpNames), std::end(tessary::kFileOpNames),
                                                   op) != std::end(tessary::kFileOpNames);
        if (lua_type(L, -1) != LUA_TSTRING || !named)
            return luaL_error(L, "host.set: failFileOp must be \"open\", \"read\", \"write\", \"seek\", \"close\" or \"\"");
    }
    lua_getfield(L, 1, "failFileAt");
    bool setFileAt = !lua_isnil(L, -1);
    long fileAt = setFileAt ? static_cast<long>(CheckKnobInteger(L, "failFileAt", 0, LUA_MAXINTEGER)) : 0;

    lua_getfield(L, 1, "plainLibjpeg");
    const bool setPlain = !lua_isnil(L, -1);
    if (setPlain && !lua_isboolean(L, -1)) return luaL_error(L, "host.set: plainLibjpeg must be a boolean");
    const bool plain = lua_toboolean(L, -1);

    // The checks are over, and the options are written only below this point. A new knob must be
    // checked above it, or a refused call could leave some options changed.
    tessary::Options &o = tessary::options();
    if (setRaise) o.raiseErrors = raise;
    if (fileOp) o.failFileOp = fileOp;
    if (setFileAt) o.failFileAt = fileAt;
    if (tag) o.failAllocTag = tag;
    if (setAt) o.failAllocAt = at;
    // Counted from this call on: the script's own allocations between
    // reading a counter and this call would make an absolute count miss.
    if (setLuaAt) o.failLuaAllocAt = luaAt == 0 ? 0 : tessary::counters().luaAllocations + luaAt;
    if (setShort) o.shortWriteAfter = shortAfter;
    if (setDiskFull) o.diskFullAfter = diskFull;
    if (step) o.failSaveStep = step;
    if (setErrno) o.failSaveErrno = saveErrno;
    if (setRefuse) o.refuseTemporary = refuse;
    if (pause) o.pauseInSave = pause;
    if (clearClock) {
        // Leaves the option empty, which is not the same as a clock set to 0.
        o.clock.reset();
    } else if (setClock) {
        o.clock = clock;
    }
    if (setFonts) {
        // The stack is at its limit here. Sixteen knob values, this table, one font entry, its
        // name and its file make twenty slots, the number Lua grants a C function beyond its
        // arguments. One more knob kept on the stack needs a luaL_checkstack.
        lua_getfield(L, 1, "fonts");
        o.fontTable = ReadFontTable(L);
    }
    if (setOpenAt) o.failOpenAt = openAt;
    if (setPlain) o.plainLibjpeg = plain;
    return 0;
}

// host.reset(): the knobs of host.set back to a normal host's; what was
// fixed at start-up (versions, service record, JPEG) stays.
int HostReset(lua_State *) {
    tessary::Options &o = tessary::options();
    // The defaults come from a fresh Options and are copied field by field. Assigning the whole
    // object would also undo start-up choices such as countLibHarusBytes, which main sets before
    // it loads the plugin.
    const tessary::Options defaults;
    o.raiseErrors = defaults.raiseErrors;
    o.failAllocTag = defaults.failAllocTag;
    o.failAllocAt = defaults.failAllocAt;
    o.failLuaAllocAt = defaults.failLuaAllocAt;
    o.shortWriteAfter = defaults.shortWriteAfter;
    o.diskFullAfter = defaults.diskFullAfter;
    o.failSaveStep = defaults.failSaveStep;
    o.failSaveErrno = defaults.failSaveErrno;
    o.refuseTemporary = defaults.refuseTemporary;
    o.pauseInSave = defaults.pauseInSave;
    o.clock = defaults.clock;
    o.fontTable = defaults.fontTable;
    o.failOpenAt = defaults.failOpenAt;
    o.failFileOp = defaults.failFileOp;
    o.failFileAt = defaults.failFileAt;
    o.plainLibjpeg = defaults.plainLibjpeg;
    return 0;
}

// A table whose missing keys read 0.
void NewCountTable(lua_State *L) {
    lua_newtable(L);
    luaL_setmetatable(L, kZeroDefault);
}

// Serves as __index, so Lua calls it only for a key the table lacks. It stores nothing, and a loop
// with pairs still meets just the entries that were really set.
int ZeroDefault(lua_State *L) {
    lua_pushinteger(L, 0);
    return 1;
}

void SetCount(lua_State *L, const char *field, long value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, field);
}

// host.counters() -> a fresh table of the host's counters.
int HostCounters(lua_State *L) {
    const tessary::Counters &c = tessary::counters();
    // A plain table, unlike the four count tables inside it: a misspelt counter name reads nil
    // here, not 0.
    lua_newtable(L);

    NewCountTable(L);  // only what is live, so an empty table means nothing is
    for (const auto &[tag, n] : c.liveAllocations) {
        // A skipped tag still reads 0 through the metatable, but next finds no entry for it.
        if (n == 0) continue;
        lua_pushinteger(L, n);
        lua_setfield(L, -2, tag.c_str());
    }
    lua_setfield(L, -2, "live");

    NewCountTable(L);
    for (const auto &[tag, n] : c.allocations) {
        lua_pushinteger(L, n);
        lua_setfield(L, -2, tag.c_str());
    }
    // This count is kept apart from the tagged ones and joins them under the key clib, where it
    // would replace a tag of that name.
    if (c.clibAllocations != 0) {
        lua_pushinteger(L, c.clibAllocations);
        lua_setfield(L, -2, "clib");
    }
    lua_setfield(L, -2, "allocations");

    NewCountTable(L);
    // Writes the three modes as 0 first, so pairs lists them even when no such file was opened;
    // the loop below overwrites those that have a count. The keys are the mode numbers, not names.
    for (int mode : {HOST_FILE_READ, HOST_FILE_WRITE, HOST_FILE_READ_FONT}) {
        lua_pushinteger(L, 0);
        lua_rawseti(L, -2, mode);
    }
    for (const auto &[mode, n] : c.filesOpened) {
        lua_pushinteger(L, n);
        lua_rawseti(L, -2, mode);
    }
    lua_setfield(L, -2, "opened");

    NewCountTable(L);
    // fileOps and kFileOpNames are read with the same index, so both must follow the order of
    // tessary::FileOp.
    for (int op = 0; op < static_cast<int>(tessary::FileOp::Count); ++op) {
        lua_pushinteger(L, c.fileOps[op]);
        lua_setfield(L, -2, tessary::kFileOpNames[op]);
    }
    lua_setfield(L, -2, "fileOps");

    SetCount(L, "clibLiveBytes", c.clibLiveBytes);
    SetCount(L, "clibLiveBlocks", c.clibLiveBlocks);
    SetCount(L, "luaAllocations", c.luaAllocations);
    SetCount(L, "openFiles", c.openFiles);
    SetCount(L, "lockedBrushes", c.lockedBrushes);
    SetCount(L, "missedDeletions", c.missedDeletions);
    return 1;
}

// host.tempfiles() -> the names in the host's private directory of
// temporary files, sorted (empty before the host made any).
int HostTempFiles(lua_State *L) {
    const std::string directory = tessary::TemporaryDirectory();
    std::vector<std::string> names;
    if (!directory.empty()) {
        // A directory that cannot be opened gives an empty table, not an error.
        if (DIR *listing = opendir(directory.c_str())) {
            while (const dirent *entry = readdir(listing)) {
                // Skips the two entries that stand for the directory itself and its parent. What
                // is kept is the directory joined to the name, copied at once because readdir may
                // reuse the entry on its next call.
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.push_back(directory + "/" + entry->d_name);
            }
            closedir(listing);
        }
    }
    // readdir promises no order, so sorting makes the result the same from run to run.
    std::sort(names.begin(), names.end());
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// host.userdata_like(u) -> a userdata of no metatable and no user values
// holding a copy of the bytes of the userdata u: a forged handle, for tests
// of a handle's address taken by another value.
int HostUserdataLike(lua_State *L) {
    // Accepts full userdata only; a light userdata such as host.null has another type and is
    // refused.
    luaL_checktype(L, 1, LUA_TUSERDATA);
    const size_t size = lua_rawlen(L, 1);
    // Without a metatable the copy has no __gc, so collecting it does not release what the
    // original's bytes refer to.
    void *copy = lua_newuserdatauv(L, size, 0);
    std::memcpy(copy, lua_touserdata(L, 1), size);
    return 1;
}

}  // namespace

// Replaces any earlier global `host` and leaves the stack as it found it. RegisterSignatures adds
// to the table made here, so it has to run later.
void RegisterHostKnobs(lua_State *L, const std::string &executable, const std::string &plugin) {
    luaL_newmetatable(L, kZeroDefault);
    lua_pushcfunction(L, ZeroDefault);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);

    static const luaL_Reg functions[] = {
        {"set", HostSet},
        {"reset", HostReset},
        {"counters", HostCounters},
        {"tempfiles", HostTempFiles},
        {"userdata_like", HostUserdataLike},
        {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    lua_pushlstring(L, executable.data(), executable.size());
    lua_setfield(L, -2, "executable");
    lua_pushlstring(L, plugin.data(), plugin.size());
    lua_setfield(L, -2, "plugin");
    // The host hands the plugin the documented services only (tests that
    // start another host start it alike: T.host_command).
    lua_pushboolean(L, tessary::options().documentedServices);
    lua_setfield(L, -2, "documented");
    lua_pushlightuserdata(L, nullptr); // a memory pointer no script can make
    lua_setfield(L, -2, "null");
    lua_setglobal(L, "host");
}

}  // namespace tessary_test
