// The crash reporter's windows follow the system's colours and the dpi of their monitor, and show every caption whole
// at the session's dpi. Wine sends no WM_DPICHANGED: the test sends it, with the rectangle Windows would suggest, from
// another thread of the process.
#include "crash/catch/ErrorDialog_win.h"
#include "crash/windows/SimpleDialog_win.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CaptionCheck_win.h"
#include "base/Handles_win.h"

namespace sigilbox::crash {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kCrashWindowClass[] = L"SigilboxCrashWindow";
constexpr int kSendButton = 100;
constexpr int kShowButton = 101;
constexpr int kCloseButton = 104;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

struct WindowSearch {
    const std::wstring* title;
    HWND found;
};

BOOL CALLBACK MatchCrashWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    wchar_t cls[64] = {};
    wchar_t text[256] = {};
    GetClassNameW(window, cls, 64);
    GetWindowTextW(window, text, 256);
    if (IsWindowVisible(window) && std::wstring(cls) == kCrashWindowClass && *search->title == text) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible crash window of the thread `threadId`, titled `title`.
HWND CrashWindowOf(DWORD threadId, const std::wstring& title) {
    WindowSearch search{&title, nullptr};
    if (threadId != 0) {
        EnumThreadWindows(threadId, MatchCrashWindow, reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

RECT RectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

LONG FontHeight(HWND window) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return std::abs(font.lfHeight);
}

void ExpectScaled(LONG before, LONG after, const char* what) {
    EXPECT_NEAR(after, before * 3 / 2, 1) << what;
}

// Sends WM_DPICHANGED for 144 dpi with the window's rectangle grown by half, as Windows suggests it, and checks that
// every control and its font grew by half too; back at 96 dpi everything is where it was.
void ExpectEveryControlFollowsTheDpi(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    std::vector<std::pair<RECT, LONG>> before;
    for (HWND child : Children(window)) {
        before.emplace_back(RectInParent(child), FontHeight(child));
    }
    ASSERT_FALSE(before.empty());

    RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
                   frame.top + (frame.bottom - frame.top) * 3 / 2};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(window, &now);
    EXPECT_EQ(now.right - now.left, suggested.right - suggested.left) << "the suggested size is taken";
    EXPECT_EQ(now.bottom - now.top, suggested.bottom - suggested.top);
    const std::vector<HWND> children = Children(window);
    ASSERT_EQ(children.size(), before.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        const RECT rect = RectInParent(children[i]);
        const RECT& old = before[i].first;
        ExpectScaled(old.left, rect.left, "left");
        ExpectScaled(old.top, rect.top, "top");
        ExpectScaled(old.right - old.left, rect.right - rect.left, "width");
        ExpectScaled(old.bottom - old.top, rect.bottom - rect.top, "height");
        if (before[i].second != 0) {
            ExpectScaled(before[i].second, FontHeight(children[i]), "font");
        }
    }

    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&frame));
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        const RECT rect = RectInParent(children[i]);
        EXPECT_TRUE(EqualRect(&rect, &before[i].first)) << "no drift from the design";
        EXPECT_EQ(FontHeight(children[i]), before[i].second);
    }
}

// Every caption of `window` shows whole at the session's dpi (CaptionCheck_win.h).
void ExpectEveryCaptionWhole(HWND window) {
    SCOPED_TRACE("at " + std::to_string(test::SessionDpi()) + " dpi");
    const test::CaptionFindings findings = test::FindCutCaptions(window);
    for (const std::string& cut : findings.cuts) {
        ADD_FAILURE() << cut;
    }
    EXPECT_GT(findings.measured, 0);
}

// A scheme with no white in it, as high contrast has it; the old colours come back at the end.
class DarkScheme {
public:
    DarkScheme() {
        for (std::size_t i = 0; i < kElements.size(); ++i) {
            previous_[i] = GetSysColor(kElements[i]);
        }
        SetSysColors(static_cast<int>(kElements.size()), kElements.data(), kDark.data());
    }
    ~DarkScheme() { SetSysColors(static_cast<int>(kElements.size()), kElements.data(), previous_.data()); }
    DarkScheme(const DarkScheme&) = delete;
    DarkScheme& operator=(const DarkScheme&) = delete;

    static constexpr std::array<INT, 6> kElements{COLOR_WINDOW,  COLOR_WINDOWTEXT, COLOR_BTNFACE,
                                                  COLOR_BTNTEXT, COLOR_3DFACE,     COLOR_HOTLIGHT};
    static constexpr std::array<COLORREF, 6> kDark{RGB(0, 0, 0),   RGB(255, 255, 0), RGB(0, 0, 0),
                                                   RGB(0, 255, 0), RGB(0, 0, 0),     RGB(0, 255, 255)};

private:
    std::array<COLORREF, 6> previous_{};
};

// The colours a control shows on screen in its client area (the theme may draw its scroll bars in its own).
std::set<COLORREF> ColoursOnScreen(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    POINT origin{0, 0};
    ClientToScreen(control, &origin);
    const ScopedWindowDc screen(nullptr);
    const UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
    const UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), client.right, client.bottom));
    const ScopedSelect selectBitmap(dc.get(), bitmap.get());
    BitBlt(dc.get(), 0, 0, client.right, client.bottom, screen.get(), origin.x, origin.y, SRCCOPY);
    std::set<COLORREF> colours;
    for (LONG y = 0; y < client.bottom; ++y) {
        for (LONG x = 0; x < client.right; ++x) {
            colours.insert(GetPixel(dc.get(), x, y));
        }
    }
    return colours;
}

// The error dialog on a thread of its own, closed with its close button at the end.
class ErrorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        complete_.reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
        args_.settings = &settings_;
        args_.countdown = countdown_;
        args_.title = L"Dialog im Test";
        args_.reportComplete = complete_.get();
        args_.reportText = [] { return std::wstring(L"Der Bericht\r\nZeile 2"); };
        args_.onChosen = [](DialogEnd) { return false; };
        thread_ = std::thread([this] {
            threadId_ = GetCurrentThreadId();
            end_ = RunErrorDialog(args_);
        });
        ASSERT_TRUE(WaitUntil([&] { return (dialog_ = CrashWindowOf(threadId_, args_.title)) != nullptr; }));
    }
    void TearDown() override {
        if (dialog_ != nullptr) {
            PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(kCloseButton, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog_, kCloseButton)));
        }
        thread_.join();
    }
    HWND MessageText() const {
        for (HWND child : Children(dialog_)) {
            wchar_t text[128] = {};
            GetWindowTextW(child, text, 128);
            if (std::wstring(text) == L"Ein Fehler ist in der Anwendung aufgetreten") {
                return child;
            }
        }
        return nullptr;
    }
    // "Fehler-Report anzeigen": the report window, once it shows; nullptr when it does not.
    HWND OpenReportWindow() const {
        PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(kShowButton, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog_, kShowButton)));
        HWND report = nullptr;
        WaitUntil([&] { return (report = CrashWindowOf(threadId_, args_.title)) != nullptr && report != dialog_; });
        return report != dialog_ ? report : nullptr;
    }

    CrashSettings settings_;
    UniqueKernelHandle complete_;
    ErrorDialogArgs args_;
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    DialogEnd end_ = DialogEnd::NoDialog;
    HWND dialog_ = nullptr;
    bool countdown_ = false;
};

// The dialog with its countdown beside the close button.
class CountdownDialogTest : public ErrorDialogTest {
protected:
    void SetUp() override {
        countdown_ = true;
        ErrorDialogTest::SetUp();
    }
};

TEST_F(ErrorDialogTest, TheMessageAndTheReportFollowADarkSchemeSetWhileTheyShow) {
    const HWND message = MessageText();
    ASSERT_NE(message, nullptr);
    const DarkScheme dark; // WM_SYSCOLORCHANGE reaches the dialog while it shows
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()), reinterpret_cast<LPARAM>(message));
    EXPECT_EQ(GetTextColor(dc.get()), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(GetBkColor(dc.get()), GetSysColor(COLOR_WINDOW));
    // Repainted by the dialog itself: no white strip under the message, which is in the scheme's text colour.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::set<COLORREF> shown = ColoursOnScreen(message);
            return !shown.contains(RGB(255, 255, 255)) && shown.contains(RGB(255, 255, 0));
        },
        3s));

    const HWND report = OpenReportWindow();
    ASSERT_NE(report, nullptr);
    const HWND edit = GetWindow(report, GW_CHILD);
    // The window is found as soon as it exists; its text shows once it has painted.
    std::set<COLORREF> reportColours;
    EXPECT_TRUE(WaitUntil(
        [&] {
            reportColours = ColoursOnScreen(edit);
            return reportColours.contains(RGB(255, 255, 0));
        },
        3s));
    EXPECT_FALSE(reportColours.contains(RGB(255, 255, 255))) << "the report on the window colour";
    PostMessageW(report, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(report); }));
}

TEST_F(ErrorDialogTest, EveryCaptionShowsWhole) {
    ExpectEveryCaptionWhole(dialog_);
}

TEST_F(CountdownDialogTest, EveryCaptionShowsWhole) {
    ExpectEveryCaptionWhole(dialog_);
}

TEST_F(ErrorDialogTest, EveryControlAndFontFollowsAChangeOfDpi) {
    ExpectEveryControlFollowsTheDpi(dialog_);
}

TEST_F(ErrorDialogTest, TheReportWindowFollowsAChangeOfDpi) {
    const HWND report = OpenReportWindow();
    ASSERT_NE(report, nullptr);
    const HWND edit = GetWindow(report, GW_CHILD);
    const LONG font = FontHeight(edit);
    RECT frame{};
    GetWindowRect(report, &frame);
    RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
                   frame.top + (frame.bottom - frame.top) * 3 / 2};
    SendMessageW(report, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    ExpectScaled(font, FontHeight(edit), "font");
    RECT client{};
    GetClientRect(report, &client);
    const RECT editRect = RectInParent(edit);
    EXPECT_TRUE(EqualRect(&client, &editRect)) << "the report fills the window";
    PostMessageW(report, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(report); }));
}

TEST(SimpleDialogTest, EveryControlAndFontFollowsAChangeOfDpi) {
    std::atomic<DWORD> threadId{0};
    std::thread thread([&] {
        threadId = GetCurrentThreadId();
        ShowSimpleDialog(L"Einfach im Test", L"Ein Text", L"&OK", true);
    });
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = CrashWindowOf(threadId, L"Einfach im Test")) != nullptr; }));
    ExpectEveryControlFollowsTheDpi(dialog);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    thread.join();
}

// A fault of one of the dialog's handlers cannot pass user32: it ends the dialog, and RunErrorDialog throws it on to
// its caller (the dialog thread, which counts the dialog as not shown).
TEST(ErrorDialogFaultTest, AFaultOfAHandlerEndsTheDialogAndIsThrownOnFromIt) {
    const CrashSettings settings;
    const UniqueKernelHandle complete(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    ErrorDialogArgs args;
    args.settings = &settings;
    args.title = L"Fehler im Test";
    args.reportComplete = complete.get();
    args.onSend = [](HWND) { throw std::runtime_error("Senden im Test"); };
    std::atomic<DWORD> threadId{0};
    std::string thrown;
    std::thread thread([&] {
        threadId = GetCurrentThreadId();
        try {
            RunErrorDialog(args);
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
    });
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = CrashWindowOf(threadId, args.title)) != nullptr; }));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kSendButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, kSendButton)));
    const bool ended = WaitUntil([&] { return !IsWindow(dialog); });
    if (!ended) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kCloseButton, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, kCloseButton)));
    }
    thread.join();
    EXPECT_TRUE(ended) << "the fault ends the dialog";
    EXPECT_EQ(thrown, "Senden im Test");
}

// The message of an exception the program shows in the small dialog runs over two lines.
TEST(SimpleDialogTest, EveryCaptionShowsWhole) {
    std::atomic<DWORD> threadId{0};
    std::thread thread([&] {
        threadId = GetCurrentThreadId();
        ShowSimpleDialog(L"Einfach im Test",
                         L"Ung\u00fcltige Eingabe: der Wert passt nicht zur Eingabemaske des Feldes.", L"&OK", true);
    });
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = CrashWindowOf(threadId, L"Einfach im Test")) != nullptr; }));
    ExpectEveryCaptionWhole(dialog);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    thread.join();
}

} // namespace
} // namespace sigilbox::crash
