// Each way into the crash reporter, through a tiny program of its own under the real conditions: the crash
// reporter set up at start-up, the dialog found and answered from outside, the report file read afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CrashTestDriver.h"
#include "E2eHarness.h"
#include "faults/FaultHost.h"
#include "crash/send/assistant/SendAssistantIds.h"

namespace sigilbox::crashtest {
namespace {

constexpr DWORD kDialogTimeoutMs = 20000;

std::wstring ProgramPath(const std::string& kind) {
    const std::vector<std::string> args = testing::internal::GetArgvs();
    return ToWindowsPath(args.at(1) + "/fault_" + kind + ".exe");
}

std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

// The error dialog's title: the file name of the executable.
std::wstring DialogTitle(const ScratchCopy& copy) {
    return copy.Exe().substr(copy.Exe().find_last_of(L'\\') + 1);
}

// The caption of the focused control once the dialog has set its focus (it shows first, then focuses).
std::wstring FocusedText(HWND dialog) {
    std::wstring text;
    for (int i = 0; i < 40; ++i) {
        text = TextOf(FocusOfWindowThread(dialog));
        if (text.starts_with(L"Fehler-Report") || text.starts_with(L"Anwendung")) {
            break;
        }
        Sleep(50);
    }
    return text;
}

// The frames listed under the faulting thread's heading in the report.
std::vector<std::string> ExceptionThreadFrames(const std::string& report) {
    std::vector<std::string> frames;
    auto pos = report.find("exception thread");
    if (pos == std::string::npos) {
        return frames;
    }
    pos = report.find('\n', pos) + 1;
    while (pos < report.size() && report.compare(pos, 2, "  ") == 0) {
        const auto end = report.find('\n', pos);
        frames.push_back(report.substr(pos, end - pos));
        pos = end + 1;
    }
    return frames;
}

// Whether a new file can be created in `folder` (the file is removed again).
bool WriteFileProbe(const std::wstring& folder) {
    const std::wstring probe = folder + L"\\probe.tmp";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    DeleteFileW(probe.c_str());
    return true;
}

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

struct FaultCase {
    const char* kind;
    const char* exceptionClass; // the value of the report's "exception class" line
    const char* function;       // must be named in the faulting thread's stack
    bool topFrame;              // ... as its first frame
    bool windowsOnly = false;   // Wine's msvcrt.dll has no settable invalid-parameter handler
};

const FaultCase kFaults[] = {
    {"access_violation", "access violation (C0000005)", "FaultAccessViolation", true},
    {"divide_by_zero", "integer divide by zero (C0000094)", "FaultDivideByZero", true},
    {"cpp_exception", "std::runtime_error", "FaultCppException", true},
    {"terminate", "std::terminate", "FaultTerminate", false},
    {"abort", "abort", "FaultAbort", false},
    {"invalid_parameter", "invalid parameter", "FaultInvalidParameter", false, true},
    {"pure_virtual", "pure virtual call", "CallHook", false},
    {"stack_overflow", "stack overflow (C00000FD)", "FaultStackOverflow", true},
    {"other_thread", "access violation (C0000005)", "FaultOnOtherThread", true},
};

const wchar_t* const kButtons[] = {L"Fehler-Report senden", L"Fehler-Report anzeigen", L"Anwendung fortsetzen",
                                   L"Anwendung neu starten", L"Anwendung schließen"};

// Starts the program, checks the full dialog and presses "Anwendung schließen"; returns the exit code.
DWORD RunAndClose(const ScratchCopy& copy, const std::wstring& arguments = L"") {
    Process process(copy.Exe(), arguments);
    const std::wstring title = DialogTitle(copy);
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, title, kDialogTimeoutMs);
    EXPECT_NE(dialog, nullptr) << "no error dialog titled with the file name";
    if (dialog == nullptr) {
        return STILL_ACTIVE;
    }
    const std::vector<HWND> statics = ChildrenOfClass(dialog, L"Static");
    bool hasText = false;
    for (HWND s : statics) {
        hasText = hasText || TextOf(s) == L"Ein Fehler ist in der Anwendung aufgetreten";
    }
    EXPECT_TRUE(hasText);
    const std::vector<HWND> buttons = ChildrenOfClass(dialog, L"Button");
    EXPECT_EQ(buttons.size(), std::size(kButtons));
    for (std::size_t i = 0; i < std::min(buttons.size(), std::size(kButtons)); ++i) {
        EXPECT_EQ(TextOf(buttons[i]), kButtons[i]) << "button " << i;
    }
    EXPECT_EQ(FocusedText(dialog), L"Fehler-Report senden");
    HWND close = ButtonWithText(dialog, L"Anwendung schließen");
    EXPECT_NE(close, nullptr);
    if (close != nullptr) {
        Click(close);
    }
    return process.WaitForExit(kDialogTimeoutMs);
}

TEST(CrashFaults, EveryWayInShowsTheDialogAndMergesRepeatedReports) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.kind);
        if (c.windowsOnly && UnderWine()) {
            continue;
        }
        ScratchCopy copy(ProgramPath(c.kind));
        ASSERT_EQ(RunAndClose(copy), 1u);
        const std::string first = copy.ReadReport();
        EXPECT_NE(first.find(std::string("exception class    : ") + c.exceptionClass), std::string::npos) << first;
        EXPECT_NE(first.find("count              : 1"), std::string::npos);
        const std::vector<std::string> frames = ExceptionThreadFrames(first);
        ASSERT_FALSE(frames.empty()) << first;
        bool named = false;
        for (const std::string& f : frames) {
            named = named || f.find(c.function) != std::string::npos;
        }
        EXPECT_TRUE(named) << first.substr(0, 3000);
        if (c.topFrame) {
            EXPECT_NE(frames[0].find(c.function), std::string::npos) << frames[0];
        }
        EXPECT_EQ(first.find("EAX"), std::string::npos) << "no processor registers";
        const std::size_t dump = first.find("\r\nstack dump:\r\n");
        EXPECT_NE(dump, std::string::npos) << "every report has its stack dump";
        EXPECT_EQ(first.find("(not readable)", dump), std::string::npos);

        ASSERT_EQ(RunAndClose(copy), 1u);
        const std::string second = copy.ReadReport();
        EXPECT_EQ(Count(second, "--- report begin ---"), 1u);
        EXPECT_NE(second.find("count              : 2"), std::string::npos);
    }
}

// The value of each header row "label : value" of the file, in order.
std::vector<std::string> RowValues(const std::string& text, const std::string& label) {
    std::vector<std::string> values;
    const std::string row = "\n" + label + std::string(19 - label.size(), ' ') + ": ";
    for (auto pos = text.find(row); pos != std::string::npos; pos = text.find(row, pos + 1)) {
        const auto start = pos + row.size();
        values.push_back(text.substr(start, text.find('\r', start) - start));
    }
    return values;
}

// Every abort passes the same handler of the crash reporter; the report names the function that called abort, so
// aborts from two places stay two reports, each with its own stack.
TEST(CrashFaults, AbortsFromTwoPlacesAreTwoReportsNamedAfterTheirCallers) {
    ScratchCopy copy(ProgramPath("abort_two_places"));
    ASSERT_EQ(RunAndClose(copy), 1u);
    ASSERT_EQ(RunAndClose(copy, L"elsewhere"), 1u);
    const std::string reports = copy.ReadReport();
    EXPECT_EQ(Count(reports, "--- report begin ---"), 2u) << reports.substr(0, 3000);
    EXPECT_EQ(Count(reports, "count              : 1"), 2u);
    const std::vector<std::string> keys = RowValues(reports, "duplicate key");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    const std::vector<std::string> addresses = RowValues(reports, "exception address");
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_NE(addresses[0].find("faults::FaultAbort() +0x"), std::string::npos) << addresses[0];
    EXPECT_NE(addresses[1].find("faults::FaultAbortElsewhere() +0x"), std::string::npos) << addresses[1];
}

TEST(CrashFaults, InputMaskErrorShowsOnlyItsMessageAndTheProgramGoesOn) {
    ScratchCopy copy(ProgramPath("input_mask"));
    Process process(copy.Exe());
    const std::wstring title = DialogTitle(copy);
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, title, kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    const std::vector<HWND> buttons = ChildrenOfClass(dialog, L"Button");
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(TextOf(buttons[0]), L"&OK");
    bool hasMessage = false;
    for (HWND s : ChildrenOfClass(dialog, L"Static")) {
        hasMessage = hasMessage || TextOf(s) == L"Die Eingabe passt nicht zur Maske.";
    }
    EXPECT_TRUE(hasMessage);
    Click(buttons[0]);
    EXPECT_EQ(process.WaitForExit(1000), STILL_ACTIVE) << "the program goes on";
    HWND host = WaitForWindow(process.Id(), L"SigilboxFaultHost", L"", 2000);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(IsWindowEnabled(host));
    PostMessageW(host, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 0u);
    EXPECT_EQ(GetFileAttributesW(copy.ReportFile().c_str()), INVALID_FILE_ATTRIBUTES) << "no report";
}

// nothrow_leaf and noexcept_function fault where no C++ exception can unwind from (built with -Os like the
// release): the handler is left by its window procedure's recovery point instead.
TEST(CrashFaults, ContinueGoesOnAfterAHandlerExceptionOrAThreadFault) {
    for (const char* kind :
         {"cpp_exception", "other_thread", "access_violation", "divide_by_zero", "nothrow_leaf", "noexcept_function"}) {
        SCOPED_TRACE(kind);
        ScratchCopy copy(ProgramPath(kind));
        Process process(copy.Exe());
        HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
        ASSERT_NE(dialog, nullptr);
        Click(ButtonWithText(dialog, L"Anwendung fortsetzen"));
        EXPECT_EQ(process.WaitForExit(1500), STILL_ACTIVE);
        HWND host = WaitForWindow(process.Id(), L"SigilboxFaultHost", L"", 2000);
        ASSERT_NE(host, nullptr);
        PostMessageW(host, WM_CLOSE, 0, 0);
        EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 0u);
        EXPECT_NE(copy.ReadReport().find("count              : 1"), std::string::npos) << "stored on continue too";
    }
}

TEST(CrashFaults, ContinueEndsAThreadThatHeldALockAndTheLockIsFreeAgain) {
    ScratchCopy copy(ProgramPath("thread_holding_lock"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    HWND host = WaitForWindow(process.Id(), L"SigilboxFaultHost", L"", 2000);
    ASSERT_NE(host, nullptr);
    Click(ButtonWithText(dialog, L"Anwendung fortsetzen"));
    DWORD_PTR lockFree = 0;
    bool answered = false;
    for (int i = 0; i < 40 && lockFree == 0; ++i) {
        Sleep(100);
        answered = SendMessageTimeoutW(host, kProbeMessage, 0, 0, SMTO_ABORTIFHUNG, 2000, &lockFree) != 0;
    }
    EXPECT_TRUE(answered) << "the window answers";
    EXPECT_EQ(lockFree, 1u) << "the lock the ended thread held is free";
    PostMessageW(host, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 0u);
}

TEST(CrashFaults, ContinueAfterAStackOverflowCloses) {
    ScratchCopy copy(ProgramPath("stack_overflow"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    Click(ButtonWithText(dialog, L"Anwendung fortsetzen"));
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
}

TEST(CrashFaults, RestartStartsANewInstanceAndEndsWithTwo) {
    ScratchCopy copy(ProgramPath("cpp_exception"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    Click(ButtonWithText(dialog, L"Anwendung neu starten"));
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 2u);
    std::vector<DWORD> others;
    for (int i = 0; i < 100 && others.empty(); ++i) {
        others = ProcessesOf(copy.Exe(), process.Id());
        Sleep(50);
    }
    ASSERT_EQ(others.size(), 1u) << "one new instance";
    // The new instance fails the same way; its report merges with the first.
    HWND again = WaitForWindow(others[0], kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(again, nullptr);
    HANDLE second = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, others[0]);
    Click(ButtonWithText(again, L"Anwendung schließen"));
    WaitForSingleObject(second, kDialogTimeoutMs);
    DWORD code = 0;
    GetExitCodeProcess(second, &code);
    CloseHandle(second);
    EXPECT_EQ(code, 1u);
    EXPECT_NE(copy.ReadReport().find("count              : 2"), std::string::npos);
}

TEST(CrashFaults, TwoThreadsFaultingAtOnceShowOneDialogAtATime) {
    ScratchCopy copy(ProgramPath("two_threads"));
    Process process(copy.Exe());
    for (int fault = 0; fault < 2; ++fault) {
        SCOPED_TRACE(fault);
        HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
        ASSERT_NE(dialog, nullptr);
        Sleep(500);
        int visible = 0;
        for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            visible += pid == process.Id() && IsWindowVisible(w) && std::wstring(cls) == kCrashWindowClass ? 1 : 0;
        }
        EXPECT_EQ(visible, 1);
        // The first one is continued (its thread ends), then the waiting one has its turn.
        Click(ButtonWithText(dialog, fault == 0 ? L"Anwendung fortsetzen" : L"Anwendung schließen"));
        for (int i = 0; i < 100 && IsWindow(dialog); ++i) {
            Sleep(50);
        }
    }
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    EXPECT_NE(copy.ReadReport().find("count              : 2"), std::string::npos) << "the same place twice";
}

// Code without unwind data (a stub written at run time, as a JIT or a thunk is) calls a function of the program,
// which faults: the faulting thread's stack still goes on past the stub to the program's functions that called it.
// On x64 the unwind tables end at the stub and the stack above it is scanned: the caller found so says so, and the
// walk goes on through the unwind tables from there. On x86 the EBP chain passes the stub, whose frame is a chain
// frame too.
TEST(CrashFaults, AStackThroughCodeWithoutUnwindDataReachesTheProgramsCallers) {
    ScratchCopy copy(ProgramPath("code_without_unwind_data"));
    EXPECT_EQ(RunAndClose(copy), 1u);
    const std::vector<std::string> frames = ExceptionThreadFrames(copy.ReadReport());
    std::string listed;
    for (const std::string& frame : frames) {
        listed += frame + "\n";
    }
    ASSERT_GE(frames.size(), 5u) << listed;
    EXPECT_NE(frames[0].find("FaultFromCallback"), std::string::npos) << listed;
    EXPECT_NE(frames[1].find("(no module)"), std::string::npos) << "the stub: " << listed;
    EXPECT_NE(frames[2].find("CallStubWithoutUnwindData"), std::string::npos) << listed;
    EXPECT_EQ(frames[2].find("(found by scanning)") != std::string::npos, sizeof(void*) == 8) << frames[2];
    const auto named = [&](const char* function) {
        return std::find_if(frames.begin(), frames.end(),
                            [&](const std::string& f) { return f.find(function) != std::string::npos; });
    };
    EXPECT_NE(named("FaultInCodeWithoutUnwindData"), frames.end()) << listed;
    EXPECT_NE(named("FaultWindowProc"), frames.end()) << "further out, unwound again: " << listed;
}

// The tenth exception's dialog of a fault_repeated program, after continuing the nine before it, none of which
// starts the countdown (the send button keeps the focus).
HWND TenthDialog(const Process& process) {
    for (int exception = 1; exception <= 9; ++exception) {
        SCOPED_TRACE(exception);
        HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
        if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog";
            return nullptr;
        }
        EXPECT_EQ(FocusedText(dialog), L"Fehler-Report senden");
        Click(ButtonWithText(dialog, L"Anwendung fortsetzen"));
        for (int i = 0; i < 100 && IsWindow(dialog); ++i) {
            Sleep(50);
        }
    }
    return WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
}

// The label that counts the seconds down ("60 s"), if the dialog shows one.
HWND CountdownLabel(HWND dialog) {
    HWND countdown = nullptr;
    for (HWND s : ChildrenOfClass(dialog, L"Static")) {
        countdown = TextOf(s).ends_with(L" s") ? s : countdown;
    }
    return countdown;
}

// Whether `control` lies inside the client area of `dialog` and covers none of its buttons.
bool HasAPlaceOfItsOwn(HWND dialog, HWND control) {
    RECT client{};
    GetClientRect(dialog, &client);
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT rect{};
    GetWindowRect(control, &rect);
    RECT overlap{};
    if (!IntersectRect(&overlap, &rect, &client) || !EqualRect(&overlap, &rect)) {
        return false;
    }
    for (HWND button : ChildrenOfClass(dialog, L"Button")) {
        RECT buttonRect{};
        GetWindowRect(button, &buttonRect);
        if (IntersectRect(&overlap, &rect, &buttonRect)) {
            return false;
        }
    }
    return true;
}

// The dialog `dialog` in front, where real keys reach it. No Alt tap (as e2e::BringToForeground does to lift the
// foreground lock): on the dialog it would open the window menu and take the keys meant for the dialog.
void KeysTo(HWND dialog) {
    if (!e2e::WaitUntil([&] { return GetForegroundWindow() == dialog; }, e2e::Millis(2000))) {
        SetForegroundWindow(dialog);
        e2e::WaitUntil([&] { return GetForegroundWindow() == dialog; }, e2e::Millis(2000));
    }
}

struct Keystroke {
    WORD key;
    e2e::Modifier modifiers;
};

// The tenth exception within AutoClose (420 s) starts a countdown of 60 s, the ninth does not; when it runs out
// without a click the process ends with exit code 1. With the close button shown, the button takes the focus and
// the countdown stands beside it; with the button hidden by the settings, the send button keeps the focus and the
// countdown says on a row of its own what it counts down to. Esc, typed on the tenth dialog, chooses nothing and
// leaves the countdown running; Enter presses the button with the focus, here the close button, at once. The two
// counting programs run at once and share the minute.
TEST(CrashFaults, TenthExceptionInAShortTimeClosesAfterSixtySeconds) {
    const Keystroke esc[] = {{VK_ESCAPE, e2e::kNone}};
    // Away from the close button and back: the focus is on it again, the default frame may have stayed elsewhere.
    const Keystroke enter[] = {{VK_TAB, e2e::kNone}, {VK_TAB, e2e::kShift}, {VK_RETURN, e2e::kNone}};
    struct Case {
        const char* kind;
        bool closeShown;
        const wchar_t* focused; // on the tenth dialog
        const wchar_t* countdownPrefix;
        std::span<const Keystroke> keys; // typed on the tenth dialog
        bool chosenByKeys;               // the keys press the close button: the program ends at once
    };
    // The case that ends at once comes first: its nine dialogs must not eat into the others' minute.
    const Case cases[] = {
        {"repeated", true, L"Anwendung schließen", L"", enter, true},
        {"repeated", true, L"Anwendung schließen", L"", esc, false},
        {"repeated_hidden_close", false, L"Fehler-Report senden", L"Automatisches Schließen in ", esc, false},
    };
    struct Run {
        const Case* c;
        std::unique_ptr<ScratchCopy> copy;
        std::unique_ptr<Process> process;
        std::chrono::steady_clock::time_point countdownStarted;
    };
    std::vector<Run> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Run& run = runs.emplace_back(Run{&c, std::make_unique<ScratchCopy>(ProgramPath(c.kind)), nullptr, {}});
        run.process = std::make_unique<Process>(run.copy->Exe());
        HWND tenth = TenthDialog(*run.process);
        run.countdownStarted = std::chrono::steady_clock::now();
        ASSERT_NE(tenth, nullptr);
        EXPECT_EQ(FocusedText(tenth), c.focused);
        EXPECT_EQ(ButtonWithText(tenth, L"Anwendung schließen") != nullptr, c.closeShown);
        HWND countdown = CountdownLabel(tenth);
        ASSERT_NE(countdown, nullptr) << "the countdown is shown";
        const std::wstring text = TextOf(countdown);
        ASSERT_TRUE(text.starts_with(c.countdownPrefix)) << WideToUtf8(text);
        const int seconds = std::stoi(text.substr(std::wcslen(c.countdownPrefix)));
        EXPECT_TRUE(seconds > 50 && seconds <= 60) << WideToUtf8(text);
        EXPECT_TRUE(HasAPlaceOfItsOwn(tenth, countdown));
        KeysTo(tenth);
        for (const Keystroke& k : c.keys) {
            e2e::PressKey(k.key, k.modifiers);
            Sleep(100);
        }
        if (c.chosenByKeys) {
            EXPECT_EQ(run.process->WaitForExit(kDialogTimeoutMs), 1u) << "Enter pressed the close button";
            continue;
        }
        EXPECT_TRUE(e2e::WaitUntil([&] { return TextOf(countdown) != text; }, e2e::Millis(3000)))
            << "the countdown goes on";
        EXPECT_TRUE(IsWindowVisible(countdown));
    }
    for (const Run& run : runs) {
        SCOPED_TRACE(run.c->kind);
        if (run.c->chosenByKeys) {
            continue;
        }
        const auto elapsed = std::chrono::steady_clock::now() - run.countdownStarted;
        const auto early = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(55) - elapsed);
        EXPECT_EQ(run.process->WaitForExit(static_cast<DWORD>(std::max<long long>(early.count(), 0))), STILL_ACTIVE)
            << "not before the minute is up";
        EXPECT_EQ(run.process->WaitForExit(15000), 1u);
        EXPECT_NE(run.copy->ReadReport().find("count              : 10"), std::string::npos);
    }
}

// The user who looks at the report (or sends it) is at work: the countdown no longer ends the program.
TEST(CrashFaults, TheCountdownStopsOnceTheUserLooksAtTheReport) {
    ScratchCopy copy(ProgramPath("repeated"));
    Process process(copy.Exe());
    HWND tenth = TenthDialog(process);
    ASSERT_NE(tenth, nullptr);
    HWND countdown = CountdownLabel(tenth);
    ASSERT_NE(countdown, nullptr) << "the countdown is shown";
    Click(ButtonWithText(tenth, L"Fehler-Report anzeigen"));
    for (int i = 0; i < 100 && IsWindowVisible(tenth); ++i) {
        Sleep(50);
    }
    HWND report = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(report, nullptr);
    ASSERT_NE(report, tenth);
    PostMessageW(report, WM_CLOSE, 0, 0);
    for (int i = 0; i < 100 && !IsWindowVisible(tenth); ++i) {
        Sleep(50);
    }
    const std::wstring shown = TextOf(countdown);
    Sleep(2500);
    EXPECT_EQ(TextOf(countdown), shown) << "the countdown goes on";
    EXPECT_FALSE(IsWindowVisible(countdown));
    Click(ButtonWithText(tenth, L"Anwendung schließen"));
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
}

// --- A fault while sending ----------------------------------------------------------------------------------

namespace assistant = crash::assistant_ids;

struct SendFaultCase {
    const char* kind;
    int pages;                // the assistant's pages left with "Weiter" before the fault
    const wchar_t* goneClass; // the window that faulted, gone with the failure message
    bool entriesStored;       // the assistant was finished: its entries are in the report
};

const SendFaultCase kSendFaults[] = {
    {"send_fault", 1, assistant::kWindowClass, false},     // the assistant, on the dialog's thread
    {"mail_fault", 3, L"SigilboxCrashSendProgress", true}, // the mail, on the sending thread
};

// Twice in a row: the first failed send's recovery has ended, so the second is one again, not a second fault, and
// its entries take the place of the first one's. The next occurrence of the fault keeps them.
TEST(CrashFaults, AFaultWhileSendingIsAFailedSendAndTheDialogGoesOn) {
    for (const SendFaultCase& c : kSendFaults) {
        SCOPED_TRACE(c.kind);
        ScratchCopy copy(ProgramPath(c.kind));
        Process process(copy.Exe());
        const std::wstring title = DialogTitle(copy);
        HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, title, kDialogTimeoutMs);
        ASSERT_NE(dialog, nullptr);
        for (int send = 1; send <= 2; ++send) {
            SCOPED_TRACE(send);
            WalkSendAssistant(process.Id(), dialog, c.pages);
            HWND box = WaitForWindow(process.Id(), L"#32770", title, kDialogTimeoutMs);
            ASSERT_NE(box, nullptr) << "a message box titled like the dialog; exit code " << process.WaitForExit(0);
            EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), L"Der Fehler-Report konnte nicht gesendet werden.");
            EXPECT_EQ(WaitForWindow(process.Id(), c.goneClass, L"", 0), nullptr) << "the faulting window is gone";
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            for (int i = 0; i < 100 && IsWindow(box); ++i) {
                Sleep(50);
            }
            ASSERT_FALSE(IsWindow(box));
            DWORD_PTR answer = 0;
            EXPECT_NE(SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0u)
                << "the dialog answers";
            EXPECT_TRUE(IsWindowVisible(dialog));
            EXPECT_TRUE(IsWindowEnabled(dialog));
        }
        Click(ButtonWithText(dialog, L"Anwendung schließen"));
        EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u) << "no send left to wait for";
        const std::string report = copy.ReadReport();
        EXPECT_EQ(Count(report, "--- report begin ---"), 1u) << "a failed send is no report of its own";
        EXPECT_NE(report.find("exception class    : std::runtime_error"), std::string::npos) << report.substr(0, 2000);
        EXPECT_NE(report.find("count              : 1"), std::string::npos);
        const std::size_t entries = c.entriesStored ? 1 : 0;
        EXPECT_EQ(Count(report, "contact email      : anna@example.org\r\n"), entries) << report;
        EXPECT_EQ(Count(report, "\r\nerror details:\r\nBeim Klick auf Erzeugen\r\n"), entries);

        ASSERT_EQ(RunAndClose(copy), 1u) << "the same fault again";
        const std::string again = copy.ReadReport();
        EXPECT_NE(again.find("count              : 2"), std::string::npos) << again.substr(0, 2000);
        EXPECT_EQ(Count(again, "contact email      : anna@example.org\r\n"), entries) << "the user's entries stay";
        EXPECT_EQ(Count(again, "\r\nerror details:\r\nBeim Klick auf Erzeugen\r\n"), entries);
    }
}

TEST(CrashFaults, ASecondFaultWhileTheFailedSendIsShownEndsTheProgram) {
    ScratchCopy copy(ProgramPath("send_fault_twice"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    WalkSendAssistant(process.Id(), dialog, 1);
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    EXPECT_NE(copy.ReadReport().find("count              : 1"), std::string::npos) << "the first report is kept";
}

// --- Broken heaps and faults of the crash reporter's own ---------------------------------------------------

// The heap that malloc uses is broken before the fault: the crash path allocates from its own reserve, so the user
// sees the dialog and the full report as after any other fault.
TEST(CrashFaults, ABrokenRunTimeHeapStillGivesTheDialogAndTheFullReport) {
    ScratchCopy copy(ProgramPath("crt_heap_broken"));
    ASSERT_EQ(RunAndClose(copy), 1u);
    const std::string report = copy.ReadReport();
    EXPECT_NE(report.find("exception class    : illegal instruction (C000001D)"), std::string::npos) << report;
    const std::vector<std::string> frames = ExceptionThreadFrames(report);
    ASSERT_FALSE(frames.empty()) << report;
    EXPECT_NE(frames[0].find("FaultAfterBreakingCrtHeap"), std::string::npos) << frames[0];
    EXPECT_EQ(report.find("short report"), std::string::npos) << "the full report, not the short one";
}

// Another thread holds the run-time heap's lock for good when the main thread faults: the way in to the crash path
// (whether the fault's place can throw, among others) takes no lock and allocates from no heap of the program's, so
// the dialog comes and the full report is stored.
TEST(CrashFaults, AFaultWhileAnotherThreadHoldsTheRunTimeHeapLockStillGivesTheDialogAndTheFullReport) {
    ScratchCopy copy(ProgramPath("crt_heap_locked"));
    ASSERT_EQ(RunAndClose(copy), 1u);
    const std::string report = copy.ReadReport();
    EXPECT_NE(report.find("exception class    : access violation (C0000005)"), std::string::npos) << report;
    const std::vector<std::string> frames = ExceptionThreadFrames(report);
    ASSERT_FALSE(frames.empty()) << report;
    EXPECT_NE(frames[0].find("FaultAccessViolation"), std::string::npos) << frames[0];
    EXPECT_EQ(report.find("short report"), std::string::npos) << "the full report, not the short one";
}

// A fault in an exit handler that runs after the crash reporter has ended: a short report at once, not after the
// reporter's bounds (its handles are gone), and exit code 1.
TEST(CrashFaults, AFaultAfterTheReporterEndedLeavesAShortReportAtOnce) {
    ScratchCopy copy(ProgramPath("fault_at_exit"));
    const ULONGLONG started = GetTickCount64();
    Process process(copy.Exe());
    ASSERT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    EXPECT_LT(GetTickCount64() - started, 5000u) << "no wait for threads that are gone";
    const std::string file = copy.ReadReport();
    EXPECT_NE(file.find("short report       : a fault after the crash reporter had ended"), std::string::npos) << file;
    EXPECT_NE(file.find("exception code     : C000001D"), std::string::npos) << file;
    // The symbol table went with the reporter: the place is named by its module.
    EXPECT_NE(file.find("exception address  : "), std::string::npos) << file;
    EXPECT_NE(file.find("fault_fault_at_exit.exe +0x"), std::string::npos) << file;
}

// The short reports of bugreport.txt, each from its begin line to its end line.
std::vector<std::string> ShortReports(const std::string& file) {
    std::vector<std::string> found;
    for (auto at = file.find("short report       : "); at != std::string::npos;
         at = file.find("short report       : ", at + 1)) {
        const auto begin = file.rfind("--- report begin ---", at);
        const auto end = file.find("--- report end ---", at);
        found.push_back(file.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    return found;
}

struct ShortReportCase {
    const char* kind;
    bool fullReport; // the full report of the first fault was stored before the reporter failed
    // Each short report expected, in order: a text it holds (its fault's function, or its thread's role).
    std::vector<std::vector<const char*>> shortReports;
};

// No dialog the user could answer: each program ends by itself with exit code 1, and nothing is silent. A short
// report names the fault's code, its place and the return addresses on its thread's stack with their functions.
TEST(CrashFaults, WhenTheFullReportCannotBeMadeAShortReportIsAppended) {
    const ShortReportCase cases[] = {
        // both heaps broken: the system's windows cannot be made; the faulting thread gives up waiting
        // (the fault comes at start-up, before the guard thread loaded the symbol table: modules, no function names)
        {"both_heaps_broken",
         false,
         {{"exception code     : C000001D", "fault_both_heaps_broken.exe +0x", "(main thread)", "user32.dll +0x"}}},
        // the guard thread faults before the report is built: the C++ exception, then the guard's own fault
        {"guard_fault",
         false,
         {{"faults::FaultCppException() +0x", "(main thread)"},
          {"exception code     : C0000005", "FaultInTheReporter", "(the crash reporter's guard thread)"}}},
        // the guard thread faults a second into the first of two faults: the waiting one is recorded too
        {"guard_fault_two_waiting",
         false,
         {{"exception code     : C0000005", "FaultTogether"},
          {"exception code     : C0000005", "FaultInTheReporter", "(the crash reporter's guard thread)"},
          {"exception code     : C0000005", "FaultTogether", "before this fault's turn came"}}},
        // the dialog's thread faults once the report is stored
        {"dialog_fault",
         true,
         {{"exception code     : C0000005", "FaultInTheReporter", "(the crash reporter's dialog thread)"}}},
    };
    for (const ShortReportCase& c : cases) {
        SCOPED_TRACE(c.kind);
        ScratchCopy copy(ProgramPath(c.kind));
        const std::string secret = SecretFor(copy.Exe());
        Process process(copy.Exe(), SecretArgument(secret));
        EXPECT_EQ(process.WaitForExit(40000), 1u);
        const std::string file = copy.ReadReport();
        EXPECT_EQ(file.find("exception class    : std::runtime_error") != std::string::npos, c.fullReport) << file;
        const std::vector<std::string> shortReports = ShortReports(file);
        ASSERT_EQ(shortReports.size(), c.shortReports.size()) << file;
        for (std::size_t i = 0; i < shortReports.size(); ++i) {
            EXPECT_NE(shortReports[i].find("count              : 1"), std::string::npos);
            EXPECT_NE(shortReports[i].find("return addresses on the thread's stack:\r\n  "), std::string::npos);
            for (const char* expected : c.shortReports[i]) {
                EXPECT_NE(shortReports[i].find(expected), std::string::npos) << expected << "\n" << shortReports[i];
            }
        }
        for (const std::string& trace : SecretTraces(secret)) {
            EXPECT_EQ(file.find(trace), std::string::npos) << "\"" << trace << "\" is in the report";
        }
    }
}

// --- The work folder ----------------------------------------------------------------------------------------

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp, n > 0 && temp[n - 1] == L'\\' ? n - 1 : n);
}

void WriteCanary(const std::wstring& path) {
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

// The work folder is named after the executable, so it may be a folder of another program's ("Low.exe" works in
// %TEMP%\\Low): emptying it deletes only files named as the reporter names its own ("<process id>-screenshot.png")
// whose process has ended, never anything else ("<that id>-readme.txt") and nothing in a subfolder.
TEST(CrashFaults, WorkFolderIsEmptiedOfOurOwnFilesOnly) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring work = std::wstring(temp) + L"fault_cpp_exception";
    // A process id that is no running process's: a process that has ended and whose object this test holds.
    Process ended(L"C:\\windows\\system32\\cmd.exe", L"/c exit");
    ASSERT_EQ(ended.WaitForExit(kDialogTimeoutMs), 0u);
    const std::wstring ours = work + L"\\" + std::to_wstring(ended.Id()) + L"-screenshot.png";
    const std::wstring others[] = {work + L"\\old.txt", work + L"\\screenshot.png", work + L"\\sub\\keep.txt",
                                   work + L"\\sub\\" + std::to_wstring(ended.Id()) + L"-screenshot.png",
                                   work + L"\\" + std::to_wstring(ended.Id()) + L"-readme.txt"};
    CreateDirectoryW(work.c_str(), nullptr);
    CreateDirectoryW((work + L"\\sub").c_str(), nullptr);
    WriteCanary(ours);
    for (const std::wstring& name : others) {
        WriteCanary(name);
    }
    ScratchCopy copy(ProgramPath("cpp_exception"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(FileExists(ours)) << "a file of ours whose process has ended";
    for (const std::wstring& name : others) {
        EXPECT_TRUE(FileExists(name)) << WideToUtf8(name);
    }
    Click(ButtonWithText(dialog, L"Anwendung schließen"));
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    for (const std::wstring& name : others) {
        DeleteFileW(name.c_str());
    }
    RemoveDirectoryW((work + L"\\sub").c_str());
}

// "..exe" would name the temporary folder itself as the work folder, "...exe" its parent.
TEST(CrashFaults, AnExecutableNamedLikeAFolderEmptiesNoFolderOutsideItsOwn) {
    const std::wstring temp = TempFolder();
    const std::wstring parent = temp.substr(0, temp.find_last_of(L'\\'));
    const std::wstring canaries[] = {temp + L"\\sigilbox-canary.txt", parent + L"\\sigilbox-canary.txt"};
    for (const wchar_t* name : {L"..exe", L"...exe"}) {
        SCOPED_TRACE(WideToUtf8(name));
        for (const std::wstring& canary : canaries) {
            WriteCanary(canary);
        }
        ScratchCopy copy(ProgramPath("cpp_exception"), name);
        EXPECT_EQ(RunAndClose(copy), 1u);
        for (const std::wstring& canary : canaries) {
            EXPECT_TRUE(FileExists(canary)) << WideToUtf8(canary);
            DeleteFileW(canary.c_str());
        }
        EXPECT_NE(copy.ReadReport().find("count              : 1"), std::string::npos) << "the report is kept";
    }
}

// Two copies of the program share the work folder (it is named after the executable): the second one's start-up
// and exception must leave the screenshot alone that the first one may still send.
TEST(CrashFaults, ASecondRunningCopyLeavesTheFirstCopysScreenshotAlone) {
    ScratchCopy first(ProgramPath("cpp_exception"));
    ScratchCopy second(ProgramPath("cpp_exception"));
    Process one(first.Exe());
    HWND dialogOne = WaitForWindow(one.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialogOne, nullptr);
    const std::wstring shot =
        TempFolder() + L"\\fault_cpp_exception\\" + std::to_wstring(one.Id()) + L"-screenshot.png";
    EXPECT_TRUE(FileExists(shot)) << WideToUtf8(shot);
    Process two(second.Exe());
    HWND dialogTwo = WaitForWindow(two.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialogTwo, nullptr);
    EXPECT_TRUE(FileExists(shot)) << "the first copy still needs its screenshot";
    Click(ButtonWithText(dialogTwo, L"Anwendung schließen"));
    EXPECT_EQ(two.WaitForExit(kDialogTimeoutMs), 1u);
    Click(ButtonWithText(dialogOne, L"Anwendung schließen"));
    EXPECT_EQ(one.WaitForExit(kDialogTimeoutMs), 1u);
}

// A work folder that leads elsewhere (a junction or symbolic link, made by unix_folders.sh) is not emptied: the
// files there are not ours. The report is written all the same.
TEST(CrashFaults, AWorkFolderThatIsALinkIsNotEmptied) {
    wchar_t target[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"SIGILBOX_LINK_TARGET", target, MAX_PATH) == 0) {
        GTEST_SKIP() << "run through unix_folders.sh, which links %TEMP%\\linked_work to another folder";
    }
    const std::wstring work = TempFolder() + L"\\linked_work";
    ASSERT_NE(GetFileAttributesW(work.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    ScratchCopy copy(ProgramPath("cpp_exception"), L"linked_work.exe");
    EXPECT_EQ(RunAndClose(copy), 1u);
    EXPECT_TRUE(FileExists(std::wstring(target) + L"\\keep.txt"));
    EXPECT_TRUE(FileExists(std::wstring(target) + L"\\4000000000-screenshot.png")) << "named as ours, but not ours";
    EXPECT_NE(copy.ReadReport().find("count              : 1"), std::string::npos);
}

// --- Where the report goes ----------------------------------------------------------------------------------

// Sets an environment variable for the programs this test starts, and restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t buffer[1024] = {};
        const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
        had_ = n > 0 && n < 1024;
        previous_.assign(buffer, had_ ? n : 0);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_, had_ ? previous_.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const wchar_t* name_;
    std::wstring previous_;
    bool had_ = false;
};

// A stand-in for %LOCALAPPDATA% of the programs under test; removed with the report file in it.
class UsersFolder {
public:
    UsersFolder()
        : root_(TempFolder() + L"\\sigilbox-localappdata-" + std::to_wstring(GetCurrentProcessId())),
          environment_(L"LOCALAPPDATA", root_) {
        CreateDirectoryW(root_.c_str(), nullptr);
    }
    ~UsersFolder() {
        DeleteFileW(ReportFile().c_str());
        RemoveDirectoryW((root_ + L"\\Tarnwick\\Sigilbox").c_str());
        RemoveDirectoryW((root_ + L"\\Tarnwick").c_str());
        RemoveDirectoryW(root_.c_str());
    }
    UsersFolder(const UsersFolder&) = delete;
    UsersFolder& operator=(const UsersFolder&) = delete;
    std::wstring ReportFile() const { return root_ + L"\\Tarnwick\\Sigilbox\\bugreport.txt"; }

private:
    std::wstring root_;
    ScopedEnvironment environment_;
};

// The file beside the executable stays as it is; the report goes to the user's folder of the program instead.
TEST(CrashFaults, UnwritableReportFileIsLeftAsItIsAndTheReportGoesToTheUsersFolder) {
    UsersFolder users;
    ScratchCopy copy(ProgramPath("cpp_exception"));
    const std::string foreign = "kept as it is\r\n";
    // Another program holds the file open and shares nothing.
    HANDLE file = CreateFileW(copy.ReportFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, foreign.data(), static_cast<DWORD>(foreign.size()), &written, nullptr);
    EXPECT_EQ(RunAndClose(copy), 1u) << "no message, the dialog works as always";
    CloseHandle(file);
    EXPECT_EQ(copy.ReadReport(), foreign);
    EXPECT_NE(ReadWholeFile(users.ReportFile()).find("count              : 1"), std::string::npos);
}

// The folder of the executable cannot be written (an installation under Program Files): the report goes to the
// user's folder of the program, and the next one merges with it there. The read-only folder is prepared by
// unix_folders.sh, which names the copy in it.
TEST(CrashFaults, ReportGoesToTheUsersFolderWhenTheExecutablesFolderIsReadOnly) {
    wchar_t exe[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"SIGILBOX_READONLY_EXE", exe, MAX_PATH) == 0) {
        GTEST_SKIP() << "run through unix_folders.sh, which prepares a folder that cannot be written";
    }
    const std::wstring exePath = exe;
    const std::wstring folder = exePath.substr(0, exePath.find_last_of(L'\\'));
    ASSERT_FALSE(WriteFileProbe(folder)) << "the folder must not be writable for this test";
    UsersFolder users;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Process process(exePath);
        HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
        ASSERT_NE(dialog, nullptr);
        Click(ButtonWithText(dialog, L"Anwendung schließen"));
        EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
        const std::string report = ReadWholeFile(users.ReportFile());
        EXPECT_NE(report.find("count              : " + std::to_string(run)), std::string::npos) << report;
    }
    EXPECT_FALSE(FileExists(folder + L"\\bugreport.txt"));
}

// The same installation, and faults that leave only short reports (both heaps broken at start-up; the guard thread's
// own fault): the place was chosen at start-up and the user's folder made then, so the short reports are there.
TEST(CrashFaults, ShortReportsGoToTheUsersFolderWhenTheExecutablesFolderIsReadOnly) {
    wchar_t exe[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"SIGILBOX_READONLY_EXE", exe, MAX_PATH) == 0) {
        GTEST_SKIP() << "run through unix_folders.sh, which prepares a folder that cannot be written";
    }
    const std::wstring folder = std::wstring(exe).substr(0, std::wstring(exe).find_last_of(L'\\'));
    for (const wchar_t* program : {L"fault_both_heaps_broken.exe", L"fault_guard_fault.exe"}) {
        SCOPED_TRACE(WideToUtf8(program));
        UsersFolder users;
        Process process(folder + L"\\" + program);
        EXPECT_EQ(process.WaitForExit(40000), 1u);
        const std::string report = ReadWholeFile(users.ReportFile());
        EXPECT_NE(report.find("short report       : "), std::string::npos) << report;
        EXPECT_FALSE(FileExists(folder + L"\\bugreport.txt"));
    }
}

} // namespace
} // namespace sigilbox::crashtest
