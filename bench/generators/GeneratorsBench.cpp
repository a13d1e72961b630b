// Passwords per second of both generators: a whole run as the Generate button does it (pool, length decision,
// draws into wiped storage), from a fixed-key generator.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/Sigilbox_MainForm.h"
#include "util/VexStrings.h"

namespace sigilbox {
namespace {

// A fixed key: the speed of ChaCha20 does not depend on it, and runs stay comparable.
ChaChaRandom KeyedGenerator() {
    RandomKey key{};
    key.fill(0x5A);
    return ChaChaRandom(key);
}

void RunPoolGenerator(benchmark::State& state, const ComplexPasswordSettings& settings, std::int32_t length) {
    ChaChaRandom source = KeyedGenerator();
    WipingU16String password;
    for (auto _ : state) {
        password.clear();
        const std::u16string pool = BuildPool(settings);
        const PasswordLengthDecision decision =
            DecidePasswordLength(length, static_cast<std::int32_t>(pool.size()), settings.noRepeat);
        DrawPoolCharacters(pool, decision.length, settings.noRepeat, source, password);
        benchmark::DoNotOptimize(password.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = passwords");
}

void BM_DefaultSettingsLength10(benchmark::State& state) {
    RunPoolGenerator(state, ComplexPasswordSettings{}, 10);
}

void BM_Length999WithRepeats(benchmark::State& state) {
    ComplexPasswordSettings settings;
    settings.noRepeat = false;
    RunPoolGenerator(state, settings, 999);
}

void BM_All94NoRepeat(benchmark::State& state) {
    ComplexPasswordSettings settings;
    settings.specialChars = true;
    settings.includeSimilarChars = true;
    settings.noZero = false;
    RunPoolGenerator(state, settings, 94);
}

void BM_Pronounceable999(benchmark::State& state) {
    ChaChaRandom source = KeyedGenerator();
    WipingU16String password;
    for (auto _ : state) {
        password.clear();
        MakePronounceable(999, false, source, password);
        benchmark::DoNotOptimize(password.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = passwords");
}

BENCHMARK(BM_DefaultSettingsLength10);
BENCHMARK(BM_Length999WithRepeats);
BENCHMARK(BM_All94NoRepeat);
BENCHMARK(BM_Pronounceable999);

} // namespace
} // namespace sigilbox
