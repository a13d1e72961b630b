// The ways a fault reaches the crash reporter: the exception filters, the handlers of the C++ and run-time
// libraries, the throw wrapper that records where an exception came from, and the export for an outside
// diagnostic tool. Each fills the one FaultRequest and waits for the guard thread (CrashReporter_win.cpp).
#include "crash/catch/CrashReporter_win.h"

#include <cxxabi.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "base/PathName.h"
#include "base/UnhandledException.h"
#include "base/WideText_win.h"
#include "crash/catch/ContinueAfterFault_win.h"
#include "crash/windows/SimpleDialog_win.h"
#include "crash/catch/ThrowSites_win.h"
#include "crash/send/SendThreads_win.h"
#include "crash/send/mail/EscapableCall_win.h"
#include "toolkit/EAbort.h"
#include "toolkit/EInputMaskError.h"

namespace sigilbox::crash {

namespace {

void CopyText(char* dest, std::size_t size, const char* text) {
    std::strncpy(dest, text != nullptr ? text : "", size - 1);
    dest[size - 1] = '\0';
}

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

LONG HandleSeh(EXCEPTION_POINTERS* pointers, bool vectored) {
    CONTEXT& context = *pointers->ContextRecord;
    const bool canUnwind = CanThrowAt(InstructionPointer(context));
    const bool resumable = vectored && GetCurrentThreadId() == Reporter().MainThreadId() &&
                           pointers->ExceptionRecord->ExceptionCode != kStackOverflow &&
                           CanContinueAfterFault(canUnwind);
    FaultRequest& request = Reporter().BeginFault(FaultKind::Seh, pointers);
    request.record = *pointers->ExceptionRecord;
    request.context = context;
    request.hasContext = true;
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
bool ResumeAsFailedSend(EXCEPTION_POINTERS* pointers) {
    CONTEXT& context = *pointers->ContextRecord;
    const DWORD self = GetCurrentThreadId();
    if (pointers->ExceptionRecord->ExceptionCode == kStackOverflow || !InSendPath(self) ||
        !CanThrowAt(InstructionPointer(context)) || !Reporter().BeginFaultRecovery(self)) {
        return false;
    }
    ResumeInStub(context);
    return true;
}

// Runs before any frame-based handler. Wine never passes a stack overflow to the unhandled-exception filter, and a
// fault inside a window procedure may be swallowed by the system's callback frame (32-bit processes on 64-bit
// Windows), so faults in our own code are taken here; faults in system code go their normal way to the filter.
LONG CALLBACK VectoredHandler(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    const auto address = reinterpret_cast<std::uintptr_t>(pointers->ExceptionRecord->ExceptionAddress);
    if (code == kStackOverflow || (IsFatalCode(code) && InOwnImage(address))) {
        return ResumeAsFailedSend(pointers) ? EXCEPTION_CONTINUE_EXECUTION : HandleSeh(pointers, true);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Faults in system code reach the filter after the frame handlers were searched; no C++ exception can unwind
// through those frames, so "continue" ends a thread other than the main thread and closes otherwise.
LONG WINAPI UnhandledFilter(EXCEPTION_POINTERS* pointers) {
    // A sending thread faulting in the mail program's code: a failed send, nothing waits.
    if (!InOwnImage(InstructionPointer(*pointers->ContextRecord)) &&
        EscapeFromUnhandledFault(*pointers->ContextRecord)) {
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return HandleSeh(pointers, false);
}

// The stack at the last throw on this thread, recorded by the throw wrapper below.
thread_local FrameList tlsThrowStack;
thread_local void* tlsThrownObject = nullptr;

void* ExceptionObject(const std::exception_ptr& error) {
    // libstdc++'s exception_ptr holds the thrown object's address as its only member.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    void* object = nullptr;
    std::memcpy(&object, &error, sizeof object);
    return object;
}

std::string Demangle(const char* mangled) {
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && text != nullptr ? text : mangled;
    std::free(text);
    return name;
}

// Type name and message of a C++ exception.
void DescribeCppException(const std::exception_ptr& error, FaultRequest& request) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        CopyText(request.typeName, sizeof request.typeName, Demangle(typeid(e).name()).c_str());
        CopyText(request.message, sizeof request.message, e.what());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        CopyText(request.typeName, sizeof request.typeName,
                 type != nullptr ? Demangle(type->name()).c_str() : "unknown exception");
    }
    if (ExceptionObject(error) == tlsThrownObject) {
        request.throwStack = tlsThrowStack;
    } else {
        CaptureCurrentStack(request.throwStack);
    }
}

enum class Rule { Silent, Simple, General };

Rule ChooseRule(const std::exception_ptr& error, std::wstring& message) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return Rule::Silent;
    } catch (const EInputMaskError& e) {
        message = Utf8ToWide(e.what());
        return Rule::Simple;
    } catch (...) {
        return Rule::General;
    }
}

void OnUnhandledCppException(std::exception_ptr error) {
    std::wstring simpleMessage;
    switch (ChooseRule(error, simpleMessage)) {
    case Rule::Silent:
        return;
    case Rule::Simple:
        ShowSimpleDialog(FileNameOf(Reporter().ExePath()), simpleMessage,
                         ToWide(Reporter().Settings().Text(u"OkBtnTxt")), !Reporter().Settings().Flag(u"UglyBtns"));
        return;
    case Rule::General:
        break;
    }
    FaultRequest& request = Reporter().BeginFault(FaultKind::CppException);
    request.canContinue = true; // the event handler was left; the message loop goes on
    DescribeCppException(error, request);
    if (Reporter().FinishFault(true) != FinalAction::Resume) {
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

[[noreturn]] void EndAfterReport() {
    Reporter().FinishFault(false);
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;) {
        Sleep(INFINITE);
    }
}

[[noreturn]] void OnTerminate() {
    TerminateAfterFault();
    const std::exception_ptr error = std::current_exception();
    if (error) {
        std::wstring simpleMessage;
        if (ChooseRule(error, simpleMessage) == Rule::Silent) {
            TerminateProcess(GetCurrentProcess(), 1);
        }
    }
    FaultRequest& request = Reporter().BeginFault(FaultKind::Terminate);
    request.handlerReturn = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    if (error) {
        DescribeCppException(error, request);
    } else {
        CopyText(request.message, sizeof request.message, "std::terminate was called");
        CaptureCurrentStack(request.throwStack);
    }
    EndAfterReport();
}

void OnAbortSignal(int) {
    FaultRequest& request = Reporter().BeginFault(FaultKind::Abort);
    request.handlerReturn = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    CopyText(request.message, sizeof request.message, "abort() was called");
    CaptureCurrentStack(request.throwStack);
    EndAfterReport();
}

void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    FaultRequest& request = Reporter().BeginFault(FaultKind::InvalidParameter);
    request.handlerReturn = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    request.canContinue = true; // the run-time function returns its error result
    CopyText(request.message, sizeof request.message,
             "a run-time library function was called with an invalid parameter");
    CaptureCurrentStack(request.throwStack);
    if (Reporter().FinishFault(true) != FinalAction::Resume) {
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

void __cdecl OnPureCall() {
    FaultRequest& request = Reporter().BeginFault(FaultKind::PureCall);
    request.handlerReturn = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    CopyText(request.message, sizeof request.message, "pure virtual function call");
    CaptureCurrentStack(request.throwStack);
    EndAfterReport();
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

// mingw-w64's _set_invalid_parameter_handler only keeps the handler for its own code; the system run-time
// library (msvcrt.dll) calls the one set through its own export, which older versions lack. The same holds for
// the pure-call handler (code that calls the system run-time library's _purecall).
void InstallRuntimeLibraryHandlers() {
    _set_invalid_parameter_handler(OnInvalidParameter);
    using SetInvalidParameterHandler = _invalid_parameter_handler(__cdecl*)(_invalid_parameter_handler);
    if (const auto setInCrt = reinterpret_cast<SetInvalidParameterHandler>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_set_invalid_parameter_handler")))) {
        setInCrt(OnInvalidParameter);
    }
    _set_purecall_handler(OnPureCall);
    using SetPurecallHandler = _purecall_handler(__cdecl*)(_purecall_handler);
    if (const auto setInCrt = reinterpret_cast<SetPurecallHandler>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_set_purecall_handler")))) {
        setInCrt(OnPureCall);
    }
}

} // namespace

void InstallHandlers() {
    PrepareThrowSites();
    PrepareContinueAfterFault();
    KeepCallbackExceptions();
    SetUnhandledExceptionFilter(UnhandledFilter);
    AddVectoredExceptionHandler(1, VectoredHandler);
    SetUnhandledExceptionHandler(OnUnhandledCppException);
    std::set_terminate(OnTerminate);
    signal(SIGABRT, OnAbortSignal);
    InstallRuntimeLibraryHandlers();
    // Keep a stack overflow's handler room to work on the faulting thread.
    ULONG guarantee = 16 * 1024;
    SetThreadStackGuarantee(&guarantee);
}

} // namespace sigilbox::crash

// Records the stack of every throw on its thread, so a report of an exception caught far away (the event handler's
// guard) still shows where it was thrown. Linked in with -Wl,--wrap=__cxa_throw.
extern "C" void __real___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*));
extern "C" void __wrap___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    using namespace sigilbox::crash;
    CaptureCurrentStack(tlsThrowStack);
    // The first frame is this wrapper; the report starts at the throwing function.
    if (tlsThrowStack.count > 0) {
        std::copy(tlsThrowStack.address + 1, tlsThrowStack.address + tlsThrowStack.count, tlsThrowStack.address);
        --tlsThrowStack.count;
    }
    tlsThrownObject = object;
    __real___cxa_throw(object, type, destructor);
    __builtin_unreachable();
}

// libstdc++'s own version prints to a console we do not have, and the run-time library's _purecall would end the
// process with its own message: a pure virtual call of our code goes straight to the crash reporter.
extern "C" void __cxa_pure_virtual() {
    sigilbox::crash::OnPureCall();
    TerminateProcess(GetCurrentProcess(), 1);
}

// For an outside diagnostic tool (CreateRemoteThread on this export): a report of every thread's current state,
// appended to the error-report file; the program is not otherwise disturbed.
extern "C" __declspec(dllexport) DWORD WINAPI CrashTraceProcess(void*) {
    using namespace sigilbox::crash;
    Reporter().BeginFault(FaultKind::Trace);
    Reporter().FinishFault(false);
    return 0;
}
