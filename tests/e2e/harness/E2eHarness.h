// End-to-end test harness: starts the real Sigilbox.exe under Wine (or Windows), finds its windows and controls
// from outside, reads them with cross-process messages and drives them with real input (SendInput).
//
// Typical use in a test (link `e2e_harness` through sigilbox_e2e_test(), which also supplies main()):
//
//     TEST_F(MainWindowTest, EnterGenerates) {            // MainWindowTest derives from e2e::AppTest
//         e2e::PressKey(VK_RETURN);
//         ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(Control(ids::kPasswordEdit)).size() == 10; }));
//     }
//
// Every function that cannot do its job (no window within the timeout, a control id not found, a failed system
// call) throws e2e::HarnessError; GoogleTest reports it as a failure of the test. The App destructor ends a
// program that is still running, so a failed test leaves no process behind.
//
// Running one test by hand, in the Wine session of a build directory (started if none is running):
//     export SIGILBOX_WINE_DIR=$PWD/build/x-win32/wine
//     tools/wine-run.sh build/x-win32/tests/e2e/window/e2e_window.exe --gtest_filter='KeyboardTest.*'
//         $PWD/build/x-win32/src/app/Sigilbox.exe          (one command line)
// Always name SIGILBOX_WINE_DIR: without it tools/wine-run.sh uses build/<arch>/wine, another build's session.
// Pictures of the pages: cmake --build build/x-win32 --target e2e_window_screens (written to build/x-win32/screens).
//
// Positions are in pixels. "Client coordinates of X" means relative to the top-left corner of X's client area.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Utf8ToWide and WideToUtf8 for the tests' messages and paths.
#include "base/WideText_win.h"

namespace sigilbox::e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

inline constexpr Millis kDefaultTimeout = 5000ms;

class HarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- Program path ---------------------------------------------------------------------------------------------

// The path of Sigilbox.exe as the test's command line gave it (argv[1], set by the harness's main()).
// A Unix path ("/x/y") is turned into Wine's drive Z: form ("Z:\x\y").
const std::wstring& SigilboxExePath();
void SetSigilboxExePath(std::wstring path);
std::wstring ToWindowsPath(std::wstring_view path);
// The folder part of a Windows path, without the trailing backslash.
std::wstring DirectoryOf(std::wstring_view path);

// --- Handles --------------------------------------------------------------------------------------------------

// Owns a kernel handle (process, thread).
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : handle_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept;
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle();
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_ = nullptr;
};

// --- Waiting --------------------------------------------------------------------------------------------------

// Polls `condition` every few milliseconds until it holds or `timeout` passes; returns its last result.
bool WaitUntil(const std::function<bool()>& condition, Millis timeout = kDefaultTimeout);
// Gives the program time to handle input whose effect is expected to be *nothing* (a key that must not act).
// Use WaitUntil for anything that should happen.
void Settle(HWND window, Millis time = 150ms);

// --- The running program --------------------------------------------------------------------------------------

struct LaunchOptions {
    std::wstring exePath;          // empty: SigilboxExePath()
    std::wstring workingDirectory; // empty: the folder of the exe
    std::wstring arguments;        // appended to the quoted exe path
    Millis timeout = 10000ms;      // for the main window to appear
    bool foreground = true;        // bring the main window to the foreground once it is shown
};

inline constexpr std::wstring_view kMainWindowClass = L"TSigilboxMainForm";
inline constexpr std::wstring_view kMainWindowCaption = L"Tarnwick Sigilbox";

// One run of Sigilbox.exe. Launch waits for the main window (caption "Tarnwick Sigilbox", owned by the new
// process, visible, not a dialog; its class should be kMainWindowClass, which a test checks) and for input idle. The
// destructor kills a program still running.
class App {
public:
    static App Launch(const LaunchOptions& options = {});

    App(App&&) noexcept = default;
    App& operator=(App&&) noexcept = default;
    ~App();

    DWORD ProcessId() const { return processId_; }
    HANDLE Process() const { return process_.get(); }
    HWND MainWindow() const { return mainWindow_; }
    // The control with this id anywhere below the main window (pages and group boxes included); throws if absent.
    HWND Control(int id) const;
    // The same, or nullptr.
    HWND FindControl(int id) const;

    bool IsRunning() const;
    // Posts WM_CLOSE to the main window and waits for the process to end; returns its exit code, or nothing if it
    // is still running after `timeout` (it is then killed).
    std::optional<DWORD> CloseAndWait(Millis timeout = kDefaultTimeout);
    // Waits for the process to end by itself; returns its exit code, or nothing on timeout.
    std::optional<DWORD> WaitForExit(Millis timeout = kDefaultTimeout);
    void Kill();

private:
    App() = default;
    UniqueHandle process_;
    DWORD processId_ = 0;
    HWND mainWindow_ = nullptr;
};

// GoogleTest fixture: a fresh program per test, in the foreground, closed (or killed) afterwards.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    HWND Main() const { return app_->MainWindow(); }
    HWND Control(int id) const { return app_->Control(id); }
    App& app() { return *app_; }

    std::optional<App> app_;
};

// --- Finding windows ------------------------------------------------------------------------------------------

// Top-level windows of process `pid` with this class (empty: any) and caption (empty: any), visible ones only.
std::vector<HWND> TopLevelWindows(DWORD pid, std::wstring_view className = {}, std::wstring_view caption = {});
// The child, grandchild, ... of `root` with this control id, or nullptr.
HWND FindDescendant(HWND root, int id);
std::wstring ClassName(HWND window);
int ControlId(HWND window);

// --- Reading --------------------------------------------------------------------------------------------------

std::wstring WindowText(HWND window); // WM_GETTEXT, works across processes
int CheckState(HWND button);          // BM_GETCHECK: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
bool IsChecked(HWND button);
bool IsVisible(HWND window); // IsWindowVisible: the window and all its parents are visible
bool IsEnabled(HWND window);
LONG Style(HWND window);
LONG ExStyle(HWND window);
SIZE ClientSize(HWND window);
RECT WindowRectOnScreen(HWND window);
// The window rectangle of `window` in client coordinates of `reference` (e.g. the main window or a logical parent).
RECT RectIn(HWND window, HWND reference);
// The union of two rectangles (a spin edit is its edit and its up-down).
RECT Union(const RECT& a, const RECT& b);
// The window that has the keyboard focus in the GUI thread of `anyWindowOfThread` (GetGUIThreadInfo), or nullptr.
HWND FocusedWindow(HWND anyWindowOfThread);
int FocusedControlId(HWND anyWindowOfThread);

// The client position of character `index` in an edit control (EM_POSFROMCHAR): with it a test can tell a
// fixed-width font from a proportional one without the font handle, which is of no use in another process.
POINT EditCharPosition(HWND edit, int index);

// Tab control (cross-process: TCM_GETITEMW through memory allocated in the target).
int TabSelection(HWND tab);
int TabCount(HWND tab);
std::wstring TabItemText(HWND tab, int index);
// The rectangle of tab `index` in the tab control's client coordinates (TCM_GETITEMRECT).
RECT TabItemRect(HWND tab, int index);
// TCM_ADJUSTRECT(FALSE) of the tab control's client rectangle: the display area, in the tab control's client
// coordinates.
RECT TabDisplayArea(HWND tab);

// BCM_GETIDEALSIZE of a button or check box (through memory in the target): what the control itself measures for
// its caption (for a check box: its square, the gap and the text) at the window's dpi.
SIZE ButtonIdealSize(HWND button);

// Up-down control range (UDM_GETRANGE32 through memory in the target) and position.
struct Range {
    int low;
    int high;
};
Range UpDownRange(HWND upDown);
int UpDownPosition(HWND upDown);

// --- Input (SendInput: real keyboard and mouse events, delivered to the foreground window) --------------------

enum Modifier : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
inline Modifier operator|(Modifier a, Modifier b) {
    return static_cast<Modifier>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Makes `window` the foreground window and waits until it is.
void BringToForeground(HWND window);
// Presses and releases `vk` with the modifiers held. Navigation keys (arrows, Page Up/Down, Home, End, Insert,
// Delete) are sent as extended keys, as a real keyboard does.
void PressKey(WORD vk, Modifier modifiers = kNone);
// Types `text` as Unicode characters (KEYEVENTF_UNICODE): any character, whatever the keyboard layout.
void TypeText(std::wstring_view text);
// Left click at the centre of `window` (which must be visible and not covered).
void Click(HWND window);
// Left click on tab `index` of a tab control.
void ClickTab(HWND tab, int index);
// Left click at a point in screen coordinates.
void ClickAt(POINT screen);

// --- Message boxes --------------------------------------------------------------------------------------------

// A visible dialog of class #32770 of process `pid` with this caption; waits up to `timeout`, nullptr if none.
HWND WaitForMessageBox(DWORD pid, std::wstring_view caption, Millis timeout = kDefaultTimeout);
// The message text (the static control with id 65535).
std::wstring MessageBoxText(HWND box);
// The captions of the buttons, in z-order.
std::vector<std::wstring> MessageBoxButtons(HWND box);
// The button of the box with this caption, or nullptr.
HWND MessageBoxButton(HWND box, std::wstring_view caption);

// --- Clipboard ------------------------------------------------------------------------------------------------

// The clipboard's CF_UNICODETEXT, or nothing when it holds no text. Opens the clipboard: never poll this while
// the program under test may be copying (it would find the clipboard taken and fail); wait with
// WaitForClipboardChange instead.
std::optional<std::wstring> ClipboardText();
// The clipboard's sequence number (GetClipboardSequenceNumber), which every change advances; reading it does not
// open the clipboard. Take it before the action that should copy.
DWORD ClipboardSequence();
// Waits until the clipboard has changed since sequence number `since`, then returns its text as ClipboardText()
// does (an empty optional also when nothing changed within `timeout`; check ClipboardSequence() to tell).
std::optional<std::wstring> WaitForClipboardChange(DWORD since, Millis timeout = kDefaultTimeout);
// Replaces the clipboard's content with `text` (to seed it before a copy).
void SetClipboardText(std::wstring_view text);
// Empties the clipboard.
void ClearClipboard();

// Holds the clipboard open for its lifetime, so the program under test cannot open it.
class ClipboardLock {
public:
    ClipboardLock();
    ~ClipboardLock();
    ClipboardLock(const ClipboardLock&) = delete;
    ClipboardLock& operator=(const ClipboardLock&) = delete;
};

// --- Screenshots ----------------------------------------------------------------------------------------------

// What the screen shows inside `rect` (screen coordinates): 0x00RRGGBB pixels, rows top-down.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
ScreenPixels CaptureScreen(const RECT& rect);
// The screen's dpi (LOGPIXELSY), which LogPixels in the Wine prefix sets.
int ScreenDpi();

// Saves what the screen shows of `window` (whole window, title bar included) as a PNG file. Only for looking at
// the layout: never take one while the password edit holds a password that matters.
void SaveScreenshot(HWND window, const std::wstring& pngPath);

} // namespace sigilbox::e2e
