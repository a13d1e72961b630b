// The main window: three pages on a tab control (character-pool generator, pronounceable generator, Info) and the
// Generate button, password edit and Copy button below them. The window definition is the table in the .cpp.
#pragma once

#include <windows.h>

#include "toolkit/Controls_win.h"
#include "toolkit/Form_win.h"

namespace sigilbox {

class TSigilboxMainForm : public TForm {
public:
    TSigilboxMainForm();
    ~TSigilboxMainForm() override;

    // The controls, in the order of the window definition's declaration.
    TPageControl PageControl;
    TTabSheet TabsheetKompliziert;
    TGroupBox CharsGroupBox;
    TGroupBox OptionsGroupBox;
    TLabel LengthLabel;
    TSpinEdit LengthSpinEdit;
    TTabSheet TabSheetLeichtZuMerken;
    TGroupBox GroupBoxOptionen2;
    TLabel LabelLaenge;
    TSpinEdit SpinEditLaenge2;
    TTabSheet TabSheetInfo;
    TGradientLabel SmoothLabelProgrammName;
    TLabel LabelVersion;
    TLabel LabelFreeware;
    TLabel LabelCopyright;
    TLabel LabelWebsite;
    TButton GeneratePasswordButton;
    TEdit PasswordEdit;
    TCheckBox AZUppercaseCheckBox;
    TCheckBox azLowercaseCheckBox;
    TCheckBox NumbersCheckBox;
    TCheckBox SpecialCharsCheckBox;
    TCheckBox IncludeSimilarCharsCheckBox;
    TCheckBox NoRepeatCheckBox;
    TCheckBox NoZeroCheckBox;
    TButton ButtonKopieren;
    TImage ImageBadge;

    // Event handlers.
    void GeneratePasswordButtonClick();
    void FormCreate();
    void LabelWebsiteClick();
    void PageControlChange();
    void ButtonKopierenClick();

protected:
    void OnHiddenPagesCreated() override;

private:
    void GenerateComplexPassword();
    void GenerateMemorablePassword();
    void LoadBadgePicture();
    void NameForScreenReaders();
};

// The main window, created by the program body.
extern TSigilboxMainForm* SigilboxMainForm;

} // namespace sigilbox
