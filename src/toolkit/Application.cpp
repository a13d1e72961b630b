// The handler slot for unhandled exceptions. Before the crash reporter installs its handler, a plain error message
// (a message box on Windows, standard error elsewhere) reports the exception.
#include "toolkit/Application.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace sigilbox {

#ifdef _WIN32
// Application_win.cpp: the plain error message box.
void ShowDefaultUnhandledExceptionMessage(const std::string& utf8Message) noexcept;
#else
namespace {
void ShowDefaultUnhandledExceptionMessage(const std::string& utf8Message) noexcept {
    std::fprintf(stderr, "%s\n", utf8Message.c_str());
}
} // namespace
#endif

namespace {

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
        ShowDefaultUnhandledExceptionMessage(DescribeException(error));
    } catch (...) {
        // A failing handler must not take the caller's window procedure down with it.
    }
}

} // namespace sigilbox
