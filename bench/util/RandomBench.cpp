// Throughput of RandomBelow: the pool sizes the generators draw from, and a range where about half of all
// keystream words are rejected.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "util/Random.h"

namespace {

void BM_RandomBelow(benchmark::State& state) {
    sigilbox::SeedRandom();
    const auto n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(sigilbox::RandomBelow(n));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RandomBelow)->Arg(56)->Arg(94)->Arg(std::int64_t{1} << 31 | 1);

} // namespace
