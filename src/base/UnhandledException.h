// The handling of exceptions that no code handled. Every event handler runs inside GuardedCall; an exception that
// escapes it goes to the installed handler (the crash reporter once it is set up, the plain error message that the
// application object installs before that). No exception may cross a Win32 callback: this toolchain's DWARF unwinder
// cannot pass through system frames.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace sigilbox {

using UnhandledExceptionHandler = void (*)(std::exception_ptr);

// Installs the handler for unhandled exceptions; returns the previous one.
UnhandledExceptionHandler SetUnhandledExceptionHandler(UnhandledExceptionHandler handler);
using DefaultExceptionMessage = void (*)(const std::string& utf8Message) noexcept;

// Installs how an exception is shown while no handler is installed (standard error until then).
void SetDefaultExceptionMessage(DefaultExceptionMessage show);
// Hands an exception that no code handled to the installed handler.
void HandleUnhandledException(std::exception_ptr error) noexcept;

// Runs `f`; an exception that escapes it goes to HandleUnhandledException. Returns whether `f` completed.
template <typename F> bool GuardedCall(F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        HandleUnhandledException(std::current_exception());
        return false;
    }
}

} // namespace sigilbox
