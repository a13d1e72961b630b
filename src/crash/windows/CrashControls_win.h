// The controls of the crash reporter's windows, each described by the named fields of its kind; StyleOf is the one
// place that turns a description into window class and style bits.
#pragma once

#include <windows.h>

#include <string>
#include <variant>

namespace sigilbox::crash {

// Where a control goes: its parent, its id, its rectangle in the parent's client area (already scaled), its font.
struct ControlPlace {
    HWND parent = nullptr;
    int id = 0;
    RECT bounds{};
    HFONT font = nullptr;
};

struct LabelArgs {
    ControlPlace place;
    std::wstring text;
    bool noPrefix = false;          // "&" is shown as it is
    bool centredVertically = false; // one line, in the middle of its rectangle
    bool centred = false;           // each line in the middle of the rectangle's width
};

struct EditArgs {
    ControlPlace place;
    std::wstring text;
    bool multiLine = false; // Enter starts a new line, the text scrolls vertically
};

// A long text to read, not to edit, scrolling both ways; outside the tab order (it is a window's only control).
struct TextViewArgs {
    ControlPlace place;
    std::wstring text;
};

struct CheckBoxArgs {
    ControlPlace place;
    std::wstring text;
    bool checked = false;
    bool enabled = true;
};

// An owner-drawn picture: the window draws it on WM_DRAWITEM.
struct PictureArgs {
    ControlPlace place;
    bool border = false;
    bool clickable = false; // a click reaches the parent as STN_CLICKED
};

struct PushButtonArgs {
    ControlPlace place;
    std::wstring text;
    bool isDefault = false; // drawn as the button that Enter presses
};

// A sign (an icon) at its own size. The control does not own the icon, which must outlive it.
struct IconArgs {
    ControlPlace place;
    HICON icon = nullptr;
};

using ControlArgs =
    std::variant<LabelArgs, EditArgs, TextViewArgs, CheckBoxArgs, PictureArgs, PushButtonArgs, IconArgs>;

struct ControlStyle {
    const wchar_t* windowClass = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
};

ControlStyle StyleOf(const ControlArgs& args);
ControlPlace& PlaceOf(ControlArgs& args);

// Creates the control, visible, with its font, text, check state and icon; nullptr when the system refuses.
HWND CreateControl(const ControlArgs& args);

} // namespace sigilbox::crash
