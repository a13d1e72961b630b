// The report of one fault, shared between the guard thread (building, storing) and the dialog thread (show, send,
// and saving what there is when the guard thread hangs). Every lock is bounded: a guard thread that hangs while
// storing holds it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "crash/files/ReportFile_win.h"
#include "crash/files/ReportStore.h"
#include "crash/report/ReportDocument.h"

namespace sigilbox::crash {

class SharedReport {
public:
    // `saved` is set once the report (or what it had) is in the file.
    SharedReport(ReportFile file, std::size_t sizeLimit, std::atomic<bool>& saved, std::chrono::milliseconds lockWait)
        : file_(std::move(file)), sizeLimit_(sizeLimit), saved_(saved), lockWait_(lockWait) {}

    // The report as far as it is built (ReportContext::onPart).
    void Publish(const ReportDocument& part);
    // Stores the built report as a new occurrence, or in place of what SaveSoFar stored of it.
    void Store(ReportDocument built);
    // Saves the report as far as it got, marked incomplete, unless it is stored already. False when there is
    // nothing to save yet (not even its header) or the step that builds it does not let go.
    bool SaveSoFar();
    std::wstring Text();
    // Stores the send assistant's entries with the report, in place of those of an earlier send from this dialog;
    // returns the report's text, which never holds them.
    std::wstring Add(TypedEntries entries);
    // Where the report was written (complete once the dialog lets the user send).
    std::wstring Path();

private:
    using Lock = std::unique_lock<std::timed_mutex>;
    Lock Locked() { return Lock(lock_, lockWait_); }
    void SaveLocked();

    std::timed_mutex lock_;
    ReportFile file_;
    std::size_t sizeLimit_;
    std::atomic<bool>& saved_;
    std::chrono::milliseconds lockWait_;
    ReportDocument doc_;
    TypedEntries entries_; // of the last send from this dialog
    int count_ = 1;
    bool stored_ = false;
};

} // namespace sigilbox::crash
