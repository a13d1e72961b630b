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
    // Found by scanning the stack where the unwind tables ended, not by unwinding: a return address, but the frames
    // between it and the one before are not known.
    bool scanned[kMaxFrames]{};
    int count = 0;
};

// Puts `address` at `index` (0..count), moving the frames from there one place outwards; the outermost frame drops
// off a full list.
void InsertFrame(FrameList& frames, int index, std::uintptr_t address, bool scanned);

// Walks an EBP chain within [stackLow, stackHigh); reads go through ReadProcessMemory, so a broken chain ends the
// walk instead of faulting.
void WalkFramePointers(std::uintptr_t eip, std::uintptr_t ebp, std::uintptr_t stackLow, std::uintptr_t stackHigh,
                       FrameList& out);
// The current thread's stack, from the caller of this function outwards.
void CaptureCurrentStack(FrameList& out);

#if defined(__x86_64__)
// Walks the stack of `context` by the unwind tables within [stackLow, stackHigh). Where they end (code without unwind
// data: a thread started in foreign code, a stub written at run time, a broken DLL), the stack above is scanned for
// the next return address (one that follows a call in a loaded image), marked as scanned, and the walk goes on from
// there. It ends where a frame would leave the range or the stack holds nothing more of that kind; stack memory is
// checked before the unwinder reads it, so a damaged stack ends the walk instead of faulting.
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
