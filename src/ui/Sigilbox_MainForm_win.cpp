// The main window: its definition table, event handlers and generator operations.
#include "ui/Sigilbox_MainForm_win.h"

#include <span>
#include <string>

#include "base/StartupTrace_win.h"
#include "base/UnhandledException.h"
#include "toolkit/Application_win.h"
#include "toolkit/Clipboard_win.h"
#include "toolkit/MessageBox_win.h"
#include "toolkit/PngImage.h"
#include "base/Bytes.h"
#include "base/Module_win.h"
#include "base/WideText_win.h"
#include "ui/ControlIds.h"
#include "ui/Sigilbox_MainForm.h"
#include "util/Random.h"
#include "util/VexInternet.h"
#include "util/VexStrings.h"
#include "util/WipingString.h"
#include "util/vexUtils.h"

namespace sigilbox {

// Builds the window from one table of controls and ties its buttons, tab control and website label
// to methods of the form. A click on the generate button empties the password edit, then the page
// in front decides between the character-pool generator and the pronounceable one. Both bound the
// typed length first, collect the characters in a wiping string and write the edit once. The copy
// button later reads the text back from that edit, so the edit is what links the two clicks.
// Badge, version label and accessible names are filled in afterwards, by the hook for the hidden
// pages.
TSigilboxMainForm* SigilboxMainForm = nullptr;

namespace {

// The table's outer rectangles have to fit these two numbers. The password edit reaches furthest:
// it ends at 8 + 477 = 485 across and 211 + 31 = 242 down, which leaves a margin of 8 and 7.
constexpr FormDefinition kMainForm{L"TSigilboxMainForm", L"Tarnwick Sigilbox", 493, 249};

// Character heights in pixels at 96 dpi.
constexpr FontDefinition kFonts[] = {
    {FontRole::Form, L"Tahoma", 11, false, false, false},
    {FontRole::Freeware, L"Tahoma", 19, false, false, false},
    {FontRole::Link, L"Tahoma", 16, true, true, false},
    {FontRole::Password, L"Courier New", 21, false, false, false},
    {FontRole::Heading, L"Tahoma", 27, false, false, true},
};

// Stands in the table rows of controls that are not spin edits. The two spin edits carry settings
// of their own, whose last number, 999, has to agree with kMaxPasswordLength, the bound
// DecidePasswordLength applies to a typed length.
constexpr SpinSettings kNoSpin{};
// A spin edit's up-down takes the id after the edit's.
static_assert(ids::kLengthSpinButtons == ids::kLengthSpinEdit + 1);
static_assert(ids::kSpinEditLaenge2Buttons == ids::kSpinEditLaenge2 + 1);
// RGB puts red in the lowest byte, so this dark blue is held as 0x00A00000 and not in the byte
// order of a web colour.
constexpr COLORREF kLinkColor = RGB(0, 0, 160);
constexpr wchar_t kCopyright[] = L"Copyright \u00A9 2010\u20132026 Tarnwick";
constexpr wchar_t kBadgeResource[] = L"IMAGEBADGE";

// Gives a view, not a copy: the bytes stay in the memory ResourceBytes points to, and nothing here
// owns or frees them. The name has to match an RT_RCDATA entry of the program, which only shows at
// run time.
std::span<const std::uint8_t> BadgeBytes() {
    const std::optional<std::string_view> bytes = ResourceBytes(RT_RCDATA, kBadgeResource);
    if (!bytes) {
        // The exception travels through LoadBadgePicture to the guard in OnHiddenPagesCreated, so
        // a missing resource costs the picture and not the window.
        throw std::runtime_error("resource IMAGEBADGE missing");
    }
    return AsBytes(*bytes);
}

} // namespace

// Describes the window as data and leaves the creation to Build. A row holds the address of the
// member that stands for the control and that of its parent, or nullptr for a control directly on
// the form. Parents come before their children, and tab numbers start at 0 again under each
// parent. Keep each length label directly before its spin edit, because the spin edit also takes
// its spoken name from that order. The boxes marked kChecked match the defaults of
// ComplexPasswordSettings.
TSigilboxMainForm::TSigilboxMainForm() {
    // Turns a pointer to a handler method into a callable bound to this form. It captures the bare
    // this pointer, so a stored callback must not be called once the form is gone.
    const auto event = [this](void (TSigilboxMainForm::*handler)()) {
        return std::function<void()>([this, handler] { (this->*handler)(); });
    };
    // Marks a row without an event. Calling an empty std::function throws std::bad_function_call,
    // so code that fires an event has to test for it.
    const std::function<void()> none;
    // clang-format off
    std::vector<ControlDefinition> definition = {
        // name                           control                       kind                        parent                   caption                                    left,top,width,height  font               options                       tab          id                            spin          color         event
        {L"PageControl",                  &PageControl,                 ControlKind::PageControl,   nullptr,                 L"",                                       {8, 8, 481, 166},      FontRole::Form,     kNoOptions,                   0,           ids::kPageControl,            kNoSpin,      kDefaultColor, event(&TSigilboxMainForm::PageControlChange)},
        {L"TabsheetKompliziert",          &TabsheetKompliziert,         ControlKind::TabSheet,      &PageControl,            L"Sicheres Passwort",                      {0, 0, 0, 0},          FontRole::Form,     kPageArea,                    kNoTabOrder, ids::kTabsheetKompliziert,    kNoSpin,      kDefaultColor, none},
        {L"CharsGroupBox",                &CharsGroupBox,               ControlKind::GroupBox,      &TabsheetKompliziert,    L"Zu verwendende &Zeichen",                {0, 0, 473, 89},       FontRole::Form,     kAlignTop,                    0,           ids::kCharsGroupBox,          kNoSpin,      kDefaultColor, none},
        {L"OptionsGroupBox",              &OptionsGroupBox,             ControlKind::GroupBox,      &TabsheetKompliziert,    L"&Optionen",                              {0, 89, 473, 46},      FontRole::Form,     kAlignTop,                    1,           ids::kOptionsGroupBox,        kNoSpin,      kDefaultColor, none},
        {L"LengthLabel",                  &LengthLabel,                 ControlKind::Label,         &OptionsGroupBox,        L"L\u00E4nge:",                            {14, 22, 33, 13},      FontRole::Form,     kNoOptions,                   kNoTabOrder, ids::kLengthLabel,            kNoSpin,      kDefaultColor, none},
        {L"LengthSpinEdit",               &LengthSpinEdit,              ControlKind::SpinEdit,      &OptionsGroupBox,        L"",                                       {53, 17, 58, 22},      FontRole::Form,     kNoOptions,                   0,           ids::kLengthSpinEdit,         {10, 2, 999}, kDefaultColor, none},
        {L"TabSheetLeichtZuMerken",       &TabSheetLeichtZuMerken,      ControlKind::TabSheet,      &PageControl,            L"Leicht zu merken",                       {0, 0, 0, 0},          FontRole::Form,     kPageArea,                    kNoTabOrder, ids::kTabSheetLeichtZuMerken, kNoSpin,      kDefaultColor, none},
        {L"GroupBoxOptionen2",            &GroupBoxOptionen2,           ControlKind::GroupBox,      &TabSheetLeichtZuMerken, L"Optionen",                               {0, 0, 473, 78},       FontRole::Form,     kAlignTop,                    0,           ids::kGroupBoxOptionen2,      kNoSpin,      kDefaultColor, none},
        {L"LabelLaenge",                  &LabelLaenge,                 ControlKind::Label,         &GroupBoxOptionen2,      L"&L\u00E4nge:",                           {5, 23, 33, 13},       FontRole::Form,     kNoOptions,                   kNoTabOrder, ids::kLabelLaenge,            kNoSpin,      kDefaultColor, none},
        {L"SpinEditLaenge2",              &SpinEditLaenge2,             ControlKind::SpinEdit,      &GroupBoxOptionen2,      L"",                                       {44, 20, 58, 22},      FontRole::Form,     kNoOptions,                   0,           ids::kSpinEditLaenge2,        {6, 2, 999},  kDefaultColor, none},
        {L"TabSheetInfo",                 &TabSheetInfo,                ControlKind::TabSheet,      &PageControl,            L"Info",                                   {0, 0, 0, 0},          FontRole::Form,     kPageArea,                    kNoTabOrder, ids::kTabSheetInfo,           kNoSpin,      kDefaultColor, none},
        {L"SmoothLabelProgrammName",      &SmoothLabelProgrammName,     ControlKind::GradientLabel, &TabSheetInfo,           L"Tarnwick Sigilbox",                      {0, 0, 473, 45},       FontRole::Heading,  kAlignTop,                    kNoTabOrder, ids::kSmoothLabelProgrammName, kNoSpin,     kDefaultColor, none},
        {L"LabelVersion",                 &LabelVersion,                ControlKind::Label,         &TabSheetInfo,           L"Version",                                {74, 42, 35, 13},      FontRole::Form,     kNoOptions,                   kNoTabOrder, ids::kLabelVersion,           kNoSpin,      kDefaultColor, none},
        {L"LabelFreeware",                &LabelFreeware,               ControlKind::Label,         &TabSheetInfo,           L"Freeware",                               {74, 56, 78, 23},      FontRole::Freeware, kNoOptions,                   kNoTabOrder, ids::kLabelFreeware,          kNoSpin,      kDefaultColor, none},
        {L"LabelCopyright",               &LabelCopyright,              ControlKind::Label,         &TabSheetInfo,           kCopyright,                                {72, 82, 171, 13},     FontRole::Form,     kNoOptions,                   kNoTabOrder, ids::kLabelCopyright,         kNoSpin,      kDefaultColor, none},
        {L"LabelWebsite",                 &LabelWebsite,                ControlKind::Label,         &TabSheetInfo,           L"Tarnwick Webseite",                      {72, 104, 159, 19},    FontRole::Link,     kNoOptions,                   kNoTabOrder, ids::kLabelWebsite,           kNoSpin,      kLinkColor,    event(&TSigilboxMainForm::LabelWebsiteClick)},
        {L"GeneratePasswordButton",       &GeneratePasswordButton,      ControlKind::Button,        nullptr,                 L"Passwort &erzeugen",                     {11, 180, 109, 25},    FontRole::Form,     kDefaultButton,               1,           ids::kGeneratePasswordButton, kNoSpin,      kDefaultColor, event(&TSigilboxMainForm::GeneratePasswordButtonClick)},
        {L"PasswordEdit",                 &PasswordEdit,                ControlKind::Edit,          nullptr,                 L"",                                       {8, 211, 477, 31},     FontRole::Password, kNoOptions,                   2,           ids::kPasswordEdit,           kNoSpin,      kDefaultColor, none},
        {L"AZUppercaseCheckBox",          &AZUppercaseCheckBox,         ControlKind::CheckBox,      &CharsGroupBox,          L"A-Z ",                                   {9, 21, 37, 20},       FontRole::Form,     kChecked | kNoTabStop,        0,           ids::kAZUppercaseCheckBox,    kNoSpin,      kDefaultColor, none},
        {L"azLowercaseCheckBox",          &azLowercaseCheckBox,         ControlKind::CheckBox,      &CharsGroupBox,          L"a-z",                                    {52, 21, 39, 20},      FontRole::Form,     kChecked | kNoTabStop,        1,           ids::kazLowercaseCheckBox,    kNoSpin,      kDefaultColor, none},
        {L"NumbersCheckBox",              &NumbersCheckBox,             ControlKind::CheckBox,      &CharsGroupBox,          L"Ziffern 0-9",                            {96, 21, 70, 20},      FontRole::Form,     kChecked | kNoTabStop,        2,           ids::kNumbersCheckBox,        kNoSpin,      kDefaultColor, none},
        {L"SpecialCharsCheckBox",         &SpecialCharsCheckBox,        ControlKind::CheckBox,      &CharsGroupBox,          L"Sonderzeichen + Umlaute",                {172, 21, 142, 20},    FontRole::Form,     kNoTabStop,                   3,           ids::kSpecialCharsCheckBox,   kNoSpin,      kDefaultColor, none},
        {L"IncludeSimilarCharsCheckBox",  &IncludeSimilarCharsCheckBox, ControlKind::CheckBox,      &CharsGroupBox,          L"mit \u00E4hnlichen Zeichen (I,l,1)",     {320, 21, 185, 20},    FontRole::Form,     kNoTabStop,                   4,           ids::kIncludeSimilarCharsCheckBox, kNoSpin,  kDefaultColor, none},
        {L"NoRepeatCheckBox",             &NoRepeatCheckBox,            ControlKind::CheckBox,      &CharsGroupBox,          L"ohne doppelte Zeichen",                  {210, 47, 148, 20},    FontRole::Form,     kChecked | kNoTabStop,        5,           ids::kNoRepeatCheckBox,       kNoSpin,      kDefaultColor, none},
        {L"NoZeroCheckBox",               &NoZeroCheckBox,              ControlKind::CheckBox,      &CharsGroupBox,          L"\"Null\" und Buchstabe \"O\" weglassen", {9, 47, 199, 20},      FontRole::Form,     kChecked | kNoTabStop,        6,           ids::kNoZeroCheckBox,         kNoSpin,      kDefaultColor, none},
        {L"ButtonKopieren",               &ButtonKopieren,              ControlKind::Button,        nullptr,                 L"Passwort kopieren",                      {344, 184, 141, 25},   FontRole::Form,     kNoOptions,                   3,           ids::kButtonKopieren,         kNoSpin,      kDefaultColor, event(&TSigilboxMainForm::ButtonKopierenClick)},
        {L"ImageBadge",                   &ImageBadge,                  ControlKind::Image,         &TabSheetInfo,           L"",                                       {312, 70, 158, 65},    FontRole::Form,     kNoOptions,                   kNoTabOrder, ids::kImageBadge,             kNoSpin,      kDefaultColor, none},
    };
    // clang-format on
    Build(kMainForm, kFonts, std::move(definition));
    StartupMark("main form: created");
}

// The badge and the version label lie on the Info page, which is never the first page shown.
void TSigilboxMainForm::OnHiddenPagesCreated() {
    // A picture that cannot be read leaves the badge empty; the failure goes to the unhandled-exception handler
    // like any other failure while the window is created, and creation goes on.
    GuardedCall([this] { LoadBadgePicture(); });
    // Each step has a guard of its own, so an exception in one does not keep the next from
    // running: a badge that fails to decode still lets the version and the accessible names be
    // set.
    GuardedCall([this] { FormCreate(); });
    GuardedCall([this] { NameForScreenReaders(); });
}

// Named once the window has painted, so start-up does not wait for the accessibility library. The spin edits follow
// their labels in z-order as well; the password field has no label at all.
void TSigilboxMainForm::NameForScreenReaders() {
    PasswordEdit.SetAccessibleName(L"Passwort");
    LengthSpinEdit.SetAccessibleName(L"L\u00E4nge");
    // The spoken name leaves out the ampersand and the colon of the visible caption. Both spin
    // edits can share one name because they lie on different pages.
    SpinEditLaenge2.SetAccessibleName(L"L\u00E4nge");
    // The image's row has an empty caption, so the table gives a screen reader no text for it.
    ImageBadge.SetAccessibleName(L"Freeware \u2013 100 % offline");
}

// The controls are members of this class: their windows must be gone before they are (normally already so, since
// closing the window destroyed it).
TSigilboxMainForm::~TSigilboxMainForm() {
    if (Handle() != nullptr) {
        // A destructor's body runs before the members are destroyed, so the child windows go down
        // while their control objects still exist. DestroyWindow works only on the thread that
        // created the window, so the form has to be deleted on that thread.
        DestroyWindow(Handle());
    }
}

void TSigilboxMainForm::LoadBadgePicture() {
    // Lookup and decoding both finish before SetPicture is entered, so an exception from either
    // leaves the image control untouched.
    ImageBadge.SetPicture(DecodePng(BadgeBytes()));
}

// Index 0 is the character-pool page; any other index runs the pronounceable generator. That would
// include the Info page, but PageControlChange hides the button there.
void TSigilboxMainForm::GeneratePasswordButtonClick() {
    // Emptied before anything else, so a run that stops early, for example with no character class
    // ticked, does not leave the previous password looking like its result.
    PasswordEdit.SetText(L"");
    if (PageControl.ActivePageIndex() == 0) {
        GenerateComplexPassword();
    } else {
        GenerateMemorablePassword();
    }
}

void TSigilboxMainForm::FormCreate() {
    // An exception from the version reader leaves the caption "Version" (the caller hands it on).
    std::u16string versionWithDate;
    GetAppVersionWithDate(versionWithDate);
    LabelVersion.SetCaption(L"Version:" + ToWide(versionWithDate));
}

void TSigilboxMainForm::LabelWebsiteClick() {
    OpenUrl(std::u16string(WebsiteUrl));
}

// Pages count in table order: 0 character pool, 1 pronounceable, 2 Info. A new page needs a case
// here and a branch in GeneratePasswordButtonClick, which otherwise treats it as the pronounceable
// page.
void TSigilboxMainForm::PageControlChange() {
    switch (PageControl.SelectedTabIndex()) {
    case 0:
    case 1:
        GeneratePasswordButton.SetVisible(true);
        break;
    case 2:
        GeneratePasswordButton.SetVisible(false);
        break;
    // An index outside 0 to 2 leaves the button as it was.
    default:
        break;
    }
}

void TSigilboxMainForm::ButtonKopierenClick() {
    // The named local keeps the text alive while the view below points into it; a view taken from
    // a temporary would dangle after its statement.
    const WipingU16String password = PasswordEdit.SecretText();
    SetClipboardUnicodeText(Handle(), password.view());
    // The sound is the only sign of a finished copy, and an exception from the clipboard call
    // skips it.
    MessageBeep(MB_OK);
}

// Copies the seven check boxes into plain settings, then lets the portable functions decide and
// draw. Every early return leaves the edit empty, as the click handler made it. With the default
// ticks the pool has 62 letters and digits, less o, O, 0 and I, l, 1, so 56: a typed 60 is lowered
// to 56 and reported.
void TSigilboxMainForm::GenerateComplexPassword() {
    ComplexPasswordSettings settings;
    settings.upperCase = AZUppercaseCheckBox.Checked();
    settings.lowerCase = azLowercaseCheckBox.Checked();
    settings.digits = NumbersCheckBox.Checked();
    settings.specialChars = SpecialCharsCheckBox.Checked();
    settings.includeSimilarChars = IncludeSimilarCharsCheckBox.Checked();
    settings.noRepeat = NoRepeatCheckBox.Checked();
    settings.noZero = NoZeroCheckBox.Checked();
    // Has to come before the pool is built. With nothing ticked the pool would be empty: no-repeat
    // would then lower the length to 0 with a misleading message, and without it
    // DrawPoolCharacters would raise std::invalid_argument.
    if (!HasCharacterClass(settings)) {
        ShowMessageBox(Handle(), MessageKind::Confirmation, ToWide(kNoClassMessage));
        return;
    }
    // Not empty from here on, since the two filters cannot use up a class. Digits alone lose 0 and
    // 1 at most and keep 8 characters, so with no-repeat a request for 10 becomes 8.
    std::u16string pool = BuildPool(settings);
    // The cast to 32 bits loses nothing: 62 letters and digits and 32 special characters make at
    // most 94.
    const PasswordLengthDecision length =
        DecidePasswordLength(LengthSpinEdit.Value(), static_cast<std::int32_t>(pool.size()), settings.noRepeat);
    if (length.showLengthLimitMessage) {
        ShowMessageBox(Handle(), MessageKind::Information, ToWide(LengthLimitMessage(length.length)));
    }
    // Writing the value back shows the user the length really used. This is the only hint when
    // repeats are allowed: a typed 1200 turns into 999 without a message box.
    if (length.setLengthSpinEdit) {
        LengthSpinEdit.SetValue(length.length);
    }
    // The decision passes zero and negative lengths through unchanged, so they have to be caught
    // here.
    if (length.length <= 0) {
        return;
    }
    // The edit was cleared before this ran. The drawn characters are collected in wiped storage and the edit is
    // written once: a write per character makes the edit measure its growing text again each time (over a second
    // for 999 characters), and since no message is handled between the draws the text in between is never seen.
    WipingU16String password;
    // The steps above meet the preconditions: the pool is not empty, and with no-repeat the length
    // is at most its size. Redrawing used positions makes the last characters the costly ones;
    // using up a pool of 56 takes about 258 draws on average, which is still quick.
    DrawPoolCharacters(pool, length.length, settings.noRepeat, ProcessRandom(), password);
    PasswordEdit.SetSecretText(password);
}

void TSigilboxMainForm::GenerateMemorablePassword() {
    // Repeats are allowed here, so the decision only bounds the length; the pool size plays no part.
    const PasswordLengthDecision length = DecidePasswordLength(SpinEditLaenge2.Value(), 0, false);
    // A typed 1500 is set back to 999 without a message; 999 and anything below stay as typed.
    if (length.setLengthSpinEdit) {
        SpinEditLaenge2.SetValue(length.length);
    }
    WipingU16String password;
    // Zero and negative lengths arrive here as they are, since this method has no early return for
    // them.
    MakePronounceable(length.length, false, ProcessRandom(), password);
    PasswordEdit.SetSecretText(password);
}

} // namespace sigilbox
