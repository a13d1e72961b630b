/*
 * Turns the description of a control into a child window. CreateControl takes the class and style
 * bits from StyleOf, the opening text from TextOf and the place from the description, creates the
 * window, then sends messages for what the creation call does not carry: font, check mark, long
 * text, icon. The variant decides the kind at each step, so a kind for which StyleOf has no lambda
 * does not compile.
 */
#include "crash/windows/CrashControls_win.h"

namespace sigilbox::crash {
namespace {

// Joins several lambdas into one object with all their call operators, so std::visit picks by the
// type held; a lambda naming the type wins over one taking auto.
template <typename... Kinds> struct Overloaded : Kinds... { using Kinds::operator()...; };
template <typename... Kinds> Overloaded(Kinds...) -> Overloaded<Kinds...>;

// The pointer leads into the string held by `args`, so it is good only while `args` lives
// unchanged. Pictures and icons have no `text` field, and the generic lambda would not compile for
// them.
const wchar_t* TextOf(const ControlArgs& args) {
    return std::visit(
        // A text view gets its text once its limit is lifted (CreateControl).
        Overloaded{[](const PictureArgs&) { return L""; }, [](const IconArgs&) { return L""; },
                   [](const TextViewArgs&) { return L""; }, [](const auto& kind) { return kind.text.c_str(); }},
        args);
}

} // namespace

// Works for every kind because each has a member `place`; the reference lets the caller fill in
// parent, bounds and font before CreateControl.
ControlPlace& PlaceOf(ControlArgs& args) {
    return std::visit([](auto& kind) -> ControlPlace& { return kind.place; }, args);
}

ControlStyle StyleOf(const ControlArgs& args) {
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    return std::visit(
        Overloaded{
            [](const LabelArgs& label) {
                return ControlStyle{L"STATIC", kChild | (label.centred ? SS_CENTER : SS_LEFT) |
                                                   (label.noPrefix ? SS_NOPREFIX : 0) |
                                                   (label.centredVertically ? SS_CENTERIMAGE : 0)};
            },
            [](const EditArgs& edit) {
                // ES_WANTRETURN keeps Enter in the field as a new line; without it IsDialogMessage
                // would give the key to the default button.
                const DWORD lines =
                    edit.multiLine ? WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL : ES_AUTOHSCROLL;
                return ControlStyle{L"EDIT", kChild | WS_TABSTOP | lines, WS_EX_CLIENTEDGE};
            },
            [](const TextViewArgs&) {
                return ControlStyle{L"EDIT",
                                    kChild | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                                        ES_AUTOHSCROLL,
                                    WS_EX_CLIENTEDGE};
            },
            [](const CheckBoxArgs& box) {
                return ControlStyle{L"BUTTON", kChild | WS_TABSTOP | BS_AUTOCHECKBOX | (box.enabled ? 0 : WS_DISABLED)};
            },
            [](const PictureArgs& picture) {
                return ControlStyle{L"STATIC", kChild | SS_OWNERDRAW | (picture.clickable ? SS_NOTIFY : 0) |
                                                   (picture.border ? WS_BORDER : 0)};
            },
            [](const PushButtonArgs& button) {
                return ControlStyle{L"BUTTON",
                                    kChild | WS_TABSTOP | (button.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)};
            },
            [](const IconArgs&) {
                return ControlStyle{L"STATIC", kChild | SS_ICON};
            },
        },
        args);
}

HWND CreateControl(const ControlArgs& args) {
    const ControlStyle style = StyleOf(args);
    const ControlPlace& place = std::visit([](const auto& kind) -> const ControlPlace& { return kind.place; }, args);
    const RECT& r = place.bounds;
    // RECT holds edges while the call wants sizes: edges 60, 16, 344, 60 give a control of 284 x
    // 44. For a child window the menu argument carries the id.
    const HWND control = ::CreateWindowExW(
        style.exStyle, style.windowClass, TextOf(args), style.style, r.left, r.top, r.right - r.left, r.bottom - r.top,
        place.parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), ::GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        return nullptr;
    }
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(place.font), FALSE);
    if (const auto* box = std::get_if<CheckBoxArgs>(&args)) {
        ::SendMessageW(control, BM_SETCHECK, box->checked ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (const auto* view = std::get_if<TextViewArgs>(&args)) {
        ::SendMessageW(control, EM_SETLIMITTEXT, 0, 0); // a report can be longer than an edit's default 32 KiB
        ::SetWindowTextW(control, view->text.c_str());
    } else if (const auto* sign = std::get_if<IconArgs>(&args)) {
        ::SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(sign->icon), 0);
    }
    return control;
}

} // namespace sigilbox::crash
