#include "toolkit/SpinEdit_win.h"

#include <commctrl.h>

#include <stdexcept>

#include "base/RecoveryPoint_win.h"
#include "base/UnhandledException.h"
#include "toolkit/ControlHelpers_win.h"
#include "base/WideText_win.h"

namespace sigilbox {

void TSpinEdit::CreateHandle(HWND parent, const ControlDefinition& definition) {
    CreateSystemControl(L"EDIT", kChildStyle | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE, parent,
                        definition, L"");
    SetWindowSubclass(Handle(), &TSpinEdit::EditSubclass, 1, reinterpret_cast<DWORD_PTR>(this));
    // The up-down is not a buddy-integer control: the value rules (reading, clamping) are ours, so it only reports
    // the direction (UDN_DELTAPOS) and never writes the text. UDS_WRAP keeps it reporting at either end.
    buttons_ = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_WRAP, 0, 0, 0, 0,
                               parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(definition.id + 1)),
                               GetModuleHandleW(nullptr), nullptr);
    if (buttons_ == nullptr) {
        throw std::runtime_error("cannot create the spin buttons of " + WideToUtf8(definition.name));
    }
    SendMessageW(buttons_, UDM_SETRANGE32, static_cast<WPARAM>(definition.spin.minimum),
                 static_cast<LPARAM>(definition.spin.maximum));
    SetValue(definition.spin.value);
}

TSpinEdit::~TSpinEdit() {
    // The subclass must not call into this object once it is gone.
    if (Handle() != nullptr && IsWindow(Handle())) {
        RemoveWindowSubclass(Handle(), &TSpinEdit::EditSubclass, 1);
    }
}

SpinRange TSpinEdit::Range() const {
    return {definition_->spin.minimum, definition_->spin.maximum};
}

void TSpinEdit::SetBounds(const RECT& rect) {
    // The up-down attaches to the right edge of its buddy and takes its width from it, so the pair fills `rect`.
    TControl::SetBounds(rect);
    SendMessageW(buttons_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Handle()), 0);
    // The up-down overlaps the buddy's border by a few pixels; widen the pair so it ends at the designed edge.
    RECT buttons{};
    GetWindowRect(buttons_, &buttons);
    MapWindowPoints(nullptr, GetParent(buttons_), reinterpret_cast<POINT*>(&buttons), 2);
    if (const int gap = rect.right - buttons.right; gap > 0) {
        RECT edit{};
        GetWindowRect(Handle(), &edit);
        SetWindowPos(Handle(), nullptr, 0, 0, edit.right - edit.left + gap, edit.bottom - edit.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(buttons_, nullptr, buttons.left + gap, buttons.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TSpinEdit::SetVisible(bool visible) {
    TControl::SetVisible(visible);
    ShowWindow(buttons_, visible ? SW_SHOWNA : SW_HIDE);
}

std::wstring TSpinEdit::Text() const {
    return WindowText(Handle());
}

std::int32_t TSpinEdit::Value() const {
    return ReadSpinValue(ToU16(Text()), Range());
}

void TSpinEdit::SetValue(std::int64_t value) {
    SetWindowTextW(Handle(), ToWide(SpinValueText(value, Range())).c_str());
}

void TSpinEdit::Step(std::int32_t delta) {
    SetValue(SteppedSpinValue(ToU16(Text()), delta, Range()));
    SendMessageW(Handle(), EM_SETSEL, 0, -1);
}

void TSpinEdit::OnCommand(WORD code) {
    if (code == EN_CHANGE) {
        SendMessageW(buttons_, UDM_SETPOS32, 0, ClampSpinValue(Value(), Range()));
    }
}

bool TSpinEdit::OnNotify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != buttons_ || header.code != UDN_DELTAPOS) {
        return false;
    }
    const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
    Step(change.iDelta > 0 ? 1 : -1);
    result = TRUE; // the up-down keeps its own position; the text is the value
    return true;
}

bool TSpinEdit::FocusMovesWithinWindow(HWND next) const {
    // The clamp is for the user moving on to another control. A modal message box of ours takes the focus into a
    // window of its own (and disabling the owner leaves no focus at all), as does another program being activated:
    // the text stays as typed, since the run that opened the box reads it afterwards, and the focus comes back here.
    return next != nullptr && GetAncestor(next, GA_ROOT) == GetAncestor(Handle(), GA_ROOT);
}

LRESULT CALLBACK TSpinEdit::EditSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data) noexcept {
    auto* self = reinterpret_cast<TSpinEdit*>(data);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &TSpinEdit::EditSubclass, id);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (!GuardedCallWithRecovery([&] { result = self->HandleEditMessage(message, wParam, lParam); })) {
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return result;
}

LRESULT TSpinEdit::HandleEditMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CHAR:
        if (!SpinEditAdmitsTypedChar(static_cast<char16_t>(wParam))) {
            return 0;
        }
        break;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_UP:
            Step(1);
            return 0;
        case VK_DOWN:
            Step(-1);
            return 0;
        case VK_PRIOR:
            Step(10);
            return 0;
        case VK_NEXT:
            Step(-10);
            return 0;
        default:
            break;
        }
        break;
    case WM_KILLFOCUS: {
        const LRESULT result = DefSubclassProc(Handle(), message, wParam, lParam);
        if (!FocusMovesWithinWindow(reinterpret_cast<HWND>(wParam))) {
            return result;
        }
        if (const auto clamped = SpinTextAfterFocusLoss(ToU16(Text()), Range())) {
            SetWindowTextW(Handle(), ToWide(*clamped).c_str());
        }
        return result;
    }
    default:
        break;
    }
    return DefSubclassProc(Handle(), message, wParam, lParam);
}

} // namespace sigilbox
