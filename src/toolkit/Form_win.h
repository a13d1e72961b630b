// A fixed-size top-level window built from a window definition: one table of controls (ControlDefinition rows)
// that the form creates, scales for the monitor's DPI and navigates with the keyboard. The form routes every
// notification of its controls' windows to the control object, whatever window is their parent.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <span>
#include <vector>

#include "toolkit/Control_win.h"
#include "base/Handles_win.h"
#include "base/Window_win.h"

namespace sigilbox {

struct FontDefinition {
    FontRole role;
    const wchar_t* face;
    int height; // character height in pixels at 96 dpi
    bool bold;
    bool underline;
    bool antialiased; // grey-scale anti-aliasing (for text that is post-processed, such as a gradient fill)
};

struct FormDefinition {
    // The window class is named after the form's class, so outside tools find the window as they would expect.
    const wchar_t* className;
    const wchar_t* caption;
    int clientWidth; // at 96 dpi
    int clientHeight;
};

class TForm : public TWindow {
public:
    TForm() = default;
    ~TForm() override;

    // Runs the message-loop side of the keyboard rules before a message is translated and dispatched. Returns
    // true when the message was handled and must not be dispatched.
    bool PreTranslateMessage(const MSG& message);
    // Shows the form centred on the primary screen and puts the focus on the first tab stop.
    void ShowCentered(int showCommand);
    UINT Dpi() const { return dpi_; }
    HFONT Font(FontRole role) const;
    // While high contrast is on, the fixed colours of the window definition give way to the system's.
    bool HighContrast() const { return highContrast_; }
    // Takes up a colour scheme and repaints: the system's (HighContrastOn) at creation and on every change of it.
    void ApplyColourScheme(bool highContrast);

    // Focus bookkeeping for controls that hide themselves or their page.
    void FocusAwayFrom(TControl& control);
    void FocusFirstIn(TControl& container, TControl& fallback);
    // The focused push button, or else the default button, is drawn as the default.
    void UpdateDefaultButtonLook();
    // The same once the focus change under way has settled.
    void ScheduleDefaultButtonUpdate();
    // The focus control for tests and navigation; nullptr when the focus is on no control of this form.
    TControl* FocusedControl() const;

    // The controls on the pages that are not shown at first are created once the window has painted (the
    // application's loop asks when its queue is empty, and before it handles any input) or when their page is shown,
    // whichever comes first; then OnHiddenPagesCreated runs. Nothing of those pages can be seen or reached before.
    bool HasDeferredControls() const { return !deferredRows_.empty(); }
    void CreateDeferredControls();

protected:
    // Creates the window (hidden), its fonts and controls, in table order; the rows live as long as the form.
    void Build(const FormDefinition& form, std::span<const FontDefinition> fonts,
               std::vector<ControlDefinition> controls);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Fills in what the controls of the hidden pages show (they exist when this runs).
    virtual void OnHiddenPagesCreated() {}

private:
    void CreateRow(ControlDefinition& row);
    void LayOutRow(ControlDefinition& row);
    RECT RowBounds(const ControlDefinition& row) const;
    TControl* ControlFor(HWND window) const;
    std::vector<TControl*> ChildrenOf(const TControl* parent) const;
    // Every showing control that can take the focus, in tab order, depth first.
    std::vector<TControl*> FocusOrder() const;
    void AppendFocusOrder(const TControl* parent, std::vector<TControl*>& order) const;
    TControl* FirstFocusableIn(const TControl& container) const;
    TControl* DefaultButton() const;
    TControl* FirstOfKind(ControlKind kind) const;

    bool HandleTab(bool backward);
    bool HandleCtrlTab(bool backward);
    bool HandleEnter();
    bool HandleArrow(bool forward);
    bool HandleMnemonic(wchar_t character);

    static UniqueFont MakeFont(const FontDefinition& definition, UINT dpi);
    void CreateFonts(UINT dpi);
    // Above 96 dpi, widens the layout until every caption shows whole (see widthDpi_).
    void MakeRoomForCaptions();
    UINT WidthDpiForCaptions() const;
    void LayOut();
    void ApplyDpi(UINT dpi, const RECT* suggested);
    // Sizes the window so its client area is the design size at `dpi` (at `suggested`'s place when given).
    void FitToDesignSize(UINT dpi, const RECT* suggested);
    SIZE WindowSizeForClient(UINT dpi) const;
    void RestoreFocus();
    // Focuses the first tab stop in the focus order; false when there is none.
    bool FocusFirstTabStop();

    // Hands a control's command, notification, colour or cursor question to the control object; false when no
    // control of the form answers it.
    bool RouteToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnActivate(bool deactivated);
    void OnColoursMayHaveChanged(UINT message, WPARAM wParam, LPARAM lParam);
    void OnDestroy();

    // Posted to itself so the default-button look follows the focus after it has settled.
    static constexpr UINT kUpdateDefaultButton = WM_APP + 1;

    FormDefinition form_{};
    std::vector<FontDefinition> fontDefinitions_;
    std::vector<ControlDefinition> controls_;
    std::vector<std::size_t> deferredRows_; // indexes into controls_, in definition order
    std::map<FontRole, UniqueFont> fonts_;
    UINT dpi_ = 96;
    // Horizontal positions and widths scale by this dpi, vertical ones by dpi_. The two are the same unless the
    // captions need more room than the dpi alone gives.
    UINT widthDpi_ = 96;
    bool highContrast_ = false;
    HWND savedFocus_ = nullptr;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
};

} // namespace sigilbox
