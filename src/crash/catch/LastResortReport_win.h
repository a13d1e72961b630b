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
// while not loaded). Safe from any thread at any time; a second caller while one writes gives up.
void AppendShortReport(const FaultRequest& fault, const SymbolTable* symbols, const ShortReportNotes& notes) noexcept;

} // namespace sigilbox::crash
