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
    // Ordered by start address, which MemoryBlockBytes relies on to find the block around an
    // address. No size here is 0, as AllocMem refuses sizes below 1.
    std::map<const void *, size_t> sizes;
    ~BlockRegistry() {
        // FreeMem erases a block's entry before freeing it, so what is still listed here has not
        // been freed yet.
        for (auto &[block, size] : sizes) std::free(const_cast<void *>(block));
    }
};

BlockRegistry &Registry() {
    // Built at the first call and destroyed at process exit, so the blocks belong to the process
    // and not to one interpreter.
    static BlockRegistry registry;
    return registry;
}

// A zero-filled block recorded in the registry, or null.
void *NewBlock(size_t size) noexcept {
    void *block = std::calloc(size, 1);
    if (!block) return nullptr;
    // Recording the block can itself run out of memory. The exception is caught here because
    // NewBlock is noexcept and its caller is a C function run by Lua; the unrecorded block is
    // given back and the caller sees the same null as for a failed calloc.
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
    // 0 can mean "not found" because no recorded block has that size.
    return found == Registry().sizes.end() ? 0 : found->second;
}

// The block at argument `index`, refused unless the host gave it out.
void *CheckBlock(lua_State *L, int index, const char *function, size_t *size) {
    // Full userdata is refused too, although lua_touserdata would answer an address for it.
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA) luaL_typeerror(L, index, "memory block");
    void *block = lua_touserdata(L, index);
    *size = BlockSize(block);
    // The lookup is by exact start address, so a pointer into the middle of a block is refused as
    // well. luaL_error does not return.
    if (*size == 0) luaL_error(L, "%s: %p is not a memory block of this host (freed already?)", function, block);
    return block;
}

// AllocMem(size) -> block
int AllocMem(lua_State *L) {
    lua_Integer size = luaL_checkinteger(L, 1);
    // Must come before the cast to size_t, which would turn -1 into a huge request.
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
    // A number is accepted as well and converted to its text, so 12 is written as the two
    // characters "12".
    const char *bytes = luaL_checklstring(L, 3, &length);
    // The order matters: once offset is known to lie in 0 to size, size - offset cannot wrap, and
    // no sum is formed that could overflow. In a 16-byte block at offset 12, 4 bytes fit and 5 are
    // refused; offset 16 passes only with an empty text.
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
    // As in PokeMem, but length is a signed number from the script, so a negative one is refused
    // before the casts make it look huge.
    if (offset < 0 || length < 0 || static_cast<uint64_t>(offset) > size ||
        static_cast<uint64_t>(length) > size - static_cast<size_t>(offset)) {
        return luaL_error(L, "PeekMem: %I bytes at offset %I do not fit the %I-byte block", length, offset,
                          static_cast<lua_Integer>(size));
    }
    // Lua makes its own copy, so the text outlives FreeMem of the block.
    lua_pushlstring(L, static_cast<const char *>(block) + offset, static_cast<size_t>(length));
    return 1;
}

// FreeMem(block)
int FreeMem(lua_State *L) {
    size_t size = 0;
    void *block = CheckBlock(L, 1, "FreeMem", &size);
    // Once the entry is gone CheckBlock refuses the address, and the registry's destructor will
    // not free it a second time.
    Registry().sizes.erase(block);
    std::free(block);
    return 0;
}

}  // namespace

// Unlike CheckBlock, this accepts addresses inside a block, not just its start.
long MemoryBlockBytes(const void *address) {
    // The block starting at or before the address, if the address lies in it.
    auto &sizes = Registry().sizes;
    auto after = sizes.upper_bound(address);
    // Either there are no blocks or all start above the address, so there is no predecessor to
    // step back to.
    if (after == sizes.begin()) return -1;
    const auto &[block, size] = *std::prev(after);
    const auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(block);
    // With a 64-byte block at 0x1000, address 0x1010 gives 48, and 0x1040, just past the end,
    // gives -1.
    return offset < size ? static_cast<long>(size - offset) : -1;
}

#define BLOCK "light userdata: a block AllocMem gave and FreeMem has not freed"
#define OFFSET "integer, bytes from the block's start, 0 to the block's size"
// The pieces join as adjacent string literals, so function and examples must be literals
// themselves.
#define BAD_ARGUMENT(function, examples)                                                                      \
    "\"bad argument #N to '" function "' (REASON)\": argument N is missing or not of its kind (" examples ")"
#define BLOCK_EXPECTED "\"memory block expected, got table\""
#define NOT_A_BLOCK(function)                                                                                 \
    "\"" function ": ADDRESS is not a memory block of this host (freed already?)\": a light userdata that no "   \
    "AllocMem gave, or one FreeMem freed"
#define DO_NOT_FIT(function)                                                                                  \
    "\"" function ": N bytes at offset O do not fit the S-byte block\": a negative offset or length, or bytes "   \
    "that would pass the block's end"

// Arguments and raises left out of a row are null, which ends those lists; the all-null last row
// ends the table.
const HostFunction kMemoryFunctions[] = {
    {"AllocMem", AllocMem, "block=AllocMem(size) -- allocate a memory block of size bytes, filled with zeros",
     {{"size", "integer, bytes, 1 or more (as much as memory holds)"}},
     "block: a light userdata, for doc:CreateImageFromMem, PokeMem, PeekMem and FreeMem; the collector does not "
     "free it: it stays until FreeMem or the end of the run",
     {BAD_ARGUMENT("AllocMem", "\"number expected, got no value\", \"number has no integer representation\"") " or "
      "below 1 (\"size must be positive\")",
      "\"AllocMem: not enough memory for N bytes\""}},
    {"PokeMem", PokeMem, "PokeMem(block,offset,bytes) -- copy bytes into a memory block at offset",
     {{"block", BLOCK},
      {"offset", OFFSET},
      {"bytes", "text of any bytes (zero bytes too); offset + its length must not pass the block's end"}},
     "none",
     {BAD_ARGUMENT("PokeMem", BLOCK_EXPECTED ", \"string expected, got nil\""), NOT_A_BLOCK("PokeMem"), DO_NOT_FIT("PokeMem")}},
    {"PeekMem", PeekMem, "bytes=PeekMem(block,offset,length) -- read length bytes of a memory block at offset",
     {{"block", BLOCK},
      {"offset", OFFSET},
      {"length", "integer, bytes, 0 to the block's size - offset"}},
     "bytes: a text of length bytes",
     {BAD_ARGUMENT("PeekMem", BLOCK_EXPECTED ", \"number expected, got no value\""), NOT_A_BLOCK("PeekMem"), DO_NOT_FIT("PeekMem")}},
    {"FreeMem", FreeMem, "FreeMem(block) -- free a memory block",
     {{"block", BLOCK}},
     "none; images made from the block stay, as doc:CreateImageFromMem copied its samples",
     {BAD_ARGUMENT("FreeMem", BLOCK_EXPECTED), NOT_A_BLOCK("FreeMem")}},
    {nullptr, nullptr, nullptr, {}, nullptr, {}},
};

#undef BLOCK
#undef OFFSET
#undef BAD_ARGUMENT
#undef BLOCK_EXPECTED
#undef NOT_A_BLOCK
#undef DO_NOT_FIT

void RegisterMemoryFunctions(lua_State *L) {
    // Each function becomes a global of the interpreter. Only the name is tested, so every named
    // row needs a function.
    for (const HostFunction *f = kMemoryFunctions; f->name != nullptr; ++f) lua_register(L, f->name, f->function);
}

}  // namespace tessary
