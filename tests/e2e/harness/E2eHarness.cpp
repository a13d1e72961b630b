// Starting, finding, reading and closing the program under test.
#include "E2eHarness.h"

#include <commctrl.h>

#include <algorithm>

#include <thread>

namespace sigilbox::e2e {

namespace {

// Launches the program under test, locates its windows by process, class, caption or control id,
// reads their state from outside and ends the process again. App owns one run: Launch creates the
// process and polls for its main window, and the AppTest fixture wraps each test in a Launch and a
// CloseAndWait. Readers go through Send, which bounds the wait for an answer, and those whose
// messages carry pointers to structures place the data in a RemoteBuffer inside the target. Almost
// every wait on a visible effect is built on WaitUntil. The executable path is shared state that
// must be set before a Launch without its own exePath. Failures travel as HarnessError.
std::wstring& ExePathStorage() {
    static std::wstring path;
    return path;
}

// Appends the thread's last error code to the text, so call it directly after the system call that
// failed, before another call can replace that code.
[[noreturn]] void Fail(const std::string& what) {
    throw HarnessError(what + " (error " + std::to_string(GetLastError()) + ")");
}

// Memory in another process, for messages whose parameters are pointers (TCM_GETITEMW, UDM_GETRANGE32, ...).
class RemoteBuffer {
public:
    // The process is found through the window, so the memory lands in the address space of
    // whichever process owns it. If the allocation fails, the destructor does not run, but the
    // process_ member is already built and still closes its handle.
    RemoteBuffer(HWND owner, std::size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(owner, &pid);
        process_ = UniqueHandle(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
        if (!process_)
            Fail("OpenProcess for remote memory");
        address_ = VirtualAllocEx(process_.get(), nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (address_ == nullptr)
            Fail("VirtualAllocEx");
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    // MEM_RELEASE demands a size of 0 and frees the whole reservation. The body runs before the
    // members are destroyed, so process_ is still open here.
    ~RemoteBuffer() { VirtualFreeEx(process_.get(), address_, 0, MEM_RELEASE); }

    // The result is an address in the target process. It may be passed in a message or to Write
    // and Read, but must not be dereferenced here.
    template <typename T> T* at(std::size_t offset = 0) const {
        return reinterpret_cast<T*>(static_cast<char*>(address_) + offset);
    }
    // The range is checked against size_ before anything is written: in an 8-byte buffer, offset 4
    // with size 4 passes and offset 4 with size 8 throws.
    void Write(std::size_t offset, const void* data, std::size_t size) const {
        if (offset + size > size_ || !WriteProcessMemory(process_.get(), at<char>(offset), data, size, nullptr))
            Fail("WriteProcessMemory");
    }
    void Read(std::size_t offset, void* data, std::size_t size) const {
        if (offset + size > size_ || !ReadProcessMemory(process_.get(), at<char>(offset), data, size, nullptr))
            Fail("ReadProcessMemory");
    }

private:
    std::size_t size_;
    UniqueHandle process_;
    void* address_ = nullptr;
};

// SendMessage with a timeout, so a hung program fails the test instead of hanging it.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    // Gives up after 5 seconds, or earlier if the system already regards the target as hung.
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result))
        Fail("SendMessageTimeout " + std::to_string(message) + " to a window that does not answer");
    return static_cast<LRESULT>(result);
}

HWND FindMainWindow(DWORD pid) {
    // Found by caption and process alone, so a wrong window class shows up as a failed check of the class rather
    // than as a program that never starts.
    auto windows = TopLevelWindows(pid, {}, kMainWindowCaption);
    // A message box can carry the same caption as the main window, so dialogs are dropped;
    // otherwise a startup error box could be taken for the program's main window.
    std::erase_if(windows, [](HWND w) { return ClassName(w) == L"#32770"; });
    return windows.empty() ? nullptr : windows.front();
}

} // namespace

// --- Program path ---------------------------------------------------------------------------------------------

const std::wstring& SigilboxExePath() {
    // An empty string means that no path was set. The returned reference points to a static and
    // stays valid, but a later SetSigilboxExePath changes what it shows.
    if (ExePathStorage().empty())
        throw HarnessError("no Sigilbox.exe path: pass it as the first argument");
    return ExePathStorage();
}

void SetSigilboxExePath(std::wstring path) {
    ExePathStorage() = ToWindowsPath(path);
}

std::wstring ToWindowsPath(std::wstring_view path) {
    // Only a leading slash adds the drive. A relative "a/b" becomes "a\b", and a path already in
    // Windows form comes through unchanged.
    std::wstring result = path.starts_with(L"/") ? L"Z:" + std::wstring(path) : std::wstring(path);
    for (auto& c : result)
        if (c == L'/')
            c = L'\\';
    return result;
}

std::wstring DirectoryOf(std::wstring_view path) {
    // Both separators are accepted, so the path need not have gone through ToWindowsPath.
    // "Z:\b\Sigilbox.exe" gives "Z:\b", and a bare "Sigilbox.exe" gives ".", the current
    // directory.
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? std::wstring(L".") : std::wstring(path.substr(0, slash));
}

// --- Handles --------------------------------------------------------------------------------------------------

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
        // The inner exchange empties other, the outer one stores its handle here and hands back
        // the previous one. The temporary then owns that previous handle and closes it at the end
        // of the block.
        UniqueHandle old(std::exchange(handle_, std::exchange(other.handle_, nullptr)));
    }
    return *this;
}

UniqueHandle::~UniqueHandle() {
    // Both null and INVALID_HANDLE_VALUE count as empty, so a moved-from object closes nothing.
    if (*this)
        CloseHandle(handle_);
}

// --- Waiting --------------------------------------------------------------------------------------------------

bool WaitUntil(const std::function<bool()>& condition, Millis timeout) {
    // The steady clock keeps the deadline right even if the system time is changed during a test.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition())
            return true;
        // The condition is tried once more after the deadline, so a change during the last sleep
        // still counts. Even a timeout of 0 evaluates it at least once, and a condition with side
        // effects must tolerate being called repeatedly until it first returns true.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(10ms);
    }
}

void Settle(HWND window, Millis time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        // A sent message is answered only when the target's thread is back in its message loop; round trips
        // for the whole time let the input already queued be handled.
        DWORD_PTR ignored = 0;
        // The result is ignored on purpose: unlike Send, a target that does not answer causes no
        // exception here. One round trip may take up to a second, so the call can last longer than
        // the requested time.
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
        std::this_thread::sleep_for(15ms);
    }
}

// --- The running program --------------------------------------------------------------------------------------

App App::Launch(const LaunchOptions& options) {
    const std::wstring exe = options.exePath.empty() ? SigilboxExePath() : ToWindowsPath(options.exePath);
    const std::wstring directory = options.workingDirectory.empty() ? DirectoryOf(exe) : options.workingDirectory;
    // The quotes keep a path with spaces together as the program's first argument. The string is
    // not const because CreateProcessW may write into the command line buffer.
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!options.arguments.empty())
        commandLine += L" " + options.arguments;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                        &startup, &info))
        Fail("CreateProcessW " + WideToUtf8(exe));
    // The thread handle is not needed further; closing it at the end of the scope does not stop
    // the thread.
    UniqueHandle thread(info.hThread);

    App app;
    // From here on app owns the process, so an exception further down runs ~App, which kills a
    // program that is still running.
    app.process_ = UniqueHandle(info.hProcess);
    app.processId_ = info.dwProcessId;
    // The result is not checked, since the polling below decides whether the launch worked. Each
    // stage gets the full timeout, so with 10 seconds a failed launch may take about 20 before it
    // is reported.
    WaitForInputIdle(app.process_.get(), static_cast<DWORD>(options.timeout.count()));
    const bool found = WaitUntil(
        [&] {
            app.mainWindow_ = FindMainWindow(app.processId_);
            // Also stops when the process has ended, so a program that dies at startup fails the
            // test at once instead of using up the timeout.
            return app.mainWindow_ != nullptr || !app.IsRunning();
        },
        options.timeout);
    // found is also true when the process ended without a window, which is why the window handle
    // is tested separately.
    if (!found || app.mainWindow_ == nullptr) {
        // Lists what the process did show, such as an error box, so that the failure can be
        // understood from the test log alone.
        std::string seen;
        for (HWND w : TopLevelWindows(app.processId_))
            seen += " [" + WideToUtf8(ClassName(w)) + " \"" + WideToUtf8(WindowText(w)) + "\"]";
        if (!app.IsRunning())
            seen += " (the process has ended)";
        throw HarnessError("Sigilbox main window did not appear; visible windows of the process:" + seen);
    }
    WaitForInputIdle(app.process_.get(), static_cast<DWORD>(options.timeout.count()));
    if (options.foreground)
        BringToForeground(app.mainWindow_);
    return app;
}

App::~App() {
    // After a move process_ is empty, so the moved-from App that Launch's result leaves behind in
    // SetUp does not kill the program now owned by app_.
    if (process_ && IsRunning())
        Kill();
}

HWND App::FindControl(int id) const {
    return FindDescendant(mainWindow_, id);
}

HWND App::Control(int id) const {
    HWND control = FindControl(id);
    if (control == nullptr)
        throw HarnessError("no control with id " + std::to_string(id));
    return control;
}

bool App::IsRunning() const {
    // A process handle becomes signalled when the process ends, so a zero wait that times out
    // means it is still running.
    return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> App::CloseAndWait(Millis timeout) {
    // If the program has already ended, nothing is posted and WaitForExit returns its exit code at
    // once.
    if (IsRunning())
        PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
    auto code = WaitForExit(timeout);
    // The optional stays empty after a kill, so callers can tell a forced end from a normal exit;
    // the 255 set by Kill is not returned.
    if (!code)
        Kill();
    return code;
}

std::optional<DWORD> App::WaitForExit(Millis timeout) {
    // The exit code is read only once the handle is signalled. Before that, GetExitCodeProcess
    // would report STILL_ACTIVE (259), which looks like an ordinary code.
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return {};
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code))
        Fail("GetExitCodeProcess");
    return code;
}

void App::Kill() {
    TerminateProcess(process_.get(), 255);
    // TerminateProcess only starts the termination, so this waits up to 5 seconds for the process
    // to be gone before the next step or test begins.
    WaitForSingleObject(process_.get(), 5000);
}

void AppTest::SetUp() {
    app_.emplace(App::Launch());
}

void AppTest::TearDown() {
    // GoogleTest runs TearDown even when SetUp threw, and app_ is then empty.
    if (!app_)
        return;
    // Boxes left open are reported before closing, while their text can still be read. ADD_FAILURE
    // does not return, so each of them is listed.
    for (HWND box : TopLevelWindows(app_->ProcessId(), L"#32770")) {
        // Not every dialog has this control, so a missing one gives an empty text here, where
        // MessageBoxText would throw.
        HWND text = GetDlgItem(box, 0xFFFF);
        ADD_FAILURE() << "a dialog is open at the end of the test: \"" << WideToUtf8(WindowText(box)) << "\" "
                      << (text != nullptr ? WideToUtf8(WindowText(text)) : std::string());
    }
    // Leave no message box of a failed test behind: a modal box keeps WM_CLOSE from ending the program.
    const auto code = app_->CloseAndWait(3000ms);
    // EXPECT rather than ASSERT, so that the reset below runs in either case.
    EXPECT_TRUE(code.has_value()) << "Sigilbox did not end after WM_CLOSE and was killed";
    app_.reset();
}

// --- Finding windows ------------------------------------------------------------------------------------------

std::wstring ClassName(HWND window) {
    // 256 characters hold the longest class name Windows allows. The zeroed buffer turns a failed
    // call, such as for a window that has just closed, into an empty string.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

int ControlId(HWND window) {
    return GetDlgCtrlID(window);
}

namespace {

// The views borrow the caller's strings. That works because EnumWindows finishes before
// TopLevelWindows returns.
struct TopLevelQuery {
    DWORD pid;
    std::wstring_view className;
    std::wstring_view caption;
    std::vector<HWND> found;
};

// Returns TRUE on every path so that enumeration goes on and collects all matches. The process and
// visibility tests come first because they are cheap and rule out most foreign windows.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    auto& q = *reinterpret_cast<TopLevelQuery*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != q.pid || !IsWindowVisible(window))
        return TRUE;
    if (!q.className.empty() && ClassName(window) != q.className)
        return TRUE;
    if (!q.caption.empty()) {
        wchar_t text[512] = {};
        // GetWindowText reads a top-level window's caption from the window structure without sending.
        GetWindowTextW(window, text, 512);
        // The comparison is exact and case-sensitive. The buffer cuts a caption at 511 characters,
        // so a longer one cannot match.
        if (q.caption != text)
            return TRUE;
    }
    q.found.push_back(window);
    return TRUE;
}

struct DescendantQuery {
    int id;
    HWND found;
};

BOOL CALLBACK FindById(HWND window, LPARAM param) {
    auto& q = *reinterpret_cast<DescendantQuery*>(param);
    if (GetDlgCtrlID(window) != q.id)
        return TRUE;
    q.found = window;
    // FALSE ends the enumeration, so if an id occurs more than once, the first window enumerated
    // wins.
    return FALSE;
}

} // namespace

std::vector<HWND> TopLevelWindows(DWORD pid, std::wstring_view className, std::wstring_view caption) {
    TopLevelQuery query{pid, className, caption, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

HWND FindDescendant(HWND root, int id) {
    DescendantQuery query{id, nullptr};
    // EnumChildWindows walks all descendants, not only the direct children.
    EnumChildWindows(root, FindById, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// --- Reading --------------------------------------------------------------------------------------------------

std::wstring WindowText(HWND window) {
    // The reported length leaves out the terminator, hence the extra character: for 10 characters
    // the buffer holds 11, WM_GETTEXT returns 10 and the resize drops the terminator. The system
    // carries the text of these two messages between processes itself, so no RemoteBuffer is
    // needed.
    const auto length = static_cast<std::size_t>(Send(window, WM_GETTEXTLENGTH));
    std::wstring text(length + 1, L'\0');
    const auto copied =
        static_cast<std::size_t>(Send(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
    text.resize(copied);
    return text;
}

int CheckState(HWND button) {
    return static_cast<int>(Send(button, BM_GETCHECK));
}
bool IsChecked(HWND button) {
    return CheckState(button) == BST_CHECKED;
}
bool IsVisible(HWND window) {
    return IsWindowVisible(window) != FALSE;
}
bool IsEnabled(HWND window) {
    return IsWindowEnabled(window) != FALSE;
}
LONG Style(HWND window) {
    return GetWindowLongW(window, GWL_STYLE);
}
LONG ExStyle(HWND window) {
    return GetWindowLongW(window, GWL_EXSTYLE);
}

SIZE ClientSize(HWND window) {
    RECT rc{};
    if (!GetClientRect(window, &rc))
        Fail("GetClientRect");
    return {rc.right - rc.left, rc.bottom - rc.top};
}

RECT WindowRectOnScreen(HWND window) {
    RECT rc{};
    if (!GetWindowRect(window, &rc))
        Fail("GetWindowRect");
    return rc;
}

RECT RectIn(HWND window, HWND reference) {
    RECT rc = WindowRectOnScreen(window);
    // The two points are the corners of the RECT. With the reference's client origin at (100, 200)
    // on screen, a window at (110, 220)-(160, 240) becomes (10, 20)-(60, 40).
    MapWindowPoints(HWND_DESKTOP, reference, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

RECT Union(const RECT& a, const RECT& b) {
    RECT result{};
    // UnionRect ignores an empty rectangle. An edit at (0, 0)-(50, 20) and an up-down at (50,
    // 0)-(66, 20) give (0, 0)-(66, 20).
    UnionRect(&result, &a, &b);
    return result;
}

HWND FocusedWindow(HWND anyWindowOfThread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    // GetFocus would only see the calling thread's own input queue, so the focus is asked for by
    // the thread that owns the window.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(anyWindowOfThread, nullptr), &info))
        Fail("GetGUIThreadInfo");
    return info.hwndFocus;
}

int FocusedControlId(HWND anyWindowOfThread) {
    HWND focus = FocusedWindow(anyWindowOfThread);
    // 0 stands for no focus, but a focused window without a control id also gives 0.
    return focus == nullptr ? 0 : GetDlgCtrlID(focus);
}

POINT EditCharPosition(HWND edit, int index) {
    const auto packed = static_cast<DWORD>(Send(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index)));
    // The casts to short keep the sign of a character scrolled out of view: an x of -3 arrives as
    // 0xFFFD and would otherwise read as 65533.
    return {static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
}

int TabSelection(HWND tab) {
    return static_cast<int>(Send(tab, TCM_GETCURSEL));
}
int TabCount(HWND tab) {
    return static_cast<int>(Send(tab, TCM_GETITEMCOUNT));
}

std::wstring TabItemText(HWND tab, int index) {
    constexpr std::size_t kChars = 256;
    // One allocation holds the TCITEMW at offset 0 and the text right behind it, so a single
    // buffer serves both the structure and the string it points to.
    RemoteBuffer buffer(tab, sizeof(TCITEMW) + kChars * sizeof(wchar_t));
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // This pointer is followed by the tab control, so it has to be the text's address in the
    // target, not one in this process.
    item.pszText = buffer.at<wchar_t>(sizeof(TCITEMW));
    item.cchTextMax = kChars;
    buffer.Write(0, &item, sizeof(item));
    if (!Send(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.at<TCITEMW>())))
        throw HarnessError("TCM_GETITEMW failed for tab " + std::to_string(index));
    wchar_t text[kChars] = {};
    buffer.Read(sizeof(TCITEMW), text, sizeof(text));
    // Guarantees a terminator before the array becomes a string, so at most 255 characters are
    // returned.
    text[kChars - 1] = L'\0';
    return text;
}

RECT TabItemRect(HWND tab, int index) {
    RemoteBuffer buffer(tab, sizeof(RECT));
    // Nothing is written first because the control only fills in the rectangle; an index without a
    // tab makes the message return 0.
    if (!Send(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.at<RECT>())))
        throw HarnessError("TCM_GETITEMRECT failed for tab " + std::to_string(index));
    RECT rc{};
    buffer.Read(0, &rc, sizeof(rc));
    return rc;
}

RECT TabDisplayArea(HWND tab) {
    RECT rc{};
    GetClientRect(tab, &rc);
    RemoteBuffer buffer(tab, sizeof(RECT));
    // TCM_ADJUSTRECT changes the rectangle in place, so the client area goes in first and the
    // smaller display area is read back from the same memory.
    buffer.Write(0, &rc, sizeof(rc));
    Send(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(buffer.at<RECT>()));
    buffer.Read(0, &rc, sizeof(rc));
    return rc;
}

SIZE ButtonIdealSize(HWND button) {
    RemoteBuffer buffer(button, sizeof(SIZE));
    // A zero width asks for the ideal width and height together; a nonzero cx would be taken as a
    // given width to fit the caption into.
    const SIZE none{0, 0};
    buffer.Write(0, &none, sizeof(none));
    if (!Send(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(buffer.at<SIZE>())))
        throw HarnessError("BCM_GETIDEALSIZE failed");
    SIZE size{};
    buffer.Read(0, &size, sizeof(size));
    return size;
}

Range UpDownRange(HWND upDown) {
    RemoteBuffer buffer(upDown, 2 * sizeof(int));
    // Both parameters are output pointers: the low end goes to offset 0 and the high end to the
    // int after it. A range of 4 to 64 is read back as {4, 64}. The messages give no success
    // result, so none is checked.
    Send(upDown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(buffer.at<int>(0)),
         reinterpret_cast<LPARAM>(buffer.at<int>(sizeof(int))));
    int values[2] = {};
    buffer.Read(0, values, sizeof(values));
    return {values[0], values[1]};
}

int UpDownPosition(HWND upDown) {
    // lParam may point to an error flag in the target; passing 0 leaves it out and avoids a
    // RemoteBuffer.
    return static_cast<int>(Send(upDown, UDM_GETPOS32, 0, 0));
}

// --- Message boxes --------------------------------------------------------------------------------------------

HWND WaitForMessageBox(DWORD pid, std::wstring_view caption, Millis timeout) {
    HWND box = nullptr;
    WaitUntil(
        [&] {
            auto boxes = TopLevelWindows(pid, L"#32770", caption);
            // With several matching boxes, the first one enumerated is used.
            box = boxes.empty() ? nullptr : boxes.front();
            return box != nullptr;
        },
        timeout);
    // A box is visible before it is placed and active: a click sent at once, on a loaded machine, was seen to land
    // where the box no longer was. A user clicks the box that has come to the front.
    if (box != nullptr) {
        // The result is ignored, so a box that never comes to the front is still returned. This
        // wait has its own full timeout, so the whole call may take up to twice the value given.
        WaitUntil([&] { return GetForegroundWindow() == box; }, timeout);
    }
    return box;
}

std::wstring MessageBoxText(HWND box) {
    HWND text = GetDlgItem(box, 0xFFFF);
    if (text == nullptr)
        throw HarnessError("message box has no text control (id 65535)");
    return WindowText(text);
}

std::vector<std::wstring> MessageBoxButtons(HWND box) {
    std::vector<std::wstring> captions;
    // Walks only the direct children of the box, from the top of the z-order down.
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) == L"Button" && IsWindowVisible(child))
            captions.push_back(WindowText(child));
    }
    return captions;
}

HWND MessageBoxButton(HWND box, std::wstring_view caption) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // The caption must match exactly, including a mnemonic ampersand: "Yes" does not find a
        // button whose text is "&Yes".
        if (ClassName(child) == L"Button" && IsWindowVisible(child) && WindowText(child) == caption)
            return child;
    }
    return nullptr;
}

// --- Clipboard ------------------------------------------------------------------------------------------------

namespace {

// The clipboard may be held for a moment by the program under test; retry briefly.
void OpenClipboardOrThrow() {
    // The condition itself opens the clipboard. WaitUntil stops at the first true, so a successful
    // wait leaves exactly one open to be matched by one CloseClipboard.
    if (!WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 2000ms))
        Fail("OpenClipboard");
}

// Closes the clipboard on every way out, including early returns and exceptions. If opening
// throws, the object was never built and its destructor does not close anything.
struct ClipboardSession {
    ClipboardSession() { OpenClipboardOrThrow(); }
    ~ClipboardSession() { CloseClipboard(); }
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;
};

} // namespace

std::optional<std::wstring> ClipboardText() {
    ClipboardSession session;
    // The handle belongs to the clipboard and must not be freed here. It is only good while the
    // clipboard is open, so the text is copied before session ends.
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr)
        return std::nullopt;
    const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
    if (text == nullptr)
        return std::nullopt;
    std::wstring result(text);
    GlobalUnlock(data);
    return result;
}

DWORD ClipboardSequence() {
    return GetClipboardSequenceNumber();
}

std::optional<std::wstring> WaitForClipboardChange(DWORD since, Millis timeout) {
    // Any difference counts as a change. If since is taken only after the copy, the change is
    // already included and the wait runs to its timeout.
    if (!WaitUntil([&] { return GetClipboardSequenceNumber() != since; }, timeout))
        return std::nullopt;
    // The writer empties the clipboard first (the number moves on) and fills it before closing; our open waits
    // for that close.
    return ClipboardText();
}

void SetClipboardText(std::wstring_view text) {
    ClipboardSession session;
    // Removes the other formats as well, so no older content stays beside the new text.
    EmptyClipboard();
    // CF_UNICODETEXT must end in a null character, so room for one is added: "abc" needs 4
    // characters, which is 8 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    // SetClipboardData expects movable memory, which is why it has to be locked to get a pointer
    // for the copy.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr)
        Fail("GlobalAlloc");
    auto* target = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), target);
    target[text.size()] = L'\0';
    GlobalUnlock(memory);
    // On success the clipboard owns the memory.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        // After a failure the memory still belongs to this function. After a success it must be
        // neither freed nor written to.
        GlobalFree(memory);
        Fail("SetClipboardData");
    }
}

void ClearClipboard() {
    ClipboardSession session;
    EmptyClipboard();
}

// Waits like the other clipboard functions, so a constructed lock really holds the clipboard; if
// it cannot be had within 2 seconds, the constructor throws.
ClipboardLock::ClipboardLock() {
    OpenClipboardOrThrow();
}
ClipboardLock::~ClipboardLock() {
    // Until this runs, the program under test cannot open the clipboard, so the lock has to go out
    // of scope before a step that expects a copy to succeed.
    CloseClipboard();
}

} // namespace sigilbox::e2e
