// The form's keyboard rules and its exception boundary, on a small form of its own (the main window's rules are
// checked end to end with real key presses elsewhere).
#include "toolkit/Form_win.h"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/UnhandledException.h"
#include "toolkit/Application_win.h"
#include "toolkit/Controls_win.h"
#include "base/Handles_win.h"
#include "toolkit/Screen.h"
#include "toolkit/SystemColours_win.h"

namespace sigilbox {
namespace {

// Each row of the table ties a window to the member whose address it carries, and names its parent
// by address too, with parents listed before their children. The table's order is also the z-order
// that a test below expects. The second page holds just a label, which takes no focus, and its
// window is made late.
class TTestForm : public TForm {
public:
    TTestForm() {
        // clang-format off
        Build({L"TTestForm", L"Test", 300, 200}, fonts_, {
            {L"Pages",   &pages,   ControlKind::PageControl, nullptr, L"",        {8, 8, 284, 120}, FontRole::Form, kNoOptions,            0,           201, {}, kDefaultColor, [this] { ++pageChanges; }},
            {L"First",   &first,   ControlKind::TabSheet,    &pages,  L"Eins",    {},               FontRole::Form, kPageArea,             kNoTabOrder, 202, {}, kDefaultColor, nullptr},
            {L"Group",   &group,   ControlKind::GroupBox,    &first,  L"&Gruppe", {0, 0, 270, 50},  FontRole::Form, kAlignTop,             0,           203, {}, kDefaultColor, nullptr},
            {L"BoxA",    &boxA,    ControlKind::CheckBox,    &group,  L"A",       {8, 18, 40, 20},  FontRole::Form, kChecked | kNoTabStop, 0,           204, {}, kDefaultColor, nullptr},
            {L"BoxB",    &boxB,    ControlKind::CheckBox,    &group,  L"B",       {60, 18, 40, 20}, FontRole::Form, kNoTabStop,            1,           205, {}, kDefaultColor, nullptr},
            {L"Spin",    &spin,    ControlKind::SpinEdit,    &first,  L"",        {8, 60, 58, 22},  FontRole::Form, kNoOptions,            1,           206, {10, 2, 999}, kDefaultColor, nullptr},
            {L"Second",  &second,  ControlKind::TabSheet,    &pages,  L"Zwei",    {},               FontRole::Form, kPageArea,             kNoTabOrder, 208, {}, kDefaultColor, nullptr},
            {L"Later",   &later,   ControlKind::Label,       &second, L"Später",  {10, 20, 60, 13}, FontRole::Form, kNoOptions,            kNoTabOrder, 213, {}, kDefaultColor, nullptr},
            {L"Go",      &go,      ControlKind::Button,      nullptr, L"&Los",    {8, 140, 80, 25}, FontRole::Form, kDefaultButton,        1,           209, {}, kDefaultColor, [this] { OnGo(); }},
            {L"Text",    &text,    ControlKind::Edit,        nullptr, L"",        {8, 170, 200, 22},FontRole::Form, kNoOptions,            2,           210, {}, kDefaultColor, nullptr},
            {L"Link",    &link,    ControlKind::Label,       nullptr, L"Webseite", {100, 140, 50, 13}, FontRole::Form, kNoOptions,         kNoTabOrder, 212, {}, RGB(0, 0, 160), [this] { ++linkClicks; }},
            {L"Other",   &other,   ControlKind::Button,      nullptr, L"Anders",  {210, 140, 80, 25}, FontRole::Form, kNoOptions,          3,           211, {}, kDefaultColor, [this] { ++otherClicks; }},
            {L"Heading", &heading, ControlKind::GradientLabel, nullptr, L"Titel", {210, 170, 80, 22}, FontRole::Form, kNoOptions,      kNoTabOrder, 214, {}, kDefaultColor, nullptr},
            {L"Picture", &picture, ControlKind::Image,       nullptr, L"",        {160, 140, 8, 8}, FontRole::Form, kNoOptions,            kNoTabOrder, 215, {}, kDefaultColor, nullptr},
        });
        // clang-format on
    }
    // The controls are members of this class: the windows go before they do.
    ~TTestForm() override { DestroyWindow(Handle()); }
    // The press is counted before the throw, so goClicks includes presses that failed.
    void OnGo() {
        ++goClicks;
        if (throwOnGo) {
            throw std::runtime_error("go failed");
        }
    }
    TPageControl pages;
    TTabSheet first;
    TGroupBox group;
    TCheckBox boxA;
    TCheckBox boxB;
    TSpinEdit spin;
    TTabSheet second;
    TLabel later;
    TButton go;
    TEdit text;
    TButton other;
    TLabel link;
    TGradientLabel heading;
    TImage picture;
    int linkClicks = 0;
    int goClicks = 0;
    int otherClicks = 0;
    int pageChanges = 0;
    // Counts the notifications that the windows of hidden pages were made. The tests expect
    // exactly one, whether a page change or CreateDeferredControls caused it.
    int hiddenPagesCreated = 0;
    bool throwOnGo = false;

protected:
    void OnHiddenPagesCreated() override { ++hiddenPagesCreated; }

private:
    // The height 11 is the size at 96 dpi: the tests read it back as lfHeight -11, and as -17 at
    // 144 dpi (11 * 1.5 = 16.5, rounded up).
    static constexpr std::array<FontDefinition, 1> fonts_{{{FontRole::Form, L"Tahoma", 11, false, false, false}}};
};

// The handler installed in SetUp captures nothing, so the list has to be reachable without the
// fixture. It outlives each test, which is why SetUp empties it.
std::vector<std::exception_ptr>& SeenErrors() {
    static std::vector<std::exception_ptr> errors;
    return errors;
}

// Every test runs on a fresh form that is shown and in the foreground, with no modifier held. Keys
// are not typed: Key and AltChar build the message and pass it straight to PreTranslateMessage, so
// no message loop has to run.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The former handler is kept and put back in TearDown, because the setting outlasts the
        // fixture.
        previous_ = SetUnhandledExceptionHandler([](std::exception_ptr error) { SeenErrors().push_back(error); });
        SeenErrors().clear();
        form_.ShowCentered(SW_SHOWNORMAL);
        SetForegroundWindow(form_.Handle());
        SetKeys(false, false);
    }
    void TearDown() override { SetUnhandledExceptionHandler(previous_); }

    // The modifier state that the rules read with GetKeyState.
    static void SetKeys(bool control, bool shift) {
        // Reading the whole table first keeps the state of the other keys. Only the calling
        // thread's table changes; 0x80 is the bit for a key that is down, which GetKeyState
        // reports as a negative value.
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = control ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
    }
    // Returns whether the form consumed the key. The message goes to the window that has the
    // focus, so a test sets the focus first; the modifiers are released again so that they don't
    // leak into the next key.
    bool Key(WPARAM key, bool control = false, bool shift = false) {
        SetKeys(control, shift);
        MSG message{GetFocus(), WM_KEYDOWN, key, 0, 0, {}};
        const bool handled = form_.PreTranslateMessage(message);
        SetKeys(false, false);
        return handled;
    }
    // Alt with a letter arrives as WM_SYSCHAR carrying the character, not the key code, so upper
    // and lower case are different inputs here.
    bool AltChar(wchar_t c) {
        MSG message{GetFocus(), WM_SYSCHAR, c, 0, 0, {}};
        return form_.PreTranslateMessage(message);
    }
    TControl* Focused() { return form_.FocusedControl(); }

    TTestForm form_;
    UnhandledExceptionHandler previous_ = nullptr;
};

TEST_F(FormTest, TabCyclesTabStopsOfTheShownPageAndSkipsNonTabStops) {
    ASSERT_EQ(Focused(), &form_.pages) << "first focus on the tab strip";
    // From the strip, Tab enters the shown page. The group comes first there, but both of its
    // boxes lack a tab stop, so the spin edit is next; then follow Go (1), Text (2) and Other (3),
    // and the cycle wraps to the strip.
    const std::vector<TControl*> forward = {&form_.spin, &form_.go, &form_.text, &form_.other, &form_.pages};
    for (TControl* expected : forward) {
        EXPECT_TRUE(Key(VK_TAB));
        EXPECT_EQ(Focused(), expected) << expected->Definition().name;
    }
    EXPECT_TRUE(Key(VK_TAB, false, true));
    EXPECT_EQ(Focused(), &form_.other);

    // From a check box (no tab stop) Tab goes on to the next tab stop after it.
    EXPECT_TRUE(AltChar(L'g'));
    // The mnemonic of "&Gruppe" belongs to the group box, and the focus lands on the first check
    // box inside it.
    EXPECT_EQ(Focused(), &form_.boxA);
    EXPECT_TRUE(Key(VK_DOWN));
    EXPECT_EQ(Focused(), &form_.boxB);
    EXPECT_TRUE(Key(VK_DOWN));
    EXPECT_EQ(Focused(), &form_.boxA) << "arrows wrap within the group";
    EXPECT_TRUE(Key(VK_TAB));
    EXPECT_EQ(Focused(), &form_.spin);

    // On the second page the first page's controls are out of the cycle.
    form_.pages.SelectPage(1);
    form_.pages.Focus();
    // The second page offers nothing that takes the focus, so Tab passes from the strip directly
    // to the first button of the form.
    EXPECT_TRUE(Key(VK_TAB));
    EXPECT_EQ(Focused(), &form_.go);
}

TEST_F(FormTest, CtrlTabSwitchesPagesOnlyFromTheStripOrInsideAPage) {
    form_.spin.Focus();
    EXPECT_TRUE(Key(VK_TAB, true));
    EXPECT_EQ(form_.pages.ActivePageIndex(), 1);
    EXPECT_EQ(form_.pageChanges, 1);
    EXPECT_EQ(Focused(), &form_.pages) << "the focus leaves the hidden page for the strip";
    EXPECT_TRUE(Key(VK_TAB, true, true));
    EXPECT_EQ(form_.pages.ActivePageIndex(), 0);
    EXPECT_EQ(Focused(), &form_.pages) << "from the strip, the focus stays on the strip";
    form_.spin.Focus();
    EXPECT_TRUE(Key(VK_TAB, true));
    // The first press moved the focus to the strip, so this one starts there and not in the spin
    // edit.
    EXPECT_TRUE(Key(VK_TAB, true));
    EXPECT_EQ(form_.pages.ActivePageIndex(), 0) << "two pages: forward twice comes back";

    form_.text.Focus();
    // The key still counts as handled, although no page changes.
    EXPECT_TRUE(Key(VK_TAB, true));
    EXPECT_EQ(form_.pages.ActivePageIndex(), 0) << "outside the page control Ctrl+Tab does nothing";
    // One change forward, one back and two more forward make four; the press from the text field
    // added none.
    EXPECT_EQ(form_.pageChanges, 4);
}

TEST_F(FormTest, EnterPressesTheFocusedOrTheDefaultButtonButNeverAHiddenOne) {
    form_.text.Focus();
    EXPECT_TRUE(Key(VK_RETURN));
    EXPECT_EQ(form_.goClicks, 1);
    // A focused button takes Enter for itself: Other is pressed and the default button's count
    // stays at 1.
    form_.other.Focus();
    EXPECT_TRUE(Key(VK_RETURN));
    EXPECT_EQ(form_.otherClicks, 1);
    EXPECT_EQ(form_.goClicks, 1);

    form_.spin.Focus();
    form_.go.SetVisible(false);
    // With the default button hidden, Enter and its mnemonic are still consumed, but neither
    // presses it.
    EXPECT_TRUE(Key(VK_RETURN));
    EXPECT_TRUE(AltChar(L'l'));
    EXPECT_EQ(form_.goClicks, 1);
    form_.go.SetVisible(true);
    // The mnemonic of "&Los" ignores case: 'l' was tried while the button was hidden, and 'L'
    // presses it now.
    EXPECT_TRUE(AltChar(L'L'));
    EXPECT_EQ(form_.goClicks, 2);
}

TEST_F(FormTest, HidingTheFocusedButtonMovesTheFocusOn) {
    form_.go.Focus();
    // Go has tab order 1, so the focus passes to the next tab stop, the text field with order 2.
    form_.go.SetVisible(false);
    EXPECT_EQ(Focused(), &form_.text);
}

TEST_F(FormTest, EnterInASpinEditReadsItUnclampedAndFocusLossClamps) {
    form_.spin.Focus();
    SetWindowTextW(form_.spin.Handle(), L"5000");
    // Value returns what was typed, even above the limit of 999 from the definition. Enter leaves
    // it so too; only the loss of focus writes the limit back into the field.
    EXPECT_EQ(form_.spin.Value(), 5000);
    EXPECT_TRUE(Key(VK_RETURN));
    EXPECT_EQ(form_.spin.Text(), L"5000");
    form_.text.Focus();
    EXPECT_EQ(form_.spin.Text(), L"999");

    // Typing admits digits only.
    SetWindowTextW(form_.spin.Handle(), L"");
    for (const wchar_t c : {L'4', L'x', L'-', L'2'}) {
        // The characters go directly to the edit's window, so it needs no focus. 'x' and '-' are
        // dropped, which leaves "42".
        SendMessageW(form_.spin.Handle(), WM_CHAR, c, 0);
    }
    EXPECT_EQ(form_.spin.Text(), L"42");
    // Page Up adds 10 (42 to 52), and the Down arrow then takes away 1 (52 to 51).
    SendMessageW(form_.spin.Handle(), WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_EQ(form_.spin.Value(), 52);
    SendMessageW(form_.spin.Handle(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(form_.spin.Value(), 51);
}

TEST_F(FormTest, AnExceptionFromAHandlerGoesToTheHandlerAndTheWindowLivesOn) {
    form_.throwOnGo = true;
    // Through the window procedure (a click by mouse)...
    SendMessageW(form_.go.Handle(), BM_CLICK, 0, 0);
    ASSERT_EQ(SeenErrors().size(), 1U);
    // ...and through the keyboard rules, which throw to their caller: the message loop guards them the same way.
    form_.text.Focus();
    // False means that the call threw. GuardedCall passes the exception to the installed handler,
    // which is why the list grows to two.
    EXPECT_FALSE(GuardedCall([&] { Key(VK_RETURN); }));
    ASSERT_EQ(SeenErrors().size(), 2U);
    EXPECT_EQ(form_.goClicks, 2);
    try {
        std::rethrow_exception(SeenErrors().front());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "go failed");
    }
    EXPECT_TRUE(IsWindow(form_.Handle()));
}

RECT ClientRectOf(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

// GetWindowRect answers in screen coordinates. MapWindowPoints converts the rectangle as two
// points, its top left and its bottom right corner.
RECT RectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// A negative lfHeight gives the height of the characters without internal leading. The font
// belongs to the control and must not be deleted here.
LONG FontHeight(HWND window) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font.lfHeight;
}

TEST_F(FormTest, AMonitorOfAnotherDpiScalesEveryCoordinateAndFont) {
    ASSERT_EQ(form_.Dpi(), 96U) << "the test session runs at 96 dpi";
    EXPECT_EQ(ClientRectOf(form_.Handle()).right, 300);
    EXPECT_EQ(FontHeight(form_.go.Handle()), -11);

    // The current rectangle is passed on as the suggested one, at its old size. The expected
    // client area of 450 by 300 can therefore only come from the design size, 300 by 200 times 144
    // / 96 = 1.5.
    RECT suggested{};
    GetWindowRect(form_.Handle(), &suggested);
    SendMessageW(form_.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(form_.Dpi(), 144U);
    const RECT client = ClientRectOf(form_.Handle());
    EXPECT_EQ(client.right, 450);
    EXPECT_EQ(client.bottom, 300);
    const RECT go = RectInParent(form_.go.Handle());
    // Go is designed at 8, 140 with a width of 80; times 1.5 that gives 12, 210 and 120.
    EXPECT_EQ(go.left, 12);
    EXPECT_EQ(go.top, 210);
    EXPECT_EQ(go.right - go.left, 120);
    EXPECT_EQ(FontHeight(form_.go.Handle()), -17);
    const RECT spinButtons = RectInParent(form_.spin.ButtonsHandle());
    // The design has the left edge at 8 and a width of 58, which become 12 and 87. The up-down
    // window lies inside that width, so its right edge is the control's.
    EXPECT_EQ(spinButtons.right, 12 + 87) << "the spin edit still ends at its designed right edge";
    EXPECT_EQ(RectInParent(form_.group.Handle()).right, ClientRectOf(form_.first.Handle()).right)
        << "a top-aligned group spans its page";
}

// A check box asks its group box for the background under it (WM_PRINTCLIENT, clipped to the box). Inside the
// frame that is the erase's fill alone; where the clip reaches the frame's edge, the edge is drawn.
TEST_F(FormTest, AGroupBoxDrawsItsFrameUnderAChildOnlyWhereTheChildReachesTheFrame) {
    const HWND group = form_.group.Handle();
    const RECT client = ClientRectOf(group);
    const ScopedWindowDc screen(group);
    const UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
    const UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), client.right, client.bottom));
    // Declared last and so undone first: the bitmap has to leave the DC before it can be deleted.
    const ScopedSelect selectBitmap(dc.get(), bitmap.get());
    // A marker colour: a pixel that still has it after the print was not painted by the group box.
    constexpr COLORREF kUntouched = RGB(1, 2, 3);
    const auto printClipped = [&](const RECT& clip) {
        const UniqueBrush fill(CreateSolidBrush(kUntouched));
        // The clip of the previous call must go first, or the fill would miss the pixels outside
        // it and leave old ones there.
        SelectClipRgn(dc.get(), nullptr);
        FillRect(dc.get(), &client, fill.get());
        IntersectClipRect(dc.get(), clip.left, clip.top, clip.right, clip.bottom);
        SendMessageW(group, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    };
    // Two thirds down, the sampled row is clear of the caption at the top and of the bottom edge:
    // with a height of 50 it is row 33, and the clip covers rows 28 to 37.
    const int middle = client.bottom * 2 / 3;

    printClipped(RECT{10, middle - 5, 40, middle + 5}); // a check box well inside the frame
    for (int x = 10; x < 40; ++x) {
        ASSERT_EQ(GetPixel(dc.get(), x, middle), kUntouched) << "x " << x;
    }
    printClipped(RECT{0, middle - 5, 40, middle + 5}); // one that reaches the left edge
    bool edgeDrawn = false;
    // The theme decides on which column the edge lies, so one painted pixel among the first three
    // is enough.
    for (int x = 0; x < 3; ++x) {
        edgeDrawn = edgeDrawn || GetPixel(dc.get(), x, middle) != kUntouched;
    }
    EXPECT_TRUE(edgeDrawn) << "the frame's left edge lies under the box";
}

TEST_F(FormTest, ALinkLabelShowsTheHandColourAndClicks) {
    const HWND link = form_.link.Handle();
    // A nonzero answer tells the system that the cursor has been set, so that nothing else
    // replaces it.
    EXPECT_TRUE(SendMessageW(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), Screen().Cursor(CursorKind::HandPoint));

    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    // A static control asks its parent for its colours with this message. The form sets them on
    // the DC it is given, so a memory DC is enough to read the colour without painting.
    SendMessageW(form_.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()), reinterpret_cast<LPARAM>(link));
    EXPECT_EQ(GetTextColor(dc.get()), RGB(0, 0, 160));

    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(form_.linkClicks, 1);

    // The label sizes itself to a new caption.
    RECT before{};
    GetWindowRect(link, &before);
    form_.link.SetCaption(L"Eine viel l\u00E4ngere Beschriftung");
    RECT after{};
    GetWindowRect(link, &after);
    EXPECT_GT(after.right - after.left, before.right - before.left);
}

// Starts from a new DC each time, so that a colour set by an earlier query can't show up in the
// answer.
COLORREF TextColourOf(const TForm& form, HWND label) {
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    SendMessageW(form.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()), reinterpret_cast<LPARAM>(label));
    return GetTextColor(dc.get());
}

// Every pixel the control paints (WM_PRINTCLIENT).
std::vector<COLORREF> PixelsOf(HWND control) {
    const RECT client = ClientRectOf(control);
    const ScopedWindowDc screen(control);
    const UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
    // Made from the window's DC, because a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would have no colours.
    const UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), client.right, client.bottom));
    const ScopedSelect selectBitmap(dc.get(), bitmap.get());
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
            pixels.push_back(GetPixel(dc.get(), x, y));
        }
    }
    return pixels;
}

// A mix of window text and the window colour (anti-aliased text): one blend factor fits every channel.
bool IsWindowTextOnWindow(COLORREF pixel) {
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // The bounds start crossed over, so that the first channel measured sets both. If no channel
    // differs between the two colours they stay so, and the final check passes.
    double lowest = 1.0;
    double highest = 0.0;
    for (int shift : {0, 8, 16}) {
        const int value = static_cast<int>((pixel >> shift) & 0xFF);
        const int from = static_cast<int>((text >> shift) & 0xFF);
        const int to = static_cast<int>((window >> shift) & 0xFF);
        // Equal ends would mean a division by zero below. Such a channel can't tell the blend, so
        // it just has to stay within 2 steps of the shared value.
        if (from == to) {
            if (std::abs(value - from) > 2) {
                return false;
            }
            continue;
        }
        // With black text on a white window, the grey 128, 128, 128 gives 0.50 in every channel
        // and passes. Pure red gives 1, 0 and 0: each value is in range, but they lie too far
        // apart.
        const double blend = static_cast<double>(value - from) / (to - from);
        lowest = std::min(lowest, blend);
        highest = std::max(highest, blend);
    }
    // The margins absorb rounding: over a full range of 255 steps, 0.02 is about 5 steps and 0.03
    // about 7.
    return lowest >= -0.02 && highest <= 1.02 && highest - lowest <= 0.03;
}

// Wine never reports high contrast: the form takes the scheme through ApplyColourScheme, as it does from the
// system. The fixed colours give way (the link in the system's link colour, the heading in window text on the
// window colour) and come back when a change of the scheme reads the system's state again.
TEST_F(FormTest, HighContrastGivesTheFixedColoursToTheSystemAndASchemeChangeReadsItAgain) {
    const HWND link = form_.link.Handle();
    const HWND heading = form_.heading.Handle();
    const auto headingInSystemColours = [&] {
        const std::vector<COLORREF> pixels = PixelsOf(heading);
        return std::all_of(pixels.begin(), pixels.end(), IsWindowTextOnWindow);
    };
    ASSERT_FALSE(form_.HighContrast()) << "Wine reports no high contrast";
    EXPECT_EQ(TextColourOf(form_, link), RGB(0, 0, 160));
    EXPECT_FALSE(headingInSystemColours()) << "the gradient runs from dark blue";

    form_.ApplyColourScheme(true);
    EXPECT_EQ(TextColourOf(form_, link), GetSysColor(COLOR_HOTLIGHT));
    EXPECT_TRUE(headingInSystemColours());
    const std::vector<COLORREF> pixels = PixelsOf(heading);
    // An empty heading filled with the window colour would pass the check above, so at least one
    // pixel must have the pure text colour.
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), GetSysColor(COLOR_WINDOWTEXT)), 0) << "the text is drawn";

    for (const UINT change : {WM_SYSCOLORCHANGE, WM_THEMECHANGED, WM_SETTINGCHANGE}) {
        SCOPED_TRACE(change);
        // High contrast is forced on again before each message; a message that the form ignored
        // would leave it on and fail the checks.
        form_.ApplyColourScheme(true);
        SendMessageW(form_.Handle(), change, 0, 0);
        EXPECT_EQ(form_.HighContrast(), HighContrastOn());
        EXPECT_EQ(TextColourOf(form_, link), RGB(0, 0, 160));
    }
}

// The picture's pixels as the screen shows them.
std::vector<COLORREF> PictureOnScreen(const TForm& form, HWND picture, int width) {
    // Paints the form and its children before the call returns, so that the screen is up to date
    // when it is read.
    RedrawWindow(form.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    POINT origin{0, 0};
    ClientToScreen(picture, &origin);
    // The DC of the whole screen gives what is really visible, so a window lying over the form
    // would be read instead of the picture.
    const ScopedWindowDc screen(nullptr);
    std::vector<COLORREF> pixels;
    for (int x = 0; x < width; ++x) {
        pixels.push_back(GetPixel(screen.get(), origin.x + x, origin.y));
    }
    return pixels;
}

TEST_F(FormTest, UnderHighContrastAPictureIsDrawnInTheSystemsColours) {
    // Each pixel is four bytes in the order blue, green, red, alpha: 0, 0, 255, 255 is opaque red.
    form_.picture.SetPicture(PngImage{2, 1, {0, 0, 255, 255, 255, 0, 0, 255}}); // red, blue
    SetForegroundWindow(form_.Handle());
    EXPECT_EQ(PictureOnScreen(form_, form_.picture.Handle(), 2),
              (std::vector<COLORREF>{RGB(255, 0, 0), RGB(0, 0, 255)}));
    form_.ApplyColourScheme(true);
    const std::vector<COLORREF> shown = PictureOnScreen(form_, form_.picture.Handle(), 2);
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), IsWindowTextOnWindow));
    // A picture painted in one flat system colour would pass the check before; the difference
    // shows that its content is still drawn.
    EXPECT_NE(shown[0], shown[1]) << "the two colours stay apart";
}

TEST_F(FormTest, AHiddenPagesControlsAreMadeWhenItFirstShowsAtTheDpiOfThatMoment) {
    EXPECT_EQ(form_.later.Handle(), nullptr) << "the second page is not shown at first";
    EXPECT_TRUE(form_.HasDeferredControls());
    RECT suggested{};
    GetWindowRect(form_.Handle(), &suggested);
    // The dpi changes while the label has no window yet, so its later position shows which dpi was
    // used to make it.
    SendMessageW(form_.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    form_.spin.Focus();
    EXPECT_TRUE(Key(VK_TAB, true));
    ASSERT_EQ(form_.pages.ActivePageIndex(), 1);
    ASSERT_NE(form_.later.Handle(), nullptr);
    EXPECT_EQ(GetParent(form_.later.Handle()), form_.second.Handle());
    EXPECT_TRUE(IsWindowVisible(form_.later.Handle()));
    const RECT later = RectInParent(form_.later.Handle());
    // The design position 10, 20 times 1.5 gives 15, 30.
    EXPECT_EQ(later.left, 15);
    EXPECT_EQ(later.top, 30);
    EXPECT_EQ(FontHeight(form_.later.Handle()), -17);
    EXPECT_EQ(form_.hiddenPagesCreated, 1);
    // The label's window already exists, so this call must neither make it again nor send a second
    // notification.
    form_.CreateDeferredControls();
    EXPECT_FALSE(form_.HasDeferredControls());
    EXPECT_EQ(form_.hiddenPagesCreated, 1) << "made once";
}

TEST_F(FormTest, AHiddenPagesControlsCanBeMadeBeforeThePageShows) {
    form_.CreateDeferredControls();
    ASSERT_NE(form_.later.Handle(), nullptr);
    // IsWindowVisible also looks at the parents, so a label on a hidden page counts as invisible
    // whatever its own style says.
    EXPECT_FALSE(IsWindowVisible(form_.later.Handle())) << "its page is still hidden";
    EXPECT_EQ(RectInParent(form_.later.Handle()).left, 10);
    EXPECT_EQ(FontHeight(form_.later.Handle()), -11);
    EXPECT_EQ(form_.hiddenPagesCreated, 1);
}

// Screen readers read in z-order and name a field after the label before it: the z-order is the definition's, and a
// spin edit's up-down follows its edit.
TEST_F(FormTest, TheZOrderOfEachParentsChildrenIsTheDefinitionsOrder) {
    // Must come before the table of cases, which copies the handles: until then the label's handle
    // is null.
    form_.CreateDeferredControls();
    const auto childrenInZOrder = [](HWND parent) {
        std::vector<HWND> children;
        // GW_CHILD gives the topmost child, and GW_HWNDNEXT the one below it in z-order.
        for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            children.push_back(child);
        }
        return children;
    };
    const struct {
        const char* parent;
        HWND handle;
        std::vector<HWND> children;
    } cases[] = {
        {"form",
         form_.Handle(),
         {form_.pages.Handle(), form_.go.Handle(), form_.text.Handle(), form_.link.Handle(), form_.other.Handle(),
          form_.heading.Handle(), form_.picture.Handle()}},
        {"first page", form_.first.Handle(), {form_.group.Handle(), form_.spin.Handle(), form_.spin.ButtonsHandle()}},
        {"group", form_.group.Handle(), {form_.boxA.Handle(), form_.boxB.Handle()}},
        {"second page", form_.second.Handle(), {form_.later.Handle()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent);
        EXPECT_EQ(childrenInZOrder(c.handle), c.children);
    }
}

// Our own window classes answer WM_GETOBJECT themselves, with the role and name a screen reader reads; the system
// controls are named by annotation.
TEST_F(FormTest, OurOwnWindowsAnswerWithTheirRoleAndName) {
    form_.CreateDeferredControls();
    form_.picture.SetAccessibleName(L"Freeware \u2013 100 % offline");
    const HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
    ASSERT_NE(oleacc, nullptr);
    using ObjectFromLresultFn = HRESULT(WINAPI*)(LRESULT, REFIID, WPARAM, void**);
    // Looked up at run time, so the test needs no import library for this function.
    const auto objectFromLresult = reinterpret_cast<ObjectFromLresultFn>(
        reinterpret_cast<void*>(GetProcAddress(oleacc, "ObjectFromLresult")));
    ASSERT_NE(objectFromLresult, nullptr);
    const struct {
        const char* control;
        HWND handle;
        long role;
        std::wstring name;
    } cases[] = {
        {"group box", form_.group.Handle(), ROLE_SYSTEM_GROUPING, L"Gruppe"},
        {"heading", form_.heading.Handle(), ROLE_SYSTEM_STATICTEXT, L"Titel"},
        {"picture", form_.picture.Handle(), ROLE_SYSTEM_GRAPHIC, L"Freeware \u2013 100 % offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // A positive answer is a reference packed for ObjectFromLresult, which turns it into an
        // interface pointer; 0 would mean that the window left the request unanswered.
        const LRESULT answer = SendMessageW(c.handle, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
        ASSERT_GT(answer, 0) << "answered by our own window procedure";
        IAccessible* accessible = nullptr;
        ASSERT_TRUE(SUCCEEDED(objectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&accessible))));
        // CHILDID_SELF asks for the role and name of the object itself and not of one of its
        // children.
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        VARIANT role{};
        EXPECT_EQ(accessible->get_accRole(self, &role), S_OK);
        EXPECT_EQ(role.vt, VT_I4);
        EXPECT_EQ(role.lVal, c.role);
        BSTR name = nullptr;
        EXPECT_EQ(accessible->get_accName(self, &name), S_OK);
        // A null name is turned into an empty text first, since std::wstring can't be built from a
        // null pointer.
        EXPECT_EQ(std::wstring(name != nullptr ? name : L""), c.name);
        // The caller owns the returned name and the interface reference, so both are given back in
        // each round; SysFreeString accepts null.
        SysFreeString(name);
        accessible->Release();
    }
    EXPECT_EQ(SendMessageW(form_.group.Handle(), WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_WINDOW)), 0)
        << "only the client object is ours";
    EXPECT_EQ(form_.spin.AccessibleName(), L"");
    form_.text.SetAccessibleName(L"Passwort");
    EXPECT_EQ(form_.text.AccessibleName(), L"Passwort") << "kept for the annotation";
}

} // namespace
} // namespace sigilbox
