#include "crash/SendProgress_win.h"

#include "base/Handles_win.h"
#include "toolkit/Application.h"

#include <memory>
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

class SendProgressWindow {
public:
    explicit SendProgressWindow(BackgroundSend send) : send_(std::move(send)) {}

    // Creates the window; from then on the window owns this object (released at WM_NCDESTROY).
    static void Create(std::unique_ptr<SendProgressWindow> self);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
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
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), kSendProgressClass, &windowClass)) {
        return;
    }
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_APPSTARTING);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kSendProgressClass;
    ::RegisterClassExW(&windowClass);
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
    HWND window = ::CreateWindowExW(WS_EX_DLGMODALFRAME, kSendProgressClass, self->send_.title.c_str(), kStyle,
                                    (centre.left + centre.right - width) / 2, (centre.top + centre.bottom - height) / 2,
                                    width, height, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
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
    SendProgressWindow& progress = *self;
    progress.window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.release()));
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));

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

LRESULT CALLBACK SendProgressWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<SendProgressWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        std::unique_ptr<SendProgressWindow> owned(self);
        if (owned->worker_.joinable()) {
            // Destroyed with its owner while the mail program still runs: let the thread finish on its own.
            owned->worker_.detach();
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (!GuardedCall([&] { result = self->Handle(message, wParam, lParam); })) {
        return 0;
    }
    return result;
}

LRESULT SendProgressWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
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
        return ::DefWindowProcW(window_, message, wParam, lParam);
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
