#include "crash/catch/ExceptionCountdown.h"

namespace sigilbox::crash {

bool ExceptionCountdown::Record(std::int64_t nowMs) {
    times_.push_back(nowMs);
    while (!times_.empty() && nowMs - times_.front() >= windowMs_) {
        times_.pop_front();
    }
    return windowMs_ > 0 && static_cast<int>(times_.size()) >= kExceptionsForCountdown;
}

} // namespace sigilbox::crash
