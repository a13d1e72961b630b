// The character-pool generator's logic: pool assembly, the two look-alike filters, the length decision and the draws.
#include "ui/Sigilbox_MainForm.h"

#include <stdexcept>
#include <vector>

#include "util/Random.h"

namespace sigilbox {

namespace {

std::u16string RemoveEach(std::u16string_view text, std::u16string_view characters) {
    std::u16string result(text);
    for (const char16_t c : characters) {
        std::erase(result, c);
    }
    return result;
}

std::u16string ToDecimal(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Both DrawPoolCharacters overloads end here and differ only in where a character goes. Positions
// are 1-based, so k - 1 indexes the pool. A length of zero or less draws nothing, even from an
// empty pool.
template <class Append>
void DrawEach(std::u16string_view pool, std::int32_t length, bool noRepeat, RandomSource& source, Append&& append) {
    if (length <= 0) {
        return;
    }
    const auto n = static_cast<std::int32_t>(pool.size());
    // Either would never end (no free position left) or draw from an empty range: refuse before the first draw.
    if (n == 0 || (noRepeat && length > n)) {
        throw std::invalid_argument("DrawPoolCharacters: length exceeds the pool");
    }
    // The flags tell which characters a no-repeat password holds: wiped like the password.
    std::vector<bool, WipingAllocator<bool>> used(noRepeat ? pool.size() : 0, false);
    for (std::int32_t i = 0; i < length; ++i) {
        std::int32_t k = RandomRange(source, 1, n);
        if (noRepeat) {
            // Draws again until a free position turns up. This can end because length <= n leaves
            // at least one free: with n = 3 and positions 1 and 3 used, it repeats until 2 comes.
            // The flags mark positions, not characters, so a character standing twice in the pool
            // could appear twice.
            while (used[k - 1]) {
                k = RandomRange(source, 1, n);
            }
            used[k - 1] = true;
        }
        append(pool[k - 1]);
    }
}

} // namespace

// When this is false, BuildPool returns an empty pool, which DrawEach refuses for a positive
// length.
bool HasCharacterClass(const ComplexPasswordSettings& settings) {
    return settings.upperCase || settings.lowerCase || settings.digits || settings.specialChars;
}

std::u16string RemoveZeroAndO(std::u16string_view text) {
    return RemoveEach(text, kZeroAndOChars);
}

std::u16string RemoveSimilarChars(std::u16string_view text) {
    return RemoveEach(text, kSimilarChars);
}

std::u16string BuildPool(const ComplexPasswordSettings& settings) {
    std::u16string pool;
    if (settings.upperCase) {
        pool += kUpperCaseClass;
    }
    if (settings.lowerCase) {
        pool += kLowerCaseClass;
    }
    if (settings.digits) {
        pool += kDigitClass;
    }
    if (settings.noZero) {
        pool = RemoveZeroAndO(pool);
    }
    if (!settings.includeSimilarChars) {
        pool = RemoveSimilarChars(pool);
    }
    // Added after both filters, so neither can remove a special character.
    if (settings.specialChars) {
        pool += kSpecialCharClass;
    }
    return pool;
}

void DrawPoolCharacters(std::u16string_view pool, std::int32_t length, bool noRepeat, RandomSource& source,
                        const std::function<void(char16_t)>& append) {
    DrawEach(pool, length, noRepeat, source, append);
}

void DrawPoolCharacters(std::u16string_view pool, std::int32_t length, bool noRepeat, RandomSource& source,
                        WipingU16String& password) {
    // Reserving once keeps the string from moving its contents while it grows. The check matters
    // because a negative length would turn into a huge size_t.
    if (length > 0) {
        password.reserve(password.size() + static_cast<std::size_t>(length));
    }
    DrawEach(pool, length, noRepeat, source, [&password](char16_t c) { password.push_back(c); });
}

std::u16string LengthLimitMessage(std::int32_t n) {
    return u"Sie haben gew\u00E4hlt, dass keine Zeichen doppelt vorkommen sollen.\r\n"
           u"Allerdings ist die Menge der verf\u00FCgbaren Zeichen kleiner als die gew\u00FCnschte "
           u"Passwort-L\u00E4nge.\r\n"
           u"Die L\u00E4nge des Passwortes wurde daher auf die Menge der verf\u00FCgbaren Zeichen begrenzt (" +
           ToDecimal(n) + u")";
}

// With noRepeat the pool size is the limit: 30 requested from 26 characters gives 26. With repeats
// allowed the pool size plays no part and kMaxPasswordLength is the limit. A request within its
// limit comes back unchanged, even if zero or negative.
PasswordLengthDecision DecidePasswordLength(std::int32_t requested, std::int32_t poolSize, bool noRepeat) {
    if (noRepeat && poolSize < requested) {
        return {poolSize, true, true};
    }
    if (!noRepeat && requested > kMaxPasswordLength) {
        return {kMaxPasswordLength, false, true};
    }
    return {requested, false, false};
}

} // namespace sigilbox
