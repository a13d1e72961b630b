// The main window as it first appears: frame, position, controls with their places and captions, and the defaults.
#include "MainWindowTest.h"

#include <commctrl.h>

#include <optional>

namespace sigilbox::e2e {
namespace {

using WindowFrameTest = MainWindowTest;

TEST_F(WindowFrameTest, WindowClassIsTSigilboxMainForm) {
    EXPECT_EQ(ClassName(Main()), std::wstring(kMainWindowClass));
}

TEST_F(WindowFrameTest, CaptionAndClientSizeAt96Dpi) {
    EXPECT_EQ(WindowText(Main()), L"Tarnwick Sigilbox");
    const SIZE client = ClientSize(Main());
    EXPECT_NEAR(client.cx, 493, 1);
    EXPECT_NEAR(client.cy, 249, 1);
}

TEST_F(WindowFrameTest, FixedSingleBorderWithSystemMenuAndMinimiseOnly) {
    const LONG style = Style(Main());
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. A plain non-zero test would pass
    // with just one of them, hence the comparison with the whole mask.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
}

TEST_F(WindowFrameTest, CentredOnTheScreen) {
    // Centred means equal gaps on opposite sides: on a screen 1920 wide, a window from 710 to 1210
    // leaves 710 on the left and 1920 - 1210 = 710 on the right. The measure is the whole primary
    // screen, not the work area without the taskbar; one pixel is allowed for an odd remainder.
    const RECT rc = WindowRectOnScreen(Main());
    EXPECT_NEAR(rc.left, GetSystemMetrics(SM_CXSCREEN) - rc.right, 1);
    EXPECT_NEAR(rc.top, GetSystemMetrics(SM_CYSCREEN) - rc.bottom, 1);
}

// Screen readers read in z-order and name a field after the label just before it: the z-order is the window
// definition's.
TEST_F(WindowFrameTest, TheZOrderIsTheWindowDefinitionsOrder) {
    // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it, so the ids are collected
    // from top to bottom. Only direct children of the main window are visited, not the controls on
    // the pages.
    std::vector<int> topLevel;
    for (HWND child = GetWindow(Main(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        topLevel.push_back(ControlId(child));
    EXPECT_EQ(topLevel, (std::vector<int>{id::kPageControl, id::kGeneratePasswordButton, id::kPasswordEdit,
                                          id::kButtonKopieren}));
    // Waits until the second page's label can be found, since the pairs below look up controls of
    // that page as well.
    ASSERT_TRUE(WaitUntil([&] { return app().FindControl(id::kLabelLaenge) != nullptr; })) << "the second page";
    const struct {
        int label;
        int field;
    } pairs[] = {{id::kLengthLabel, id::kLengthSpinEdit}, {id::kLabelLaenge, id::kSpinEditLaenge2}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.label);
        // The field has to be the very next sibling; a window in between would separate it from
        // its label.
        EXPECT_EQ(GetWindow(Control(pair.label), GW_HWNDNEXT), Control(pair.field));
    }
}

TEST_F(WindowFrameTest, ClosingEndsTheProgramNormally) {
    // Compared as an optional, so a result without an exit code fails just like a code other than
    // 0.
    EXPECT_EQ(app().CloseAndWait(), std::optional<DWORD>(0));
}

// Place and caption of every control, relative to the client area of its parent in the window definition (however
// the toolkit nests the windows). Labels size themselves to their text, so only their top-left corner is fixed.
struct ControlPlace {
    const char* name;
    int id;
    int parentId; // 0: the main window
    RECT rect;    // left, top, right, bottom
    // Without a value the text is not compared; an empty string is compared and demands an empty
    // text, as for the password edit.
    std::optional<std::wstring_view> caption;
    // When true, the right and bottom edges are not checked.
    bool label = false;
};

// Lets the tables give width and height while RECT stores edges: Ltwh(9, 21, 37, 20) becomes {9,
// 21, 46, 41}.
RECT Ltwh(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// Captions are the raw window texts: the & that marks an access key and the trailing space of "A-Z
// " are part of the comparison.
const ControlPlace kPlaces[] = {
    {"PageControl", id::kPageControl, 0, Ltwh(8, 8, 481, 166), std::nullopt},
    {"CharsGroupBox", id::kCharsGroupBox, id::kTabsheetKompliziert, Ltwh(0, 0, 473, 89), L"Zu verwendende &Zeichen"},
    {"AZUppercaseCheckBox", id::kAZUppercaseCheckBox, id::kCharsGroupBox, Ltwh(9, 21, 37, 20), L"A-Z "},
    {"azLowercaseCheckBox", id::kazLowercaseCheckBox, id::kCharsGroupBox, Ltwh(52, 21, 39, 20), L"a-z"},
    {"NumbersCheckBox", id::kNumbersCheckBox, id::kCharsGroupBox, Ltwh(96, 21, 70, 20), L"Ziffern 0-9"},
    {"SpecialCharsCheckBox", id::kSpecialCharsCheckBox, id::kCharsGroupBox, Ltwh(172, 21, 142, 20),
     L"Sonderzeichen + Umlaute"},
    {"IncludeSimilarCharsCheckBox", id::kIncludeSimilarCharsCheckBox, id::kCharsGroupBox, Ltwh(320, 21, 185, 20),
     L"mit \u00E4hnlichen Zeichen (I,l,1)"},
    {"NoRepeatCheckBox", id::kNoRepeatCheckBox, id::kCharsGroupBox, Ltwh(210, 47, 148, 20), L"ohne doppelte Zeichen"},
    {"NoZeroCheckBox", id::kNoZeroCheckBox, id::kCharsGroupBox, Ltwh(9, 47, 199, 20),
     L"\"Null\" und Buchstabe \"O\" weglassen"},
    {"OptionsGroupBox", id::kOptionsGroupBox, id::kTabsheetKompliziert, Ltwh(0, 89, 473, 46), L"&Optionen"},
    {"LengthLabel", id::kLengthLabel, id::kOptionsGroupBox, Ltwh(14, 22, 33, 13), L"L\u00E4nge:", true},
    {"GroupBoxOptionen2", id::kGroupBoxOptionen2, id::kTabSheetLeichtZuMerken, Ltwh(0, 0, 473, 78), L"Optionen"},
    {"LabelLaenge", id::kLabelLaenge, id::kGroupBoxOptionen2, Ltwh(5, 23, 33, 13), L"&L\u00E4nge:", true},
    {"SmoothLabelProgrammName", id::kSmoothLabelProgrammName, id::kTabSheetInfo, Ltwh(0, 0, 473, 45),
     L"Tarnwick Sigilbox"},
    {"LabelVersion", id::kLabelVersion, id::kTabSheetInfo, Ltwh(74, 42, 35, 13), std::nullopt, true},
    {"LabelFreeware", id::kLabelFreeware, id::kTabSheetInfo, Ltwh(74, 56, 78, 23), L"Freeware", true},
    {"LabelCopyright", id::kLabelCopyright, id::kTabSheetInfo, Ltwh(72, 82, 171, 13), std::nullopt, true},
    {"LabelWebsite", id::kLabelWebsite, id::kTabSheetInfo, Ltwh(72, 104, 159, 19), L"Tarnwick Webseite", true},
    {"ImageBadge", id::kImageBadge, id::kTabSheetInfo, Ltwh(312, 70, 158, 65), std::nullopt},
    {"GeneratePasswordButton", id::kGeneratePasswordButton, 0, Ltwh(11, 180, 109, 25), L"Passwort &erzeugen"},
    {"PasswordEdit", id::kPasswordEdit, 0, Ltwh(8, 211, 477, 31), L""},
    {"ButtonKopieren", id::kButtonKopieren, 0, Ltwh(344, 184, 141, 25), L"Passwort kopieren"},
};

// A spin edit is its edit (which carries the spin edit's id) and its up-down buttons, side by side.
struct SpinPlace {
    const char* name;
    int editId;
    int buttonsId;
    int parentId;
    // Covers the edit and its buttons together, relative to the parent.
    RECT rect;
    std::wstring_view value;
};

const SpinPlace kSpinPlaces[] = {
    {"LengthSpinEdit", id::kLengthSpinEdit, id::kLengthSpinButtons, id::kOptionsGroupBox, Ltwh(53, 17, 58, 22), L"10"},
    {"SpinEditLaenge2", id::kSpinEditLaenge2, id::kSpinEditLaenge2Buttons, id::kGroupBoxOptionen2, Ltwh(44, 20, 58, 22),
     L"6"},
};

// Prints position and size in the order of Ltwh, so a failure can be compared with the table
// directly: {9, 21, 46, 41} gives "(9, 21, 37 x 20)".
std::string Describe(const RECT& rc) {
    return "(" + std::to_string(rc.left) + ", " + std::to_string(rc.top) + ", " + std::to_string(rc.right - rc.left) +
           " x " + std::to_string(rc.bottom - rc.top) + ")";
}

TEST_F(WindowFrameTest, EveryControlSitsWhereTheDefinitionPutsItWithItsCaption) {
    for (const auto& place : kPlaces) {
        SCOPED_TRACE(place.name);
        // No page is selected in this test, so the controls of the second and third page are found
        // and measured while their pages are hidden.
        HWND control = app().FindControl(place.id);
        // Ends the test at the first control that is not found; the checks below need a window.
        ASSERT_NE(control, nullptr);
        HWND parent = place.parentId == 0 ? Main() : Control(place.parentId);
        const RECT rc = RectIn(control, parent);
        EXPECT_NEAR(rc.left, place.rect.left, 1) << Describe(rc);
        EXPECT_NEAR(rc.top, place.rect.top, 1) << Describe(rc);
        if (!place.label) {
            EXPECT_NEAR(rc.right, place.rect.right, 1) << Describe(rc);
            EXPECT_NEAR(rc.bottom, place.rect.bottom, 1) << Describe(rc);
        }
        if (place.caption) {
            EXPECT_EQ(WindowText(control), *place.caption);
        }
    }
}

TEST_F(WindowFrameTest, SpinEditsSitInTheirGroupsWithRange2To999) {
    for (const auto& spin : kSpinPlaces) {
        SCOPED_TRACE(spin.name);
        HWND edit = Control(spin.editId);
        HWND buttons = Control(spin.buttonsId);
        // Both parts are converted to the parent's coordinates before they are joined, as a union
        // of rectangles with different origins would mean nothing.
        const RECT rc = Union(RectIn(edit, Control(spin.parentId)), RectIn(buttons, Control(spin.parentId)));
        EXPECT_NEAR(rc.left, spin.rect.left, 1) << Describe(rc);
        EXPECT_NEAR(rc.top, spin.rect.top, 1) << Describe(rc);
        EXPECT_NEAR(rc.right, spin.rect.right, 1) << Describe(rc);
        EXPECT_NEAR(rc.bottom, spin.rect.bottom, 1) << Describe(rc);
        EXPECT_EQ(ClassName(buttons), UPDOWN_CLASSW);
        const Range range = UpDownRange(buttons);
        // The same bounds that stepping and leaving the edit keep to; a length confirmed with
        // Enter may be below 2.
        EXPECT_EQ(range.low, 2);
        EXPECT_EQ(range.high, 999);
        EXPECT_EQ(WindowText(edit), spin.value);
    }
}

TEST_F(WindowFrameTest, PagesFillTheDisplayAreaOfTheTabControl) {
    HWND tab = Control(id::kPageControl);
    // Both this area and the page rectangles below are relative to the tab control, so they
    // compare edge by edge.
    const RECT area = TabDisplayArea(tab);
    for (int page : {id::kTabsheetKompliziert, id::kTabSheetLeichtZuMerken, id::kTabSheetInfo}) {
        SCOPED_TRACE(page);
        const RECT rc = RectIn(Control(page), tab);
        EXPECT_NEAR(rc.left, area.left, 1) << Describe(rc) << " in " << Describe(area);
        EXPECT_NEAR(rc.top, area.top, 1) << Describe(rc) << " in " << Describe(area);
        EXPECT_NEAR(rc.right, area.right, 1) << Describe(rc) << " in " << Describe(area);
        EXPECT_NEAR(rc.bottom, area.bottom, 1) << Describe(rc) << " in " << Describe(area);
    }
    // The group boxes aligned to the top span the page.
    EXPECT_EQ(ClientSize(Control(id::kTabsheetKompliziert)).cx, 473);
}

TEST_F(WindowFrameTest, FirstShowPresentsTheDefaults) {
    HWND tab = Control(id::kPageControl);
    // An ASSERT, because the lines below read the items 0 to 2.
    ASSERT_EQ(TabCount(tab), 3);
    EXPECT_EQ(TabItemText(tab, 0), L"Sicheres Passwort");
    EXPECT_EQ(TabItemText(tab, 1), L"Leicht zu merken");
    EXPECT_EQ(TabItemText(tab, 2), L"Info");
    EXPECT_EQ(TabSelection(tab), 0);
    EXPECT_TRUE(IsVisible(Control(id::kTabsheetKompliziert)));
    EXPECT_FALSE(IsVisible(Control(id::kTabSheetLeichtZuMerken)));
    EXPECT_FALSE(IsVisible(Control(id::kTabSheetInfo)));
    // The keyboard tests build on this: their first Tab starts from the tab strip.
    EXPECT_EQ(FocusedWindow(Main()), tab);

    const struct {
        int id;
        bool checked;
    } boxes[] = {
        {id::kAZUppercaseCheckBox, true},   {id::kazLowercaseCheckBox, true},          {id::kNumbersCheckBox, true},
        {id::kSpecialCharsCheckBox, false}, {id::kIncludeSimilarCharsCheckBox, false}, {id::kNoRepeatCheckBox, true},
        {id::kNoZeroCheckBox, true},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.id);
        EXPECT_EQ(IsChecked(Control(box.id)), box.checked);
        // Without WS_TABSTOP the Tab key passes over the boxes, which is why one Tab leads from
        // the tab strip to the length spin edit.
        EXPECT_FALSE(Style(Control(box.id)) & WS_TABSTOP);
    }

    EXPECT_EQ(WindowText(Control(id::kLengthSpinEdit)), L"10");
    EXPECT_EQ(WindowText(Control(id::kSpinEditLaenge2)), L"6");
    EXPECT_EQ(Password(), L"");
    EXPECT_TRUE(IsVisible(Control(id::kGeneratePasswordButton)));
    // The button type is a number in the low bits and not a set of flags; other types share the
    // bit of BS_DEFPUSHBUTTON, so it is masked out and compared as a whole. As default button it
    // answers Enter while another control has the focus.
    EXPECT_EQ(Style(Control(id::kGeneratePasswordButton)) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
}

} // namespace
} // namespace sigilbox::e2e
