// Start-up time of a GUI program against a yardstick: each program is started RUNS times, the two interleaved, and
// timed from CreateProcess until its top-level window is visible and it and every visible child have painted (their
// update regions are empty). The working set is read at that moment; then the window is closed.
//   startup_bench PROGRAM YARDSTICK [RUNS]
// Run it inside the Wine session of the programs (tools/wine-run.sh), so both start under the same server.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "Summary.h"
#include "base/Handles_win.h"

namespace {

using sigilbox::UniqueKernelHandle;
using sigilbox::bench::Summarise;
using sigilbox::bench::Summary;

constexpr DWORD kStartTimeoutMs = 30000;

struct Run {
    double milliseconds = 0;
    SIZE_T workingSet = 0;
};

std::wstring ToWindowsPath(std::wstring path) {
    if (path.starts_with(L"/")) {
        path = L"Z:" + path;
    }
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

struct Search {
    DWORD processId;
    HWND window;
};

BOOL CALLBACK FindVisibleTopLevel(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
        search->window = window;
        return FALSE;
    }
    return TRUE;
}

HWND VisibleTopLevelWindowOf(DWORD processId) {
    Search search{processId, nullptr};
    EnumWindows(FindVisibleTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.window;
}

bool Painted(HWND window) {
    return GetUpdateRect(window, nullptr, FALSE) == FALSE;
}

BOOL CALLBACK CheckChildPainted(HWND child, LPARAM context) {
    if (IsWindowVisible(child) && !Painted(child)) {
        *reinterpret_cast<bool*>(context) = false;
        return FALSE;
    }
    return TRUE;
}

// The window and every visible descendant have handled their paint messages.
bool AllPainted(HWND window) {
    bool all = Painted(window);
    if (all) {
        EnumChildWindows(window, CheckChildPainted, reinterpret_cast<LPARAM>(&all));
    }
    return all;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency);
}

std::optional<Run> StartOnce(const std::wstring& exe) {
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info)) {
        std::fwprintf(stderr, L"cannot start %ls (error %lu)\n", exe.c_str(), GetLastError());
        return std::nullopt;
    }
    const UniqueKernelHandle process(info.hProcess);
    const UniqueKernelHandle thread(info.hThread);
    HWND window = nullptr;
    LARGE_INTEGER painted{};
    const ULONGLONG deadline = GetTickCount64() + kStartTimeoutMs;
    while (GetTickCount64() < deadline) {
        window = window != nullptr ? window : VisibleTopLevelWindowOf(info.dwProcessId);
        if (window != nullptr && AllPainted(window)) {
            QueryPerformanceCounter(&painted);
            break;
        }
        Sleep(1);
    }
    std::optional<Run> run;
    if (painted.QuadPart != 0) {
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof(memory);
        GetProcessMemoryInfo(process.get(), &memory, sizeof(memory));
        run = Run{Milliseconds(start, painted), memory.WorkingSetSize};
    } else {
        std::fwprintf(stderr, L"%ls: no painted window within %lu ms\n", exe.c_str(), kStartTimeoutMs);
    }
    if (window != nullptr) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
    }
    return run;
}

void Report(const wchar_t* name, const std::vector<Run>& runs) {
    std::vector<double> times;
    std::vector<double> sets;
    for (const Run& r : runs) {
        times.push_back(r.milliseconds);
        sets.push_back(static_cast<double>(r.workingSet) / 1024.0);
    }
    const Summary t = Summarise(times);
    const Summary w = Summarise(sets);
    std::wprintf(L"%-10ls start to painted window ms: min %7.1f  median %7.1f  max %7.1f   "
                 L"working set KiB: min %6.0f  median %6.0f  max %6.0f\n",
                 name, t.min, t.median, t.max, w.min, w.median, w.max);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fwprintf(stderr, L"usage: startup_bench PROGRAM YARDSTICK [RUNS]\n");
        return 2;
    }
    const std::wstring programs[2] = {ToWindowsPath(argv[1]), ToWindowsPath(argv[2])};
    const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 20;
    // One start of each first, untimed: the first start of a program pays for the file cache and Wine's DLL loads.
    for (const std::wstring& exe : programs) {
        if (!StartOnce(exe)) {
            return 1;
        }
    }
    std::vector<Run> results[2];
    for (int i = 0; i < runs; ++i) {
        // Interleaved, the order swapped every round, so a drift of the machine's load falls on both alike.
        for (int k = 0; k < 2; ++k) {
            const int which = (i % 2 == 0) ? k : 1 - k;
            const std::optional<Run> run = StartOnce(programs[which]);
            if (!run) {
                return 1;
            }
            results[which].push_back(*run);
        }
    }
    Report(L"program", results[0]);
    Report(L"yardstick", results[1]);
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(results[0][static_cast<std::size_t>(i)].milliseconds);
        b.push_back(results[1][static_cast<std::size_t>(i)].milliseconds);
    }
    const Summary pa = Summarise(a);
    const Summary pb = Summarise(b);
    std::wprintf(L"ratio program/yardstick: min %.2f  median %.2f  max %.2f  (%d runs each)\n", pa.min / pb.min,
                 pa.median / pb.median, pa.max / pb.max, runs);
    return 0;
}
