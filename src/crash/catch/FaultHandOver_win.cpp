// The faulting thread's side of the crash reporter: a fault's request slot, the hand-over to the guard thread and
// the wait for its answer, and what stays of faults when their handling cannot finish (short reports, written
// without the heap). The guard thread's side is CrashReporter_win.cpp.
#include "crash/catch/CrashReporter_win.h"

#include "crash/catch/LastResortReport_win.h"

namespace sigilbox::crash {

FaultRequest& CrashReporter::BeginFault(FaultKind kind, const EXCEPTION_POINTERS* pointers) {
    const DWORD self = GetCurrentThreadId();
    if (!active_) {
        // The reporter is gone, its handles with it; the last-resort writer is static and still there.
        AppendShortReportOf(kind, pointers, nullptr,
                            {"a fault after the crash reporter had ended (the program was ending)", ""});
        TerminateProcess(GetCurrentProcess(), 1);
    }
    // A fault inside the crash reporter's own threads, or a second fault while this thread's first is handled,
    // cannot be reported again: it leaves a short report.
    if (self == guardThreadId_ || self == dialogThreadId_ || slots_.SlotOf(self) != FaultSlots::kNone) {
        EndAfterOwnFault(kind, pointers);
    }
    const int slot = ClaimSlot(kind, pointers);
    faultingThreadPaths_[slot].emplace(); // what this thread allocates from now on comes from the reserve
    FaultRequest& request = requests_[slot];
    request = FaultRequest{};
    request.kind = kind;
    request.threadId = self;
    TakeFaultRecord(request, pointers);
    // Where the stack dump starts for faults without a processor context: this thread's stack from here on.
    request.stackPointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return request;
}

int CrashReporter::ClaimSlot(FaultKind kind, const EXCEPTION_POINTERS* pointers) {
    const DWORD self = GetCurrentThreadId();
    int slot = slots_.Claim(self);
    if (slot == FaultSlots::kNone) {
        // Should the process end before a slot is free, this is what stays of the fault (the end waits for it as
        // for a fault still describing itself); when its turn comes after all, it is reported in full as well.
        ++recordingWithoutSlot_;
        AppendShortReportOf(
            kind, pointers, &LoadedSymbols(),
            {"more faults at once than the crash reporter takes; recorded while it waited", RoleOf(self)});
        --recordingWithoutSlot_;
    }
    while (slot == FaultSlots::kNone) {
        Sleep(50); // one is free again when its fault is done
        slot = slots_.Claim(self);
    }
    return slot;
}

FinalAction CrashReporter::FinishFault(bool pumpSentMessages) {
    const int slot = slots_.SlotOf(GetCurrentThreadId());
    slots_.Described(slot);
    // Its turn comes when the fault before it is done. Every wait of that fault's handling is bounded but the
    // user's own time in its dialog, and a process that ends meanwhile stores this fault's report first.
    WaitForSingleObject(serialize_.get(), INFINITE);
    FinalAction action = FinalAction::Close; // the end took this fault's report: the process is ending
    if (slots_.BeginHandling(slot)) {
        action = HandOver(slot, pumpSentMessages);
    }
    faultingThreadPaths_[slot].reset();
    slots_.Release(slot);
    ReleaseMutex(serialize_.get());
    return action;
}

std::string_view CrashReporter::RoleOf(DWORD threadId) const noexcept {
    if (threadId == guardThreadId_) {
        return "the crash reporter's guard thread";
    }
    if (threadId == dialogThreadId_) {
        return "the crash reporter's dialog thread";
    }
    return threadId == mainThreadId_ ? "main thread" : "";
}

void CrashReporter::ShortReportOfCurrentFault(std::string_view why) noexcept {
    const int slot = current_.load();
    if (slot != FaultSlots::kNone && !reportSaved_.load()) {
        AppendShortReport(requests_[slot], &LoadedSymbols(), {why, RoleOf(requests_[slot].threadId)});
        reportSaved_ = true;
    }
}

// Static storage, not the stack: the faulting thread may have little left.
void CrashReporter::EndAfterOwnFault(FaultKind kind, const EXCEPTION_POINTERS* pointers) noexcept {
    ShortReportOfCurrentFault("the crash reporter failed while handling this fault");
    ownFault_.kind = kind;
    ownFault_.threadId = GetCurrentThreadId();
    TakeFaultRecord(ownFault_, pointers);
    ownFault_.stackPointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    ownFault_.handlerReturn = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const bool handling = slots_.SlotOf(ownFault_.threadId) != FaultSlots::kNone;
    AppendShortReport(
        ownFault_, &LoadedSymbols(),
        {handling ? "a second fault while this thread's fault was handled" : "a fault in the crash reporter itself",
         RoleOf(ownFault_.threadId)});
    // The faults still waiting for their turn (or being stored by an end that this fault broke off) go with it.
    for (int slot = slots_.TakeUnstored(); slot != FaultSlots::kNone; slot = slots_.TakeUnstored()) {
        AppendShortReport(
            requests_[slot], &LoadedSymbols(),
            {"the crash reporter failed before this fault's turn came", RoleOf(requests_[slot].threadId)});
    }
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;) {
        Sleep(INFINITE);
    }
}

FinalAction CrashReporter::HandOver(int slot, bool pumpSentMessages) {
    current_ = slot;
    const std::uint64_t ticket = ++handovers_;
    reportSaved_ = false;
    watch_.Start(NowMs());
    SetEvent(requestReady_.get());
    return AwaitAnswer(ticket, pumpSentMessages);
}

FinalAction CrashReporter::AwaitAnswer(std::uint64_t ticket, bool pumpSentMessages) {
    const HANDLE events[] = {requestDone_.get(), watchChanged_.get()};
    for (;;) {
        // An answer to an earlier hand-over (a guard thread that came back after its faulting thread stopped
        // waiting) is not this one's.
        if (const std::uint64_t answer = answer_.load(); answer >> 8 == ticket) {
            return static_cast<FinalAction>(answer & 0xFF);
        }
        const WatchVerdict verdict = watch_.Check(NowMs(), bounds_);
        if (verdict.expired) {
            return GiveUpWaiting(requests_[current_.load()]);
        }
        const auto timeout = static_cast<DWORD>(verdict.waitMs);
        // The screenshot and the dialog may send messages to this thread's windows; answer them while waiting,
        // but dispatch no input.
        if (!pumpSentMessages) {
            WaitForMultipleObjects(2, events, FALSE, timeout);
        } else if (MsgWaitForMultipleObjects(2, events, FALSE, timeout, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 2) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

void CrashReporter::Answer(std::uint64_t ticket, FinalAction action) {
    answer_ = ticket << 8 | static_cast<std::uint64_t>(action);
    SetEvent(requestDone_.get());
}

// The crash reporter's other threads did not get on within their bounds: the dialog never came or stopped
// answering (Close), or the chosen end did not follow. A trace is no fault: it is simply given up.
FinalAction CrashReporter::GiveUpWaiting(const FaultRequest& request) {
    if (request.kind == FaultKind::Trace) {
        return FinalAction::Resume;
    }
    const FinalAction action = watch_.Stage() == WatchStage::Concluding ? chosen_.load() : FinalAction::Close;
    if (!reportSaved_) {
        StoreReportOf(request, false, LoadedSymbols());
        reportSaved_ = true;
    }
    if (EndsProcess(action)) {
        StoreWaitingFaults(false, LoadedSymbols());
        EndProcessAs(action);
    }
    return action;
}

void CrashReporter::StoreWaitingFaults(bool fullReports, const SymbolTable& symbols) {
    const std::int64_t start = NowMs();
    while ((slots_.AnyDescribing() || recordingWithoutSlot_.load() > 0) && NowMs() - start < bounds_.describeMs) {
        Sleep(10);
    }
    for (int slot = slots_.TakeWaiting(); slot != FaultSlots::kNone; slot = slots_.TakeWaiting()) {
        StoreReportOf(requests_[slot], fullReports && NowMs() - start < bounds_.rescueMs, symbols);
        slots_.Stored(slot);
    }
}

// A short report needs no heap and no system call that allocates (AppendShortReport): the handling it stands in for
// may have stalled on exactly that, a heap the program broke.
void CrashReporter::StoreReportOf(const FaultRequest& request, bool fullReport, const SymbolTable& symbols) {
    if (!fullReport) {
        AppendShortReport(request, &symbols,
                          {"the handling of this fault did not finish within its bounds", RoleOf(request.threadId)});
        return;
    }
    ReportFile file = reportFile_;
    const ReportDocument doc = BuildReport(request, ContextOf(symbols, {guardThreadId_, dialogThreadId_}));
    file.SaveOccurrence(
        doc.key, [&](int count) { return doc.Render(count); }, ReportSizeLimit());
}

} // namespace sigilbox::crash
