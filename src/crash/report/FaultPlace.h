// Which frame of a call stack a report names as the place of a fault that has no processor context (abort, a pure
// virtual call, an invalid parameter, std::terminate, a C++ exception): the first frame of the program's own code,
// past the crash reporter's handler and the run-time library functions that called it or threw. The duplicate key and the failing-code
// listing follow that choice, so aborts from different places stay different reports.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sigilbox::crash {

// Whether a function of the executable, by its name in the symbol table, is the program's own code rather than the
// crash reporter's or the statically linked run-time library's (libstdc++, libgcc, mingw-w64). An unnamed function
// counts as the program's.
bool IsProgramFunction(std::string_view function);

struct FrameFacts {
    bool inExecutable = false; // false: a system library (msvcrt.dll with abort and raise, kernel32.dll, ...)
    std::string_view function; // the symbol table's name; empty: not known
};

// The index of the frame to name: the first from `firstCandidate` on that lies in the executable and in a program
// function; frame 0 when there is none (a stack of run-time code only still names a place).
std::size_t PlaceOfFault(std::span<const FrameFacts> frames, std::size_t firstCandidate = 0);

} // namespace sigilbox::crash
