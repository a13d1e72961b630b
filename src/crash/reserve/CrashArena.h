// A first-fit allocator over one contiguous range of address space, made usable piece by piece as it fills. It
// owns no memory and calls no allocator: the range and the way to commit it come from the caller, so the same code
// serves the reserve on Windows and the tests on the build machine.
#pragma once

#include <atomic>
#include <cstddef>

namespace sigilbox::crash {

class CrashArena {
public:
    // Makes [begin, begin + size) readable and writable; false when the system refuses.
    using CommitFunction = bool (*)(std::byte* begin, std::size_t size) noexcept;

    constexpr CrashArena() noexcept = default;
    CrashArena(const CrashArena&) = delete;
    CrashArena& operator=(const CrashArena&) = delete;

    // Hands the arena its range once; a second call is ignored. base must be aligned to 16 bytes.
    void Attach(std::byte* base, std::size_t capacity, CommitFunction commit) noexcept;

    void* Allocate(std::size_t size) noexcept;
    void* AllocateZeroed(std::size_t count, std::size_t size) noexcept;
    void* Reallocate(void* block, std::size_t size) noexcept;
    void Free(void* block) noexcept;
    bool Owns(const void* block) const noexcept;
    // The bytes a block handed out can hold; 0 for a pointer the arena does not own.
    std::size_t UsableSize(const void* block) const noexcept;

    // Bytes handed out and not yet returned, headers included.
    std::size_t BytesInUse() const noexcept;

    struct Block;

private:
    class Lock;

    Block* TakeFromFreeList(std::size_t need) noexcept;
    Block* TakeFromTop(std::size_t need) noexcept;
    bool CommitUpTo(std::size_t end) noexcept;
    void SplitOff(Block* block, std::size_t keep) noexcept;
    void Release(Block* block) noexcept;
    bool GrowInPlace(Block* block, std::size_t need) noexcept;
    Block* NextOf(Block* block) const noexcept;
    void Link(Block* block) noexcept;
    void Unlink(Block* block) noexcept;

    std::atomic_flag busy_;
    std::byte* base_ = nullptr;
    std::size_t capacity_ = 0;
    CommitFunction commit_ = nullptr;
    std::size_t committed_ = 0;
    std::size_t top_ = 0;           // offset of the first byte no block covers
    std::size_t lastBlockSize_ = 0; // size of the block that ends at top_, 0 when there is none
    std::size_t inUse_ = 0;
    Block* freeList_ = nullptr;
};

} // namespace sigilbox::crash
