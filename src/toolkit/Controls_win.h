// The toolkit's controls. A form creates each one from a row of its window definition (ControlDefinition) and
// routes the notifications of its child windows to the control that owns them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/Handles_win.h"
#include "toolkit/PngImage.h"
#include "toolkit/SpinEditLogic.h"
#include "toolkit/Window_win.h"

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

    virtual void SetBounds(const RECT& rect);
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
    TForm* form_ = nullptr;
    const ControlDefinition* definition_ = nullptr;
    bool visible_ = true;

    friend class TForm;
    friend class TPageControl;
};

class TCheckBox : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::CheckBox; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    bool Checked() const;
    void SetChecked(bool checked);
};

class TButton : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::Button; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    void OnCommand(WORD code) override;
    // Presses the button as Enter or its mnemonic does; a hidden or disabled button cannot be pressed.
    void Click();
    // Draws the button with the thick default frame (Enter presses the focused or the default button).
    void ShowAsDefault(bool isDefault);
};

class TLabel : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::Label; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    std::wstring Caption() const;
    // Sets the caption; the label sizes itself to it.
    void SetCaption(const std::wstring& caption);
    void SetFont(HFONT font) override;
    void OnCommand(WORD code) override;
    HBRUSH OnCtlColor(HDC dc) override;
    bool OnSetCursor() override;

private:
    void AutoSize();
};

class TEdit : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::Edit; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    std::wstring Text() const;
    void SetText(const std::wstring& text);
    HBRUSH OnCtlColor(HDC dc) override;
};

// An edit with an up-down beside it. The value rules are those of SpinEditLogic.
class TSpinEdit : public TControl {
public:
    TSpinEdit() = default;
    ~TSpinEdit() override;
    ControlKind Kind() const override { return ControlKind::SpinEdit; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    bool Owns(HWND window) const override { return TControl::Owns(window) || window == buttons_; }
    void SetBounds(const RECT& rect) override;
    void SetVisible(bool visible) override;
    std::int32_t Value() const;
    void SetValue(std::int64_t value);
    std::wstring Text() const;
    HWND ButtonsHandle() const { return buttons_; }
    void OnCommand(WORD code) override;
    bool OnNotify(const NMHDR& header, LRESULT& result) override;

private:
    static LRESULT CALLBACK EditSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data) noexcept;
    LRESULT HandleEditMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Step(std::int32_t delta);
    SpinRange Range() const;
    HWND buttons_ = nullptr;
};

class TTabSheet;

class TPageControl : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::PageControl; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    void AddPage(TTabSheet& page, const wchar_t* caption);
    // The display area of the pages, in the page control's client coordinates.
    RECT PageArea() const;
    int ActivePageIndex() const { return activeIndex_; }
    int SelectedTabIndex() const;
    TTabSheet* ActivePage() const;
    // Makes a page active as the user would (tab selected, page shown, change event run afterwards).
    void SelectPage(int index);
    void SelectNextPage(bool forward);
    bool OnNotify(const NMHDR& header, LRESULT& result) override;
    void SetBounds(const RECT& rect) override;
    // The tab height follows the font, and with it the page area.
    void SetFont(HFONT font) override;

private:
    void ShowPage(int index);
    void PlacePages();
    std::vector<TTabSheet*> pages_;
    int activeIndex_ = -1;
};

// A plain container in the button-face colour; its children's notifications go to the form.
class TContainer : public TControl {
protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class TTabSheet : public TContainer {
public:
    ControlKind Kind() const override { return ControlKind::TabSheet; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
};

// A captioned group frame that is the real parent of its controls.
class TGroupBox : public TContainer {
public:
    ControlKind Kind() const override { return ControlKind::GroupBox; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    void SetFont(HFONT font) override;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    HFONT font_ = nullptr;
};

// Anti-aliased text filled with a vertical gradient, centred both ways on a transparent background.
class TGradientLabel : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::GradientLabel; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    void SetFont(HFONT font) override;
    void SetColors(COLORREF top, COLORREF bottom);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    HFONT font_ = nullptr;
    COLORREF top_ = RGB(0, 0, 128);
    COLORREF bottom_ = RGB(255, 255, 255);
};

// A picture drawn unscaled at the top-left corner, with per-pixel alpha.
class TImage : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::Image; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    void SetPicture(const PngImage& image);
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    UniqueBitmap picture_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
};

// Fills a child's background with what its parent paints there (the parent's WM_ERASEBKGND).
void PaintParentBackground(HWND window, HDC dc);

} // namespace sigilbox
