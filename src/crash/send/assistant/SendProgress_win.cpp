#include "crash/send/assistant/SendProgress_win.h"

#include "base/Handles_win.h"
#include "base/UnhandledException.h"
#include "base/Window_win.h"
#include "crash/send/SendThreads_win.h"
#include "crash/windows/CrashControls_win.h"
#include "crash/windows/DialogMetrics_win.h"
#include "toolkit/Dpi_win.h"

#include <memory>
#include <stdexcept>

namespace sigilbox::crash {
namespace {

constexpr UINT kStepMessage = WM_APP + 1; // wParam: MailStep
constexpr UINT kDoneMessage = WM_APP + 2; // wParam: MailOutcome
constexpr UINT_PTR kGiveUpTimer = 1;
constexpr int kWidth = 380;
constexpr int kHeight = 56;
constexpr int kMargin = 16;

// A fault while sending (out of memory, a mail program's exception, a processor fault in our code, which the crash
// reporter turns into an exception on this thread) is a failed send: this thread is not the one being reported,
// and handing the fault to the crash reporter would wait behind the report in progress forever.
template <typename OnStep> MailOutcome SendWithoutThrowing(const MailJob& job, OnStep onStep) noexcept {
    try {
        ComApartment apartment;
        return SendReportMail(job, onStep);
    } catch (...) {
        return MailOutcome::Failed;
    }
}

class SendProgressWindow final : public TWindow {
public:
    explicit SendProgressWindow(BackgroundSend send) : send_(std::move(send)) {}

    // Creates the window; from then on the window owns this object (released at WM_NCDESTROY).
    static void Create(std::unique_ptr<SendProgressWindow> self);

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void OnFinalMessage() override;
    void ShowSteps();
    // The step's text in the font and at the margin of `dpi`, across the window's client area.
    void PlaceStepLabel();
    void ApplyDpi(UINT dpi, const RECT& suggested);
    void StartWorker();
    void ShowStep(MailStep step);
    void GiveUp();
    void Close(bool failed);

    BackgroundSend send_;
    HWND window_ = nullptr;
    HWND stepLabel_ = nullptr;
    DialogMetrics metrics_;
    std::shared_ptr<SendCount> count_;
};

void RegisterProgressClass() {
    WindowClassArgs windowClass;
    windowClass.name = kSendProgressClass;
    windowClass.cursor = ::LoadCursorW(nullptr, IDC_APPSTARTING);
    windowClass.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterWindowClass(windowClass);
}

// Beside the dialog that started the send, never over it: its buttons stay within reach while the mail goes out.
// Below the dialog, or above it where the screen ends there; centred on the screen without a dialog.
POINT ProgressPosition(HWND parent, int width, int height) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(parent, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    RECT owner{};
    if (parent == nullptr || !::GetWindowRect(parent, &owner)) {
        return {(work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2};
    }
    const int x = (owner.left + owner.right - width) / 2;
    if (owner.bottom + height <= work.bottom) {
        return {x, owner.bottom};
    }
    if (owner.top - height >= work.top) {
        return {x, owner.top - height};
    }
    return {x, (owner.top + owner.bottom - height) / 2};
}

// Without a window the mail still goes out in the background; only the failure is shown.
void SendUnseen(const BackgroundSend& send) {
    StartCountedSendThread(
        [send] {
            if (SendWithoutThrowing(send.job, [](MailStep) {}) == MailOutcome::Failed) {
                ::MessageBoxW(send.job.parent, send.failMessage.c_str(), send.failCaption.c_str(),
                              MB_OK | MB_ICONERROR);
            }
        },
        std::make_shared<SendCount>());
}

void SendProgressWindow::Create(std::unique_ptr<SendProgressWindow> self) {
    RegisterProgressClass();
    const HWND parent = self->send_.job.parent;
    self->metrics_ = MeasureDialogMetrics(parent != nullptr ? WindowDpi(parent) : PrimaryMonitorDpi());
    const DialogMetrics& metrics = self->metrics_;
    RECT frame{0, 0, metrics.Scale(kWidth), metrics.Scale(kHeight)};
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_BORDER;
    AdjustWindowRectForDpi(frame, kStyle, WS_EX_DLGMODALFRAME, metrics.dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const POINT at = ProgressPosition(parent, width, height);
    try {
        self->CreateToolkitWindow(WS_EX_DLGMODALFRAME, kSendProgressClass, self->send_.title.c_str(), kStyle, at.x,
                                  at.y, width, height, parent, 0);
    } catch (const std::runtime_error&) {
        self->window_ = nullptr;
        SendUnseen(self->send_);
        return;
    }
    // From here the window owns the object: OnFinalMessage ends it.
    SendProgressWindow& progress = *self.release();
    progress.window_ = progress.Handle();
    progress.ShowSteps();
}

void SendProgressWindow::ShowSteps() {
    LabelArgs label{ControlPlace{window_, 0, RECT{}, metrics_.font.get()}, send_.prepareText};
    label.centredVertically = true;
    stepLabel_ = CreateControl(label);
    PlaceStepLabel();
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    ::UpdateWindow(window_);
    StartWorker();
}

void SendProgressWindow::PlaceStepLabel() {
    const int margin = metrics_.Scale(kMargin);
    RECT client{};
    ::GetClientRect(window_, &client);
    ::SetWindowPos(stepLabel_, nullptr, margin, 0, client.right - 2 * margin, client.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// As the main window does: the place Windows suggests, the font and the margin made again for the new dpi.
void SendProgressWindow::ApplyDpi(UINT dpi, const RECT& suggested) {
    if (dpi == 0) {
        return;
    }
    DialogMetrics metrics = MeasureDialogMetrics(dpi);
    ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(stepLabel_, WM_SETFONT, reinterpret_cast<WPARAM>(metrics.font.get()), TRUE);
    metrics_ = std::move(metrics); // the label no longer shows the old font
    PlaceStepLabel();
}

void SendProgressWindow::StartWorker() {
    // The thread gets its own copy of the job: the window may be destroyed with its owner, or give up, before the
    // mail program returns, and then the thread's messages simply find no window.
    auto job = std::make_shared<const MailJob>(send_.job);
    HWND window = window_;
    count_ = std::make_shared<SendCount>();
    StartCountedSendThread(
        [job, window] {
            const MailOutcome outcome = SendWithoutThrowing(
                *job, [window](MailStep step) { ::PostMessageW(window, kStepMessage, static_cast<WPARAM>(step), 0); });
            ::PostMessageW(window, kDoneMessage, static_cast<WPARAM>(outcome), 0);
        },
        count_);
    ::SetTimer(window_, kGiveUpTimer, send_.giveUpAfterMs, nullptr);
}

void SendProgressWindow::OnFinalMessage() {
    if (window_ == nullptr) {
        return; // creation failed: Create still owns this object
    }
    std::unique_ptr<SendProgressWindow> owned(this);
}

LRESULT SendProgressWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Runs on the error dialog's thread while an exception is being handled, where a second fault would end the
    // process: a fault here ends the progress window as a failed send.
    const SendPathScope sending;
    try {
        return Dispatch(message, wParam, lParam);
    } catch (...) {
        if (window_ != nullptr && ::IsWindow(window_) && message != WM_NCDESTROY) {
            Close(true); // the mail may still be on its way: the thread goes on alone
        }
        return 0;
    }
}

LRESULT SendProgressWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kStepMessage:
        ShowStep(static_cast<MailStep>(wParam));
        return 0;
    case kDoneMessage:
        Close(static_cast<MailOutcome>(wParam) == MailOutcome::Failed);
        return 0;
    case WM_TIMER:
        if (wParam == kGiveUpTimer) {
            GiveUp();
        }
        return 0;
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        return 0; // the window closes itself when sending ends
    default:
        return DefaultHandling(message, wParam, lParam);
    }
}

void SendProgressWindow::ShowStep(MailStep step) {
    const std::wstring& text = step == MailStep::PrepareAttachments ? send_.prepareText
                               : step == MailStep::SendMail         ? send_.sendText
                                                                    : send_.finishText;
    ::SetWindowTextW(stepLabel_, text.c_str());
}

// The mail program has not come back within its bound: the send has failed, and nothing waits for it any more.
void SendProgressWindow::GiveUp() {
    count_->Leave();
    Close(true);
}

void SendProgressWindow::Close(bool failed) {
    const HWND parent = send_.job.parent;
    const std::wstring message = send_.failMessage;
    const std::wstring caption = send_.failCaption;
    ::DestroyWindow(window_); // deletes this object
    if (failed) {
        ::MessageBoxW(parent, message.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    }
}

} // namespace

void StartBackgroundSend(BackgroundSend send) {
    SendProgressWindow::Create(std::make_unique<SendProgressWindow>(std::move(send)));
}

} // namespace sigilbox::crash
