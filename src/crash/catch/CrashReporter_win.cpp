// Set-up of the crash reporter and its guard thread. The reporter object is constructed before every other static
// object of the program (init_priority 101), after mingw's start-up code has installed its own unhandled-exception
// filter and invalid-parameter handler, so ours replace those.
//
// Every way in (WaysIn_win.cpp) hands a FaultRequest to the guard thread, which was created at start-up: it still
// works when the faulting thread has no stack left or the heap is damaged. The guard thread builds and stores the
// report, the error dialog runs on a thread of its own, and the faulting thread waits for the user's decision.
#include "crash/catch/CrashReporter_win.h"

#include <mutex>
#include <optional>

#include "base/Bytes.h"
#include "base/File_win.h"
#include "base/Module_win.h"
#include "base/PathName.h"
#include "base/Shell_win.h"
#include "base/StartupTrace_win.h"
#include "base/WideText_win.h"
#include "crash/ReportFile_win.h"
#include "crash/WorkFolder_win.h"
#include "crash/catch/CrashDialog_win.h"
#include "crash/send/SendAssistant_win.h"
#include "crash/send/SendProgress_win.h"
#include "crash/send/Screenshot_win.h"
#include "util/PeChecksum.h"

namespace sigilbox::crash {

// The report of one fault, shared between the guard thread (building, storing) and the dialog thread (show, send).
class SharedReport {
public:
    SharedReport(ReportFile file, std::size_t sizeLimit) : file_(std::move(file)), sizeLimit_(sizeLimit) {}

    // Stores the built report as a new occurrence; a report seen before names its count, so it is stored again.
    void Store(ReportDocument built) {
        std::lock_guard lock(lock_);
        doc_ = std::move(built);
        const int stored = file_.Save(doc_.key, doc_.Render(count_), true, sizeLimit_);
        if (stored > 1) {
            count_ = stored;
            file_.Save(doc_.key, doc_.Render(count_), false, sizeLimit_);
        }
    }

    std::wstring Text() {
        std::lock_guard lock(lock_);
        return doc_.Render(count_);
    }

    // Puts the send assistant's entries into the report and stores it; returns the text without them.
    std::wstring Add(const ReportAdditions& additions) {
        std::lock_guard lock(lock_);
        const std::wstring withoutAdditions = doc_.Render(count_);
        doc_.header.insert(doc_.header.end(), additions.headerLines.begin(), additions.headerLines.end());
        doc_.sections.insert(doc_.sections.end(), additions.sections.begin(), additions.sections.end());
        file_.Save(doc_.key, doc_.Render(count_), false, sizeLimit_);
        return withoutAdditions;
    }

    // Where the report was written (complete once the dialog lets the user send).
    std::wstring Path() {
        std::lock_guard lock(lock_);
        return file_.Path();
    }

private:
    std::mutex lock_;
    ReportFile file_;
    std::size_t sizeLimit_;
    ReportDocument doc_;
    int count_ = 1;
};

namespace {

constexpr std::uint64_t kMaxExeBytes = 256 * 1024 * 1024;
// How long after start-up the guard thread loads the symbol table when no fault asks for it earlier.
constexpr DWORD kSymbolLoadDelayMs = 2000;

std::size_t ReportSizeLimit(const CrashSettings& settings) {
    return static_cast<std::size_t>(settings.Number(u"BugRepFileSize", 100000));
}

ReportFile ReportFileOf(const std::wstring& exePath, const CrashSettings& settings) {
    return ReportFile(exePath, ToWide(settings.Text(u"BugRepFile")));
}

FaultFacts FactsOf(const FaultRequest& request, DWORD mainThreadId) {
    const bool processorFault = request.kind == FaultKind::Seh;
    return FaultFacts{.canContinue = request.canContinue,
                      .processorFault = processorFault,
                      .otherThread = request.threadId != mainThreadId,
                      .stackOverflow = processorFault && request.record.ExceptionCode == kStackOverflow};
}

struct DialogThreadArgs {
    const ErrorDialogArgs* dialog;
    DialogEnd end = DialogEnd::NoDialog;
};

DWORD WINAPI DialogThreadProc(void* param) {
    auto* args = static_cast<DialogThreadArgs*>(param);
    try {
        args->end = RunErrorDialog(*args->dialog);
    } catch (...) {
        args->end = DialogEnd::NoDialog;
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

} // namespace

CrashReporter::CrashReporter()
    : settings_(CrashSettings::FromResourceText(ResourceBytes(RT_RCDATA, L"TCRASHREPORTER"))),
      exePath_(ModulePath(nullptr)), mainThreadId_(GetCurrentThreadId()) {
    StartupMark("crash: settings read");
    if (!settings_.Flag(u"Enabled")) {
        return;
    }
    if (settings_.Flag(u"CheckFileCrc")) {
        CheckFileCrc();
    }
    StartupMark("crash: checksum");
    countdown_ = ExceptionCountdown(settings_.Number(u"AutoClose", 420));
    if (!CreateGuardThread()) {
        return;
    }
    StartupMark("crash: guard thread");
    InstallHandlers();
    active_ = true;
    StartupMark("crash: handlers");
}

void CrashReporter::CheckFileCrc() {
    // Mapped, not read: the loader has the file in memory already, and no copy of it is made.
    const MappedFile file(exePath_, kMaxExeBytes, FILE_SHARE_READ | FILE_SHARE_DELETE);
    const std::span<const std::uint8_t> bytes = file.Bytes();
    if (bytes.empty()) {
        return;
    }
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

bool CrashReporter::CreateGuardThread() {
    serialize_.reset(CreateMutexW(nullptr, FALSE, nullptr));
    requestReady_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    requestDone_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    symbolsReady_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    guardThread_.reset(CreateThread(nullptr, 256 * 1024, GuardThreadProc, this, 0, &guardThreadId_));
    return serialize_ && requestReady_ && requestDone_ && symbolsReady_ && guardThread_;
}

DWORD WINAPI CrashReporter::GuardThreadProc(void* self) {
    static_cast<CrashReporter*>(self)->GuardLoop();
    return 0;
}

void CrashReporter::LoadSymbols() {
    try {
        const std::optional<std::string> text =
            UnpackSymbolData(ResourceBytes(L"CRASHREP", L"SYMBOLS").value_or(std::string_view{}));
        symbols_ = SymbolTable::Parse(text.value_or(std::string{}));
    } catch (...) {
        symbols_ = SymbolTable{};
    }
    SetEvent(symbolsReady_.get());
}

void CrashReporter::GuardLoop() {
    // Unpacking and parsing the symbol table takes tens of milliseconds and a few MB: done during start-up it
    // competed with the main thread for the processor and delayed the first painted window. It waits until the
    // window is up, or until the first fault asks for it. So does shell32, which the report's fallback folder needs
    // and the program does not import (it too would delay the window), and the emptying of the work folder: only a
    // fault's handling uses it, and the first fault ends this wait, so the folder is still emptied before that.
    // The folder is made here too (it was made during start-up): only this thread uses it.
    const bool requestWaiting = WaitForSingleObject(requestReady_.get(), kSymbolLoadDelayMs) == WAIT_OBJECT_0;
    workFolder_ = PrepareWorkFolder(exePath_);
    EmptyWorkFolder(workFolder_);
    LoadShell();
    LoadSymbols();
    if (requestWaiting) {
        SetEvent(requestReady_.get()); // the wait above took the fault's signal: give it back to the loop
    }
    for (;;) {
        WaitForSingleObject(requestReady_.get(), INFINITE);
        try {
            action_ = Handle(request_);
        } catch (...) {
            action_ = FinalAction::Close;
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

FinalAction CrashReporter::FinishFault(bool pumpSentMessages) {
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
    const FinalAction action = action_;
    handlingThread_ = 0;
    ReleaseMutex(serialize_.get());
    return action;
}

FinalAction CrashReporter::Handle(const FaultRequest& request) {
    WaitForSingleObject(symbolsReady_.get(), INFINITE);
    if (request.kind == FaultKind::Trace) {
        StoreTrace(request);
        return FinalAction::Resume;
    }
    return HandleGeneral(request);
}

void CrashReporter::StoreTrace(const FaultRequest& request) {
    const ReportDocument doc =
        BuildReport(request, ReportContext{&settings_, &symbols_, mainThreadId_, {guardThreadId_, request.threadId}});
    ReportFileOf(exePath_, settings_).Save(doc.key, doc.Render(1), true, ReportSizeLimit(settings_));
}

FinalAction CrashReporter::HandleGeneral(const FaultRequest& request) {
    EmptyWorkFolder(workFolder_);
    const std::wstring screenshot = TakeScreenshotIfWanted();
    SharedReport report(ReportFileOf(exePath_, settings_), ReportSizeLimit(settings_));
    const UniqueKernelHandle complete(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ErrorDialogArgs dialog;
    dialog.settings = &settings_;
    dialog.title = DialogTitle();
    dialog.countdown = countdown_.Record(static_cast<std::int64_t>(GetTickCount64()));
    dialog.reportComplete = complete.get();
    dialog.reportText = [&] { return report.Text(); };
    dialog.onSend = [&](HWND owner) { RunSend(owner, report, screenshot); };

    DialogThreadArgs threadArgs{&dialog};
    const UniqueKernelHandle dialogThread(CreateThread(nullptr, 0, DialogThreadProc, &threadArgs, 0, &dialogThreadId_));
    report.Store(
        BuildReport(request, ReportContext{&settings_, &symbols_, mainThreadId_, {guardThreadId_, dialogThreadId_}}));
    SetEvent(complete.get());
    if (dialogThread) {
        WaitForSingleObject(dialogThread.get(), INFINITE);
    }
    dialogThreadId_ = 0;
    const FinalStep step = DecideFinalStep(threadArgs.end, FactsOf(request, mainThreadId_), BackgroundSendRunning());
    CarryOut(step);
    return step.action;
}

std::wstring CrashReporter::TakeScreenshotIfWanted() {
    const std::wstring screenshot = workFolder_.empty() ? std::wstring{} : OwnWorkFile(workFolder_, L"screenshot.png");
    if (!screenshot.empty() && !settings_.Flag(u"GnNoScrShot")) {
        TakeScreenshot(screenshot);
    }
    return screenshot;
}

std::wstring CrashReporter::DialogTitle() const {
    const std::wstring name = FileNameOf(exePath_);
    return ToWide(ExpandPlaceholder(settings_.Text(u"TitleBar"), u"appname", std::u16string(name.begin(), name.end())));
}

void CrashReporter::RunSend(HWND owner, SharedReport& report, const std::wstring& screenshot) {
    SendAssistantArgs send;
    send.owner = owner;
    send.settings = &settings_;
    send.bugReportPath = report.Path(); // the report is complete: this is where it was written
    send.screenshotPath = screenshot;
    send.addToReport = [&](const ReportAdditions& additions) { return report.Add(additions); };
    RunSendAssistant(send);
}

// Close and restart end the process here, on the guard thread; "continue" goes back to the faulting thread.
void CrashReporter::CarryOut(const FinalStep& step) {
    if (step.waitForSends) {
        WaitForBackgroundSends(kSendEndWaitMs); // the dialog waited already unless "continue" could not be kept
    }
    if (step.action == FinalAction::Restart) {
        Restart(exePath_);
        TerminateProcess(GetCurrentProcess(), 2);
    }
    if (step.action == FinalAction::Close) {
        TerminateProcess(GetCurrentProcess(), 1);
    }
    EmptyWorkFolder(workFolder_);
}

namespace {
__attribute__((init_priority(101))) CrashReporter theCrashReporter;
} // namespace

CrashReporter& Reporter() {
    return theCrashReporter;
}

} // namespace sigilbox::crash
