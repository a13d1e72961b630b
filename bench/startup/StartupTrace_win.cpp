// The start-up trace of the bench's traced build of Sigilbox.exe: with the environment variable
// SIGILBOX_STARTUP_TRACE set to a file path, each mark appends a line "milliseconds-since-process-creation name" to
// that file; without it a mark costs one test of a flag. Its state is plain data, initialised before any code runs.
// Linked as an object, this definition takes the place of the released program's empty one in base_win.
#include "base/StartupTrace_win.h"

#include <windows.h>

#include <cstdio>

namespace sigilbox {

namespace {

enum class TraceState { Unknown, Off, On };
TraceState state = TraceState::Unknown;
HANDLE traceFile = INVALID_HANDLE_VALUE;
ULONGLONG processCreated = 0; // 100 ns units

ULONGLONG AsNumber(const FILETIME& time) {
    return ULONGLONG{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

void OpenTrace() {
    state = TraceState::Off;
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"SIGILBOX_STARTUP_TRACE", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    FILETIME created{};
    FILETIME unused[3];
    if (!GetProcessTimes(GetCurrentProcess(), &created, &unused[0], &unused[1], &unused[2])) {
        return;
    }
    traceFile = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (traceFile != INVALID_HANDLE_VALUE) {
        processCreated = AsNumber(created);
        state = TraceState::On;
    }
}

} // namespace

void StartupMark(const char* name) noexcept {
    if (state == TraceState::Unknown) {
        OpenTrace();
    }
    if (state != TraceState::On) {
        return;
    }
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%.2f %s\n",
                                     static_cast<double>(AsNumber(now) - processCreated) / 10000.0, name);
    DWORD written = 0;
    if (length > 0) {
        WriteFile(traceFile, line, static_cast<DWORD>(length), &written, nullptr);
    }
}

} // namespace sigilbox
