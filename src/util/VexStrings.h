// In-house string helpers.
#pragma once

#include <cstdint>
#include <string>

#include "util/Random.h"
#include "util/WipingString.h"

namespace sigilbox {

// A pronounceable password of `count` lower-case letters: consonant, vowel, consonant, ... With `accent` set, about
// one even position in 30 holds U+00E9 instead of a vowel. Draws from `source` (the process-wide generator by default).
std::u16string MakePronounceable(std::int32_t count, bool accent, RandomSource& source);
std::u16string MakePronounceable(std::int32_t count, bool accent);
// The same password appended to `password`, for a caller that keeps it in wiped storage.
void MakePronounceable(std::int32_t count, bool accent, RandomSource& source, WipingU16String& password);

} // namespace sigilbox
