// The crash reporter's one object: set up before any other static object of the program, it owns the guard thread
// that builds and stores a report while the faulting thread waits, and carries out the user's decision.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Handles_win.h"
#include "crash/files/ReportFile_win.h"
#include "crash/report/FaultRequest_win.h"
#include "crash/resources/CrashSettings.h"
#include "crash/resources/SymbolTable.h"
#include "crash/reserve/CrashPath_win.h"
#include "crash/reserve/WaitBounds.h"
#include "crash/catch/ErrorDialog_win.h"
#include "crash/catch/ExceptionCountdown.h"
#include "crash/catch/FaultSlots.h"
#include "crash/catch/FaultWatch.h"
#include "crash/catch/FinalDecision.h"

namespace sigilbox::crash {

inline constexpr DWORD kStackOverflow = 0xC00000FD;

class SharedReport;

class CrashReporter {
public:
    CrashReporter();
    // Stops taking faults before anything of the reporter goes: a fault after this (during the process's exit, in
    // a DLL's shutdown code) leaves its short report at once and ends the process.
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // A faulting thread takes a request slot of its own, fills it without using the heap or much stack, and hands
    // it to the guard thread with FinishFault when its turn comes (faults are handled one at a time; the others
    // wait there). FinishFault returns what the faulting thread does next (close and restart end the process before
    // it returns). While it waits it watches the handling: when the dialog does not come, or the chosen end does
    // not follow, within their bounds (WaitBounds.h), it saves a short report and ends the process itself.
    // A fault on the reporter's own threads (or a second one on the thread being handled) cannot be handled
    // again: it leaves a short report (with the one being handled, when its report is not stored yet) and ends the
    // process with exit code 1. `pointers`: the fault's record and context, where there are some.
    FaultRequest& BeginFault(FaultKind kind, const EXCEPTION_POINTERS* pointers = nullptr);
    FinalAction FinishFault(bool pumpSentMessages);
    DWORD MainThreadId() const { return mainThreadId_; }
    // A processor fault on the dialog thread or a sending thread becomes a failed send instead of the end of the
    // process (WaysIn_win.cpp). One at a time: false while another is still being recovered from, and that second
    // fault goes the way of any other fault on its thread.
    bool BeginFaultRecovery(DWORD threadId) {
        DWORD none = 0;
        return recoveringThread_.compare_exchange_strong(none, threadId);
    }
    void EndFaultRecovery() { recoveringThread_ = 0; }
    DWORD RecoveringThread() const { return recoveringThread_.load(); }
    const CrashSettings& Settings() const { return settings_; }
    const std::wstring& ExePath() const { return exePath_; }

    // Appends the short report of the fault being handled, when its report is not stored yet (the normal path
    // cannot make progress); `why` says what stopped it. Needs no heap.
    void ShortReportOfCurrentFault(std::string_view why) noexcept;

private:
    [[noreturn]] void EndAfterOwnFault(FaultKind kind, const EXCEPTION_POINTERS* pointers) noexcept;
    std::string_view RoleOf(DWORD threadId) const noexcept;
    bool CreateGuardThread();
    static DWORD WINAPI GuardThreadProc(void* self);
    void LoadSymbols();
    void GuardLoop();
    std::optional<FinalAction> Handle(const FaultRequest& request);
    void StoreTrace(const FaultRequest& request);
    std::optional<FinalAction> HandleGeneral(const FaultRequest& request);
    std::wstring TakeScreenshotIfWanted();
    std::wstring DialogTitle() const;
    ReportContext ContextOf(const SymbolTable& symbols, std::vector<DWORD> ownThreads) const;
    ErrorDialogArgs DialogArgs(const FaultRequest& request, SharedReport& report, HANDLE complete,
                               const std::wstring& screenshot);
    void RunSend(HWND owner, SharedReport& report, const std::wstring& screenshot);
    void CarryOut(FinalAction action, bool fullReports);
    void EndProcessAs(FinalAction action);

    // The waiting faulting thread (FinishFault) and the answer to it.
    FinalAction HandOver(int slot, bool pumpSentMessages);
    FinalAction AwaitAnswer(std::uint64_t ticket, bool pumpSentMessages);
    FinalAction GiveUpWaiting(const FaultRequest& request);
    void Answer(std::uint64_t ticket, FinalAction action);
    // The dialog's thread: the user's choice, and the end it carries out itself when the report was given up on.
    bool Choose(DialogEnd end, const FaultRequest& request);
    void ConcludeWithoutGuard(DialogEnd end, const FaultRequest& request, std::uint64_t ticket);
    FinalAction ActionAfterDialog(DialogEnd end, const FaultRequest& request) const;
    // The reports of the faults still waiting for their turn, before the process ends (short ones once the rescue
    // bound has passed, or when `fullReports` is false because the report step hangs).
    void StoreWaitingFaults(bool fullReports, const SymbolTable& symbols);
    void StoreReportOf(const FaultRequest& request, bool fullReport, const SymbolTable& symbols);
    // A free request slot for this thread's fault; while every slot is taken the fault is recorded at once, as a
    // short report, and the thread waits for one.
    int ClaimSlot(FaultKind kind, const EXCEPTION_POINTERS* pointers);
    // The symbol table once it is loaded; an empty one while the guard thread may still be loading it.
    const SymbolTable& LoadedSymbols() const;
    std::size_t ReportSizeLimit() const { return static_cast<std::size_t>(settings_.Number(u"BugRepFileSize", 100000)); }
    static std::int64_t NowMs() { return static_cast<std::int64_t>(GetTickCount64()); }
    static bool EndsProcess(FinalAction action) { return action == FinalAction::Close || action == FinalAction::Restart; }

    CrashSettings settings_;
    SymbolTable symbols_;
    std::wstring exePath_;
    ReportFile reportFile_; // its place chosen at start-up; each save works on a copy
    std::wstring workFolder_;
    DWORD mainThreadId_ = 0;
    DWORD guardThreadId_ = 0;
    DWORD dialogThreadId_ = 0;
    std::atomic<DWORD> recoveringThread_{0};
    std::atomic<bool> active_{false};
    UniqueKernelHandle serialize_; // one fault at a time: a second faulting thread waits here
    UniqueKernelHandle requestReady_;
    UniqueKernelHandle requestDone_;
    UniqueKernelHandle symbolsReady_;
    UniqueKernelHandle guardThread_;
    UniqueKernelHandle watchChanged_; // the dialog was shown, or the user has chosen
    FaultSlots slots_;
    FaultRequest requests_[FaultSlots::kCount];
    std::atomic<int> current_{FaultSlots::kNone}; // the slot being handled
    std::atomic<int> recordingWithoutSlot_{0};    // faults beyond the slots, writing their short reports
    std::atomic<std::uint64_t> handovers_{0};     // the ticket of the latest hand-over
    std::atomic<std::uint64_t> answer_{0};        // ticket << 8 | FinalAction: what the faulting thread does next
    std::uint64_t guardTicket_ = 0;               // the hand-over the guard thread handles (its own)
    FaultWatch watch_;
    WaitBounds bounds_;
    std::atomic<FinalAction> chosen_{FinalAction::Close}; // decided once, when the user chose (Choose)
    std::atomic<bool> hasChosen_{false};
    std::atomic<bool> reportSaved_{false};       // the current fault's report (or what it had) is in the file
    std::atomic<bool> reportGivenUp_{false};     // the dialog stopped waiting for it: the report step hangs
    std::atomic<bool> concludedByDialog_{false}; // ... and the dialog's thread carried out the end itself
    FaultRequest ownFault_;                      // a fault on the reporter's own threads, for its short report
    // Each faulting thread allocates from the crash reserve between BeginFault and FinishFault.
    std::optional<CrashPathScope> faultingThreadPaths_[FaultSlots::kCount];
    ExceptionCountdown countdown_{420};
    const SymbolTable noSymbols_;
};

CrashReporter& Reporter();

// The ways in (WaysIn_win.cpp): the exception filters, the C++ and run-time library handlers.
void InstallHandlers();

} // namespace sigilbox::crash
