// The character-pool generator: pool assembly, filters, the length decision and the order and bounds of its draws.
#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "TestRandom.h"
#include "ui/Sigilbox_MainForm.h"

namespace sigilbox {
namespace {

using test::RecordingRandom;
using test::ScriptedRandom;

// The special characters by code point, in pool order.
const std::u16string kExpectedSpecials = {
    0x0021, 0x0022, 0x00A7, 0x0024, 0x0025, 0x0026, 0x002F, 0x0028, 0x0029, 0x003D, 0x002A,
    0x002B, 0x007E, 0x0023, 0x002D, 0x005F, 0x002E, 0x003A, 0x002C, 0x003B, 0x0040, 0x003C,
    0x003E, 0x007C, 0x00B5, 0x00DF, 0x00FC, 0x00F6, 0x00E4, 0x00DC, 0x00D6, 0x00C4,
};

// Sets only the four classes. The other options keep their defaults, under which both filters are
// on, so the result describes a filtered pool unless WithFilters changes it.
ComplexPasswordSettings Classes(bool upper, bool lower, bool digits, bool specials) {
    ComplexPasswordSettings settings;
    settings.upperCase = upper;
    settings.lowerCase = lower;
    settings.digits = digits;
    settings.specialChars = specials;
    return settings;
}

// The two flags run in opposite directions: noZero = true switches its filter on, includeSimilar =
// true switches the other one off. No filtering at all is therefore (false, true). The settings
// are taken by value, so the caller's copy stays as it was.
ComplexPasswordSettings WithFilters(ComplexPasswordSettings settings, bool noZero, bool includeSimilar) {
    settings.noZero = noZero;
    settings.includeSimilarChars = includeSimilar;
    return settings;
}

// Gathers the callback's characters into a string, so that tests can compare the result and the
// order of the draws at once.
std::u16string Draw(std::u16string_view pool, std::int32_t length, bool noRepeat, RandomSource& source) {
    std::u16string out;
    DrawPoolCharacters(pool, length, noRepeat, source, [&out](char16_t c) { out += c; });
    return out;
}

struct PoolCase {
    const char* name;
    ComplexPasswordSettings settings;
    std::u16string expected;
};

// Order matters as well as content, because a drawn number is an index into this string: upper
// case, lower case, digits with zero last, then the special characters.
TEST(BuildPool, AssemblesClassesInOrderAndFiltersOnlyLettersAndDigits) {
    const PoolCase cases[] = {
        {"window defaults", ComplexPasswordSettings{}, u"ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789"},
        {"largest pool", WithFilters(Classes(true, true, true, true), false, true),
         u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890" + kExpectedSpecials},
        {"all classes, both filters", Classes(true, true, true, true),
         u"ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789" + kExpectedSpecials},
        {"digits, both filters", Classes(false, false, true, false), u"23456789"},
        {"digits, no filter", WithFilters(Classes(false, false, true, false), false, true), u"1234567890"},
        {"upper case, similar filter only", WithFilters(Classes(true, false, false, false), false, false),
         u"ABCDEFGHJKLMNOPQRSTUVWXYZ"},
        {"lower case, zero filter only", WithFilters(Classes(false, true, false, false), true, true),
         u"abcdefghijklmnpqrstuvwxyz"},
        {"special characters are never filtered", Classes(false, false, false, true), kExpectedSpecials},
    };
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string pool = BuildPool(c.settings);
        EXPECT_EQ(pool, c.expected);
        // A character listed twice would be drawn twice as often as the others.
        EXPECT_EQ(std::set<char16_t>(pool.begin(), pool.end()).size(), pool.size()) << "a character occurs twice";
    }
    // Both filters take two characters from each of the three classes: 24 + 24 + 8 = 56.
    // Unfiltered with special characters it is 26 + 26 + 10 + 32 = 94, and filtered with them 56 +
    // 32 = 88.
    EXPECT_EQ(BuildPool(ComplexPasswordSettings{}).size(), 56u);
    EXPECT_EQ(BuildPool(WithFilters(Classes(true, true, true, true), false, true)).size(), 94u);
    EXPECT_EQ(BuildPool(Classes(true, true, true, true)).size(), 88u);
    EXPECT_EQ(kExpectedSpecials.size(), 32u);
}

TEST(BuildPool, NoClassTickedWhateverTheOptions) {
    // The three low bits of the counter run through all eight combinations: bit 0 is noZero, bit 1
    // includeSimilarChars, bit 2 noRepeat.
    for (int options = 0; options < 8; ++options) {
        ComplexPasswordSettings settings = WithFilters(Classes(false, false, false, false), options & 1, options & 2);
        settings.noRepeat = (options & 4) != 0;
        EXPECT_FALSE(HasCharacterClass(settings));
        EXPECT_TRUE(BuildPool(settings).empty());
    }
    // One ticked class is enough, including the special characters alone.
    EXPECT_TRUE(HasCharacterClass(Classes(false, false, false, true)));
    EXPECT_TRUE(HasCharacterClass(Classes(false, true, false, false)));
}

TEST(Filters, RemoveEveryOccurrenceOfTheirThreeCharactersOnly) {
    // Mixes the targets with lookalikes that must survive: accented forms of o for the first
    // filter, and i, L, the bar and the exclamation mark for the second. Targets also stand next
    // to each other and at both ends, where a removal loop could skip one.
    const std::u16string text = u"oO0\u00F6\u00D6iLIl1o0O\u00F3|!Il1";
    EXPECT_EQ(RemoveZeroAndO(text), u"\u00F6\u00D6iLIl1\u00F3|!Il1");
    EXPECT_EQ(RemoveSimilarChars(text), u"oO0\u00F6\u00D6iLo0O\u00F3|!");
    EXPECT_EQ(RemoveZeroAndO(u""), u"");
    // A text made only of filtered characters becomes empty.
    EXPECT_EQ(RemoveSimilarChars(u"IIIlll111"), u"");
}

TEST(LengthLimitMessage, ThreeLinesJoinedByCrLfWithThePoolSize) {
    EXPECT_EQ(LengthLimitMessage(8),
              u"Sie haben gew\u00E4hlt, dass keine Zeichen doppelt vorkommen sollen.\r\n"
              u"Allerdings ist die Menge der verf\u00FCgbaren Zeichen kleiner als die gew\u00FCnschte "
              u"Passwort-L\u00E4nge.\r\n"
              u"Die L\u00E4nge des Passwortes wurde daher auf die Menge der verf\u00FCgbaren Zeichen begrenzt (8)");
    // A second size, with two digits, shows that the number comes from the argument.
    const std::u16string message = LengthLimitMessage(94);
    EXPECT_TRUE(message.ends_with(u"begrenzt (94)"));
}

// With noRepeat the pool size is the ceiling, and exceeding it sets both flags. Without it the
// ceiling is 999, and exceeding that corrects the input field with no message. A request exactly
// at the ceiling changes nothing: 56 from 56 passes, 57 becomes 56.
TEST(DecidePasswordLength, LowersToThePoolWithNoRepeatAndBoundsTo999Without) {
    struct Case {
        std::int32_t requested;
        std::int32_t pool;
        bool noRepeat;
        PasswordLengthDecision expected;
    };
    // 5000 from 94 goes straight to 94, since the pool is the tighter bound. Zero and negative
    // lengths pass through unchanged, which is harmless because DrawPoolCharacters draws nothing
    // for them.
    const Case cases[] = {
        {10, 56, true, {10, false, false}},
        {56, 56, true, {56, false, false}},
        {57, 56, true, {56, true, true}},
        {10, 8, true, {8, true, true}},
        {999, 94, true, {94, true, true}},
        {5000, 94, true, {94, true, true}},
        {1, 8, true, {1, false, false}},
        {0, 8, true, {0, false, false}},
        {-5, 8, true, {-5, false, false}},
        {100, 56, false, {100, false, false}},
        {999, 8, false, {999, false, false}},
        {1000, 56, false, {999, false, true}},
        {2147483647, 94, false, {999, false, true}},
        {0, 56, false, {0, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.requested << " from " << c.pool << (c.noRepeat ? " no-repeat" : ""));
        const PasswordLengthDecision d = DecidePasswordLength(c.requested, c.pool, c.noRepeat);
        EXPECT_EQ(d.length, c.expected.length);
        EXPECT_EQ(d.showLengthLimitMessage, c.expected.showLengthLimitMessage);
        EXPECT_EQ(d.setLengthSpinEdit, c.expected.setLengthSpinEdit);
    }
}

// The source counts from 0 and pool positions from 1, so a scripted 1 is position 2, "B", and 0 is
// position 1, "A".
TEST(DrawPoolCharacters, OneDrawFrom1ToNPerCharacterInOrder) {
    ScriptedRandom source({1, 1, 1, 0});
    EXPECT_EQ(Draw(u"ABC", 4, false, source), u"BBBA");
    EXPECT_EQ(source.asked, (std::vector<std::uint32_t>{3, 3, 3, 3}));
    // Catches too few draws; one draw too many already fails inside the scripted source.
    EXPECT_TRUE(source.ScriptConsumed());
}

TEST(DrawPoolCharacters, NoRepeatRedrawsUsedPositionsWithTheSameBounds) {
    // Position 2, then 2 twice more (redrawn), then 1, then 3.
    ScriptedRandom source({1, 1, 1, 0, 2});
    EXPECT_EQ(Draw(u"ABC", 3, true, source), u"BAC");
    // The bound stays at 3 although fewer characters remain free. Three characters cost five draws
    // here, because two hit a used position.
    EXPECT_EQ(source.asked, (std::vector<std::uint32_t>{3, 3, 3, 3, 3}));
    EXPECT_TRUE(source.ScriptConsumed());
}

TEST(DrawPoolCharacters, LengthsBelowOneDrawNothing) {
    // The last value is the smallest 32-bit integer, written as a subtraction because 2147483648
    // does not fit an int. Negating or decrementing it would overflow.
    for (const std::int32_t length : {0, -1, -2147483647 - 1}) {
        for (const bool noRepeat : {false, true}) {
            // With an empty script even a single draw fails the test.
            ScriptedRandom source({});
            EXPECT_EQ(Draw(u"ABC", length, noRepeat, source), u"");
            EXPECT_TRUE(source.asked.empty());
        }
    }
}

TEST(DrawPoolCharacters, LengthsOneAndTwo) {
    // The highest value below 8 must reach the last character, so 7 gives "9".
    ScriptedRandom one({7});
    EXPECT_EQ(Draw(u"23456789", 1, true, one), u"9");
    EXPECT_EQ(one.asked, (std::vector<std::uint32_t>{8}));
    // The second 0 hits the used "2" and is drawn again; 7 then gives "9".
    ScriptedRandom two({0, 0, 7});
    EXPECT_EQ(Draw(u"23456789", 2, true, two), u"29");
    EXPECT_EQ(two.asked, (std::vector<std::uint32_t>{8, 8, 8}));
}

// Four distinct characters from three would redraw without end, and an empty pool has no position
// to draw. Both are refused before the source is asked for anything.
TEST(DrawPoolCharacters, RefusesLengthsThatCouldNeverBeDrawn) {
    ScriptedRandom source({});
    EXPECT_THROW(Draw(u"ABC", 4, true, source), std::invalid_argument);
    EXPECT_THROW(Draw(u"", 1, false, source), std::invalid_argument);
    EXPECT_TRUE(source.asked.empty());
}

// The slowest case of redrawing: the last free position is hit with a chance of 1 in 94 per draw,
// and the whole password takes about 480 draws on average.
TEST(DrawPoolCharacters, NoRepeatOverTheWholeLargestPoolGivesAPermutation) {
    const std::u16string pool = BuildPool(WithFilters(Classes(true, true, true, true), false, true));
    ASSERT_EQ(pool.size(), 94u);
    RecordingRandom source(1);
    std::u16string password = Draw(pool, 94, true, source);
    // Drawing every position of 94 takes many redraws; each is one draw from 1..94.
    EXPECT_GT(source.asked.size(), 94u);
    EXPECT_TRUE(std::all_of(source.asked.begin(), source.asked.end(), [](std::uint32_t n) { return n == 94; }));
    // The pool is in class order, not code point order, so both sides are sorted before they are
    // compared.
    std::u16string sortedPool = pool;
    std::sort(password.begin(), password.end());
    std::sort(sortedPool.begin(), sortedPool.end());
    EXPECT_EQ(password, sortedPool);
}

TEST(DrawPoolCharacters, WithoutNoRepeatDrawsExactlyLengthTimes) {
    RecordingRandom source(2);
    const std::u16string password = Draw(u"23456789", 999, false, source);
    EXPECT_EQ(password.size(), 999u);
    // One comparison covers the number of draws and the bound of each.
    EXPECT_EQ(source.asked, std::vector<std::uint32_t>(999, 8));
    EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](char16_t c) { return c >= u'2' && c <= u'9'; }));
}

// The window's path: the same draws in the same order, appended to wiped storage after the text it already holds.
TEST(DrawPoolCharacters, IntoWipedStorageAppendsTheSameDrawsAfterItsText) {
    const std::u16string pool = BuildPool(ComplexPasswordSettings{});
    for (const bool noRepeat : {false, true}) {
        SCOPED_TRACE(noRepeat);
        // Equal seeds give both sources the same stream, so any difference comes from the overload
        // used.
        RecordingRandom viaCallback(4);
        RecordingRandom viaStorage(4);
        const std::u16string expected = Draw(pool, 40, noRepeat, viaCallback);
        WipingU16String password;
        // Text put in beforehand shows that the overload appends and does not overwrite.
        password.append(u"held");
        DrawPoolCharacters(pool, 40, noRepeat, viaStorage, password);
        EXPECT_EQ(password.view(), u"held" + expected);
        // Equal bounds in equal number mean that redraws also happen at the same points on both
        // paths.
        EXPECT_EQ(viaStorage.asked, viaCallback.asked);
    }
}

} // namespace
} // namespace sigilbox
