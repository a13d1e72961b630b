#include "crash/SendProgress_win.h"

#include "base/Handles_win.h"
#include "base/UnhandledException.h"
#include "base/Window_win.h"

#include <memory>
#include <stdexcept>
#include <thread>

namespace sigilbox::crash {
namespace {

constexpr UINT kStepMessage = WM_APP + 1; // wParam: MailStep
constexpr UINT kDoneMessage = WM_APP + 2; // wParam: MailOutcome
constexpr int kWidth = 380;
constexpr int kHeight = 56;
constexpr int kMargin = 16;

int Scale(int value, HWND window) {
    ScopedWindowDc dc(window);
    return ::MulDiv(value, ::GetDeviceCaps(dc.get(), LOGPIXELSY), 96);
}

class SendProgressWindow final : public TWindow {
public:
    explicit SendProgressWindow(BackgroundSend send) : send_(std::move(send)) {}

    // Creates the window; from then on the window owns this object (released at WM_NCDESTROY).
    static void Create(std::unique_ptr<SendProgressWindow> self);

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage() override;
    void StartWorker();
    void ShowStep(MailStep step);
    void Finish(MailOutcome outcome);

    BackgroundSend send_;
    HWND window_ = nullptr;
    HWND stepLabel_ = nullptr;
    UniqueFont font_;
    std::thread worker_;
};

void RegisterProgressClass() {
    WindowClassArgs windowClass;
    windowClass.name = kSendProgressClass;
    windowClass.cursor = ::LoadCursorW(nullptr, IDC_APPSTARTING);
    windowClass.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterWindowClass(windowClass);
}

void SendProgressWindow::Create(std::unique_ptr<SendProgressWindow> self) {
    RegisterProgressClass();
    HWND parent = self->send_.job.parent;
    RECT frame{0, 0, Scale(kWidth, parent), Scale(kHeight, parent)};
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_BORDER;
    ::AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_DLGMODALFRAME);
    RECT centre{};
    if (parent == nullptr || !::GetWindowRect(parent, &centre)) {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &centre, 0);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SendProgressWindow& progress = *self;
    bool created = true;
    try {
        progress.CreateToolkitWindow(WS_EX_DLGMODALFRAME, kSendProgressClass, progress.send_.title.c_str(), kStyle,
                                     (centre.left + centre.right - width) / 2,
                                     (centre.top + centre.bottom - height) / 2, width, height, parent, 0);
    } catch (const std::runtime_error&) {
        created = false;
    }
    if (!created) {
        // No window: send without showing progress, still in the background.
        self->window_ = nullptr;
        std::thread([send = self->send_] {
            GuardedCall([&] {
                ComApartment apartment;
                SendReportMail(send.job, [](MailStep) {});
            });
        }).detach();
        return;
    }
    // From here the window owns the object: OnFinalMessage ends it.
    const HWND window = progress.Handle();
    progress.window_ = window;
    (void)self.release();

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    progress.font_.reset(::CreateFontIndirectW(&metrics.lfMessageFont));
    const int margin = Scale(kMargin, window);
    RECT client{};
    ::GetClientRect(window, &client);
    progress.stepLabel_ = ::CreateWindowExW(
        0, L"STATIC", progress.send_.prepareText.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, margin, 0,
        client.right - 2 * margin, client.bottom, window, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(progress.stepLabel_, WM_SETFONT, reinterpret_cast<WPARAM>(progress.font_.get()), FALSE);
    ::ShowWindow(window, SW_SHOWNOACTIVATE);
    ::UpdateWindow(window);
    progress.StartWorker();
}

void SendProgressWindow::StartWorker() {
    // The thread gets its own copy of the job: the window may be destroyed with its owner before the mail
    // program returns, and then the thread's messages simply find no window.
    auto job = std::make_shared<const MailJob>(send_.job);
    HWND window = window_;
    worker_ = std::thread([job, window] {
        MailOutcome outcome = MailOutcome::Failed;
        GuardedCall([&] {
            ComApartment apartment;
            outcome = SendReportMail(
                *job, [window](MailStep step) { ::PostMessageW(window, kStepMessage, static_cast<WPARAM>(step), 0); });
        });
        ::PostMessageW(window, kDoneMessage, static_cast<WPARAM>(outcome), 0);
    });
}

void SendProgressWindow::OnFinalMessage() {
    if (window_ == nullptr) {
        return; // creation failed: Create still owns this object
    }
    std::unique_ptr<SendProgressWindow> owned(this);
    if (worker_.joinable()) {
        // Destroyed with its owner while the mail program still runs: let the thread finish on its own.
        worker_.detach();
    }
}

LRESULT SendProgressWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kStepMessage:
        ShowStep(static_cast<MailStep>(wParam));
        return 0;
    case kDoneMessage:
        Finish(static_cast<MailOutcome>(wParam));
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

void SendProgressWindow::Finish(MailOutcome outcome) {
    if (worker_.joinable()) {
        worker_.join(); // the thread posted its last message; it is ending now
    }
    const HWND parent = send_.job.parent;
    const std::wstring message = send_.failMessage;
    const std::wstring caption = send_.failCaption;
    ::DestroyWindow(window_); // deletes this object
    if (outcome == MailOutcome::Failed) {
        ::MessageBoxW(parent, message.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    }
}

} // namespace

void StartBackgroundSend(BackgroundSend send) {
    SendProgressWindow::Create(std::make_unique<SendProgressWindow>(std::move(send)));
}

} // namespace sigilbox::crash
