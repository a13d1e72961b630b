// The application object's handling of exceptions that no code handled. Every event handler runs inside
// GuardedCall; an exception that escapes it goes to the installed handler (the crash reporter once it is set up,
// a plain error message box before that). No exception may cross a Win32 callback: this toolchain's DWARF unwinder
// cannot pass through system frames.
#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace sigilbox {

using UnhandledExceptionHandler = void (*)(std::exception_ptr);

// Installs the handler for unhandled exceptions; returns the previous one.
UnhandledExceptionHandler SetUnhandledExceptionHandler(UnhandledExceptionHandler handler);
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
