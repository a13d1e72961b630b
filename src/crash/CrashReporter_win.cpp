// Set-up of the crash reporter and the ways an exception reaches it. The reporter object is constructed before
// every other static object of the program (init_priority 101), after mingw's start-up code has installed its own
// unhandled-exception filter and invalid-parameter handler, so ours replace those.
//
// Every way in hands a FaultRequest to the guard thread, which was created at start-up: it still works when the
// faulting thread has no stack left or the heap is damaged. The guard thread builds and stores the report, the
// error dialog runs on a thread of its own, and the faulting thread waits for the user's decision.
#include "crash/CrashInternals_win.h"

#include <cxxabi.h>
#include <unwind.h>
#include <psapi.h>
#include <signal.h>
#include <stdlib.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <typeinfo>

#include "crash/ExceptionCountdown.h"
#include "crash/ReportFile_win.h"
#include "crash/ReportStore.h"
#include "crash/send/SendAssistant_win.h"
#include "crash/send/Screenshot_win.h"
#include "crash/send/SendProgress_win.h"
#include "crash/WorkFolder_win.h"
#include "base/UnhandledException.h"
#include "toolkit/EAbort.h"
#include "toolkit/EInputMaskError.h"
#include "base/Bytes.h"
#include "base/File_win.h"
#include "base/Handles_win.h"
#include "base/Module_win.h"
#include "base/PathName.h"
#include "base/Shell_win.h"
#include "util/PeChecksum.h"

namespace sigilbox::crash {

namespace {

constexpr DWORD kStackOverflow = 0xC00000FD;
constexpr std::uint64_t kMaxExeBytes = 256 * 1024 * 1024;
// How long after start-up the guard thread loads the symbol table when no fault asks for it earlier.
constexpr DWORD kSymbolLoadDelayMs = 2000;

bool InOwnImage(std::uintptr_t address) {
    const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    MODULEINFO info{};
    if (!GetModuleInformation(GetCurrentProcess(), GetModuleHandleW(nullptr), &info, sizeof info)) {
        return false;
    }
    return address >= base && address - base < info.SizeOfImage;
}

void CopyText(char* dest, std::size_t size, const char* text) {
    std::strncpy(dest, text != nullptr ? text : "", size - 1);
    dest[size - 1] = '\0';
}

// The guard thread and everything the handlers share. One instance, constructed first (see below).
class CrashReporter {
public:
    CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // A faulting thread takes the one request slot (a second faulting thread waits here until the first is done),
    // fills it without using the heap or much stack, and hands it to the guard thread with FinishFault, which
    // returns the user's decision (close and restart end the process before it returns).
    FaultRequest& BeginFault(FaultKind kind);
    Decision FinishFault(bool pumpSentMessages);
    void HandleCppException(std::exception_ptr error);
    bool Active() const { return active_; }
    DWORD GuardThreadId() const { return guardThreadId_; }
    DWORD MainThreadId() const { return mainThreadId_; }

private:
    void CheckFileCrc();
    void EmptyWorkFolder();
    void InstallHandlers();
    static DWORD WINAPI GuardThreadProc(void* self);
    void GuardLoop();
    void Handle(FaultRequest& request);
    Decision HandleGeneral(FaultRequest& request);

    CrashSettings settings_;
    SymbolTable symbols_;
    std::wstring exePath_;
    std::wstring workFolder_;
    DWORD mainThreadId_ = 0;
    DWORD guardThreadId_ = 0;
    DWORD dialogThreadId_ = 0;
    bool active_ = false;
    UniqueKernelHandle serialize_; // one fault at a time: a second faulting thread waits here
    UniqueKernelHandle requestReady_;
    UniqueKernelHandle requestDone_;
    UniqueKernelHandle symbolsReady_;
    UniqueKernelHandle guardThread_;
    FaultRequest request_;
    Decision decision_ = Decision::Continue;
    std::atomic<DWORD> handlingThread_{0};
    ExceptionCountdown countdown_{420};
};

CrashReporter& Reporter();

// --- the ways in ------------------------------------------------------------------------------------------------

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

#if defined(__x86_64__)
// Whether a C++ exception can be raised at `address`: our own code with unwind information there (x64 C++
// exceptions unwind by the system's tables).
bool CanThrowAt(std::uintptr_t address) {
    DWORD64 imageBase = 0;
    return InOwnImage(address) && RtlLookupFunctionEntry(address, &imageBase, nullptr) != nullptr;
}
#else
struct DwarfEhBases {
    void* tbase;
    void* dbase;
    void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, DwarfEhBases* bases);

// Whether a C++ exception can be raised at `address`: our own code with unwind information there.
bool CanThrowAt(std::uintptr_t address) {
    DwarfEhBases bases{};
    return InOwnImage(address) && _Unwind_Find_FDE(reinterpret_cast<void*>(address), &bases) != nullptr;
}
#endif

// "Continue" after a fault in an event handler of the main thread: the thread goes on in ResumeAfterFault as if
// the faulting instruction had called it, and the silent EAbort unwinds from there to the event handler's guard,
// which ends the handler; the message loop goes on.
extern "C" [[noreturn]] void sigilbox_crash_throw_after_fault() {
    throw EAbort();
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

LONG HandleSeh(EXCEPTION_POINTERS* pointers, bool vectored) {
    CONTEXT& context = *pointers->ContextRecord;
    const bool resumable = vectored && GetCurrentThreadId() == Reporter().MainThreadId() &&
                           pointers->ExceptionRecord->ExceptionCode != kStackOverflow &&
                           CanThrowAt(InstructionPointer(context));
    FaultRequest& request = Reporter().BeginFault(FaultKind::Seh);
    request.record = *pointers->ExceptionRecord;
    request.context = context;
    request.hasContext = true;
    request.canContinue = resumable;
    if (Reporter().FinishFault(false) == Decision::Continue) {
        if (resumable) {
            ResumeInStub(context);
            return EXCEPTION_CONTINUE_EXECUTION;
        }
        ExitThread(1); // the guard thread allows this only for a thread other than the main thread
    }
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Runs before any frame-based handler. Wine never passes a stack overflow to the unhandled-exception filter, and a
// fault inside a window procedure may be swallowed by the system's callback frame (32-bit processes on 64-bit
// Windows), so faults in our own code are taken here; faults in system code go their normal way to the filter.
LONG CALLBACK VectoredHandler(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    const auto address = reinterpret_cast<std::uintptr_t>(pointers->ExceptionRecord->ExceptionAddress);
    if (code == kStackOverflow || (IsFatalCode(code) && InOwnImage(address))) {
        return HandleSeh(pointers, true);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Faults in system code reach the filter after the frame handlers were searched; no C++ exception can unwind
// through those frames, so "continue" ends a thread other than the main thread and closes otherwise.
LONG WINAPI UnhandledFilter(EXCEPTION_POINTERS* pointers) {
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
    Reporter().HandleCppException(std::move(error));
}

[[noreturn]] void EndAfterReport() {
    Reporter().FinishFault(false);
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;) {
        Sleep(INFINITE);
    }
}

[[noreturn]] void OnTerminate() {
    const std::exception_ptr error = std::current_exception();
    if (error) {
        std::wstring simpleMessage;
        if (ChooseRule(error, simpleMessage) == Rule::Silent) {
            TerminateProcess(GetCurrentProcess(), 1);
        }
    }
    FaultRequest& request = Reporter().BeginFault(FaultKind::Terminate);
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
    CopyText(request.message, sizeof request.message, "abort() was called");
    CaptureCurrentStack(request.throwStack);
    EndAfterReport();
}

void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    FaultRequest& request = Reporter().BeginFault(FaultKind::InvalidParameter);
    request.canContinue = true; // the run-time function returns its error result
    CopyText(request.message, sizeof request.message,
             "a run-time library function was called with an invalid parameter");
    CaptureCurrentStack(request.throwStack);
    if (Reporter().FinishFault(true) != Decision::Continue) {
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

void __cdecl OnPureCall() {
    FaultRequest& request = Reporter().BeginFault(FaultKind::PureCall);
    CopyText(request.message, sizeof request.message, "pure virtual function call");
    CaptureCurrentStack(request.throwStack);
    EndAfterReport();
}

// --- the reporter -----------------------------------------------------------------------------------------------

CrashReporter::CrashReporter()
    : settings_(CrashSettings::FromResourceText(ResourceBytes(RT_RCDATA, L"TCRASHREPORTER"))),
      exePath_(ModulePath(nullptr)), mainThreadId_(GetCurrentThreadId()) {
    if (!settings_.Flag(u"Enabled")) {
        return;
    }
    if (settings_.Flag(u"CheckFileCrc")) {
        CheckFileCrc();
    }
    countdown_ = ExceptionCountdown(settings_.Number(u"AutoClose", 420));
    workFolder_ = PrepareWorkFolder(exePath_);
    serialize_.reset(CreateMutexW(nullptr, FALSE, nullptr));
    requestReady_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    requestDone_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    symbolsReady_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    guardThread_.reset(CreateThread(nullptr, 256 * 1024, GuardThreadProc, this, 0, &guardThreadId_));
    if (!serialize_ || !requestReady_ || !requestDone_ || !symbolsReady_ || !guardThread_) {
        return;
    }
    InstallHandlers();
    active_ = true;
}

void CrashReporter::CheckFileCrc() {
    const WholeFile file = ReadWholeFile(exePath_, kMaxExeBytes, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (!file.content || file.content->empty()) {
        return;
    }
    const std::span<const std::uint8_t> bytes = AsBytes(*file.content);
    const auto stored = ReadPeChecksumField(bytes);
    const auto computed = ComputePeChecksum(bytes);
    if (!stored || !computed || *stored == 0 || *stored == *computed) {
        return;
    }
    const std::wstring fileName = FileNameOf(exePath_);
    const std::wstring message = ToWide(ExpandPlaceholder(settings_.Text(u"BitFaultMsg"), u"modname",
                                                          std::u16string(fileName.begin(), fileName.end())));
    MessageBoxW(nullptr, message.c_str(), fileName.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    ExitProcess(0);
}

void CrashReporter::EmptyWorkFolder() {
    sigilbox::crash::EmptyWorkFolder(workFolder_);
}

void CrashReporter::InstallHandlers() {
    // 32-bit code on 64-bit Windows: exceptions in window procedures would otherwise be swallowed by the kernel
    // callback frame. The function exists from Windows 7 SP1 / with the KB977944 update; look it up.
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
    SetUnhandledExceptionFilter(UnhandledFilter);
    AddVectoredExceptionHandler(1, VectoredHandler);
    SetUnhandledExceptionHandler(OnUnhandledCppException);
    std::set_terminate(OnTerminate);
    signal(SIGABRT, OnAbortSignal);
    // mingw-w64's _set_invalid_parameter_handler only keeps the handler for its own code; the system run-time
    // library (msvcrt.dll) calls the one set through its own export, which older versions lack.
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
        setInCrt(OnPureCall); // code that calls the system run-time library's _purecall
    }
    // Keep a stack overflow's handler room to work on the faulting thread.
    ULONG guarantee = 16 * 1024;
    SetThreadStackGuarantee(&guarantee);
}

DWORD WINAPI CrashReporter::GuardThreadProc(void* self) {
    static_cast<CrashReporter*>(self)->GuardLoop();
    return 0;
}

void CrashReporter::GuardLoop() {
    // Unpacking and parsing the symbol table takes tens of milliseconds and a few MB: done during start-up it
    // competed with the main thread for the processor and delayed the first painted window. It waits until the
    // window is up, or until the first fault asks for it. So does shell32, which the report's fallback folder needs
    // and the program does not import (it too would delay the window), and the emptying of the work folder: only a
    // fault's handling uses it, and the first fault ends this wait, so the folder is still emptied before that.
    const bool requestWaiting = WaitForSingleObject(requestReady_.get(), kSymbolLoadDelayMs) == WAIT_OBJECT_0;
    EmptyWorkFolder();
    LoadShell();
    try {
        const std::optional<std::string> text =
            UnpackSymbolData(ResourceBytes(L"CRASHREP", L"SYMBOLS").value_or(std::string_view{}));
        symbols_ = SymbolTable::Parse(text.value_or(std::string{}));
    } catch (...) {
        symbols_ = SymbolTable{};
    }
    SetEvent(symbolsReady_.get());
    if (requestWaiting) {
        SetEvent(requestReady_.get()); // the wait above took the fault's signal: give it back to the loop
    }
    for (;;) {
        WaitForSingleObject(requestReady_.get(), INFINITE);
        try {
            Handle(request_);
        } catch (...) {
            decision_ = Decision::Close;
        }
        SetEvent(requestDone_.get());
    }
}

FaultRequest& CrashReporter::BeginFault(FaultKind kind) {
    const DWORD self = GetCurrentThreadId();
    // A fault inside the crash reporter's own threads, or a second fault while this thread is being handled,
    // cannot be reported again.
    if (!active_ || self == guardThreadId_ || self == dialogThreadId_ || handlingThread_.load() == self) {
        TerminateProcess(GetCurrentProcess(), 1);
    }
    WaitForSingleObject(serialize_.get(), INFINITE);
    handlingThread_ = self;
    request_ = FaultRequest{};
    request_.kind = kind;
    request_.threadId = self;
    // Where the stack dump starts for faults without a processor context: this thread's stack from here on.
    request_.stackPointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return request_;
}

Decision CrashReporter::FinishFault(bool pumpSentMessages) {
    SetEvent(requestReady_.get());
    HANDLE done = requestDone_.get();
    if (pumpSentMessages) {
        // The screenshot and the dialog may send messages to this thread's windows; answer them while waiting,
        // but dispatch no input.
        while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    } else {
        WaitForSingleObject(done, INFINITE);
    }
    const Decision decision = decision_;
    handlingThread_ = 0;
    ReleaseMutex(serialize_.get());
    return decision;
}

void CrashReporter::HandleCppException(std::exception_ptr error) {
    std::wstring simpleMessage;
    switch (ChooseRule(error, simpleMessage)) {
    case Rule::Silent:
        return;
    case Rule::Simple:
        ShowSimpleDialog(FileNameOf(exePath_), simpleMessage, ToWide(settings_.Text(u"OkBtnTxt")));
        return;
    case Rule::General:
        break;
    }
    FaultRequest& request = BeginFault(FaultKind::CppException);
    request.canContinue = true; // the event handler was left; the message loop goes on
    DescribeCppException(error, request);
    if (FinishFault(true) != Decision::Continue) {
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

void CrashReporter::Handle(FaultRequest& request) {
    WaitForSingleObject(symbolsReady_.get(), INFINITE);
    if (request.kind == FaultKind::Trace) {
        const ReportDocument doc = BuildReport(
            request, ReportContext{&settings_, &symbols_, mainThreadId_, {guardThreadId_, request.threadId}});
        ReportFile(exePath_, ToWide(settings_.Text(u"BugRepFile")))
            .Save(doc.key, doc.Render(1), true, static_cast<std::size_t>(settings_.Number(u"BugRepFileSize", 100000)));
        decision_ = Decision::Continue;
        return;
    }
    decision_ = HandleGeneral(request);
}

struct DialogThreadArgs {
    const ErrorDialogArgs* dialog;
    Decision decision = Decision::Close;
};

DWORD WINAPI DialogThreadProc(void* param) {
    auto* args = static_cast<DialogThreadArgs*>(param);
    try {
        args->decision = RunErrorDialog(*args->dialog);
    } catch (...) {
        args->decision = Decision::Close;
    }
    return 0;
}

void Restart(const std::wstring& exePath) {
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        const UniqueKernelHandle thread(process.hThread);
        const UniqueKernelHandle child(process.hProcess);
    }
}

Decision CrashReporter::HandleGeneral(FaultRequest& request) {
    EmptyWorkFolder();
    const std::wstring screenshot = workFolder_.empty() ? std::wstring{} : OwnWorkFile(workFolder_, L"screenshot.png");
    if (!screenshot.empty() && !settings_.Flag(u"GnNoScrShot")) {
        TakeScreenshot(screenshot);
    }
    const bool countdown = countdown_.Record(static_cast<std::int64_t>(GetTickCount64()));
    ReportFile reportFile(exePath_, ToWide(settings_.Text(u"BugRepFile")));
    const auto sizeLimit = static_cast<std::size_t>(settings_.Number(u"BugRepFileSize", 100000));

    // The report is shared with the dialog thread (show, send); the mutex guards it and its count.
    std::mutex reportLock;
    ReportDocument doc;
    int count = 1;
    UniqueKernelHandle complete(CreateEventW(nullptr, TRUE, FALSE, nullptr));

    ErrorDialogArgs dialog;
    dialog.settings = &settings_;
    dialog.title = ToWide(ExpandPlaceholder(settings_.Text(u"TitleBar"), u"appname", [&] {
        const std::wstring name = FileNameOf(exePath_);
        return std::u16string(name.begin(), name.end());
    }()));
    dialog.countdown = countdown;
    dialog.reportComplete = complete.get();
    dialog.reportText = [&] {
        std::lock_guard lock(reportLock);
        return doc.Render(count);
    };
    dialog.onSend = [&](HWND owner) {
        SendAssistantArgs send;
        send.owner = owner;
        send.settings = &settings_;
        send.bugReportPath = reportFile.Path(); // the report is complete: this is where it was written
        send.screenshotPath = screenshot;
        send.addToReport = [&](const ReportAdditions& additions) {
            std::lock_guard lock(reportLock);
            const std::wstring withoutAdditions = doc.Render(count);
            doc.header.insert(doc.header.end(), additions.headerLines.begin(), additions.headerLines.end());
            doc.sections.insert(doc.sections.end(), additions.sections.begin(), additions.sections.end());
            reportFile.Save(doc.key, doc.Render(count), false, sizeLimit);
            return withoutAdditions;
        };
        RunSendAssistant(send);
    };

    DialogThreadArgs threadArgs{&dialog};
    UniqueKernelHandle dialogThread(CreateThread(nullptr, 0, DialogThreadProc, &threadArgs, 0, &dialogThreadId_));

    ReportDocument built =
        BuildReport(request, ReportContext{&settings_, &symbols_, mainThreadId_, {guardThreadId_, dialogThreadId_}});
    {
        std::lock_guard lock(reportLock);
        doc = std::move(built);
        const int stored = reportFile.Save(doc.key, doc.Render(count), true, sizeLimit);
        if (stored > 1) {
            count = stored;
            reportFile.Save(doc.key, doc.Render(count), false, sizeLimit); // the text names the count too
        }
    }
    SetEvent(complete.get());

    Decision decision = Decision::Close;
    if (dialogThread) {
        WaitForSingleObject(dialogThread.get(), INFINITE);
        decision = threadArgs.decision;
    }
    dialogThreadId_ = 0;
    const bool otherThread = request.threadId != mainThreadId_;
    const bool stackOverflow = request.kind == FaultKind::Seh && request.record.ExceptionCode == kStackOverflow;
    if (decision == Decision::Continue && !request.canContinue &&
        !(request.kind == FaultKind::Seh && otherThread && !stackOverflow)) {
        decision = Decision::Close; // nothing to return to
    }
    if (decision != Decision::Continue) {
        WaitForBackgroundSends(kSendEndWaitMs); // the dialog waited already unless "continue" could not be kept
    }
    if (decision == Decision::Restart) {
        Restart(exePath_);
        TerminateProcess(GetCurrentProcess(), 2);
    }
    if (decision == Decision::Close) {
        TerminateProcess(GetCurrentProcess(), 1);
    }
    EmptyWorkFolder();
    return decision;
}

__attribute__((init_priority(101))) CrashReporter theCrashReporter;

CrashReporter& Reporter() {
    return theCrashReporter;
}

} // namespace

#if !defined(__x86_64__)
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
    out.count = 0;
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
#endif // x64: CaptureCurrentStack walks the unwind tables (StackWalkX64_win.cpp)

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
