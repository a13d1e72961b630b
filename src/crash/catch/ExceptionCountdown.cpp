/*
 * Queues exception times, drops the expired ones from the front and compares the remaining count
 * with the threshold.
 */
#include "crash/catch/ExceptionCountdown.h"

#include <algorithm>
#include <limits>

namespace sigilbox::crash {

ExceptionCountdown::ExceptionCountdown(std::int64_t windowSeconds)
    : windowMs_(std::clamp<std::int64_t>(windowSeconds, 0, std::numeric_limits<std::int64_t>::max() / 1000) * 1000) {}

bool ExceptionCountdown::Record(std::int64_t nowMs) {
    times_.push_back(nowMs);
    // With a 420 s window, a time of 0 still counts at 419999 and goes at 420000.
    while (!times_.empty() && nowMs - times_.front() >= windowMs_) {
        times_.pop_front();
    }
    return windowMs_ > 0 && static_cast<int>(times_.size()) >= kExceptionsForCountdown;
}

} // namespace sigilbox::crash
