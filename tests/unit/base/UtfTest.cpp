/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions. Strict decoding refuses a
 * whole text for a single bad sequence, while lossy decoding keeps the good parts and puts one
 * U+FFFD in place of each bad byte. Encoding has no strict form here: an unpaired surrogate
 * becomes U+FFFD, written as EF BF BD.
 */
#include "base/Utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sigilbox {
namespace {

struct DecodeCase {
    const char* what;
    std::string utf8;
    std::optional<std::u16string> strict; // nothing: refused
    std::u16string lossy;
};

// The number of replacement characters matters: the truncated "ok" E2 82 must give two, one per
// byte, not one for the broken sequence. After C3 the "(" is kept, since it is a valid character
// itself.
const DecodeCase kDecodeCases[] = {
    {"empty", "", u"", u""},
    {"ASCII", "Abc 1", u"Abc 1", u"Abc 1"},
    {"two, three and four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E4\u20AC\U0001F600",
     u"\u00E4\u20AC\U0001F600"},
    {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", u"\U0010FFFF"},
    {"overlong slash", "a\xC0\xAF", std::nullopt, u"a\uFFFD\uFFFD"},
    {"overlong three-byte NUL", "\xE0\x80\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lone continuation byte", "\x80z", std::nullopt, u"\uFFFDz"},
    {"truncated at the end", "ok\xE2\x82", std::nullopt, u"ok\uFFFD\uFFFD"},
    {"invalid lead byte", "\xFF", std::nullopt, u"\uFFFD"},
    {"continuation replaced by ASCII", "\xC3(", std::nullopt, u"\uFFFD("},
};

TEST(Utf, DecodesWellFormedAndRefusesOrReplacesTheRest) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.strict);
        EXPECT_EQ(Utf8ToUtf16Lossy(c.utf8), c.lossy);
    }
}

TEST(Utf, EncodesPairsAndReplacesUnpairedSurrogates) {
    const struct {
        const char* what;
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {"empty", u"", ""},
        {"BMP", u"\u00E4\u20AC", "\xC3\xA4\xE2\x82\xAC"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high at the end", u"a\xD800", "a\xEF\xBF\xBD"},
        {"lone low", u"\xDC00z", "\xEF\xBF\xBDz"},
        {"high followed by a high", u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
}

TEST(Utf, WellFormedTextSurvivesTheRoundTrip) {
    const std::u16string text = u"Größe \u20AC \U0001F600 \U0010FFFF end";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

} // namespace
} // namespace sigilbox
