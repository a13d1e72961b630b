/*
 * Wraps Win32 child windows as control objects: CreateHandle builds the window from a
 * ControlDefinition, and later calls work on that window by messages. Standard system controls
 * report back through OnCommand, OnNotify and OnCtlColor, while the self-painted ones (group box,
 * gradient label, image, tab sheet) answer raw messages in HandleMessage. User actions end in the
 * definition's onEvent where one is set. Visibility is tracked in visible_ flags, which Showing
 * reads up the parent chain. CreateHandle must come first, since the setters here send messages to
 * Handle() and many methods read definition_ without checking it.
 */
#include "toolkit/Controls_win.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <cwctype>

#include "toolkit/Application.h"
#include "toolkit/Form_win.h"
#include "toolkit/Screen.h"
#include "toolkit/WideText_win.h"

namespace sigilbox {

namespace {

constexpr wchar_t kTabSheetClass[] = L"SigilboxTabSheet";
constexpr wchar_t kGroupBoxClass[] = L"SigilboxGroupBox";
constexpr wchar_t kGradientLabelClass[] = L"SigilboxGradientLabel";
constexpr wchar_t kImageClass[] = L"SigilboxImage";

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

// The buffer has one character more than the text for the terminator, and the result is then cut
// to what was copied: "abc" gives length 3, a buffer of 4 and a final size of 3. An empty text or
// a failed copy gives an empty string.
std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

// Sets both colours in the DC as a side effect and returns a brush that belongs to the system, so
// callers must not delete it.
HBRUSH ButtonFaceBackground(HDC dc) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return GetSysColorBrush(COLOR_BTNFACE);
}

RECT ClientRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

// A 32-bit top-down DIB section and a memory DC it is selected into.
struct BitmapCanvas {
    UniqueMemoryDc dc;
    UniqueBitmap bitmap;
    std::uint8_t* bits = nullptr;
    HGDIOBJ previous = nullptr;

    // Failure is not thrown here: a missing DC or bitmap leaves Valid() false, and callers must
    // test it before drawing or touching bits.
    BitmapCanvas(HDC compatible, int width, int height) : dc(CreateCompatibleDC(compatible)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height puts the top row first in memory. At 32 bits a row needs no padding,
        // so row y starts at bits + y * width * 4.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        bitmap.reset(CreateDIBSection(compatible, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
        bits = static_cast<std::uint8_t*>(pixels);
        if (dc && bitmap) {
            previous = SelectObject(dc.get(), bitmap.get());
        }
    }
    // Runs before the members are destroyed. The old bitmap has to go back first, because GDI does
    // not delete a bitmap that is still selected into a DC.
    ~BitmapCanvas() {
        if (previous != nullptr) {
            SelectObject(dc.get(), previous);
        }
    }
    BitmapCanvas(const BitmapCanvas&) = delete;
    BitmapCanvas& operator=(const BitmapCanvas&) = delete;
    bool Valid() const { return dc && bitmap && bits != nullptr; }
};

// AC_SRC_ALPHA expects colours already multiplied by their alpha, so both users prepare their
// pixels that way. A constant alpha of 255 leaves the pixel's own alpha as the sole factor.
BLENDFUNCTION PerPixelAlpha() {
    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    return blend;
}

} // namespace

void PaintParentBackground(HWND window, HDC dc) {
    // The parent paints its own background into our DC, shifted to our position: a true transparent look.
    const HWND parent = GetParent(window);
    // Becomes the child's client origin in parent coordinates. For a child at (30, 40) the window
    // origin moves to (30, 40), so what the parent draws at that point lands at (0, 0) of this DC.
    POINT origin{0, 0};
    MapWindowPoints(window, parent, &origin, 1);
    ScopedSaveDc saved(dc);
    OffsetWindowOrgEx(dc, origin.x, origin.y, nullptr);
    SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
}

// ---- TControl ----

bool TControl::Showing() const {
    // One cleared flag anywhere up the chain makes the result false, so a control can have its own
    // visible_ set and still not be showing. It reads the flags, not the window styles.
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
    return Focusable() && (definition_->options & kNoTabStop) == 0;
}

// Covers the control's window and its descendants at any depth. GetFocus sees only windows of the
// calling thread's message queue and gives null when none there has the focus.
bool TControl::ContainsFocus() const {
    const HWND focus = GetFocus();
    return focus != nullptr && (Owns(focus) || IsChild(Handle(), focus));
}

// The rectangle is in the parent's client coordinates and holds edges, while SetWindowPos wants a
// size: {10, 20, 110, 45} becomes position (10, 20) and size 100 by 25.
void TControl::SetBounds(const RECT& rect) {
    SetWindowPos(Handle(), nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::SetFont(HFONT font) {
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

HBRUSH TControl::OnCtlColor(HDC dc) {
    return ButtonFaceBackground(dc);
}

// Finds the first '&' that is not doubled and returns the letter after it in lower case, or 0 if
// there is none. In "Save && &Quit" the pair at 5 and 6 is skipped and the '&' at 8 gives 'q'.
wchar_t TControl::Mnemonic() const {
    if (definition_ == nullptr || definition_->caption == nullptr) {
        return 0;
    }
    const std::wstring_view caption = definition_->caption;
    // Comparing i + 1 with the size handles an empty caption without underflow and ignores a lone
    // '&' at the end.
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == L'&') {
            if (caption[i + 1] != L'&') {
                return static_cast<wchar_t>(std::towlower(caption[i + 1]));
            }
            // Steps over the second '&' of a pair, which would otherwise be taken as the start of
            // a mnemonic.
            ++i;
        }
    }
    return 0;
}

// Creates the window with zero size, so it needs a SetBounds call before it can be seen. For a
// child window the menu argument carries the control id, which comes back in its notifications. On
// failure it throws before any handle is attached.
void TControl::CreateSystemControl(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                                   const ControlDefinition& definition, const wchar_t* text) {
    const HWND handle = CreateWindowExW(exStyle, className, text, style, 0, 0, 0, 0, parent,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(definition.id)),
                                        GetModuleHandleW(nullptr), nullptr);
    if (handle == nullptr) {
        throw std::runtime_error("cannot create the control " + WideToUtf8(definition.name));
    }
    AttachHandle(handle);
}

// ---- TCheckBox ----

void TCheckBox::CreateHandle(HWND parent, const ControlDefinition& definition) {
    const DWORD tabStop = (definition.options & kNoTabStop) != 0 ? 0 : WS_TABSTOP;
    // BS_AUTOCHECKBOX makes the window toggle itself on a click. The checked state therefore lives
    // in the window, and Checked asks for it instead of keeping a copy.
    CreateSystemControl(L"BUTTON", kChildStyle | BS_AUTOCHECKBOX | tabStop, 0, parent, definition, definition.caption);
    SetChecked((definition.options & kChecked) != 0);
}

bool TCheckBox::Checked() const {
    return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
    SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// ---- TButton ----

void TButton::CreateHandle(HWND parent, const ControlDefinition& definition) {
    const DWORD kind = (definition.options & kDefaultButton) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // Without BS_NOTIFY the button would not send BN_SETFOCUS and BN_KILLFOCUS, and OnCommand
    // could not tell the form to update its default button.
    CreateSystemControl(L"BUTTON", kChildStyle | WS_TABSTOP | BS_NOTIFY | kind, 0, parent, definition,
                        definition.caption);
}

void TButton::OnCommand(WORD code) {
    if (code == BN_CLICKED) {
        Click();
    } else if ((code == BN_SETFOCUS || code == BN_KILLFOCUS) && form_ != nullptr) {
        form_->ScheduleDefaultButtonUpdate();
    }
}

// Checks visibility and the enabled state itself, because a call from code does not pass the tests
// Windows makes for a real mouse click. A button under a hidden parent is refused too.
void TButton::Click() {
    if (!Showing() || !IsWindowEnabled(Handle())) {
        return;
    }
    if (definition_->onEvent) {
        definition_->onEvent();
    }
}

// The button type sits in the low style bits next to others such as BS_NOTIFY, so it is masked
// before comparing. Sending BM_SETSTYLE just on a change avoids a needless redraw.
void TButton::ShowAsDefault(bool isDefault) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE));
    const bool current = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    if (current != isDefault) {
        SendMessageW(Handle(), BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

// ---- TLabel ----

void TLabel::CreateHandle(HWND parent, const ControlDefinition& definition) {
    // A static control sends STN_CLICKED only with SS_NOTIFY, so labels without an event stay
    // inert to the mouse.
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

// Fits the window to its caption in its current font, which is why both SetCaption and SetFont end
// here. The top-left corner stays in place. The size given by an earlier SetBounds is replaced.
void TLabel::AutoSize() {
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0));
    const std::wstring caption = Caption();
    ScopedWindowDc dc(Handle());
    ScopedSelect select(dc.get(), font);
    RECT bounds{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing, and as bounds starts at zero its right and bottom are
    // the width and height. An empty caption is measured as one space so that the label keeps the
    // height of a line.
    DrawTextW(dc.get(), caption.empty() ? L" " : caption.c_str(), -1, &bounds, DT_CALCRECT | DT_SINGLELINE);
    SetWindowPos(Handle(), nullptr, 0, 0, bounds.right, bounds.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TLabel::OnCommand(WORD code) {
    if (code == STN_CLICKED && definition_->onEvent) {
        definition_->onEvent();
    }
}

HBRUSH TLabel::OnCtlColor(HDC dc) {
    const HBRUSH brush = ButtonFaceBackground(dc);
    // Has to follow ButtonFaceBackground, which sets the standard text colour and would overwrite
    // this one.
    if (definition_->color != kDefaultColor) {
        SetTextColor(dc, definition_->color);
    }
    return brush;
}

// True means the hand cursor has been set; false leaves the cursor to the normal handling for
// labels that have no event.
bool TLabel::OnSetCursor() {
    if (!definition_->onEvent) {
        return false;
    }
    ::SetCursor(Screen().Cursor(CursorKind::HandPoint));
    return true;
}

// ---- TEdit ----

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

// Replaces the button-face colours of the base class with the window colours expected of an input
// field.
HBRUSH TEdit::OnCtlColor(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
}

// ---- TSpinEdit ----

void TSpinEdit::CreateHandle(HWND parent, const ControlDefinition& definition) {
    // Two sibling windows make up this control: the edit with definition.id and the up-down with
    // definition.id + 1, so the next id must be left free in the definitions.
    CreateSystemControl(L"EDIT", kChildStyle | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE, parent,
                        definition, L"");
    // The object's address is stored with the subclass, so the object must stay at that address
    // while the window lives. Procedure and id 1 together identify the subclass and must match the
    // removal in the destructor.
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
    // Comes last because changing the text can raise EN_CHANGE, whose handler sends a message to
    // buttons_.
    SetValue(definition.spin.value);
}

TSpinEdit::~TSpinEdit() {
    // The subclass must not call into this object once it is gone.
    if (Handle() != nullptr && IsWindow(Handle())) {
        // If the window is already destroyed there is nothing to remove, since EditSubclass took
        // itself off at WM_NCDESTROY.
        RemoveWindowSubclass(Handle(), &TSpinEdit::EditSubclass, 1);
    }
}

SpinRange TSpinEdit::Range() const {
    return {definition_->spin.minimum, definition_->spin.maximum};
}

void TSpinEdit::SetBounds(const RECT& rect) {
    // The up-down attaches to the right edge of its buddy and takes its width from it, so the pair fills `rect`.
    TControl::SetBounds(rect);
    // Setting the buddy makes the up-down place itself and shrink the edit to make room. It is
    // repeated on every resize, after the edit has its new bounds, because the up-down does not
    // follow the edit by itself.
    SendMessageW(buttons_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Handle()), 0);
    // The up-down overlaps the buddy's border by a few pixels; widen the pair so it ends at the designed edge.
    RECT buttons{};
    GetWindowRect(buttons_, &buttons);
    // Converts screen to parent coordinates, treating the rectangle as two points, so that it can
    // be compared with rect.
    MapWindowPoints(nullptr, GetParent(buttons_), reinterpret_cast<POINT*>(&buttons), 2);
    // With rect.right at 200 and the buttons ending at 198 the gap is 2: the edit grows by 2 and
    // the buttons move right by 2. A zero or negative gap changes nothing.
    if (const int gap = rect.right - buttons.right; gap > 0) {
        RECT edit{};
        GetWindowRect(Handle(), &edit);
        SetWindowPos(Handle(), nullptr, 0, 0, edit.right - edit.left + gap, edit.bottom - edit.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(buttons_, nullptr, buttons.left + gap, buttons.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The buttons are a sibling of the edit, not its child, so hiding the edit does not hide them.
void TSpinEdit::SetVisible(bool visible) {
    TControl::SetVisible(visible);
    ShowWindow(buttons_, visible ? SW_SHOWNA : SW_HIDE);
}

std::wstring TSpinEdit::Text() const {
    return WindowText(Handle());
}

// The edit's text is the one store of the value. It is parsed anew on each call, so the result
// reflects whatever is typed at that moment.
std::int32_t TSpinEdit::Value() const {
    return ReadSpinValue(ToU16(Text()), Range());
}

void TSpinEdit::SetValue(std::int64_t value) {
    SetWindowTextW(Handle(), ToWide(SpinValueText(value, Range())).c_str());
}

// Starts from the text as it stands, including typing not yet clamped. Selecting the whole text
// afterwards lets the next typed digit replace the value.
void TSpinEdit::Step(std::int32_t delta) {
    SetValue(SteppedSpinValue(ToU16(Text()), delta, Range()));
    SendMessageW(Handle(), EM_SETSEL, 0, -1);
}

void TSpinEdit::OnCommand(WORD code) {
    if (code == EN_CHANGE) {
        // Brings the up-down's own position in line with typed text. The up-down has no
        // UDS_SETBUDDYINT style, so this does not write the text back and cannot start a loop of
        // EN_CHANGE.
        SendMessageW(buttons_, UDM_SETPOS32, 0, ClampSpinValue(Value(), Range()));
    }
}

bool TSpinEdit::OnNotify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != buttons_ || header.code != UDN_DELTAPOS) {
        return false;
    }
    // NMHDR is the first member of NMUPDOWN, so the cast is valid, but only after the code has
    // been checked to be UDN_DELTAPOS.
    const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
    // Uses just the sign. The delta can grow while an arrow is held down, yet every report moves
    // the value by one.
    Step(change.iDelta > 0 ? 1 : -1);
    result = TRUE; // the up-down keeps its own position; the text is the value
    return true;
}

LRESULT CALLBACK TSpinEdit::EditSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data) noexcept {
    auto* self = reinterpret_cast<TSpinEdit*>(data);
    // The last message a window gets. The subclass has to be removed by now, and self is not used
    // on this path.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &TSpinEdit::EditSubclass, id);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    LRESULT result = 0;
    // The procedure is noexcept, so an exception leaving it would end the program. When
    // GuardedCall returns false the message gets the edit's default handling instead of an
    // undefined result.
    if (!GuardedCall([&] { result = self->HandleEditMessage(message, wParam, lParam); })) {
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return result;
}

// Returning 0 without calling DefSubclassProc swallows a message: refused characters never reach
// the edit, and the arrow and page keys step the value by 1 or 10 instead of moving the caret.
LRESULT TSpinEdit::HandleEditMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CHAR:
        // Filters typed characters only. Pasted text does not arrive one WM_CHAR at a time, so the
        // field can still hold other text until the focus leaves.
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
        // The edit finishes its own focus handling first, then the text may be replaced. An empty
        // result from SpinTextAfterFocusLoss leaves the text as it is.
        const LRESULT result = DefSubclassProc(Handle(), message, wParam, lParam);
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

// ---- TPageControl ----

void TPageControl::CreateHandle(HWND parent, const ControlDefinition& definition) {
    // The pages lie inside this window, so WS_CLIPCHILDREN keeps the tab control from painting
    // over them.
    CreateSystemControl(WC_TABCONTROLW, kChildStyle | WS_TABSTOP | WS_CLIPCHILDREN | TCS_FOCUSONBUTTONDOWN, 0, parent,
                        definition, L"");
}

// Tab index and position in pages_ must stay equal, so both are appended together: with two pages
// present the new one gets index 2 in both. Only a pointer is kept, so the page must outlive its
// use here, and its window must already exist.
void TPageControl::AddPage(TTabSheet& page, const wchar_t* caption) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption); // TCM_INSERTITEM copies the text
    const auto index = static_cast<int>(pages_.size());
    SendMessageW(Handle(), TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    pages_.push_back(&page);
    page.visible_ = false;
    ShowWindow(page.Handle(), SW_HIDE);
    // The first page added becomes the active one. TCM_SETCURSEL sends no TCN_SELCHANGE, so the
    // page has to be shown explicitly, and no change event runs.
    if (activeIndex_ < 0) {
        SendMessageW(Handle(), TCM_SETCURSEL, 0, 0);
        ShowPage(0);
    }
}

// TCM_ADJUSTRECT with FALSE turns the whole client area into the part left beside the tabs. That
// depends on the tab height and so on the font, which is why SetFont places the pages again as
// SetBounds does.
RECT TPageControl::PageArea() const {
    RECT area = ClientRect(Handle());
    SendMessageW(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    return area;
}

int TPageControl::SelectedTabIndex() const {
    return static_cast<int>(SendMessageW(Handle(), TCM_GETCURSEL, 0, 0));
}

TTabSheet* TPageControl::ActivePage() const {
    return activeIndex_ >= 0 && activeIndex_ < static_cast<int>(pages_.size()) ? pages_[activeIndex_] : nullptr;
}

// Switches the page windows without moving the tab selection or running the event; its callers do
// that. An index out of range, including the -1 of an empty selection, or the active index does
// nothing.
void TPageControl::ShowPage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size()) || index == activeIndex_) {
        return;
    }
    TTabSheet* const previous = ActivePage();
    const bool focusWasOnPage = previous != nullptr && previous->ContainsFocus();
    activeIndex_ = index;
    TTabSheet* const next = pages_[index];
    next->visible_ = true;
    SetWindowPos(next->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    if (previous != nullptr) {
        previous->visible_ = false;
        // The new page is already shown and the old one not yet hidden, so the focus can move
        // across and is not left in a hidden window.
        if (focusWasOnPage && form_ != nullptr) {
            form_->FocusFirstIn(*next, *this);
        }
        ShowWindow(previous->Handle(), SW_HIDE);
    }
}

// Switch from code: TCM_SETCURSEL gives no notification, so the page change and the event follow
// by hand, in the same order as for a click in OnNotify. Choosing the active page runs no event.
void TPageControl::SelectPage(int index) {
    if (index == activeIndex_ || index < 0 || index >= static_cast<int>(pages_.size())) {
        return;
    }
    SendMessageW(Handle(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    ShowPage(index);
    if (definition_->onEvent) {
        definition_->onEvent();
    }
}

void TPageControl::SelectNextPage(bool forward) {
    const auto count = static_cast<int>(pages_.size());
    if (count < 2) {
        return;
    }
    // Adding count - 1 steps back without going negative: of 4 pages, back from 0 gives (0 + 3) %
    // 4 = 3, and forward from 3 gives 0. The early return also keeps the divisor from being zero.
    SelectPage((activeIndex_ + (forward ? 1 : count - 1)) % count);
}

bool TPageControl::OnNotify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != Handle() || header.code != TCN_SELCHANGE) {
        return false;
    }
    // The tab control already shows the new selection; the page follows, then the change event runs.
    ShowPage(SelectedTabIndex());
    if (definition_->onEvent) {
        definition_->onEvent();
    }
    result = 0;
    return true;
}

void TPageControl::SetBounds(const RECT& rect) {
    TControl::SetBounds(rect);
    PlacePages();
}

void TPageControl::SetFont(HFONT font) {
    TControl::SetFont(font);
    PlacePages();
}

// Hidden pages are sized too, so switching needs no layout. AddPage does not place its page; that
// happens at the next SetBounds or SetFont.
void TPageControl::PlacePages() {
    const RECT area = PageArea();
    for (TTabSheet* page : pages_) {
        page->SetBounds(area);
    }
}

// ---- TContainer, TTabSheet ----

LRESULT TContainer::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Windows sends a child's notifications to its parent window, which is this container. They
    // are offered to the child controls first, and a handled one ends here with its result.
    if (ForwardChildNotification(Handle(), message, wParam, lParam, result)) {
        return result;
    }
    if (message == WM_ERASEBKGND) {
        RECT rect = ClientRect(Handle());
        // The DC may be shifted (a child painting our background under itself): fill the clip box instead.
        GetClipBox(reinterpret_cast<HDC>(wParam), &rect);
        FillRect(reinterpret_cast<HDC>(wParam), &rect, GetSysColorBrush(COLOR_BTNFACE));
        return TRUE;
    }
    return DefaultHandling(message, wParam, lParam);
}

void TTabSheet::CreateHandle(HWND parent, const ControlDefinition& definition) {
    // The window style leaves out WS_VISIBLE, so a sheet stays hidden until the page control shows
    // it. WS_EX_CONTROLPARENT lets keyboard navigation enter its children.
    RegisterToolkitClass(kTabSheetClass, 0, nullptr);
    CreateToolkitWindow(WS_EX_CONTROLPARENT, kTabSheetClass, definition.caption,
                        WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, definition.id);
}

// ---- TGroupBox ----

void TGroupBox::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kGroupBoxClass, CS_HREDRAW | CS_VREDRAW, nullptr);
    CreateToolkitWindow(WS_EX_CONTROLPARENT, kGroupBoxClass, definition.caption, kChildStyle | WS_CLIPCHILDREN, 0, 0, 0,
                        0, parent, definition.id);
}

// A window class of our own has no built-in font storage, so the handle is kept here and returned
// for WM_GETFONT. The font must stay valid as long as the box uses it.
void TGroupBox::SetFont(HFONT font) {
    font_ = font;
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TGroupBox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        ScopedPaint paint(Handle());
        Paint(paint.get());
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    // The underlines of mnemonics may appear or vanish. Invalidating only queues a paint, so the
    // base handling below updates the state before Paint asks for it.
    case WM_UPDATEUISTATE:
        InvalidateRect(Handle(), nullptr, TRUE);
        break;
    default:
        break;
    }
    return TContainer::HandleMessage(message, wParam, lParam);
}

// Draws the frame with an opening for the caption. With an average character width of 6, a line
// height of 16 and a caption 40 wide, indent is 9 and padding 3: the text spans 12 to 52, the
// opening 9 to 55, and the frame's top edge lies at 8, level with the middle of the text.
void TGroupBox::Paint(HDC dc) {
    const RECT client = ClientRect(Handle());
    const std::wstring caption = WindowText(Handle());
    ScopedSelect selectFont(dc, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT textRect{0, 0, 0, 0};
    DrawTextW(dc, caption.c_str(), -1, &textRect, DT_CALCRECT | DT_SINGLELINE);
    const int indent = MulDiv(metrics.tmAveCharWidth, 3, 2);
    const int padding = metrics.tmAveCharWidth / 2;
    OffsetRect(&textRect, indent + padding, 0);
    RECT frame = client;
    frame.top = metrics.tmHeight / 2;
    const RECT gap{textRect.left - padding, 0, textRect.right + padding, textRect.bottom};

    const UINT uiState = static_cast<UINT>(SendMessageW(Handle(), WM_QUERYUISTATE, 0, 0));
    // DT_HIDEPREFIX still consumes the '&' but draws no underline while the window's state hides
    // accelerators.
    const UINT prefix = (uiState & UISF_HIDEACCEL) != 0 ? DT_HIDEPREFIX : 0;
    const HTHEME theme = IsAppThemed() ? OpenThemeData(Handle(), L"BUTTON") : nullptr;
    {
        // The opening is cut out of the clip region for the frame only. That clip must be gone
        // before the caption is drawn, as it would cut away the text itself.
        ScopedSaveDc saved(dc);
        ExcludeClipRect(dc, gap.left, gap.top, gap.right, gap.bottom);
        if (theme != nullptr) {
            DrawThemeBackground(theme, dc, BP_GROUPBOX, GBS_NORMAL, &frame, nullptr);
        } else {
            DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        }
    }
    // The system colour serves when there is no theme; otherwise the theme's group box colour is
    // asked for.
    COLORREF textColor = GetSysColor(COLOR_WINDOWTEXT);
    if (theme != nullptr) {
        GetThemeColor(theme, BP_GROUPBOX, GBS_NORMAL, TMT_TEXTCOLOR, &textColor);
        CloseThemeData(theme);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColor);
    DrawTextW(dc, caption.c_str(), -1, &textRect, DT_SINGLELINE | prefix);
}

// ---- TGradientLabel ----

void TGradientLabel::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kGradientLabelClass, CS_HREDRAW | CS_VREDRAW, nullptr);
    CreateToolkitWindow(0, kGradientLabelClass, definition.caption, kChildStyle, 0, 0, 0, 0, parent, definition.id);
}

void TGradientLabel::SetFont(HFONT font) {
    font_ = font;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TGradientLabel::SetColors(COLORREF top, COLORREF bottom) {
    top_ = top;
    bottom_ = bottom;
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TGradientLabel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        ScopedPaint paint(Handle());
        Paint(paint.get());
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return TRUE; // Paint draws the parent's background first
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_NCHITTEST:
        // Lets mouse input fall through to the window underneath, so the label does not block it.
        return HTTRANSPARENT;
    default:
        return DefaultHandling(message, wParam, lParam);
    }
}

void TGradientLabel::Paint(HDC dc) {
    const RECT client = ClientRect(Handle());
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0) {
        return;
    }
    // Compose off screen: background, then the text blended on it, then one copy to the window (no flicker).
    BitmapCanvas target(dc, width, height);
    // The mask relies on the zeroed memory of a new DIB section: it is black before the text is
    // drawn, so any non-zero byte is ink.
    BitmapCanvas mask(dc, width, height);
    if (!target.Valid() || !mask.Valid()) {
        return;
    }
    PaintParentBackground(Handle(), target.dc.get());

    // The text as grey-scale coverage: white on black with plain anti-aliasing (ClearType's colour fringes would
    // not survive the gradient). The font carries ANTIALIASED_QUALITY.
    const std::wstring caption = WindowText(Handle());
    RECT textRect = client;
    {
        ScopedSelect selectFont(mask.dc.get(), font_);
        SetBkMode(mask.dc.get(), TRANSPARENT);
        SetTextColor(mask.dc.get(), RGB(255, 255, 255));
        DrawTextW(mask.dc.get(), caption.c_str(), -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // A second measurement gives the line's height, from which a centred row range is worked
        // out: height 40 and text 16 give 12 to 28. The ink search starts from these values, so
        // they stand for a caption with no visible pixels.
        RECT measured{0, 0, width, 0};
        DrawTextW(mask.dc.get(), caption.c_str(), -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        textRect.top = (height - measured.bottom) / 2;
        textRect.bottom = textRect.top + measured.bottom;
    }
    // GDI may batch its drawing, so the text has to be flushed into the bitmap before the pixels
    // are read directly.
    GdiFlush();

    // The gradient runs from the topmost to the bottommost row the glyphs cover, so the top of the tallest letter
    // is the full top colour and the end of the lowest descender the bottom colour.
    std::uint8_t* const pixels = mask.bits;
    const auto rowHasInk = [&](int y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width * 4; ++x) {
            if (row[x] != 0) {
                return true;
            }
        }
        return false;
    };
    int inkTop = textRect.top;
    int inkBottom = textRect.bottom - 1;
    for (int y = 0; y < height; ++y) {
        if (rowHasInk(y)) {
            inkTop = y;
            break;
        }
    }
    for (int y = height - 1; y > inkTop; --y) {
        if (rowHasInk(y)) {
            inkBottom = y;
            break;
        }
    }
    const int gradientTop = inkTop;
    // At least 1, because the mix below divides by it and the ink may cover a single row.
    const int gradientHeight = std::max(1, inkBottom - inkTop);
    const auto channel = [](COLORREF color, int shift) { return static_cast<int>((color >> shift) & 0xFF); };
    for (int y = 0; y < height; ++y) {
        // With ink from row 10 to 30, row 10 gives position 0 and the pure top colour, row 30
        // gives 20 of 20 and the bottom colour, and row 20 turns a channel going from 200 to 100
        // into 150. Rows outside are clamped to the ends.
        const int position = std::clamp(y - gradientTop, 0, gradientHeight);
        std::array<int, 3> rgb{};
        for (int c = 0; c < 3; ++c) {
            // A COLORREF holds red in its lowest byte, so rgb is ordered red, green, blue. The
            // bitmap's bytes run blue, green, red, which is why the indices are reversed when the
            // row is written.
            const int from = channel(top_, c * 8);
            const int to = channel(bottom_, c * 8);
            rgb[c] = from + (to - from) * position / gradientHeight;
        }
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, row += 4) {
            // Coverage becomes the alpha, and the colour is multiplied by it as AlphaBlend
            // requires: a channel of 200 at coverage 128 is stored as 100 with alpha 128. Rounding
            // down keeps a channel from exceeding its alpha.
            const int coverage = std::max({row[0], row[1], row[2]});
            row[0] = static_cast<std::uint8_t>(rgb[2] * coverage / 255);
            row[1] = static_cast<std::uint8_t>(rgb[1] * coverage / 255);
            row[2] = static_cast<std::uint8_t>(rgb[0] * coverage / 255);
            row[3] = static_cast<std::uint8_t>(coverage);
        }
    }
    AlphaBlend(target.dc.get(), 0, 0, width, height, mask.dc.get(), 0, 0, width, height, PerPixelAlpha());
    BitBlt(dc, 0, 0, width, height, target.dc.get(), 0, 0, SRCCOPY);
}

// ---- TImage ----

void TImage::CreateHandle(HWND parent, const ControlDefinition& definition) {
    RegisterToolkitClass(kImageClass, 0, nullptr);
    CreateToolkitWindow(0, kImageClass, L"", kChildStyle, 0, 0, 0, 0, parent, definition.id);
}

// Works on a copy, because premultiplying changes the pixels in place. The members are set only
// after the bitmap exists, so a throw leaves the previous picture in use.
void TImage::SetPicture(const PngImage& image) {
    PngImage premultiplied = image;
    PremultiplyAlpha(premultiplied);
    const auto width = static_cast<int>(premultiplied.width);
    const auto height = static_cast<int>(premultiplied.height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedWindowDc screen(nullptr);
    UniqueBitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) {
        throw std::runtime_error("cannot create the picture bitmap");
    }
    // The bitmap has room for width * height * 4 bytes, so bgra must not be longer: a 16 by 16
    // picture has 1024. The rows are copied as they are, top row first.
    std::copy(premultiplied.bgra.begin(), premultiplied.bgra.end(), static_cast<std::uint8_t*>(bits));
    picture_ = std::move(bitmap);
    pictureWidth_ = width;
    pictureHeight_ = height;
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TImage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // Erasing is reported as done because WM_PAINT covers the whole client area in one copy; a
        // separate erase would flicker.
        return TRUE;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_PAINT: {
        ScopedPaint paint(Handle());
        const RECT client = ClientRect(Handle());
        BitmapCanvas target(paint.get(), client.right, client.bottom);
        // A client area of zero size ends here too, since no bitmap can be made for it.
        if (!target.Valid()) {
            return 0;
        }
        PaintParentBackground(Handle(), target.dc.get());
        // Before SetPicture has been called, just the parent's background is shown.
        if (picture_) {
            UniqueMemoryDc source(CreateCompatibleDC(paint.get()));
            ScopedSelect select(source.get(), picture_.get());
            // Unscaled at every DPI: the picture keeps its pixel size, drawn at the top-left corner.
            AlphaBlend(target.dc.get(), 0, 0, pictureWidth_, pictureHeight_, source.get(), 0, 0, pictureWidth_,
                       pictureHeight_, PerPixelAlpha());
        }
        BitBlt(paint.get(), 0, 0, client.right, client.bottom, target.dc.get(), 0, 0, SRCCOPY);
        return 0;
    }
    default:
        return DefaultHandling(message, wParam, lParam);
    }
}

} // namespace sigilbox
