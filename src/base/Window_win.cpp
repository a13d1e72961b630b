/*
 * Ties each window to its C++ object. CreateToolkitWindow passes `this` as the creation parameter,
 * WindowProcedure stores it in the window's user data at WM_NCCREATE, and messages then go from
 * there to HandleMessage. The link has two halves, handle_ in the object and the pointer in the
 * window; WM_NCDESTROY clears both. A class has to be registered before a window of it is created.
 */
#include "base/Window_win.h"

#include <stdexcept>

#include "base/RecoveryPoint_win.h"
#include "base/UnhandledException.h"

namespace sigilbox {

// The user-data comparison leaves alone an attached control that does not carry this object's
// pointer; such a window is not destroyed here.
TWindow::~TWindow() {
    // A window that outlives its object would route messages to freed memory: cut the link first.
    if (handle_ != nullptr && IsWindow(handle_) &&
        GetWindowLongPtrW(handle_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
        // The messages DestroyWindow sends now get default handling, so neither HandleMessage nor
        // OnFinalMessage runs on an object already being destroyed.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

namespace {

bool WindowClassRegistered(HINSTANCE instance, const wchar_t* name) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    return GetClassInfoExW(instance, name, &existing) != FALSE;
}

} // namespace

void RegisterWindowClass(const WindowClassArgs& args) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (WindowClassRegistered(instance, args.name)) {
        return;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = args.style;
    windowClass.lpfnWndProc = &TWindow::WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = args.cursor != nullptr ? args.cursor : LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = args.background;
    windowClass.lpszClassName = args.name;
    windowClass.hIcon = args.icon;
    windowClass.hIconSm = args.smallIcon;
    if (RegisterClassExW(&windowClass) == 0) {
        throw std::runtime_error("RegisterClassExW failed");
    }
}

void TWindow::RegisterToolkitClass(const wchar_t* className, UINT classStyle, HCURSOR cursor, ClassIcon icon) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (WindowClassRegistered(instance, className)) {
        return; // every control of a kind asks; the icons are loaded once, for the first
    }
    WindowClassArgs args;
    args.name = className;
    args.style = classStyle;
    args.cursor = cursor;
    // Only where they show: each icon is found in the icon group and decoded at start-up.
    if (icon == ClassIcon::Program) {
        args.icon = LoadIconW(instance, L"MAINICON");
        // LoadIconW yields only the standard large size, so the small icon is loaded at the
        // system's small-icon measures.
        args.smallIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                       LR_DEFAULTCOLOR));
    }
    RegisterWindowClass(args);
}

void TWindow::CreateToolkitWindow(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style, int x,
                                  int y, int width, int height, HWND parent, int id) {
    // Windows reads this parameter as a control id for child windows and as a menu handle
    // otherwise, so `id` counts only with WS_CHILD.
    const HMENU menu = (style & WS_CHILD) != 0 ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    // handle_ is not assigned here: the window procedure sets it during this call, before
    // HandleMessage sees its first message.
    const HWND created = CreateWindowExW(exStyle, className, text, style, x, y, width, height, parent, menu,
                                         GetModuleHandleW(nullptr), this);
    if (created == nullptr) {
        throw std::runtime_error("CreateWindowExW failed");
    }
}

LRESULT TWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultHandling(message, wParam, lParam);
}

LRESULT TWindow::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(handle_, message, wParam, lParam);
}

bool TWindow::ForwardChildNotification(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_VSCROLL: {
        const HWND root = GetAncestor(window, GA_ROOT);
        // A root window has nobody above it; sending the message to itself would re-enter its own
        // procedure without end.
        if (root == nullptr || root == window) {
            return false;
        }
        // Sent, not posted, because the child's control waits for the answer, such as the brush
        // for a WM_CTLCOLOR message.
        result = SendMessageW(root, message, wParam, lParam);
        return true;
    }
    default:
        return false;
    }
}

LRESULT CALLBACK TWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TWindow*>(create->lpCreateParams);
        self->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, and others after the
    // link was cut; no object can take them.
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    LRESULT result = 0;
    const bool completed = GuardedCallWithRecovery([&] { result = self->HandleMessage(message, wParam, lParam); });
    // Runs even when the handler failed, so the link never outlasts the window. OnFinalMessage
    // comes last because the object may delete itself there: `self` must not be used after it.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
        GuardedCall([&] { self->OnFinalMessage(); });
    }
    // WM_NCCREATE is answered with TRUE because FALSE would make CreateWindowExW fail.
    if (!completed) {
        // The handler failed part-way; the system still needs an answer, and the default one is the safe one
        // for creation and painting messages.
        return message == WM_NCCREATE ? TRUE : DefWindowProcW(window, message, wParam, lParam);
    }
    return result;
}

} // namespace sigilbox
