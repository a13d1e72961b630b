// Each way into the crash reporter, through a tiny program of its own under the real conditions: the crash
// reporter set up at start-up, the dialog found and answered from outside, the report file read afterwards.
#include <gtest/gtest.h>

#include <string>

#include "CrashTestDriver.h"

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
DWORD RunAndClose(const ScratchCopy& copy) {
    Process process(copy.Exe());
    const std::wstring title = copy.Exe().substr(copy.Exe().find_last_of(L'\\') + 1);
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

        ASSERT_EQ(RunAndClose(copy), 1u);
        const std::string second = copy.ReadReport();
        EXPECT_EQ(Count(second, "--- report begin ---"), 1u);
        EXPECT_NE(second.find("count              : 2"), std::string::npos);
    }
}

TEST(CrashFaults, InputMaskErrorShowsOnlyItsMessageAndTheProgramGoesOn) {
    ScratchCopy copy(ProgramPath("input_mask"));
    Process process(copy.Exe());
    const std::wstring title = copy.Exe().substr(copy.Exe().find_last_of(L'\\') + 1);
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

TEST(CrashFaults, ContinueGoesOnAfterAHandlerExceptionOrAThreadFault) {
    for (const char* kind : {"cpp_exception", "other_thread", "access_violation", "divide_by_zero"}) {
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

TEST(CrashFaults, WorkFolderIsEmptiedButNothingOutsideItsFiles) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring work = std::wstring(temp) + L"fault_cpp_exception";
    CreateDirectoryW(work.c_str(), nullptr);
    CreateDirectoryW((work + L"\\sub").c_str(), nullptr);
    for (const std::wstring& name : {work + L"\\old.txt", work + L"\\sub\\keep.txt"}) {
        CloseHandle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    ScratchCopy copy(ProgramPath("cpp_exception"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetFileAttributesW((work + L"\\old.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((work + L"\\sub\\keep.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    Click(ButtonWithText(dialog, L"Anwendung schließen"));
    EXPECT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    DeleteFileW((work + L"\\sub\\keep.txt").c_str());
    RemoveDirectoryW((work + L"\\sub").c_str());
}

TEST(CrashFaults, UnwritableReportFileIsSkippedSilently) {
    ScratchCopy copy(ProgramPath("cpp_exception"));
    const std::string foreign = "kept as it is\r\n";
    // Another program holds the file open and shares nothing.
    HANDLE file = CreateFileW(copy.ReportFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, foreign.data(), static_cast<DWORD>(foreign.size()), &written, nullptr);
    EXPECT_EQ(RunAndClose(copy), 1u) << "no message, the dialog works as always";
    CloseHandle(file);
    EXPECT_EQ(copy.ReadReport(), foreign);
}

// The tenth exception within AutoClose (420 s) puts the focus on "Anwendung schließen", which presses itself after
// 60 s without a click; the ninth does not.
TEST(CrashFaults, TenthExceptionInAShortTimeClosesAfterSixtySeconds) {
    ScratchCopy copy(ProgramPath("repeated"));
    Process process(copy.Exe());
    for (int exception = 1; exception <= 9; ++exception) {
        SCOPED_TRACE(exception);
        HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(FocusedText(dialog), L"Fehler-Report senden");
        Click(ButtonWithText(dialog, L"Anwendung fortsetzen"));
        for (int i = 0; i < 100 && IsWindow(dialog); ++i) {
            Sleep(50);
        }
    }
    HWND tenth = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(tenth, nullptr);
    EXPECT_EQ(FocusedText(tenth), L"Anwendung schließen");
    EXPECT_EQ(process.WaitForExit(55000), STILL_ACTIVE) << "not before the minute is up";
    EXPECT_EQ(process.WaitForExit(15000), 1u);
    EXPECT_NE(copy.ReadReport().find("count              : 10"), std::string::npos);
}

} // namespace
} // namespace sigilbox::crashtest
