// The keyboard rules of the main window, driven with real key presses: tab order, the default button, mnemonics,
// arrow keys among the check boxes and page switching with Ctrl+Tab.
#include "MainWindowTest.h"

#include <vector>

namespace sigilbox::e2e {
namespace {

using KeyboardTest = MainWindowTest;

// Drives the running program with real key presses and checks the focus, the password field, the
// clipboard and the page shown. Tables of cases feed several of the loops; some start a new
// program for each case, others build on the state the step before left behind. SendInput only
// queues the keys, so an expected change is waited for, and Settle gives a key that should do
// nothing the time to show an effect. An ASSERT guards a starting point without which the next
// keys would go to the wrong control.
struct TabCycle {
    const char* name;
    int page;
    Modifier modifiers;
    std::vector<int> focusAfterEachPress; // starting on the tab strip
};

// Each list is one full round that ends on the tab strip again, with one press per entry. The
// check boxes are in none of them: Tab goes from the strip straight to the length field, and the
// arrow keys reach the boxes.
const TabCycle kTabCycles[] = {
    {"page 0 forward",
     0,
     kNone,
     {id::kLengthSpinEdit, id::kGeneratePasswordButton, id::kPasswordEdit, id::kButtonKopieren, id::kPageControl}},
    {"page 0 backward",
     0,
     kShift,
     {id::kButtonKopieren, id::kPasswordEdit, id::kGeneratePasswordButton, id::kLengthSpinEdit, id::kPageControl}},
    {"page 1 forward",
     1,
     kNone,
     {id::kSpinEditLaenge2, id::kGeneratePasswordButton, id::kPasswordEdit, id::kButtonKopieren, id::kPageControl}},
    {"page 1 backward",
     1,
     kShift,
     {id::kButtonKopieren, id::kPasswordEdit, id::kGeneratePasswordButton, id::kSpinEditLaenge2, id::kPageControl}},
    // The Info page has no tab stop and the Generate button is hidden.
    {"page 2 forward", 2, kNone, {id::kPasswordEdit, id::kButtonKopieren, id::kPageControl}},
    {"page 2 backward", 2, kShift, {id::kButtonKopieren, id::kPasswordEdit, id::kPageControl}},
};

TEST_F(KeyboardTest, TabAndShiftTabCycleThroughTheTabStopsOfThePageShown) {
    for (const auto& cycle : kTabCycles) {
        SCOPED_TRACE(cycle.name);
        // The old App must go first: the argument of emplace is evaluated before the old value is
        // destroyed, so without the reset the new program would start beside the old one.
        app_.reset();
        app_.emplace(App::Launch());
        if (cycle.page != 0)
            SelectPage(cycle.page);
        ASSERT_EQ(WaitForFocus(id::kPageControl), id::kPageControl);
        ExpectFocusWalk(VK_TAB, cycle.modifiers, cycle.focusAfterEachPress);
    }
}

// Where the focus is put before Enter, as keys pressed from the start state (focus on the tab strip).
struct EnterCase {
    const char* name;
    std::vector<std::pair<WORD, Modifier>> keysBefore;
    int focusBeforeEnter;
};

// The keys follow the tab order: Shift+Tab twice from the strip passes the copy button and lands
// in the password edit. The copy button is left out because Enter presses that button itself,
// which the test after this one covers.
const EnterCase kEnterGenerates[] = {
    {"tab strip", {}, id::kPageControl},
    {"length spin edit", {{VK_TAB, kNone}}, id::kLengthSpinEdit},
    {"password edit", {{VK_TAB, kShift}, {VK_TAB, kShift}}, id::kPasswordEdit},
    {"check box", {{'Z', kAlt}}, id::kAZUppercaseCheckBox},
    {"Generate button", {{VK_TAB, kNone}, {VK_TAB, kNone}}, id::kGeneratePasswordButton},
};

TEST_F(KeyboardTest, EnterPressesTheDefaultButtonFromAnyControl) {
    for (const auto& c : kEnterGenerates) {
        SCOPED_TRACE(c.name);
        // A new program for each case, so that the password found after Enter cannot be one left
        // over from the case before.
        app_.reset();
        app_.emplace(App::Launch());
        for (const auto& [key, mods] : c.keysBefore)
            PressKey(key, mods);
        ASSERT_EQ(WaitForFocus(c.focusBeforeEnter), c.focusBeforeEnter);
        PressKey(VK_RETURN);
        EXPECT_TRUE(WaitForPasswordLength(10)) << "the password has " << Password().size() << " characters";
        EXPECT_TRUE(IsDefaultPoolPassword(Password(), 10));
        EXPECT_EQ(Focus(), c.focusBeforeEnter) << "Generate must not move the focus";
    }
}

TEST_F(KeyboardTest, EnterOnTheCopyButtonCopiesInsteadOfGenerating) {
    SetClipboardText(L"former content");
    // Read after SetClipboardText, whose own write would otherwise count as the change waited for.
    const DWORD before = ClipboardSequence();
    PressKey(VK_TAB, kShift);
    ASSERT_EQ(WaitForFocus(id::kButtonKopieren), id::kButtonKopieren);
    PressKey(VK_RETURN);
    // The password field is still empty, so empty text is what gets copied. A missing value also
    // passes here as empty text; the sequence number below is what shows that the button wrote to
    // the clipboard.
    EXPECT_EQ(WaitForClipboardChange(before).value_or(L""), L"");
    EXPECT_NE(ClipboardSequence(), before) << "nothing was copied";
    EXPECT_EQ(Password(), L"");
}

TEST_F(KeyboardTest, OnTheInfoPageEnterAltEAndAClickWhereGenerateWasDoNothingWhileEditAndCopyWork) {
    HWND generate = Control(id::kGeneratePasswordButton);
    // Taken while the button still shows. Later ClickAt is used with this rectangle, since Click
    // throws for a hidden window.
    const RECT where = WindowRectOnScreen(generate);
    SelectPage(2);
    ASSERT_TRUE(WaitUntil([&] { return !IsVisible(generate); }));
    PressKey(VK_RETURN);
    PressKey('E', kAlt);
    ClickAt({(where.left + where.right) / 2, (where.top + where.bottom) / 2});
    Settle(Main());
    EXPECT_EQ(Password(), L"");

    // The password edit follows the tab strip on this page, so landing there also shows that the
    // keys and the click above left the focus on the strip.
    PressKey(VK_TAB);
    ASSERT_EQ(WaitForFocus(id::kPasswordEdit), id::kPasswordEdit);
    TypeText(L"Info-Seite");
    PressKey(VK_RETURN);
    Settle(Main());
    EXPECT_EQ(Password(), L"Info-Seite");
    PressKey(VK_TAB);
    ASSERT_EQ(WaitForFocus(id::kButtonKopieren), id::kButtonKopieren);
    const DWORD before = ClipboardSequence();
    PressKey(VK_RETURN);
    // No value_or here: a missing value fails the comparison.
    EXPECT_EQ(WaitForClipboardChange(before), L"Info-Seite");
}

// Both pages run in one program, so page 1 starts with the password of page 0 still in the field.
// The different lengths, 10 and 6, tell the new password from the old one.
TEST_F(KeyboardTest, AltEGeneratesWhileTheButtonIsVisible) {
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        if (page != 0)
            SelectPage(page);
        PressKey('E', kAlt);
        const std::size_t length = page == 0 ? 10 : 6;
        EXPECT_TRUE(WaitForPasswordLength(length)) << "the password has " << Password().size() << " characters";
    }
}

struct MnemonicCase {
    const char* name;
    int page;
    WORD letter;
    int focusAfter; // 0: the focus stays where it was
};

const MnemonicCase kMnemonics[] = {
    {"Alt+Z to the first check box", 0, 'Z', id::kAZUppercaseCheckBox},
    {"Alt+O to the length", 0, 'O', id::kLengthSpinEdit},
    {"Alt+L bound to nothing", 1, 'L', 0},
    // The mnemonics of the first page do not reach into it while another page is shown.
    {"Alt+Z on the second page", 1, 'Z', 0},
    {"Alt+O on the second page", 1, 'O', 0},
    {"Alt+Z on the Info page", 2, 'Z', 0},
    {"Alt+O on the Info page", 2, 'O', 0},
};

TEST_F(KeyboardTest, MnemonicsMoveTheFocusToTheirControls) {
    for (const auto& m : kMnemonics) {
        SCOPED_TRACE(m.name);
        app_.reset();
        app_.emplace(App::Launch());
        if (m.page != 0)
            SelectPage(m.page);
        // Read after the page switch, which may itself move the focus.
        const int before = Focus();
        PressKey(m.letter, kAlt);
        if (m.focusAfter == 0) {
            // A focus that should stay put offers no change to wait for, so the key gets time to
            // take effect before the check.
            Settle(Main());
            EXPECT_EQ(Focus(), before);
        } else {
            EXPECT_EQ(WaitForFocus(m.focusAfter), m.focusAfter);
        }
        // For every case, moved focus or not: the key must neither generate or type anything nor
        // switch the page.
        EXPECT_EQ(Password(), L"");
        EXPECT_EQ(TabSelection(Control(id::kPageControl)), m.page);
    }
}

TEST_F(KeyboardTest, ArrowKeysMoveAmongTheCheckBoxesWithoutTickingThem) {
    // In the order the arrow keys walk them; the walks below are cut from this list.
    const std::vector<int> boxes = {id::kAZUppercaseCheckBox,  id::kazLowercaseCheckBox,         id::kNumbersCheckBox,
                                    id::kSpecialCharsCheckBox, id::kIncludeSimilarCharsCheckBox, id::kNoRepeatCheckBox,
                                    id::kNoZeroCheckBox};
    std::vector<int> states;
    for (int box : boxes)
        states.push_back(CheckState(Control(box)));

    for (WORD key : {VK_RIGHT, VK_DOWN}) {
        SCOPED_TRACE(key == VK_RIGHT ? "Right" : "Down");
        PressKey('Z', kAlt);
        ASSERT_EQ(WaitForFocus(boxes.front()), boxes.front());
        // From the second box to the last: six presses for seven boxes, without stepping past the
        // end.
        ExpectFocusWalk(key, kNone, std::vector<int>(boxes.begin() + 1, boxes.end()));
    }
    // Relies on the loop above having left the focus on the last box. Each backward walk therefore
    // skips that box and ends on the first.
    for (WORD key : {VK_LEFT, VK_UP}) {
        SCOPED_TRACE(key == VK_LEFT ? "Left" : "Up");
        ExpectFocusWalk(key, kNone, std::vector<int>(boxes.rbegin() + 1, boxes.rend()));
        ASSERT_EQ(Focus(), boxes.front());
        // Back to the last box for the next key.
        for (std::size_t i = 1; i < boxes.size(); ++i)
            PressKey(VK_RIGHT);
        ASSERT_EQ(WaitForFocus(boxes.back()), boxes.back());
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(CheckState(Control(boxes[i])), states[i]) << i;
}

// Ctrl+Tab and Ctrl+Shift+Tab step through the pages, wrapping around, from the tab strip and from inside a page;
// the Generate button is hidden exactly while the Info page is shown.
struct PageStep {
    Modifier modifiers;
    int pageAfter;
};

TEST_F(KeyboardTest, CtrlTabAndCtrlShiftTabSwitchPagesAndTheGenerateButtonFollows) {
    // All steps run in one program, each from the page the last one reached: 1, 2, 0 forward, then
    // 2, 1, 0 backward. Both directions wrap, and the end on page 0 is what the Tab press after
    // the loop needs.
    const PageStep steps[] = {{kCtrl, 1},          {kCtrl, 2},          {kCtrl, 0},
                              {kCtrl | kShift, 2}, {kCtrl | kShift, 1}, {kCtrl | kShift, 0}};
    HWND tab = Control(id::kPageControl);
    HWND generate = Control(id::kGeneratePasswordButton);
    // Indexed by page number, so the order must match that of the tabs.
    const int pages[] = {id::kTabsheetKompliziert, id::kTabSheetLeichtZuMerken, id::kTabSheetInfo};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pageAfter);
        PressKey(VK_TAB, step.modifiers);
        ASSERT_TRUE(WaitUntil([&] { return TabSelection(tab) == step.pageAfter; })) << "page " << TabSelection(tab);
        EXPECT_TRUE(WaitUntil([&] { return IsVisible(Control(pages[step.pageAfter])); }));
        // Checks both directions at once: visible on pages 0 and 1, hidden on page 2.
        EXPECT_TRUE(WaitUntil([&] { return IsVisible(generate) == (step.pageAfter != 2); }));
        for (int p = 0; p < 3; ++p) {
            if (p != step.pageAfter) {
                EXPECT_FALSE(IsVisible(Control(pages[p]))) << "page " << p;
            }
        }
    }

    // Moves the focus off the strip into the length field, so that the next Ctrl+Tab starts from a
    // control inside the page.
    PressKey(VK_TAB);
    ASSERT_EQ(WaitForFocus(id::kLengthSpinEdit), id::kLengthSpinEdit);
    PressKey(VK_TAB, kCtrl);
    EXPECT_TRUE(WaitUntil([&] { return TabSelection(tab) == 1; })) << "Ctrl+Tab from inside a page";
    PressKey(VK_TAB, kCtrl | kShift);
    EXPECT_TRUE(WaitUntil([&] { return TabSelection(tab) == 0; })) << "Ctrl+Shift+Tab from inside a page";
}

} // namespace
} // namespace sigilbox::e2e
