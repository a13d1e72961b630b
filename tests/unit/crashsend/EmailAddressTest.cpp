#include "crash/EmailAddress.h"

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
