// A point on a thread's stack that the thread can be sent back to from deeper down, with every frame between
// abandoned: none of their destructors runs. Each window procedure keeps one around its handler, so a fault in an
// event handler that the user chose to continue from ends that handler even where no C++ exception can unwind from
// the fault (a function the compiler judged unable to throw, code without unwind data). Only frames of our own lie
// between a point and the code it guards: the system's frames that called the window procedure are never left.
#pragma once

#include <utility>

#include "base/UnhandledException.h"

namespace sigilbox {

class RecoveryPoint {
public:
    RecoveryPoint() noexcept;
    ~RecoveryPoint();
    RecoveryPoint(const RecoveryPoint&) = delete;
    RecoveryPoint& operator=(const RecoveryPoint&) = delete;

    // After the jump back: this point is the thread's innermost again, and the x86 chain of exception
    // registrations is the one it had here (the abandoned frames' entries are dropped).
    void Resumed() noexcept;

    // The buffer of __builtin_setjmp: frame pointer, resume address, stack pointer and spare words.
    void* jump[5] = {};

private:
    RecoveryPoint* outer_;
    void* registrations_;
};

// Whether this thread has a recovery point to go back to.
bool HasRecoveryPoint() noexcept;

// Sends this thread back to its innermost recovery point; without one, it returns.
void ReturnToRecoveryPoint() noexcept;

// Runs `f` like GuardedCall under a recovery point: a thread sent back from inside `f` returns false here, as if
// `f` had thrown.
template <typename F> bool GuardedCallWithRecovery(F&& f) noexcept {
    RecoveryPoint point;
    if (__builtin_setjmp(point.jump) != 0) {
        point.Resumed();
        return false;
    }
    return GuardedCall(std::forward<F>(f));
}

} // namespace sigilbox
