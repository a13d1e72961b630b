// Memory for the crash path. A fault may come from a program that broke its own heaps; everything the reporter
// allocates after a fault comes from address space reserved before any fault instead, committed as it is used.
// The functions have the shape of malloc and friends so that a library can be handed them as its allocator.
#pragma once

#include <cstddef>

namespace sigilbox::crash {

void* CrashAlloc(std::size_t size) noexcept; // nullptr when the reserve is spent
void* CrashCalloc(std::size_t count, std::size_t size) noexcept;
void* CrashRealloc(void* block, std::size_t size) noexcept;
void CrashFree(void* block) noexcept;

// Whether the block came from CrashAlloc, so a release can go back to the heap the block came from.
bool IsCrashBlock(const void* block) noexcept;
// The bytes a block of the reserve can hold (at least what was asked for); 0 for any other pointer.
std::size_t CrashBlockSize(const void* block) noexcept;

} // namespace sigilbox::crash
