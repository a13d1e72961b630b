/*
 * Reads and classifies the process's own memory through system calls that report failure in their
 * result. Contents come from ReadMemory and region facts from VirtualQuery. The larger readers
 * differ in how they treat a gap: ReadStackWords gives up, ReadChunksWhileReadable keeps what came
 * before it, and ReadCodeAround shrinks its range. Other threads may change memory between two
 * calls, so an earlier answer is no promise for a later read.
 */
#include "crash/report/ProcessMemory_win.h"

#include <windows.h>

#include <algorithm>

namespace sigilbox::crash {

bool ReadMemory(std::uintptr_t address, void* out, std::size_t size) {
    SIZE_T read = 0;
    // A partial copy counts as failure, so `out` is complete only after true.
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), out, size, &read) &&
           read == size;
}

std::uintptr_t StackTopOf(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) == 0) {
        return address;
    }
    return reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
}

bool IsExecutableMemory(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Protect can carry modifier bits such as PAGE_GUARD beside the access value, hence a mask and
    // not a comparison.
    return VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) != 0 &&
           (region.Protect & kExecutable) != 0;
}

bool IsImageCode(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) != 0 && region.Type == MEM_IMAGE &&
           IsExecutableMemory(address);
}

std::optional<std::vector<std::uintptr_t>> ReadStackWords(std::uintptr_t stackPointer, std::size_t maxWords) {
    const std::uintptr_t end =
        std::min<std::uintptr_t>(StackTopOf(stackPointer), stackPointer + maxWords * sizeof(std::uintptr_t));
    // Also catches a failed region query, where the top equals stackPointer, and a sum that
    // wrapped past the end of the address space.
    if (stackPointer == 0 || end <= stackPointer) {
        return std::nullopt;
    }
    std::vector<std::uintptr_t> words((end - stackPointer) / sizeof(std::uintptr_t));
    if (!ReadMemory(stackPointer, words.data(), words.size() * sizeof(std::uintptr_t))) {
        return std::nullopt;
    }
    return words;
}

std::vector<std::uint8_t> ReadChunksWhileReadable(std::uintptr_t start, std::size_t chunkBytes, std::size_t maxChunks) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(chunkBytes);
    // A chunk that reads only in part is dropped whole, so the result's size is a multiple of
    // chunkBytes.
    for (std::size_t i = 0; i < maxChunks && ReadMemory(start + chunkBytes * i, chunk.data(), chunkBytes); ++i) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    return bytes;
}

namespace {

// A read fails for a whole page, and pages are multiples of this: aligned chunks of it read or fail whole.
constexpr std::uintptr_t kProbeBytes = 8;

bool Readable(std::uintptr_t chunk) {
    std::uint8_t probe[kProbeBytes];
    return ReadMemory(chunk, probe, sizeof probe);
}

} // namespace

CodeBytes ReadCodeAround(std::uintptr_t from, std::uintptr_t address, std::uintptr_t to) {
    CodeBytes code;
    code.start = from;
    code.bytes.resize(to - from);
    if (ReadMemory(from, code.bytes.data(), code.bytes.size())) {
        return code;
    }
    // Both ends start at the aligned chunk that holds `address`: 0x1003 gives 0x1000. `low` then
    // moves down and `high` moves up, one probe at a time.
    std::uintptr_t low = address & ~(kProbeBytes - 1);
    std::uintptr_t high = low;
    // The first test keeps the subtraction from wrapping near address 0.
    while (low >= kProbeBytes && low - kProbeBytes >= (from & ~(kProbeBytes - 1)) && Readable(low - kProbeBytes)) {
        low -= kProbeBytes;
    }
    while (high < to && Readable(high)) {
        high += kProbeBytes;
    }
    // Aligned probing can overshoot the range on either side, so both ends are clamped back.
    // std::clamp needs ordered bounds: from <= address <= to must hold.
    code.start = std::clamp(low, from, address);
    const std::uintptr_t end = std::clamp(high, code.start, to);
    code.bytes.resize(end - code.start);
    code.cutOff = end < to;
    if (!ReadMemory(code.start, code.bytes.data(), code.bytes.size())) {
        code.bytes.clear(); // the memory changed under us: nothing is shown rather than a guess
        code.cutOff = true;
    }
    return code;
}

} // namespace sigilbox::crash
