#include "crash/catch/ContinueAfterFault_win.h"

#include <windows.h>

#include <cxxabi.h>
#include <unwind.h>

#include <cstdint>
#include <new>
#include <typeinfo>

#include "base/RecoveryPoint_win.h"
#include "crash/catch/ThrowSites_win.h"
#include "toolkit/EAbort.h"

namespace sigilbox::crash {

namespace {

enum class Way : std::uintptr_t { None, Unwind, Jump, EndThread };

// A TLS slot of the system's (not thread_local, whose first use on a thread allocates): a foreign thread reads it
// for the first time when it faults.
DWORD waySlot = TLS_OUT_OF_INDEXES;

Way ChosenWay() {
    return waySlot == TLS_OUT_OF_INDEXES ? Way::None
                                         : static_cast<Way>(reinterpret_cast<std::uintptr_t>(TlsGetValue(waySlot)));
}

void Choose(Way way) {
    TlsSetValue(waySlot, reinterpret_cast<void*>(static_cast<std::uintptr_t>(way)));
}

// Thrown on the main thread after a fault; silent like EAbort. While it unwinds, a std::terminate on this thread
// means the unwind met a frame without an entry for where it was; its end ends that state.
class ResumedFault final : public EAbort {
public:
    ResumedFault() = default;
    ResumedFault(const ResumedFault& other) : EAbort(other), endsUnwind_(false) {}
    ResumedFault& operator=(const ResumedFault&) = delete;
    ~ResumedFault() override {
        if (endsUnwind_) {
            Choose(Way::None);
        }
    }

private:
    bool endsUnwind_ = true; // the thrown object only, not a copy a handler may take
};

// What unwinds a thread that ends after a fault, should a handler of ours catch it on the way: silent as well.
class ThreadEndsAfterFault final : public EAbort {};

[[noreturn]] void ExitFaultedThread() {
    Choose(Way::None);
    ExitThread(1);
}

} // namespace

} // namespace sigilbox::crash

extern "C" [[noreturn]] void sigilbox_crash_exit_faulted_thread() {
    sigilbox::crash::ExitFaultedThread();
}

namespace sigilbox::crash {

namespace {

// Where an ending thread goes on from a fresh, aligned frame below its stack pointer, to call the thread's end: on
// x64 where the unwind of its frames lands (in the foreign function that called our code), on x86 where no unwind
// can start (EndThreadFromCleanFrame).
extern "C" void sigilbox_crash_exit_from_clean_frame();
#if defined(__x86_64__)
asm(".text\n"
    ".globl sigilbox_crash_exit_from_clean_frame\n"
    "sigilbox_crash_exit_from_clean_frame:\n"
    "    andq $-16, %rsp\n"
    "    subq $32, %rsp\n"
    "    call sigilbox_crash_exit_faulted_thread\n"
    "    int3\n");
#else
asm(".text\n"
    ".globl _sigilbox_crash_exit_from_clean_frame\n"
    "_sigilbox_crash_exit_from_clean_frame:\n"
    "    andl $-16, %esp\n"
    "    subl $16, %esp\n"
    "    call _sigilbox_crash_exit_faulted_thread\n"
    "    int3\n");
#endif

#if defined(__x86_64__)

constexpr int kMaxFrames = 4096;
constexpr DWORD kGccThrow = 0x20474343; // the code of a GCC C++ exception on x64 (libgcc's STATUS_GCC_THROW)

// Unwinds `context` by one frame; `frame` is the unwound function's establisher frame, as RtlUnwindEx sees it.
bool UnwindOneFrame(CONTEXT& context, DWORD64& frame) {
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (function == nullptr) { // a leaf: its return address is on top of the stack
        frame = context.Rsp;
        context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
        context.Rsp += 8;
    } else {
        void* handlerData = nullptr;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &frame, nullptr);
    }
    return context.Rip != 0;
}

// The establisher frame of the first function outside our image on this thread's stack: the frames of ours end
// there.
bool FirstForeignFrame(DWORD64& frame) {
    CONTEXT context{};
    RtlCaptureContext(&context);
    for (int depth = 0; depth < kMaxFrames; ++depth) {
        if (!UnwindOneFrame(context, frame)) {
            return false;
        }
        if (!InOwnImage(context.Rip)) {
            return UnwindOneFrame(context, frame);
        }
    }
    return false;
}

// Unwinds by the system's tables as a C++ exception would, with the first foreign frame as its target: every frame
// of ours runs its cleanups on the way (GCC's handler treats this as the second phase of an exception that a
// handler there caught), and the thread lands in sigilbox_crash_exit_after_unwind.
[[noreturn]] void UnwindOwnFramesAndExit() {
    DWORD64 target = 0;
    if (!FirstForeignFrame(target)) {
        ExitFaultedThread();
    }
    void* object = abi::__cxa_allocate_exception(sizeof(ThreadEndsAfterFault));
    ::new (object) ThreadEndsAfterFault();
    abi::__cxa_init_primary_exception(object, const_cast<std::type_info*>(&typeid(ThreadEndsAfterFault)), nullptr);
    // libstdc++ keeps the unwinder's header right before the thrown object.
    auto* header = static_cast<_Unwind_Exception*>(object) - 1;
    const auto landing = reinterpret_cast<ULONG_PTR>(&sigilbox_crash_exit_from_clean_frame);
    header->private_[0] = 0; // not a forced unwind
    header->private_[1] = target;
    header->private_[2] = landing;
    header->private_[3] = 0;
    EXCEPTION_RECORD record{};
    record.ExceptionCode = kGccThrow;
    record.NumberParameters = 4;
    record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(header);
    record.ExceptionInformation[1] = target;
    record.ExceptionInformation[2] = landing;
    CONTEXT scratch{};
    UNWIND_HISTORY_TABLE history{};
    RtlUnwindEx(reinterpret_cast<void*>(target), reinterpret_cast<void*>(landing), &record, header, &scratch, &history);
    ExitFaultedThread();
}
#else
// DWARF unwinding: a forced unwind runs the cleanups of every frame with unwind data, and this stop function ends
// the thread at the first frame that is not ours (or has none: the unwinder ends there).
_Unwind_Reason_Code StopBeforeForeignFrame(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception*,
                                           _Unwind_Context* context, void*) {
    if ((actions & _UA_END_OF_STACK) != 0 || context == nullptr || !InOwnImage(_Unwind_GetIP(context))) {
        ExitFaultedThread();
    }
    return _URC_NO_REASON;
}

[[noreturn]] void UnwindOwnFramesAndExit() {
    // Not on this stack: the frames whose cleanups run reuse the stack below them, and the unwinder reads this
    // header again after each cleanup.
    auto* unwind = ::new (abi::__cxa_allocate_exception(sizeof(_Unwind_Exception))) _Unwind_Exception{};
    unwind->exception_class = 0x5347425845584954ull; // "SGBXEXIT": not a C++ exception
    _Unwind_ForcedUnwind(unwind, StopBeforeForeignFrame, nullptr);
    ExitFaultedThread();
}
#endif

} // namespace

void PrepareContinueAfterFault() {
    if (waySlot == TLS_OUT_OF_INDEXES) {
        waySlot = TlsAlloc();
    }
}

bool CanContinueAfterFault(bool canUnwind) {
    return waySlot != TLS_OUT_OF_INDEXES && (canUnwind || HasRecoveryPoint());
}

void ContinueAfterFault(bool canUnwind) {
    Choose(canUnwind ? Way::Unwind : Way::Jump);
}

void EndThreadAfterFault() {
    Choose(Way::EndThread);
}

void EndThreadFromCleanFrame(CONTEXT& context) {
#if defined(__x86_64__)
    context.Rip = reinterpret_cast<DWORD64>(&sigilbox_crash_exit_from_clean_frame);
#else
    context.Eip = reinterpret_cast<DWORD>(&sigilbox_crash_exit_from_clean_frame);
#endif
}

void GoOnAfterFault() {
    switch (ChosenWay()) {
    case Way::Unwind:
        throw ResumedFault();
    case Way::Jump:
        Choose(Way::None);
        ReturnToRecoveryPoint();
        break;
    case Way::EndThread:
        UnwindOwnFramesAndExit();
    case Way::None:
        break;
    }
    TerminateProcess(GetCurrentProcess(), 1);
    __builtin_unreachable();
}

void TerminateAfterFault() {
    switch (ChosenWay()) {
    case Way::Unwind:
        if (HasRecoveryPoint()) {
            // std::terminate took the exception as caught: end that, which destroys it, before leaving its frames.
            if (abi::__cxa_current_exception_type() != nullptr) {
                abi::__cxa_end_catch();
            }
            Choose(Way::None);
            ReturnToRecoveryPoint();
        }
        break;
    case Way::EndThread:
        ExitFaultedThread();
    case Way::Jump:
    case Way::None:
        break;
    }
}

} // namespace sigilbox::crash
