// The error dialog with its five buttons and countdown, and the wait box it shows while the report is completed or
// a send ends. It runs on the crash reporter's dialog thread.
#include "crash/catch/ErrorDialog_win.h"

#include <array>
#include <utility>

#include "base/Handles_win.h"
#include "base/PumpedWait_win.h"
#include "base/WideText_win.h"
#include "crash/catch/ExceptionCountdown.h"
#include "crash/pictures/CrashPictures.h"
#include "crash/send/SendThreads_win.h"
#include "crash/windows/CrashWindow_win.h"
#include "crash/windows/ReportWindow_win.h"

namespace sigilbox::crash {

namespace {

constexpr UINT_PTR kCountdownTimer = 1;
// Ticks every second while the dialog shows: its thread is alive (ErrorDialogArgs::onAlive).
constexpr UINT_PTR kAliveTimer = 2;

// Runs `wait` with "Bitte einen Moment warten..." in view and the dialog disabled. The box accepts a close, which
// stops the wait (PumpedWaitEnd::Stopped).
template <typename Wait> PumpedWaitEnd WaitBehindBox(const CrashSettings& settings, HWND owner, Wait wait) {
    WindowLogic logic;
    logic.onClose = [](CrashPopup& window) { window.End(); };
    CrashPopup box(logic);
    if (settings.Flag(u"PlWaitBox")) {
        box.CreatePopup(ToWide(settings.Text(u"PlWaitTitle")), 260, 60, WS_POPUP | WS_CAPTION | WS_SYSMENU);
        LabelArgs text{{.id = -1}, ToWide(settings.Text(u"PlWaitText"))};
        text.centred = true;
        box.CreateControlAt(text, {10, 22, 240, 20});
        ShowAndActivate(box.Handle());
    }
    DisabledOwner disabled(owner);
    const PumpedWaitEnd end = wait(box.Ended());
    disabled.Restore();
    box.RethrowFault();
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
        logic_.onCommand = [this](CrashPopup& window, int id) { OnCommand(window.Handle(), id); };
        logic_.onClose = [this](CrashPopup& window) { Conclude(window.Handle(), DialogEnd::WindowClosed); };
        logic_.onTimer = [this](CrashPopup& window, UINT_PTR timer) { OnTimer(window.Handle(), timer); };
        logic_.onDpiChanged = [this](CrashPopup& window, UINT dpi) { DrawPictures(window.Handle(), dpi); };
    }
    DialogEnd Run();

private:
    void OnCommand(HWND hwnd, int id);
    void OnTimer(HWND hwnd, UINT_PTR timer);
    void Finish(DialogEnd end) {
        end_ = end;
        window_->End();
    }
    // The report, as far as it is complete within its bound; false when the user closed the wait window.
    bool ReportReady(HWND hwnd);
    // The user's choice (or the countdown's) is carried out once the report is stored and no send of ours runs any
    // more, each waited for within its bound; a close of the wait window stops the waiting.
    void Conclude(HWND hwnd, DialogEnd end);
    // The visible buttons in a column; returns the one FocusedBtn names (it counts the visible buttons).
    HWND AddButtons(CrashPopup& window);
    // The sign and the buttons' pictures, for `dpi`.
    void DrawPictures(HWND hwnd, UINT dpi);
    // Beside the close button; a row of its own below the buttons when that button is hidden.
    bool CountdownHasOwnRow() const { return args_.countdown && !closeShown_; }
    std::wstring CountdownText() const;
    void StartCountdown(CrashPopup& window);

    const ErrorDialogArgs& args_;
    const CrashSettings& s_;
    const bool closeShown_;
    const bool pictures_;
    // The pictures must outlive the controls that show them, which the window destroys at the end of Run.
    UniqueIcon sign_;
    std::array<UniqueImageList, std::size(kButtons)> buttonPictures_;
    WindowLogic logic_;
    CrashPopup* window_ = nullptr; // while Run runs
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

HWND ErrorDialog::AddButtons(CrashPopup& window) {
    const int focusIndex = static_cast<int>(s_.Number(u"FocusedBtn", 0));
    HWND focused = nullptr;
    for (const ButtonSpec& b : kButtons) {
        if (!s_.Flag(b.visibleKey)) {
            continue;
        }
        const HWND button = window.CreateControlAt(PushButtonArgs{{.id = b.id}, ToWide(s_.Text(b.textKey))},
                                                   {60, 70 + rows_ * 32, 260, 26});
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

void ErrorDialog::StartCountdown(CrashPopup& window) {
    const DesignBox box =
        CountdownHasOwnRow() ? DesignBox{60, 76 + rows_ * 32, 260, 20} : DesignBox{326, 76 + (rows_ - 1) * 32, 50, 20};
    countdownLabel_ = window.CreateControlAt(LabelArgs{{.id = -1}, CountdownText()}, box);
    SetTimer(window.Handle(), kCountdownTimer, 1000, nullptr);
}

// The new pictures are in place before the old ones go, which the controls showed until then.
void ErrorDialog::DrawPictures(HWND hwnd, UINT dpi) {
    if (!pictures_) {
        return;
    }
    DrawSign(hwnd, CrashPictureId::ErrorSign, dpi, sign_);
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
    CrashPopup window(logic_);
    window_ = &window;
    window.CreatePopup(args_.title, 380, 70 + rows * 32 + 10, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    if (window.Handle() == nullptr) {
        return DialogEnd::NoDialog; // a loop without a window would wait for messages that never come
    }
    AddSign(window, IDI_ERROR); // DrawPictures puts our own sign in place of the system's
    window.CreateControlAt(LabelArgs{{.id = -1}, ToWide(s_.Text(u"ExceptMsg"))}, {60, 22, 300, 36});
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
    window.RunModalLoop();
    window.RethrowFault();
    return end_;
}

} // namespace

DialogEnd RunErrorDialog(const ErrorDialogArgs& args) {
    return ErrorDialog(args).Run();
}

} // namespace sigilbox::crash
