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

void MakePronounceable(std::int32_t count, bool accent, RandomSource& source, WipingU16String& password) {
    if (count <= 0) {
        return;
    }
    password.reserve(password.size() + static_cast<std::size_t>(count));
    for (std::int32_t i = 1; i <= count; ++i) {
        if (i % 2 == 1) {
            password.push_back(kConsonants[source.Below(static_cast<std::uint32_t>(kConsonants.size()))]);
            continue;
        }
        // Taken at every even position, with or without the accent, so the draws a password consumes do not depend
        // on the flag until the accent actually replaces a vowel.
        const std::uint32_t t = source.Below(kAccentChances);
        if (accent && t == kAccentDraw) {
            password.push_back(kAccentCharacter);
        } else {
            password.push_back(kVowels[source.Below(static_cast<std::uint32_t>(kVowels.size()))]);
        }
    }
}

std::u16string MakePronounceable(std::int32_t count, bool accent, RandomSource& source) {
    WipingU16String password;
    MakePronounceable(count, accent, source, password);
    return std::u16string(password.view());
}

std::u16string MakePronounceable(std::int32_t count, bool accent) {
    return MakePronounceable(count, accent, ProcessRandom());
}

} // namespace sigilbox
