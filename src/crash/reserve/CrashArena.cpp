/*
 * Blocks lie end to end from base_ to top_, and each is either in use or on the free list.
 * Allocate takes the first free block that is large enough, or else cuts a new one at top_,
 * committing memory as needed. Free merges a block with its free neighbours, so two free blocks
 * never touch and none ends at top_. Every block's previousSize, and lastBlockSize_ for the last
 * one, must match the real sizes, or merging would walk to a wrong header. The public methods take
 * the lock, which the private helpers expect to be held already.
 */
#include "crash/reserve/CrashArena.h"

#include <cstddef>
#include <cstring>
#include <thread>

namespace sigilbox::crash {

namespace {

constexpr std::size_t kAlignment = 16;
// Sizes are multiples of 16, which leaves their low bit free for this flag.
constexpr std::size_t kInUse = 1;
// Commit in steps, so a run of small blocks does not call the system for each one.
constexpr std::size_t kCommitStep = 64 * 1024;

constexpr std::size_t RoundUp(std::size_t value, std::size_t step) noexcept {
    return (value + step - 1) / step * step;
}

} // namespace

// Each block starts with its size (low bit: in use) and the size of the block before it, so a released block
// merges with both neighbours. A free block keeps its free-list links where the caller's bytes were.
struct alignas(kAlignment) CrashArena::Block {
    std::size_t sizeAndFlag;
    std::size_t previousSize;
    // The alignment puts the links at offset 16 even where the two sizes before them take only 8
    // bytes.
    alignas(kAlignment) Block* nextFree;
    Block* previousFree;

    std::size_t Size() const noexcept { return sizeAndFlag & ~kInUse; }
    bool InUse() const noexcept { return (sizeAndFlag & kInUse) != 0; }
    std::byte* Bytes() noexcept { return reinterpret_cast<std::byte*>(this); }
    void* Payload() noexcept { return Bytes() + kHeader; }
    static Block* FromPayload(void* payload) noexcept {
        return reinterpret_cast<Block*>(static_cast<std::byte*>(payload) - kHeader);
    }

    static constexpr std::size_t kHeader = kAlignment;
};

namespace {
constexpr std::size_t kHeader = CrashArena::Block::kHeader;
// Even the smallest block must have room for the two links once it is released.
constexpr std::size_t kSmallestBlock = sizeof(CrashArena::Block);
static_assert(offsetof(CrashArena::Block, nextFree) == kHeader, "free-list links lie where the payload starts");
} // namespace

// A spin lock: a critical section or mutex may allocate on first use, and the arena must work before and after
// the heaps do.
class CrashArena::Lock {
public:
    // Not recursive: a method that holds the lock must not call another that takes it. Acquire
    // here pairs with release in the destructor, so the next holder sees the finished changes of
    // the last one.
    explicit Lock(std::atomic_flag& flag) noexcept : flag_(flag) {
        while (flag_.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    ~Lock() { flag_.clear(std::memory_order_release); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::atomic_flag& flag_;
};

void CrashArena::Attach(std::byte* base, std::size_t capacity, CommitFunction commit) noexcept {
    const Lock lock(busy_);
    // A null base leaves the arena unattached, with capacity 0, so every later Allocate returns
    // nullptr.
    if (base_ != nullptr || base == nullptr) {
        return;
    }
    base_ = base;
    // Rounded down, so that the end of the range is also a block boundary.
    capacity_ = capacity / kAlignment * kAlignment;
    commit_ = commit;
}

bool CrashArena::Owns(const void* block) const noexcept {
    const auto* bytes = static_cast<const std::byte*>(block);
    return base_ != nullptr && bytes >= base_ && bytes < base_ + capacity_;
}

std::size_t CrashArena::UsableSize(const void* payload) const noexcept {
    if (payload == nullptr || !Owns(payload)) {
        return 0;
    }
    return Block::FromPayload(const_cast<void*>(payload))->Size() - kHeader;
}

std::size_t CrashArena::BytesInUse() const noexcept {
    return inUse_;
}

void* CrashArena::Allocate(std::size_t size) noexcept {
    // Also keeps the rounding below from wrapping around on a huge size.
    if (size > capacity_) {
        return nullptr;
    }
    // The header is added before rounding: 100 bytes need 116, so 128. A request for 0 or 10 bytes
    // gets the smallest block, 32.
    const std::size_t need =
        RoundUp(size + kHeader, kAlignment) < kSmallestBlock ? kSmallestBlock : RoundUp(size + kHeader, kAlignment);
    const Lock lock(busy_);
    Block* block = TakeFromFreeList(need);
    if (block == nullptr) {
        block = TakeFromTop(need);
    }
    if (block == nullptr) {
        return nullptr;
    }
    // Counts the block's real size, which can be 16 bytes above `need` when the rest was too small
    // to split off. Free subtracts the same figure.
    inUse_ += block->Size();
    return block->Payload();
}

void* CrashArena::AllocateZeroed(std::size_t count, std::size_t size) noexcept {
    // Dividing instead of multiplying finds a product that would overflow; past this test it is at
    // most capacity_.
    if (size != 0 && count > capacity_ / size) {
        return nullptr;
    }
    void* block = Allocate(count * size);
    if (block != nullptr) {
        // A reused block still holds old contents, so the bytes must be cleared.
        std::memset(block, 0, count * size);
    }
    return block;
}

void* CrashArena::Reallocate(void* payload, std::size_t size) noexcept {
    if (payload == nullptr) {
        return Allocate(size);
    }
    if (size == 0) {
        Free(payload);
        return nullptr;
    }
    Block* block = Block::FromPayload(payload);
    const std::size_t need = RoundUp(size + kHeader, kAlignment);
    {
        // The scope ends before Allocate and Free below, which take the same lock. A smaller size
        // keeps the block as it is and gives nothing back.
        const Lock lock(busy_);
        if (need <= block->Size() || GrowInPlace(block, need)) {
            return payload;
        }
    }
    void* moved = Allocate(size);
    if (moved != nullptr) {
        // Copies the whole old payload. It fits, because this point is reached only when the new
        // block has to be larger. If Allocate failed, the old block stays valid and still belongs
        // to the caller.
        std::memcpy(moved, payload, block->Size() - kHeader);
        Free(payload);
    }
    return moved;
}

void CrashArena::Free(void* payload) noexcept {
    if (payload == nullptr || !Owns(payload)) {
        return;
    }
    const Lock lock(busy_);
    Block* block = Block::FromPayload(payload);
    inUse_ -= block->Size();
    block->sizeAndFlag &= ~kInUse;
    Release(block);
}

CrashArena::Block* CrashArena::TakeFromFreeList(std::size_t need) noexcept {
    for (Block* block = freeList_; block != nullptr; block = block->nextFree) {
        if (block->Size() >= need) {
            Unlink(block);
            // Marked in use before the split: SplitOff releases the remainder, which would
            // otherwise merge straight back into this block.
            block->sizeAndFlag |= kInUse;
            SplitOff(block, need);
            return block;
        }
    }
    return nullptr;
}

CrashArena::Block* CrashArena::TakeFromTop(std::size_t need) noexcept {
    // Nothing is changed until the commit succeeds, so a refusal leaves the arena as it was.
    if (need > capacity_ - top_ || !CommitUpTo(top_ + need)) {
        return nullptr;
    }
    auto* block = reinterpret_cast<Block*>(base_ + top_);
    block->sizeAndFlag = need | kInUse;
    block->previousSize = lastBlockSize_;
    lastBlockSize_ = need;
    top_ += need;
    return block;
}

bool CrashArena::CommitUpTo(std::size_t end) noexcept {
    if (end <= committed_) {
        return true;
    }
    // The first block of 128 bytes commits 65536; the next system call comes when a block ends
    // beyond that. committed_ never goes down, so memory given back to the top is reused without a
    // new commit.
    std::size_t target = RoundUp(end, kCommitStep);
    if (target > capacity_) {
        target = capacity_;
    }
    if (!commit_(base_ + committed_, target - committed_)) {
        return false;
    }
    committed_ = target;
    return true;
}

CrashArena::Block* CrashArena::NextOf(Block* block) const noexcept {
    std::byte* next = block->Bytes() + block->Size();
    return next < base_ + top_ ? reinterpret_cast<Block*>(next) : nullptr;
}

// Keeps `keep` bytes of a block taken off the free list and returns the rest to it, when the rest can hold a block.
void CrashArena::SplitOff(Block* block, std::size_t keep) noexcept {
    const std::size_t rest = block->Size() - keep;
    // A rest of 16 bytes could not hold the links, so it stays part of the block.
    if (rest < kSmallestBlock) {
        return;
    }
    block->sizeAndFlag = keep | (block->sizeAndFlag & kInUse);
    auto* remainder = reinterpret_cast<Block*>(block->Bytes() + keep);
    remainder->sizeAndFlag = rest;
    remainder->previousSize = keep;
    // The block after the remainder must learn its new predecessor's size before Release looks at
    // the neighbours.
    if (Block* next = NextOf(remainder)) {
        next->previousSize = rest;
    } else {
        lastBlockSize_ = rest;
    }
    Release(remainder);
}

// Merges a free block with free neighbours; a block that then ends at the top gives its bytes back to the top.
void CrashArena::Release(Block* block) noexcept {
    if (Block* next = NextOf(block); next != nullptr && !next->InUse()) {
        Unlink(next);
        block->sizeAndFlag += next->Size();
    }
    // The first block has no predecessor; its previousSize of 0 would lead back to itself.
    if (block->Bytes() != base_) {
        auto* previous = reinterpret_cast<Block*>(block->Bytes() - block->previousSize);
        if (!previous->InUse()) {
            Unlink(previous);
            previous->sizeAndFlag += block->Size();
            block = previous;
        }
    }
    if (NextOf(block) == nullptr) {
        // No free block is linked at the top. The one before this is in use, or it would have been
        // merged, so lowering top_ once is enough.
        top_ = static_cast<std::size_t>(block->Bytes() - base_);
        lastBlockSize_ = block->previousSize;
        return;
    }
    NextOf(block)->previousSize = block->Size();
    Link(block);
}

// Grows a block over a free neighbour or into the top, so a buffer that keeps growing need not move each time.
bool CrashArena::GrowInPlace(Block* block, std::size_t need) noexcept {
    // Needs `need` to be above the current size, which Reallocate checks first; otherwise the
    // subtraction below would wrap.
    const std::size_t before = block->Size();
    Block* next = NextOf(block);
    if (next == nullptr) {
        const std::size_t more = need - before;
        if (more > capacity_ - top_ || !CommitUpTo(top_ + more)) {
            return false;
        }
        top_ += more;
        block->sizeAndFlag = need | kInUse;
        lastBlockSize_ = need;
    } else if (!next->InUse() && block->Size() + next->Size() >= need) {
        // The neighbour leaves the list before its header and links become payload or are
        // overwritten by the split.
        Unlink(next);
        block->sizeAndFlag += next->Size();
        if (Block* after = NextOf(block)) {
            after->previousSize = block->Size();
        } else {
            lastBlockSize_ = block->Size();
        }
        SplitOff(block, need);
    } else {
        return false;
    }
    inUse_ += block->Size() - before;
    return true;
}

// New entries go to the front, so the most recently released block is tried first.
void CrashArena::Link(Block* block) noexcept {
    block->previousFree = nullptr;
    block->nextFree = freeList_;
    if (freeList_ != nullptr) {
        freeList_->previousFree = block;
    }
    freeList_ = block;
}

void CrashArena::Unlink(Block* block) noexcept {
    if (block->previousFree != nullptr) {
        block->previousFree->nextFree = block->nextFree;
    } else {
        freeList_ = block->nextFree;
    }
    if (block->nextFree != nullptr) {
        block->nextFree->previousFree = block->previousFree;
    }
}

} // namespace sigilbox::crash
