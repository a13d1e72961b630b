// The error dialog of the real program, reached as a user would: "Passwort kopieren" while another program holds
// the clipboard open. Also the damage test at start-up and the CrashTraceProcess export.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "CrashTestDriver.h"
#include "E2eHarness.h"
#include "crash/pictures/CrashPictures.h"
#include "ui/ControlIds.h"

namespace sigilbox {
namespace {

using crashtest::ScratchCopy;
using namespace std::chrono_literals;

constexpr e2e::Millis kDialogTimeout = 15000ms;

// Holds the clipboard open for its lifetime, so the program's copy fails.
class ClipboardHold {
public:
    ClipboardHold() {
        held_ = e2e::WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 3000ms);
    }
    ~ClipboardHold() { Release(); }
    ClipboardHold(const ClipboardHold&) = delete;
    ClipboardHold& operator=(const ClipboardHold&) = delete;
    bool Held() const { return held_; }
    void Release() {
        if (held_) {
            CloseClipboard();
            held_ = false;
        }
    }

private:
    bool held_ = false;
};

std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

class CrashE2eTest : public ::testing::Test {
protected:
    ScratchCopy copy_{e2e::SigilboxExePath()};

    e2e::App Launch() {
        e2e::LaunchOptions options;
        options.exePath = copy_.Exe();
        // The first start in a fresh Wine session (fonts, the prefix's caches) was seen to take over 10 s on a busy
        // machine; the 144-dpi run starts with this fixture.
        options.timeout = 30000ms;
        return e2e::App::Launch(options);
    }

    // Clicks "Passwort kopieren" while the clipboard is held; returns the error dialog.
    HWND CopyFault(e2e::App& app) {
        ClipboardHold hold;
        EXPECT_TRUE(hold.Held());
        e2e::Click(app.Control(ids::kButtonKopieren));
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                const auto found = e2e::TopLevelWindows(app.ProcessId(), crashtest::kCrashWindowClass, L"Sigilbox.exe");
                dialog = found.empty() ? nullptr : found.front();
                return dialog != nullptr;
            },
            kDialogTimeout);
        if (dialog != nullptr) {
            // Clicks go to the screen: wait until the dialog is in front and has put the focus on its button.
            e2e::BringToForeground(dialog);
            e2e::WaitUntil([&] { return e2e::ClassName(e2e::FocusedWindow(dialog)) == L"Button"; });
        }
        return dialog;
    }

    static HWND Button(HWND dialog, const wchar_t* text) {
        HWND button = crashtest::ButtonWithText(dialog, text);
        if (button == nullptr) {
            throw e2e::HarnessError("no button " + WideToUtf8(text));
        }
        return button;
    }
};

TEST_F(CrashE2eTest, CopyFaultOpensTheFullDialogAndCloseEndsWithOne) {
    e2e::App app = Launch();
    HWND dialog = CopyFault(app);
    ASSERT_NE(dialog, nullptr);
    std::vector<std::wstring> captions;
    for (HWND b : crashtest::ChildrenOfClass(dialog, L"Button")) {
        captions.push_back(e2e::WindowText(b));
    }
    EXPECT_EQ(captions,
              (std::vector<std::wstring>{L"Fehler-Report senden", L"Fehler-Report anzeigen", L"Anwendung fortsetzen",
                                         L"Anwendung neu starten", L"Anwendung schließen"}));
    EXPECT_EQ(e2e::WindowText(e2e::FocusedWindow(dialog)), L"Fehler-Report senden");
    e2e::Click(Button(dialog, L"Anwendung schließen"));
    EXPECT_EQ(app.WaitForExit(kDialogTimeout), 1u);

    const std::string report = copy_.ReadReport();
    EXPECT_NE(report.find("Zwischenablage kann nicht ge\xC3\xB6"
                          "ffnet werden"),
              std::string::npos)
        << report;
    // The handler's frame with its source file and line, from the symbol table embedded in the exe (the released
    // exe has no debug data besides it): "... Sigilbox_MainForm_win.cpp 151 +3  ...ButtonKopierenClick() +0x2f".
    EXPECT_TRUE(std::regex_search(report, std::regex(R"(Sigilbox_MainForm_win\.cpp \d+ .*ButtonKopierenClick)")))
        << report;
    EXPECT_NE(report.find("count              : 1"), std::string::npos);

    // The same failure again: one report, counted twice.
    e2e::App again = Launch();
    HWND second = CopyFault(again);
    ASSERT_NE(second, nullptr);
    e2e::Click(Button(second, L"Anwendung schließen"));
    EXPECT_EQ(again.WaitForExit(kDialogTimeout), 1u);
    const std::string merged = copy_.ReadReport();
    EXPECT_EQ(Count(merged, "--- report begin ---"), 1u);
    EXPECT_NE(merged.find("count              : 2"), std::string::npos);
}

TEST_F(CrashE2eTest, ShowOpensTheReportReadOnlyAndWithoutThePassword) {
    e2e::App app = Launch();
    e2e::Click(app.Control(ids::kGeneratePasswordButton));
    std::wstring password;
    ASSERT_TRUE(e2e::WaitUntil([&] {
        password = e2e::WindowText(app.Control(ids::kPasswordEdit));
        return password.size() >= 8;
    }));
    HWND dialog = CopyFault(app);
    ASSERT_NE(dialog, nullptr);
    e2e::Click(Button(dialog, L"Fehler-Report anzeigen"));
    HWND edit = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND w : e2e::TopLevelWindows(app.ProcessId(), crashtest::kCrashWindowClass)) {
                const auto edits = crashtest::ChildrenOfClass(w, L"Edit");
                edit = edits.empty() ? nullptr : edits.front();
                if (edit != nullptr) {
                    return true;
                }
            }
            return false;
        },
        kDialogTimeout));
    EXPECT_NE(e2e::Style(edit) & ES_READONLY, 0);
    const std::wstring shown = e2e::WindowText(edit);
    EXPECT_NE(shown.find(L"Zwischenablage kann nicht geöffnet werden"), std::wstring::npos);
    EXPECT_NE(shown.find(L"call stacks:"), std::wstring::npos);
    EXPECT_EQ(shown.find(password), std::wstring::npos) << "the password never reaches a report";
    PostMessageW(GetAncestor(edit, GA_ROOT), WM_CLOSE, 0, 0);
    // Back in the dialog, which still decides.
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::IsVisible(dialog); }, kDialogTimeout));
    e2e::Click(Button(dialog, L"Anwendung schließen"));
    EXPECT_EQ(app.WaitForExit(kDialogTimeout), 1u);
    const std::string stored = copy_.ReadReport();
    EXPECT_EQ(stored.find(WideToUtf8(password)), std::string::npos) << "nor the report file";
}

TEST_F(CrashE2eTest, ContinueLeavesTheWindowWorking) {
    e2e::App app = Launch();
    HWND dialog = CopyFault(app);
    ASSERT_NE(dialog, nullptr);
    e2e::Click(Button(dialog, L"Anwendung fortsetzen"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, kDialogTimeout));
    EXPECT_TRUE(app.IsRunning());
    EXPECT_TRUE(e2e::IsEnabled(app.MainWindow()));
    // Copying works again once the clipboard is free.
    const DWORD before = e2e::ClipboardSequence();
    e2e::BringToForeground(app.MainWindow());
    e2e::Click(app.Control(ids::kButtonKopieren));
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ClipboardSequence() != before; }));
    EXPECT_EQ(app.CloseAndWait(), 0u);
    EXPECT_NE(copy_.ReadReport().find("count              : 1"), std::string::npos) << "stored on continue too";
}

TEST_F(CrashE2eTest, RestartStartsASecondInstanceAndEndsWithTwo) {
    e2e::App app = Launch();
    HWND dialog = CopyFault(app);
    ASSERT_NE(dialog, nullptr);
    e2e::Click(Button(dialog, L"Anwendung neu starten"));
    EXPECT_EQ(app.WaitForExit(kDialogTimeout), 2u);
    std::vector<DWORD> others;
    e2e::WaitUntil([&] {
        others = crashtest::ProcessesOf(copy_.Exe(), app.ProcessId());
        return !others.empty();
    });
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::TopLevelWindows(others[0], {}, e2e::kMainWindowCaption).empty(); }))
        << [&] {
               std::string seen;
               for (HWND w : e2e::TopLevelWindows(others[0])) {
                   seen += WideToUtf8(e2e::ClassName(w)) + " '" + WideToUtf8(e2e::WindowText(w)) + "'; ";
               }
               return seen;
           }();
    e2e::UniqueHandle second(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, others[0]));
    TerminateProcess(second.get(), 0);
    WaitForSingleObject(second.get(), 5000);
    EXPECT_NE(copy_.ReadReport().find("Zwischenablage"), std::string::npos) << "stored before the restart";
}

// --- The pictures (this part runs at 96 dpi and, as e2e_crash_144dpi, at 144 dpi) ------------------------------

int Channel(std::uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 0xFF);
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) {
            return false;
        }
    }
    return true;
}

// The drawn pixel over the background `face`: premultiplied colour plus what the transparency lets through.
std::uint32_t Over(crash::Pixel drawn, std::uint32_t face) {
    const int keep = 255 - crash::AlphaOf(drawn);
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        out |= static_cast<std::uint32_t>(Channel(drawn, shift) + (Channel(face, shift) * keep + 127) / 255) << shift;
    }
    return out;
}

// Whether `drawn` (size x size) shows on `shot` with its top left corner at (left, top): opaque pixels as drawn,
// half-covered ones mixed with the face just left of the picture in their row.
bool ShowsAt(const e2e::ScreenPixels& shot, const std::vector<crash::Pixel>& drawn, int size, int left, int top) {
    for (int y = 0; y < size; ++y) {
        const std::uint32_t face = shot.At(left - 1, top + y);
        for (int x = 0; x < size; ++x) {
            const crash::Pixel p = drawn[static_cast<std::size_t>(y) * size + x];
            const int tolerance = crash::AlphaOf(p) == 255 ? 3 : 8;
            if (crash::AlphaOf(p) != 0 && !Near(shot.At(left + x, top + y), Over(p, face), tolerance)) {
                return false;
            }
        }
    }
    return true;
}

// Where the picture, drawn at `size` pixels, shows inside `window` (in the window's screen rectangle).
std::optional<POINT> FindPicture(HWND window, crash::CrashPictureId id, int size) {
    std::vector<crash::Pixel> drawn(static_cast<std::size_t>(size) * size);
    if (!crash::DrawPicture(crash::CrashPicture(id), size, drawn)) {
        return std::nullopt;
    }
    const e2e::ScreenPixels shot = e2e::CaptureScreen(e2e::WindowRectOnScreen(window));
    for (int top = 0; top + size <= shot.height; ++top) {
        for (int left = 1; left + size <= shot.width; ++left) {
            if (ShowsAt(shot, drawn, size, left, top)) {
                return POINT{left, top};
            }
        }
    }
    return std::nullopt;
}

// Each button shows its own picture beside its text and the dialog its error sign, drawn for the screen's dpi: a
// picture scaled from another size, or one drawn with the wrong transparency, is found nowhere.
TEST_F(CrashE2eTest, ButtonsAndDialogShowTheirPicturesDrawnForTheScreensDpi) {
    e2e::App app = Launch();
    HWND dialog = CopyFault(app);
    ASSERT_NE(dialog, nullptr);
    e2e::Settle(dialog, 300ms); // the first paint of every button
    const int dpi = e2e::ScreenDpi();
    const int buttonSize = MulDiv(crash::kButtonPictureSize, dpi, 96);
    struct Expected {
        const wchar_t* button;
        crash::CrashPictureId picture;
    };
    const Expected expected[] = {
        {L"Fehler-Report senden", crash::CrashPictureId::SendLetter},
        {L"Fehler-Report anzeigen", crash::CrashPictureId::ShowPage},
        {L"Anwendung fortsetzen", crash::CrashPictureId::ContinueArrow},
        {L"Anwendung neu starten", crash::CrashPictureId::RestartArrow},
        {L"Anwendung schließen", crash::CrashPictureId::CloseCross},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(WideToUtf8(e.button));
        HWND button = Button(dialog, e.button);
        const std::optional<POINT> at = FindPicture(button, e.picture, buttonSize);
        ASSERT_TRUE(at.has_value()) << "no picture of " << buttonSize << " px at " << dpi << " dpi";
        const SIZE client = e2e::ClientSize(button);
        EXPECT_LT(at->x + buttonSize, client.cx / 4) << "at the left, before the text";
        EXPECT_NEAR(at->y + buttonSize / 2, client.cy / 2, 2) << "in the middle of the height";
    }
    const int signSize = MulDiv(crash::kSignPictureSize, dpi, 96);
    EXPECT_TRUE(FindPicture(dialog, crash::CrashPictureId::ErrorSign, signSize).has_value())
        << "no error sign of " << signSize << " px";
    if (const char* dir = std::getenv("SIGILBOX_SCREENS_DIR"); dir != nullptr && *dir != '\0') {
        const std::wstring folder = e2e::ToWindowsPath(Utf8ToWide(dir));
        CreateDirectoryW(folder.c_str(), nullptr);
        e2e::SaveScreenshot(dialog, folder + L"\\crash-dialog-" + std::to_wstring(dpi) + L"dpi.png");
    }
    e2e::Click(Button(dialog, L"Anwendung schließen"));
    EXPECT_EQ(app.WaitForExit(kDialogTimeout), 1u);
}

// With pictures the buttons still go by the keyboard: Tab walks down to "Anwendung schließen" and Enter presses it,
// the button the focus is on (not a default that stayed behind).
TEST_F(CrashE2eTest, TabAndEnterPressThePictureButtonWithTheFocus) {
    e2e::App app = Launch();
    HWND dialog = CopyFault(app);
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < 4; ++i) {
        e2e::PressKey(VK_TAB);
    }
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(e2e::FocusedWindow(dialog)) == L"Anwendung schließen"; }));
    e2e::PressKey(VK_RETURN);
    EXPECT_EQ(app.WaitForExit(kDialogTimeout), 1u);
}

TEST_F(CrashE2eTest, DamagedExecutableShowsTheDamageMessageAndExitsWithZero) {
    {
        HANDLE file =
            CreateFileW(copy_.Exe().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const DWORD size = GetFileSize(file, nullptr);
        // A byte of the debug data at the end: nothing the loader or the start-up code reads.
        SetFilePointer(file, static_cast<LONG>(size - 100), nullptr, FILE_BEGIN);
        unsigned char byte = 0;
        DWORD done = 0;
        ReadFile(file, &byte, 1, &done, nullptr);
        byte ^= 0xFF;
        SetFilePointer(file, static_cast<LONG>(size - 100), nullptr, FILE_BEGIN);
        WriteFile(file, &byte, 1, &done, nullptr);
        CloseHandle(file);
    }
    crashtest::Process process(copy_.Exe());
    HWND box = e2e::WaitForMessageBox(process.Id(), L"Sigilbox.exe", kDialogTimeout);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(e2e::MessageBoxText(box), L"Die Datei \"Sigilbox.exe\" scheint defekt zu sein.");
    EXPECT_TRUE(e2e::TopLevelWindows(process.Id(), {}, e2e::kMainWindowCaption).empty()) << "no main window";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(process.WaitForExit(10000), 0u);
}

TEST_F(CrashE2eTest, CrashTraceProcessAppendsAReportOfAllThreadsAndDisturbsNothing) {
    e2e::App app = Launch();
    HMODULE image = LoadLibraryExW(copy_.Exe().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(image, nullptr);
    const auto exportRva = reinterpret_cast<std::uintptr_t>(GetProcAddress(image, "CrashTraceProcess")) -
                           reinterpret_cast<std::uintptr_t>(image);
    FreeLibrary(image);
    ASSERT_GT(exportRva, 0u);
    // The export's address in the running program: its image base (the first module) plus the offset.
    HMODULE modules[1] = {};
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcessModules(app.Process(), modules, sizeof modules, &needed));
    const auto start =
        reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<std::uintptr_t>(modules[0]) + exportRva);
    e2e::UniqueHandle thread(CreateRemoteThread(app.Process(), nullptr, 0, start, nullptr, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread.get(), 20000), WAIT_OBJECT_0);
    const std::string report = copy_.ReadReport();
    EXPECT_EQ(report.find("exception class"), std::string::npos) << "a trace names no exception: " << report;
    EXPECT_NE(report.find("main thread"), std::string::npos) << report;
    EXPECT_NE(report.find("call stacks:"), std::string::npos);
    EXPECT_TRUE(app.IsRunning());
    EXPECT_TRUE(e2e::TopLevelWindows(app.ProcessId(), crashtest::kCrashWindowClass).empty()) << "no dialog";
    EXPECT_EQ(app.CloseAndWait(), 0u);
}

// Code of another module's thread, written into the program from outside and started there: a thread the program
// did not create, faulting in code that is not the program's. Each ends in `ret`, should the fault not come.
struct ForeignFault {
    const char* name;
    std::vector<std::uint8_t> code;
};

std::vector<ForeignFault> ForeignFaults() {
#if defined(_WIN64)
    const std::vector<std::uint8_t> frame = {0x48, 0x83, 0xEC, 0x28}; // sub rsp, 40: the callee's shadow space
#else
    const std::vector<std::uint8_t> frame = {};
#endif
    const auto with = [&](std::vector<std::uint8_t> body) {
        std::vector<std::uint8_t> code = frame;
        code.insert(code.end(), body.begin(), body.end());
        code.push_back(0xC3);
        return code;
    };
    return {
        {"call_through_null", with({0x31, 0xC0, 0xFF, 0xD0})}, // xor eax, eax; call eax (rax on x64)
        {"read_null", with({0x31, 0xC0, 0x8B, 0x00})},         // xor eax, eax; mov eax, [eax]
        {"ud2", with({0x0F, 0x0B})},
    };
}

// "Anwendung fortsetzen" after a fault on a thread the program did not create ends that thread, whatever its
// instruction pointer (address 0 after a call through a null pointer, too): one dialog, the thread is gone, and
// the window goes on making passwords.
TEST_F(CrashE2eTest, ContinueAfterAFaultOnAForeignThreadEndsThatThreadAndTheProgramGoesOn) {
    for (const ForeignFault& fault : ForeignFaults()) {
        SCOPED_TRACE(fault.name);
        e2e::App app = Launch();
        void* code = VirtualAllocEx(app.Process(), nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
        ASSERT_NE(code, nullptr);
        ASSERT_TRUE(WriteProcessMemory(app.Process(), code, fault.code.data(), fault.code.size(), nullptr));
        FlushInstructionCache(app.Process(), code, fault.code.size());
        e2e::UniqueHandle thread(CreateRemoteThread(
            app.Process(), nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(code), nullptr, 0, nullptr));
        ASSERT_TRUE(thread);
        const auto dialogs = [&] { return e2e::TopLevelWindows(app.ProcessId(), crashtest::kCrashWindowClass); };
        ASSERT_TRUE(e2e::WaitUntil([&] { return !dialogs().empty(); }, kDialogTimeout));
        HWND dialog = dialogs().front();
        e2e::BringToForeground(dialog);
        ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ClassName(e2e::FocusedWindow(dialog)) == L"Button"; }));
        e2e::Click(Button(dialog, L"Anwendung fortsetzen"));
        EXPECT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0) << "the thread ends";
        e2e::Settle(app.MainWindow(), 1000ms);
        EXPECT_TRUE(dialogs().empty()) << "no dialog comes back";
        ASSERT_TRUE(app.IsRunning());
        SetWindowTextW(app.Control(ids::kPasswordEdit), L"");
        e2e::Click(app.Control(ids::kGeneratePasswordButton));
        EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::WindowText(app.Control(ids::kPasswordEdit)).empty(); }))
            << "the window makes a password";
        EXPECT_EQ(app.CloseAndWait(), 0u);
        EXPECT_NE(copy_.ReadReport().find("count              : 1"), std::string::npos) << "one report";
        DeleteFileW(copy_.ReportFile().c_str());
    }
}

} // namespace
} // namespace sigilbox
