// The send path of the crash reporter under Wine. Wine's own mail client drops attachments and reports success, so
// these tests register a recording MAPI provider (mapi_recorder.dll) as the prefix's default mail program and a
// recording "mailto" handler (mailto_recorder.exe) for the current user, and undo both afterwards.
#include "crash/files/ReportStore_win.h"
#include "crash/files/ReportStore.h"
#include "crash/send/screenshot/ColourReduction.h"
#include "crash/send/mail/MailSender_win.h"
#include "crash/send/mail/ReportMailJob.h"
#include "crash/send/screenshot/PalettePng.h"
#include "crash/send/assistant/SendAssistantIds.h"
#include "crash/send/assistant/SendAssistant_win.h"
#include "crash/send/screenshot/Screenshot_win.h"
#include "base/Handles_win.h"
#include "base/WideText_win.h"
#include "crash/send/SendThreads_win.h"
#include "crash/send/assistant/SendProgress_win.h"
#include "toolkit/PngImage.h"

#include "CaptionCheck_win.h"
#include "TestMailProgram.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <mapi.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sigilbox::crash {
namespace {

using namespace std::chrono_literals;

// The scheme's own key, which gets the "URL Protocol" value; the shell takes a class for a URL
// scheme by the presence of that value. The program to start stands deeper, in the default value
// of kMailtoCommand, and that value is what MailtoHandler swaps and restores.
constexpr wchar_t kMailtoKey[] = L"Software\\Classes\\mailto";
constexpr wchar_t kMailtoCommand[] = L"Software\\Classes\\mailto\\shell\\open\\command";
// Where the assistant keeps the remembered contact, under the current user. SetUp and TearDown of
// the fixture delete the whole key, so a remembered address cannot leak from one test into the
// next; RememberedValue reads single values from it.
constexpr wchar_t kContactKey[] = L"Software\\Tarnwick\\Sigilbox\\CrashReporter";

// The folder without its trailing backslash, so callers append L"\\name": for
// C:\t\CrashSendTest.exe the result is C:\t. The recorders and the picture editor are expected
// beside the test program.
std::wstring ExeDirectory() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path);
    return text.substr(0, text.find_last_of(L'\\'));
}

// The length -1 makes the conversion run up to the terminator and count it, so the buffer is one
// byte too long until the resize: "ä" gives size 3 and a result of two bytes, an empty text gives
// size 1 and an empty result. Text after an embedded null character would be lost.
std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// A missing file and an empty one both give an empty string. The waits for a recorder's file rely
// on this: they poll until the content is no longer empty. Binary mode keeps \r\n as two bytes, so
// contents compare byte for byte with what was written.
std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream file(Utf8(path), std::ios::binary);
    if (!file) {
        // The narrow path of a wide name may not open; the test paths are ASCII.
        return {};
    }
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// True for a folder as well, since it just asks whether the path has attributes.
bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream file(Utf8(path), std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Pumps this thread's messages until `condition` holds or `timeout` passes.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so it is evaluated at least once whatever the
    // timeout. The deadline is looked at only between rounds: a dispatched message that opens a
    // modal box holds this function until the box is closed, however long that takes.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        MSG message;
        // The queue is emptied in each round before the pause; handling one message per 10 ms
        // would let a burst of messages from the worker or the driver pile up.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    return true;
}

// Like PumpUntil but without handling messages. It suits the driver and watcher threads, and waits
// for files on the test's thread. Waiting this way for something that needs a window of the
// calling thread to react would run into the timeout.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

// --- Registry and environment of one test, undone afterwards ----------------------------------------------------

// The handler for mailto URLs. Windows reads the current user's HKCU\Software\Classes first; Wine 8's shell reads
// only the machine's classes (a per-user handler was seen to be ignored), so the test replaces the machine's command
// and puts the previous one back.
class MailtoHandler {
public:
    // The old command is read in the initialiser, before the body overwrites it. Handlers can
    // therefore be nested: a local one in a test remembers the fixture's recorder command, puts it
    // back when the test body ends, and the fixture's own handler then restores the machine's.
    explicit MailtoHandler(const std::wstring& exePath)
        : previous_(ReadDefaultValue(HKEY_LOCAL_MACHINE, kMailtoCommand)) {
        WriteText(HKEY_LOCAL_MACHINE, kMailtoKey, L"URL Protocol", L"");
        // Both parts are quoted, because the program's folder may contain blanks and the URL has
        // to arrive as one argument.
        WriteText(HKEY_LOCAL_MACHINE, kMailtoCommand, nullptr, L"\"" + exePath + L"\" \"%1\"");
    }
    MailtoHandler(const MailtoHandler&) = delete;
    MailtoHandler& operator=(const MailtoHandler&) = delete;
    ~MailtoHandler() { WriteText(HKEY_LOCAL_MACHINE, kMailtoCommand, nullptr, previous_); }

private:
    std::wstring previous_;
};

using Record = std::multimap<std::string, std::string>;

// Splits at the first equals sign, so a value may contain more of them: "subject=a=b" gives the
// key "subject" and the value "a=b". Lines without one are passed over, and a missing file gives
// an empty record, on which the lookups report no values.
Record ReadRecord(const std::wstring& path) {
    Record record;
    std::istringstream lines(ReadFileBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            record.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return record;
}

// A multimap keeps equal keys in the order they were inserted, here the order of the lines in the
// file. The tests depend on it when they compare attachment names and sizes as ordered lists.
std::vector<std::string> All(const Record& record, const std::string& key) {
    std::vector<std::string> values;
    for (auto [it, end] = record.equal_range(key); it != end; ++it) {
        values.push_back(it->second);
    }
    return values;
}

// For a key that must occur exactly once. If it is absent or repeated the result is a text such as
// "<0 values>" or "<2 values>", so the comparison fails and its message shows the reason.
std::string One(const Record& record, const std::string& key) {
    const std::vector<std::string> values = All(record, key);
    return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " values>";
}

// --- Fixture: a work folder with a report file, the recording mail program and mailto handler -----------------

class CrashSendTest : public ::testing::Test {
protected:
    // The folder carries the process id, so two runs at the same time do not share files. The
    // record paths are set here but reach the recorders only through UseRecords.
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"sigilbox-crashsend-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        reportPath_ = folder_ + L"\\bugreport.txt";
        screenshotPath_ = folder_ + L"\\screenshot.png";
        mapiRecord_ = folder_ + L"\\mapi.txt";
        mailtoRecord_ = folder_ + L"\\mailto.txt";
        std::string report = "Fehler-Report\r\nAnwendung: Sigilbox.exe\r\nAusnahme: EAccessViolation bei 0040A1B2\r\n";
        // The 200 lines bring the report above 13,000 bytes, so comparing the attachment with
        // report_ would show a copy that was cut short.
        for (int i = 0; i < 200; ++i) {
            report += "Aufrufstapel " + std::to_string(i) + ": TSigilboxMainForm.ButtonKopierenClick (Zeile 42)\r\n";
        }
        report_ = report;
        WriteFileBytes(reportPath_, report_);
        // The explicit length counts eight signature bytes and nine of text, the "17" that the
        // attachment size is compared with. It is no decodable picture, which is enough where the
        // file just travels along; AssistantTest replaces it with a real one.
        WriteFileBytes(screenshotPath_, std::string("\x89PNG\r\n\x1A\n-picture-", 17));
        RegDeleteTreeW(HKEY_CURRENT_USER, kContactKey);
    }

    // RemoveDirectoryW removes only an empty folder, so a file a test leaves there has to be in
    // this list; add the name when a test starts writing another one. The registry and environment
    // members undo their changes later, in their destructors.
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kContactKey);
        // The files ending in .0 and .1 are the recorder's copies of the first and second
        // attachment.
        for (const wchar_t* name : {L"bugreport.txt", L"screenshot.png", L"mapi.txt", L"mapi.txt.0", L"mapi.txt.1",
                                    L"mailto.txt", L"shot.png"}) {
            DeleteFileW((folder_ + L"\\" + name).c_str());
        }
        RemoveDirectoryW(folder_.c_str());
    }

    // The usual mail, for a test to alter before sending. Only the report is marked with `true` as
    // the report; the screenshot is a plain attachment. The report's path stays in deleteAfterMapi
    // even without attachments, so a test can show that the report is kept because it was not
    // attached, not because no path was given.
    MailJob Job(bool withAttachments = true) const {
        MailJob job;
        job.mail.recipient = u"fehler@tarnwick.example";
        job.mail.subject = u"Fehler-Report";
        job.mail.text = u"Bitte den angehängten Fehlerreport beachten";
        if (withAttachments) {
            job.mail.attachments = {{ToU16(reportPath_), u"bugreport.txt", true},
                                    {ToU16(screenshotPath_), u"screenshot.png"}};
        }
        job.mail.mailtoUrl = u"mailto:fehler@tarnwick.example?subject=Fehler-Report&body=Zeile%201%0D%0AZeile%202";
        job.mail.deleteAfterMapi = ToU16(reportPath_);
        job.removeSentReports = RemoveSentReports;
        return job;
    }

    // Filled by Send in the order the steps are announced and not cleared between two calls, so a
    // test that sends twice would find the steps of both.
    std::vector<MailStep> steps_;
    MailOutcome Send(const MailJob& job) {
        return SendReportMail(job, [this](MailStep step) { steps_.push_back(step); });
    }

    std::wstring folder_;
    std::wstring reportPath_;
    std::wstring screenshotPath_;
    std::wstring mapiRecord_;
    std::wstring mailtoRecord_;
    std::string report_;
    // These members are built before SetUp and destroyed after TearDown, and GoogleTest makes a
    // new fixture for each test, so the mail program and handler are registered and put back
    // around every single test.
    DefaultMailClient mailClient_{ExeDirectory() + L"\\mapi_recorder.dll"};
    MailtoHandler mailto_{ExeDirectory() + L"\\mailto_recorder.exe"};
    // No path is known yet when the members are built, since folder_ is set in SetUp. UseRecords
    // fills in both record variables afterwards.
    EnvironmentVariable mapiRecordVariable_{L"SIGILBOX_MAPI_RECORD", L""};
    // What the recording provider answers. Success is the starting point; a test sets "abort" for
    // a user who closes the mail, or "fail" to push the sender on to the mailto way.
    EnvironmentVariable mapiResult_{L"SIGILBOX_MAPI_RESULT", L"success"};
    EnvironmentVariable mailtoRecordVariable_{L"SIGILBOX_MAILTO_RECORD", L""};

    // To be called at the start of a test that looks at a record, before anything is sent: until
    // then the recorders have not been told where to write.
    void UseRecords() {
        mapiRecordVariable_.Set(mapiRecord_);
        mailtoRecordVariable_.Set(mailtoRecord_);
    }
};

// --- MAPI and mailto --------------------------------------------------------------------------------------------

TEST_F(CrashSendTest, MapiGetsRecipientSubjectTextAndBothAttachmentsThenTheReportIsDeleted) {
    UseRecords();
    EXPECT_EQ(Send(Job()), MailOutcome::SentViaMapi);
    const Record record = ReadRecord(mapiRecord_);
    EXPECT_EQ(One(record, "entry"), "MAPISendMailW");
    // MAPI_DIALOG shows the mail to the user before it goes out, and MAPI_LOGON_UI lets the mail
    // program ask for a logon. Comparing the whole number also notices a flag that was added.
    EXPECT_EQ(One(record, "flags"), std::to_string(MAPI_DIALOG | MAPI_LOGON_UI));
    EXPECT_EQ(One(record, "recipient.class"), "1"); // MAPI_TO
    EXPECT_EQ(One(record, "recipient.name"), "fehler@tarnwick.example");
    EXPECT_EQ(One(record, "recipient.address"), "SMTP:fehler@tarnwick.example");
    EXPECT_EQ(One(record, "subject"), "Fehler-Report");
    // The comparison is byte for byte, so the umlaut must be UTF-8 both in this source and in the
    // record.
    EXPECT_EQ(One(record, "text"), "Bitte den angehängten Fehlerreport beachten");
    EXPECT_EQ(All(record, "attachment.name"), (std::vector<std::string>{"bugreport.txt", "screenshot.png"}));
    EXPECT_EQ(All(record, "attachment.size"), (std::vector<std::string>{std::to_string(report_.size()), "17"}));
    EXPECT_EQ(ReadFileBytes(mapiRecord_ + L".0"), report_) << "the whole report file goes along";
    EXPECT_FALSE(FileExists(reportPath_)) << "deleted after a MAPI mail with attachments";
    EXPECT_FALSE(FileExists(mailtoRecord_)) << "no second way after MAPI success";
    // The exact list fixes the order of the steps as well as their number; a step announced twice
    // would fail here.
    EXPECT_EQ(steps_, (std::vector<MailStep>{MailStep::PrepareAttachments, MailStep::SendMail, MailStep::Finish}));
}

// A report stored while the mail program had the mail open (after it read the attachment) did not go out: it stays,
// and only what went out leaves the file.
TEST_F(CrashSendTest, AReportStoredWhileTheMailIsOpenStaysAfterTheMailWentOut) {
    UseRecords();
    // This block is both what the provider is told to append while the mail is open and what must
    // remain afterwards. Removing the whole file would lose it, and leaving the file alone would
    // keep report_ in front of it; the last check tells both from the right result.
    const std::string later =
        StoreReport("", "later", "exception message  : stored meanwhile\r\n", StoreMode::NewOccurrence, 100000).content;
    EnvironmentVariable append{L"SIGILBOX_MAPI_APPEND", Utf8ToWide(later)};
    EXPECT_EQ(Send(Job()), MailOutcome::SentViaMapi);
    EXPECT_EQ(ReadFileBytes(mapiRecord_ + L".0"), report_) << "what went out";
    EXPECT_EQ(ReadFileBytes(reportPath_), later) << "what was stored since";
}

TEST_F(CrashSendTest, MapiMailWithoutTheReportAttachedKeepsTheReport) {
    UseRecords();
    EXPECT_EQ(Send(Job(false)), MailOutcome::SentViaMapi);
    EXPECT_TRUE(All(ReadRecord(mapiRecord_), "attachment.name").empty());
    EXPECT_TRUE(FileExists(reportPath_));

    // Takes the first mail's entries out of the way, so the names found below can come only from
    // the second mail.
    DeleteFileW(mapiRecord_.c_str());
    // A mail can have an attachment and still not carry the report. The path in deleteAfterMapi is
    // set here too, so an attachment list that is not empty must not be reason enough to delete
    // the report.
    MailJob screenshotOnly = Job(false);
    screenshotOnly.mail.attachments = {{ToU16(screenshotPath_), u"screenshot.png"}};
    EXPECT_EQ(Send(screenshotOnly), MailOutcome::SentViaMapi);
    EXPECT_EQ(All(ReadRecord(mapiRecord_), "attachment.name"), std::vector<std::string>{"screenshot.png"});
    EXPECT_TRUE(FileExists(reportPath_)) << "a report that was not attached must not be deleted";
}

TEST_F(CrashSendTest, UserCancelInTheMailProgramSendsNothingElse) {
    UseRecords();
    // An abort is the user's decision and an outcome of its own. Unlike "fail", it must not lead
    // on to the mailto program, which would put a second mail in front of a user who has just
    // declined the first.
    mapiResult_.Set(L"abort");
    EXPECT_EQ(Send(Job()), MailOutcome::UserCancelled);
    EXPECT_EQ(One(ReadRecord(mapiRecord_), "entry"), "MAPISendMailW");
    Sleep(300); // a wrongly started mailto handler would have written by now
    EXPECT_FALSE(FileExists(mailtoRecord_));
    EXPECT_TRUE(FileExists(reportPath_));
}

TEST_F(CrashSendTest, MapiFailureOpensTheMailtoProgram) {
    UseRecords();
    mapiResult_.Set(L"fail");
    EXPECT_EQ(Send(Job()), MailOutcome::OpenedMailto);
    // The handler is a process of its own and may write after Send has returned. Waiting for
    // content rather than for the file avoids reading it between its creation and the write.
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(mailtoRecord_).empty(); }));
    EXPECT_EQ(ReadFileBytes(mailtoRecord_),
              "mailto:fehler@tarnwick.example?subject=Fehler-Report&body=Zeile%201%0D%0AZeile%202");
    EXPECT_TRUE(FileExists(reportPath_)) << "the report stays when it went only as mail text";
}

// Longer than MAX_PATH: a plain ShellExecuteW crashed inside Wine's PATH search with such a URL. Kept under the
// 1024 characters to which Wine's shell cuts a handler's whole command line (Windows takes the full 2000).
TEST_F(CrashSendTest, MailtoProgramGetsALongUrlWhole) {
    UseRecords();
    mapiResult_.Set(L"fail");
    MailJob job = Job();
    job.mail.mailtoUrl = u"mailto:fehler@tarnwick.example?subject=Fehler-Report&body=";
    // The beginning has 58 characters and each round adds 24, so the loop stops after 36 rounds at
    // 922. That is well above the 260 of MAX_PATH and leaves about 100 characters below 1024 for
    // the handler's quoted path.
    while (job.mail.mailtoUrl.size() < 900) {
        job.mail.mailtoUrl += u"Zeile%20mit%20Text%0D%0A";
    }
    EXPECT_EQ(Send(job), MailOutcome::OpenedMailto);
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(mailtoRecord_).empty(); }));
    EXPECT_EQ(ReadFileBytes(mailtoRecord_), Utf8(ToWide(job.mail.mailtoUrl)));
}

TEST_F(CrashSendTest, NeitherWayWorks) {
    UseRecords();
    mapiResult_.Set(L"fail");
    // Replaces the fixture's recorder for this test; its destructor puts the recorder's command
    // back. With MAPI set to fail as well, both ways are closed, and the report has to stay
    // because it went nowhere.
    MailtoHandler missing(folder_ + L"\\no-such-mail-program.exe");
    EXPECT_EQ(Send(Job()), MailOutcome::Failed);
    EXPECT_TRUE(FileExists(reportPath_));
}

TEST_F(CrashSendTest, MailProgramWithoutTheWideEntryGetsTheAnsiCall) {
    UseRecords();
    MailJob job = Job();
    // Named in the job itself, so this library is used although the fixture has registered the
    // other recorder as the default mail program. The entry "MAPISendMail" in the record proves
    // which one was called.
    job.mapiLibrary = ExeDirectory() + L"\\mapi_recorder_ansi.dll";
    EXPECT_EQ(Send(job), MailOutcome::SentViaMapi);
    const Record record = ReadRecord(mapiRecord_);
    EXPECT_EQ(One(record, "entry"), "MAPISendMail");
    EXPECT_EQ(One(record, "recipient.address"), "SMTP:fehler@tarnwick.example");
    EXPECT_EQ(One(record, "text"), "Bitte den angehängten Fehlerreport beachten");
    EXPECT_EQ(All(record, "attachment.name"), (std::vector<std::string>{"bugreport.txt", "screenshot.png"}));
    EXPECT_EQ(ReadFileBytes(mapiRecord_ + L".0"), report_);
}

// MailBody asks the reader to look at the attached report; without the report file the mail carries the report.
TEST_F(CrashSendTest, MailTextPointsToTheReportOnlyWhenItIsAttached) {
    UseRecords();
    // reportWritten says whether the file exists when the mail is sent, reportAttached whether the
    // job lists it. The middle case has it listed but not on disk, and must be treated like a mail
    // without the report.
    struct Case {
        const char* name;
        bool reportWritten;
        bool reportAttached;
        const char* text;
    };
    const Case cases[] = {
        {"attached", true, true, "Bitte den angehängten Fehlerreport beachten"},
        {"report file not written", false, true, "Kontakt, dann der Fehler-Report"},
        {"report not attached", true, false, "Kontakt, dann der Fehler-Report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is read once per case, so it must hold just that case's mail.
        DeleteFileW(mapiRecord_.c_str());
        // Written anew in each round, because the mail with the report attached deletes the file,
        // and the last case needs it present to show that being listed is what counts.
        WriteFileBytes(reportPath_, report_);
        if (!c.reportWritten) {
            DeleteFileW(reportPath_.c_str());
        }
        MailJob job = Job(c.reportAttached);
        job.mail.textWithoutReport = u"Kontakt, dann der Fehler-Report";
        EXPECT_EQ(Send(job), MailOutcome::SentViaMapi);
        EXPECT_EQ(One(ReadRecord(mapiRecord_), "text"), c.text);
    }
}

// A popup window that stays above every normal window, like the error dialog; `owner` makes it an owned one.
UniqueWindow TopmostWindow(HWND owner = nullptr) {
    // An owned window stays above its owner without a topmost style of its own, so the style is
    // set only for the unowned one. Neither window is shown, as WS_VISIBLE is left out; the test
    // reads the style and does not look at the screen.
    return UniqueWindow(CreateWindowExW(owner == nullptr ? WS_EX_TOPMOST : 0, L"STATIC", L"Fehler", WS_POPUP, 0, 0, 50,
                                        50, owner, nullptr, GetModuleHandleW(nullptr), nullptr));
}

bool IsTopmost(HWND window) {
    // Windows keeps this bit up to date when SetWindowPos moves a window into or out of the
    // topmost group, so it gives the present state and not the one at creation.
    return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

TEST_F(CrashSendTest, TheMailProgramComesUpInFrontOfTheErrorDialog) {
    UseRecords();
    const UniqueWindow dialog = TopmostWindow();
    const UniqueWindow assistant = TopmostWindow(dialog.get());
    ASSERT_TRUE(IsTopmost(dialog.get()));
    // The job may name the dialog itself or a window it owns, as the assistant is. In both rounds
    // the dialog at the root must lose its topmost place, or it would cover the mail program.
    for (HWND parent : {dialog.get(), assistant.get()}) {
        // The first round has taken the topmost style away; without setting it again the second
        // round would pass without testing anything.
        SetWindowPos(dialog.get(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        MailJob job = Job();
        job.parent = parent;
        EXPECT_EQ(Send(job), MailOutcome::SentViaMapi);
        EXPECT_FALSE(IsTopmost(dialog.get())) << (parent == dialog.get() ? "the dialog" : "an owned window");
    }
}

// --- Background sending -----------------------------------------------------------------------------------------

LONG FontHeightOf(HWND window) {
    // The height is negative when a font was asked for by character height, hence the absolute
    // value. A control that was given no font leaves the structure zeroed and yields 0.
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return std::abs(font.lfHeight);
}

// Searches by class alone, so it does not depend on the title. Several tests also take the null
// result as the sign that sending has ended.
HWND FindProgressWindow() {
    return FindWindowW(kSendProgressClass, nullptr);
}

// A visible dialog (message box) of this process.
BOOL CALLBACK FindOwnDialog(HWND window, LPARAM found) {
    // The process id keeps the search from closing a message box of some other program. "#32770"
    // is the system's class for dialogs, which message boxes share, and the visibility test passes
    // over a box still being built. Returning FALSE ends the enumeration at the first match.
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (pid == GetCurrentProcessId() && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// A modal message box runs its own loop on the thread that shows it, so a second thread waits for it, keeps its text
// in `shown` and closes it with OK. Join the thread before reading `shown`.
std::thread AnswerOwnMessageBox(std::wstring& shown, std::chrono::milliseconds timeout = 10s) {
    // `shown` is captured by reference and has to outlive the thread, while `timeout` is copied.
    // If no box appears in time the text stays as it was, and the comparison in the test fails.
    return std::thread([&shown, timeout] {
        HWND box = nullptr;
        WaitUntil(
            [&] {
                EnumWindows(FindOwnDialog, reinterpret_cast<LPARAM>(&box));
                return box != nullptr;
            },
            timeout);
        if (box != nullptr) {
            wchar_t buffer[512] = {};
            GetDlgItemTextW(box, 65535, buffer, 512);
            // Stored before the OK is posted, since the box and its text are gone once it is
            // handled. Posting returns at once and does not tie this thread to the box's loop.
            shown = buffer;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
}

// Takes the job by value and moves it into the result. The title and the failure message are
// compared word for word in the tests, so change them in both places.
BackgroundSend SendWithTexts(MailJob job) {
    BackgroundSend send;
    send.job = std::move(job);
    send.title = L"Fehler-Report wird gesendet...";
    send.prepareText = L"Bereite Anhänge vor...";
    send.sendText = L"Sende Mail...";
    send.finishText = L"Beende...";
    send.failMessage = L"Der Fehler-Report konnte nicht gesendet werden.";
    send.failCaption = L"CrashSendTest.exe";
    return send;
}

TEST_F(CrashSendTest, FailureMessageFollowsTheProgressWindow) {
    UseRecords();
    mapiResult_.Set(L"fail");
    MailtoHandler missing(folder_ + L"\\no-such-mail-program.exe");
    StartBackgroundSend(SendWithTexts(Job()));
    // Nothing has been pumped since the start, so the worker's messages are still waiting and the
    // progress window cannot have closed yet. With a PumpUntil in between, a quick failure could
    // remove it before it is found.
    HWND progress = FindProgressWindow();
    ASSERT_NE(progress, nullptr);
    wchar_t title[128] = {};
    GetWindowTextW(progress, title, 128);
    EXPECT_STREQ(title, L"Fehler-Report wird gesendet...");

    // The failure message box runs its own modal loop on this thread; a watcher reads and closes it.
    std::wstring shown;
    // The watcher must be running before the pump: the box opens inside DispatchMessageW and holds
    // this thread, so PumpUntil returns only after the watcher has pressed OK. Joining it then
    // makes `shown` ready to read.
    std::thread watcher = AnswerOwnMessageBox(shown);
    EXPECT_TRUE(PumpUntil([&] { return FindProgressWindow() == nullptr; }));
    watcher.join();
    EXPECT_EQ(shown, L"Der Fehler-Report konnte nicht gesendet werden.");
    EXPECT_TRUE(FileExists(reportPath_));
}

// Wine sends no WM_DPICHANGED: sent here as Windows would for a monitor at 144 dpi, before the window on this
// thread has seen the worker's first message.
TEST_F(CrashSendTest, TheProgressWindowFollowsAChangeOfDpi) {
    UseRecords();
    mapiResult_.Set(L"fail");
    MailtoHandler missing(folder_ + L"\\no-such-mail-program.exe");
    StartBackgroundSend(SendWithTexts(Job()));
    const HWND progress = FindProgressWindow();
    ASSERT_NE(progress, nullptr);
    // The window's first child is the text of the current step.
    const HWND step = GetWindow(progress, GW_CHILD);
    const LONG font = FontHeightOf(step);
    RECT frame{};
    GetWindowRect(progress, &frame);
    RECT before{};
    GetWindowRect(step, &before);
    // The corner stays and the size grows by 144/96, in whole pixels: a width of 301 becomes 451.
    const RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
                         frame.top + (frame.bottom - frame.top) * 3 / 2};
    // The window belongs to this thread, so the call runs its procedure directly and the new
    // layout is complete on return. No pumping is needed, which also keeps the worker's messages
    // out of the measurement.
    SendMessageW(progress, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(progress, &now);
    EXPECT_TRUE(EqualRect(&now, &suggested)) << "the suggested place is taken";
    EXPECT_NEAR(FontHeightOf(step), font * 3 / 2, 1);
    RECT after{};
    GetWindowRect(step, &after);
    // Measured from the window's outer edge, so the frame counts as part of the margin. A margin
    // of 15 should become 22, and 20 to 24 are accepted.
    EXPECT_NEAR(after.left - now.left, (before.left - frame.left) * 3 / 2, 2) << "the margin grows with the dpi";
    EXPECT_NEAR(after.right - after.left, (before.right - before.left) * 3 / 2, 3);

    // The send was set up to fail both ways, so it ends in a message box here too. Unless it is
    // answered, the pump below would not come back.
    std::wstring shown;
    std::thread watcher = AnswerOwnMessageBox(shown);
    EXPECT_TRUE(PumpUntil([&] { return FindProgressWindow() == nullptr; }));
    watcher.join();
}

// Each step's text, as the shipped settings word it, shows whole in the progress window at the session's dpi: put in
// turn where the window shows its steps, before this thread has seen the worker's first message.
TEST_F(CrashSendTest, EveryCaptionOfTheProgressWindowShowsWhole) {
    UseRecords();
    const SendTexts shipped = SendTextsOf(CrashSettings{});
    // This send succeeds, so no message box has to be answered. Its own step texts do not matter:
    // they are overwritten below with the shipped ones.
    StartBackgroundSend(SendWithTexts(Job()));
    const HWND progress = FindProgressWindow();
    ASSERT_NE(progress, nullptr);
    SCOPED_TRACE("at " + std::to_string(test::SessionDpi()) + " dpi");
    for (const std::u16string& step : {shipped.prepare, shipped.send, shipped.finish}) {
        SetWindowTextW(GetWindow(progress, GW_CHILD), ToWide(step).c_str());
        const test::CaptionFindings findings = test::FindCutCaptions(progress);
        // Exactly one caption must have been measured. Without this a check that found nothing to
        // measure would report no cut text and pass.
        EXPECT_EQ(findings.measured, 1) << Utf8(ToWide(step));
        for (const std::string& cut : findings.cuts) {
            ADD_FAILURE() << cut;
        }
    }
    // Lets the send finish before the fixture removes the files it works with, and before the next
    // test looks for a progress window.
    EXPECT_TRUE(PumpUntil([&] { return FindProgressWindow() == nullptr; }));
}

// --- Screenshot -------------------------------------------------------------------------------------------------

std::set<COLORREF> ScreenColours(const RECT& area) {
    // Reads what is on the screen rather than what a window would draw, so the area must not be
    // covered. The right and bottom edges are outside the area, as usual for a RECT.
    HDC screen = GetDC(nullptr);
    std::set<COLORREF> colours;
    for (LONG y = area.top; y < area.bottom; y += 1) {
        for (LONG x = area.left; x < area.right; x += 1) {
            colours.insert(GetPixel(screen, x, y));
        }
    }
    ReleaseDC(nullptr, screen);
    return colours;
}

TEST_F(CrashSendTest, ScreenshotBlanksTheProgramsOwnEdits) {
    // Topmost, so that no other window lies over the area whose colours are read from the screen
    // and from the picture.
    HWND frame = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 60, 60, 420, 140,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"Geheim#Passwort!42", WS_CHILD | WS_VISIBLE, 20, 20, 300,
                                32, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"Sichtbarer Text", WS_CHILD | WS_VISIBLE, 20, 80, 300, 24, frame,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr) << "frame " << frame << " error " << GetLastError();
    // The condition is never true: this simply handles messages for 300 ms so that the new windows
    // get painted. The false it returns is expected.
    PumpUntil([] { return false; }, 300ms);
    RECT editArea{};
    RECT labelArea{};
    GetWindowRect(edit, &editArea);
    GetWindowRect(label, &labelArea);
    // Proves that the text really was visible. Without it, an edit that had not been painted would
    // look blanked in the picture, and the test would show nothing.
    ASSERT_GT(ScreenColours(editArea).size(), 2u) << "the password is on the screen before the screenshot";

    const std::wstring shot = folder_ + L"\\shot.png";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(TakeScreenshot(shot));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("take_screenshot_ms", static_cast<int>(took.count())); // shown with --gtest_output
    DestroyWindow(frame);
    const std::string bytes = ReadFileBytes(shot);
    const PngImage image = DecodePng(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The picture covers all monitors and begins at the virtual screen's corner, which is negative
    // when a monitor stands left of or above the primary one. With an origin of -1920, the screen
    // column 80 is column 2000 of the picture, so the origin is subtracted from each coordinate.
    const int originX = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int originY = GetSystemMetrics(SM_YVIRTUALSCREEN);
    ASSERT_EQ(image.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXVIRTUALSCREEN)));
    ASSERT_EQ(image.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYVIRTUALSCREEN)));
    auto coloursIn = [&](const RECT& area) {
        std::set<std::uint32_t> colours;
        for (LONG y = area.top - originY; y < area.bottom - originY; ++y) {
            for (LONG x = area.left - originX; x < area.right - originX; ++x) {
                // Four bytes per pixel in the order blue, green, red, alpha. They are packed as
                // 0xRRGGBB, while a COLORREF has red in its lowest byte; that is why the window
                // colour is rearranged below before the two are compared.
                const std::uint8_t* p = &image.bgra[(static_cast<std::size_t>(y) * image.width + x) * 4];
                colours.insert((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]);
            }
        }
        return colours;
    };
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const std::uint32_t windowColour = (GetRValue(window) << 16) | (GetGValue(window) << 8) | GetBValue(window);
    // One colour in the whole rectangle means that neither text nor border is left. The label next
    // to it must keep at least two colours, so blanking the entire window would fail as well.
    EXPECT_EQ(coloursIn(editArea), (std::set<std::uint32_t>{windowColour})) << "the edit, frame included, is blank";
    EXPECT_GT(coloursIn(labelArea).size(), 1u) << "other text stays readable";
}

// --- The assistant, driven from a second thread while its modal loop runs on the test's thread ----------------

namespace ids = assistant_ids;

// Asks a window of this process by message, so the thread that owns it has to be handling
// messages. Text beyond 511 characters is cut.
std::wstring TextOf(HWND window) {
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// Typing as the keyboard would: WM_CHAR per character, so the edit sends EN_CHANGE like for real input.
// Presses a push button as a click would: only while it is visible and enabled, through the notification its parent
// acts on. BM_CLICK sent from another thread fakes mouse messages, which Wine now and then drops.
void Press(HWND button) {
    // A hidden or disabled button is left alone without any report. The test notices through what
    // does not follow, such as the next page's heading. The message is sent, not posted, so the
    // parent has handled the press when this returns.
    if (IsWindowVisible(button) && IsWindowEnabled(button)) {
        SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    }
}

// The characters go in at the caret, so a second call continues the text: "anna@beispiel" and then
// ".de" make one address. Each message is handled before the next is sent, and the buttons' state
// can be checked right after the call.
void Type(HWND edit, std::wstring_view text) {
    for (const wchar_t c : text) {
        SendMessageW(edit, WM_CHAR, c, 0);
    }
}

void SaveWindowPicture(HWND window, const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"SIGILBOX_CRASHSEND_SHOTS", folder, MAX_PATH) == 0) {
        return; // pictures of the pages only when asked for
    }
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(400); // the assistant's thread paints in its own time
    RECT area{};
    GetWindowRect(window, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    // The negative height puts the top row first in memory, so the pixels can go to ReduceColours
    // in reading order without being turned over.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch. Flushing makes sure the BitBlt is finished
    // before the bits are read directly.
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    // The bits belong to the bitmap and disappear with DeleteObject, so they are copied first. The
    // bitmap is then taken out of the memory DC, because a selected bitmap cannot be deleted.
    const std::vector<std::uint32_t> copy(pixels, pixels + static_cast<std::size_t>(width) * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    const std::vector<std::uint8_t> png = EncodePalettePng(ReduceColours(copy, width, height));
    WriteFileBytes(std::wstring(folder) + L"\\" + name, std::string(png.begin(), png.end()));
}

// What the driver saw; checked on the test's thread (GoogleTest assertions stay on one thread).
struct Observations {
    // The texts of the conditions that did not hold, in order. Check lets the driver go on after a
    // failure, so it still reaches the press that closes the assistant; ReportFailures turns the
    // texts into test failures once Run has joined the driver.
    std::vector<std::string> problems;
    void Check(bool condition, const std::string& what) {
        if (!condition) {
            problems.push_back(what);
        }
    }
    void ReportFailures() const {
        for (const std::string& problem : problems) {
            ADD_FAILURE() << problem;
        }
    }
};

class AssistantTest : public CrashSendTest {
protected:
    // The base comes first, since it sets the paths and writes the placeholder picture that is
    // replaced here.
    void SetUp() override {
        CrashSendTest::SetUp();
        // A real picture for the screenshot page.
        PaletteImage image{64, 48, {{255, 255, 255}, {0, 80, 160}}, std::vector<std::uint8_t>(64 * 48)};
        // Stripes eight pixels wide: indices 0 to 7 get colour 0 and 8 to 15 colour 1. A row of 64
        // holds eight stripes, an even number, so the next row starts with colour 0 again and the
        // stripes run straight down.
        for (std::size_t i = 0; i < image.indices.size(); ++i) {
            image.indices[i] = static_cast<std::uint8_t>((i / 8) % 2);
        }
        const std::vector<std::uint8_t> png = EncodePalettePng(image);
        WriteFileBytes(screenshotPath_, std::string(png.begin(), png.end()));
        pictureSize_ = png.size();
        settings_ = CrashSettings::FromResourceText("MailAddr = \"fehler@tarnwick.example\"\n"
                                                    "MailSubj = \"Fehler-Report\"\n"
                                                    "MailBody = \"Bitte den angehängten Fehlerreport beachten\"\n");
        // Stops the test here if the settings text was not taken, instead of letting the later
        // checks fail on a different address or subject.
        ASSERT_TRUE(settings_.UsedResource());
    }

    // Built by Run for each assistant. It points to members of the fixture, and it takes owner_
    // and startSend_ as they are at that moment, so a test has to set them before it calls Run.
    SendAssistantArgs Args() {
        SendAssistantArgs args;
        args.settings = &settings_;
        args.bugReportPath = reportPath_;
        args.screenshotPath = screenshotPath_;
        args.owner = owner_;
        // Plays the part of the crash reporter: it keeps what the user entered, counts the call
        // and returns the report text for the mail. The count lets a cancelled run prove that
        // nothing was handed over.
        args.addToReport = [this](const ReportAdditions& additions) {
            if (faultInAddToReport_) {
                throw std::runtime_error("fault while the entries go into the report");
            }
            additions_ = additions;
            ++addCalls_;
            return reportText_;
        };
        args.removeSentReports = RemoveSentReports; // as the crash reporter hands it over
        // Left empty, the assistant sends for real and the recorders see the mail. A test that
        // wants the finished job itself puts in a function that keeps it.
        args.startSend = startSend_;
        return args;
    }

    // Runs the assistant on this thread while `drive` works it from another; then waits for sending to end.
    Observations Run(const std::function<void(Observations&)>& drive) {
        Observations seen;
        // The driver must not find the previous test's window while that one is still going away.
        if (!PumpUntil([] { return FindWindowW(ids::kWindowClass, nullptr) == nullptr; })) {
            seen.problems.push_back("an earlier assistant is still open");
        }
        std::atomic<bool> driverDone{false};
        // Started before the assistant, because RunSendAssistant keeps this thread in its modal
        // loop until the window has closed. The driver waits for the window to be visible and then
        // works it from outside.
        std::thread driver([&] {
            HWND window = nullptr;
            if (WaitUntil([&] {
                    window = FindWindowW(ids::kWindowClass, nullptr);
                    return window != nullptr && IsWindowVisible(window);
                })) {
                // Set before `drive` runs, as Item, Button and Heading look their controls up
                // through it.
                assistant_ = window;
                drive(seen);
                // A drive that went wrong can leave the assistant open: close it so the test fails instead of
                // hanging in RunSendAssistant.
                if (!WaitUntil([&] { return !IsWindow(window); }, 5s)) {
                    seen.problems.push_back("the assistant was still open when the driver finished");
                    PostMessageW(window, WM_CLOSE, 0, 0);
                }
            } else {
                seen.problems.push_back("the assistant did not appear");
            }
            // Set whichever way the driver went, also when no window appeared, so the pump below
            // does not sit out its 30 seconds.
            driverDone = true;
        });
        const SendAssistantArgs args = Args();
        RunSendAssistant(args);
        // The driver sends messages to windows of this thread: keep pumping until it is done, or a driver still
        // busy when the assistant has closed would wait for this thread forever.
        if (!PumpUntil([&] { return driverDone.load(); }, 30s)) {
            seen.problems.push_back("the driver did not finish");
        }
        driver.join();
        // Mail goes out in the background after the assistant has closed. When the progress window
        // is gone the records and the report file have reached their final state, so callers may
        // check them straight after Run.
        PumpUntil([] { return FindWindowW(kSendProgressClass, nullptr) == nullptr; });
        return seen;
    }

    // The index counts the controls of the page now showing. Contact: name label, name edit,
    // address label, address edit, remember box. Details: label, edit. Screenshot: attach box,
    // picture, hint. The same index is a different control on the next page, so look it up again
    // after the heading has changed.
    HWND Item(int index) const { return GetDlgItem(assistant_, ids::kFirstItem + index); }
    HWND Button(int id) const { return GetDlgItem(assistant_, id); }
    std::wstring Heading() const { return TextOf(GetDlgItem(assistant_, ids::kHeading)); }
    bool WaitForHeading(const std::wstring& heading) const {
        return WaitUntil([&] { return Heading() == heading; }, 5s);
    }

    // The least the assistant accepts, an address and `details`, up to the screenshot page.
    void ReachScreenshotPage(Observations& check, const std::wstring& details) {
        // Item 3 of the contact page is the address. The name stays empty and the remember box
        // unticked, so a test that comes this way adds one header line and leaves nothing in the
        // registry.
        Type(Item(3), L"anna@example.com");
        Press(Button(ids::kContinue));
        check.Check(WaitForHeading(L"Fehler-Details"), "details page follows");
        Type(Item(1), details);
        Press(Button(ids::kContinue));
        check.Check(WaitForHeading(L"Screenshot Konfiguration"), "screenshot page follows");
    }

    // As ReachScreenshotPage, finished with "Weiter" on the last page.
    void WalkAllPages(Observations& check) {
        ReachScreenshotPage(check, L"Beim Kopieren.");
        Press(Button(ids::kContinue));
    }

    CrashSettings settings_;
    std::wstring reportText_ = L"Fehler-Report\r\nmit Kontakt";
    std::function<void(BackgroundSend)> startSend_;
    HWND owner_ = nullptr;
    std::size_t pictureSize_ = 0;
    HWND assistant_ = nullptr;
    ReportAdditions additions_;
    int addCalls_ = 0;
    bool faultInAddToReport_ = false;
};

// png_editor.exe as the program of the "edit" verb of .png files, for the length of a test.
class PngEditor {
public:
    // The present class of .png is read first, then the extension is pointed at a class that
    // exists just for the test. The verb hangs on that class, so the commands of the real one are
    // not touched.
    PngEditor() : previous_(ReadDefaultValue(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.png")) {
        WriteText(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.png", nullptr, L"SigilboxTestPng");
        WriteText(HKEY_LOCAL_MACHINE, L"Software\\Classes\\SigilboxTestPng\\shell\\edit\\command", nullptr,
                  L"\"" + ExeDirectory() + L"\\png_editor.exe\" \"%1\"");
    }
    PngEditor(const PngEditor&) = delete;
    PngEditor& operator=(const PngEditor&) = delete;
    ~PngEditor() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\SigilboxTestPng");
        // Without a class before, the extension's key is removed again; otherwise its old class
        // name goes back.
        if (previous_.empty()) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.png");
        } else {
            WriteText(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.png", nullptr, previous_);
        }
    }

private:
    std::wstring previous_;
};

// Looks at the screen and not at the window's own drawing, so it shows what the user would see,
// and the middle of the window must not be covered.
COLORREF ScreenPixelAtCentre(HWND window) {
    RECT area{};
    GetWindowRect(window, &area);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, (area.left + area.right) / 2, (area.top + area.bottom) / 2);
    ReleaseDC(nullptr, screen);
    return colour;
}

// Empty when the value does not exist, but also when it is not a string or does not fit into 256
// characters with its terminator. The size passed in is counted in bytes, not characters.
std::optional<std::wstring> RememberedValue(const wchar_t* name) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, kContactKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

TEST_F(AssistantTest, ThreePagesThenTheEntriesGoIntoTheReportAndTheMail) {
    UseRecords();
    const Observations seen = Run([&](Observations& check) {
        check.Check(TextOf(assistant_) == L"Send Assistant", "window title");
        check.Check(Heading() == L"Kontakt-Information", "contact heading");
        check.Check(TextOf(Button(ids::kContinue)) == L"Weiter" && TextOf(Button(ids::kSkip)) == L"Überspringen" &&
                        TextOf(Button(ids::kCancel)) == L"Abbrechen",
                    "button captions");
        check.Check(TextOf(Item(0)) == L"Ihr Name:" && TextOf(Item(2)) == L"Ihre E-Mail-Adresse:" &&
                        TextOf(Item(4)) == L"Einstellungen speichern",
                    "contact items in order");
        check.Check(!IsWindowEnabled(Button(ids::kSkip)), "skip disabled on the contact page");
        check.Check(SendMessageW(Item(4), BM_GETCHECK, 0, 0) == BST_UNCHECKED, "remember box starts unticked");
        check.Check(!IsWindowEnabled(Button(ids::kContinue)), "Weiter disabled without an address");
        Type(Item(1), L"Anna Beispiel");
        check.Check(!IsWindowEnabled(Button(ids::kContinue)), "a name alone is not enough");
        Type(Item(3), L"anna@beispiel");
        check.Check(!IsWindowEnabled(Button(ids::kContinue)), "Weiter disabled for an address without a dot");
        Type(Item(3), L".de");
        check.Check(IsWindowEnabled(Button(ids::kContinue)), "Weiter enabled for a valid address");
        SaveWindowPicture(assistant_, L"assistant-1-contact.png");
        SendMessageW(Item(4), BM_CLICK, 0, 0);
        Press(Button(ids::kContinue));

        check.Check(WaitForHeading(L"Fehler-Details"), "details page follows");
        check.Check(TextOf(Item(0)) == L"In welcher Situation trat der Fehler auf?", "details label");
        check.Check(IsWindowEnabled(Button(ids::kSkip)), "skip enabled on the details page");
        check.Check(!IsWindowEnabled(Button(ids::kContinue)), "details are required");
        // The blanks stay in the edit and the real words follow them, which is why the section
        // expected in the report begins with three blanks: the text goes in as it was typed.
        Type(Item(1), L"   ");
        check.Check(!IsWindowEnabled(Button(ids::kContinue)), "blanks are no details");
        Type(Item(1), L"Beim Kopieren des Passworts.");
        check.Check(IsWindowEnabled(Button(ids::kContinue)), "Weiter enabled with details");
        SaveWindowPicture(assistant_, L"assistant-2-details.png");
        Press(Button(ids::kContinue));

        check.Check(WaitForHeading(L"Screenshot Konfiguration"), "screenshot page follows");
        check.Check(TextOf(Item(0)) == L"Einen Screenshot an den Fehler-Report anhängen", "attach caption");
        check.Check(SendMessageW(Item(0), BM_GETCHECK, 0, 0) == BST_CHECKED, "attach box ticked");
        check.Check((GetWindowLongW(Item(1), GWL_STYLE) & WS_BORDER) != 0, "picture bordered");
        check.Check(TextOf(Item(2)) == L"(Klicken um den Screenshot zu bearbeiten)", "click hint");
        check.Check(!IsWindowEnabled(Button(ids::kSkip)), "skip disabled on the screenshot page");
        // The focus belongs to the assistant's thread, and GetFocus would see just the driver's
        // own. cbSize has to be set before the call or it fails.
        GUITHREADINFO gui{};
        gui.cbSize = sizeof(gui);
        GetGUIThreadInfo(GetWindowThreadProcessId(assistant_, nullptr), &gui);
        check.Check(gui.hwndFocus == Button(ids::kContinue), "Weiter has the focus on the screenshot page");
        SaveWindowPicture(assistant_, L"assistant-3-screenshot.png");
        Press(Button(ids::kContinue));
    });
    seen.ReportFailures();
    // Asserted, because the additions compared below mean nothing unless they were handed over
    // exactly once.
    ASSERT_EQ(addCalls_, 1);
    EXPECT_EQ(additions_.headerLines,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"contact name", L"Anna Beispiel"},
                                                                  {L"contact email", L"anna@beispiel.de"}}));
    EXPECT_EQ(additions_.sections, (std::vector<std::pair<std::wstring, std::wstring>>{
                                       {L"error details", L"   Beim Kopieren des Passworts."}}));
    const Record record = ReadRecord(mapiRecord_);
    EXPECT_EQ(One(record, "recipient.address"), "SMTP:fehler@tarnwick.example");
    EXPECT_EQ(One(record, "subject"), "Fehler-Report");
    EXPECT_EQ(One(record, "text"), "Bitte den angehängten Fehlerreport beachten");
    EXPECT_EQ(All(record, "attachment.name"), (std::vector<std::string>{"bugreport.txt", "screenshot.png"}));
    EXPECT_EQ(All(record, "attachment.size"),
              (std::vector<std::string>{std::to_string(report_.size()), std::to_string(pictureSize_)}));
    EXPECT_FALSE(FileExists(reportPath_));
    EXPECT_EQ(RememberedValue(L"ContactName"), L"Anna Beispiel");
    EXPECT_EQ(RememberedValue(L"ContactEmail"), L"anna@beispiel.de");
}

SIZE SizeOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Wine sends no WM_DPICHANGED: the driver sends it as Windows would for a monitor at 144 dpi. The page is laid
// out again at half as much again, with what the user typed kept.
TEST_F(AssistantTest, ADpiChangeLaysThePageOutAgainAndKeepsTheEntries) {
    const Observations seen = Run([&](Observations& check) {
        Type(Item(3), L"anna@example.com");
        const SIZE button = SizeOf(Button(ids::kContinue));
        const SIZE edit = SizeOf(Item(3));
        const LONG font = FontHeightOf(Item(3));
        RECT client{};
        GetClientRect(assistant_, &client);
        RECT frame{};
        GetWindowRect(assistant_, &frame);
        // The suggested rectangle is the unchanged frame, so the growth checked below must come
        // from the assistant's own layout and cannot be copied from the suggestion.
        SendMessageW(assistant_, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&frame));
        // Allows two pixels for rounding: 75 should become 112, and 110 to 114 pass. The controls
        // are looked up anew after the change, so the check also holds if the page builds them
        // again.
        const auto grewByHalf = [](LONG before, LONG after) { return std::abs(after - before * 3 / 2) <= 2; };
        check.Check(grewByHalf(button.cx, SizeOf(Button(ids::kContinue)).cx), "button width");
        check.Check(grewByHalf(button.cy, SizeOf(Button(ids::kContinue)).cy), "button height");
        check.Check(grewByHalf(edit.cx, SizeOf(Item(3)).cx), "edit width");
        check.Check(grewByHalf(font, FontHeightOf(Item(3))), "font height");
        RECT now{};
        GetClientRect(assistant_, &now);
        check.Check(grewByHalf(client.right, now.right), "client width");
        // The rows are as high as the new font's lines, which do not grow exactly by half.
        check.Check(now.bottom > client.bottom * 5 / 4, "client height");
        check.Check(TextOf(Item(3)) == L"anna@example.com", "the address typed before is still there");
        check.Check(IsWindowEnabled(Button(ids::kContinue)) != FALSE, "the page is still complete");
        Press(Button(ids::kCancel));
    });
    seen.ReportFailures();
}

// Every caption of each page shows whole at the session's dpi: the heading, the labels, the check box and the three
// buttons, each measured in its own font against what shows of it (CaptionCheck_win.h).
TEST_F(AssistantTest, EveryCaptionOfEveryPageShowsWhole) {
    const Observations seen = Run([&](Observations& check) {
        // The number of captions is checked along with the cuts, so a caption that is absent, or
        // that the check passed over, shows as a failure instead of as nothing cut.
        const auto checkPage = [&](const std::string& page, int captions) {
            const test::CaptionFindings findings = test::FindCutCaptions(assistant_);
            check.Check(findings.measured == captions,
                        page + ": " + std::to_string(findings.measured) + " captions measured");
            for (const std::string& cut : findings.cuts) {
                check.problems.push_back(page + ": " + cut);
            }
        };
        checkPage("contact page", 7); // heading, two labels, the check box, three buttons
        Type(Item(3), L"anna@example.com");
        Press(Button(ids::kContinue));
        check.Check(WaitForHeading(L"Fehler-Details"), "details page follows");
        // The heading, one label and the three buttons.
        checkPage("details page", 5);
        Type(Item(1), L"x");
        Press(Button(ids::kContinue));
        check.Check(WaitForHeading(L"Screenshot Konfiguration"), "screenshot page follows");
        // The heading, the attach box, the hint under the picture and the three buttons.
        checkPage("screenshot page", 6);
        Press(Button(ids::kCancel));
    });
    // Set on the test's thread, where ReportFailures raises the failures; a trace belongs to the
    // thread that made it and would not reach them from inside the driver.
    SCOPED_TRACE("at " + std::to_string(test::SessionDpi()) + " dpi");
    seen.ReportFailures();
}

TEST_F(AssistantTest, RememberedContactIsFilledInAndUntickingForgetsIt) {
    UseRecords();
    // Written after SetUp has cleared the key and before Run opens the assistant, as if an earlier
    // report had left them.
    WriteText(HKEY_CURRENT_USER, kContactKey, L"ContactName", L"Bernd");
    WriteText(HKEY_CURRENT_USER, kContactKey, L"ContactEmail", L"bernd@example.org");
    const Observations seen = Run([&](Observations& check) {
        check.Check(TextOf(Item(1)) == L"Bernd" && TextOf(Item(3)) == L"bernd@example.org", "filled in");
        check.Check(SendMessageW(Item(4), BM_GETCHECK, 0, 0) == BST_CHECKED, "remember box ticked");
        check.Check(IsWindowEnabled(Button(ids::kContinue)), "Weiter enabled for the remembered address");
        SendMessageW(Item(4), BM_CLICK, 0, 0);
        Press(Button(ids::kContinue));
        check.Check(WaitForHeading(L"Fehler-Details"), "details page follows");
        // Cancelled one page after the box was unticked: the remembered contact must be forgotten
        // even though no report goes out.
        Press(Button(ids::kCancel));
    });
    seen.ReportFailures();
    EXPECT_FALSE(RememberedValue(L"ContactName").has_value());
    EXPECT_FALSE(RememberedValue(L"ContactEmail").has_value());
    EXPECT_EQ(addCalls_, 0) << "cancelled: nothing goes into the report";
    EXPECT_FALSE(FileExists(mapiRecord_)) << "cancelled: nothing is sent";
    EXPECT_TRUE(FileExists(reportPath_));
}

TEST_F(AssistantTest, SkippingTheDetailsAndUntickingTheScreenshotLeaveThemOut) {
    UseRecords();
    const Observations seen = Run([&](Observations& check) {
        Type(Item(3), L"anna@example.com");
        Press(Button(ids::kContinue));
        check.Check(WaitForHeading(L"Fehler-Details"), "details page follows");
        // Text is typed on purpose before the page is skipped, so the test shows that skipping
        // drops what was entered and not merely that an empty field adds no section.
        Type(Item(1), L"wird übersprungen");
        Press(Button(ids::kSkip));
        check.Check(WaitForHeading(L"Screenshot Konfiguration"), "screenshot page follows");
        SendMessageW(Item(0), BM_CLICK, 0, 0);
        Press(Button(ids::kContinue));
    });
    seen.ReportFailures();
    // One line only: the name was left empty, and an empty name must not become a header line.
    EXPECT_EQ(additions_.headerLines,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"contact email", L"anna@example.com"}}));
    EXPECT_TRUE(additions_.sections.empty());
    EXPECT_EQ(All(ReadRecord(mapiRecord_), "attachment.name"), (std::vector<std::string>{"bugreport.txt"}));
    EXPECT_FALSE(RememberedValue(L"ContactEmail").has_value()) << "not ticked: nothing remembered";
}

// The mail texts that carry the report, as handed to the sender: the user's words first. The mailto URL is cut to
// 2000 characters at its end, so with a long report the words stay and the note closes it.
TEST_F(AssistantTest, MailTextsStartWithTheUsersWordsAndALongReportIsCutAfterThem) {
    reportText_ = L"Fehler-Report\r\n";
    // Over 30,000 characters, far more than the 2000 of the URL, so the cut is certain to fall
    // inside the report and not in the user's words.
    while (reportText_.size() < 30000) {
        reportText_ += L"  Sigilbox.exe  TSigilboxMainForm.ButtonKopierenClick\r\n";
    }
    std::optional<BackgroundSend> handed;
    // Keeps the job instead of sending it, so neither a recorder nor the mailto handler takes
    // part, and the texts can be compared at their full length.
    startSend_ = [&](BackgroundSend send) { handed = std::move(send); };
    const Observations seen = Run([&](Observations& check) { WalkAllPages(check); });
    seen.ReportFailures();
    ASSERT_TRUE(handed.has_value());
    const std::wstring words = L"contact email: anna@example.com\r\n\r\nerror details:\r\nBeim Kopieren.\r\n\r\n";
    EXPECT_EQ(ToWide(handed->job.mail.textWithoutReport), words + reportText_);
    const std::wstring url = ToWide(handed->job.mail.mailtoUrl);
    // In the body the colon, the "@" and the line ends are percent-encoded, while the "@" of the
    // recipient before the question mark stays as it is.
    const std::wstring start = L"mailto:fehler@tarnwick.example?subject=Fehler-Report&body="
                               L"contact%20email%3A%20anna%40example.com%0D%0A%0D%0A"
                               L"error%20details%3A%0D%0ABeim%20Kopieren.%0D%0A%0D%0AFehler-Report%0D%0A";
    EXPECT_LE(url.size(), 2000u);
    EXPECT_EQ(url.substr(0, start.size()), start);
    // The end of the closing note, a blank, the report's file name and a bracket, in encoded form.
    // Finding it whole shows that room for the note was kept before the report was cut.
    EXPECT_TRUE(url.ends_with(L"%20bugreport.txt%29")) << Utf8(url.substr(url.size() - 80));
    ASSERT_FALSE(handed->job.mail.attachments.empty());
    EXPECT_TRUE(handed->job.mail.attachments[0].isReport);
}

// One whole mail through the shell: a short one, as Wine's shell cuts a handler's command line at 1024 characters.
TEST_F(AssistantTest, WithoutAMailProgramTheMailtoHandlerGetsTheUsersWordsFirst) {
    UseRecords();
    mapiResult_.Set(L"fail");
    const Observations seen = Run([&](Observations& check) { WalkAllPages(check); });
    seen.ReportFailures();
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(mailtoRecord_).empty(); }));
    EXPECT_EQ(ReadFileBytes(mailtoRecord_), "mailto:fehler@tarnwick.example?subject=Fehler-Report&body="
                                            "contact%20email%3A%20anna%40example.com%0D%0A%0D%0A"
                                            "error%20details%3A%0D%0ABeim%20Kopieren.%0D%0A%0D%0A"
                                            "Fehler-Report%0D%0Amit%20Kontakt");
}

TEST_F(AssistantTest, ClickOnTheScreenshotOpensTheEditorAndTheEditedPictureReplacesIt) {
    UseRecords();
    // The verb has to be registered before the assistant starts the editor, and it is undone when
    // the test ends.
    PngEditor editor;
    // The error dialog stays above normal windows; the editor it starts must come up in front of it.
    const UniqueWindow dialog = TopmostWindow();
    owner_ = dialog.get();
    const Observations seen = Run([&](Observations& check) {
        ReachScreenshotPage(check, L"x");
        const HWND picture = Item(1);
        // The position is relative to the picture, close to its upper left corner. Button down and
        // up are sent as a pair, as a real click would bring them.
        SendMessageW(picture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(picture, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        // The editor rewrites the file; the page's 250 ms poll shows the new picture.
        check.Check(WaitUntil([&] { return ScreenPixelAtCentre(picture) == RGB(220, 0, 0); }, 5s),
                    "the edited picture is shown");
        Press(Button(ids::kContinue));
    });
    seen.ReportFailures();
    const Record record = ReadRecord(mapiRecord_);
    ASSERT_EQ(All(record, "attachment.name"), (std::vector<std::string>{"bugreport.txt", "screenshot.png"}));
    // The recorder's copy of the second attachment. Its 96 by 40 pixels differ from the 64 by 48
    // written in SetUp, so the old picture cannot pass for the edited one.
    const std::string sent = ReadFileBytes(mapiRecord_ + L".1");
    const PngImage picture = DecodePng(std::span(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()));
    EXPECT_EQ(picture.width, 96u) << "the edited picture goes along";
    EXPECT_EQ(picture.height, 40u);
    EXPECT_FALSE(IsTopmost(dialog.get())) << "the editor is not hidden behind the error dialog";
}

// A screenshot the window cannot show (wider than its decoder takes) is still attached: the box stays ticked.
TEST_F(AssistantTest, ScreenshotTooLargeToShowIsStillAttached) {
    UseRecords();
    // One pixel wider than the decoder's limit and a single row high, which keeps the file small.
    // The zeroed indices all point to the one colour in the palette.
    const PaletteImage wide{kMaxPngDimension + 1, 1, {{0, 0, 0}}, std::vector<std::uint8_t>(kMaxPngDimension + 1)};
    const std::vector<std::uint8_t> png = EncodePalettePng(wide);
    WriteFileBytes(screenshotPath_, std::string(png.begin(), png.end()));
    const Observations seen = Run([&](Observations& check) {
        ReachScreenshotPage(check, L"x");
        check.Check(SendMessageW(Item(0), BM_GETCHECK, 0, 0) == BST_CHECKED, "attach box ticked");
        check.Check(IsWindowEnabled(Item(0)), "attach box enabled");
        Press(Button(ids::kContinue));
    });
    seen.ReportFailures();
    EXPECT_EQ(All(ReadRecord(mapiRecord_), "attachment.name"),
              (std::vector<std::string>{"bugreport.txt", "screenshot.png"}));
}

// A fault inside the assistant runs on the error dialog's thread while an exception is handled: it shows as a
// failed send and the assistant returns to the dialog, instead of ending the process.
TEST_F(AssistantTest, FaultInsideTheAssistantShowsAsAFailedSend) {
    UseRecords();
    faultInAddToReport_ = true;
    std::wstring shown;
    // Waits longer than the usual 10 seconds, because the box appears only after the driver has
    // gone through the pages. It has to run before Run is called, as the box would otherwise hold
    // this thread with nobody to close it.
    std::thread watcher = AnswerOwnMessageBox(shown, 30s);
    const Observations seen = Run([&](Observations& check) {
        ReachScreenshotPage(check, L"x");
        Press(Button(ids::kContinue));
    });
    watcher.join();
    seen.ReportFailures();
    EXPECT_EQ(shown, L"Der Fehler-Report konnte nicht gesendet werden.");
    EXPECT_FALSE(FileExists(mapiRecord_)) << "nothing was sent";
    EXPECT_TRUE(FileExists(reportPath_));
}

} // namespace
} // namespace sigilbox::crash
