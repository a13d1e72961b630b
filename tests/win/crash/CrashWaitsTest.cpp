// Faults that reach the crash reporter together, and waits of the handling that would never end on their own:
// each fault program runs under the real conditions, the dialog is answered from outside, and the report file is
// read afterwards. The programs with short bounds (faults/ShortWaits.cpp) wait 1.5 s for the report, 1.5 s for a
// running send, 4 s for a mail program to come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../crashsend/TestMailProgram.h"
#include "CrashTestDriver.h"

namespace sigilbox::crashtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr DWORD kDialogTimeoutMs = 20000;
constexpr milliseconds kShortBound{1500}; // reportMs and sendEndMs of faults/ShortWaits.cpp
constexpr milliseconds kSendBound{4000};  // its sendMs
// What the end may take beyond a bound: storing the reports, ending the process, a busy test machine.
constexpr milliseconds kSlack{5000};

std::wstring ProgramPath(const std::string& kind) {
    const std::vector<std::string> args = testing::internal::GetArgvs();
    return ToWindowsPath(args.at(1) + "/fault_" + kind + ".exe");
}

// The occurrences of faults of `exceptionClass` in a report file: the counts of its reports of that class, summed
// (several threads faulting at one place make one report with their count).
// The occurrences of the reports that hold `line`: their counts, summed.
int OccurrencesWith(const std::string& file, const std::string& line) {
    constexpr std::string_view kBegin = "--- report begin ---";
    int total = 0;
    for (auto begin = file.find(kBegin); begin != std::string::npos;) {
        const auto next = file.find(kBegin, begin + 1);
        const std::string report = file.substr(begin, next - begin);
        const auto count = report.find("count              : ");
        if (report.find(line) != std::string::npos && count != std::string::npos) {
            total += std::stoi(report.substr(count + 21));
        }
        begin = next;
    }
    return total;
}

int Occurrences(const std::string& file, const std::string& exceptionClass) {
    return OccurrencesWith(file, "exception class    : " + exceptionClass + "\r\n");
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// A restarted program that does not fault again (ONCE): closed like a user would, with exit code 0.
void CloseRestartedCopy(const ScratchCopy& copy, DWORD oldPid) {
    std::vector<DWORD> others;
    for (int i = 0; i < 100 && others.empty(); ++i) {
        others = ProcessesOf(copy.Exe(), oldPid);
        Sleep(50);
    }
    ASSERT_EQ(others.size(), 1u) << "one new instance";
    HWND host = WaitForWindow(others[0], L"SigilboxFaultHost", L"", kDialogTimeoutMs);
    ASSERT_NE(host, nullptr);
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, others[0]);
    PostMessageW(host, WM_CLOSE, 0, 0);
    WaitForSingleObject(process, kDialogTimeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, 0u);
}

// --- No fault is lost --------------------------------------------------------------------------------------------

struct ManyFaultsCase {
    int threads;
    const wchar_t* button;
    DWORD exitCode;
};

// The first fault's dialog is answered while the others wait for their turn: each of them is in the file too.
TEST(CrashWaits, EveryFaultOfThreadsFaultingAtOnceIsInTheFileWhenTheFirstDialogEndsTheProgram) {
    const ManyFaultsCase cases[] = {
        {2, L"Anwendung schließen", 1},
        {4, L"Anwendung schließen", 1},
        {4, L"Anwendung neu starten", 2},
        {20, L"Anwendung schließen", 1}, // more than the reporter has slots for
    };
    for (const ManyFaultsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + WideToUtf8(c.button));
        ScratchCopy copy(ProgramPath("threads_at_once"));
        copy.Arm();
        Process process(copy.Exe(), std::to_wstring(c.threads));
        HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
        ASSERT_NE(dialog, nullptr);
        Click(ButtonWithText(dialog, c.button));
        ASSERT_EQ(process.WaitForExit(kDialogTimeoutMs), c.exitCode);
        // Faults beyond the reporter's slots are recorded as short reports while they wait for one; of twenty, the
        // full reports of the waiting ones may take longer than the rescue bound, and the rest are short ones.
        const std::string file = copy.ReadReport();
        const int full = Occurrences(file, "access violation (C0000005)");
        const int recordedWhileWaiting = OccurrencesWith(file, "recorded while it waited\r\n");
        EXPECT_EQ(full + OccurrencesWith(file, "exception code     : C0000005\r\n"), c.threads) << file.substr(0, 6000);
        EXPECT_EQ(recordedWhileWaiting, std::max(c.threads - 16, 0));
        if (c.threads <= 16) {
            EXPECT_EQ(full, c.threads) << "each in full";
        }
        if (c.exitCode == 2) {
            CloseRestartedCopy(copy, process.Id());
        }
    }
}

// Wine never hands a stack overflow to the unhandled-exception filter; the vectored handler takes both, the second
// one on what is left of its thread's stack.
TEST(CrashWaits, ASecondStackOverflowOnAnotherThreadIsRecordedToo) {
    ScratchCopy copy(ProgramPath("two_stack_overflows"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    Sleep(2000); // the other thread overflows a second after the start
    Click(ButtonWithText(dialog, L"Anwendung schließen"));
    ASSERT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    EXPECT_EQ(Occurrences(copy.ReadReport(), "stack overflow (C00000FD)"), 2) << copy.ReadReport().substr(0, 3000);
}

// --- A report that is never complete ------------------------------------------------------------------------

// Whether the report of the process `pid` reached the step that hangs (faults/ShortWaits.cpp names an event after
// the process there) within the dialog's time: on a busy machine the report may still be on its way when the
// dialog shows.
bool ReportHangs(DWORD pid) {
    const std::wstring name = L"Local\\SigilboxReportHangs-" + std::to_wstring(pid);
    const Clock::time_point start = Clock::now();
    while (MillisecondsSince(start) < kDialogTimeoutMs) {
        if (const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str())) {
            CloseHandle(event);
            return true;
        }
        Sleep(20);
    }
    return false;
}

// The wait window of the process `pid`, once it shows.
HWND WaitWindow(DWORD pid) {
    HWND box = WaitForWindow(pid, kCrashWindowClass, L"Information", kDialogTimeoutMs);
    if (box != nullptr) {
        bool saysWait = false;
        for (HWND s : ChildrenOfClass(box, L"Static")) {
            saysWait = saysWait || TextOf(s) == L"Bitte einen Moment warten...";
        }
        EXPECT_TRUE(saysWait);
    }
    return box;
}

struct HangCase {
    const wchar_t* button;
    bool closeWaitWindow; // else the bound ends the wait
    DWORD exitCode;
};

// The report step hangs after the report's header, call stacks and modules: the chosen end follows once the report
// has had its bound (or at once when the user closes the wait window), and the report is in the file as far as it
// got, marked incomplete, with its count.
TEST(CrashWaits, AReportThatIsNeverCompleteEndsTheProgramAsChosenWithWhatItHad) {
    const HangCase cases[] = {
        {L"Anwendung schließen", false, 1},
        {L"Anwendung schließen", true, 1},
        {L"Anwendung neu starten", false, 2},
    };
    for (const HangCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.button) + (c.closeWaitWindow ? ", wait window closed" : ", bound passed"));
        ScratchCopy copy(ProgramPath("report_hangs"));
        copy.Arm();
        Process process(copy.Exe());
        HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, copy.Exe().substr(copy.Exe().rfind(L'\\') + 1),
                                    kDialogTimeoutMs);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(ReportHangs(process.Id())) << "the report reached the step that hangs";
        const Clock::time_point clicked = Clock::now();
        Click(ButtonWithText(dialog, c.button));
        HWND box = WaitWindow(process.Id());
        ASSERT_NE(box, nullptr) << "the wait window shows";
        if (c.closeWaitWindow) {
            PostMessageW(box, WM_CLOSE, 0, 0);
        }
        ASSERT_EQ(process.WaitForExit(static_cast<DWORD>((kShortBound + kSlack).count())), c.exitCode);
        if (!c.closeWaitWindow) {
            EXPECT_GE(MillisecondsSince(clicked), kShortBound.count() - 100) << "the report had its time";
        }
        const std::string report = copy.ReadReport();
        EXPECT_NE(report.find("count              : 1"), std::string::npos) << report.substr(0, 2000);
        EXPECT_NE(report.find("exception class    : std::runtime_error"), std::string::npos);
        EXPECT_NE(report.find("\r\ncall stacks:\r\n"), std::string::npos);
        EXPECT_NE(report.find("\r\nincomplete report:\r\n"), std::string::npos);
        if (c.exitCode == 2) {
            CloseRestartedCopy(copy, process.Id());
        }
    }
}

// "Continue": the faulting thread goes on once the report has had its bound, and what it had is saved. The
// program's window answers sent messages while its thread waits in the crash reporter; a posted close is taken only
// by its message loop, once the event handler that failed has been left.
TEST(CrashWaits, ContinuingPastAReportThatIsNeverCompleteLetsTheProgramGoOn) {
    ScratchCopy copy(ProgramPath("report_hangs"));
    copy.Arm();
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    HWND host = WaitForWindow(process.Id(), L"SigilboxFaultHost", L"", kDialogTimeoutMs);
    ASSERT_NE(host, nullptr);
    const Clock::time_point clicked = Clock::now();
    Click(ButtonWithText(dialog, L"Anwendung fortsetzen"));
    PostMessageW(host, WM_CLOSE, 0, 0);
    ASSERT_EQ(process.WaitForExit(static_cast<DWORD>((kShortBound + kSlack).count())), 0u) << "the program went on";
    EXPECT_GE(MillisecondsSince(clicked), kShortBound.count() - 100) << "the report had its time";
    const std::string report = copy.ReadReport();
    EXPECT_NE(report.find("\r\nincomplete report:\r\n"), std::string::npos) << report.substr(0, 2000);
    EXPECT_NE(report.find("count              : 1"), std::string::npos);
}

// The handling hangs before the dialog: the faulting thread stops waiting after the dialog's bound (2 s in this
// program), saves a short report and ends the process.
TEST(CrashWaits, AFaultWhoseDialogNeverComesLeavesAShortReportAndEndsTheProgram) {
    ScratchCopy copy(ProgramPath("dialog_never_comes"));
    const Clock::time_point started = Clock::now();
    Process process(copy.Exe());
    ASSERT_EQ(process.WaitForExit(static_cast<DWORD>((milliseconds(2000) + kSlack).count())), 1u);
    EXPECT_GE(MillisecondsSince(started), 2000);
    const std::string report = copy.ReadReport();
    EXPECT_NE(report.find("exception code     : C0000005"), std::string::npos) << report;
    EXPECT_NE(report.find("FaultAccessViolation"), std::string::npos) << "the place of the fault";
    EXPECT_NE(report.find("short report       : "), std::string::npos);
    EXPECT_NE(report.find("count              : 1"), std::string::npos);
}

// The dialog's thread stops at its next allocation once another thread has taken the process heap's lock for good
// and faulted: when the user answers, or when the dialog falls silent (3 s in this program), the reporter records
// both faults and ends the program.
TEST(CrashWaits, ADialogThatStopsAnsweringEndsTheProgramWithEveryFaultInTheFile) {
    ScratchCopy copy(ProgramPath("dialog_frozen"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    Sleep(2500); // the heap is locked a second and a half after the fault
    Click(ButtonWithText(dialog, L"Anwendung schließen"));
    ASSERT_EQ(process.WaitForExit(static_cast<DWORD>((milliseconds(3000 + 3 * 1500) + kSlack).count())), 1u);
    const std::string file = copy.ReadReport();
    EXPECT_NE(file.find("exception class    : std::runtime_error"), std::string::npos) << file.substr(0, 3000);
    EXPECT_NE(file.find("exception code     : C0000005"), std::string::npos) << "the second fault: " << file;
}

// Building the report throws: the dialog goes on, and a short report stands in for the full one.
TEST(CrashWaits, AReportWhoseBuildFailsLeavesAShortReportAndTheDialogGoesOn) {
    ScratchCopy copy(ProgramPath("report_throws"));
    Process process(copy.Exe());
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    Sleep(1000);
    ASSERT_TRUE(IsWindow(dialog)) << "the dialog stays";
    Click(ButtonWithText(dialog, L"Anwendung schließen"));
    ASSERT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    const std::string file = copy.ReadReport();
    EXPECT_NE(file.find("short report       : the full report could not be built"), std::string::npos) << file;
    EXPECT_NE(file.find("FaultCppException"), std::string::npos) << file;
}

// --- A send that never returns ------------------------------------------------------------------------------

// The recording mail program, told to keep the mail for ever (SIGILBOX_MAPI_DELAY_MS is INFINITE).
class MailProgramThatNeverReturns {
public:
    MailProgramThatNeverReturns()
        : client_(ToWindowsPath(SIGILBOX_MAPI_RECORDER)), record_(L"SIGILBOX_MAPI_RECORD", RecordPath()),
          delay_(L"SIGILBOX_MAPI_DELAY_MS", L"4294967295") {}

private:
    static std::wstring RecordPath() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        return std::wstring(temp) + L"sigilbox-waits-mapi.txt";
    }
    crash::DefaultMailClient client_;
    crash::EnvironmentVariable record_;
    crash::EnvironmentVariable delay_;
};

// The error dialog of a send_hangs copy, with the send assistant walked to its end and the mail handed to the mail
// program (the progress window shows).
HWND SendThatNeverReturns(const ScratchCopy& copy, const Process& process) {
    HWND dialog = WaitForWindow(process.Id(), kCrashWindowClass, L"", kDialogTimeoutMs);
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
        WalkSendAssistant(process.Id(), dialog, 3);
        EXPECT_NE(WaitForWindow(process.Id(), L"SigilboxCrashSendProgress", L"", kDialogTimeoutMs), nullptr);
        EXPECT_TRUE(FileExists(copy.ReportFile()));
    }
    return dialog;
}

// "Anwendung schließen" while the mail program has the mail: the wait for it ends after its bound, or at once when
// the user closes the wait window; exit code 1 and the report in the file either way.
TEST(CrashWaits, ClosingDuringASendThatNeverReturnsEndsWithinTheBound) {
    const MailProgramThatNeverReturns mailProgram;
    for (const bool closeWaitWindow : {false, true}) {
        SCOPED_TRACE(closeWaitWindow ? "wait window closed" : "bound passed");
        ScratchCopy copy(ProgramPath("send_hangs"));
        Process process(copy.Exe());
        HWND dialog = SendThatNeverReturns(copy, process);
        ASSERT_NE(dialog, nullptr);
        const Clock::time_point clicked = Clock::now();
        Click(ButtonWithText(dialog, L"Anwendung schließen"));
        HWND box = WaitWindow(process.Id());
        ASSERT_NE(box, nullptr) << "the wait window shows";
        if (closeWaitWindow) {
            PostMessageW(box, WM_CLOSE, 0, 0);
        }
        ASSERT_EQ(process.WaitForExit(static_cast<DWORD>((kShortBound + kSlack).count())), 1u);
        if (!closeWaitWindow) {
            EXPECT_GE(MillisecondsSince(clicked), kShortBound.count() - 100) << "the send had its time";
        }
        EXPECT_NE(copy.ReadReport().find("count              : 1"), std::string::npos);
    }
}

// The mail program does not come back within the send's own bound: the send has failed, the dialog goes on, and
// ending the program no longer waits for it.
TEST(CrashWaits, ASendThatNeverReturnsFailsAfterItsBound) {
    const MailProgramThatNeverReturns mailProgram;
    ScratchCopy copy(ProgramPath("send_hangs"));
    Process process(copy.Exe());
    HWND dialog = SendThatNeverReturns(copy, process);
    ASSERT_NE(dialog, nullptr);
    const Clock::time_point sent = Clock::now();
    const std::wstring title = TextOf(dialog);
    HWND failed = WaitForWindow(process.Id(), L"#32770", title, static_cast<DWORD>((kSendBound + kSlack).count()));
    ASSERT_NE(failed, nullptr) << "the failure message";
    EXPECT_GE(MillisecondsSince(sent), kSendBound.count() - 1000);
    EXPECT_EQ(TextOf(GetDlgItem(failed, 0xFFFF)), L"Der Fehler-Report konnte nicht gesendet werden.");
    EXPECT_EQ(WaitForWindow(process.Id(), L"SigilboxCrashSendProgress", L"", 0), nullptr);
    PostMessageW(failed, WM_COMMAND, IDOK, 0);
    for (int i = 0; i < 100 && IsWindow(failed); ++i) {
        Sleep(50);
    }
    const Clock::time_point clicked = Clock::now();
    Click(ButtonWithText(dialog, L"Anwendung schließen"));
    ASSERT_EQ(process.WaitForExit(kDialogTimeoutMs), 1u);
    EXPECT_LT(MillisecondsSince(clicked), kShortBound.count()) << "no send left to wait for";
}

} // namespace
} // namespace sigilbox::crashtest
