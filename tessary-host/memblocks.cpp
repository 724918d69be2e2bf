// Memory blocks that scripts hand to the plugin as light userdata.
//
// Every block the host gave out is kept in a registry with its size, so a
// stale or foreign pointer is refused before it is ever dereferenced.
#include "host.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace tessary {
namespace {

// Frees what scripts left allocated when the process ends.
struct BlockRegistry {
    std::map<const void *, size_t> sizes;
    ~BlockRegistry() {
        for (auto &[block, size] : sizes) std::free(const_cast<void *>(block));
    }
};

BlockRegistry &Registry() {
    static BlockRegistry registry;
    return registry;
}

// A zero-filled block recorded in the registry, or null.
void *NewBlock(size_t size) noexcept {
    void *block = std::calloc(size, 1);
    if (!block) return nullptr;
    try {
        Registry().sizes.emplace(block, size);
    } catch (const std::bad_alloc &) {
        std::free(block);
        return nullptr;
    }
    return block;
}

// The size of a block the host gave out; 0 for anything else.
size_t BlockSize(const void *block) {
    auto found = Registry().sizes.find(block);
    return found == Registry().sizes.end() ? 0 : found->second;
}

// The block at argument `index`, refused unless the host gave it out.
void *CheckBlock(lua_State *L, int index, const char *function, size_t *size) {
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA) luaL_typeerror(L, index, "memory block");
    void *block = lua_touserdata(L, index);
    *size = BlockSize(block);
    if (*size == 0) luaL_error(L, "%s: %p is not a memory block of this host (freed already?)", function, block);
    return block;
}

// AllocMem(size) -> block
int AllocMem(lua_State *L) {
    lua_Integer size = luaL_checkinteger(L, 1);
    luaL_argcheck(L, size > 0, 1, "size must be positive");
    void *block = NewBlock(static_cast<size_t>(size));
    if (!block) return luaL_error(L, "AllocMem: not enough memory for %I bytes", size);
    lua_pushlightuserdata(L, block);
    return 1;
}

// PokeMem(block, offset, bytes): copies the bytes into the block at offset.
int PokeMem(lua_State *L) {
    size_t size = 0;
    void *block = CheckBlock(L, 1, "PokeMem", &size);
    lua_Integer offset = luaL_checkinteger(L, 2);
    size_t length = 0;
    const char *bytes = luaL_checklstring(L, 3, &length);
    if (offset < 0 || static_cast<uint64_t>(offset) > size || length > size - static_cast<size_t>(offset)) {
        return luaL_error(L, "PokeMem: %I bytes at offset %I do not fit the %I-byte block",
                          static_cast<lua_Integer>(length), offset, static_cast<lua_Integer>(size));
    }
    std::memcpy(static_cast<unsigned char *>(block) + offset, bytes, length);
    return 0;
}

// PeekMem(block, offset, length) -> bytes
int PeekMem(lua_State *L) {
    size_t size = 0;
    void *block = CheckBlock(L, 1, "PeekMem", &size);
    lua_Integer offset = luaL_checkinteger(L, 2);
    lua_Integer length = luaL_checkinteger(L, 3);
    if (offset < 0 || length < 0 || static_cast<uint64_t>(offset) > size ||
        static_cast<uint64_t>(length) > size - static_cast<size_t>(offset)) {
        return luaL_error(L, "PeekMem: %I bytes at offset %I do not fit the %I-byte block", length, offset,
                          static_cast<lua_Integer>(size));
    }
    lua_pushlstring(L, static_cast<const char *>(block) + offset, static_cast<size_t>(length));
    return 1;
}

// FreeMem(block)
int FreeMem(lua_State *L) {
    size_t size = 0;
    void *block = CheckBlock(L, 1, "FreeMem", &size);
    Registry().sizes.erase(block);
    std::free(block);
    return 0;
}

}  // namespace

long MemoryBlockBytes(const void *address) {
    // The block starting at or before the address, if the address lies in it.
    auto &sizes = Registry().sizes;
    auto after = sizes.upper_bound(address);
    if (after == sizes.begin()) return -1;
    const auto &[block, size] = *std::prev(after);
    const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(block);
    return offset < size ? static_cast<long>(size - offset) : -1;
}

void RegisterMemoryFunctions(lua_State *L) {
    lua_register(L, "AllocMem", AllocMem);
    lua_register(L, "PokeMem", PokeMem);
    lua_register(L, "PeekMem", PeekMem);
    lua_register(L, "FreeMem", FreeMem);
}

}  // namespace tessary
