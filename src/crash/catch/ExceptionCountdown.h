// Decides whether an exception starts the error dialog's countdown: the tenth exception handled within the
// window (AutoClose seconds) does. Times are injected so the rule is testable without waiting.
#pragma once

#include <cstdint>
#include <deque>

namespace sigilbox::crash {

class ExceptionCountdown {
public:
    static constexpr int kExceptionsForCountdown = 10;
    static constexpr int kCountdownSeconds = 60;

    // The window comes from the settings record: a value of none or fewer seconds turns the countdown off, and one
    // too large to count in milliseconds is the longest window there is, not an overflow.
    explicit ExceptionCountdown(std::int64_t windowSeconds);

    // Records an exception at `nowMs` (a monotonic clock in milliseconds); true when this one starts the countdown.
    bool Record(std::int64_t nowMs);

private:
    std::int64_t windowMs_;
    std::deque<std::int64_t> times_;
};

} // namespace sigilbox::crash
