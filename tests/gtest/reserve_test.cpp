// The memory reserve that answers allocations the host refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/reserve.h"

namespace {

// Drives the reserve through ReserveAlloc and ReserveFree and reads the effect from InReserve and
// ReserveBytesInUse. Both tests that fill it share one arena, so they give back the blocks they
// take; one kept would upset the zero counts. The fill test relies on a null answer to know the
// arena is full.
bool Aligned(const void *block) { return reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t) == 0; }

TEST(Reserve, ServesAlignedBlocksOfItsOwnAndTakesThemBack) {
    ASSERT_EQ(ReserveBytesInUse(), 0u);
    std::vector<void *> blocks;
    // Zero must still yield a distinct block that can be freed; 15, 16 and 17 straddle a 16-byte
    // step.
    for (size_t size : {0, 1, 15, 16, 17, 100, 4096, 262720}) {
        SCOPED_TRACE(size);
        void *block = ReserveAlloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(Aligned(block));
        EXPECT_TRUE(InReserve(block));
        std::memset(block, 0xAB, size);
        for (void *other : blocks) EXPECT_NE(block, other);
        blocks.push_back(block);
    }
    EXPECT_GT(ReserveBytesInUse(), 262720u + 4096u);
    for (void *block : blocks) ReserveFree(block);
    EXPECT_EQ(ReserveBytesInUse(), 0u);
    int local = 0;
    std::vector<char> heap(16);
    EXPECT_FALSE(InReserve(&local));
    EXPECT_FALSE(InReserve(heap.data()));
    EXPECT_FALSE(InReserve(nullptr));
}

TEST(Reserve, RefusesWhatDoesNotFitAndJoinsFreedNeighbours) {
    EXPECT_EQ(ReserveAlloc(kReserveSize), nullptr) << "the header needs room too";
    EXPECT_EQ(ReserveAlloc(SIZE_MAX), nullptr);

    // Fill the arena with small blocks, then free them all: one block of
    // nearly the whole arena fits again.
    std::vector<void *> small;
    while (void *block = ReserveAlloc(1000)) small.push_back(block);
    // Allows up to 100 bytes of overhead for each 1000-byte block.
    EXPECT_GT(small.size(), kReserveSize / 1100);
    EXPECT_EQ(ReserveAlloc(1000), nullptr) << "full";
    ReserveFree(small[small.size() / 2]);
    void *again = ReserveAlloc(900);
    EXPECT_EQ(again, small[small.size() / 2]) << "a freed block is used again";
    small[small.size() / 2] = again;
    for (void *block : small) ReserveFree(block);
    EXPECT_EQ(ReserveBytesInUse(), 0u);
    // Fits only if the freed blocks were merged, since each alone held about 1000 bytes.
    void *whole = ReserveAlloc(kReserveSize - 4096);
    ASSERT_NE(whole, nullptr);
    ReserveFree(whole);
    EXPECT_EQ(ReserveBytesInUse(), 0u);
}

TEST(ReserveDeathTest, AFreeOfABlockItDidNotLendStops) {
    void *block = ReserveAlloc(64);
    ReserveFree(block);
    // The death check runs in a child process, so this process carries on to the next case.
    EXPECT_DEATH(ReserveFree(block), "not taken from it");
    int local = 0;
    EXPECT_DEATH(ReserveFree(&local), "not taken from it");
}

}  // namespace
