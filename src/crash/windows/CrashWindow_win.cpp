#include "crash/windows/CrashWindow_win.h"

#include <stdexcept>

#include "crash/pictures/PictureImages_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/SystemColours_win.h"

namespace sigilbox::crash {

namespace {

constexpr wchar_t kWindowClass[] = L"SigilboxCrashWindow";

void RegisterCrashWindowClass() {
    WindowClassArgs windowClass;
    windowClass.name = kWindowClass;
    windowClass.background = GetSysColorBrush(COLOR_WINDOW);
    windowClass.icon = LoadIconW(nullptr, IDI_ERROR);
    RegisterWindowClass(windowClass);
}

} // namespace

// --- CrashWindow ----------------------------------------------------------------------------------------------------

DialogMetrics CrashWindow::Measure(UINT dpi) {
    return std::exchange(metrics_, MeasureDialogMetrics(dpi, fontFor_));
}

LRESULT CrashWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The crash reporter's windows cannot hand a failure to the crash reporter (it is busy with the one being
    // reported), and an exception cannot pass user32's frames: the fault ends the window's loop and is thrown again
    // from where the loop was started (RethrowFault).
    try {
        return Dispatch(message, wParam, lParam);
    } catch (...) {
        if (!fault_) {
            fault_ = std::current_exception();
        }
        End();
        return 0;
    }
}

std::optional<int> CrashWindow::RunModalLoop() {
    MSG message{};
    while (!ended_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got < 0) {
            break;
        }
        if (!IsDialogMessageW(Handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return std::nullopt;
}

void CrashWindow::RethrowFault() const {
    if (fault_) {
        std::rethrow_exception(fault_);
    }
}

// --- CrashPopup -----------------------------------------------------------------------------------------------------

CrashPopup::~CrashPopup() {
    if (Handle() != nullptr) {
        DestroyWindow(Handle());
    }
}

// Static texts and the read-only report take the window's colours: without them the text would be black on a
// white strip whatever the scheme says.
HBRUSH CrashPopup::ColoursOfStatic(HDC dc) const {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
}

// The messages the logic takes; true when it took the message (its answer is 0).
bool CrashPopup::DispatchToLogic(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        if (logic_.onCommand && HIWORD(wp) == BN_CLICKED) {
            logic_.onCommand(*this, LOWORD(wp));
            return true;
        }
        return false;
    case WM_TIMER:
        if (logic_.onTimer) {
            logic_.onTimer(*this, static_cast<UINT_PTR>(wp));
            return true;
        }
        return false;
    case WM_CLOSE:
        if (logic_.onClose) {
            logic_.onClose(*this);
            return true;
        }
        return false;
    case WM_SIZE:
        if (logic_.onSize) {
            logic_.onSize(*this, LOWORD(lp), HIWORD(lp));
        }
        return false;
    default:
        return false;
    }
}

LRESULT CrashPopup::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
    if (DispatchToLogic(msg, wp, lp)) {
        return 0;
    }
    switch (msg) {
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(ColoursOfStatic(reinterpret_cast<HDC>(wp)));
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
        return 0;
    case WM_SYSCOLORCHANGE:
        HandOnSysColorChange(Handle(), wp, lp);
        RepaintWithNewColours(Handle());
        break;
    case WM_THEMECHANGED:
    case WM_SETTINGCHANGE:
        RepaintWithNewColours(Handle());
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
    return DefaultHandling(msg, wp, lp);
}

void CrashPopup::SaveFocus() {
    const HWND focus = GetFocus();
    if (focus != nullptr && IsChild(Handle(), focus)) {
        savedFocus_ = focus;
    }
}

void CrashPopup::RestoreFocus() {
    if (savedFocus_ != nullptr && IsChild(Handle(), savedFocus_) && IsWindowVisible(savedFocus_) &&
        IsWindowEnabled(savedFocus_)) {
        SetFocus(savedFocus_);
    }
}

void CrashPopup::CreatePopup(const std::wstring& title, int clientWidth, int clientHeight, DWORD style) {
    Measure(PrimaryMonitorDpi()); // the window opens centred on the primary monitor
    RECT rc{0, 0, Scale(clientWidth), Scale(clientHeight)};
    AdjustWindowRectForDpi(rc, style, WS_EX_DLGMODALFRAME, Dpi());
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
        End();
    }
}

void CrashPopup::PlaceControl(HWND control, const DesignBox& box) const {
    if (box.width > 0) {
        SetWindowPos(control, nullptr, Scale(box.x), Scale(box.y), Scale(box.width), Scale(box.height),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

HWND CrashPopup::CreateControlAt(ControlArgs args, const DesignBox& box) {
    ControlPlace& place = PlaceOf(args);
    place.parent = Handle();
    // Each of the four scaled on its own, as PlaceControl does after a dpi change.
    const int left = Scale(box.x);
    const int top = Scale(box.y);
    place.bounds = box.width > 0 ? RECT{left, top, left + Scale(box.width), top + Scale(box.height)} : RECT{};
    place.font = Metrics().font.get();
    const HWND control = CreateControl(args);
    if (control != nullptr) {
        controls_.emplace_back(control, box);
    }
    return control;
}

// As the main window does: Windows suggests the window's new place and size, the controls are placed and their
// font made again from their 96-dpi design.
void CrashPopup::ApplyDpi(UINT dpi, const RECT& suggested) {
    if (dpi == 0) {
        return;
    }
    const DialogMetrics old = Measure(dpi); // its font goes once the controls show the new one
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (const auto& [control, box] : controls_) {
        PlaceControl(control, box);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Metrics().font.get()), TRUE);
    }
    if (logic_.onSize) {
        const RECT client = ClientRect(Handle());
        logic_.onSize(*this, client.right, client.bottom);
    }
    if (logic_.onDpiChanged) {
        logic_.onDpiChanged(*this, dpi);
    }
    InvalidateRect(Handle(), nullptr, TRUE);
}

// --- Shared pieces --------------------------------------------------------------------------------------------------

void ShowAndActivate(HWND hwnd) {
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    UpdateWindow(hwnd);
}

DisabledOwner::DisabledOwner(HWND owner) {
    if (owner != nullptr && IsWindowEnabled(owner)) {
        owner_ = owner;
        EnableWindow(owner_, FALSE);
    }
}

void DisabledOwner::Restore() {
    if (owner_ != nullptr) {
        EnableWindow(std::exchange(owner_, nullptr), TRUE);
    }
}

UniqueImageList AddButtonPicture(HWND button, CrashPictureId id, UINT dpi) {
    UniqueImageList images = DrawButtonImageList(CrashPicture(id), dpi);
    if (images && !SetButtonImageList(button, images.get(), dpi)) {
        images.reset();
    }
    return images;
}

void AddSign(CrashPopup& window, const wchar_t* systemIcon) {
    window.CreateControlAt(IconArgs{ControlPlace{.id = kSignId}, LoadIconW(nullptr, systemIcon)}, {16, 16, 32, 32});
}

void DrawSign(HWND window, CrashPictureId id, UINT dpi, UniqueIcon& sign) {
    UniqueIcon drawn = DrawPictureIcon(CrashPicture(id), ScaleForDpi(kSignPictureSize, dpi));
    if (drawn) {
        SendMessageW(GetDlgItem(window, kSignId), STM_SETICON, reinterpret_cast<WPARAM>(drawn.get()), 0);
        sign = std::move(drawn);
    }
}

} // namespace sigilbox::crash
