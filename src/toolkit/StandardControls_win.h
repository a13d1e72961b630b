// Check box, push button, label and single-line edit: system controls with the toolkit's rules on top.
#pragma once

#include <windows.h>

#include <string>

#include "toolkit/Control_win.h"
#include "util/WipingString.h"

namespace sigilbox {

class TCheckBox : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::CheckBox; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    int CaptionWidth() const override;
    bool Checked() const;
    void SetChecked(bool checked);
};

class TButton : public TControl {
public:
    ControlKind Kind() const override { return ControlKind::Button; }
    void CreateHandle(HWND parent, const ControlDefinition& definition) override;
    bool Focusable() const override { return true; }
    int CaptionWidth() const override;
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
    // The text read into and written from storage that is wiped when it is given back, for a password.
    WipingU16String SecretText() const;
    void SetSecretText(const WipingU16String& text);
    HBRUSH OnCtlColor(HDC dc) override;
};

} // namespace sigilbox
