/*
 * Drives the crash arena over a one-megabyte static buffer and checks alignment, block contents,
 * reuse, refusals and how much memory it commits. The fixture's commit callback reports to the
 * tests through static members, which count the committed bytes and can make the next commit fail.
 * SetUp resets them and attaches the arena before a test body runs. The last test leaves the
 * fixture aside and goes through the process-wide reserve with its malloc-shaped functions.
 */
#include "crash/reserve/CrashArena.h"
#include "crash/reserve/CrashMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace sigilbox::crash {
namespace {

// An arena over a buffer of the test, committed as it fills; records what was committed.
class ArenaFixture : public testing::Test {
protected:
    static constexpr std::size_t kCapacity = 1024 * 1024;

    // The counters are static and outlive a single test, so they must be reset here; otherwise a
    // count or a refusal would carry over into the next test.
    void SetUp() override {
        committed = 0;
        refuseCommit = false;
        arena.Attach(storage, kCapacity, &Commit);
    }

    // Handed over as a plain function pointer, so it has no fixture object and can only reach
    // static members. The buffer is ordinary memory, so there is nothing to commit and counting is
    // enough.
    static bool Commit(std::byte*, std::size_t size) noexcept {
        if (refuseCommit) {
            return false;
        }
        committed += size;
        return true;
    }

    static inline std::size_t committed = 0;
    static inline bool refuseCommit = false;
    // Aligned like the blocks the arena must hand out. Old contents stay in it between tests, so
    // no test may expect fresh memory to be zero.
    alignas(16) static inline std::byte storage[kCapacity];
    CrashArena arena;
};

// An empty block counts as filled, which the random test needs since it also allocates zero bytes.
bool Filled(const void* block, std::size_t size, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    return std::all_of(bytes, bytes + size, [value](unsigned char b) { return b == value; });
}

// Random allocations, reallocations and releases with the contents checked all along: no block overlaps another
// or loses its bytes, every block is 16-byte aligned, and once all are back the arena is empty again.
TEST_F(ArenaFixture, BlocksKeepTheirBytesThroughAnyOrderOfUse) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(7);
    struct Live {
        unsigned char* block;
        std::size_t size;
    };
    std::vector<Live> live;
    for (int step = 0; step < 20000; ++step) {
        const unsigned pick = random() % 4;
        // Half of the picks allocate while fewer than 200 blocks are live. At 200 those picks fall
        // through to the release branch, which keeps the number bounded.
        if (live.empty() || (pick < 2 && live.size() < 200)) {
            const std::size_t size = random() % 3000;
            auto* block = static_cast<unsigned char*>(arena.Allocate(size));
            ASSERT_NE(block, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
            // The fill value is the low byte of the size, 0x34 for 0x0234 bytes, so the contents
            // can be checked later without storing anything more.
            std::memset(block, static_cast<int>(size & 0xFF), size);
            live.push_back({block, size});
            continue;
        }
        Live& chosen = live[random() % live.size()];
        ASSERT_TRUE(Filled(chosen.block, chosen.size, static_cast<unsigned char>(chosen.size & 0xFF)));
        if (pick == 2) {
            const std::size_t size = 1 + random() % 6000;
            auto* moved = static_cast<unsigned char*>(arena.Reallocate(chosen.block, size));
            ASSERT_NE(moved, nullptr);
            // Only the smaller of both sizes must survive: a shrunk block keeps its beginning, and
            // the added part of a grown one has no defined contents.
            ASSERT_TRUE(Filled(moved, std::min(size, chosen.size), static_cast<unsigned char>(chosen.size & 0xFF)));
            std::memset(moved, static_cast<int>(size & 0xFF), size);
            chosen = {moved, size};
        } else {
            arena.Free(chosen.block);
            // The last entry fills the gap, so removal does not shift the list. The reference is
            // not used after pop_back, as it may have named that last entry.
            chosen = live.back();
            live.pop_back();
        }
    }
    for (const Live& l : live) {
        arena.Free(l.block);
    }
    EXPECT_EQ(arena.BytesInUse(), 0u);
    // Everything merged back: the whole capacity is one block again.
    EXPECT_NE(arena.Allocate(kCapacity - 64), nullptr);
}

TEST_F(ArenaFixture, CommitsOnlyWhatIsUsedAndReusesReleasedMemory) {
    void* small = arena.Allocate(100);
    ASSERT_NE(small, nullptr);
    // 100 bytes commit one step of 64 KB, and the thousand rounds below must not add a second one.
    EXPECT_EQ(committed, 64u * 1024) << "one step, not the whole range";
    arena.Free(small);
    for (int i = 0; i < 1000; ++i) {
        void* again = arena.Allocate(100);
        ASSERT_EQ(again, small) << "a released block is used again";
        arena.Free(again);
    }
    EXPECT_EQ(committed, 64u * 1024);
}

TEST_F(ArenaFixture, RefusesWhatItCannotHoldAndStaysUsable) {
    EXPECT_EQ(arena.Allocate(kCapacity), nullptr);
    EXPECT_EQ(arena.Allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(arena.AllocateZeroed(SIZE_MAX / 2, 4), nullptr) << "count times size overflows";
    // The refusal must not stick: the same request succeeds as soon as commits work again.
    refuseCommit = true;
    EXPECT_EQ(arena.Allocate(100), nullptr) << "the system refused to commit";
    refuseCommit = false;
    void* block = arena.Allocate(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(arena.Reallocate(block, kCapacity), nullptr);
    EXPECT_TRUE(arena.Owns(block)) << "a failed growth leaves the block as it was";
    arena.Free(block);
}

TEST_F(ArenaFixture, ZeroedBlocksAreZeroEvenWhenReused) {
    auto* block = static_cast<unsigned char*>(arena.Allocate(256));
    std::memset(block, 0xAB, 256);
    arena.Free(block);
    auto* zeroed = static_cast<unsigned char*>(arena.AllocateZeroed(64, 4));
    // 64 * 4 is 256 again, so the block filled with 0xAB comes back. Without this check the zeros
    // could come from untouched memory and prove nothing.
    ASSERT_EQ(zeroed, block);
    EXPECT_TRUE(Filled(zeroed, 256, 0));
}

TEST_F(ArenaFixture, GrowingTheLastBlockKeepsItInPlace) {
    void* first = arena.Allocate(100);
    void* last = arena.Allocate(100);
    // Nothing lies behind the last block but free space, so it can grow without a copy.
    EXPECT_EQ(arena.Reallocate(last, 50000), last);
    EXPECT_GE(arena.UsableSize(last), 50000u);
    arena.Free(last);
    EXPECT_EQ(arena.Reallocate(first, 50000), first) << "the freed neighbour and the top make room";
}

TEST_F(ArenaFixture, OwnsOnlyItsOwnRangeAndIgnoresForeignBlocks) {
    int onTheStack = 0;
    EXPECT_FALSE(arena.Owns(&onTheStack));
    EXPECT_EQ(arena.UsableSize(&onTheStack), 0u);
    arena.Free(&onTheStack); // not ours: left alone
    arena.Free(nullptr);
    EXPECT_EQ(arena.BytesInUse(), 0u);
}

// The process-wide reserve behind the malloc-shaped functions.
TEST(CrashMemory, HandsOutAndTakesBackBlocksOfTheReserve) {
    void* block = CrashCalloc(10, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsCrashBlock(block));
    EXPECT_GE(CrashBlockSize(block), 100u);
    block = CrashRealloc(block, 5000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsCrashBlock(block));
    CrashFree(block);
    int notOurs = 0;
    EXPECT_FALSE(IsCrashBlock(&notOurs));
    // A null block makes this an allocation. The result of size zero is a real block and has to be
    // released.
    void* empty = CrashRealloc(nullptr, 0);
    EXPECT_NE(empty, nullptr) << "like malloc(0)";
    CrashFree(empty);
}

} // namespace
} // namespace sigilbox::crash
