#include "crash/send/assistant/EmailAddress.h"

#include <gtest/gtest.h>

namespace sigilbox::crash {
namespace {

struct AddressCase {
    std::u16string_view address;
    bool valid;
};

constexpr AddressCase kAddressCases[] = {
    {u"anna@example.com", true},
    {u"a@b.de", true},
    {u"first.last+tag@mail.example.co.uk", true},
    {u"o'brien_1-x@sub-domain.example.org", true},
    {u"jürgen@müller.de", true}, // internationalised
    {u"", false},
    {u"anna", false},
    {u"@example.com", false},      // empty local part
    {u"anna@", false},             // empty domain
    {u"anna@localhost", false},    // no dot in the domain
    {u"anna@example.", false},     // empty last label
    {u"anna@.example.com", false}, // empty first label
    {u"anna@example..com", false}, // empty middle label
    {u"anna@-example.com", false}, // label starts with a hyphen
    {u"anna@example-.com", false}, // label ends with a hyphen
    {u"anna@@example.com", false},
    {u"an@na@example.com", false},  // two "@"
    {u"an na@example.com", false},  // space
    {u" anna@example.com", false},  // leading space
    {u"anna@example.com ", false},  // trailing space
    {u"anna\t@example.com", false}, // control character
    {u"anna@exa\nmple.com", false}, // line break (would split a mail header)
    {u"anna@example.com\u0085", false},
    {u".anna@example.com", false},
    {u"anna.@example.com", false},
    {u"an..na@example.com", false},
    {u"\"anna\"@example.com", false}, // quoted local parts are refused
    {u"anna@[192.168.0.1]", false},   // address literals are refused
    {u"anna,bob@example.com", false},
    {u"anna;bob@example.com", false},
    {u"<anna@example.com>", false},
};

TEST(EmailAddressTest, AcceptsAndRefusesByTheDocumentedRule) {
    for (const AddressCase& c : kAddressCases) {
        SCOPED_TRACE(std::string(c.address.begin(), c.address.end()));
        EXPECT_EQ(IsValidEmailAddress(c.address), c.valid);
    }
}

// Characters that a user cannot see, or that show the address differently from what is delivered, in the local
// part, in the domain and at the end.
TEST(EmailAddressTest, RefusesInvisibleDirectionalAndBrokenCharacters) {
    const struct {
        const char* name;
        std::u16string character;
    } kCharacters[] = {
        {"no-break space U+00A0", u"\u00A0"},
        {"soft hyphen U+00AD", u"\u00AD"},
        {"zero width space U+200B", u"\u200B"},
        {"zero width joiner U+200D", u"\u200D"},
        {"left-to-right mark U+200E", u"\u200E"},
        {"line separator U+2028", u"\u2028"},
        {"paragraph separator U+2029", u"\u2029"},
        {"right-to-left override U+202E", u"\u202E"},
        {"word joiner U+2060", u"\u2060"},
        {"left-to-right isolate U+2066", u"\u2066"},
        {"ideographic space U+3000", u"\u3000"},
        {"byte order mark U+FEFF", u"\uFEFF"},
        {"tag letter U+E0041", u"\U000E0041"},
        {"lone high surrogate", std::u16string(1, char16_t{0xD800})},
        {"lone low surrogate", std::u16string(1, char16_t{0xDC00})},
        {"surrogates in the wrong order", std::u16string{char16_t{0xDC00}, char16_t{0xD800}}},
    };
    for (const auto& c : kCharacters) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(IsValidEmailAddress(u"an" + c.character + u"na@example.com"));
        EXPECT_FALSE(IsValidEmailAddress(u"anna@exam" + c.character + u"ple.com"));
        EXPECT_FALSE(IsValidEmailAddress(u"anna@example.com" + c.character));
    }
    // Visible letters beyond the first plane are whole surrogate pairs and stay allowed.
    EXPECT_TRUE(IsValidEmailAddress(u"\U0001D49Cnna@example.com"));
    EXPECT_TRUE(IsValidEmailAddress(u"anna@\u4F8B\u3048.jp"));
}

TEST(EmailAddressTest, LengthLimits) {
    const std::u16string local64(64, u'a');
    EXPECT_TRUE(IsValidEmailAddress(local64 + u"@example.com"));
    EXPECT_FALSE(IsValidEmailAddress(local64 + u"a@example.com"));
    // 3 + 248 + 3 = 254 characters, the most SMTP allows; one more is refused.
    const std::u16string label(248, u'd');
    EXPECT_TRUE(IsValidEmailAddress(u"ab@" + label + u".de"));
    EXPECT_FALSE(IsValidEmailAddress(u"abc@" + label + u".de"));
}

} // namespace
} // namespace sigilbox::crash
