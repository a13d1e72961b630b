// Shared pieces of the crash reporter's Windows half: what a faulting thread hands to the guard thread, and the
// report it becomes. Not an interface of the program: nothing outside src/crash includes this.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/WideText_win.h"
#include "crash/CrashSettings.h"
#include "crash/SymbolTable.h"
#include "crash/report/ReportDocument.h"

namespace sigilbox::crash {

enum class FaultKind { Seh, CppException, Terminate, Abort, InvalidParameter, PureCall, Trace };

inline constexpr int kMaxFrames = 64;

// Return addresses of one call stack, innermost first.
struct FrameList {
    std::uintptr_t address[kMaxFrames]{};
    int count = 0;
};

// Filled by the faulting thread with no heap use (the heap may be what failed), read by the guard thread.
struct FaultRequest {
    FaultKind kind = FaultKind::Seh;
    DWORD threadId = 0;
    bool hasContext = false;
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    FrameList throwStack;     // C++ exceptions: the stack where it was thrown
    char typeName[256]{};     // C++ exceptions: demangled type name (UTF-8)
    char message[1024]{};     // UTF-8
    bool canContinue = false; // whether "continue" can return to the faulting code
    // Faults without a processor context: where the stack dump starts (the faulting thread waits meanwhile).
    std::uintptr_t stackPointer = 0;
};

// Walks an EBP chain within [stackLow, stackHigh); reads go through ReadProcessMemory, so a broken chain ends the
// walk instead of faulting.
void WalkFramePointers(std::uintptr_t eip, std::uintptr_t ebp, std::uintptr_t stackLow, std::uintptr_t stackHigh,
                       FrameList& out);
// The current thread's stack, from the caller of this function outwards.
void CaptureCurrentStack(FrameList& out);
// The upper end of the stack region that holds `address`.
std::uintptr_t StackTopOf(std::uintptr_t address);

#if defined(__x86_64__)
// Walks the stack of `context` by the unwind tables within [stackLow, stackHigh). The walk ends where a frame
// would leave that range or a return address lies in no function of a loaded module; stack memory is checked
// before the unwinder reads it, so a damaged stack ends the walk instead of faulting.
void WalkUnwindTables(const CONTEXT& context, std::uintptr_t stackLow, std::uintptr_t stackHigh, FrameList& out);
inline std::uintptr_t InstructionPointer(const CONTEXT& context) {
    return context.Rip;
}
inline std::uintptr_t StackPointer(const CONTEXT& context) {
    return context.Rsp;
}
#else
inline std::uintptr_t InstructionPointer(const CONTEXT& context) {
    return context.Eip;
}
inline std::uintptr_t StackPointer(const CONTEXT& context) {
    return context.Esp;
}
#endif
// The call stack of a thread stopped at `context` (a fault or a suspended thread), its current instruction first.
void WalkThreadStack(const CONTEXT& context, FrameList& out);

struct ReportContext {
    const CrashSettings* settings = nullptr;
    const SymbolTable* symbols = nullptr;
    DWORD mainThreadId = 0;
    std::vector<DWORD> ownThreads; // the crash reporter's threads, left out of the report
};

ReportDocument BuildReport(const FaultRequest& fault, const ReportContext& context);

// The error-report file: store a report (merged with an earlier one of the same key), replaced safely. Returns
// the count of occurrences, or 0 when the file could not be written (silently skipped).
int SaveReport(const std::wstring& path, const std::string& key, const std::wstring& text, bool newOccurrence,
               std::size_t sizeLimit);

} // namespace sigilbox::crash
