// Distribution of both generators over many passwords from a fixed-key generator: the draws are deterministic, so
// these tests cannot flake, and a bias in drawing or redrawing shows up against the p = 0.001 critical value.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "TestRandom.h"
#include "ui/Sigilbox_MainForm.h"
#include "util/VexStrings.h"

namespace sigilbox {
namespace {

using test::ChiSquare;
using test::ChiSquareCritical001;
using test::TestKey;

// Gives each character the probability 1/size, so the characters must be distinct: a duplicate
// would share one key and the sum would fall below 1. The keys also decide what ChiSquare looks
// at, since it skips observed characters that have no probability here.
std::map<char16_t, double> Uniform(std::u16string_view characters) {
    std::map<char16_t, double> p;
    for (const char16_t c : characters) {
        p[c] = 1.0 / static_cast<double>(characters.size());
    }
    return p;
}

// Collects the characters that DrawPoolCharacters hands to its callback, in the order drawn.
std::u16string Draw(std::u16string_view pool, std::int32_t length, bool noRepeat, RandomSource& source) {
    std::u16string out;
    DrawPoolCharacters(pool, length, noRepeat, source, [&out](char16_t c) { out += c; });
    return out;
}

// 20000 passwords of 10 give 200000 characters, about 3571 for each of the 56 in the pool.
TEST(PoolStatistics, DefaultPasswordsAreDistinctAndEveryCharacterEquallyFrequent) {
    const std::u16string pool = BuildPool(ComplexPasswordSettings{});
    ChaChaRandom source(TestKey(10));
    std::map<char16_t, std::int64_t> counts;
    std::int64_t total = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string password = Draw(pool, 10, true, source);
        // The set drops duplicates, so a size below 10 means a repeat.
        ASSERT_EQ(std::set<char16_t>(password.begin(), password.end()).size(), 10u) << "a character repeats";
        for (const char16_t c : password) {
            ++counts[c];
            ++total;
        }
    }
    EXPECT_EQ(counts.size(), 56u);
    // 56 characters whose counts must add up to the total leave 55 degrees of freedom.
    EXPECT_LT(ChiSquare(counts, Uniform(pool), total), ChiSquareCritical001(55));
}

// A length of 999 from 94 characters is possible only with repeats. 200 such passwords give 199800
// draws, about 2126 for each character.
TEST(PoolStatistics, LargestPoolWithRepeatsIsUniform) {
    ComplexPasswordSettings settings;
    settings.specialChars = true;
    settings.includeSimilarChars = true;
    settings.noZero = false;
    settings.noRepeat = false;
    const std::u16string pool = BuildPool(settings);
    // The 93 degrees of freedom below hold only for this pool size, so the test stops here if it
    // differs.
    ASSERT_EQ(pool.size(), 94u);
    ChaChaRandom source(TestKey(11));
    std::map<char16_t, std::int64_t> counts;
    std::int64_t total = 0;
    for (int i = 0; i < 200; ++i) {
        for (const char16_t c : Draw(pool, 999, false, source)) {
            ++counts[c];
            ++total;
        }
    }
    EXPECT_EQ(total, 199800);
    EXPECT_LT(ChiSquare(counts, Uniform(pool), total), ChiSquareCritical001(93));
}

// Redrawing a used position must not favour any position after it (as taking the next free one would): every ordered
// pair of distinct characters is equally likely.
TEST(PoolStatistics, NoRepeatOrderedPairsAreUniform) {
    // Eight characters give 8 * 7 = 56 ordered pairs, so 28000 passwords should show each pair
    // about 500 times. Moving on to the next free position instead of redrawing would give a
    // neighbour 2/8 as second character: that pair would come up 1/32 of the time, about 875
    // times.
    const std::u16string pool = u"23456789";
    ChaChaRandom source(TestKey(12));
    std::map<std::u16string, std::int64_t> counts;
    std::map<std::u16string, double> p;
    for (const char16_t a : pool) {
        for (const char16_t b : pool) {
            if (a != b) {
                p[std::u16string{a, b}] = 1.0 / 56.0;
            }
        }
    }
    const std::int64_t total = 28000;
    for (std::int64_t i = 0; i < total; ++i) {
        ++counts[Draw(pool, 2, true, source)];
    }
    // Checked apart from the statistic, which does not see a pair such as "22" because it has no
    // expected probability.
    EXPECT_EQ(counts.size(), 56u) << "a pair repeats a character or never occurs";
    EXPECT_LT(ChiSquare(counts, p, total), ChiSquareCritical001(55));
}

// With length equal to pool size, the last character is whichever one is left over, and each of
// the eight should be left about 1000 times in 8000.
TEST(PoolStatistics, LengthOfThePoolGivesPermutationsEndingUniformly) {
    const std::u16string pool = u"23456789";
    ChaChaRandom source(TestKey(13));
    std::map<char16_t, std::int64_t> lastCounts;
    const std::int64_t total = 8000;
    for (std::int64_t i = 0; i < total; ++i) {
        std::u16string password = Draw(pool, 8, true, source);
        // Must be read before the sort, which destroys the drawing order.
        ++lastCounts[password.back()];
        std::sort(password.begin(), password.end());
        // The pool is written in ascending order, so a sorted permutation equals it.
        ASSERT_EQ(password, pool);
    }
    EXPECT_LT(ChiSquare(lastCounts, Uniform(pool), total), ChiSquareCritical001(7));
}

// Index 0 is position 1, so even indexes hold consonants and odd ones vowels. 20000 passwords of
// 10 give 100000 of each: about 5000 per consonant and 16667 per vowel.
TEST(PronounceableStatistics, ConsonantsAndVowelsAlternateAndAreUniform) {
    const std::u16string_view consonants = u"bcdfghjklmnpqrstvwxz";
    const std::u16string_view vowels = u"aeiouy";
    ChaChaRandom source(TestKey(14));
    std::map<char16_t, std::int64_t> consonantCounts;
    std::map<char16_t, std::int64_t> vowelCounts;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string password = MakePronounceable(10, false, source);
        ASSERT_EQ(password.size(), 10u);
        for (std::size_t k = 0; k < password.size(); k += 2) {
            ++consonantCounts[password[k]];
            ++vowelCounts[password[k + 1]];
        }
    }
    // The sizes and the statistics work together: a letter of the wrong kind adds a key here, and
    // a missing letter counts as zero in ChiSquare.
    EXPECT_EQ(consonantCounts.size(), 20u);
    EXPECT_EQ(vowelCounts.size(), 6u);
    EXPECT_LT(ChiSquare(consonantCounts, Uniform(consonants), 100000), ChiSquareCritical001(19));
    EXPECT_LT(ChiSquare(vowelCounts, Uniform(vowels), 100000), ChiSquareCritical001(5));
}

// With the accent on, a vowel position first has a 1 in 30 chance of the accented letter; the
// other 29/30 is shared by six vowels, 29/180 each. The sum is 6 * 29/180 + 1/30 = 1. In 100000
// positions that is about 3333 accents and 16111 of each vowel.
TEST(PronounceableStatistics, AccentTakesOneEvenPositionInThirty) {
    const std::u16string_view consonants = u"bcdfghjklmnpqrstvwxz";
    ChaChaRandom source(TestKey(15));
    std::map<char16_t, std::int64_t> evenCounts;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string password = MakePronounceable(10, true, source);
        ASSERT_EQ(password.size(), 10u);
        for (std::size_t k = 0; k < password.size(); k += 2) {
            // The accent must not spill over into the consonant positions.
            ASSERT_NE(consonants.find(password[k]), std::u16string_view::npos);
            ++evenCounts[password[k + 1]];
        }
    }
    std::map<char16_t, double> p;
    for (const char16_t v : std::u16string_view(u"aeiouy")) {
        p[v] = 29.0 / 180.0;
    }
    p[u'\u00E9'] = 1.0 / 30.0;
    // Six vowels and the accent make seven keys, hence 6 degrees of freedom below.
    EXPECT_EQ(evenCounts.size(), 7u);
    EXPECT_LT(ChiSquare(evenCounts, p, 100000), ChiSquareCritical001(6));
}

} // namespace
} // namespace sigilbox
