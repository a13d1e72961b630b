/*
 * Collects the call stacks of the process's other threads and walks x86 frame-pointer chains.
 * OtherThreadStacks lists the thread ids and sizes the result first, then handles one thread at a
 * time: suspend, read registers, walk, resume. The walk writes into the fixed arrays of a
 * FrameList, so it needs no heap while a thread is stopped.
 */
#include "crash/report/StackCapture_win.h"

#include <tlhelp32.h>

#include <algorithm>

#include "base/Handles_win.h"
#include "crash/report/ProcessMemory_win.h"

namespace sigilbox::crash {

namespace {

std::vector<DWORD> ThreadsToWalk(DWORD faultingThread, const std::vector<DWORD>& leaveOut) {
    std::vector<DWORD> ids;
    const UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) {
        return ids;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot.get(), &entry); ok; ok = Thread32Next(snapshot.get(), &entry)) {
        const DWORD id = entry.th32ThreadID;
        const bool left = std::find(leaveOut.begin(), leaveOut.end(), id) != leaveOut.end();
        // A thread snapshot covers the whole system, whatever process id it is given, so the owner
        // is compared here. The calling thread must stay out, as suspending itself would stop it
        // for good.
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && !left && id != faultingThread &&
            id != GetCurrentThreadId()) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Suspends the thread only as long as reading its registers and walking its stack takes. Nothing in here may
// allocate: the suspended thread might hold the heap lock.
void ReadSuspendedStack(ThreadStack& stack) {
    const UniqueKernelHandle thread(
        OpenThread(THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, stack.id));
    // A thread that ended since the snapshot fails here; its entry keeps its id, with `read` false
    // and no frames.
    if (!thread || SuspendThread(thread.get()) == static_cast<DWORD>(-1)) {
        return;
    }
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (GetThreadContext(thread.get(), &context)) {
        WalkThreadStack(context, stack.frames);
        stack.stackPointer = StackPointer(context);
        stack.read = true;
    }
    ResumeThread(thread.get());
}

} // namespace

std::vector<ThreadStack> OtherThreadStacks(DWORD faultingThread, const std::vector<DWORD>& leaveOut) {
    const std::vector<DWORD> ids = ThreadsToWalk(faultingThread, leaveOut);
    std::vector<ThreadStack> stacks(ids.size()); // allocated before any thread is suspended
    for (std::size_t i = 0; i < ids.size(); ++i) {
        stacks[i].id = ids[i];
        ReadSuspendedStack(stacks[i]);
    }
    return stacks;
}

// With 3 frames and index 1, `last` is 3: frames 2 and 1 move to 3 and 2, and the count becomes 4.
// With 64 frames `last` is 63, so the old frame 63 is overwritten and the count stays 64.
void InsertFrame(FrameList& frames, int index, std::uintptr_t address, bool scanned) {
    const int last = std::min(frames.count, kMaxFrames - 1);
    for (int i = last; i > index; --i) {
        frames.address[i] = frames.address[i - 1];
        frames.scanned[i] = frames.scanned[i - 1];
    }
    frames.address[index] = address;
    frames.scanned[index] = scanned;
    frames.count = last + 1;
}

#if !defined(__x86_64__)
void WalkThreadStack(const CONTEXT& context, FrameList& out) {
    WalkFramePointers(context.Eip, context.Ebp, context.Esp, StackTopOf(context.Esp), out);
}
#endif

void WalkFramePointers(std::uintptr_t eip, std::uintptr_t ebp, std::uintptr_t stackLow, std::uintptr_t stackHigh,
                       FrameList& out) {
    out = FrameList{};
    // CaptureCurrentStack passes 0 to get only the return addresses of the chain.
    if (eip != 0) {
        out.address[out.count++] = eip;
    }
    while (out.count < kMaxFrames && ebp >= stackLow && ebp + 8 <= stackHigh && (ebp & 3) == 0) {
        std::uintptr_t frame[2] = {};
        // frame[0] is the caller's saved EBP, frame[1] the return address above it.
        if (!ReadMemory(ebp, frame, sizeof frame) || frame[1] == 0) {
            break;
        }
        out.address[out.count++] = frame[1];
        if (frame[0] <= ebp) {
            break; // frames grow towards the stack's top; anything else is not a frame chain
        }
        ebp = frame[0];
    }
}

} // namespace sigilbox::crash
