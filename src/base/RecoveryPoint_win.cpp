#include "base/RecoveryPoint_win.h"

#include <windows.h>

namespace sigilbox {

namespace {

thread_local RecoveryPoint* innermost = nullptr;

// x86 keeps the thread's SEH registrations as a list through stack frames; a jump that abandons frames must not
// leave entries of theirs in it. x64 finds its handlers in tables and keeps no such list.
// The list's head is the first word of the thread information block (NT_TIB::ExceptionList, at fs:0).
void* Registrations() noexcept {
    void* list = nullptr;
#if defined(__i386__)
    asm volatile("movl %%fs:0, %0" : "=r"(list));
#endif
    return list;
}

void SetRegistrations([[maybe_unused]] void* list) noexcept {
#if defined(__i386__)
    asm volatile("movl %0, %%fs:0" : : "r"(list) : "memory");
#endif
}

} // namespace

RecoveryPoint::RecoveryPoint() noexcept : outer_(innermost), registrations_(Registrations()) {
    innermost = this;
}

RecoveryPoint::~RecoveryPoint() {
    innermost = outer_;
}

void RecoveryPoint::Resumed() noexcept {
    SetRegistrations(registrations_);
    innermost = this;
}

bool HasRecoveryPoint() noexcept {
    return innermost != nullptr;
}

void ReturnToRecoveryPoint() noexcept {
    if (innermost != nullptr) {
        __builtin_longjmp(innermost->jump, 1);
    }
}

} // namespace sigilbox
