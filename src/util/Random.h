// The process-wide random generator: a ChaCha20 keystream keyed from the operating system's secure random source.
// Draws are exactly uniform (rejection sampling, no modulo bias). The generator forgets what it drew (fast key
// erasure): an image of its memory taken after a draw cannot recompute that draw or any before it.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

namespace sigilbox {

// Where a generator's numbers come from. Production code uses the process-wide generator; tests pass a fixed-key
// generator or a scripted source to check the order and bounds of draws.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform integer in 0..n-1; n >= 1. Each call is one draw.
    virtual std::uint32_t Below(std::uint32_t n) = 0;
};

using RandomKey = std::array<std::uint8_t, 32>;
using ChaChaNonce = std::array<std::uint8_t, 12>;
// Fills a key from a secure source; false when the source cannot be read.
using SecureRandomReader = bool (*)(RandomKey& key);

// One 64-byte ChaCha20 block for a key, block counter and 96-bit nonce.
std::array<std::uint8_t, 64> ChaCha20Block(const RandomKey& key, std::uint32_t counter, const ChaChaNonce& nonce);

// ChaCha20 (RFC 8439) keystream generator with fast key erasure. Each refill computes kOutputBlocks blocks of
// keystream into the buffer and one more block whose first 32 bytes replace the key, so the key that made the
// buffered words is gone before the first of them is handed out; each word is zeroed in the buffer as it is handed
// out. The words of one refill are the plain keystream of the key in use (the first refill after Rekey gives the
// first kOutputBlocks blocks of the published keystream). A fixed key gives a reproducible sequence (the test seam).
class ChaChaRandom final : public RandomSource {
public:
    ChaChaRandom() = default;
    explicit ChaChaRandom(const RandomKey& key) { Rekey(key); }
    // Starts the keystream at a given block counter and nonce (the layout of the published test vectors).
    ChaChaRandom(const RandomKey& key, std::uint32_t counter, const ChaChaNonce& nonce);
    ~ChaChaRandom() override;
    // A copy would hand out the same numbers as the original: `auto g = ProcessRandom();` must not compile.
    ChaChaRandom(const ChaChaRandom&) = delete;
    ChaChaRandom& operator=(const ChaChaRandom&) = delete;
    // Starts a new keystream at block 0 with a zero nonce.
    void Rekey(const RandomKey& key);
    void Rekey(const RandomKey& key, std::uint32_t counter, const ChaChaNonce& nonce);
    // Rekey with 256 bits from `read`; on a failed read the generator stays as it was. Returns IsKeyed().
    bool KeyFrom(SecureRandomReader read);
    bool IsKeyed() const { return keyed_; }
    // Until it is keyed, the first draw keys the generator with 256 bits from `read`, once: on a failed read it
    // stays unkeyed and that draw and every later one raise ERandomSourceError.
    void KeyAtFirstDraw(SecureRandomReader read) { keyAtFirstDraw_ = read; }
    // The next four keystream bytes as a little-endian word.
    std::uint32_t Next32() {
        if (used_ == buffer_.size()) {
            Refill();
        }
        const std::uint32_t value = buffer_[used_];
        buffer_[used_++] = 0;
        return value;
    }
    std::uint32_t Below(std::uint32_t n) override;

    static constexpr unsigned kOutputBlocks = 8;
    using Buffer = std::array<std::uint32_t, 16 * kOutputBlocks>;
    // Everything the generator holds, for tests that check what an image of the process's memory would give away.
    struct Image {
        std::array<std::uint32_t, 16> state; // constants, key, 64-bit block counter, nonce
        Buffer buffer;
        unsigned used;
    };
    Image ImageForTest() const { return Image{state_, buffer_, used_}; }

private:
    // Throws ERandomSourceError when unkeyed.
    void Refill();
    std::array<std::uint32_t, 16> state_{};
    Buffer buffer_{};
    unsigned used_ = static_cast<unsigned>(Buffer{}.size());
    bool keyed_ = false;
    SecureRandomReader keyAtFirstDraw_ = nullptr;
};

// Raised when the secure source of the operating system cannot be read, or a draw is asked of an unkeyed generator.
// Nothing falls back to a guessable seed.
class ERandomSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fills `key` from the operating system's secure source; false when it is not available.
bool ReadSecureRandom(RandomKey& key);

// The process-wide generator.
ChaChaRandom& ProcessRandom();
// Keys the process-wide generator with 256 bits from `read`. On failure the generator stays unkeyed and every later
// draw raises ERandomSourceError.
void SeedRandomFrom(SecureRandomReader read);
// SeedRandomFrom the operating system's secure source. Inline, so the caller names the platform's reader and the
// portable library never calls into its Windows half.
inline void SeedRandom() {
    SeedRandomFrom(&ReadSecureRandom);
}
// The process-wide generator is seeded from the operating system's secure source at its first draw, once (start-up
// asks for this: reading the source loads a system library, which the first window does not need).
inline void SeedRandomAtFirstDraw() {
    ProcessRandom().KeyAtFirstDraw(&ReadSecureRandom);
}
// Uniform integer in 0..n-1 from the process-wide generator; n >= 1.
std::uint32_t RandomBelow(std::uint32_t n);
// lo + Below(hi - lo + 1): uniform in lo..hi, both ends included. A range whose width is below 1 or beyond 32 bits
// raises std::invalid_argument. Without a source, the process-wide generator draws.
std::int32_t RandomRange(RandomSource& source, std::int32_t lo, std::int32_t hi);
std::int32_t RandomRange(std::int32_t lo, std::int32_t hi);

} // namespace sigilbox
