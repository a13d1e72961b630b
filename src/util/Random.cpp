// ChaCha20 keystream generator and the process-wide generator built on it.
#include "util/Random.h"

#include <bit>
#include <cstddef>
#include <stdexcept>
#include <utility>

#ifndef _WIN32
#include <cerrno>
#include <sys/random.h>
#endif

namespace sigilbox {

namespace {

// "expand 32-byte k" as four little-endian words.
constexpr std::array<std::uint32_t, 4> kSigma{0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
constexpr unsigned kCounterWord = 12;

std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void QuarterRound(std::array<std::uint32_t, 16>& x, unsigned a, unsigned b, unsigned c, unsigned d) {
    x[a] += x[b];
    x[d] = std::rotl(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = std::rotl(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = std::rotl(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = std::rotl(x[b] ^ x[c], 7);
}

// Overwrites key material in a way the optimiser may not drop as a dead store.
template <typename T, std::size_t N> void Wipe(std::array<T, N>& data) {
    volatile T* p = data.data();
    for (std::size_t i = 0; i < N; ++i) {
        p[i] = T{};
    }
}

// One block for `input` into `out`; the working copy is wiped, so no keystream is left behind on the stack.
void BlockWordsInto(const std::array<std::uint32_t, 16>& input, std::uint32_t* out) {
    std::array<std::uint32_t, 16> x = input;
    for (int round = 0; round < 10; ++round) {
        QuarterRound(x, 0, 4, 8, 12);
        QuarterRound(x, 1, 5, 9, 13);
        QuarterRound(x, 2, 6, 10, 14);
        QuarterRound(x, 3, 7, 11, 15);
        QuarterRound(x, 0, 5, 10, 15);
        QuarterRound(x, 1, 6, 11, 12);
        QuarterRound(x, 2, 7, 8, 13);
        QuarterRound(x, 3, 4, 9, 14);
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = x[i] + input[i];
    }
    Wipe(x);
}

std::array<std::uint32_t, 16> InitialState(const RandomKey& key, std::uint32_t counter, const ChaChaNonce& nonce) {
    std::array<std::uint32_t, 16> state{};
    for (unsigned i = 0; i < 4; ++i) {
        state[i] = kSigma[i];
    }
    for (unsigned i = 0; i < 8; ++i) {
        state[4 + i] = LoadLe32(key.data() + 4 * i);
    }
    state[kCounterWord] = counter;
    for (unsigned i = 0; i < 3; ++i) {
        state[13 + i] = LoadLe32(nonce.data() + 4 * i);
    }
    return state;
}

// The block counter runs on into the first nonce word: a 64-bit counter, so a keystream never repeats.
void AdvanceCounter(std::array<std::uint32_t, 16>& state) {
    if (++state[kCounterWord] == 0) {
        ++state[kCounterWord + 1];
    }
}

} // namespace

std::array<std::uint8_t, 64> ChaCha20Block(const RandomKey& key, std::uint32_t counter, const ChaChaNonce& nonce) {
    std::array<std::uint32_t, 16> words{};
    BlockWordsInto(InitialState(key, counter, nonce), words.data());
    std::array<std::uint8_t, 64> bytes{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (unsigned b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        }
    }
    return bytes;
}

ChaChaRandom::ChaChaRandom(const RandomKey& key, std::uint32_t counter, const ChaChaNonce& nonce) {
    Rekey(key, counter, nonce);
}

ChaChaRandom::~ChaChaRandom() {
    Wipe(state_);
    Wipe(buffer_);
}

void ChaChaRandom::Rekey(const RandomKey& key) {
    Rekey(key, 0, ChaChaNonce{});
}

void ChaChaRandom::Rekey(const RandomKey& key, std::uint32_t counter, const ChaChaNonce& nonce) {
    state_ = InitialState(key, counter, nonce);
    keyed_ = true;
    // The first refill replaces the given key at once: it does not stay in memory until the first draw.
    Refill();
}

bool ChaChaRandom::KeyFrom(SecureRandomReader read) {
    RandomKey key{};
    if (read(key)) {
        Rekey(key);
    }
    Wipe(key);
    return keyed_;
}

void ChaChaRandom::Refill() {
    if (!keyed_ && keyAtFirstDraw_ != nullptr && KeyFrom(std::exchange(keyAtFirstDraw_, nullptr))) {
        return; // keying filled the buffer
    }
    if (!keyed_) {
        throw ERandomSourceError("Der sichere Zufallsgenerator des Systems ist nicht verfügbar.");
    }
    for (unsigned block = 0; block < kOutputBlocks; ++block) {
        BlockWordsInto(state_, buffer_.data() + 16 * block);
        AdvanceCounter(state_);
    }
    // The next block of the same keystream is never handed out: its first eight words become the key, which
    // overwrites the one that made the buffer. Nothing kept can compute the buffered words again.
    std::array<std::uint32_t, 16> next{};
    BlockWordsInto(state_, next.data());
    AdvanceCounter(state_);
    for (unsigned i = 0; i < 8; ++i) {
        state_[4 + i] = next[i];
    }
    Wipe(next);
    used_ = 0;
}

std::uint32_t ChaChaRandom::Below(std::uint32_t n) {
    if (n == 0) {
        throw std::invalid_argument("RandomBelow: the range is empty");
    }
    // Values below 2^32 mod n would make the low results more likely; drawing again removes the bias exactly.
    const std::uint32_t rejectBelow = (0u - n) % n;
    for (;;) {
        const std::uint32_t value = Next32();
        if (value >= rejectBelow) {
            return value % n;
        }
    }
}

#ifndef _WIN32
bool ReadSecureRandom(RandomKey& key) {
    std::size_t filled = 0;
    while (filled < key.size()) {
        const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}
#endif

ChaChaRandom& ProcessRandom() {
    static ChaChaRandom generator;
    return generator;
}

void SeedRandomFrom(SecureRandomReader read) {
    ProcessRandom().KeyFrom(read);
}

std::uint32_t RandomBelow(std::uint32_t n) {
    return ProcessRandom().Below(n);
}

std::int32_t RandomRange(RandomSource& source, std::int32_t lo, std::int32_t hi) {
    // The width is computed in 64 bits: hi - lo + 1 overflows 32 bits for wide ranges.
    const std::int64_t width = std::int64_t{hi} - std::int64_t{lo} + 1;
    if (width < 1 || width > std::int64_t{UINT32_MAX}) {
        throw std::invalid_argument("RandomRange: invalid range");
    }
    const std::uint32_t offset = source.Below(static_cast<std::uint32_t>(width));
    return static_cast<std::int32_t>(std::int64_t{lo} + offset);
}

std::int32_t RandomRange(std::int32_t lo, std::int32_t hi) {
    return RandomRange(ProcessRandom(), lo, hi);
}

} // namespace sigilbox
