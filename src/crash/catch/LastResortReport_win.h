// The short report of a fault, for when the full one cannot be made: the heaps are broken, or a thread of the crash
// reporter faulted. Gathered from the fault's record and its thread's stack with nothing but system calls that do
// not allocate, formatted into static storage and appended to the report file (src/crash/reserve).
#pragma once

#include <windows.h>

#include <string_view>

#include "crash/report/FaultRequest_win.h"
#include "crash/resources/SymbolTable.h"

namespace sigilbox::crash {

struct ShortReportNotes {
    std::string_view why;        // one line: why the full report was not made
    std::string_view threadRole; // of the faulting thread: "main thread", "the crash reporter's guard thread", ...
};

// Appends the short report of `fault` to the report file. `symbols` names the functions of our own image (nullptr
// while not loaded). Safe from any thread at any time; callers take turns, and one that does not get its turn
// within a few seconds (the writer before it is stuck) gives up.
void AppendShortReport(const FaultRequest& fault, const SymbolTable* symbols, const ShortReportNotes& notes) noexcept;

// The same for a fault that has no request of its own (it came when the reporter could take no more, or no longer
// takes faults): its record and registers where `pointers` has them, else the caller's stack.
void AppendShortReportOf(FaultKind kind, const EXCEPTION_POINTERS* pointers, const SymbolTable* symbols,
                         const ShortReportNotes& notes) noexcept;

} // namespace sigilbox::crash
