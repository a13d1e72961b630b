// What a faulting thread hands to the guard thread, and the report it becomes. Not an interface of the program:
// nothing outside src/crash includes this.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/WideText_win.h"
#include "crash/resources/CrashSettings.h"
#include "crash/resources/SymbolTable.h"
#include "crash/report/FaultText.h"
#include "crash/report/ReportDocument.h"
#include "crash/report/StackCapture_win.h"

namespace sigilbox::crash {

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
    // Faults without a processor context: the return address of the reporter's handler, in the run-time library
    // function that called it. The program's code that failed is further out on `throwStack`.
    std::uintptr_t handlerReturn = 0;
};

// The fault's record and registers, where `pointers` has them: the one copy a fault's handling makes of them.
inline void TakeFaultRecord(FaultRequest& request, const EXCEPTION_POINTERS* pointers) noexcept {
    request.hasContext = pointers != nullptr;
    if (pointers != nullptr) {
        request.record = *pointers->ExceptionRecord;
        request.context = *pointers->ContextRecord;
    }
}

struct ReportContext {
    const CrashSettings* settings = nullptr;
    const SymbolTable* symbols = nullptr;
    DWORD mainThreadId = 0;
    std::vector<DWORD> ownThreads; // the crash reporter's threads, left out of the report
    // Called with the report as it stands after each finished part: what there is when a later part hangs.
    std::function<void(const ReportDocument&)> onPart;
};

// The report of a fault (src/crash/report): header, call stacks of all threads, modules, processes, hardware, a stack
// dump and a listing of the failing code. Runs on the guard thread.
ReportDocument BuildReport(const FaultRequest& fault, const ReportContext& context);

} // namespace sigilbox::crash
