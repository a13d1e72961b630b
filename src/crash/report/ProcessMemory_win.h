// Reading this process's own memory for a report without ever faulting: every read goes through
// ReadProcessMemory, which fails on memory that is not there instead of raising an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "crash/report/CallInstruction.h"
#include "crash/report/ReportSections.h"

namespace sigilbox::crash {

// True when all `size` bytes were read.
bool ReadMemory(std::uintptr_t address, void* out, std::size_t size);
// The upper end of the memory region that holds `address` (for a stack pointer: the stack's top); `address` itself
// when the region cannot be queried.
std::uintptr_t StackTopOf(std::uintptr_t address);
// Whether `address` lies in executable memory.
bool IsExecutableMemory(std::uintptr_t address);
// Whether `address` lies in executable code of a loaded image (a module the loader mapped, not memory allocated at
// run time). Asks only the memory manager: no lock that a suspended thread might hold.
bool IsImageCode(std::uintptr_t address);
// Whether `address` follows a call instruction in code that `isCode` accepts: E8 rel32 whose target `isCode` accepts
// too, or FF /2 ending right before it. A value on the stack that passes this is a return address, not data that
// happens to look like one.
template <typename IsCode> bool FollowsCall(std::uintptr_t address, const IsCode& isCode) {
    BytesBeforeReturn before{};
    if (address < before.size() || !isCode(address) ||
        !ReadMemory(address - before.size(), before.data(), before.size())) {
        return false;
    }
    const std::optional<std::int32_t> relative = DirectCallDisplacement(before);
    return (relative && isCode(address + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(*relative)))) ||
           IndirectCallEndsHere(before);
}
// At most `maxWords` pointer-sized words from `stackPointer` up to the stack's top; nothing when none can be read.
std::optional<std::vector<std::uintptr_t>> ReadStackWords(std::uintptr_t stackPointer, std::size_t maxWords);
// Chunks of `chunkBytes` from `start` on, as many as can be read in a row, at most `maxChunks`.
std::vector<std::uint8_t> ReadChunksWhileReadable(std::uintptr_t start, std::size_t chunkBytes, std::size_t maxChunks);
// The bytes of [from, to) that can be read in one run with `address`: all of them when they can, else as far as the
// memory on either side of `address` reads (nothing when `address` itself cannot be read). `inLoadedCode` is left
// to the caller.
CodeBytes ReadCodeAround(std::uintptr_t from, std::uintptr_t address, std::uintptr_t to);

} // namespace sigilbox::crash
