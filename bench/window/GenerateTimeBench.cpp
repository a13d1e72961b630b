// Time from Enter to the final text in the password edit of the real window, for 999 characters from the
// character pool (page 0, repeats allowed) and 999 pronounceable characters (page 1). The two are measured in
// turns in one running program, so a slow phase of the machine hits both alike; the figure that matters is the
// ratio of each pair.
//
//   tools/wine-run.sh bench_generate_time.exe <path of Sigilbox.exe> [rounds]
//
// Prints the times of each series and the ratio page 0 / page 1 as minimum, median and maximum. The passwords are
// never read, only their length.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "E2eHarness.h"
#include "Summary.h"
#include "ui/ControlIds.h"

namespace sigilbox::e2e {
namespace {

using bench::Summarise;
using bench::Summary;

constexpr int kLength = 999;

int TextLength(HWND window) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

void SetLength(const App& app, int spinId) {
    const HWND spin = app.Control(spinId);
    Click(spin);
    if (!WaitUntil([&] { return FocusedControlId(app.MainWindow()) == spinId; })) {
        throw HarnessError("the spin edit did not take the focus");
    }
    PressKey(VK_END);
    PressKey(VK_HOME, kShift);
    PressKey(VK_DELETE);
    TypeText(std::to_wstring(kLength));
    if (!WaitUntil([&] { return WindowText(spin) == std::to_wstring(kLength); })) {
        throw HarnessError("the length was not taken");
    }
}

void SelectPage(const App& app, int page) {
    const HWND tab = app.Control(ids::kPageControl);
    ClickTab(tab, page);
    if (!WaitUntil([&] { return TabSelection(tab) == page; })) {
        throw HarnessError("the page was not selected");
    }
}

// Milliseconds from pressing Enter until the edit holds the whole password. A sent WM_GETTEXTLENGTH is answered
// only once the program is back in its message loop, so the last answer comes after the final write.
double TimeEnter(const App& app) {
    const HWND edit = app.Control(ids::kPasswordEdit);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    Settle(app.MainWindow(), 50ms);
    const auto start = std::chrono::steady_clock::now();
    PressKey(VK_RETURN);
    const auto deadline = start + 30s;
    while (TextLength(edit) != kLength) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw HarnessError("no password of 999 characters within 30 s");
        }
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int Run(int rounds) {
    App app = App::Launch();
    // Page 0 without no-repeat, so 999 characters are drawn; the focus then stays in the spin edit.
    const HWND noRepeat = app.Control(ids::kNoRepeatCheckBox);
    Click(noRepeat);
    if (!WaitUntil([&] { return !IsChecked(noRepeat); })) {
        throw HarnessError("no-repeat stayed ticked");
    }
    SetLength(app, ids::kLengthSpinEdit);
    SelectPage(app, 1);
    SetLength(app, ids::kSpinEditLaenge2);

    std::vector<double> pool;
    std::vector<double> pronounceable;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which page goes first, so neither always follows the other.
        double times[2] = {};
        for (const int page : round % 2 == 0 ? std::vector<int>{0, 1} : std::vector<int>{1, 0}) {
            SelectPage(app, page);
            times[page] = TimeEnter(app);
        }
        pool.push_back(times[0]);
        pronounceable.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
    }
    static_cast<void>(app.CloseAndWait());

    const auto print = [](const char* name, const Summary& s, const char* unit) {
        std::printf("%-34s min %8.2f  median %8.2f  max %8.2f %s\n", name, s.min, s.median, s.max, unit);
    };
    std::printf("Enter to final text, %d characters, %d interleaved rounds\n", kLength, rounds);
    print("page 0 (character pool)", Summarise(pool), "ms");
    print("page 1 (pronounceable)", Summarise(pronounceable), "ms");
    print("ratio page 0 / page 1 per round", Summarise(ratios), "");
    return 0;
}

} // namespace
} // namespace sigilbox::e2e

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_generate_time.exe <path of Sigilbox.exe> [rounds]\n", stderr);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    if (rounds < 1) {
        std::fputs("bench_generate_time: rounds must be a positive number\n", stderr);
        return 2;
    }
    try {
        sigilbox::e2e::SetSigilboxExePath(sigilbox::Utf8ToWide(argv[1]));
        return sigilbox::e2e::Run(rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_generate_time: %s\n", e.what());
        return 1;
    }
}
