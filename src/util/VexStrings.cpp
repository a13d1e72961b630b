// In-house string helpers.
#include "util/VexStrings.h"

#include <string_view>

namespace sigilbox {

namespace {

constexpr std::u16string_view kConsonants = u"bcdfghjklmnpqrstvwxz";
constexpr std::u16string_view kVowels = u"aeiouy";
constexpr char16_t kAccentCharacter = u'\u00E9';
// The accent character stands in for a vowel when the first draw of an even position hits this value.
constexpr std::uint32_t kAccentChances = 30;
constexpr std::uint32_t kAccentDraw = 13;

} // namespace

std::u16string MakePronounceable(std::int32_t count, bool accent, RandomSource& source) {
    std::u16string result;
    if (count <= 0) {
        return result;
    }
    result.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 1; i <= count; ++i) {
        if (i % 2 == 1) {
            result += kConsonants[source.Below(static_cast<std::uint32_t>(kConsonants.size()))];
            continue;
        }
        // Taken at every even position, with or without the accent, so the draws a password consumes do not depend
        // on the flag until the accent actually replaces a vowel.
        const std::uint32_t t = source.Below(kAccentChances);
        if (accent && t == kAccentDraw) {
            result += kAccentCharacter;
        } else {
            result += kVowels[source.Below(static_cast<std::uint32_t>(kVowels.size()))];
        }
    }
    return result;
}

std::u16string MakePronounceable(std::int32_t count, bool accent) {
    return MakePronounceable(count, accent, ProcessRandom());
}

} // namespace sigilbox
