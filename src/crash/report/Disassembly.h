// The failing code of a report as instructions, decoded by Capstone (Intel syntax, 32- or 64-bit code) from bytes
// read beforehand: the Windows half reads them through ProcessMemory_win, which never faults. This runs on the crash
// path, so the decoder's memory comes from the functions handed in, and nothing outside the bytes given is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "crash/report/ReportSections.h"

namespace sigilbox::crash {

// Memory for the decoder: the crash path's own reserve, so a broken program heap cannot stop the listing. Tests pass
// their own.
struct DecoderMemory {
    void* (*allocate)(std::size_t size) noexcept;
    void* (*allocateZeroed)(std::size_t count, std::size_t size) noexcept;
    void* (*reallocate)(void* block, std::size_t size) noexcept;
    void (*release)(void* block) noexcept;
};

// The fault a listing is about. `address` is an instruction boundary the processor reached: the faulting instruction
// itself or, when `followsCall`, the return address after the call that was running; that call is then the
// instruction marked.
struct ListingFault {
    std::uintptr_t address = 0;
    bool followsCall = false;
    std::uintptr_t functionStart = 0; // the symbol table's start of the function around it; 0: not known
};

// The memory to read for a listing of at most `limit` instructions: from a little before the fault (or from the
// function's start when that is near) to as far as `limit` instructions of the longest kind could reach.
struct CodeRange {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
};
CodeRange ListingRange(const ListingFault& fault, int limit);

// The bytes a listing decodes, as read (CodeBytes), without owning them.
struct CodeView {
    bool inLoadedCode = false;
    std::uintptr_t start = 0;
    std::span<const std::uint8_t> bytes;
    bool cutOff = false; // the memory right after `bytes` could not be read
};
inline CodeView ViewOf(const CodeBytes& code) {
    return {code.inLoadedCode, code.start, code.bytes, code.cutOff};
}

// What the symbol table says about addresses of the listing; each answer empty when it says nothing.
struct ListingNames {
    std::function<std::wstring(std::uintptr_t target)> callTarget;  // "faults::Helper()", "faults::Helper() +0x12"
    std::function<std::wstring(std::uintptr_t address)> sourceLine; // "Faults.cpp 42"
};

// One line an instruction, at most `limit` lines, from a start that decodes into the fault's instruction boundary:
//   "> 00401234  8B 45 08                 mov eax, dword ptr [ebp + 8]  ; Faults.cpp 42"
// The fault's instruction is marked "> ", a direct call names its target, and the source line is added where it
// changes. A byte that starts no instruction shows as "(no instruction)", memory that could not be read as
// "(not readable)", and bytes at the end that may begin an instruction going on past them as they are. Nothing when the
// decoder cannot be set up (its memory ran out): the caller lists bytes instead.
std::optional<std::wstring> DisassemblyText(const CodeView& code, const ListingFault& fault, int limit,
                                            const ListingNames& names, const DecoderMemory& memory,
                                            int pointerBytes = kPointerBytes);

} // namespace sigilbox::crash
