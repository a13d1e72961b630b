// The crash reporter's own windows: the error dialog with its five buttons and countdown, the wait box, the report
// window and the simple dialog with one button. They run on the crash reporter's threads (the simple dialog on the
// thread of the failed event handler), each with its own message loop.
#include "crash/catch/CrashDialog_win.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "crash/catch/ExceptionCountdown.h"
#include "crash/pictures/CrashPictures.h"
#include "crash/pictures/PictureImages_win.h"
#include "crash/send/SendThreads_win.h"
#include "base/Handles_win.h"
#include "base/PumpedWait_win.h"
#include "base/WideText_win.h"
#include "base/Window_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Dpi_win.h"
#include "toolkit/SystemColours_win.h"

namespace sigilbox::crash {

namespace {

constexpr wchar_t kWindowClass[] = L"SigilboxCrashWindow";
constexpr UINT_PTR kCountdownTimer = 1;
// Ticks every second while the dialog shows: its thread is alive (ErrorDialogArgs::onAlive).
constexpr UINT_PTR kAliveTimer = 2;

// Message handling of one window; the window procedure only routes to it.
struct WindowLogic {
    std::function<void(HWND, int id)> onCommand;
    std::function<void(HWND, UINT_PTR)> onTimer;
    std::function<void(HWND)> onClose;
    std::function<void(HWND, int width, int height)> onSize;
    // After the controls were placed and given their font for a new dpi: pictures are drawn again for it.
    std::function<void(HWND, UINT dpi)> onDpiChanged;
};

UniqueFont MessageFont(UINT dpi) {
    const LOGFONTW font = MessageFontForDpi(dpi);
    return UniqueFont(CreateFontIndirectW(&font));
}

using FontForDpi = UniqueFont (*)(UINT dpi);

// A control's place in 96-dpi units.
struct DesignBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One crash window; its message handling is the WindowLogic it is given. Its controls are placed and its font made
// for the window's dpi, and again when the window moves to a monitor of another dpi.
class CrashWindow final : public TWindow {
public:
    explicit CrashWindow(const WindowLogic& logic, FontForDpi fontFor = MessageFont)
        : logic_(logic), fontFor_(fontFor) {}
    // The controls go before the font they show.
    ~CrashWindow() override {
        if (Handle() != nullptr) {
            DestroyWindow(Handle());
        }
    }
    CrashWindow(const CrashWindow&) = delete;
    CrashWindow& operator=(const CrashWindow&) = delete;
    // A top-level window of `clientWidth` x `clientHeight` (96-dpi units) centred on the screen; no window when the
    // system refuses one (Handle() stays null).
    void CreatePopup(const std::wstring& title, int clientWidth, int clientHeight, DWORD style);
    // A child control at `box`, in the window's font. An empty box is a control that onSize places.
    HWND AddControl(const wchar_t* cls, const std::wstring& text, DWORD style, DesignBox box, int id,
                    DWORD exStyle = 0);
    UINT Dpi() const { return dpi_; }
    int Scale(int value) const { return ScaleForDpi(value, dpi_); }

private:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    HBRUSH ColoursOfStatic(HDC dc) const;
    void ApplyDpi(UINT dpi, const RECT& suggested);
    void PlaceControl(HWND control, const DesignBox& box) const;
    void SaveFocus();
    void RestoreFocus();

    const WindowLogic& logic_;
    const FontForDpi fontFor_;
    UINT dpi_ = kDesignDpi;
    UniqueFont font_;
    std::vector<std::pair<HWND, DesignBox>> controls_;
    HWND savedFocus_ = nullptr;
};

// Static texts and the read-only report take the window's colours: without them the text would be black on a
// white strip whatever the scheme says.
HBRUSH CrashWindow::ColoursOfStatic(HDC dc) const {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
}

LRESULT CrashWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    const HWND hwnd = Handle();
    // The crash reporter's own windows cannot hand a failure to the crash reporter (it is busy with the one being
    // reported): an exception here ends the message and the window goes on.
    try {
        switch (msg) {
        case WM_COMMAND:
            if (logic_.onCommand && HIWORD(wp) == BN_CLICKED) {
                logic_.onCommand(hwnd, LOWORD(wp));
                return 0;
            }
            break;
        case WM_TIMER:
            if (logic_.onTimer) {
                logic_.onTimer(hwnd, static_cast<UINT_PTR>(wp));
                return 0;
            }
            break;
        case WM_CLOSE:
            if (logic_.onClose) {
                logic_.onClose(hwnd);
                return 0;
            }
            break;
        case WM_SIZE:
            if (logic_.onSize) {
                logic_.onSize(hwnd, LOWORD(lp), HIWORD(lp));
            }
            break;
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<LRESULT>(ColoursOfStatic(reinterpret_cast<HDC>(wp)));
        case WM_DPICHANGED:
            ApplyDpi(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
            return 0;
        case WM_SYSCOLORCHANGE:
            HandOnSysColorChange(hwnd, wp, lp);
            RepaintWithNewColours(hwnd);
            break;
        case WM_THEMECHANGED:
        case WM_SETTINGCHANGE:
            RepaintWithNewColours(hwnd);
            break;
        // A window that is not a dialog puts the focus on itself when it is activated again (after the send
        // assistant or a message box it owned): the control that had the focus gets it back, as in a dialog.
        case WM_ACTIVATE:
            if (LOWORD(wp) == WA_INACTIVE) {
                SaveFocus();
            }
            break;
        case WM_SETFOCUS:
            RestoreFocus();
            return 0;
        default:
            break;
        }
    } catch (...) {
        return 0;
    }
    return DefaultHandling(msg, wp, lp);
}

void CrashWindow::SaveFocus() {
    const HWND focus = GetFocus();
    if (focus != nullptr && IsChild(Handle(), focus)) {
        savedFocus_ = focus;
    }
}

void CrashWindow::RestoreFocus() {
    if (savedFocus_ != nullptr && IsChild(Handle(), savedFocus_) && IsWindowVisible(savedFocus_) &&
        IsWindowEnabled(savedFocus_)) {
        SetFocus(savedFocus_);
    }
}

void RegisterCrashWindowClass() {
    WindowClassArgs windowClass;
    windowClass.name = kWindowClass;
    windowClass.background = GetSysColorBrush(COLOR_WINDOW);
    windowClass.icon = LoadIconW(nullptr, IDI_ERROR);
    RegisterWindowClass(windowClass);
}

void CrashWindow::CreatePopup(const std::wstring& title, int clientWidth, int clientHeight, DWORD style) {
    dpi_ = PrimaryMonitorDpi(); // the window opens centred on the primary monitor
    font_ = fontFor_(dpi_);
    RECT rc{0, 0, Scale(clientWidth), Scale(clientHeight)};
    AdjustWindowRectForDpi(rc, style, WS_EX_DLGMODALFRAME, dpi_);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    try {
        RegisterCrashWindowClass();
        CreateToolkitWindow(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kWindowClass, title.c_str(), style, x, y, width,
                            height, nullptr, 0);
    } catch (const std::runtime_error&) {
        // No window: the caller's loop ends at once, as with a failed dialog.
    }
}

void CrashWindow::PlaceControl(HWND control, const DesignBox& box) const {
    if (box.width > 0) {
        SetWindowPos(control, nullptr, Scale(box.x), Scale(box.y), Scale(box.width), Scale(box.height),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

HWND CrashWindow::AddControl(const wchar_t* cls, const std::wstring& text, DWORD style, DesignBox box, int id,
                             DWORD exStyle) {
    HWND control =
        CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, Handle(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        return nullptr;
    }
    PlaceControl(control, box);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    controls_.emplace_back(control, box);
    return control;
}

// As the main window does: Windows suggests the window's new place and size, the controls are placed and their
// font made again from their 96-dpi design.
void CrashWindow::ApplyDpi(UINT dpi, const RECT& suggested) {
    if (dpi == 0) {
        return;
    }
    dpi_ = dpi;
    UniqueFont font = fontFor_(dpi);
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (const auto& [control, box] : controls_) {
        PlaceControl(control, box);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    font_ = std::move(font); // the controls no longer show the old one
    if (logic_.onSize) {
        const RECT client = ClientRect(Handle());
        logic_.onSize(Handle(), client.right, client.bottom);
    }
    if (logic_.onDpiChanged) {
        logic_.onDpiChanged(Handle(), dpi);
    }
    InvalidateRect(Handle(), nullptr, TRUE);
}

// The picture beside a button's text, drawn for `dpi`. The button does not own the returned list, which must
// outlive it; an empty one when the button cannot show pictures (it keeps its text alone).
UniqueImageList AddButtonPicture(HWND button, CrashPictureId id, UINT dpi) {
    UniqueImageList images = DrawButtonImageList(CrashPicture(id), dpi);
    if (images && !SetButtonImageList(button, images.get(), dpi)) {
        images.reset();
    }
    return images;
}

constexpr int kSignId = 99;

// The sign at the top left of a dialog. STM_SETICON does not take ownership: `ownSign` must outlive the control.
void AddSign(CrashWindow& window, HICON ownSign, const wchar_t* systemIcon) {
    HWND sign = window.AddControl(L"STATIC", L"", SS_ICON, {16, 16, 32, 32}, kSignId);
    HICON icon = ownSign != nullptr ? ownSign : LoadIconW(nullptr, systemIcon);
    SendMessageW(sign, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// Runs the message loop until `done` is set; dialog keys (Tab, Enter, Esc) go through IsDialogMessage.
void RunLoop(HWND hwnd, const bool& done) {
    MSG msg;
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

void ShowAndActivate(HWND hwnd) {
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    UpdateWindow(hwnd);
}

// Runs `wait` with "Bitte einen Moment warten..." in view and the dialog disabled. The box accepts a close, which
// stops the wait (PumpedWaitEnd::Stopped).
template <typename Wait> PumpedWaitEnd WaitBehindBox(const CrashSettings& settings, HWND owner, Wait wait) {
    bool closed = false;
    WindowLogic logic;
    logic.onClose = [&closed](HWND) { closed = true; };
    CrashWindow box(logic);
    if (settings.Flag(u"PlWaitBox")) {
        box.CreatePopup(ToWide(settings.Text(u"PlWaitTitle")), 260, 60, WS_POPUP | WS_CAPTION | WS_SYSMENU);
        box.AddControl(L"STATIC", ToWide(settings.Text(u"PlWaitText")), SS_CENTER, {10, 22, 240, 20}, -1);
        ShowAndActivate(box.Handle());
    }
    EnableWindow(owner, FALSE);
    const PumpedWaitEnd end = wait(closed);
    EnableWindow(owner, TRUE);
    return end;
}

// Waits for the complete report, within its bound; returns at once when it already is complete.
PumpedWaitEnd WaitForReport(const ErrorDialogArgs& args, HWND owner) {
    if (WaitForSingleObject(args.reportComplete, 0) == WAIT_OBJECT_0) {
        return PumpedWaitEnd::Signalled;
    }
    return WaitBehindBox(*args.settings, owner, [&](const bool& closed) {
        return WaitPumpingMessages(args.reportComplete, args.bounds.reportMs, closed);
    });
}

UniqueFont ReportFont(UINT dpi) {
    return UniqueFont(CreateFontW(-ScaleForDpi(12, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                                  L"Courier New"));
}

void ShowReportWindow(const std::wstring& title, const std::wstring& text) {
    bool done = false;
    HWND edit = nullptr;
    WindowLogic logic;
    logic.onClose = [&](HWND) { done = true; };
    logic.onSize = [&](HWND, int width, int height) {
        if (edit != nullptr) {
            MoveWindow(edit, 0, 0, width, height, TRUE);
        }
    };
    CrashWindow window(logic, ReportFont);
    window.CreatePopup(title, 760, 520, WS_OVERLAPPEDWINDOW);
    edit = window.AddControl(L"EDIT", L"",
                             WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL, {},
                             0, WS_EX_CLIENTEDGE);
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    SetWindowTextW(edit, text.c_str());
    RECT client{};
    GetClientRect(window.Handle(), &client);
    MoveWindow(edit, 0, 0, client.right, client.bottom, TRUE);
    ShowAndActivate(window.Handle());
    RunLoop(window.Handle(), done);
}

enum ButtonId { kSend = 100, kShow, kContinue, kRestart, kClose };

// Closing or restarting ends the process, which would kill a send still running on its thread: wait for it, within
// its bound, with the progress window in view.
void WaitForRunningSends(const ErrorDialogArgs& args, HWND dialog) {
    if (!BackgroundSendRunning()) {
        return;
    }
    WaitBehindBox(*args.settings, dialog,
                  [&](const bool& closed) { return WaitForBackgroundSends(args.bounds.sendEndMs, closed); });
}

struct ButtonSpec {
    ButtonId id;
    const char16_t* visibleKey;
    const char16_t* textKey;
    CrashPictureId picture;
};
constexpr ButtonSpec kButtons[] = {{kSend, u"SendBtnVis", u"SendBtnTxt", CrashPictureId::SendLetter},
                                   {kShow, u"ShowBtnVis", u"ShowBtnTxt", CrashPictureId::ShowPage},
                                   {kContinue, u"ContinueBtnVis", u"ContinueBtnTxt", CrashPictureId::ContinueArrow},
                                   {kRestart, u"RestartBtnVis", u"RestartBtnTxt", CrashPictureId::RestartArrow},
                                   {kClose, u"CloseBtnVis", u"CloseBtnTxt", CrashPictureId::CloseCross}};

bool IsDialogButton(int id) {
    return id >= kSend && id <= kClose;
}

// Enter reaches the window as IDOK when the focused button does not count as the default one; it means that
// button, as Enter does in any dialog. Esc (IDCANCEL) names no choice: this dialog has no button that cancels.
int ChosenButton(HWND dialog, int id) {
    if (id != IDOK) {
        return id;
    }
    HWND focus = GetFocus();
    return focus != nullptr && GetParent(focus) == dialog ? GetDlgCtrlID(focus) : 0;
}

// The error dialog while it runs on the dialog thread: its window, the countdown and how it ended.
class ErrorDialog {
public:
    explicit ErrorDialog(const ErrorDialogArgs& args)
        : args_(args), s_(*args.settings), closeShown_(s_.Flag(u"CloseBtnVis")), pictures_(!s_.Flag(u"UglyBtns")) {
        logic_.onCommand = [this](HWND hwnd, int id) { OnCommand(hwnd, id); };
        logic_.onClose = [this](HWND hwnd) { Conclude(hwnd, DialogEnd::WindowClosed); };
        logic_.onTimer = [this](HWND hwnd, UINT_PTR timer) { OnTimer(hwnd, timer); };
        logic_.onDpiChanged = [this](HWND hwnd, UINT dpi) { DrawPictures(hwnd, dpi); };
    }
    DialogEnd Run();

private:
    void OnCommand(HWND hwnd, int id);
    void OnTimer(HWND hwnd, UINT_PTR timer);
    void Finish(DialogEnd end) {
        end_ = end;
        done_ = true;
    }
    // The report, as far as it is complete within its bound; false when the user closed the wait window.
    bool ReportReady(HWND hwnd);
    // The user's choice (or the countdown's) is carried out once the report is stored and no send of ours runs any
    // more, each waited for within its bound; a close of the wait window stops the waiting.
    void Conclude(HWND hwnd, DialogEnd end);
    // The visible buttons in a column; returns the one FocusedBtn names (it counts the visible buttons).
    HWND AddButtons(CrashWindow& window);
    // The sign and the buttons' pictures, for `dpi`.
    void DrawPictures(HWND hwnd, UINT dpi);
    // Beside the close button; a row of its own below the buttons when that button is hidden.
    bool CountdownHasOwnRow() const { return args_.countdown && !closeShown_; }
    std::wstring CountdownText() const;
    void StartCountdown(CrashWindow& window);

    const ErrorDialogArgs& args_;
    const CrashSettings& s_;
    const bool closeShown_;
    const bool pictures_;
    // The pictures must outlive the controls that show them, which the window destroys at the end of Run.
    UniqueIcon sign_;
    std::array<UniqueImageList, std::size(kButtons)> buttonPictures_;
    WindowLogic logic_;
    bool done_ = false;
    bool concluding_ = false;
    DialogEnd end_ = DialogEnd::WindowClosed;
    int secondsLeft_ = ExceptionCountdown::kCountdownSeconds;
    int rows_ = 0;
    HWND countdownLabel_ = nullptr;
};

bool ErrorDialog::ReportReady(HWND hwnd) {
    const PumpedWaitEnd report = WaitForReport(args_, hwnd);
    if (report == PumpedWaitEnd::TimedOut && args_.onReportLate) {
        args_.onReportLate();
    }
    return report != PumpedWaitEnd::Stopped;
}

void ErrorDialog::Conclude(HWND hwnd, DialogEnd end) {
    // The waits below answer messages: a countdown that ends, or a close of the dialog meanwhile, is no second
    // choice.
    if (concluding_) {
        return;
    }
    concluding_ = true;
    const bool waitForSends = args_.onChosen && args_.onChosen(end);
    const PumpedWaitEnd report = WaitForReport(args_, hwnd);
    if (report != PumpedWaitEnd::Signalled && args_.onReportLate) {
        args_.onReportLate();
    }
    if (waitForSends && report != PumpedWaitEnd::Stopped) {
        WaitForRunningSends(args_, hwnd);
    }
    Finish(end);
}

void ErrorDialog::OnCommand(HWND hwnd, int id) {
    id = ChosenButton(hwnd, id);
    if (!IsDialogButton(id)) {
        return; // the countdown ends only by a button or by running out
    }
    // Any button but "continue" means the user has taken over: the countdown ends.
    if (id != kContinue && KillTimer(hwnd, kCountdownTimer) && countdownLabel_ != nullptr) {
        ShowWindow(countdownLabel_, SW_HIDE);
    }
    switch (id) {
    case kSend:
        if (ReportReady(hwnd) && args_.onSend) {
            args_.onSend(hwnd);
        }
        break;
    case kShow:
        if (ReportReady(hwnd)) {
            ShowWindow(hwnd, SW_HIDE);
            ShowReportWindow(args_.title, args_.reportText());
            ShowAndActivate(hwnd);
        }
        break;
    case kContinue:
        Conclude(hwnd, DialogEnd::ContinueButton);
        break;
    case kRestart:
        Conclude(hwnd, DialogEnd::RestartButton);
        break;
    case kClose:
        Conclude(hwnd, DialogEnd::CloseButton);
        break;
    default:
        break;
    }
}

// The countdown ends the dialog itself rather than pressing the close button: CloseBtnVis may hide that button,
// and a hidden button cannot be pressed.
void ErrorDialog::OnTimer(HWND hwnd, UINT_PTR timer) {
    if (timer == kAliveTimer) {
        if (args_.onAlive) {
            args_.onAlive();
        }
        return;
    }
    if (--secondsLeft_ > 0) {
        SetWindowTextW(countdownLabel_, CountdownText().c_str());
        return;
    }
    KillTimer(hwnd, kCountdownTimer);
    Conclude(hwnd, DialogEnd::CountdownExpired);
}

HWND ErrorDialog::AddButtons(CrashWindow& window) {
    const int focusIndex = static_cast<int>(s_.Number(u"FocusedBtn", 0));
    HWND focused = nullptr;
    for (const ButtonSpec& b : kButtons) {
        if (!s_.Flag(b.visibleKey)) {
            continue;
        }
        HWND button = window.AddControl(L"BUTTON", ToWide(s_.Text(b.textKey)), WS_TABSTOP | BS_PUSHBUTTON,
                                        {60, 70 + rows_ * 32, 260, 26}, b.id);
        if (rows_ == focusIndex) {
            focused = button;
        }
        ++rows_;
    }
    return focused;
}

// Beside the close button the seconds say enough; on a row of their own they say what happens.
std::wstring ErrorDialog::CountdownText() const {
    const std::wstring seconds = std::to_wstring(secondsLeft_) + L" s";
    return CountdownHasOwnRow() ? L"Automatisches Schließen in " + seconds : seconds;
}

void ErrorDialog::StartCountdown(CrashWindow& window) {
    if (CountdownHasOwnRow()) {
        countdownLabel_ = window.AddControl(L"STATIC", CountdownText(), SS_LEFT, {60, 76 + rows_ * 32, 260, 20}, -1);
    } else {
        countdownLabel_ =
            window.AddControl(L"STATIC", CountdownText(), SS_LEFT, {326, 76 + (rows_ - 1) * 32, 50, 20}, -1);
    }
    SetTimer(window.Handle(), kCountdownTimer, 1000, nullptr);
}

// The new pictures are in place before the old ones go, which the controls showed until then.
void ErrorDialog::DrawPictures(HWND hwnd, UINT dpi) {
    if (!pictures_) {
        return;
    }
    UniqueIcon sign = DrawPictureIcon(CrashPicture(CrashPictureId::ErrorSign), ScaleForDpi(kSignPictureSize, dpi));
    if (sign) {
        SendMessageW(GetDlgItem(hwnd, kSignId), STM_SETICON, reinterpret_cast<WPARAM>(sign.get()), 0);
        sign_ = std::move(sign);
    }
    for (const ButtonSpec& b : kButtons) {
        if (HWND button = GetDlgItem(hwnd, b.id); button != nullptr) {
            buttonPictures_[static_cast<std::size_t>(&b - kButtons)] = AddButtonPicture(button, b.picture, dpi);
        }
    }
}

DialogEnd ErrorDialog::Run() {
    int rows = CountdownHasOwnRow() ? 1 : 0;
    for (const ButtonSpec& b : kButtons) {
        rows += s_.Flag(b.visibleKey) ? 1 : 0;
    }
    CrashWindow window(logic_);
    window.CreatePopup(args_.title, 380, 70 + rows * 32 + 10, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    if (window.Handle() == nullptr) {
        return DialogEnd::NoDialog; // a loop without a window would wait for messages that never come
    }
    AddSign(window, nullptr, IDI_ERROR); // DrawPictures puts our own sign in place of the system's
    window.AddControl(L"STATIC", ToWide(s_.Text(u"ExceptMsg")), SS_LEFT, {60, 22, 300, 36}, -1);
    HWND focused = AddButtons(window);
    DrawPictures(window.Handle(), window.Dpi());
    if (args_.countdown) {
        StartCountdown(window);
        // The countdown puts the focus on the close button, where there is one to see.
        if (HWND closeButton = GetDlgItem(window.Handle(), kClose); closeButton != nullptr) {
            focused = closeButton;
        }
    }
    ShowAndActivate(window.Handle());
    if (focused != nullptr) {
        SendMessageW(window.Handle(), DM_SETDEFID, GetDlgCtrlID(focused), 0);
        SendMessageW(focused, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        SetFocus(focused);
    }
    if (args_.onShown) {
        args_.onShown();
    }
    SetTimer(window.Handle(), kAliveTimer, 1000, nullptr);
    RunLoop(window.Handle(), done_);
    return end_;
}

} // namespace

DialogEnd RunErrorDialog(const ErrorDialogArgs& args) {
    return ErrorDialog(args).Run();
}

void ShowSimpleDialog(const std::wstring& title, const std::wstring& text, const std::wstring& buttonText,
                      bool pictures) {
    // Modal to the window of the failed event handler, like a message box.
    HWND owner = GetActiveWindow();
    bool done = false;
    UniqueImageList okPicture; // outlives the window and its button
    WindowLogic logic;
    logic.onCommand = [&](HWND, int id) { done = done || id == IDOK; };
    logic.onClose = [&](HWND) { done = true; };
    logic.onDpiChanged = [&](HWND hwnd, UINT dpi) {
        if (pictures) {
            okPicture = AddButtonPicture(GetDlgItem(hwnd, IDOK), CrashPictureId::OkCheck, dpi);
        }
    };
    CrashWindow window(logic);
    window.CreatePopup(title, 360, 110, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    AddSign(window, nullptr, IDI_WARNING);
    window.AddControl(L"STATIC", text, SS_LEFT, {60, 16, 284, 44}, -1);
    HWND ok = window.AddControl(L"BUTTON", buttonText, WS_TABSTOP | BS_DEFPUSHBUTTON, {135, 72, 90, 26}, IDOK);
    if (pictures) {
        okPicture = AddButtonPicture(ok, CrashPictureId::OkCheck, window.Dpi());
    }
    if (owner != nullptr) {
        EnableWindow(owner, FALSE);
    }
    ShowAndActivate(window.Handle());
    SetFocus(ok);
    RunLoop(window.Handle(), done);
    if (owner != nullptr) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
}

} // namespace sigilbox::crash
