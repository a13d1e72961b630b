// The control base class and the rows of a window definition. A form creates each control from a row
// (ControlDefinition) and routes the notifications of its child windows to the control that owns them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/Window_win.h"

namespace sigilbox {

class TForm;
class TControl;

enum class ControlKind {
    PageControl,
    TabSheet,
    GroupBox,
    CheckBox,
    Label,
    SpinEdit,
    GradientLabel,
    Button,
    Edit,
    Image,
};

// The fonts of a form: every control that names none of its own uses the form's.
enum class FontRole { Form, Freeware, Link, Password, Heading };

// Rectangle in the parent's client area, in pixels at 96 dpi.
struct DesignRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

enum ControlOption : unsigned {
    kNoOptions = 0,
    kChecked = 1U << 0,
    kNoTabStop = 1U << 1,
    kAlignTop = 1U << 2,      // full width of the parent, at the designed top and height
    kPageArea = 1U << 3,      // a tab sheet: the display area of its page control
    kDefaultButton = 1U << 4, // pressed by Enter
};

// Minimum, maximum and start value of a spin edit.
struct SpinSettings {
    std::int32_t value = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

inline constexpr int kNoTabOrder = -1;
inline constexpr COLORREF kDefaultColor = CLR_INVALID;

// One row of a window definition.
struct ControlDefinition {
    const wchar_t* name;
    TControl* control;
    ControlKind kind;
    TControl* parent; // nullptr: the form itself
    const wchar_t* caption;
    DesignRect rect;
    FontRole font;
    unsigned options;
    int tabOrder; // within the parent; kNoTabOrder for controls that take no focus
    int id;
    SpinSettings spin;
    COLORREF color;
    std::function<void()> onEvent; // click for buttons and labels, change for the page control
};

class TControl : public TWindow {
public:
    virtual ControlKind Kind() const = 0;
    // Creates the window(s) of the control as a child of `parent`.
    virtual void CreateHandle(HWND parent, const ControlDefinition& definition) = 0;

    const ControlDefinition& Definition() const { return *definition_; }
    TControl* ParentControl() const { return definition_ != nullptr ? definition_->parent : nullptr; }
    // Whether the control would be seen: it and every parent visible (a tab sheet only while it is active).
    bool Showing() const;
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    // Whether keyboard focus can rest on the control at all (tab stop or not).
    virtual bool Focusable() const { return false; }
    bool CanFocus() const { return Focusable() && Showing() && IsWindowEnabled(Handle()); }
    bool TabStop() const;
    virtual void Focus() { SetFocus(Handle()); }
    // Whether `window` is (part of) this control; the focus may rest on an inner window.
    virtual bool Owns(HWND window) const { return window != nullptr && window == Handle(); }
    bool ContainsFocus() const;

    // The width the control needs to show its caption whole in its current font; 0 when it sizes itself or shows
    // no caption of its own.
    virtual int CaptionWidth() const { return 0; }
    virtual void SetBounds(const RECT& rect);
    // The name a screen reader reads: what SetAccessibleName gave, else the definition's caption without its '&'.
    // A system control is annotated with the name given; our own window classes answer with it themselves.
    void SetAccessibleName(std::wstring name);
    std::wstring AccessibleName() const;
    virtual void SetFont(HFONT font);
    virtual void OnCommand(WORD /*code*/) {}
    virtual bool OnNotify(const NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
    virtual HBRUSH OnCtlColor(HDC dc);
    virtual bool OnSetCursor() { return false; }
    // The mnemonic of the caption (the character after a single '&'), lower-cased; 0 for none.
    wchar_t Mnemonic() const;

protected:
    void Bind(TForm& form, const ControlDefinition& definition) {
        form_ = &form;
        definition_ = &definition;
    }
    void CreateSystemControl(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                             const ControlDefinition& definition, const wchar_t* text);
    // Where CreateHandle puts the window: the form sets its laid-out bounds first, so no move follows the creation.
    const RECT& InitialBounds() const { return initialBounds_; }
    TForm* form_ = nullptr;
    RECT initialBounds_{};
    const ControlDefinition* definition_ = nullptr;
    bool visible_ = true;
    std::wstring accessibleName_;

    friend class TForm;
    friend class TPageControl;
};

// A plain container in the button-face colour; its children's notifications go to the form.
class TContainer : public TControl {
protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Fills a child's background with what its parent paints there (the parent's WM_ERASEBKGND).
void PaintParentBackground(HWND window, HDC dc);

} // namespace sigilbox
