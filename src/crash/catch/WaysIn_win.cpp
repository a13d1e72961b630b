// The ways a processor fault reaches the crash reporter: the vectored handler and the unhandled-exception filter,
// the resume stub a thread goes on in after its fault, and the export for an outside diagnostic tool. Each fills
// the one FaultRequest and waits for the guard thread (CrashReporter_win.cpp); the ways in from the C++ and
// run-time libraries are LibraryWaysIn_win.cpp.
#include "crash/catch/CrashReporter_win.h"

#include "crash/catch/ContinueAfterFault_win.h"
#include "crash/catch/LibraryWaysIn_win.h"
#include "crash/catch/ThrowSites_win.h"
#include "crash/send/SendThreads_win.h"
#include "crash/send/mail/EscapableCall_win.h"
#include "toolkit/EAbort.h"

namespace sigilbox::crash {

namespace {

bool IsFatalCode(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return true;
    default:
        return false;
    }
}

// What a recovered fault turns into (ResumeAsFailedSend below): silent like EAbort, so a window procedure's guard
// never hands it to the crash reporter, which is busy with the fault the dialog shows. Its end ends the recovery: by
// then the catch that took it has failed the send.
class RecoveredFault final : public EAbort {
public:
    RecoveredFault() = default;
    RecoveredFault(const RecoveredFault& other) : EAbort(other), endsRecovery_(false) {}
    RecoveredFault& operator=(const RecoveredFault&) = delete;
    ~RecoveredFault() override {
        if (endsRecovery_) {
            Reporter().EndFaultRecovery();
        }
    }

private:
    bool endsRecovery_ = true; // the thrown object only, not a copy a handler may take
};

// A thread resumed after a fault goes on here as if the faulting instruction had called it. On the dialog thread
// the send assistant's and the progress window's handlers catch the RecoveredFault as a failed send, on a sending
// thread its catch-all does. The main thread ("continue" after a fault in an event handler) leaves the handler, a
// thread the program did not create ends (ContinueAfterFault_win.h).
extern "C" [[noreturn]] void sigilbox_crash_throw_after_fault() {
    if (GetCurrentThreadId() == Reporter().RecoveringThread()) {
        throw RecoveredFault();
    }
    GoOnAfterFault();
}
extern "C" void sigilbox_crash_resume_after_fault();
#if defined(__x86_64__)
// x64 throws unwind by the unwind tables, so the stub needs its own: after the pushed return address it is an
// ordinary function with an RBP frame (the frame also realigns the stack, whatever the faulting code left).
asm(".text\n"
    ".globl sigilbox_crash_resume_after_fault\n"
    "sigilbox_crash_resume_after_fault:\n"
    "    pushq %rax\n" // the return address: one past the faulting instruction
    ".seh_proc sigilbox_crash_resume_frame\n"
    "sigilbox_crash_resume_frame:\n"
    "    pushq %rbp\n"
    ".seh_pushreg %rbp\n"
    "    movq %rsp, %rbp\n"
    ".seh_setframe %rbp, 0\n"
    ".seh_endprologue\n"
    "    andq $-16, %rsp\n"
    "    subq $32, %rsp\n"
    "    call sigilbox_crash_throw_after_fault\n"
    "    int3\n"
    ".seh_endproc\n");
#else
asm(".text\n"
    ".globl _sigilbox_crash_resume_after_fault\n"
    "_sigilbox_crash_resume_after_fault:\n"
    "    pushl %eax\n" // the return address: one past the faulting instruction
    "    jmp _sigilbox_crash_throw_after_fault\n");
#endif

// Lets the faulting thread go on in the stub above, as if the faulting instruction had called it.
void ResumeInStub(CONTEXT& context) {
#if defined(__x86_64__)
    context.Rax = context.Rip + 1;
    context.Rip = reinterpret_cast<DWORD64>(&sigilbox_crash_resume_after_fault);
#else
    context.Eax = context.Eip + 1;
    context.Eip = reinterpret_cast<DWORD>(&sigilbox_crash_resume_after_fault);
#endif
}

// A thread that ends after its fault is not ended inside the filter: it leaves the exception's dispatch first and
// unwinds our frames it is in. An exception raised as not continuable cannot be left that way; its thread ends here.
// On x86 the DWARF unwinder cannot start where we have no unwind data (its fallback reads the code around the
// faulting address, which faults again where there is none: address 0 after a call through a null pointer, the
// start of memory allocated for code), and it stops at the first frame without an entry anyway: such a thread ends
// from a fresh frame at once. On x64 the system's unwinder passes foreign frames to reach ours.
LONG EndFaultedThread(EXCEPTION_POINTERS* pointers, bool canUnwind) {
    if ((pointers->ExceptionRecord->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0) {
        ExitThread(1);
    }
    if (sizeof(void*) == 4 && !canUnwind) {
        EndThreadFromCleanFrame(*pointers->ContextRecord);
    } else {
        EndThreadAfterFault();
        ResumeInStub(*pointers->ContextRecord);
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

// `canUnwind`: whether a C++ exception can be raised where the fault is (CanThrowAt), found once per fault.
LONG HandleSeh(EXCEPTION_POINTERS* pointers, bool vectored, bool canUnwind) {
    CONTEXT& context = *pointers->ContextRecord;
    const bool resumable = vectored && GetCurrentThreadId() == Reporter().MainThreadId() &&
                           pointers->ExceptionRecord->ExceptionCode != kStackOverflow &&
                           CanContinueAfterFault(canUnwind);
    FaultRequest& request = Reporter().BeginFault(FaultKind::Seh, pointers); // takes the record and registers
    request.canContinue = resumable;
    const FinalAction action = Reporter().FinishFault(false);
    if (action == FinalAction::Resume && resumable) {
        ContinueAfterFault(canUnwind);
        ResumeInStub(context);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (action == FinalAction::EndThread) {
        return EndFaultedThread(pointers, canUnwind);
    }
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

// A fault in our code in the send path (the send assistant and the progress window on the error dialog's thread, a
// sending thread) cannot be reported: the crash reporter is busy with the fault the dialog shows, BeginFault would end
// the process from the dialog thread and hold a sending thread until the dialog is gone. The thread goes on in the stub
// instead, like the main thread after "continue". Not a stack overflow (no stack left to unwind on), and not while
// an earlier such fault is still unwinding or being shown: that would repeat without end.
bool ResumeAsFailedSend(EXCEPTION_POINTERS* pointers, bool canUnwind) {
    const DWORD self = GetCurrentThreadId();
    if (pointers->ExceptionRecord->ExceptionCode == kStackOverflow || !InSendPath(self) || !canUnwind ||
        !Reporter().BeginFaultRecovery(self)) {
        return false;
    }
    ResumeInStub(*pointers->ContextRecord);
    return true;
}

// Runs before any frame-based handler. Wine never passes a stack overflow to the unhandled-exception filter, and a
// fault inside a window procedure may be swallowed by the system's callback frame (32-bit processes on 64-bit
// Windows), so faults in our own code are taken here; faults in system code go their normal way to the filter.
LONG CALLBACK VectoredHandler(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code != kStackOverflow && !IsFatalCode(code)) {
        return EXCEPTION_CONTINUE_SEARCH; // every C++ throw passes here on x64: it is asked nothing more
    }
    const FaultSite site = SiteOf(InstructionPointer(*pointers->ContextRecord));
    if (code != kStackOverflow && !site.inOwnImage) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    return ResumeAsFailedSend(pointers, site.canThrow) ? EXCEPTION_CONTINUE_EXECUTION
                                                       : HandleSeh(pointers, true, site.canThrow);
}

// Faults in system code reach the filter after the frame handlers were searched; no C++ exception can unwind
// through those frames, so "continue" ends a thread other than the main thread and closes otherwise.
LONG WINAPI UnhandledFilter(EXCEPTION_POINTERS* pointers) {
    const FaultSite site = SiteOf(InstructionPointer(*pointers->ContextRecord));
    // A sending thread faulting in the mail program's code: a failed send, nothing waits.
    if (!site.inOwnImage && EscapeFromUnhandledFault(*pointers->ContextRecord)) {
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return HandleSeh(pointers, false, site.canThrow);
}

// 32-bit code on 64-bit Windows: exceptions in window procedures would otherwise be swallowed by the kernel
// callback frame. The function exists from Windows 7 SP1 / with the KB977944 update; look it up.
void KeepCallbackExceptions() {
    using GetPolicy = BOOL(WINAPI*)(LPDWORD);
    using SetPolicy = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto getPolicy = reinterpret_cast<GetPolicy>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcessUserModeExceptionPolicy")));
    const auto setPolicy = reinterpret_cast<SetPolicy>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessUserModeExceptionPolicy")));
    DWORD flags = 0;
    if (getPolicy != nullptr && setPolicy != nullptr && getPolicy(&flags)) {
        constexpr DWORD kDisableCallbackFilter = 0x1;
        setPolicy(flags & ~kDisableCallbackFilter);
    }
}

} // namespace

void InstallHandlers() {
    PrepareThrowSites();
    PrepareContinueAfterFault();
    KeepCallbackExceptions();
    SetUnhandledExceptionFilter(UnhandledFilter);
    AddVectoredExceptionHandler(1, VectoredHandler);
    InstallLibraryHandlers();
    // Keep a stack overflow's handler room to work on the faulting thread.
    ULONG guarantee = 16 * 1024;
    SetThreadStackGuarantee(&guarantee);
}

} // namespace sigilbox::crash

// For an outside diagnostic tool (CreateRemoteThread on this export): a report of every thread's current state,
// appended to the error-report file; the program is not otherwise disturbed.
extern "C" __declspec(dllexport) DWORD WINAPI CrashTraceProcess(void*) {
    using namespace sigilbox::crash;
    Reporter().BeginFault(FaultKind::Trace);
    Reporter().FinishFault(false);
    return 0;
}
