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
    EXPECT_TRUE(IsPermutationOfDigits2To9(Password())) << Narrow(Password());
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
    EXPECT_TRUE(IsPermutationOfDigits2To9(Password())) << Narrow(Password());
}

} // namespace
} // namespace sigilbox::e2e
