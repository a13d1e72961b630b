#include "crash/catch/FaultWatch.h"

#include <algorithm>

namespace sigilbox::crash {

namespace {

// Concluding: the report may take its bound, then the sends theirs (when the process ends), then saving what there
// is its own; the faulting thread gives the savers one more such bound before it ends the process itself.
std::int64_t ConcludingBound(const WaitBounds& bounds, bool endsProcess) {
    return std::int64_t{bounds.reportMs} + (endsProcess ? std::int64_t{bounds.sendEndMs} : 0) +
           2 * std::int64_t{bounds.rescueMs};
}

} // namespace

WatchVerdict FaultWatch::Check(std::int64_t nowMs, const WaitBounds& bounds) const {
    const WatchStage stage = Stage();
    if (stage == WatchStage::DialogOpen) {
        const std::int64_t silentLeft = alive_.load(std::memory_order_relaxed) + bounds.dialogSilentMs - nowMs;
        return {silentLeft <= 0, std::max<std::int64_t>(silentLeft, 0)};
    }
    const std::int64_t bound =
        stage == WatchStage::Preparing ? std::int64_t{bounds.dialogMs} : ConcludingBound(bounds, endsProcess_.load());
    const std::int64_t left = since_.load(std::memory_order_relaxed) + bound - nowMs;
    return {left <= 0, std::max<std::int64_t>(left, 0)};
}

} // namespace sigilbox::crash
