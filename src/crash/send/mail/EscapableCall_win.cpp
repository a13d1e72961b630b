#include "crash/send/mail/EscapableCall_win.h"

#include <array>
#include <atomic>

namespace sigilbox::crash {

namespace {

// One slot per thread inside CallEscapable, found by thread id: the filter runs with no heap to rely on.
struct EscapePoint {
    std::atomic<DWORD> threadId{0};
    void* jump[5]{}; // __builtin_setjmp's buffer: frame, resume label, stack
};
constinit std::array<EscapePoint, 8> g_points;

EscapePoint* PointOf(DWORD threadId) noexcept {
    for (EscapePoint& point : g_points) {
        if (point.threadId.load() == threadId) {
            return &point;
        }
    }
    return nullptr;
}

EscapePoint* ClaimPoint() noexcept {
    for (EscapePoint& point : g_points) {
        DWORD free = 0;
        if (point.threadId.compare_exchange_strong(free, GetCurrentThreadId())) {
            return &point;
        }
    }
    return nullptr;
}

// Where an escaping thread goes on: on a fresh stretch of its stack below the faulting code's frame, back to the
// frame of CallEscapable, whose registers __builtin_setjmp kept.
[[noreturn]] void JumpBack() {
    __builtin_longjmp(PointOf(GetCurrentThreadId())->jump, 1);
}

// setjmp's second return may not come back into a function that has returned, nor into one that was inlined.
[[gnu::noinline]] bool RunFrom(EscapePoint& point, void (*call)(void*), void* context) {
    if (__builtin_setjmp(point.jump) != 0) {
        return false;
    }
    call(context);
    return true;
}

} // namespace

bool CallEscapable(void (*call)(void* context), void* context) {
    EscapePoint* point = ClaimPoint();
    if (point == nullptr) {
        call(context); // more sending threads than slots: this one has no way out
        return true;
    }
    const bool returned = RunFrom(*point, call, context);
    PointOf(GetCurrentThreadId())->threadId.store(0);
    return returned;
}

bool EscapeFromUnhandledFault(CONTEXT& context) noexcept {
    if (PointOf(GetCurrentThreadId()) == nullptr) {
        return false;
    }
    // As if the faulting code had called JumpBack, a page below its stack pointer (what it left there stays).
#if defined(__x86_64__)
    context.Rsp = ((context.Rsp - 4096) & ~DWORD64{15}) - sizeof(DWORD64);
    context.Rip = reinterpret_cast<DWORD64>(&JumpBack);
#else
    context.Esp = ((context.Esp - 4096) & ~DWORD{15}) - sizeof(DWORD);
    context.Eip = reinterpret_cast<DWORD>(&JumpBack);
#endif
    return true;
}

} // namespace sigilbox::crash
