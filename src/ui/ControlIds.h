// Control identifiers of the main window. The program and its end-to-end tests share them, so a test finds each
// control from outside by the same number the window gives it.
#pragma once

namespace sigilbox::ids {

enum : int {
    kPageControl = 100,
    kTabsheetKompliziert = 101,
    kCharsGroupBox = 102,
    kOptionsGroupBox = 103,
    kLengthLabel = 104,
    kLengthSpinEdit = 105,
    kLengthSpinButtons = 106,
    kTabSheetLeichtZuMerken = 107,
    kGroupBoxOptionen2 = 108,
    kLabelLaenge = 109,
    kSpinEditLaenge2 = 110,
    kSpinEditLaenge2Buttons = 111,
    kTabSheetInfo = 112,
    kSmoothLabelProgrammName = 113,
    kLabelVersion = 114,
    kLabelFreeware = 115,
    kLabelCopyright = 116,
    kLabelWebsite = 117,
    kGeneratePasswordButton = 118,
    kPasswordEdit = 119,
    kAZUppercaseCheckBox = 120,
    kazLowercaseCheckBox = 121,
    kNumbersCheckBox = 122,
    kSpecialCharsCheckBox = 123,
    kIncludeSimilarCharsCheckBox = 124,
    kNoRepeatCheckBox = 125,
    kNoZeroCheckBox = 126,
    kButtonKopieren = 127,
    kImageBadge = 128,
};

} // namespace sigilbox::ids
