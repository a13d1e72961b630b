#include "crash/report/ProcessMemory_win.h"

#include <windows.h>

#include <algorithm>

namespace sigilbox::crash {

bool ReadMemory(std::uintptr_t address, void* out, std::size_t size) {
    SIZE_T read = 0;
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
    for (std::size_t i = 0; i < maxChunks && ReadMemory(start + chunkBytes * i, chunk.data(), chunkBytes); ++i) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    return bytes;
}

} // namespace sigilbox::crash
