// The reserve: a first-fit allocator over one static arena. It serves only
// allocations the host refused, which are rare, so a walk over the blocks
// is cheap enough and keeps it small. Free neighbours are joined while an
// allocation walks past them.
#include "runtime/reserve.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MALLOCLIKE_BLOCK(address, size, redzone, zeroed)
#define VALGRIND_FREELIKE_BLOCK(address, redzone)
#define VALGRIND_MAKE_MEM_UNDEFINED(address, size)
#endif

alignas(std::max_align_t) unsigned char gReserveArena[kReserveSize];

namespace {

constexpr uint32_t kBlockMagic = 0x52535631; // "RSV1"

// In front of every block; a multiple of the alignment, so blocks stay
// aligned for any type.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    size_t size; // the whole block, header included
    uint32_t magic;
    uint32_t used;
};
constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kSmallest = 2 * sizeof(BlockHeader);

bool gStarted = false;
size_t gInUse = 0;

BlockHeader *HeaderAt(size_t offset) { return reinterpret_cast<BlockHeader *>(gReserveArena + offset); }

// Writes a header where valgrind may still count the bytes as a freed block.
void WriteHeader(size_t offset, size_t size, bool used) {
    VALGRIND_MAKE_MEM_UNDEFINED(gReserveArena + offset, sizeof(BlockHeader));
    *HeaderAt(offset) = BlockHeader{size, kBlockMagic, used ? 1u : 0u};
}

void Start() {
    WriteHeader(0, kReserveSize, false);
    gStarted = true;
}

[[noreturn]] void Refuse(const char *why) {
    std::fprintf(stderr, "leafpress: %s\n", why);
    std::abort();
}

}  // namespace

// Declared in runtime.h, counted by its allocators; kept here, beside the
// reserve, so that code built without the runtime links too.
unsigned long gRuntimeRefusals = 0;

void *ReserveAlloc(size_t size) {
    if (!gStarted) Start();
    if (size > kReserveSize) return nullptr;
    const size_t need = sizeof(BlockHeader) + (size + kAlign - 1) / kAlign * kAlign;
    for (size_t offset = 0; offset < kReserveSize;) {
        BlockHeader *block = HeaderAt(offset);
        if (!block->used) {
            for (size_t next = offset + block->size; next < kReserveSize && !HeaderAt(next)->used;
                 next = offset + block->size)
                block->size += HeaderAt(next)->size;
            if (block->size >= need) {
                if (block->size - need >= kSmallest) {
                    WriteHeader(offset + need, block->size - need, false);
                    block->size = need;
                }
                block->used = 1;
                gInUse += block->size;
                void *user = block + 1;
                VALGRIND_MALLOCLIKE_BLOCK(user, size, 0, 0);
                return user;
            }
        }
        offset += block->size;
    }
    return nullptr;
}

void ReserveFree(void *user) {
    if (user == nullptr) return;
    BlockHeader *block = static_cast<BlockHeader *>(user) - 1;
    if (!InReserve(block) || block->magic != kBlockMagic || !block->used)
        Refuse("a block freed into the memory reserve was not taken from it");
    block->used = 0;
    gInUse -= block->size;
    VALGRIND_FREELIKE_BLOCK(user, 0);
}

size_t ReserveBytesInUse() { return gInUse; }
