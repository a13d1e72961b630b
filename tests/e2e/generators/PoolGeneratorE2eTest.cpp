// The character-pool generator in the running window: the no-class box, the length-limit box and the lowered
// length, and no box when the length equals the pool.
#include <algorithm>

#include "E2eHarness.h"
#include "ui/ControlIds.h"

namespace sigilbox::e2e {
namespace {

const std::wstring kNoClassText =
    L"Sie haben keine Zeichen ausgew\u00E4hlt. Sie m\u00FCssen mindestens eine Zeichen-Kategorie ausw\u00E4hlen.";
const std::wstring kDigitsLimitText =
    L"Sie haben gew\u00E4hlt, dass keine Zeichen doppelt vorkommen sollen.\r\n"
    L"Allerdings ist die Menge der verf\u00FCgbaren Zeichen kleiner als die gew\u00FCnschte Passwort-L\u00E4nge.\r\n"
    L"Die L\u00E4nge des Passwortes wurde daher auf die Menge der verf\u00FCgbaren Zeichen begrenzt (8)";

class PoolGeneratorTest : public AppTest {
protected:
    void Untick(int id) {
        const HWND box = Control(id);
        Click(box);
        ASSERT_TRUE(WaitUntil([&] { return !IsChecked(box); }));
    }
    void SetLength(const std::wstring& digits) {
        const HWND spin = Control(ids::kLengthSpinEdit);
        Click(spin);
        PressKey(VK_END);
        for (int i = 0; i < 4; ++i) {
            PressKey(VK_BACK);
        }
        TypeText(digits);
        ASSERT_TRUE(WaitUntil([&] { return WindowText(spin) == digits; }));
    }
    std::wstring Password() { return WindowText(Control(ids::kPasswordEdit)); }
    std::wstring Length() { return WindowText(Control(ids::kLengthSpinEdit)); }
    void Generate() { Click(Control(ids::kGeneratePasswordButton)); }
    bool IsPermutationOfDigits2To9(std::wstring password) {
        std::sort(password.begin(), password.end());
        return password == L"23456789";
    }
};

TEST_F(PoolGeneratorTest, NoClassShowsOnlyTheConfirmationBox) {
    Untick(ids::kAZUppercaseCheckBox);
    Untick(ids::kazLowercaseCheckBox);
    Untick(ids::kNumbersCheckBox);
    Generate();
    const HWND box = WaitForMessageBox(app().ProcessId(), L"Best\u00E4tigen");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), kNoClassText);
    EXPECT_EQ(MessageBoxButtons(box), std::vector<std::wstring>{L"OK"});
    EXPECT_TRUE(TopLevelWindows(app().ProcessId(), L"#32770", L"Informationen").empty());
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return TopLevelWindows(app().ProcessId(), L"#32770").empty(); }));
    Settle(Main());
    EXPECT_TRUE(TopLevelWindows(app().ProcessId(), L"#32770").empty()) << "a second box followed";
    EXPECT_EQ(Password(), L"");
    EXPECT_EQ(Length(), L"10");
}

TEST_F(PoolGeneratorTest, DigitsOnlyLowersTheLengthToEightAfterTheInformationBox) {
    Untick(ids::kAZUppercaseCheckBox);
    Untick(ids::kazLowercaseCheckBox);
    Generate();
    const HWND box = WaitForMessageBox(app().ProcessId(), L"Informationen");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), kDigitsLimitText);
    EXPECT_EQ(MessageBoxButtons(box), std::vector<std::wstring>{L"OK"});
    // Nothing is drawn and the length stays until the box is closed.
    EXPECT_EQ(Password(), L"");
    EXPECT_EQ(Length(), L"10");
    Click(MessageBoxButton(box, L"OK"));
    ASSERT_TRUE(WaitUntil([&] { return Password().size() == 8; }));
    EXPECT_EQ(Length(), L"8");
    EXPECT_TRUE(IsPermutationOfDigits2To9(Password())) << WideToUtf8(Password());
}

TEST_F(PoolGeneratorTest, LengthEqualToThePoolShowsNoBox) {
    Untick(ids::kAZUppercaseCheckBox);
    Untick(ids::kazLowercaseCheckBox);
    SetLength(L"8");
    Generate();
    ASSERT_TRUE(WaitUntil([&] { return Password().size() == 8; }));
    Settle(Main());
    EXPECT_TRUE(TopLevelWindows(app().ProcessId(), L"#32770").empty());
    EXPECT_EQ(Length(), L"8");
    EXPECT_TRUE(IsPermutationOfDigits2To9(Password())) << WideToUtf8(Password());
}

// The three ways of pressing Generate with a typed length out of range. Enter and Alt+E press the button and leave
// the focus in the spin edit, so the generator reads the text as typed; a click takes the focus first, and the spin
// edit clamps on losing it. A message box of the run takes the focus too, but must leave the typed text alone.
enum class Press { Enter, AltE, Click };
enum class Classes { Defaults, None, DigitsOnly };

struct PressCase {
    const char* name;
    Press press;
    Classes classes;
    std::wstring_view typed;
    const wchar_t* boxCaption;             // the box the run shows, or nullptr
    std::wstring_view lengthWhileBoxShown; // the spin edit's text while the box is open
    std::wstring_view lengthAfter;         // the spin edit's text once the run is over
    std::size_t passwordLength;
};

const PressCase kPressCases[] = {
    {"Enter reads 1 as typed", Press::Enter, Classes::Defaults, L"1", nullptr, L"", L"1", 1},
    {"Alt+E reads 1 as typed", Press::AltE, Classes::Defaults, L"1", nullptr, L"", L"1", 1},
    {"a click clamps 1 to 2 first", Press::Click, Classes::Defaults, L"1", nullptr, L"", L"2", 2},
    {"Enter, no class: 5000 stays", Press::Enter, Classes::None, L"5000", L"Best\u00E4tigen", L"5000", L"5000", 0},
    {"Alt+E, no class: 5000 stays", Press::AltE, Classes::None, L"5000", L"Best\u00E4tigen", L"5000", L"5000", 0},
    {"a click, no class: 5000 clamped to 999 first", Press::Click, Classes::None, L"5000", L"Best\u00E4tigen", L"999",
     L"999", 0},
    {"Enter, digits only: 5000 stays until lowered to 8", Press::Enter, Classes::DigitsOnly, L"5000", L"Informationen",
     L"5000", L"8", 8},
    {"Alt+E, digits only: 5000 stays until lowered to 8", Press::AltE, Classes::DigitsOnly, L"5000", L"Informationen",
     L"5000", L"8", 8},
    {"a click, digits only: 999 until lowered to 8", Press::Click, Classes::DigitsOnly, L"5000", L"Informationen",
     L"999", L"8", 8},
};

TEST_F(PoolGeneratorTest, EnterAltEAndAClickPassATypedLengthOnAsTheirFocusRulesSay) {
    for (const PressCase& c : kPressCases) {
        SCOPED_TRACE(c.name);
        app_.reset();
        app_.emplace(App::Launch());
        if (c.classes != Classes::Defaults) {
            Untick(ids::kAZUppercaseCheckBox);
            Untick(ids::kazLowercaseCheckBox);
        }
        if (c.classes == Classes::None) {
            Untick(ids::kNumbersCheckBox);
        }
        SetLength(std::wstring(c.typed));
        switch (c.press) {
        case Press::Enter:
            PressKey(VK_RETURN);
            break;
        case Press::AltE:
            PressKey('E', kAlt);
            break;
        case Press::Click:
            Generate();
            break;
        }
        if (c.boxCaption != nullptr) {
            const HWND box = WaitForMessageBox(app().ProcessId(), c.boxCaption);
            ASSERT_NE(box, nullptr) << "no box";
            EXPECT_EQ(Length(), c.lengthWhileBoxShown) << "while the box is shown";
            Click(MessageBoxButton(box, L"OK"));
            ASSERT_TRUE(WaitUntil([&] { return TopLevelWindows(app().ProcessId(), L"#32770").empty(); }));
        }
        EXPECT_TRUE(WaitUntil([&] { return Password().size() == c.passwordLength; }))
            << "the password has " << Password().size() << " characters";
        Settle(Main());
        EXPECT_EQ(Length(), c.lengthAfter);
        EXPECT_EQ(Password().size(), c.passwordLength);
        // The focus comes back to where the press left it.
        const int focusAfter = c.press == Press::Click ? ids::kGeneratePasswordButton : ids::kLengthSpinEdit;
        EXPECT_TRUE(WaitUntil([&] { return FocusedControlId(Main()) == focusAfter; }))
            << "the focus is on control " << FocusedControlId(Main());
    }
}

} // namespace
} // namespace sigilbox::e2e
