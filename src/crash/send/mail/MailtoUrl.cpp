/*
 * Turns recipient, subject and body into one percent-encoded URL. Text passes through line-break
 * normalising, then decoding from UTF-16 to code points, then escaping as UTF-8 bytes. A body that
 * fits is appended whole; otherwise it is encoded again piece by piece, and pieces are added while
 * the closing note still has room.
 */
#include "crash/send/mail/MailtoUrl.h"

#include <vector>

namespace sigilbox::crash {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr std::u16string_view kLineBreak = u"\r\n";

bool IsUnreserved(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.' ||
           c == U'_' || c == U'~';
}

// Splits UTF-16 into code points; unpaired surrogates become U+FFFD.
std::vector<char32_t> CodePoints(std::u16string_view text) {
    std::vector<char32_t> points;
    points.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The bound check on i + 1 comes first, so a high surrogate at the end of the text falls
        // through to the replacement branch. For the pair D83D DE00: 0x3D << 10 is 0xF400, plus
        // 0x200 plus 0x10000 gives U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            points.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            points.push_back(kReplacement);
        } else {
            points.push_back(c);
        }
    }
    return points;
}

void AppendEscapedByte(std::u16string& out, unsigned byte) {
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u'%';
    out += kHex[(byte >> 4) & 0xF];
    out += kHex[byte & 0xF];
}

void AppendEncoded(std::u16string& out, char32_t c, std::u16string_view keep) {
    // The c < 0x80 test keeps the narrowing cast lossless; a non-ASCII character in `keep` is
    // therefore still escaped.
    if (IsUnreserved(c) || (c < 0x80 && keep.find(static_cast<char16_t>(c)) != std::u16string_view::npos)) {
        out += static_cast<char16_t>(c);
    } else if (c < 0x80) {
        AppendEscapedByte(out, c);
    } else if (c < 0x800) {
        // Two-byte UTF-8: U+00FC gives 0xC0 | 3 and 0x80 | 0x3C, so "%C3%BC".
        AppendEscapedByte(out, 0xC0 | (c >> 6));
        AppendEscapedByte(out, 0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        AppendEscapedByte(out, 0xE0 | (c >> 12));
        AppendEscapedByte(out, 0x80 | ((c >> 6) & 0x3F));
        AppendEscapedByte(out, 0x80 | (c & 0x3F));
    } else {
        AppendEscapedByte(out, 0xF0 | (c >> 18));
        AppendEscapedByte(out, 0x80 | ((c >> 12) & 0x3F));
        AppendEscapedByte(out, 0x80 | ((c >> 6) & 0x3F));
        AppendEscapedByte(out, 0x80 | (c & 0x3F));
    }
}

// CR LF, a lone CR and a lone LF all become CR LF, as RFC 6068 asks for line breaks in a body.
std::u16string NormaliseLineBreaks(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += kLineBreak;
            // Skips the LF of a pair, which would otherwise yield a second break: CR LF LF becomes
            // two breaks, not three.
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
        } else if (text[i] == u'\n') {
            out += kLineBreak;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The encoded form of each code point of `text` (a CR LF pair counts as one), so the body can be cut between two
// of them.
std::vector<std::u16string> EncodedPieces(std::u16string_view text) {
    const std::vector<char32_t> points = CodePoints(text);
    std::vector<std::u16string> pieces;
    pieces.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::u16string piece;
        // The empty `keep` matches the encoding of the whole body in BuildMailtoUrl, so the pieces
        // joined together equal that text.
        AppendEncoded(piece, points[i], {});
        if (points[i] == U'\r' && i + 1 < points.size() && points[i + 1] == U'\n') {
            AppendEncoded(piece, points[++i], {});
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

} // namespace

std::u16string PercentEncode(std::u16string_view text, std::u16string_view keep) {
    std::u16string out;
    out.reserve(text.size());
    for (const char32_t c : CodePoints(text)) {
        AppendEncoded(out, c, keep);
    }
    return out;
}

std::u16string BuildMailtoUrl(const MailtoParts& parts, std::size_t maxLength) {
    std::u16string url = u"mailto:";
    url += PercentEncode(parts.address, u"@");
    url += u"?subject=";
    url += PercentEncode(NormaliseLineBreaks(parts.subject));
    url += u"&body=";

    const std::u16string body = NormaliseLineBreaks(parts.body);
    const std::u16string encodedBody = PercentEncode(body);
    if (url.size() + encodedBody.size() <= maxLength) {
        return url + encodedBody;
    }

    // Two breaks: the first ends the line that was cut, the second leaves an empty line before the
    // note. Encoded they take 12 characters of the limit.
    std::u16string note(kLineBreak);
    note += kLineBreak;
    note += NormaliseLineBreaks(parts.truncationNote);
    const std::u16string encodedNote = PercentEncode(note);
    for (const std::u16string& piece : EncodedPieces(body)) {
        // Room for the note is reserved at every step. With a limit of 2000, a head of 100 and a
        // note of 200, at most 1700 characters of body go in. The first piece that does not fit
        // ends the loop, so the body stays an unbroken beginning of the text.
        if (url.size() + piece.size() + encodedNote.size() > maxLength) {
            break;
        }
        url += piece;
    }
    return url + encodedNote;
}

} // namespace sigilbox::crash
