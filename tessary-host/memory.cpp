// The host's memory and runtime library services, and the test knobs and
// counters they share with the other service groups.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <set>
#include <string>

#include "host.h"

namespace tessary {

// Kept for the whole process on purpose: the plugin may still return
// blocks while static objects are being destroyed at exit.
Options &options() {
    static Options *kept = new Options;
    return *kept;
}

Counters &counters() {
    static Counters *kept = new Counters;
    return *kept;
}

namespace {
// The same two for the allocation services, which run for every block of
// libHaru's: set when the services are filled, before any can be called.
Options *gOptions = nullptr;
Counters *gCounters = nullptr;
bool gCountBytes = false; // Options::countLibHarusBytes as the services were filled
}  // namespace

namespace {

constexpr uint32_t kHostBlockMagic = 0x54484131; // blocks of host_alloc
constexpr uint32_t kFreedMagic = 0x46524545;

// The tag under which clib_malloc counts its attempts (and the knob names it).
const std::string &ClibTag() {
    static auto *tag = new std::string("clib");
    return *tag;
}

// A header in front of every block of host_alloc, so that freeing knows the
// tag and the size without a lookup. Its size keeps the block maximally
// aligned.
struct alignas(std::max_align_t) BlockHeader {
    size_t size;
    const std::string *tag;
    uint32_t magic;
};

// Tags are interned so a header can point at its tag for as long as the
// block lives, whatever the plugin does with its own string.
const std::string *InternTag(const char *tag) {
    static auto *tags = new std::set<std::string>;
    return &*tags->insert(tag ? tag : "").first;
}

// Counts the attempt and answers whether the knob makes this one fail.
// Attempts are counted in Counters::allocations, so clearing the counters
// also restarts the count of the knob.
bool CountAttempt(const std::string &tag) {
    long attempt = ++counters().allocations[tag];
    const Options &o = options();
    return o.failAllocAt > 0 && o.failAllocTag == tag && attempt == o.failAllocAt;
}

BlockHeader *HeaderOf(void *block, uint32_t magic, const char *service) {
    auto *header = static_cast<BlockHeader *>(block) - 1;
    if (header->magic != magic) {
        std::fprintf(stderr, "tessary: %s was given a block it did not lend\n", service);
        std::abort();
    }
    return header;
}

void *NewBlock(size_t size, const std::string *tag, uint32_t magic) {
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    header->size = size;
    header->tag = tag;
    header->magic = magic;
    return header + 1;
}

void *HostAlloc(size_t size, uint32_t flags, const char *tag) {
    const std::string *name = InternTag(tag);
    if (CountAttempt(*name)) return nullptr;
    void *block = NewBlock(size, name, kHostBlockMagic);
    if (!block) return nullptr;
    if (flags & HOST_ALLOC_CLEAR) std::memset(block, 0, size);
    ++counters().liveAllocations[*name];
    return block;
}

void HostFree(void *block) {
    if (!block) return;
    BlockHeader *header = HeaderOf(block, kHostBlockMagic, "host_free");
    --counters().liveAllocations[*header->tag];
    header->magic = kFreedMagic;
    std::free(header);
}

// libHaru's memory is most of a document's: its blocks are the C library's
// own, with no header, and the counters are plain numbers: a leak shows as
// blocks left. Their bytes are counted only where asked for (the test
// host), since sizing a block costs a call of the allocator's each way.
[[gnu::noinline]] bool KnobNamesClib() { return gOptions->failAllocTag == ClibTag(); }

void *ClibMalloc(size_t size) {
    const long attempt = ++gCounters->clibAllocations;
    const long failAt = gOptions->failAllocAt;
    if (failAt > 0 && attempt == failAt && KnobNamesClib()) [[unlikely]]
        return nullptr;
    void *block = std::malloc(size);
    if (block == nullptr) return nullptr;
    ++gCounters->clibLiveBlocks;
    if (gCountBytes) [[unlikely]]
        gCounters->clibLiveBytes += static_cast<long>(malloc_usable_size(block));
    return block;
}

void ClibFree(void *block) {
    if (!block) return;
    --gCounters->clibLiveBlocks;
    if (gCountBytes) [[unlikely]]
        gCounters->clibLiveBytes -= static_cast<long>(malloc_usable_size(block));
    std::free(block);
}

int ClibVsnprintf(char *buffer, size_t limit, const char *format, va_list values) {
    return std::vsnprintf(buffer, limit, format, values);
}

int ClibStrcmp(const char *a, const char *b) { return std::strcmp(a, b); }

// SOURCE_DATE_EPOCH counts only when it is a plain decimal integer.
bool EpochFromEnvironment(time_t &value) {
    const char *text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text) return false;
    const char *digits = text[0] == '-' ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;
    errno = 0;
    char *end = nullptr;
    long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = static_cast<time_t>(parsed);
    return true;
}

time_t ClibTime(time_t *out) {
    time_t now;
    if (options().clock)
        now = static_cast<time_t>(*options().clock);
    else if (!EpochFromEnvironment(now))
        now = std::time(nullptr);
    if (out) *out = now;
    return now;
}

// The request that failed last, so that Lua's one retry after its
// emergency collection fails too and the failure reaches the script.
struct LuaRequest {
    void *block;
    size_t oldSize, newSize;
    bool pending;
} gFailedLuaRequest = {};

} // namespace

namespace {
// A block that may move is forgotten at its old address first (a kept one
// is then tested again, nothing more).
void *Reallocate(void *data, void *block, size_t newSize) {
    ForgetAllocation(data, block);
    return std::realloc(block, newSize);
}
} // namespace

// Only requests that grow a block count and can fail: Lua relies on
// shrinking and freeing never failing.
void *CountingLuaAllocator(void *data, void *block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        ForgetAllocation(data, block);
        std::free(block);
        return nullptr;
    }
    const size_t had = block ? oldSize : 0;
    if (newSize > had) {
        LuaRequest &failed = gFailedLuaRequest;
        const bool retry = failed.pending && failed.block == block && failed.oldSize == oldSize &&
                           failed.newSize == newSize;
        failed.pending = false;
        if (retry) return nullptr;
        const long attempt = ++counters().luaAllocations;
        if (options().failLuaAllocAt > 0 && attempt == options().failLuaAllocAt) {
            failed = {block, oldSize, newSize, true};
            return nullptr;
        }
    }
    return Reallocate(data, block, newSize);
}

void *PlainLuaAllocator(void *data, void *block, size_t, size_t newSize) {
    if (newSize == 0) {
        ForgetAllocation(data, block);
        std::free(block);
        return nullptr;
    }
    return Reallocate(data, block, newSize);
}

LuaAllocatorFunction ChosenLuaAllocator() {
    return options().countAllocations ? CountingLuaAllocator : PlainLuaAllocator;
}

void FillMemoryServices(TessaryServices &services) {
    gOptions = &options();
    gCounters = &counters();
    gCountBytes = options().countLibHarusBytes;
    services.host_alloc = HostAlloc;
    services.host_free = HostFree;
    // The product host counts nothing there: libHaru's blocks then cost
    // what the C library's own calls cost, with no step of the host's.
    const bool counted = options().countAllocations || gCountBytes;
    services.clib_malloc = counted ? ClibMalloc : &std::malloc;
    services.clib_free = counted ? ClibFree : &std::free;
    services.clib_vsnprintf = ClibVsnprintf;
    services.clib_strcmp = ClibStrcmp;
    services.clib_time = ClibTime;
    // An addition, after the documented record.
    services.host_block_size = MemoryBlockBytes;
}

} // namespace tessary
