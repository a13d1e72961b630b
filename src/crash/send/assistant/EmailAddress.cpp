/*
 * Decides whether a UTF-16 string is acceptable as an e-mail address, without changing it or
 * keeping any state. Checks on the whole string run first: length, forbidden characters, then code
 * points. Only then is the address split at its single "@" and each half passed to its own check,
 * so the halves look at dots, hyphens and length but not at characters again.
 */
#include "crash/send/assistant/EmailAddress.h"

#include <algorithm>
#include <iterator>

namespace sigilbox::crash {
namespace {

// Both limits are compared with UTF-16 units, so a character outside the basic plane counts as
// two.
constexpr std::size_t kMaxLocalPart = 64;
constexpr std::size_t kMaxAddress = 254;

bool IsForbiddenCharacter(char16_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    constexpr std::u16string_view kSpecials = u"()<>[]\\,;:\"";
    return kSpecials.find(c) != std::u16string_view::npos;
}

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Characters that show as nothing or as a plain space, or that turn the direction of the text around them: an
// address holding one looks like another address on the screen, or cannot be delivered at all.
constexpr CodePointRange kInvisibleOrDirectional[] = {
    {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},
    {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F}, {0x2800, 0x2800}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFF}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool IsInvisibleOrDirectional(char32_t c) {
    return std::any_of(std::begin(kInvisibleOrDirectional), std::end(kInvisibleOrDirectional),
                       [c](const CodePointRange& range) { return c >= range.first && c <= range.last; });
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Every character is a whole code point (no surrogate without its partner) and visible, with no direction mark.
bool HasOnlyVisibleCodePoints(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(text[i])) {
            // The end test comes first and keeps text[i + 1] in range.
            if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) {
                return false;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment also
            // consumes the low half, which the next round would otherwise refuse as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (IsLowSurrogate(text[i])) {
            return false;
        }
        if (IsInvisibleOrDirectional(c)) {
            return false;
        }
    }
    return true;
}

bool IsValidLocalPart(std::u16string_view local) {
    // The empty test must stay in front, because front() and back() are undefined on an empty
    // view.
    return !local.empty() && local.size() <= kMaxLocalPart && local.front() != u'.' && local.back() != u'.' &&
           local.find(u"..") == std::u16string_view::npos;
}

bool IsValidDomainLabel(std::u16string_view label) {
    return !label.empty() && label.front() != u'-' && label.back() != u'-';
}

bool IsValidDomain(std::u16string_view domain) {
    // Without this test the loop below would accept a single label such as "localhost".
    if (domain.find(u'.') == std::u16string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = domain.find(u'.', start);
        // At the last label npos is passed as the count and takes the rest. "mail.example.org"
        // yields the labels at 0, 5 and 13. After a trailing dot, start equals the size, which
        // substr allows, and the empty label is refused.
        const std::u16string_view label = domain.substr(start, dot == std::u16string_view::npos ? dot : dot - start);
        if (!IsValidDomainLabel(label)) {
            return false;
        }
        if (dot == std::u16string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

} // namespace

bool IsValidEmailAddress(std::u16string_view address) {
    if (address.size() > kMaxAddress || std::any_of(address.begin(), address.end(), IsForbiddenCharacter) ||
        !HasOnlyVisibleCodePoints(address)) {
        return false;
    }
    const std::size_t at = address.find(u'@');
    // With "@" as the last character the second search finds nothing, and the empty domain then
    // fails for want of a dot.
    if (at == std::u16string_view::npos || address.find(u'@', at + 1) != std::u16string_view::npos) {
        return false;
    }
    return IsValidLocalPart(address.substr(0, at)) && IsValidDomain(address.substr(at + 1));
}

} // namespace sigilbox::crash
