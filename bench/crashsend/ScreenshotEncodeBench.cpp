// The cost of turning a 1280x1024 screen capture into the palette PNG of a crash report: colour reduction and
// encoding, for a flat dialog-like screen (few colours, exact palette) and for one with photos or gradients
// (median cut).
#include "crash/send/screenshot/ColourReduction.h"
#include "crash/send/screenshot/PalettePng.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 1024;

// Window-like rectangles in a handful of colours with anti-aliased "text" in greys.
std::vector<std::uint32_t> FlatScreen() {
    std::vector<std::uint32_t> pixels(kWidth * kHeight, 0x3A6EA5);
    std::mt19937 random(1);
    for (int window = 0; window < 12; ++window) {
        const std::uint32_t left = random() % 1000, top = random() % 800, colour = (random() % 2) ? 0xF0F0F0 : 0xFFFFFF;
        for (std::uint32_t y = top; y < top + 200 && y < kHeight; ++y) {
            for (std::uint32_t x = left; x < left + 280 && x < kWidth; ++x) {
                const std::uint32_t grey = (x * 7 + y * 3) % 97 < 6 ? 0x10101 * (random() % 200) : colour;
                pixels[y * kWidth + x] = grey;
            }
        }
    }
    return pixels;
}

// Smooth gradients and noise: thousands of colours.
std::vector<std::uint32_t> PhotoScreen() {
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    std::mt19937 random(2);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t noise = random() % 16;
            pixels[y * kWidth + x] =
                (((x / 5 + noise) & 0xFF) << 16) | (((y / 4 + noise) & 0xFF) << 8) | ((x + y) / 9 & 0xFF);
        }
    }
    return pixels;
}

void ReduceAndEncode(benchmark::State& state, const std::vector<std::uint32_t>& pixels) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const sigilbox::crash::PaletteImage image = sigilbox::crash::ReduceColours(pixels, kWidth, kHeight);
        const std::vector<std::uint8_t> png = sigilbox::crash::EncodePalettePng(image);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}

void BM_FlatScreen(benchmark::State& state) {
    ReduceAndEncode(state, FlatScreen());
}
void BM_PhotoScreen(benchmark::State& state) {
    ReduceAndEncode(state, PhotoScreen());
}

void BM_ReduceOnlyPhotoScreen(benchmark::State& state) {
    const std::vector<std::uint32_t> pixels = PhotoScreen();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sigilbox::crash::ReduceColours(pixels, kWidth, kHeight).indices.data());
    }
}

BENCHMARK(BM_FlatScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceOnlyPhotoScreen)->Unit(benchmark::kMillisecond);

} // namespace
