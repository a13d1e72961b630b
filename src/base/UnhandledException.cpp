// The handler slot for unhandled exceptions. Before the crash reporter installs its handler, a plain error message
// reports the exception: standard error, or what the application installs (its message box on Windows).
#include "base/UnhandledException.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace sigilbox {

namespace {

void PrintExceptionMessage(const std::string& utf8Message) noexcept {
    std::fprintf(stderr, "%s\n", utf8Message.c_str());
}

std::atomic<DefaultExceptionMessage>& DefaultMessageSlot() {
    static std::atomic<DefaultExceptionMessage> show{&PrintExceptionMessage};
    return show;
}

std::atomic<UnhandledExceptionHandler>& HandlerSlot() {
    static std::atomic<UnhandledExceptionHandler> handler{nullptr};
    return handler;
}

std::string DescribeException(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

} // namespace

void SetDefaultExceptionMessage(DefaultExceptionMessage show) {
    DefaultMessageSlot().store(show != nullptr ? show : &PrintExceptionMessage);
}

UnhandledExceptionHandler SetUnhandledExceptionHandler(UnhandledExceptionHandler handler) {
    return HandlerSlot().exchange(handler);
}

void HandleUnhandledException(std::exception_ptr error) noexcept {
    if (!error) {
        return;
    }
    try {
        if (const UnhandledExceptionHandler handler = HandlerSlot().load(); handler != nullptr) {
            handler(error);
            return;
        }
        DefaultMessageSlot().load()(DescribeException(error));
    } catch (...) {
        // A failing handler must not take the caller's window procedure down with it.
    }
}

} // namespace sigilbox
