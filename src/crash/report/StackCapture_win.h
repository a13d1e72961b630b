// Call stacks for a report: the current thread's (for the faults without a processor context and for every throw),
// a stopped thread's from its registers, and those of the program's other threads. x86 walks the EBP chain
// (StackCapture_win.cpp, StackCaptureX86_win.cpp), x64 the unwind tables (StackWalkX64_win.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace sigilbox::crash {

inline constexpr int kMaxFrames = 64;

// Return addresses of one call stack, innermost first.
struct FrameList {
    std::uintptr_t address[kMaxFrames]{};
    int count = 0;
};

// Walks an EBP chain within [stackLow, stackHigh); reads go through ReadProcessMemory, so a broken chain ends the
// walk instead of faulting.
void WalkFramePointers(std::uintptr_t eip, std::uintptr_t ebp, std::uintptr_t stackLow, std::uintptr_t stackHigh,
                       FrameList& out);
// The current thread's stack, from the caller of this function outwards.
void CaptureCurrentStack(FrameList& out);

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

struct ThreadStack {
    DWORD id = 0;
    FrameList frames;
    std::uintptr_t stackPointer = 0;
    bool read = false; // false: the thread could not be stopped or its registers read
};

// The stacks of this process's threads but the calling one, the faulting one and `leaveOut` (the crash reporter's
// own), each read while that thread is suspended.
std::vector<ThreadStack> OtherThreadStacks(DWORD faultingThread, const std::vector<DWORD>& leaveOut);

} // namespace sigilbox::crash
