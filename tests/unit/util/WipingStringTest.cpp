// The wiping string gives back no storage that still holds a character: checked in an arena that keeps every block
// the string has ever used, so the test reads blocks after the string returned them without touching freed memory.
#include "util/WipingString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sigilbox {
namespace {

// Storage that is never freed: allocation bumps a pointer, deallocation only records the block.
struct Arena {
    // A fixed array never moves, so pointers handed out stay valid while blocks is growing. It
    // starts zeroed, so a nonzero byte in a block was written by the string. The arena must
    // outlive each string that uses it.
    alignas(std::max_align_t) std::array<unsigned char, 16384> bytes{};
    std::size_t used = 0;
    struct Block {
        std::size_t offset;
        std::size_t size;
        bool returned;
    };
    // In order of allocation, so back() is the newest block. Entries are never removed, only
    // marked as returned.
    std::vector<Block> blocks;

    void* Take(std::size_t size) {
        // Rounds the start up to the strictest alignment. With an alignment of 16 and 10 bytes
        // used, (10 + 15) / 16 * 16 gives 16.
        const std::size_t offset =
            (used + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
        // Checked before anything changes, so a failed request leaves the arena as it was.
        if (offset + size > bytes.size()) {
            throw std::bad_alloc();
        }
        used = offset + size;
        blocks.push_back({offset, size, false});
        return bytes.data() + offset;
    }
    // Marks the block and leaves its bytes alone; clearing them here would hide what the string
    // failed to wipe. A failed ASSERT leaves just this function, so the test is marked as failed
    // but runs on.
    void Give(const void* p, std::size_t size) {
        const auto offset = static_cast<std::size_t>(static_cast<const unsigned char*>(p) - bytes.data());
        const auto block =
            std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.offset == offset; });
        ASSERT_NE(block, blocks.end());
        ASSERT_EQ(block->size, size);
        ASSERT_FALSE(block->returned) << "block returned twice";
        block->returned = true;
    }
    // Looks at the full allocated size, including spare capacity and terminator, not merely at the
    // text's length.
    bool IsZero(const Block& block) const {
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(block.offset);
        return std::all_of(begin, begin + static_cast<std::ptrdiff_t>(block.size),
                           [](unsigned char b) { return b == 0; });
    }
    std::size_t Returned() const {
        return static_cast<std::size_t>(
            std::count_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.returned; }));
    }
    // Every block the string gave back holds only zeros.
    bool ReturnedBlocksAreZero() const {
        // Blocks still in use count as passed, so this is also true when nothing was returned. The
        // tests therefore check Returned() along with it.
        return std::all_of(blocks.begin(), blocks.end(), [&](const Block& b) { return !b.returned || IsZero(b); });
    }
};

// The allocator carries a pointer and two of them are equal when they share an arena, which is
// what lets one string take over another's storage. The converting constructor allows rebinding to
// another element type.
template <class T> struct ArenaAllocator {
    using value_type = T;
    using is_always_equal = std::false_type;
    Arena* arena;
    explicit ArenaAllocator(Arena* a) : arena(a) {}
    template <class U> ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}
    T* allocate(std::size_t n) { return static_cast<T*>(arena->Take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { arena->Give(p, n * sizeof(T)); }
    template <class U> bool operator==(const ArenaAllocator<U>& other) const { return arena == other.arena; }
};

using ArenaString = BasicWipingString<char16_t, ArenaAllocator<char16_t>>;
constexpr std::u16string_view kSecret = u"Tz8#\u00E4\u00DF\u00B5!xq";

TEST(WipingString, StorageIsZeroAfterDestruction) {
    Arena arena;
    {
        ArenaString text{ArenaAllocator<char16_t>(&arena)};
        text.append(kSecret);
        EXPECT_EQ(text.view(), kSecret);
        ASSERT_FALSE(arena.blocks.empty());
        // Proves that the text really lies in the arena. Otherwise the zero check after
        // destruction would succeed without testing anything.
        EXPECT_FALSE(arena.IsZero(arena.blocks.back())) << "the arena does not see the text";
    }
    EXPECT_EQ(arena.Returned(), arena.blocks.size()) << "a block was not given back";
    EXPECT_TRUE(arena.ReturnedBlocksAreZero());
}

TEST(WipingString, EachBlockLeftBehindByGrowingIsZero) {
    Arena arena;
    ArenaString text{ArenaAllocator<char16_t>(&arena)};
    // One character at a time, as a generator writes: the storage moves several times.
    for (int round = 0; round < 20; ++round) {
        for (const char16_t c : kSecret) {
            text.push_back(c);
        }
    }
    text.append(kSecret);
    // Without several moves there would be no abandoned blocks to examine.
    ASSERT_GE(arena.Returned(), 3U) << "the text never moved";
    EXPECT_TRUE(arena.ReturnedBlocksAreZero());
    // 20 rounds and the final append make 21 copies of the secret, so no character was lost while
    // the storage moved.
    EXPECT_EQ(text.size(), 21 * kSecret.size());
    EXPECT_EQ(text.view().substr(0, kSecret.size()), kSecret);
    EXPECT_EQ(text.c_str()[text.size()], u'\0');
}

TEST(WipingString, ClearAndShorteningWipeWhatTheyDrop) {
    Arena arena;
    ArenaString text{ArenaAllocator<char16_t>(&arena)};
    // Room for 64 characters keeps the following steps in one block, so dropped characters have to
    // be wiped in place.
    text.reserve(64);
    text.append(kSecret);
    text.resize(3);
    EXPECT_EQ(text.view(), kSecret.substr(0, 3));
    // A copy of the block's description; its offset lets the test look at storage beyond the
    // string's own length.
    const Arena::Block live = arena.blocks.back();
    const auto* chars = reinterpret_cast<const char16_t*>(arena.bytes.data() + live.offset);
    // Runs from the fourth character to the end of the block, covering the dropped text, the
    // terminator and the spare room.
    EXPECT_TRUE(std::all_of(chars + 3, chars + live.size / sizeof(char16_t), [](char16_t c) { return c == 0; }));
    text.clear();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.c_str()[0], u'\0');
    EXPECT_TRUE(arena.IsZero(live)) << "clear left characters in the kept storage";
}

TEST(WipingString, MovingHandsOverTheStorageAndTheTargetStillWipesIt) {
    Arena arena;
    {
        ArenaString source{ArenaAllocator<char16_t>(&arena)};
        source.append(kSecret);
        ArenaString target{ArenaAllocator<char16_t>(&arena)};
        // Gives the target text of its own, so the assignment has something to wipe before it
        // takes over the source's storage.
        target.append(u"old");
        target = std::move(source);
        EXPECT_EQ(target.view(), kSecret);
        EXPECT_TRUE(arena.ReturnedBlocksAreZero()) << "the target's former text was not wiped";
    }
    // Both strings are gone here. Each block must have come back, and Give reports a failure if
    // the moved one came back twice.
    EXPECT_EQ(arena.Returned(), arena.blocks.size());
    EXPECT_TRUE(arena.ReturnedBlocksAreZero());
}

TEST(WipingString, EmptyStringsReadAsEmptyTerminatedText) {
    WipingU16String text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.c_str()[0], u'\0');
    text.append(u"");
    EXPECT_EQ(text.view(), u"");
    text.resize(4);
    EXPECT_EQ(text.size(), 4U);
    // The explicit length is needed because a view made from the pointer alone would end at the
    // first null character.
    EXPECT_EQ(text.view(), std::u16string_view(u"\0\0\0\0", 4));
}

} // namespace
} // namespace sigilbox
