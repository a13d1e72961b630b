// The "Send Assistant": a window built from the page definitions (AssistantPage.h), one page at a time, with the
// buttons "Weiter", "Überspringen" and "Abbrechen". On completion the entries go into the report and the mail is
// handed to the background sender.
#include "crash/send/assistant/SendAssistant_win.h"

#include "base/Handles_win.h"
#include "base/Module_win.h"
#include "base/WideText_win.h"
#include "base/Window_win.h"
#include "crash/send/assistant/AssistantMail_win.h"
#include "crash/send/assistant/AssistantWindow_win.h"
#include "toolkit/Dpi_win.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

// The heading's font: the window's own, bold and a quarter larger.
UniqueFont HeadingFont(const DialogMetrics& metrics) {
    LOGFONTW heading{};
    ::GetObjectW(metrics.font.get(), sizeof heading, &heading);
    heading.lfWeight = FW_BOLD;
    heading.lfHeight = heading.lfHeight * 5 / 4;
    return UniqueFont(::CreateFontIndirectW(&heading));
}

void RegisterAssistantClass() {
    WindowClassArgs windowClass;
    windowClass.name = assistant_ids::kWindowClass;
    windowClass.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterWindowClass(windowClass);
}

// Pages from the executable's resources; a missing or damaged one is replaced by its built-in form.
std::vector<AssistantPage> LoadPages(const std::vector<std::string>& names) {
    std::vector<AssistantPage> pages;
    for (const std::string& name : names) {
        const std::wstring resourceName = Utf8ToWide(PageResourceName(name));
        pages.push_back(LoadAssistantPage(name, ResourceBytes(RT_RCDATA, resourceName.c_str())));
    }
    return pages;
}

} // namespace

bool AssistantWindow::CreateFrame() {
    RegisterAssistantClass();
    MeasureFor(PrimaryMonitorDpi());
    const int clientHeight = ClientHeight();
    if (!CreateMainWindow(clientHeight)) {
        return false;
    }
    CreateHeadingAndButtons(clientHeight);
    return true;
}

int AssistantWindow::ClientHeight() const {
    int clientHeight = 0;
    for (const AssistantPage& page : pages_) {
        clientHeight = std::max(clientHeight, PageHeight(Metrics(), page));
    }
    return clientHeight;
}

void AssistantWindow::ApplyDpi(UINT dpi, const RECT& suggested) {
    if (dpi == 0) {
        return;
    }
    StorePageEntries();
    const HWND focus = ::GetFocus();
    const int focusId = focus != nullptr && ::IsChild(Handle(), focus) ? ::GetDlgCtrlID(focus) : 0;
    DestroyItems();
    for (HWND control : {heading_, continueButton_, skipButton_, cancelButton_}) {
        ::DestroyWindow(control);
    }
    MeasureFor(dpi); // the old fonts go with the controls that showed them
    const int clientHeight = ClientHeight();
    RECT frame{0, 0, AssistantClientWidth(Metrics()), clientHeight};
    AdjustWindowRectForDpi(frame, static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_STYLE)),
                           static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)), dpi);
    ::SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    CreateHeadingAndButtons(clientHeight);
    ShowPage(current_);
    if (const HWND refocus = focusId != 0 ? ::GetDlgItem(Handle(), focusId) : nullptr;
        refocus != nullptr && ::IsWindowEnabled(refocus)) {
        ::SetFocus(refocus);
    }
}

// Centred over the owner (the error dialog), or on the work area without one.
bool AssistantWindow::CreateMainWindow(int clientHeight) {
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, AssistantClientWidth(Metrics()), clientHeight};
    AdjustWindowRectForDpi(frame, kStyle, kExStyle, Dpi());
    RECT centre{};
    if (args_.owner == nullptr || !::GetWindowRect(args_.owner, &centre)) {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &centre, 0);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    try {
        CreateToolkitWindow(kExStyle, assistant_ids::kWindowClass, title_.c_str(), kStyle,
                            std::max(0L, (centre.left + centre.right - width) / 2),
                            std::max(0L, (centre.top + centre.bottom - height) / 2), width, height, args_.owner, 0);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

ControlPlace AssistantWindow::PlaceAt(int id, int left, int top, int width, int height, HFONT font) const {
    return ControlPlace{Handle(), id, RECT{left, top, left + width, top + height}, font};
}

void AssistantWindow::CreateHeadingAndButtons(int clientHeight) {
    const DialogMetrics& metrics = Metrics();
    const int margin = metrics.Scale(kAssistantMargin);
    const int width = AssistantClientWidth(metrics);
    LabelArgs heading{PlaceAt(assistant_ids::kHeading, margin, margin, width - 2 * margin, HeadingHeight(metrics),
                              headingFont_.get()),
                      L"", true};
    heading_ = CreateControl(heading);

    const int buttonWidth = metrics.Scale(kAssistantButtonWidth);
    const int buttonHeight = metrics.Scale(kAssistantButtonHeight);
    const int buttonTop = clientHeight - margin - buttonHeight;
    int left = width - margin - 3 * buttonWidth - 2 * metrics.Scale(kAssistantGap);
    for (auto [button, id] : {std::pair{&continueButton_, kContinueId}, std::pair{&skipButton_, kSkipId},
                              std::pair{&cancelButton_, kCancelId}}) {
        *button = CreateControl(
            PushButtonArgs{PlaceAt(id, left, buttonTop, buttonWidth, buttonHeight, metrics.font.get()), L""});
        left += buttonWidth + metrics.Scale(kAssistantGap);
    }
}

LRESULT AssistantWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        Finish(Ending::Cancelled);
        return 0;
    case WM_TIMER:
        if (wParam == kPageTimerId) {
            PollScreenshot();
        }
        return 0;
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DRAWITEM:
        picture_.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_SETCURSOR:
        if (picture_.Shown() && reinterpret_cast<HWND>(wParam) == items_.Find(page_items::kScrShotImg)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DefaultHandling(message, wParam, lParam);
}

void AssistantWindow::Complete() {
    BackgroundSend send = AssistantSend(args_, settings_, title_, pages_, entries_);
    if (args_.startSend) {
        args_.startSend(std::move(send));
    } else {
        StartBackgroundSend(std::move(send));
    }
}

void AssistantWindow::MeasureFor(UINT dpi) {
    Measure(dpi);
    headingFont_ = HeadingFont(Metrics());
}

void AssistantWindow::Run() {
    if (!CreateFrame()) {
        return;
    }
    const HWND window = Handle();
    UniqueWindow owned(window); // the controls go before the fonts they show
    ShowPage(0);
    DisabledOwner disabled(args_.owner);
    ShowAndActivate(window);
    const std::optional<int> quitCode = RunModalLoop();
    // The owner is enabled again before the assistant goes, or Windows activates some other program's window.
    disabled.Restore();
    ::ShowWindow(window, SW_HIDE);
    if (quitCode) {
        ::PostQuitMessage(*quitCode);
        return;
    }
    // The error dialog's thread runs the assistant while an exception is being handled, and a second fault on that
    // thread would end the process: a fault here ends the assistant instead, and the send counts as failed.
    RethrowFault();
    if (ending_ == Ending::Completed) {
        Complete();
    }
}

void RunSendAssistant(const SendAssistantArgs& args) {
    const CrashSettings shipped;
    const CrashSettings& settings = args.settings != nullptr ? *args.settings : shipped;
    try {
        // The picture is opened with ShellExecuteW on this thread.
        ComApartment apartment;
        const AssistantLayout layout = ParseAssistantLayout(settings.Text(u"Assistant1"));
        AssistantWindow window(args, settings, ToWide(layout.title), LoadPages(layout.pageNames));
        window.Run();
    } catch (...) {
        // A fault in the assistant is a send that failed: the user learns of it and the error dialog goes on.
        ::MessageBoxW(args.owner, ToWide(settings.Text(u"SendFailMsg")).c_str(),
                      FailCaption(args.owner, L"Send Assistant").c_str(), MB_OK | MB_ICONERROR);
    }
}

} // namespace sigilbox::crash
