/*
 * Implements what the controls share: visibility, focus, bounds, accessible names, mnemonics and
 * the creation of system controls. A control is linked to its form and definition row, and its
 * parent chain is read from that row. Hiding a control goes through the form first so that the
 * focus can move. Containers offer messages to ForwardChildNotification before handling them, and
 * erase their background on request, also for children that paint through PaintParentBackground.
 */
#include "toolkit/Control_win.h"

#include <cwctype>
#include <stdexcept>

#include "toolkit/Accessibility_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/Form_win.h"
#include "base/WideText_win.h"

namespace sigilbox {

void PaintParentBackground(HWND window, HDC dc) {
    // The parent paints its own background into our DC, shifted to our position: a true transparent look.
    const HWND parent = GetParent(window);
    POINT origin{0, 0};
    MapWindowPoints(window, parent, &origin, 1);
    ScopedSaveDc saved(dc);
    // For a child at (10, 20) in its parent, the parent's point (10, 20) now lands on the child's
    // (0, 0). SendMessageW returns only after the parent has painted, so the shift holds
    // throughout.
    OffsetWindowOrgEx(dc, origin.x, origin.y, nullptr);
    SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
}

bool TControl::Showing() const {
    // Goes by the visible_ flags up the parent chain: a control whose own flag is true still
    // counts as not showing on a hidden parent.
    for (const TControl* control = this; control != nullptr; control = control->ParentControl()) {
        if (!control->visible_) {
            return false;
        }
    }
    return true;
}

void TControl::SetVisible(bool visible) {
    if (visible_ == visible) {
        return;
    }
    // The focus moves on while the control still has its place in the focus order.
    if (!visible && ContainsFocus() && form_ != nullptr) {
        form_->FocusAwayFrom(*this);
    }
    visible_ = visible;
    ShowWindow(Handle(), visible ? SW_SHOWNA : SW_HIDE);
}

bool TControl::TabStop() const {
    // Focusable() is asked first; a control that answers true must already have its definition,
    // which is read without a null check.
    return Focusable() && (definition_->options & kNoTabStop) == 0;
}

bool TControl::ContainsFocus() const {
    const HWND focus = GetFocus();
    // IsChild covers windows at every depth, so a container counts as focused when a control
    // inside it is, and SetVisible moves the focus before hiding it.
    return focus != nullptr && (Owns(focus) || IsChild(Handle(), focus));
}

void TControl::SetBounds(const RECT& rect) {
    RECT current{};
    GetWindowRect(Handle(), &current);
    // The RECT is converted as two points, from screen coordinates to the parent's client
    // coordinates that `rect` uses.
    MapWindowPoints(nullptr, GetParent(Handle()), reinterpret_cast<POINT*>(&current), 2);
    if (EqualRect(&current, &rect)) {
        return; // created there: a move would cost the window manager a round trip for nothing
    }
    SetWindowPos(Handle(), nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::SetAccessibleName(std::wstring name) {
    accessibleName_ = std::move(name);
    if (Handle() != nullptr) {
        // Our own classes read the name when asked (WM_GETOBJECT); an annotation on them would go unread.
        AnnotateAccessibleName(Handle(), accessibleName_);
    }
}

std::wstring TControl::AccessibleName() const {
    if (!accessibleName_.empty() || definition_ == nullptr || definition_->caption == nullptr) {
        return accessibleName_;
    }
    return CaptionWithoutMnemonic(definition_->caption);
}

void TControl::SetFont(HFONT font) {
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

HBRUSH TControl::OnCtlColor(HDC dc) {
    return ButtonFaceBackground(dc);
}

wchar_t TControl::Mnemonic() const {
    if (definition_ == nullptr || definition_->caption == nullptr) {
        return 0;
    }
    const std::wstring_view caption = definition_->caption;
    // Stops one short of the end, so a trailing '&' gives no mnemonic. "&&" is skipped as a pair:
    // "R&&D &Copy" yields 'c', not 'd'.
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == L'&') {
            if (caption[i + 1] != L'&') {
                return static_cast<wchar_t>(std::towlower(caption[i + 1]));
            }
            ++i;
        }
    }
    return 0;
}

void TControl::CreateSystemControl(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                                   const ControlDefinition& definition, const wchar_t* text) {
    // The initial bounds must be set before this call, since the window is created right there. A
    // failure throws with the control's name, before any handle is attached.
    const RECT& r = initialBounds_;
    const HWND handle = CreateWindowExW(exStyle, className, text, style, r.left, r.top, r.right - r.left,
                                        r.bottom - r.top, parent,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(definition.id)),
                                        GetModuleHandleW(nullptr), nullptr);
    if (handle == nullptr) {
        throw std::runtime_error("cannot create the control " + WideToUtf8(definition.name));
    }
    AttachHandle(handle);
}

LRESULT TContainer::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (ForwardChildNotification(Handle(), message, wParam, lParam, result)) {
        return result;
    }
    if (message == WM_ERASEBKGND) {
        FillClipBox(Handle(), reinterpret_cast<HDC>(wParam));
        // TRUE reports the background as erased, so the default handling does not erase it again.
        return TRUE;
    }
    return DefaultHandling(message, wParam, lParam);
}

} // namespace sigilbox
