#include "crash/reserve/LastResortFile.h"

namespace sigilbox::crash {

namespace {

bool IsDriveAbsolute(std::u16string_view path) {
    // A path under three characters yields a zero letter, so path[1] and path[2] are not read.
    // "C:a" is refused, since it depends on a current directory.
    const char16_t letter = path.size() >= 3 ? path[0] : u'\0';
    const bool isLetter = (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
    return isLetter && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
}

} // namespace

bool ToNtPath(std::u16string_view dosPath, char16_t* out, std::size_t capacity, std::size_t& length) noexcept {
    std::u16string_view prefix;
    std::u16string_view rest;
    if (dosPath.starts_with(u"\\\\?\\") || dosPath.starts_with(u"\\??\\")) {
        prefix = u"\\??\\";
        rest = dosPath.substr(4);
    } else if (dosPath.starts_with(u"\\\\")) {
        prefix = u"\\??\\UNC\\";
        rest = dosPath.substr(2);
    } else if (IsDriveAbsolute(dosPath)) {
        prefix = u"\\??\\";
        rest = dosPath;
    } else {
        return false;
    }
    // "C:/a" needs 4 + 4 characters plus the terminator, so a capacity of 9.
    if (rest.empty() || prefix.size() + rest.size() >= capacity) {
        return false;
    }
    std::size_t n = 0;
    for (const char16_t c : prefix) {
        out[n++] = c;
    }
    for (const char16_t c : rest) {
        out[n++] = c == u'/' ? u'\\' : c;
    }
    out[n] = u'\0';
    length = n;
    return true;
}

} // namespace sigilbox::crash
