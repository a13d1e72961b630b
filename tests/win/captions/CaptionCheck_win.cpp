/*
 * Walks down from a window through its descendants and reports the captions that need more pixels
 * than show. For each control, its window class and style choose a kind, and the kind chooses a
 * list of requirements, each a needed size against a shown one. The shown size comes from the
 * control's rectangle and those of the windows around it, the needed size from measuring the text
 * in the control's font and, for buttons, from asking the control itself. Each requirement that is
 * not met adds a line to the one CaptionFindings that is handed down the whole walk.
 */
#include "CaptionCheck_win.h"

#include <commctrl.h>

#include <algorithm>

#include "base/Handles_win.h"
#include "base/WideText_win.h"

namespace sigilbox::test {
namespace {

enum class Kind { None, Text, PushButton, CheckMark };

Kind StaticKindOf(LONG style) {
    // The type is a number in the low bits, not a set of flags, so it is masked out and compared
    // whole. SS_LEFT is 0: a label with SS_CENTERIMAGE still comes out as SS_LEFT here.
    switch (style & SS_TYPEMASK) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT:
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
        return Kind::Text;
    default:
        return Kind::None; // icons, pictures, frames, owner-drawn
    }
}

Kind ButtonKindOf(LONG style) {
    switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
        return Kind::PushButton;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return Kind::CheckMark;
    default:
        return Kind::None;
    }
}

// Window class names ignore case, and so does the comparison. A name too long for the buffer is
// shortened, which cannot turn it into either of the two short names.
Kind KindOf(HWND control) {
    wchar_t windowClass[32] = {};
    GetClassNameW(control, windowClass, 32);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (lstrcmpiW(windowClass, L"Static") == 0) {
        return StaticKindOf(style);
    }
    return lstrcmpiW(windowClass, L"Button") == 0 ? ButtonKindOf(style) : Kind::None;
}

const char* NameOf(Kind kind) {
    switch (kind) {
    case Kind::Text:
        return "text";
    case Kind::PushButton:
        return "button";
    case Kind::CheckMark:
        return "check box or radio button";
    case Kind::None:
        break;
    }
    return "control";
}

std::wstring TextOf(HWND control) {
    // The length leaves out the terminating null, so one more character is reserved, and the count
    // actually copied then sets the final size: "Name:" takes a buffer of 6 and ends with 5. A
    // control without text gives an empty string.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// What shows of `control` on the screen: its rectangle cut by the client area of every window it lies in.
SIZE ShownSize(HWND control) {
    RECT shown{};
    GetWindowRect(control, &shown);
    const HWND desktop = GetDesktopWindow();
    // Stops before the desktop, so a window partly off the screen does not count as cutting its
    // controls.
    for (HWND inside = GetAncestor(control, GA_PARENT); inside != nullptr && inside != desktop;
         inside = GetAncestor(inside, GA_PARENT)) {
        RECT client{};
        GetClientRect(inside, &client);
        // Client rectangles start at 0,0 of their own window, while `shown` is in screen
        // coordinates; both corners are converted before the two are cut.
        MapWindowPoints(inside, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
        // Without any overlap the result is an empty rectangle and stays so further out, giving a
        // shown size of 0 by 0.
        IntersectRect(&shown, &shown, &client);
    }
    return {shown.right - shown.left, shown.bottom - shown.top};
}

// The text as the control draws it, in the control's own font; `width` bounds the lines of a word-wrapped text.
SIZE TextExtent(HWND control, const std::wstring& text, LONG width, UINT format) {
    HGDIOBJ font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (font == nullptr) {
        font = GetStockObject(SYSTEM_FONT); // what a control without WM_SETFONT draws in
    }
    const ScopedWindowDc screen(nullptr);
    const ScopedSelect select(screen.get(), font);
    RECT needed{0, 0, width, 0};
    // DT_CALCRECT draws nothing and only adjusts the rectangle. With word wrapping it grows
    // downwards, and in width only if a single word is longer than `width`; on a single line the
    // width becomes that of the text. The rectangle starts at 0,0, so its right and bottom are the
    // size.
    DrawTextW(screen.get(), text.c_str(), -1, &needed, DT_CALCRECT | DT_EXPANDTABS | format);
    return {needed.right, needed.bottom};
}

SIZE IdealSize(HWND button) {
    SIZE ideal{};
    // If the control does not answer this message, the size stays 0 and the requirement built from
    // it is always met.
    SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal));
    return ideal;
}

struct Requirement {
    LONG needed;
    LONG shown;
    const char* what;
};

std::vector<Requirement> TextRequirements(HWND control, const std::wstring& text, SIZE shown) {
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const LONG type = style & SS_TYPEMASK;
    // These styles keep the text from wrapping, so spare height cannot make up for missing width.
    const bool oneLine = (style & SS_CENTERIMAGE) != 0 || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
    const UINT format = (oneLine ? DT_SINGLELINE : DT_WORDBREAK) | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
    // Wrapped at the width that shows, not the control's own, so a panel's edge counts. A word
    // wider than a 30-pixel label fails the first requirement, a sentence wrapped to several lines
    // in a height of 16 the second.
    const SIZE needed = TextExtent(control, text, shown.cx, format);
    return {{needed.cx, shown.cx, "the text is cut at its end"}, {needed.cy, shown.cy, "a line of the text is cut"}};
}

std::vector<Requirement> PushButtonRequirements(HWND button, const std::wstring& caption, SIZE shown) {
    const SIZE text = TextExtent(button, caption, 0, DT_SINGLELINE);
    // Scaled from 3 pixels a side at 96 dpi, which makes 6; at 144 dpi MulDiv rounds 4.5 up to 5,
    // which makes 10.
    const LONG inset = 2 * MulDiv(3, SessionDpi(), 96); // the border and the focus rectangle on either side
    return {{text.cx + inset, shown.cx, "the text is cut at its end"},
            {text.cy, shown.cy, "the text is cut at its top or bottom"},
            {IdealSize(button).cx, shown.cx, "its text and its border, as the button measures them"}};
}

std::vector<Requirement> CheckMarkRequirements(HWND box, const std::wstring& caption, SIZE shown) {
    const SIZE text = TextExtent(box, caption, 0, DT_SINGLELINE);
    return {{text.cx + GetSystemMetrics(SM_CXMENUCHECK), shown.cx, "the text after the square and its gap is cut"},
            {std::max<LONG>(text.cy, GetSystemMetrics(SM_CYMENUCHECK)), shown.cy, "the text or the square is cut"},
            {IdealSize(box).cx, shown.cx, "its square, its gap and its text, as the control measures them"}};
}

std::vector<Requirement> RequirementsOf(HWND control, Kind kind, const std::wstring& text, SIZE shown) {
    switch (kind) {
    case Kind::Text:
        return TextRequirements(control, text, shown);
    case Kind::PushButton:
        return PushButtonRequirements(control, text, shown);
    case Kind::CheckMark:
        return CheckMarkRequirements(control, text, shown);
    case Kind::None:
        break;
    }
    return {};
}

void CheckCaption(HWND control, CaptionFindings& findings) {
    const Kind kind = KindOf(control);
    const std::wstring text = TextOf(control);
    // IsWindowVisible is also false when a parent is hidden. What returns here is left out of the
    // measured count.
    if (kind == Kind::None || text.empty() || !IsWindowVisible(control)) {
        return;
    }
    ++findings.measured;
    for (const Requirement& requirement : RequirementsOf(control, kind, text, ShownSize(control))) {
        if (requirement.needed > requirement.shown) {
            findings.cuts.push_back("\"" + WideToUtf8(text) + "\" (" + NameOf(kind) + "): " + requirement.what +
                                    ": it needs " + std::to_string(requirement.needed) + " pixels, " +
                                    std::to_string(requirement.shown) + " show");
        }
    }
}

// The window's children and theirs, walked here rather than through EnumChildWindows: nothing may throw through the
// system's frames of a callback.
void CheckDescendants(HWND window, CaptionFindings& findings) {
    // Descends into every child, measured or not, since a panel without a caption can hold
    // controls that have one. The window passed in is not checked itself.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        CheckCaption(child, findings);
        CheckDescendants(child, findings);
    }
}

} // namespace

int SessionDpi() {
    const ScopedWindowDc screen(nullptr);
    return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

CaptionFindings FindCutCaptions(HWND window) {
    CaptionFindings findings;
    CheckDescendants(window, findings);
    return findings;
}

} // namespace sigilbox::test
