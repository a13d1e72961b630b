// Set-up of the crash reporter and its guard thread. The reporter object is constructed before every other static
// object of the program (init_priority 101), after mingw's start-up code has installed its own unhandled-exception
// filter and invalid-parameter handler, so ours replace those.
//
// Every way in (WaysIn_win.cpp) hands a FaultRequest to the guard thread, which was created at start-up: it still
// works when the faulting thread has no stack left or the heap is damaged. The guard thread builds and stores the
// report, the error dialog runs on a thread of its own, and the faulting thread waits for the user's decision
// (FaultHandOver_win.cpp).
#include "crash/catch/CrashReporter_win.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "base/Bytes.h"
#include "base/Module_win.h"
#include "base/PathName.h"
#include "base/Shell_win.h"
#include "base/StartupTrace_win.h"
#include "base/WideText_win.h"
#include "crash/files/CrashFiles.h"
#include "crash/files/ReportFile_win.h"
#include "crash/files/SharedReport_win.h"
#include "crash/files/WorkFolder_win.h"
#include "crash/files/ReportStore_win.h"
#include "crash/catch/ErrorDialog_win.h"
#include "crash/catch/ExeChecksum_win.h"
#include "crash/catch/LastResortReport_win.h"
#include "crash/send/assistant/SendAssistant_win.h"
#include "crash/send/SendThreads_win.h"
#include "crash/send/screenshot/Screenshot_win.h"

namespace sigilbox::crash {

namespace {

std::vector<LabelledEntry> Utf8Entries(const std::vector<std::pair<std::wstring, std::wstring>>& rows) {
    std::vector<LabelledEntry> entries;
    for (const auto& [label, text] : rows) {
        entries.emplace_back(WideToUtf8(label), WideToUtf8(text));
    }
    return entries;
}

TypedEntries TypedEntriesOf(const ReportAdditions& additions) {
    return TypedEntries{Utf8Entries(additions.headerLines), Utf8Entries(additions.sections)};
}

} // namespace

namespace {

// How long after start-up the guard thread loads the symbol table when no fault asks for it earlier.
constexpr DWORD kSymbolLoadDelayMs = 2000;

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
    std::function<void(DialogEnd)> afterDialog; // on the dialog's thread, once the dialog is gone
};

DWORD WINAPI DialogThreadProc(void* param) {
    const CrashPathScope onCrashPath;
    auto* args = static_cast<DialogThreadArgs*>(param);
    try {
        args->end = RunErrorDialog(*args->dialog);
        args->afterDialog(args->end);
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
      exePath_(ModulePath(nullptr)), reportFile_(exePath_, ToWide(settings_.Text(u"BugRepFile"))),
      mainThreadId_(GetCurrentThreadId()) {
    StartupMark("crash: settings read");
    if (!settings_.Flag(u"Enabled")) {
        return;
    }
    if (settings_.Flag(u"CheckFileCrc")) {
        EndIfExeIsDamaged(exePath_, settings_);
    }
    StartupMark("crash: checksum");
    countdown_ = ExceptionCountdown(settings_.Number(u"AutoClose", 420));
    PrepareCrashReserve();
    // Where the reports go, decided before any fault: a short report written with the heaps broken finds its
    // place, on a read-only installation too.
    reportFile_.ChooseWritablePlace();
    reportFile_.SendShortReportsHere();
    if (!CreateGuardThread()) {
        return;
    }
    StartupMark("crash: guard thread");
    InstallHandlers();
    active_ = true;
    StartupMark("crash: handlers");
}

bool CrashReporter::CreateGuardThread() {
    bounds_ = CrashWaitBounds();
    serialize_.reset(CreateMutexW(nullptr, FALSE, nullptr));
    requestReady_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    requestDone_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    watchChanged_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    symbolsReady_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    guardThread_.reset(CreateThread(nullptr, 256 * 1024, GuardThreadProc, this, 0, &guardThreadId_));
    return serialize_ && requestReady_ && requestDone_ && watchChanged_ && symbolsReady_ && guardThread_;
}

DWORD WINAPI CrashReporter::GuardThreadProc(void* self) {
    // Everything the guard thread keeps, the symbol table included, lives in the crash reserve: a heap the program
    // breaks later cannot take it along.
    const CrashPathScope onCrashPath;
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

const SymbolTable& CrashReporter::LoadedSymbols() const {
    return WaitForSingleObject(symbolsReady_.get(), 0) == WAIT_OBJECT_0 ? symbols_ : noSymbols_;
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
        WaitForSingleObject(requestReady_.get(), INFINITE); // idle until the next fault
        guardTicket_ = handovers_.load();
        // A copy: a faulting thread that stopped waiting for this handling frees its slot.
        const FaultRequest request = requests_[current_.load()];
        std::optional<FinalAction> action;
        try {
            action = Handle(request);
        } catch (...) {
            action = FinalAction::Close;
        }
        if (action) {
            Answer(guardTicket_, *action);
        }
    }
}

CrashReporter::~CrashReporter() {
    active_ = false;
}

std::optional<FinalAction> CrashReporter::Handle(const FaultRequest& request) {
    WaitForSingleObject(symbolsReady_.get(), INFINITE); // set by this thread before its loop began
    if (request.kind == FaultKind::Trace) {
        StoreTrace(request);
        return FinalAction::Resume;
    }
    return HandleGeneral(request);
}

void CrashReporter::StoreTrace(const FaultRequest& request) {
    const ReportDocument doc = BuildReport(request, ContextOf(symbols_, {guardThreadId_, request.threadId}));
    ReportFile file = reportFile_;
    file.Save(doc.key, doc.Render(1), true, ReportSizeLimit());
}

// The report is built here while the dialog runs on a thread of its own. When the report step hangs, the dialog
// stops waiting for it once the user has chosen, saves what there is and carries out the end itself; this thread
// then leaves the answer to it, should it ever come back.
std::optional<FinalAction> CrashReporter::HandleGeneral(const FaultRequest& request) {
    const std::uint64_t ticket = guardTicket_;
    reportGivenUp_ = false;
    concludedByDialog_ = false;
    hasChosen_ = false;
    EmptyWorkFolder(workFolder_);
    const std::wstring screenshot = TakeScreenshotIfWanted();
    SharedReport report(reportFile_, ReportSizeLimit(), reportSaved_,
                        std::chrono::milliseconds(bounds_.rescueMs));
    const UniqueKernelHandle complete(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const ErrorDialogArgs dialog = DialogArgs(request, report, complete.get(), screenshot);
    DialogThreadArgs threadArgs{&dialog, DialogEnd::NoDialog, [&](DialogEnd end) {
                                    if (reportGivenUp_ && WaitForSingleObject(complete.get(), 0) != WAIT_OBJECT_0) {
                                        ConcludeWithoutGuard(end, request, ticket);
                                    }
                                }};
    const UniqueKernelHandle dialogThread(CreateThread(nullptr, 0, DialogThreadProc, &threadArgs, 0, &dialogThreadId_));
    ReportContext context = ContextOf(symbols_, {guardThreadId_, dialogThreadId_});
    context.onPart = [&](const ReportDocument& part) { report.Publish(part); };
    // The dialog thread uses what lives on this frame until it ends: a failure while building the report must not
    // leave it (the short report below stands in for the full one).
    try {
        report.Store(BuildReport(request, context));
    } catch (...) {
        ShortReportOfCurrentFault("the full report could not be built");
    }
    ShortReportOfCurrentFault("the full report could not be written");
    SetEvent(complete.get());
    if (dialogThread) {
        WaitForSingleObject(dialogThread.get(), INFINITE); // the user's own time; what follows the choice is bounded
    }
    dialogThreadId_ = 0;
    if (concludedByDialog_) {
        return std::nullopt;
    }
    const FinalAction action = ActionAfterDialog(threadArgs.end, request);
    CarryOut(action, true);
    return action;
}

ReportContext CrashReporter::ContextOf(const SymbolTable& symbols, std::vector<DWORD> ownThreads) const {
    return ReportContext{&settings_, &symbols, mainThreadId_, std::move(ownThreads), {}};
}

ErrorDialogArgs CrashReporter::DialogArgs(const FaultRequest& request, SharedReport& report, HANDLE complete,
                                          const std::wstring& screenshot) {
    ErrorDialogArgs dialog;
    dialog.settings = &settings_;
    dialog.title = DialogTitle();
    dialog.countdown = countdown_.Record(NowMs());
    dialog.reportComplete = complete;
    dialog.bounds = bounds_;
    dialog.reportText = [&report] { return report.Text(); };
    dialog.onSend = [this, &report, screenshot](HWND owner) { RunSend(owner, report, screenshot); };
    dialog.onShown = [this] {
        watch_.DialogShown(NowMs());
        SetEvent(watchChanged_.get());
    };
    dialog.onAlive = [this] { watch_.DialogAlive(NowMs()); };
    dialog.onChosen = [this, &request](DialogEnd end) { return Choose(end, request); };
    dialog.onReportLate = [this, &report, &request] {
        reportGivenUp_ = true;
        if (!report.SaveSoFar()) {
            StoreReportOf(request, false, symbols_);
            reportSaved_ = true;
        }
    };
    return dialog;
}

// Returns whether the dialog waits for running sends before the process ends.
bool CrashReporter::Choose(DialogEnd end, const FaultRequest& request) {
    const FinalStep step = DecideFinalStep(end, FactsOf(request, mainThreadId_), BackgroundSendRunning());
    chosen_ = step.action;
    hasChosen_ = true;
    watch_.Concluding(NowMs(), EndsProcess(step.action));
    SetEvent(watchChanged_.get());
    return step.waitForSends;
}

// On the dialog's thread, which saved what the report had when it stopped waiting for it (onReportLate).
void CrashReporter::ConcludeWithoutGuard(DialogEnd end, const FaultRequest& request, std::uint64_t ticket) {
    concludedByDialog_ = true;
    const FinalAction action = ActionAfterDialog(end, request);
    CarryOut(action, false);
    Answer(ticket, action);
}

// What Choose decided; a dialog that ended without a choice (it could not be shown, or failed) ends as its end
// says. Whether sends still run plays no part in the action, only in the wait before it.
FinalAction CrashReporter::ActionAfterDialog(DialogEnd end, const FaultRequest& request) const {
    return hasChosen_ ? chosen_.load() : DecideFinalStep(end, FactsOf(request, mainThreadId_), false).action;
}

std::wstring CrashReporter::TakeScreenshotIfWanted() {
    const std::wstring screenshot =
        workFolder_.empty() ? std::wstring{} : OwnWorkFile(workFolder_, kScreenshotWorkFile);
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
    send.bugReportPath = report.Path(); // the report is complete (or saved as far as it got): this is where
    send.screenshotPath = screenshot;
    send.addToReport = [&](const ReportAdditions& additions) { return report.Add(TypedEntriesOf(additions)); };
    send.removeSentReports = RemoveSentReports; // DelBugRepFile, under the lock of every save
    const SendPathScope sending;
    RunSendAssistant(send);
}

// Close and restart end the process here, once the faults still waiting for their turn are in the file too;
// "continue" goes back to the faulting thread. Running sends were waited for by the dialog (Choose).
void CrashReporter::CarryOut(FinalAction action, bool fullReports) {
    if (EndsProcess(action)) {
        StoreWaitingFaults(fullReports, symbols_);
        EndProcessAs(action);
    }
    EmptyWorkFolder(workFolder_);
}

void CrashReporter::EndProcessAs(FinalAction action) {
    if (action == FinalAction::Restart) {
        Restart(exePath_);
        TerminateProcess(GetCurrentProcess(), 2);
    }
    TerminateProcess(GetCurrentProcess(), 1);
}

namespace {
__attribute__((init_priority(101))) CrashReporter theCrashReporter;
} // namespace

CrashReporter& Reporter() {
    return theCrashReporter;
}

} // namespace sigilbox::crash
