#include "toolkit/Form_win.h"

#include <commctrl.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/StartupTrace_win.h"
#include "toolkit/Application_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Controls_win.h"
#include "toolkit/Dpi_win.h"
#include "toolkit/SystemColours_win.h"

namespace sigilbox {

namespace {

RECT ScaledRect(const DesignRect& rect, UINT widthDpi, UINT heightDpi) {
    const int left = ScaleForDpi(rect.left, widthDpi);
    const int top = ScaleForDpi(rect.top, heightDpi);
    return RECT{left, top, left + ScaleForDpi(rect.width, widthDpi), top + ScaleForDpi(rect.height, heightDpi)};
}

// The width of `rect` that shows inside a parent `parentWidth` wide at `widthDpi`, when the parent's width scales
// with the width dpi as the row does.
int VisibleWidth(const DesignRect& rect, int parentWidth, UINT currentWidthDpi, UINT widthDpi) {
    const int left = ScaleForDpi(rect.left, widthDpi);
    const int right = std::min(left + ScaleForDpi(rect.width, widthDpi),
                               MulDiv(parentWidth, static_cast<int>(widthDpi), static_cast<int>(currentWidthDpi)));
    return right - left;
}

// Where a window of `size` stands centred on the primary monitor.
POINT CentredOnPrimaryMonitor(SIZE size) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& screen = info.rcMonitor;
    return {screen.left + (screen.right - screen.left - size.cx) / 2,
            screen.top + (screen.bottom - screen.top - size.cy) / 2};
}

} // namespace

TForm::~TForm() = default;

void TForm::Build(const FormDefinition& form, std::span<const FontDefinition> fonts,
                  std::vector<ControlDefinition> controls) {
    form_ = form;
    highContrast_ = HighContrastOn();
    fontDefinitions_.assign(fonts.begin(), fonts.end());
    controls_ = std::move(controls);

    style_ = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    exStyle_ = Application().MainFormOnTaskbar() ? WS_EX_APPWINDOW : 0;
    RegisterToolkitClass(form_.className, 0, nullptr, ClassIcon::Program);
    dpi_ = PrimaryMonitorDpi();
    const SIZE size = WindowSizeForClient(dpi_);
    // Made where it will show: a move of the hidden window before it shows would cost a round trip to the window
    // manager.
    const POINT place = CentredOnPrimaryMonitor(size);
    CreateToolkitWindow(exStyle_, form_.className, form.caption, style_, place.x, place.y, size.cx, size.cy, nullptr,
                        0);
    StartupMark("form: window created");
    dpi_ = WindowDpi(Handle());
    widthDpi_ = dpi_;
    FitToDesignSize(dpi_, nullptr);
    // Fonts before controls: each control is made at its bounds and given its font at once, with no second pass.
    CreateFonts(dpi_);

    // Rows inside a page other than the first wait (a row's parent always comes before it in the definition).
    std::set<const TControl*> waiting;
    std::set<const TControl*> pageControlsWithAPage;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        ControlDefinition& row = controls_[i];
        if (row.control->Kind() != row.kind) {
            throw std::logic_error("window definition: wrong kind of control in a row");
        }
        row.control->Bind(*this, row);
        if (waiting.contains(row.parent)) {
            waiting.insert(row.control);
            deferredRows_.push_back(i);
            continue;
        }
        CreateRow(row);
        if (row.kind == ControlKind::TabSheet && !pageControlsWithAPage.insert(row.parent).second) {
            waiting.insert(row.control);
        }
    }
    MakeRoomForCaptions();
    StartupMark("form: controls created");
    // Mnemonic underlines and focus rectangles always show: the keyboard rules are ours, not the dialog manager's,
    // so nothing would reveal them on the first Alt or Tab.
    SendMessageW(Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL | UISF_HIDEFOCUS), 0);
}

void TForm::CreateRow(ControlDefinition& row) {
    row.control->initialBounds_ = RowBounds(row);
    row.control->CreateHandle(row.parent != nullptr ? row.parent->Handle() : Handle(), row);
    // A child window is created below its siblings made before it, so the z-order is the definition's without a
    // move: screen readers read in z-order and name a field after the label just before it (rows created later
    // keep that order among themselves: they all lie on pages of their own).
    if (row.kind == ControlKind::TabSheet) {
        static_cast<TPageControl*>(row.parent)->AddPage(static_cast<TTabSheet&>(*row.control), row.caption);
    }
    // Bounds first, then the font: a label sizes itself to its caption when it gets its font.
    LayOutRow(row);
    row.control->SetFont(Font(row.font));
}

void TForm::CreateDeferredControls() {
    const std::vector<std::size_t> rows = std::exchange(deferredRows_, {});
    if (rows.empty() || Handle() == nullptr || !IsWindow(Handle())) {
        return; // nothing waits, or the window is gone (closed before it was ever idle)
    }
    for (const std::size_t i : rows) {
        CreateRow(controls_[i]);
    }
    MakeRoomForCaptions();
    OnHiddenPagesCreated();
}

void TForm::MakeRoomForCaptions() {
    if (dpi_ <= kDesignDpi) {
        return; // the window definition's widths hold every caption at 96 dpi
    }
    const UINT widthDpi = WidthDpiForCaptions();
    if (widthDpi == widthDpi_) {
        return;
    }
    widthDpi_ = widthDpi;
    FitToDesignSize(dpi_, nullptr);
    LayOut();
    // Their fonts again, so the labels size themselves to their captions once more.
    for (ControlDefinition& row : controls_) {
        if (row.control->Handle() != nullptr) {
            row.control->SetFont(Font(row.font));
        }
    }
}

UINT TForm::WidthDpiForCaptions() const {
    // As dialog units do, widths follow what the text and the check box measure at this dpi: a font and a check box
    // square do not grow in step with the dpi, so scaling by the dpi alone cuts the captions that just fit at 96.
    UINT widthDpi = widthDpi_;
    for (const ControlDefinition& row : controls_) {
        const int measured = row.control->Handle() != nullptr ? row.control->CaptionWidth() : 0;
        if (measured <= 0 || (row.options & (kAlignTop | kPageArea)) != 0) {
            continue;
        }
        // A few pixels to spare: some fonts draw a little wider at some sizes than they measure.
        const int needed = measured + ScaleForDpi(4, dpi_);
        RECT parent{};
        GetClientRect(row.parent != nullptr ? row.parent->Handle() : Handle(), &parent);
        while (widthDpi < 2 * dpi_ && VisibleWidth(row.rect, parent.right, widthDpi_, widthDpi) < needed) {
            ++widthDpi;
        }
    }
    return widthDpi;
}

SIZE TForm::WindowSizeForClient(UINT dpi) const {
    RECT rect{0, 0, ScaleForDpi(form_.clientWidth, widthDpi_), ScaleForDpi(form_.clientHeight, dpi)};
    AdjustWindowRectForDpi(rect, style_, exStyle_, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

UniqueFont TForm::MakeFont(const FontDefinition& definition, UINT dpi) {
    LOGFONTW font{};
    font.lfHeight = -ScaleForDpi(definition.height, dpi);
    font.lfWeight = definition.bold ? FW_BOLD : FW_NORMAL;
    font.lfUnderline = definition.underline ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = definition.antialiased ? ANTIALIASED_QUALITY : DEFAULT_QUALITY;
    lstrcpynW(font.lfFaceName, definition.face, LF_FACESIZE);
    UniqueFont handle(CreateFontIndirectW(&font));
    if (!handle) {
        throw std::runtime_error("CreateFontIndirectW failed");
    }
    return handle;
}

void TForm::CreateFonts(UINT dpi) {
    std::map<FontRole, UniqueFont> fonts;
    for (const FontDefinition& definition : fontDefinitions_) {
        fonts[definition.role] = MakeFont(definition, dpi);
    }
    // The controls still hold the old handles until ApplyDpi hands them the new ones; swap only afterwards.
    fonts_.swap(fonts);
    for (ControlDefinition& row : controls_) {
        if (row.control->Handle() != nullptr) {
            row.control->SetFont(Font(row.font));
        }
    }
}

HFONT TForm::Font(FontRole role) const {
    const auto found = fonts_.find(role);
    if (found != fonts_.end()) {
        return found->second.get();
    }
    const auto form = fonts_.find(FontRole::Form);
    return form != fonts_.end() ? form->second.get() : nullptr;
}

void TForm::LayOut() {
    for (ControlDefinition& row : controls_) {
        if (row.control->Handle() != nullptr) {
            LayOutRow(row);
        }
    }
}

void TForm::LayOutRow(ControlDefinition& row) {
    if ((row.options & kPageArea) != 0) {
        return; // the page control places its pages
    }
    row.control->SetBounds(RowBounds(row));
}

RECT TForm::RowBounds(const ControlDefinition& row) const {
    if ((row.options & kPageArea) != 0) {
        return static_cast<const TPageControl*>(row.parent)->PageArea();
    }
    RECT rect = ScaledRect(row.rect, widthDpi_, dpi_);
    if ((row.options & kAlignTop) != 0) {
        RECT parentClient{};
        GetClientRect(row.parent != nullptr ? row.parent->Handle() : Handle(), &parentClient);
        rect.left = 0;
        rect.right = parentClient.right;
    }
    return rect;
}

void TForm::ApplyDpi(UINT dpi, const RECT* suggested) {
    dpi_ = dpi;
    widthDpi_ = dpi;
    FitToDesignSize(dpi, suggested);
    // Bounds first, then fonts: a label sizes itself to its caption when it gets its font.
    LayOut();
    CreateFonts(dpi);
    MakeRoomForCaptions();
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TForm::FitToDesignSize(UINT dpi, const RECT* suggested) {
    RECT window{};
    GetWindowRect(Handle(), &window);
    const SIZE size = WindowSizeForClient(dpi);
    const int left = suggested != nullptr ? suggested->left : window.left;
    const int top = suggested != nullptr ? suggested->top : window.top;
    if (suggested != nullptr || window.right - window.left != size.cx || window.bottom - window.top != size.cy) {
        SetWindowPos(Handle(), nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The frame may not be the one the DPI-aware computation expected (a system that does not scale the non-client
    // area): measure, and correct so the client area is exactly the scaled design size.
    RECT client{};
    GetClientRect(Handle(), &client);
    const int missingWidth = ScaleForDpi(form_.clientWidth, widthDpi_) - client.right;
    const int missingHeight = ScaleForDpi(form_.clientHeight, dpi) - client.bottom;
    if (missingWidth != 0 || missingHeight != 0) {
        SetWindowPos(Handle(), nullptr, 0, 0, size.cx + missingWidth, size.cy + missingHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TForm::ShowCentered(int showCommand) {
    RECT window{};
    GetWindowRect(Handle(), &window);
    const POINT place = CentredOnPrimaryMonitor({window.right - window.left, window.bottom - window.top});
    if (place.x != window.left || place.y != window.top) { // made there, unless its size had to be corrected
        SetWindowPos(Handle(), nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(Handle(), showCommand);
    StartupMark("form: shown");
    UpdateWindow(Handle());
    StartupMark("form: updated");
    if (savedFocus_ == nullptr && FocusFirstTabStop()) {
        savedFocus_ = GetFocus();
    }
}

TControl* TForm::ControlFor(HWND window) const {
    if (window == nullptr) {
        return nullptr;
    }
    for (const ControlDefinition& row : controls_) {
        if (row.control->Owns(window)) {
            return row.control;
        }
    }
    return nullptr;
}

void TForm::ApplyColourScheme(bool highContrast) {
    highContrast_ = highContrast;
    RepaintWithNewColours(Handle());
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0; RouteToControl(message, wParam, lParam, result)) {
        return result;
    }
    switch (message) {
    case WM_ERASEBKGND:
        FillClipBox(Handle(), reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_ACTIVATE:
        OnActivate(LOWORD(wParam) == WA_INACTIVE);
        return 0;
    case WM_SETFOCUS:
        RestoreFocus();
        return 0;
    case kUpdateDefaultButton:
        UpdateDefaultButtonLook();
        return 0;
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
    case WM_SETTINGCHANGE:
        OnColoursMayHaveChanged(message, wParam, lParam);
        break; // the default handling passes WM_SETTINGCHANGE on as Windows expects
    case WM_CLOSE:
        DestroyWindow(Handle());
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        break;
    }
    return DefaultHandling(message, wParam, lParam);
}

bool TForm::RouteToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_COMMAND:
        if (TControl* control = ControlFor(reinterpret_cast<HWND>(lParam))) {
            control->OnCommand(HIWORD(wParam));
            result = 0;
            return true;
        }
        return false;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        TControl* control = ControlFor(header->hwndFrom);
        return control != nullptr && control->OnNotify(*header, result);
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
        if (TControl* control = ControlFor(reinterpret_cast<HWND>(lParam))) {
            result = reinterpret_cast<LRESULT>(control->OnCtlColor(reinterpret_cast<HDC>(wParam)));
            return true;
        }
        return false;
    case WM_SETCURSOR:
        if (TControl* control = ControlFor(reinterpret_cast<HWND>(wParam)); control && control->OnSetCursor()) {
            result = TRUE;
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TForm::OnActivate(bool deactivated) {
    if (!deactivated) {
        RestoreFocus();
        return;
    }
    const HWND focus = GetFocus();
    if (focus != nullptr && IsChild(Handle(), focus)) {
        savedFocus_ = focus;
    }
}

void TForm::OnColoursMayHaveChanged(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOLORCHANGE) {
        HandOnSysColorChange(Handle(), wParam, lParam);
    }
    ApplyColourScheme(HighContrastOn());
}

void TForm::OnDestroy() {
    if (Application().MainForm() == this) {
        PostQuitMessage(0);
    }
}

} // namespace sigilbox
