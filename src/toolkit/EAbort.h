// The silent exception: thrown to leave an operation without any message. Whoever handles unhandled exceptions
// (the crash reporter) lets it pass without a report or a dialog.
#pragma once

#include <exception>

namespace sigilbox {

class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace sigilbox
