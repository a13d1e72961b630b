// Random sources for the generator tests: a scripted one that checks the order and bounds of draws, a recording one
// that keeps the bounds of many draws, and the chi-square test the statistics use.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "util/Random.h"

namespace sigilbox::test {

// Returns the scripted values in order and records the bound each draw asked for. A draw past the script, or a
// scripted value outside the asked bound, fails the test.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(std::vector<std::uint32_t> values) : values_(std::move(values)) {}

    std::uint32_t Below(std::uint32_t n) override {
        asked.push_back(n);
        if (next_ >= values_.size()) {
            ADD_FAILURE() << "draw " << asked.size() << " (Below(" << n << ")) is past the script";
            return 0;
        }
        const std::uint32_t value = values_[next_++];
        EXPECT_LT(value, n) << "scripted value of draw " << asked.size() << " is outside its bound";
        return value;
    }

    bool ScriptConsumed() const { return next_ == values_.size(); }

    std::vector<std::uint32_t> asked;

private:
    std::vector<std::uint32_t> values_;
    std::size_t next_ = 0;
};

inline RandomKey TestKey(std::uint8_t seed) {
    RandomKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
    }
    return key;
}

// Draws from a fixed-key generator and records each bound asked for.
class RecordingRandom final : public RandomSource {
public:
    explicit RecordingRandom(std::uint8_t seed) : inner_(TestKey(seed)) {}
    std::uint32_t Below(std::uint32_t n) override {
        asked.push_back(n);
        return inner_.Below(n);
    }
    std::vector<std::uint32_t> asked;

private:
    ChaChaRandom inner_;
};

// Upper critical value of the chi-square distribution at p = 0.001 (Wilson-Hilferty approximation; for the degrees
// of freedom used here it errs by well under 2% on the high side).
inline double ChiSquareCritical001(int degreesOfFreedom) {
    const double k = degreesOfFreedom;
    const double z = 3.090232; // upper 0.001 point of the standard normal distribution
    const double c = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - c + z * std::sqrt(c), 3.0);
}

// Chi-square statistic of observed counts against expected probabilities (same keys).
template <typename Key>
double ChiSquare(const std::map<Key, std::int64_t>& observed, const std::map<Key, double>& probabilities,
                 std::int64_t total) {
    double sum = 0.0;
    for (const auto& [key, p] : probabilities) {
        const auto it = observed.find(key);
        const double count = it == observed.end() ? 0.0 : static_cast<double>(it->second);
        const double expected = p * static_cast<double>(total);
        sum += (count - expected) * (count - expected) / expected;
    }
    return sum;
}

} // namespace sigilbox::test
