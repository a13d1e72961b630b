// What a faulting thread waits for while its fault is handled, stage by stage, and when it stops waiting. The
// thread is the last one left that can end the process when the crash reporter's other threads hang: the report
// step on a lock the fault left taken, the dialog's thread in a window that never comes. Portable, with the clock
// injected, so every deadline is testable without waiting.
#pragma once

#include <atomic>
#include <cstdint>

#include "crash/reserve/WaitBounds.h"

namespace sigilbox::crash {

enum class WatchStage {
    Preparing,  // handed over: screenshot, symbol table, report and dialog are under way
    DialogOpen, // the error dialog is on screen: the user's time, as long as the dialog's thread is alive
    Concluding, // the user (or the countdown) has chosen: report, sends and the end follow, each bounded
};

struct WatchVerdict {
    bool expired = false;
    std::int64_t waitMs = 0; // until the deadline
};

// Written by the crash reporter's threads, read by the faulting thread.
class FaultWatch {
public:
    void Start(std::int64_t nowMs) { Enter(WatchStage::Preparing, nowMs); }
    void DialogShown(std::int64_t nowMs) {
        alive_.store(nowMs, std::memory_order_relaxed);
        Enter(WatchStage::DialogOpen, nowMs);
    }
    // The dialog's thread answered its timer (every second while the dialog shows).
    void DialogAlive(std::int64_t nowMs) { alive_.store(nowMs, std::memory_order_relaxed); }
    // `endsProcess`: the chosen end closes or restarts, so a running send is waited for as well.
    void Concluding(std::int64_t nowMs, bool endsProcess) {
        endsProcess_.store(endsProcess);
        Enter(WatchStage::Concluding, nowMs);
    }

    WatchStage Stage() const { return stage_.load(std::memory_order_acquire); }
    WatchVerdict Check(std::int64_t nowMs, const WaitBounds& bounds) const;

private:
    void Enter(WatchStage stage, std::int64_t nowMs) {
        since_.store(nowMs, std::memory_order_relaxed);
        stage_.store(stage, std::memory_order_release);
    }

    std::atomic<WatchStage> stage_{WatchStage::Preparing};
    std::atomic<std::int64_t> since_{0};
    std::atomic<std::int64_t> alive_{0};
    std::atomic<bool> endsProcess_{false};
};

} // namespace sigilbox::crash
