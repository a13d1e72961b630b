/*
 * Pins down how a mail text becomes a mailto URL: the escaping, the line breaks and the cut when
 * the text is too long. Fixed strings settle the short cases. The long ones are judged by
 * properties: the URL is taken apart, its body is decoded by helpers written here, and what comes
 * out must be an unbroken beginning of the report, followed by the note.
 */
#include "crash/send/mail/MailtoUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sigilbox::crash {
namespace {

std::string Ascii(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        EXPECT_LT(c, 0x80) << "a URL must be plain ASCII";
        out += static_cast<char>(c);
    }
    return out;
}

// Undoes the percent-encoding; nothing when a "%" is not followed by two hex digits (a cut triplet).
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The second hex digit sits at i + 2, so that index must exist: "%4" has size 2 and is
        // refused at i = 0, while "%41" has size 3 and passes.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            return std::nullopt;
        }
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

bool IsWholeUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4
        // is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte such as 0x84 matches none
        // and gives 0, which catches a text that starts in mid-character.
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

struct EncodeCase {
    std::u16string_view text;
    std::u16string_view keep;
    std::string_view encoded;
};

const EncodeCase kEncodeCases[] = {
    {u"Fehler-Report", u"", "Fehler-Report"},
    {u"a b", u"", "a%20b"},
    {u"A-Z_a.z~09", u"", "A-Z_a.z~09"},
    {u"&?=#%+/:@", u"", "%26%3F%3D%23%25%2B%2F%3A%40"},
    {u"x@y.de", u"@", "x@y.de"},
    {u"Ä ß", u"", "%C3%84%20%C3%9F"},
    {u"€", u"", "%E2%82%AC"},
    {u"\U0001F600", u"", "%F0%9F%98%80"},
    {u"a\xD800z", u"", "a%EF%BF%BDz"}, // unpaired surrogate -> U+FFFD
};

TEST(MailtoUrlTest, PercentEncodesUtf8AndKeepsUnreservedCharacters) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(Ascii(PercentEncode(c.text, c.keep)), c.encoded);
    }
}

TEST(MailtoUrlTest, ShortReportGoesWhole) {
    // The body mixes LF, CR LF and a lone CR, and each must come out as one %0D%0A. The note must
    // not appear, since nothing is cut.
    const MailtoParts parts{u"bugs@tarnwick.example", u"Fehler-Report", u"Zeile 1\nZeile 2\r\nZeile 3\rEnde",
                            u"(gekürzt)"};
    EXPECT_EQ(Ascii(BuildMailtoUrl(parts)), "mailto:bugs@tarnwick.example?subject=Fehler-Report&body="
                                            "Zeile%201%0D%0AZeile%202%0D%0AZeile%203%0D%0AEnde");
}

constexpr std::u16string_view kNote = u"(gekürzt – der vollständige Fehler-Report steht in bugreport.txt)";

struct ShortenCase {
    const char* name;
    std::u16string body;
    std::size_t maxLength;
};

std::u16string Repeat(std::u16string_view piece, std::size_t times) {
    std::u16string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(MailtoUrlTest, LongReportIsCutBetweenCharactersAndEndsWithTheNote) {
    // At the tightest limit, 401, the URL up to "&body=" takes 56 characters, the encoded note 101
    // and the blank line before it 12, which leaves 232 for the report.
    const ShortenCase cases[] = {
        {"ascii", Repeat(u"Zugriffsverletzung bei Adresse 0040A1B2\r\n", 200), 2000},
        {"umlauts", Repeat(u"äöüÄÖÜß", 500), 2000},
        {"astral", Repeat(u"x\U0001F600", 500), 2000},
        {"line breaks", Repeat(u"\r\n", 1000), 2000},
        {"mixed, odd limits", Repeat(u"a ä\r\n€\U0001F600", 300), 777},
        {"mixed, tight limit", Repeat(u"a ä\r\n€\U0001F600", 300), 401},
    };
    const std::string note = Ascii(PercentEncode(kNote));
    for (const ShortenCase& c : cases) {
        // Twelve limits in a row shift the cut one place at a time across the longest encoded
        // character, an astral one of 4 bytes with 3 places each.
        for (std::size_t limit = c.maxLength; limit < c.maxLength + 12; ++limit) {
            SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
            const std::string url =
                Ascii(BuildMailtoUrl({u"bugs@tarnwick.example", u"Fehler-Report", c.body, kNote}, limit));
            ASSERT_LE(url.size(), limit);
            // A character that no longer fits leaves at most 11 places unused, because the longest
            // one takes 12.
            ASSERT_GT(url.size(), limit - 12) << "the body should fill what the limit allows";
            const std::size_t bodyStart = url.find("&body=") + 6;
            ASSERT_EQ(url.substr(url.size() - note.size()), note);
            const std::string body = url.substr(bodyStart, url.size() - note.size() - bodyStart);
            ASSERT_EQ(body.substr(body.size() - 12), "%0D%0A%0D%0A") << "the note stands on a line of its own";
            const std::optional<std::string> kept = PercentDecode(body);
            ASSERT_TRUE(kept.has_value()) << "cut inside a %XX triplet";
            ASSERT_TRUE(IsWholeUtf8(*kept)) << "cut inside a UTF-8 sequence";
            // These bodies break lines only with CR LF, so the conversion of line breaks changes
            // nothing and the encoded original can serve as the reference.
            const std::optional<std::string> whole = PercentDecode(Ascii(PercentEncode(c.body)));
            // Drops the decoded CR LF CR LF that sets off the note.
            const std::string keptBody = kept->substr(0, kept->size() - 4);
            ASSERT_EQ(whole->substr(0, keptBody.size()), keptBody) << "the kept text is the start of the report";
            ASSERT_NE(keptBody.back(), '\r') << "a CR LF pair is never split";
        }
    }
}

} // namespace
} // namespace sigilbox::crash
