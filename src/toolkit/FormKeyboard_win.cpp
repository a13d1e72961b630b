// The form's keyboard rules and focus bookkeeping: the focus order, Tab and Ctrl+Tab, Enter, the arrows among
// check boxes, Alt mnemonics, and where the focus goes when a control hides or the window is activated.
#include "toolkit/Form_win.h"

#include <algorithm>
#include <climits>
#include <cwctype>

#include "toolkit/Controls_win.h"

namespace sigilbox {

namespace {

bool KeyDown(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

TControl* FirstTabStop(const std::vector<TControl*>& order) {
    const auto first = std::find_if(order.begin(), order.end(), [](TControl* c) { return c->TabStop(); });
    return first != order.end() ? *first : nullptr;
}

} // namespace

TControl* TForm::FocusedControl() const {
    const HWND focus = GetFocus();
    if (focus == nullptr || (focus != Handle() && !IsChild(Handle(), focus))) {
        return nullptr;
    }
    return ControlFor(focus);
}

std::vector<TControl*> TForm::ChildrenOf(const TControl* parent) const {
    std::vector<TControl*> children;
    for (const ControlDefinition& row : controls_) {
        if (row.parent == parent) {
            children.push_back(row.control);
        }
    }
    std::stable_sort(children.begin(), children.end(), [](const TControl* a, const TControl* b) {
        const int orderA = a->Definition().tabOrder == kNoTabOrder ? INT_MAX : a->Definition().tabOrder;
        const int orderB = b->Definition().tabOrder == kNoTabOrder ? INT_MAX : b->Definition().tabOrder;
        return orderA < orderB;
    });
    return children;
}

void TForm::AppendFocusOrder(const TControl* parent, std::vector<TControl*>& order) const {
    for (TControl* child : ChildrenOf(parent)) {
        if (!child->Showing()) {
            continue;
        }
        if (child->CanFocus()) {
            order.push_back(child);
        }
        AppendFocusOrder(child, order);
    }
}

std::vector<TControl*> TForm::FocusOrder() const {
    std::vector<TControl*> order;
    AppendFocusOrder(nullptr, order);
    return order;
}

TControl* TForm::FirstFocusableIn(const TControl& container) const {
    std::vector<TControl*> order;
    AppendFocusOrder(&container, order);
    if (TControl* tabStop = FirstTabStop(order)) {
        return tabStop;
    }
    return order.empty() ? nullptr : order.front();
}

TControl* TForm::FirstOfKind(ControlKind kind) const {
    for (const ControlDefinition& row : controls_) {
        if (row.kind == kind) {
            return row.control;
        }
    }
    return nullptr;
}

TControl* TForm::DefaultButton() const {
    for (const ControlDefinition& row : controls_) {
        if ((row.options & kDefaultButton) != 0) {
            return row.control;
        }
    }
    return nullptr;
}

void TForm::FocusAwayFrom(TControl& control) {
    // The control is about to hide with the focus in it: the focus goes on to the next tab stop, as Tab would.
    const std::vector<TControl*> order = FocusOrder();
    const auto self = std::find(order.begin(), order.end(), &control);
    if (self == order.end() || order.size() < 2) {
        SetFocus(Handle());
        return;
    }
    const auto index = static_cast<std::size_t>(self - order.begin());
    for (std::size_t step = 1; step < order.size(); ++step) {
        TControl* candidate = order[(index + step) % order.size()];
        if (candidate->TabStop() && candidate != &control && !IsChild(control.Handle(), candidate->Handle())) {
            candidate->Focus();
            return;
        }
    }
    SetFocus(Handle());
}

void TForm::FocusFirstIn(TControl& container, TControl& fallback) {
    // A page switch with the focus inside the old page: the new page's first tab stop, or the tab strip.
    if (TControl* first = FirstFocusableIn(container); first != nullptr && first->TabStop()) {
        first->Focus();
    } else {
        fallback.Focus();
    }
}

void TForm::UpdateDefaultButtonLook() {
    TControl* focused = FocusedControl();
    TControl* defaultButton = DefaultButton();
    const bool buttonFocused = focused != nullptr && focused->Kind() == ControlKind::Button;
    for (const ControlDefinition& row : controls_) {
        if (row.kind != ControlKind::Button) {
            continue;
        }
        const bool isDefault = buttonFocused ? row.control == focused : row.control == defaultButton;
        static_cast<TButton*>(row.control)->ShowAsDefault(isDefault);
    }
}

void TForm::ScheduleDefaultButtonUpdate() {
    PostMessageW(Handle(), kUpdateDefaultButton, 0, 0);
}

void TForm::RestoreFocus() {
    if (savedFocus_ != nullptr && IsWindow(savedFocus_) && IsWindowVisible(savedFocus_) &&
        IsChild(Handle(), savedFocus_)) {
        SetFocus(savedFocus_);
        return;
    }
    FocusFirstTabStop();
}

bool TForm::FocusFirstTabStop() {
    TControl* first = FirstTabStop(FocusOrder());
    if (first == nullptr) {
        return false;
    }
    first->Focus();
    return true;
}

bool TForm::PreTranslateMessage(const MSG& message) {
    if (message.hwnd == nullptr || (message.hwnd != Handle() && !IsChild(Handle(), message.hwnd))) {
        return false;
    }
    if (message.message == WM_KEYDOWN) {
        const bool control = KeyDown(VK_CONTROL);
        const bool shift = KeyDown(VK_SHIFT);
        switch (message.wParam) {
        case VK_TAB:
            return control ? HandleCtrlTab(shift) : HandleTab(shift);
        case VK_RETURN:
            return HandleEnter();
        case VK_LEFT:
        case VK_UP:
            return HandleArrow(false);
        case VK_RIGHT:
        case VK_DOWN:
            return HandleArrow(true);
        default:
            return false;
        }
    }
    if (message.message == WM_SYSCHAR) {
        return HandleMnemonic(static_cast<wchar_t>(message.wParam));
    }
    return false;
}

bool TForm::HandleTab(bool backward) {
    const std::vector<TControl*> order = FocusOrder();
    if (order.empty()) {
        return true;
    }
    TControl* focused = FocusedControl();
    const auto current = std::find(order.begin(), order.end(), focused);
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    // From a control outside the cycle (a check box, or none) counting starts at its place in the focus order.
    std::ptrdiff_t index = current != order.end() ? current - order.begin() : (backward ? 0 : -1);
    for (std::ptrdiff_t step = 0; step < count; ++step) {
        index = ((backward ? index - 1 : index + 1) % count + count) % count;
        if (order[static_cast<std::size_t>(index)]->TabStop()) {
            order[static_cast<std::size_t>(index)]->Focus();
            return true;
        }
    }
    return true;
}

bool TForm::HandleCtrlTab(bool backward) {
    auto* pages = static_cast<TPageControl*>(FirstOfKind(ControlKind::PageControl));
    if (pages != nullptr && pages->ContainsFocus()) {
        pages->SelectNextPage(!backward);
    }
    return true;
}

bool TForm::HandleEnter() {
    TControl* focused = FocusedControl();
    if (focused != nullptr && focused->Kind() == ControlKind::Button) {
        static_cast<TButton*>(focused)->Click();
        return true;
    }
    // The default button, from any other control; Click does nothing while it is hidden. The focus stays where it
    // is, so a spin edit is read as typed (it clamps only when it loses the focus).
    if (TControl* button = DefaultButton(); button != nullptr && button->Kind() == ControlKind::Button) {
        static_cast<TButton*>(button)->Click();
    }
    return true;
}

bool TForm::HandleArrow(bool forward) {
    TControl* focused = FocusedControl();
    if (focused == nullptr || focused->Kind() != ControlKind::CheckBox) {
        return false;
    }
    std::vector<TControl*> siblings = ChildrenOf(focused->ParentControl());
    std::erase_if(siblings, [](TControl* c) { return !c->CanFocus(); });
    const auto current = std::find(siblings.begin(), siblings.end(), focused);
    if (current == siblings.end()) {
        return false;
    }
    const auto count = static_cast<std::ptrdiff_t>(siblings.size());
    const std::ptrdiff_t index = ((current - siblings.begin()) + (forward ? 1 : -1) + count) % count;
    siblings[static_cast<std::size_t>(index)]->Focus();
    return true;
}

bool TForm::HandleMnemonic(wchar_t character) {
    if (character <= L' ') {
        return false; // Alt+Space opens the system menu; Alt+Backspace is the edit's undo
    }
    const auto key = static_cast<wchar_t>(std::towlower(character));
    for (TControl* control : [&] {
             std::vector<TControl*> all;
             for (const ControlDefinition& row : controls_) {
                 all.push_back(row.control);
             }
             return all;
         }()) {
        if (control->Mnemonic() != key || !control->Showing()) {
            continue;
        }
        switch (control->Kind()) {
        case ControlKind::Button:
            // Pressed where the focus is, as Enter presses the default button: a spin edit with the focus is read
            // as typed, since it clamps only when the focus moves on.
            static_cast<TButton*>(control)->Click();
            return true;
        case ControlKind::GroupBox:
            if (TControl* first = FirstFocusableIn(*control)) {
                first->Focus();
            }
            return true;
        case ControlKind::Label:
            return true; // a label bound to no control moves nothing
        default:
            if (control->CanFocus()) {
                control->Focus();
            }
            return true;
        }
    }
    // Alt with a letter no caption carries: nothing happens (no beep from the default handling).
    return true;
}

} // namespace sigilbox
