// The send path from outside: generate a password, make "Passwort kopieren" fail by holding the clipboard open,
// press "Fehler-Report senden" in the error dialog and walk the send assistant with real input. The mail goes to a
// recording MAPI provider registered as the prefix's default mail program for the length of each test.
#include "E2eHarness.h"
#include "crash/send/assistant/SendAssistantIds.h"
#include "toolkit/PngImage.h"
#include "ui/ControlIds.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace sigilbox::e2e {
namespace {

namespace assistant = crash::assistant_ids;

constexpr wchar_t kMailClientsKey[] = L"Software\\Clients\\Mail";
constexpr wchar_t kTestClientName[] = L"Sigilbox Test Mail";
constexpr wchar_t kContactKey[] = L"Software\\Tarnwick\\Sigilbox\\CrashReporter";
constexpr wchar_t kErrorDialogClass[] = L"SigilboxCrashWindow";
constexpr int kSendButton = 100;
constexpr int kContinueButton = 102;
constexpr int kCloseButton = 104;

void WriteText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    RegSetKeyValueW(root, path.c_str(), name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring ReadText(HKEY root, const wchar_t* path, const wchar_t* name) {
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return {};
    }
    return buffer;
}

bool HasValue(HKEY root, const wchar_t* path, const wchar_t* name) {
    return RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string ReadBytes(const std::wstring& path) {
    std::ifstream file(WideToUtf8(path), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::multimap<std::string, std::string> ReadRecord(const std::wstring& path) {
    std::multimap<std::string, std::string> record;
    std::istringstream lines(ReadBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            record.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return record;
}

std::vector<std::string> All(const std::multimap<std::string, std::string>& record, const std::string& key) {
    std::vector<std::string> values;
    for (auto [it, end] = record.equal_range(key); it != end; ++it) {
        values.push_back(it->second);
    }
    return values;
}

// Pictures for looking at the pages, only when SIGILBOX_CRASHSEND_SHOTS names a folder. The password edit is
// blanked in the attached screenshot and not part of the assistant's window.
std::wstring PictureFolder() {
    wchar_t folder[MAX_PATH] = {};
    return GetEnvironmentVariableW(L"SIGILBOX_CRASHSEND_SHOTS", folder, MAX_PATH) > 0 ? folder : L"";
}

void SavePage(HWND window, const wchar_t* name) {
    if (!PictureFolder().empty()) {
        Settle(window, 300ms);
        SaveScreenshot(window, PictureFolder() + L"\\" + name);
    }
}

bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class CrashSendE2eTest : public AppTest {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        record_ = std::wstring(temp) + L"sigilbox-e2e-mapi.txt";
        mailtoRecord_ = std::wstring(temp) + L"sigilbox-e2e-mailto.txt";
        DeleteFileW(mailtoRecord_.c_str());
        RemoveRecord();
        reportPath_ = DirectoryOf(SigilboxExePath()) + L"\\bugreport.txt";
        DeleteFileW(reportPath_.c_str());
        previousClient_ = ReadText(HKEY_LOCAL_MACHINE, kMailClientsKey, nullptr);
        WriteText(HKEY_LOCAL_MACHINE, std::wstring(kMailClientsKey) + L"\\" + kTestClientName, L"DLLPath",
                  ToWindowsPath(Utf8ToWide(SIGILBOX_MAPI_RECORDER)));
        WriteText(HKEY_LOCAL_MACHINE, kMailClientsKey, nullptr, kTestClientName);
        // The program inherits these; the provider reads them when it is called.
        SetEnvironmentVariableW(L"SIGILBOX_MAPI_RECORD", record_.c_str());
        SetEnvironmentVariableW(L"SIGILBOX_MAPI_RESULT", L"success");
        PrepareEnvironment();
        AppTest::SetUp();
    }

    void TearDown() override {
        AppTest::TearDown();
        WriteText(HKEY_LOCAL_MACHINE, kMailClientsKey, nullptr, previousClient_);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kMailClientsKey) + L"\\" + kTestClientName).c_str());
        SetEnvironmentVariableW(L"SIGILBOX_MAPI_RECORD", nullptr);
        SetEnvironmentVariableW(L"SIGILBOX_MAPI_RESULT", nullptr);
        SetEnvironmentVariableW(L"SIGILBOX_MAILTO_RECORD", nullptr);
        DeleteFileW(mailtoRecord_.c_str());
        RemoveRecord();
        DeleteFileW(reportPath_.c_str());
    }

    void RemoveRecord() {
        for (const wchar_t* suffix : {L"", L".0", L".1"}) {
            DeleteFileW((record_ + suffix).c_str());
        }
    }

    // Generates a password, then makes copying it fail; returns the error dialog.
    HWND CrashOnCopy() {
        Click(Control(ids::kGeneratePasswordButton));
        EXPECT_TRUE(WaitUntil([&] { return !WindowText(Control(ids::kPasswordEdit)).empty(); }));
        HWND dialog = nullptr;
        {
            ClipboardLock lock;
            Click(Control(ids::kButtonKopieren));
            WaitUntil(
                [&] {
                    const std::vector<HWND> found = TopLevelWindows(app().ProcessId(), kErrorDialogClass);
                    dialog = found.empty() ? nullptr : found.front();
                    return dialog != nullptr;
                },
                15000ms);
        }
        if (dialog == nullptr) {
            throw HarnessError("the error dialog did not open after the failed copy");
        }
        // As a user would: the dialog has settled and the report is complete before anything is pressed.
        WaitUntil([&] { return Exists(reportPath_); }, 15000ms);
        Settle(dialog, 300ms);
        return dialog;
    }

    HWND OpenAssistant(HWND dialog) {
        HWND send = FindDescendant(dialog, kSendButton);
        if (send == nullptr || WindowText(send) != L"Fehler-Report senden") {
            throw HarnessError("no send button in the error dialog");
        }
        Click(send);
        HWND window = nullptr;
        WaitUntil(
            [&] {
                const std::vector<HWND> found = TopLevelWindows(app().ProcessId(), assistant::kWindowClass);
                window = found.empty() ? nullptr : found.front();
                return window != nullptr;
            },
            15000ms);
        if (window == nullptr) {
            throw HarnessError("the send assistant did not open");
        }
        assistant_ = window;
        return window;
    }

    HWND Item(int index) const { return GetDlgItem(assistant_, assistant::kFirstItem + index); }
    HWND Button(int id) const { return GetDlgItem(assistant_, id); }
    bool ShowsPage(const std::wstring& heading) const {
        return WaitUntil([&] { return WindowText(GetDlgItem(assistant_, assistant::kHeading)) == heading; });
    }
    void CloseProgram(HWND dialog) {
        Click(FindDescendant(dialog, kCloseButton));
        EXPECT_EQ(app().WaitForExit(10000ms), std::optional<DWORD>(1));
    }

    // A click after the double-click time has passed since the previous one: two quick clicks on different
    // controls were seen to lose the second under Wine.
    void Click(HWND window) {
        const auto gap = std::chrono::milliseconds(GetDoubleClickTime() + 50);
        const auto since = std::chrono::steady_clock::now() - lastClick_;
        if (since < gap) {
            Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(gap - since).count()));
        }
        e2e::Click(window);
        lastClick_ = std::chrono::steady_clock::now();
    }

    // Runs before the program starts, which inherits the environment.
    virtual void PrepareEnvironment() {}

    // Fills in the three pages with the least the assistant accepts and finishes it.
    void WalkAssistant() {
        ASSERT_TRUE(ShowsPage(L"Kontakt-Information"));
        Click(Item(3));
        TypeText(L"anna@beispiel.de");
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(Button(assistant::kContinue)); }));
        Click(Button(assistant::kContinue));
        ASSERT_TRUE(ShowsPage(L"Fehler-Details"));
        Click(Item(1));
        TypeText(L"Kopieren");
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(Button(assistant::kContinue)); }));
        Click(Button(assistant::kContinue));
        ASSERT_TRUE(ShowsPage(L"Screenshot Konfiguration"));
        PressKey(VK_RETURN);
    }

    // Sends through the assistant when no way of sending works: the failure message shows and is confirmed, and
    // the error dialog stays open. Returns the error dialog.
    HWND SendAndConfirmTheFailure() {
        const HWND dialog = CrashOnCopy();
        const std::wstring title = WindowText(dialog);
        OpenAssistant(dialog);
        WalkAssistant();
        const HWND box = WaitForMessageBox(app().ProcessId(), title, 15000ms);
        EXPECT_NE(box, nullptr) << "the failure message";
        if (box != nullptr) {
            EXPECT_EQ(MessageBoxText(box), L"Der Fehler-Report konnte nicht gesendet werden.");
            Click(MessageBoxButton(box, L"OK"));
            EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
        }
        EXPECT_TRUE(IsVisible(dialog)) << "the error dialog stays open";
        return dialog;
    }

    // Once the assistant and its progress window are gone, the send button has the focus again: Enter, as a user
    // presses it, opens the assistant once more (which is then cancelled).
    void ExpectEnterOpensTheAssistantAgain(HWND dialog) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                return TopLevelWindows(app().ProcessId(), assistant::kWindowClass).empty() &&
                       TopLevelWindows(app().ProcessId(), L"SigilboxCrashSendProgress").empty();
            },
            15000ms));
        Settle(dialog, 500ms);
        EXPECT_EQ(FocusedControlId(dialog), kSendButton) << "the button that opened the assistant";
        PressKey(VK_RETURN);
        std::vector<HWND> reopened;
        ASSERT_TRUE(WaitUntil([&] {
            reopened = TopLevelWindows(app().ProcessId(), assistant::kWindowClass);
            return !reopened.empty();
        })) << "Enter pressed the send button";
        assistant_ = reopened.front();
        ASSERT_TRUE(ShowsPage(L"Kontakt-Information"));
        Click(Button(assistant::kCancel));
        ASSERT_TRUE(WaitUntil([&] { return TopLevelWindows(app().ProcessId(), assistant::kWindowClass).empty(); }));
    }

    std::wstring record_;
    std::wstring mailtoRecord_;
    std::wstring reportPath_;
    std::wstring previousClient_;
    HWND assistant_ = nullptr;
    std::chrono::steady_clock::time_point lastClick_{};
};

TEST_F(CrashSendE2eTest, AssistantSendsTheReportAndAScreenshotWithThePasswordBlanked) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kContactKey);
    const RECT passwordArea = WindowRectOnScreen(Control(ids::kPasswordEdit));
    const HWND dialog = CrashOnCopy();
    ASSERT_TRUE(Exists(reportPath_)) << "the report is in the file";
    OpenAssistant(dialog);

    ASSERT_TRUE(ShowsPage(L"Kontakt-Information"));
    SavePage(dialog, L"e2e-0-error-dialog.png");
    EXPECT_FALSE(IsEnabled(Button(assistant::kContinue)));
    Click(Item(3));
    TypeText(L"anna@beispiel");
    Settle(assistant_);
    EXPECT_FALSE(IsEnabled(Button(assistant::kContinue))) << "no dot in the domain";
    TypeText(L".de");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(Button(assistant::kContinue)); }));
    Click(Item(4)); // Einstellungen speichern
    ASSERT_TRUE(WaitUntil([&] { return IsChecked(Item(4)); }));
    SavePage(assistant_, L"e2e-1-contact.png");
    Click(Button(assistant::kContinue));

    ASSERT_TRUE(ShowsPage(L"Fehler-Details"));
    EXPECT_FALSE(IsEnabled(Button(assistant::kContinue))) << "details are required";
    Click(Item(1));
    TypeText(L"Beim Kopieren des Passworts.");
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(Button(assistant::kContinue)); }));
    SavePage(assistant_, L"e2e-2-details.png");
    Click(Button(assistant::kContinue));

    ASSERT_TRUE(ShowsPage(L"Screenshot Konfiguration"));
    EXPECT_TRUE(IsChecked(Item(0)));
    SavePage(assistant_, L"e2e-3-screenshot.png");
    PressKey(VK_RETURN); // "Weiter" has the focus

    ASSERT_TRUE(WaitUntil([&] { return !All(ReadRecord(record_), "result").empty(); }, 15000ms));
    const auto record = ReadRecord(record_);
    EXPECT_EQ(All(record, "recipient.address").size(), 1u);
    EXPECT_EQ(All(record, "subject"), std::vector<std::string>{"Fehler-Report"});
    EXPECT_EQ(All(record, "text"), std::vector<std::string>{"Bitte den angehängten Fehlerreport beachten"});
    EXPECT_EQ(All(record, "attachment.name"), (std::vector<std::string>{"bugreport.txt", "screenshot.png"}));
    const std::string report = ReadBytes(record_ + L".0");
    EXPECT_NE(report.find("anna@beispiel.de"), std::string::npos) << "the contact is in the sent report";
    EXPECT_NE(report.find("Beim Kopieren des Passworts."), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return !Exists(reportPath_); })) << "deleted after the MAPI mail";

    // The password edit is one colour in the attached screenshot.
    const std::string png = ReadBytes(record_ + L".1");
    if (!PictureFolder().empty()) {
        CopyFileW((record_ + L".1").c_str(), (PictureFolder() + L"\\e2e-attached-screenshot.png").c_str(), FALSE);
        CopyFileW(record_.c_str(), (PictureFolder() + L"\\e2e-mapi-record.txt").c_str(), FALSE);
    }
    const PngImage shot = DecodePng(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    std::set<std::uint32_t> colours;
    for (LONG y = passwordArea.top; y < passwordArea.bottom; ++y) {
        for (LONG x = passwordArea.left; x < passwordArea.right; ++x) {
            const std::uint8_t* p = &shot.bgra[(static_cast<std::size_t>(y) * shot.width + x) * 4];
            colours.insert((std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]);
        }
    }
    EXPECT_EQ(colours.size(), 1u) << "the generated password must not be readable in the screenshot";

    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kContactKey, L"ContactEmail"), L"anna@beispiel.de");
    CloseProgram(dialog);
}

TEST_F(CrashSendE2eTest, AfterACancelOrAFinishedSendTheFocusIsBackOnTheSendButton) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kContactKey); // WalkAssistant types the address into an empty field
    const HWND dialog = CrashOnCopy();
    OpenAssistant(dialog);
    ASSERT_TRUE(ShowsPage(L"Kontakt-Information"));
    Click(Button(assistant::kCancel));
    ExpectEnterOpensTheAssistantAgain(dialog);

    OpenAssistant(dialog);
    WalkAssistant();
    ASSERT_TRUE(WaitUntil([&] { return !All(ReadRecord(record_), "result").empty(); }, 15000ms)) << "sent";
    ExpectEnterOpensTheAssistantAgain(dialog);
    CloseProgram(dialog);
}

TEST_F(CrashSendE2eTest, RememberedAddressSurvivesARestartAndCancelSendsNothing) {
    WriteText(HKEY_CURRENT_USER, kContactKey, L"ContactName", L"Anna");
    WriteText(HKEY_CURRENT_USER, kContactKey, L"ContactEmail", L"anna@beispiel.de");
    const HWND dialog = CrashOnCopy();
    OpenAssistant(dialog);
    ASSERT_TRUE(ShowsPage(L"Kontakt-Information"));
    EXPECT_EQ(WindowText(Item(1)), L"Anna");
    EXPECT_EQ(WindowText(Item(3)), L"anna@beispiel.de");
    EXPECT_TRUE(IsChecked(Item(4)));
    EXPECT_TRUE(IsEnabled(Button(assistant::kContinue)));
    Click(Item(4)); // untick: forget
    ASSERT_TRUE(WaitUntil([&] { return !IsChecked(Item(4)); }));
    Click(Button(assistant::kContinue));
    ASSERT_TRUE(ShowsPage(L"Fehler-Details"));
    Click(Button(assistant::kCancel));
    ASSERT_TRUE(WaitUntil([&] { return TopLevelWindows(app().ProcessId(), assistant::kWindowClass).empty(); }));
    Settle(dialog, 500ms);
    EXPECT_FALSE(Exists(record_)) << "cancelled: nothing is sent";
    EXPECT_TRUE(Exists(reportPath_)) << "the report stays in the file";
    EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, kContactKey, L"ContactEmail"));
    EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, kContactKey, L"ContactName"));
    EXPECT_TRUE(IsVisible(dialog)) << "the error dialog stays open";
    CloseProgram(dialog);
}

// The machine's mailto handler for one test (Wine's shell reads only the machine's classes), put back afterwards.
class MailtoCommand {
public:
    explicit MailtoCommand(const std::wstring& command) : previous_(ReadText(HKEY_LOCAL_MACHINE, kKey, nullptr)) {
        WriteText(HKEY_LOCAL_MACHINE, kKey, nullptr, command);
    }
    MailtoCommand(const MailtoCommand&) = delete;
    MailtoCommand& operator=(const MailtoCommand&) = delete;
    ~MailtoCommand() { WriteText(HKEY_LOCAL_MACHINE, kKey, nullptr, previous_); }

private:
    static constexpr wchar_t kKey[] = L"Software\\Classes\\mailto\\shell\\open\\command";
    std::wstring previous_;
};

// The mail program refuses every mail; the mailto handler records what it is given.
class MapiFailsE2eTest : public CrashSendE2eTest {
protected:
    void PrepareEnvironment() override {
        SetEnvironmentVariableW(L"SIGILBOX_MAPI_RESULT", L"fail");
        SetEnvironmentVariableW(L"SIGILBOX_MAILTO_RECORD", mailtoRecord_.c_str());
    }
};

TEST_F(MapiFailsE2eTest, TheMailtoProgramGetsTheShortenedReport) {
    MailtoCommand handler(L"\"" + ToWindowsPath(Utf8ToWide(SIGILBOX_MAILTO_RECORDER)) + L"\" \"%1\"");
    const HWND dialog = CrashOnCopy();
    OpenAssistant(dialog);
    WalkAssistant();
    ASSERT_TRUE(WaitUntil([&] { return Exists(mailtoRecord_); }, 15000ms)) << "the mailto handler was started";
    Settle(dialog, 300ms);
    const std::string url = ReadBytes(mailtoRecord_);
    EXPECT_TRUE(Exists(reportPath_)) << "the report stays in the file";
    EXPECT_TRUE(IsVisible(dialog));
    CloseProgram(dialog);
    if (url.empty() && RunsUnderWine()) {
        GTEST_SKIP() << "Wine's shell cuts a handler's command line to 1024 characters and drops the longer URL; "
                        "Windows hands over the whole 2000";
    }
    EXPECT_EQ(url.rfind("mailto:", 0), 0u);
    EXPECT_NE(url.find("?subject=Fehler-Report&body="), std::string::npos);
    EXPECT_LE(url.size(), 2000u);
    EXPECT_NE(url.find("contact%20email"), std::string::npos) << "the report with the entries is the mail text";
    EXPECT_NE(url.find("bugreport.txt%29"), std::string::npos) << "the shortened text names the full report";
}

TEST_F(MapiFailsE2eTest, WhenNoWayWorksTheFailureMessageIsShownAndTheDialogStays) {
    MailtoCommand missing(L"\"C:\\no-such-mail-program.exe\" \"%1\"");
    const HWND dialog = SendAndConfirmTheFailure();
    EXPECT_TRUE(Exists(reportPath_)) << "the report stays in the file";
    ExpectEnterOpensTheAssistantAgain(dialog);
    CloseProgram(dialog);
}

// The mail program crashes inside MAPISendMailW, and no mailto program is there either.
class MapiFaultsE2eTest : public CrashSendE2eTest {
protected:
    void PrepareEnvironment() override { SetEnvironmentVariableW(L"SIGILBOX_MAPI_RESULT", L"fault"); }
};

// The fault is in the mail program's code, on the sending thread: a failed send like any other, and nothing waits
// for that thread any more, so closing ends the program at once (CloseProgram allows 10 s, not the 2 minutes a
// running send gets).
TEST_F(MapiFaultsE2eTest, AFaultInsideTheMailProgramIsAFailedSend) {
    MailtoCommand missing(L"\"C:\\no-such-mail-program.exe\" \"%1\"");
    const HWND dialog = SendAndConfirmTheFailure();
    EXPECT_EQ(std::string(ReadBytes(reportPath_)).find("short report"), std::string::npos) << "no fault of ours";
    CloseProgram(dialog);
}

// The mail program keeps the mail for a few seconds, as a user writing in its compose window would.
class SlowMailProgramE2eTest : public CrashSendE2eTest {
protected:
    void PrepareEnvironment() override { SetEnvironmentVariableW(L"SIGILBOX_MAPI_DELAY_MS", L"4000"); }
    void TearDown() override {
        CrashSendE2eTest::TearDown();
        SetEnvironmentVariableW(L"SIGILBOX_MAPI_DELAY_MS", nullptr);
    }
};

// "Anwendung schließen" during a send: the process waits for the mail program with the progress window in view,
// then ends with its exit code; the mail went out whole.
TEST_F(SlowMailProgramE2eTest, ClosingWaitsForTheRunningSend) {
    const HWND dialog = CrashOnCopy();
    OpenAssistant(dialog);
    WalkAssistant();
    const auto progressWindows = [&] { return TopLevelWindows(app().ProcessId(), L"SigilboxCrashSendProgress"); };
    ASSERT_TRUE(WaitUntil([&] { return !progressWindows().empty(); }, 5000ms));
    Click(FindDescendant(dialog, kCloseButton));
    EXPECT_EQ(app().WaitForExit(1500ms), std::nullopt) << "not while the mail program has the mail";
    const std::vector<HWND> progress = progressWindows();
    EXPECT_TRUE(!progress.empty() && IsVisible(progress.front())) << "the progress window stays in view";
    EXPECT_EQ(app().WaitForExit(15000ms), std::optional<DWORD>(1));
    EXPECT_EQ(All(ReadRecord(record_), "attachment.name"),
              (std::vector<std::string>{"bugreport.txt", "screenshot.png"}));
}

// "Anwendung fortsetzen" during a send: the program goes on, and emptying the work folder leaves the screenshot
// that the mail program has not read yet.
TEST_F(SlowMailProgramE2eTest, ContinuingLeavesTheAttachmentsOfTheRunningSend) {
    const HWND dialog = CrashOnCopy();
    OpenAssistant(dialog);
    WalkAssistant();
    ASSERT_TRUE(
        WaitUntil([&] { return !TopLevelWindows(app().ProcessId(), L"SigilboxCrashSendProgress").empty(); }, 5000ms));
    Click(FindDescendant(dialog, kContinueButton)); // the progress window leaves the dialog's buttons free
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); })) << "continued";
    ASSERT_TRUE(WaitUntil([&] { return Exists(record_); }, 15000ms)) << "the send went on";
    const auto record = ReadRecord(record_);
    EXPECT_EQ(All(record, "attachment.name"), (std::vector<std::string>{"bugreport.txt", "screenshot.png"}));
    for (const std::string& size : All(record, "attachment.size")) {
        EXPECT_NE(size, "missing");
    }
    EXPECT_EQ(app().WaitForExit(500ms), std::nullopt) << "the program goes on";
}

} // namespace
} // namespace sigilbox::e2e
