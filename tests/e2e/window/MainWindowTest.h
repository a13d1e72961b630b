// Fixture of the main window's end-to-end tests: a fresh Sigilbox per test and the checks they share.
// Passwords are checked by length and character set only; no generated password is ever printed.
#pragma once

#include "E2eHarness.h"
#include "ui/ControlIds.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sigilbox::e2e {

namespace id = sigilbox::ids;

// Letters and digits of the default pool: no o, O, 0 (the zero-and-O box is ticked) and no I, l, 1 (the
// similar-characters box is not).
inline constexpr std::wstring_view kDefaultPool = L"ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
inline constexpr std::wstring_view kConsonants = L"bcdfghjklmnpqrstvwxz";
inline constexpr std::wstring_view kVowels = L"aeiouy";

// `length` distinct characters, all from the default pool.
inline bool IsDefaultPoolPassword(std::wstring_view text, std::size_t length) {
    const bool fromPool = std::all_of(text.begin(), text.end(),
                                      [](wchar_t c) { return kDefaultPool.find(c) != std::wstring_view::npos; });
    return text.size() == length && fromPool && std::set<wchar_t>(text.begin(), text.end()).size() == length;
}

// `length` lower-case letters, consonant first, consonants and vowels alternating.
inline bool IsPronounceable(std::wstring_view text, std::size_t length) {
    if (text.size() != length)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& letters = i % 2 == 0 ? kConsonants : kVowels;
        if (letters.find(text[i]) == std::wstring_view::npos)
            return false;
    }
    return true;
}

class MainWindowTest : public AppTest {
protected:
    int Focus() const { return FocusedControlId(Main()); }

    // Waits for the focus to reach control `expected`; returns the id that has it in the end.
    int WaitForFocus(int expected) const {
        WaitUntil([&] { return Focus() == expected; }, 2000ms);
        return Focus();
    }

    // Presses `key` once per expected id and checks where the focus goes after each press.
    void ExpectFocusWalk(WORD key, Modifier modifiers, const std::vector<int>& expected) const {
        for (std::size_t step = 0; step < expected.size(); ++step) {
            PressKey(key, modifiers);
            ASSERT_EQ(WaitForFocus(expected[step]), expected[step]) << "after press " << step + 1;
        }
    }

    std::wstring Password() const { return WindowText(Control(id::kPasswordEdit)); }

    bool WaitForPasswordLength(std::size_t length) const {
        return WaitUntil([&] { return Password().size() == length; }, 3000ms);
    }

    // Switches page with a click on its tab and waits until the page is active.
    void SelectPage(int page) {
        HWND tab = Control(id::kPageControl);
        ClickTab(tab, page);
        ASSERT_TRUE(WaitUntil([&] { return TabSelection(tab) == page; })) << "page " << page << " not selected";
    }

    // Empties the focused edit with the keyboard, as a user would.
    static void ClearFocusedEdit() {
        PressKey(VK_END);
        PressKey(VK_HOME, kShift);
        PressKey(VK_DELETE);
    }
};

} // namespace sigilbox::e2e
