/*
 * Draws a captioned frame in a window that can hold other controls. Messages go to the paint
 * helper first, then through the switch, and on to TContainer unless an accessibility query was
 * answered. Paint measures the caption, keeps the frame out of that place by clipping, draws the
 * frame and finally writes the caption into the gap.
 */
#include "toolkit/GroupBox_win.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <string>

#include "toolkit/Accessibility_win.h"
#include "toolkit/ControlHelpers_win.h"

namespace sigilbox {

namespace {

constexpr wchar_t kGroupBoxClass[] = L"SigilboxGroupBox";

} // namespace

void TGroupBox::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kGroupBoxClass, CS_HREDRAW | CS_VREDRAW, nullptr);
    // WS_EX_CONTROLPARENT lets dialog keyboard navigation reach the controls inside;
    // WS_CLIPCHILDREN keeps the frame's painting off them.
    CreateToolkitWindow(WS_EX_CONTROLPARENT, kGroupBoxClass, definition.caption, kChildStyle | WS_CLIPCHILDREN,
                        InitialBounds(), parent, definition.id);
}

LRESULT TGroupBox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0; HandlePaintMessage(message, wParam, result)) {
        return result;
    }
    switch (message) {
    case WM_GETOBJECT:
        if (const LRESULT answer = AnswerGetObject(Handle(), wParam, lParam, {ROLE_SYSTEM_GROUPING, AccessibleName()})) {
            return answer;
        }
        break;
    case WM_UPDATEUISTATE:
        // Paint asks for the UI state each time, so a repaint is enough to show or hide the
        // caption's underline. The message still goes on to the base class.
        InvalidateRect(Handle(), nullptr, TRUE);
        break;
    default:
        break;
    }
    return TContainer::HandleMessage(message, wParam, lParam);
}

void TGroupBox::Paint(HDC dc) {
    const RECT client = ClientRect(Handle());
    const std::wstring caption = WindowText(Handle());
    // Selected before measuring, because the metrics and the caption's size depend on the font in
    // the device context.
    ScopedSelect selectFont(dc, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT textRect{0, 0, 0, 0};
    DrawTextW(dc, caption.c_str(), -1, &textRect, DT_CALCRECT | DT_SINGLELINE);
    // MulDiv rounds where the plain division below truncates: an average width of 7 gives indent
    // 11 and padding 3, so the text starts at 14 and the gap at 11.
    const int indent = MulDiv(metrics.tmAveCharWidth, 3, 2);
    const int padding = metrics.tmAveCharWidth / 2;
    OffsetRect(&textRect, indent + padding, 0);
    RECT frame = client;
    // The top edge runs through the middle of the caption's line: a height of 16 puts it at 8.
    frame.top = metrics.tmHeight / 2;
    const RECT gap{textRect.left - padding, 0, textRect.right + padding, textRect.bottom};

    const UINT uiState = static_cast<UINT>(SendMessageW(Handle(), WM_QUERYUISTATE, 0, 0));
    // DT_HIDEPREFIX hides the underline but still drops the ampersand, so the width measured above
    // holds either way.
    const UINT prefix = (uiState & UISF_HIDEACCEL) != 0 ? DT_HIDEPREFIX : 0;
    const HTHEME theme = IsAppThemed() ? OpenThemeData(Handle(), L"BUTTON") : nullptr;
    {
        // The inner scope ends the clipping before the caption is drawn; otherwise the text would
        // be cut out along with the frame.
        ScopedSaveDc saved(dc);
        ExcludeClipRect(dc, gap.left, gap.top, gap.right, gap.bottom);
        if (theme != nullptr) {
            DrawThemeBackground(theme, dc, BP_GROUPBOX, GBS_NORMAL, &frame, nullptr);
        } else {
            DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        }
    }
    COLORREF textColor = GetSysColor(COLOR_WINDOWTEXT);
    if (theme != nullptr) {
        GetThemeColor(theme, BP_GROUPBOX, GBS_NORMAL, TMT_TEXTCOLOR, &textColor);
        CloseThemeData(theme);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColor);
    // Unclipped: some fonts draw a little wider at some sizes than DT_CALCRECT measured.
    DrawTextW(dc, caption.c_str(), -1, &textRect, DT_SINGLELINE | DT_NOCLIP | prefix);
}

} // namespace sigilbox
