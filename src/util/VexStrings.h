// In-house string helpers.
#pragma once

#include <cstdint>
#include <string>

#include "util/Random.h"

namespace sigilbox {

// A pronounceable password of `count` lower-case letters: consonant, vowel, consonant, ... With `accent` set, about
// one even position in 30 holds U+00E9 instead of a vowel. Draws from `source` (the process-wide generator by default).
std::u16string MakePronounceable(std::int32_t count, bool accent, RandomSource& source);
std::u16string MakePronounceable(std::int32_t count, bool accent);

} // namespace sigilbox
