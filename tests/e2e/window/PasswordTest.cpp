// The password edit, the copy button and the length spin edits, end to end: what the user types or generates is
// what lands in the edit and on the clipboard.
#include "MainWindowTest.h"

namespace sigilbox::e2e {
namespace {

using PasswordTest = MainWindowTest;

// Waits for the focus and for the typed text before copying, because the keys go to whatever has
// the focus and the edit takes them with a delay.
TEST_F(PasswordTest, CopyPutsTheTypedTextOnTheClipboardExactly) {
    // Umlauts, the euro sign (outside Latin-1) and punctuation, so a copy that converts or drops
    // characters differs from the text.
    const std::wstring typed = L"Gr\u00FC\u00DFe \u00C4\u00D6\u00DC \u20AC \u00B5 !\"\u00A7$%&/()=?";
    SetClipboardText(L"former content");
    Click(Control(id::kPasswordEdit));
    ASSERT_EQ(WaitForFocus(id::kPasswordEdit), id::kPasswordEdit);
    TypeText(typed);
    ASSERT_TRUE(WaitUntil([&] { return Password() == typed; })) << "the edit did not take the typed text";
    // Read after the former content is set and before the click; taken later, it could already
    // include the copy, and the wait would see no further change.
    const DWORD before = ClipboardSequence();
    Click(Control(id::kButtonKopieren));
    EXPECT_TRUE(WaitForClipboardChange(before) == typed) << "the clipboard does not hold the typed text";
    EXPECT_EQ(Password(), typed);
}

TEST_F(PasswordTest, CopyingAnEmptyEditClearsTheClipboard) {
    SetClipboardText(L"former content");
    const DWORD before = ClipboardSequence();
    Click(Control(id::kButtonKopieren));
    // No value counts as empty text here, so this check alone would also pass if the click did
    // nothing; the sequence number below rules that out.
    EXPECT_EQ(WaitForClipboardChange(before).value_or(L""), L"");
    EXPECT_NE(ClipboardSequence(), before) << "nothing was copied";
}

TEST_F(PasswordTest, CopyTakesTheGeneratedPassword) {
    Click(Control(id::kGeneratePasswordButton));
    ASSERT_TRUE(WaitForPasswordLength(10));
    const std::wstring password = Password();
    const DWORD before = ClipboardSequence();
    Click(Control(id::kButtonKopieren));
    // Compared inside EXPECT_TRUE so that a failure prints only the message; EXPECT_EQ would print
    // the password.
    EXPECT_TRUE(WaitForClipboardChange(before) == password) << "the clipboard does not hold the password";
    // A failed EXPECT does not leave the test, so the password is removed from the clipboard even
    // when the comparison fails.
    ClearClipboard();
}

TEST_F(PasswordTest, ThePasswordStaysInTheEditAcrossPageSwitches) {
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitForPasswordLength(10));
    const std::wstring password = Password();
    // Starting on page 0, this order enters page 2 from both other pages and leaves it towards
    // both. The generate button is hidden on page 2 only.
    for (int page : {1, 2, 0, 2, 1}) {
        SCOPED_TRACE(page);
        SelectPage(page);
        EXPECT_TRUE(WaitUntil([&] { return IsVisible(Control(id::kGeneratePasswordButton)) == (page != 2); }));
        EXPECT_TRUE(Password() == password) << "the password changed on the switch";
    }
}

TEST_F(PasswordTest, GenerateOnTheSecondPageUsesItsOwnLengthAndAlternatesConsonantsAndVowels) {
    // Settings of the first page that would change a pool password must not matter here.
    Click(Control(id::kSpecialCharsCheckBox));
    ASSERT_TRUE(WaitUntil([&] { return IsChecked(Control(id::kSpecialCharsCheckBox)); }));
    SelectPage(1);
    Click(Control(id::kGeneratePasswordButton));
    ASSERT_TRUE(WaitForPasswordLength(6));
    EXPECT_TRUE(IsPronounceable(Password(), 6)) << "not 6 lower-case letters alternating consonant and vowel";
    // The first page still shows 10, so the 6 characters came from the second page's own length.
    EXPECT_EQ(WindowText(Control(id::kLengthSpinEdit)), L"10");
}

// The length spin edit of the first page, typed into from the keyboard.
struct SpinCase {
    const char* name;
    std::wstring_view typed;                     // into the emptied spin edit
    std::vector<std::pair<WORD, Modifier>> keys; // pressed afterwards
    std::wstring_view textAfter;                 // of the spin edit
    int passwordLength;                          // 0: nothing generated
};

// The bounds 2 and 999 apply to steps and on leaving the edit: 995 + 10 ends at 999, 7 - 10 at 2,
// and a typed 1 becomes 2 after Tab. Enter does not apply the lower bound: 1 stays 1 and gives one
// character.
const SpinCase kSpinCases[] = {
    {"typing admits digits only", L"a1b2c", {}, L"12", 0},
    {"5000 is clamped on leaving", L"5000", {{VK_TAB, kNone}}, L"999", 0},
    {"1 is clamped on leaving", L"1", {{VK_TAB, kNone}}, L"2", 0},
    {"empty stays empty on leaving", L"", {{VK_TAB, kNone}}, L"", 0},
    {"Enter with 1 generates one character", L"1", {{VK_RETURN, kNone}}, L"1", 1},
    {"Enter with an empty edit generates nothing", L"", {{VK_RETURN, kNone}}, L"", 0},
    {"Page Up adds 10", L"10", {{VK_PRIOR, kNone}}, L"20", 0},
    {"Page Up stops at 999", L"995", {{VK_PRIOR, kNone}}, L"999", 0},
    {"Page Down stops at 2", L"7", {{VK_NEXT, kNone}}, L"2", 0},
    {"Up adds 1", L"41", {{VK_UP, kNone}}, L"42", 0},
    {"Down stops at 2", L"2", {{VK_DOWN, kNone}}, L"2", 0},
};

TEST_F(PasswordTest, LengthSpinEditFiltersClampsAndSteps) {
    for (const auto& c : kSpinCases) {
        SCOPED_TRACE(c.name);
        // The old instance goes first: emplace evaluates App::Launch() before it destroys the old
        // value, so without the reset two instances would run at once.
        app_.reset();
        app_.emplace(App::Launch());
        HWND spin = Control(id::kLengthSpinEdit);
        // The focus starts on the tab strip and the check boxes are no tab stops, so a single Tab
        // reaches the spin edit.
        PressKey(VK_TAB);
        ASSERT_EQ(WaitForFocus(id::kLengthSpinEdit), id::kLengthSpinEdit);
        ClearFocusedEdit();
        ASSERT_TRUE(WaitUntil([&] { return WindowText(spin).empty(); }));
        TypeText(c.typed);
        for (const auto& [key, mods] : c.keys)
            PressKey(key, mods);
        EXPECT_TRUE(WaitUntil([&] { return WindowText(spin) == c.textAfter; }))
            << "the spin edit shows \"" << WideToUtf8(WindowText(spin)) << "\"";
        if (c.passwordLength > 0) {
            EXPECT_TRUE(WaitForPasswordLength(static_cast<std::size_t>(c.passwordLength)));
        } else {
            // That nothing happens cannot be polled for: the condition would hold at once. The
            // window settles first, then the edit must be empty and no dialog (class #32770) open.
            Settle(Main());
            EXPECT_EQ(Password().size(), 0u);
            EXPECT_EQ(TopLevelWindows(app().ProcessId(), L"#32770").size(), 0u) << "no message box expected";
        }
    }
}

// Courier New at a character height of 21 pixels: every character advances the same, and far more than in the
// 11-pixel form font.
TEST_F(PasswordTest, PasswordEditUsesALargeFixedWidthFont) {
    HWND edit = Control(id::kPasswordEdit);
    Click(edit);
    ASSERT_EQ(WaitForFocus(id::kPasswordEdit), id::kPasswordEdit);
    const std::wstring sample = L"iiiWWWmm..ll00";
    TypeText(sample);
    ASSERT_TRUE(WaitUntil([&] { return Password() == sample; }));
    // Courier New advances 0.6 of its character height: 21 * 0.6 = 12.6, and 11 to 14 leaves room
    // for rounding.
    const int advance = EditCharPosition(edit, 1).x - EditCharPosition(edit, 0).x;
    EXPECT_GE(advance, 11);
    EXPECT_LE(advance, 14);
    // Starts at 1 because the first advance is the reference, and stops at 12 for the 14
    // characters, so no position behind the last character is asked for.
    for (int i = 1; i + 1 < static_cast<int>(sample.size()); ++i) {
        EXPECT_EQ(EditCharPosition(edit, i + 1).x - EditCharPosition(edit, i).x, advance) << "at character " << i;
    }
}

TEST_F(PasswordTest, SpinButtonsStepByOne) {
    HWND spin = Control(id::kLengthSpinEdit);
    const RECT buttons = WindowRectOnScreen(Control(id::kLengthSpinButtons));
    const int x = (buttons.left + buttons.right) / 2;
    // A quarter of the height in from an edge is the middle of that half. With a height of 20 the
    // clicks land 5 and 14 pixels below the top; the extra 1 is there because bottom is exclusive.
    const int quarter = (buttons.bottom - buttons.top) / 4;
    const auto clickAndExpect = [&](POINT at, std::wstring_view expected) {
        ClickAt(at);
        EXPECT_TRUE(WaitUntil([&] { return WindowText(spin) == expected; })) << WideToUtf8(WindowText(spin));
        // Let the button-up end the up-down's capture and auto-repeat before the next press.
        Settle(Main());
    };
    clickAndExpect({x, buttons.top + quarter}, L"11");
    // Two presses on the lower half, far enough apart not to make a double click.
    clickAndExpect({x - 3, buttons.bottom - quarter - 1}, L"10");
    clickAndExpect({x + 3, buttons.bottom - quarter - 1}, L"9");
}

// A typed length confirmed with Enter reaches the generator of the page shown unclamped; a length above 999 is
// bounded to 999 and the spin edit then shows 999.
struct TypedLengthCase {
    const char* name;
    int page;
    // The pool has 56 characters, so 999 of them are possible only when repeats are allowed.
    bool untickNoRepeat;
    std::wstring_view typed;
    std::size_t passwordLength;
    std::wstring_view lengthAfter;
};

const TypedLengthCase kTypedLengthCases[] = {
    {"page 0 without no-repeat: 5000 gives 999", 0, true, L"5000", 999, L"999"},
    {"page 1: 5000 gives 999", 1, false, L"5000", 999, L"999"},
    {"page 1: 1 gives one consonant", 1, false, L"1", 1, L"1"},
    {"page 1: 0 gives nothing", 1, false, L"0", 0, L"0"},
};

TEST_F(PasswordTest, ATypedLengthConfirmedWithEnterReachesTheGeneratorOfThePageShown) {
    for (const auto& c : kTypedLengthCases) {
        SCOPED_TRACE(c.name);
        app_.reset();
        app_.emplace(App::Launch());
        if (c.untickNoRepeat) {
            Click(Control(id::kNoRepeatCheckBox));
            ASSERT_TRUE(WaitUntil([&] { return !IsChecked(Control(id::kNoRepeatCheckBox)); }));
        }
        if (c.page != 0) {
            SelectPage(c.page);
        }
        // Text from an earlier run, which Generate must replace (also by nothing).
        SendMessageW(Control(id::kPasswordEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"vorher"));
        const HWND spin = Control(c.page == 0 ? id::kLengthSpinEdit : id::kSpinEditLaenge2);
        Click(spin);
        ASSERT_EQ(WaitForFocus(ControlId(spin)), ControlId(spin));
        ClearFocusedEdit();
        TypeText(c.typed);
        ASSERT_TRUE(WaitUntil([&] { return WindowText(spin) == c.typed; }));
        PressKey(VK_RETURN);
        // The preset text has 6 characters, a length no case expects, so the old text cannot
        // satisfy this wait.
        EXPECT_TRUE(WaitUntil([&] { return Password().size() == c.passwordLength; }))
            << "the password has " << Password().size() << " characters";
        Settle(Main());
        const std::wstring password = Password();
        if (c.page == 0) {
            // IsDefaultPoolPassword does not fit here, as it demands distinct characters. The size
            // is checked too because all_of is true for an empty text.
            EXPECT_TRUE(password.size() == c.passwordLength &&
                        std::all_of(password.begin(), password.end(),
                                    [](wchar_t ch) { return kDefaultPool.find(ch) != std::wstring_view::npos; }))
                << "not " << c.passwordLength << " characters of the default pool";
        } else {
            // With length 0 this holds exactly for an empty password; with length 1 the letter
            // must be a consonant.
            EXPECT_TRUE(IsPronounceable(password, c.passwordLength))
                << "not " << c.passwordLength << " letters alternating consonant and vowel";
        }
        EXPECT_EQ(WindowText(spin), c.lengthAfter);
        EXPECT_TRUE(TopLevelWindows(app().ProcessId(), L"#32770").empty()) << "no message box expected";
    }
}

} // namespace
} // namespace sigilbox::e2e
