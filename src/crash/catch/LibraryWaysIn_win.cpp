// The ways in from the C++ and run-time libraries: an exception no handler caught, std::terminate, abort, an
// invalid parameter and a pure virtual call, and the throw wrapper that records where an exception came from. Each
// fills its FaultRequest and waits for the guard thread like the processor faults of WaysIn_win.cpp.
#include "crash/catch/LibraryWaysIn_win.h"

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
#include "crash/catch/CrashReporter_win.h"
#include "toolkit/EAbort.h"
#include "toolkit/EInputMaskError.h"

namespace sigilbox::crash {

namespace {

void CopyText(char* dest, std::size_t size, const char* text) {
    std::strncpy(dest, text != nullptr ? text : "", size - 1);
    dest[size - 1] = '\0';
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

void InstallLibraryHandlers() {
    SetUnhandledExceptionHandler(OnUnhandledCppException);
    std::set_terminate(OnTerminate);
    signal(SIGABRT, OnAbortSignal);
    InstallRuntimeLibraryHandlers();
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
