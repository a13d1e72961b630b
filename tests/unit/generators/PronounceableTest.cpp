// MakePronounceable: its tables, the order and bounds of its draws, and the shape of its result for each count.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestRandom.h"
#include "util/VexStrings.h"

namespace sigilbox {
namespace {

using test::RecordingRandom;
using test::ScriptedRandom;

constexpr std::u16string_view kConsonants = u"bcdfghjklmnpqrstvwxz";
constexpr std::u16string_view kVowels = u"aeiouy";

// The bounds a password of `count` characters asks for when the accent never replaces a vowel.
std::vector<std::uint32_t> PlainDrawBounds(std::int32_t count) {
    std::vector<std::uint32_t> bounds;
    for (std::int32_t i = 1; i <= count; ++i) {
        if (i % 2 == 1) {
            bounds.push_back(20);
        } else {
            bounds.push_back(30);
            bounds.push_back(6);
        }
    }
    return bounds;
}

TEST(MakePronounceable, TablesInIndexOrder) {
    // Odd positions draw consonants 1..20 in turn, even positions vowels 1..6 in turn.
    std::vector<std::uint32_t> script;
    std::u16string expected;
    for (std::uint32_t i = 0; i < 20; ++i) {
        script.push_back(i);
        expected += kConsonants[i];
        script.push_back(0);
        script.push_back(i % 6);
        expected += kVowels[i % 6];
    }
    ScriptedRandom source(script);
    EXPECT_EQ(MakePronounceable(40, false, source), expected);
    EXPECT_TRUE(source.ScriptConsumed());
}

TEST(MakePronounceable, EvenPositionsDrawFrom30FirstEvenWithoutTheAccent) {
    // t = 13 with the accent off still goes on to the vowel draw.
    ScriptedRandom source({0, 13, 0, 19, 29, 5});
    EXPECT_EQ(MakePronounceable(4, false, source), u"bazy");
    EXPECT_EQ(source.asked, PlainDrawBounds(4));
    EXPECT_TRUE(source.ScriptConsumed());
}

TEST(MakePronounceable, AccentOnThirteenTakesTheAccentAndSkipsTheVowelDraw) {
    ScriptedRandom source({0, 13, 19, 12, 2});
    EXPECT_EQ(MakePronounceable(4, true, source), u"b\u00E9zi");
    EXPECT_EQ(source.asked, (std::vector<std::uint32_t>{20, 30, 20, 30, 6}));
    EXPECT_TRUE(source.ScriptConsumed());
}

TEST(MakePronounceable, CountsGiveAlternatingLettersAndTheirDraws) {
    struct Case {
        std::int32_t count;
        std::size_t consonants;
        std::size_t vowels;
    };
    const Case cases[] = {{-2147483647 - 1, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {6, 3, 3}, {7, 4, 3},
                          {999, 500, 499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        RecordingRandom source(3);
        const std::u16string password = MakePronounceable(c.count, false, source);
        ASSERT_EQ(password.size(), c.consonants + c.vowels);
        for (std::size_t i = 0; i < password.size(); ++i) {
            const std::u16string_view table = i % 2 == 0 ? kConsonants : kVowels;
            EXPECT_NE(table.find(password[i]), std::u16string_view::npos) << "position " << i + 1;
        }
        EXPECT_EQ(source.asked, PlainDrawBounds(c.count));
    }
}

TEST(MakePronounceable, IntoWipedStorageAppendsTheSamePassword) {
    RecordingRandom returned(5);
    RecordingRandom appended(5);
    const std::u16string expected = MakePronounceable(9, true, returned);
    WipingU16String password;
    password.append(u"x");
    MakePronounceable(9, true, appended, password);
    EXPECT_EQ(password.view(), u"x" + expected);
    EXPECT_EQ(appended.asked, returned.asked);
}

} // namespace
} // namespace sigilbox
