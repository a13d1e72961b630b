/*
 * Decides whether UTF-16 text has the shape of a single mailbox address. Length and forbidden
 * characters are checked over the whole text first; then it is split at its one @ and each side
 * must meet its own rules.
 */
#include "crash/EmailAddress.h"

#include <algorithm>

namespace sigilbox::crash {
namespace {

constexpr std::size_t kMaxLocalPart = 64;
constexpr std::size_t kMaxAddress = 254;

// The @ is missing from the list because the caller counts it separately. Characters from U+00A0
// up pass.
bool IsForbiddenCharacter(char16_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    constexpr std::u16string_view kSpecials = u"()<>[]\\,;:\"";
    return kSpecials.find(c) != std::u16string_view::npos;
}

bool IsValidLocalPart(std::u16string_view local) {
    return !local.empty() && local.size() <= kMaxLocalPart && local.front() != u'.' && local.back() != u'.' &&
           local.find(u"..") == std::u16string_view::npos;
}

bool IsValidDomainLabel(std::u16string_view label) {
    return !label.empty() && label.front() != u'-' && label.back() != u'-';
}

bool IsValidDomain(std::u16string_view domain) {
    if (domain.find(u'.') == std::u16string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = domain.find(u'.', start);
        const std::u16string_view label = domain.substr(start, dot == std::u16string_view::npos ? dot : dot - start);
        if (!IsValidDomainLabel(label)) {
            return false;
        }
        if (dot == std::u16string_view::npos) {
            return true;
        }
        // For "a.b" this checks "a", then "b". A trailing dot, as in "a.", leaves start equal to
        // the size, so the next label is empty and fails.
        start = dot + 1;
    }
}

} // namespace

bool IsValidEmailAddress(std::u16string_view address) {
    if (address.size() > kMaxAddress || std::any_of(address.begin(), address.end(), IsForbiddenCharacter)) {
        return false;
    }
    const std::size_t at = address.find(u'@');
    if (at == std::u16string_view::npos || address.find(u'@', at + 1) != std::u16string_view::npos) {
        return false;
    }
    return IsValidLocalPart(address.substr(0, at)) && IsValidDomain(address.substr(at + 1));
}

} // namespace sigilbox::crash
