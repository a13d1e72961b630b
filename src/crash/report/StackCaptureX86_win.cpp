// The current thread's stack on x86 (x64: StackWalkX64_win.cpp), for the faults that have no processor context and
// for the stack of every throw.
#include "crash/report/StackCapture_win.h"

#include <unwind.h>

#include "crash/report/ProcessMemory_win.h"

#if !defined(__x86_64__)
namespace sigilbox::crash {

namespace {

struct BacktraceState {
    FrameList* out;
    std::uintptr_t lastEbp;
    bool skippedSelf;
};

_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* arg) {
    auto* state = static_cast<BacktraceState*>(arg);
    const auto ip = static_cast<std::uintptr_t>(_Unwind_GetIP(context));
    if (ip == 0 || state->out->count >= kMaxFrames) {
        return _URC_END_OF_STACK;
    }
    constexpr int kEbpRegister = 5; // DWARF register number of EBP on i386
    state->lastEbp = static_cast<std::uintptr_t>(_Unwind_GetGR(context, kEbpRegister));
    if (!state->skippedSelf) {
        state->skippedSelf = true; // CaptureCurrentStack itself
        return _URC_NO_REASON;
    }
    state->out->address[state->out->count++] = ip;
    return _URC_NO_REASON;
}

} // namespace

// The unwind tables know the frames of code without a frame pointer (the C++ run-time library) but end at the
// first system frame; from there the EBP chain goes on through the system's frames to the outermost ones.
void CaptureCurrentStack(FrameList& out) {
    out = FrameList{};
    BacktraceState state{&out, 0, false};
    _Unwind_Backtrace(CollectFrame, &state);
    if (out.count >= kMaxFrames || state.lastEbp == 0) {
        return;
    }
    FrameList rest;
    WalkFramePointers(0, state.lastEbp, state.lastEbp, StackTopOf(state.lastEbp), rest);
    for (int i = 0; i < rest.count && out.count < kMaxFrames; ++i) {
        if (out.count == 0 || out.address[out.count - 1] != rest.address[i]) {
            out.address[out.count++] = rest.address[i];
        }
    }
}

} // namespace sigilbox::crash
#endif // !defined(__x86_64__)
