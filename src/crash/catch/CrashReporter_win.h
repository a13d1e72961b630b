// The crash reporter's one object: set up before any other static object of the program, it owns the guard thread
// that builds and stores a report while the faulting thread waits, and carries out the user's decision.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Handles_win.h"
#include "crash/CrashInternals_win.h"
#include "crash/CrashSettings.h"
#include "crash/SymbolTable.h"
#include "crash/catch/ExceptionCountdown.h"
#include "crash/catch/FinalDecision.h"
#include "crash/reserve/CrashPath_win.h"

namespace sigilbox::crash {

inline constexpr DWORD kStackOverflow = 0xC00000FD;

class SharedReport;

class CrashReporter {
public:
    CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // A faulting thread takes the one request slot (a second faulting thread waits here until the first is done),
    // fills it without using the heap or much stack, and hands it to the guard thread with FinishFault, which
    // returns what the faulting thread does next (close and restart end the process before it returns).
    // A fault on the reporter's own threads (or a second one on the thread being handled) cannot be handled
    // again: it leaves a short report (with the one being handled, when its report is not stored yet) and ends the
    // process with exit code 1. `pointers`: the fault's record and context, where there are some.
    FaultRequest& BeginFault(FaultKind kind, const EXCEPTION_POINTERS* pointers = nullptr);
    FinalAction FinishFault(bool pumpSentMessages);
    bool Active() const { return active_; }
    DWORD MainThreadId() const { return mainThreadId_; }
    // The thread of the error dialog, the send assistant and the progress window while a dialog is open; else 0.
    DWORD DialogThreadId() const { return dialogThreadId_; }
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

    // Appends the short report of the fault being handled, when its full report is not stored yet (the normal
    // path cannot make progress); `why` says what stopped it.
    void ShortReportOfCurrentFault(std::string_view why) noexcept;

private:
    static DWORD WaitAnswering(std::span<HANDLE> handles, DWORD timeoutMs, bool pumpSentMessages);
    [[noreturn]] void EndAfterOwnFault(FaultKind kind, const EXCEPTION_POINTERS* pointers) noexcept;
    std::string_view RoleOf(DWORD threadId) const noexcept;
    const SymbolTable* LoadedSymbols() const noexcept;
    void CheckFileCrc();
    bool CreateGuardThread();
    static DWORD WINAPI GuardThreadProc(void* self);
    void LoadSymbols();
    void GuardLoop();
    FinalAction Handle(const FaultRequest& request);
    void StoreTrace(const FaultRequest& request);
    FinalAction HandleGeneral(const FaultRequest& request);
    std::wstring TakeScreenshotIfWanted();
    std::wstring DialogTitle() const;
    void RunSend(HWND owner, SharedReport& report, const std::wstring& screenshot);
    void CarryOut(const FinalStep& step);

    CrashSettings settings_;
    SymbolTable symbols_;
    std::wstring exePath_;
    std::wstring workFolder_;
    DWORD mainThreadId_ = 0;
    DWORD guardThreadId_ = 0;
    DWORD dialogThreadId_ = 0;
    std::atomic<DWORD> recoveringThread_{0};
    bool active_ = false;
    UniqueKernelHandle serialize_; // one fault at a time: a second faulting thread waits here
    UniqueKernelHandle requestReady_;
    UniqueKernelHandle requestDone_;
    UniqueKernelHandle reportSettled_; // the full report is stored, or its short report written: no deadline
    UniqueKernelHandle symbolsReady_;
    UniqueKernelHandle guardThread_;
    FaultRequest request_;
    std::atomic<bool> requestStored_{false}; // the full report of request_ is in the file
    FaultRequest ownFault_;                  // a fault on the reporter's own threads, for its short report
    FinalAction action_ = FinalAction::Resume;
    std::atomic<DWORD> handlingThread_{0};
    std::optional<CrashPathScope> faultingThreadPath_; // of the thread between BeginFault and FinishFault
    ExceptionCountdown countdown_{420};
};

CrashReporter& Reporter();

// The ways in (WaysIn_win.cpp): the exception filters, the C++ and run-time library handlers.
void InstallHandlers();

} // namespace sigilbox::crash
