/*
 * Wraps the Windows BUTTON, STATIC and EDIT controls, leaving check marks, captions and text in
 * the windows themselves, where they are read and written through Win32 calls. CreateHandle turns
 * a ControlDefinition into style bits and must run before the methods that use Handle(). Clicks on
 * buttons and labels arrive in OnCommand and end in the definition's onEvent, if it has one.
 */
#include "toolkit/StandardControls_win.h"

#include <commctrl.h>

#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Dpi_win.h"
#include "toolkit/Form_win.h"
#include "base/Handles_win.h"
#include "toolkit/Screen.h"

namespace sigilbox {

void TCheckBox::CreateHandle(HWND parent, const ControlDefinition& definition) {
    const DWORD tabStop = (definition.options & kNoTabStop) != 0 ? 0 : WS_TABSTOP;
    // BS_AUTOCHECKBOX makes the control toggle its own mark on a click, so no click handler has to
    // do it.
    CreateSystemControl(L"BUTTON", kChildStyle | BS_AUTOCHECKBOX | tabStop, 0, parent, definition, definition.caption);
    SetChecked((definition.options & kChecked) != 0);
}

namespace {

// The button measures its caption and what it draws around it (a check box: its square and the gap) itself, at the
// window's dpi.
int IdealWidth(HWND button) {
    // A zero width asks for the natural width; a non-zero one would be taken as given and only the
    // height computed.
    SIZE ideal{0, 0};
    if (SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) == FALSE) {
        return 0;
    }
    return ideal.cx;
}

} // namespace

int TCheckBox::CaptionWidth() const {
    return IdealWidth(Handle());
}

bool TCheckBox::Checked() const {
    return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
    SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TButton::CreateHandle(HWND parent, const ControlDefinition& definition) {
    const DWORD kind = (definition.options & kDefaultButton) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // Without BS_NOTIFY the button would not send BN_SETFOCUS and BN_KILLFOCUS, on which OnCommand
    // relies to schedule the default-button update.
    CreateSystemControl(L"BUTTON", kChildStyle | WS_TABSTOP | BS_NOTIFY | kind, 0, parent, definition,
                        definition.caption);
}

int TButton::CaptionWidth() const {
    return IdealWidth(Handle());
}

void TButton::OnCommand(WORD code) {
    if (code == BN_CLICKED) {
        Click();
    } else if ((code == BN_SETFOCUS || code == BN_KILLFOCUS) && form_ != nullptr) {
        form_->ScheduleDefaultButtonUpdate();
    }
}

void TButton::Click() {
    if (!Showing() || !IsWindowEnabled(Handle())) {
        return;
    }
    if (definition_->onEvent) {
        definition_->onEvent();
    }
}

void TButton::ShowAsDefault(bool isDefault) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE));
    const bool current = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    // BM_SETSTYLE with TRUE redraws the button, so it is sent only when the type really changes.
    if (current != isDefault) {
        SendMessageW(Handle(), BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

void TLabel::CreateHandle(HWND parent, const ControlDefinition& definition) {
    // Without SS_NOTIFY a static control sends no STN_CLICKED and lets the mouse through to its
    // parent, so only labels with an event react to it.
    const DWORD notify = definition.onEvent ? SS_NOTIFY : 0;
    CreateSystemControl(L"STATIC", kChildStyle | SS_LEFT | notify, 0, parent, definition, definition.caption);
}

std::wstring TLabel::Caption() const {
    return WindowText(Handle());
}

void TLabel::SetCaption(const std::wstring& caption) {
    SetWindowTextW(Handle(), caption.c_str());
    AutoSize();
}

void TLabel::SetFont(HFONT font) {
    TControl::SetFont(font);
    AutoSize();
}

// Measures with the font and caption the control reports at this moment, so it has to run after
// either changes, as SetCaption and SetFont do. The top left corner stays put and the label grows
// or shrinks to the right and downwards.
void TLabel::AutoSize() {
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0));
    const std::wstring caption = Caption();
    ScopedWindowDc dc(Handle());
    ScopedSelect select(dc.get(), font);
    RECT bounds{0, 0, 0, 0};
    // An empty caption is measured as one blank, which keeps the label one line high instead of
    // letting it collapse.
    DrawTextW(dc.get(), caption.empty() ? L" " : caption.c_str(), -1, &bounds, DT_CALCRECT | DT_SINGLELINE);
    // DT_CALCRECT measures advance widths; the last glyph's overhang (e.g. of "]") needs one more pixel or the
    // static control clips it. Above 96 dpi some fonts draw a little wider than they measure: a few more.
    const UINT dpi = form_ != nullptr ? form_->Dpi() : kDesignDpi;
    const int spare = dpi <= kDesignDpi ? 1 : ScaleForDpi(3, dpi);
    SetWindowPos(Handle(), nullptr, 0, 0, bounds.right + spare, bounds.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The new caption may have the same size as the old one, so the repaint is not left to the
    // resize.
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TLabel::OnCommand(WORD code) {
    if (code == STN_CLICKED && definition_->onEvent) {
        definition_->onEvent();
    }
}

HBRUSH TLabel::OnCtlColor(HDC dc) {
    const HBRUSH brush = ButtonFaceBackground(dc);
    if (definition_->color != kDefaultColor) {
        // A link keeps its own colour, unless high contrast asks for the system's colour of links.
        SetTextColor(dc, form_ != nullptr && form_->HighContrast() ? GetSysColor(COLOR_HOTLIGHT) : definition_->color);
    }
    return brush;
}

bool TLabel::OnSetCursor() {
    if (!definition_->onEvent) {
        return false;
    }
    ::SetCursor(Screen().Cursor(CursorKind::HandPoint));
    return true;
}

void TEdit::CreateHandle(HWND parent, const ControlDefinition& definition) {
    CreateSystemControl(L"EDIT", kChildStyle | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE, parent,
                        definition, definition.caption);
}

std::wstring TEdit::Text() const {
    return WindowText(Handle());
}

void TEdit::SetText(const std::wstring& text) {
    SetWindowTextW(Handle(), text.c_str());
}

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 text is UTF-16");

WipingU16String TEdit::SecretText() const {
    WipingU16String text;
    // Reads straight into the wiping string, so no ordinary std::wstring holds a copy. The length
    // + 1 passed below counts the terminator, which lands on the string's own closing null.
    // GetWindowTextLengthW may report more than is really there, hence the second resize: 12
    // announced and 10 copied leaves 10.
    const int length = GetWindowTextLengthW(Handle());
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    const int copied = GetWindowTextW(Handle(), reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

void TEdit::SetSecretText(const WipingU16String& text) {
    SetWindowTextW(Handle(), reinterpret_cast<const wchar_t*>(text.c_str()));
}

HBRUSH TEdit::OnCtlColor(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    // This brush belongs to the system and must not be deleted. Asking for the colours on every
    // call lets the edit follow a scheme change at its next repaint.
    return GetSysColorBrush(COLOR_WINDOW);
}

} // namespace sigilbox
