// ChaCha20 against the published test vectors, the exact uniformity of Below(n) and RandomRange's arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/Random.h"

namespace sigilbox {
namespace {

using Block = std::array<std::uint8_t, 64>;

// Builds the key 00 01 02 ... 1f. Tests that use it see the same stream on every run, so exact
// comparisons and the statistical limits below cannot pass one time and fail the next.
RandomKey SequentialKey() {
    RandomKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    return key;
}

// Splits each drawn word low byte first, the order in which ChaCha20 serialises its state. The
// generator advances by whole words: 114 bytes take 29 words, and the last two bytes of word 29
// are dropped. A second call therefore continues at a word boundary, not at the next byte.
std::vector<std::uint8_t> KeystreamBytes(ChaChaRandom& generator, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
        const std::uint32_t word = generator.Next32();
        for (unsigned b = 0; b < 4 && bytes.size() < count; ++b) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        }
    }
    return bytes;
}

// One published block with its inputs; name labels a failure through SCOPED_TRACE. The rekey test
// picks entries 1 and 2 of the table by index and expects the blocks for counters 0 and 1 of the
// same key there, so new vectors belong at the end.
struct BlockVector {
    const char* name;
    RandomKey key;
    std::uint32_t counter;
    ChaChaNonce nonce;
    Block expected;
};

// RFC 8439 section 2.3.2 and appendix A.1 (test vectors 1 to 5).
const BlockVector kBlockVectors[] = {
    {"2.3.2",
     SequentialKey(),
     1,
     {0, 0, 0, 0x09, 0, 0, 0, 0x4a, 0, 0, 0, 0},
     {0x10, 0xf1, 0xe7, 0xe4, 0xd1, 0x3b, 0x59, 0x15, 0x50, 0x0f, 0xdd, 0x1f, 0xa3, 0x20, 0x71, 0xc4,
      0xc7, 0xd1, 0xf4, 0xc7, 0x33, 0xc0, 0x68, 0x03, 0x04, 0x22, 0xaa, 0x9a, 0xc3, 0xd4, 0x6c, 0x4e,
      0xd2, 0x82, 0x64, 0x46, 0x07, 0x9f, 0xaa, 0x09, 0x14, 0xc2, 0xd7, 0x05, 0xd9, 0x8b, 0x02, 0xa2,
      0xb5, 0x12, 0x9c, 0xd1, 0xde, 0x16, 0x4e, 0xb9, 0xcb, 0xd0, 0x83, 0xe8, 0xa2, 0x50, 0x3c, 0x4e}},
    {"A.1 #1", RandomKey{}, 0, ChaChaNonce{}, {0x76, 0xb8, 0xe0, 0xad, 0xa0, 0xf1, 0x3d, 0x90, 0x40, 0x5d, 0x6a,
                                               0xe5, 0x53, 0x86, 0xbd, 0x28, 0xbd, 0xd2, 0x19, 0xb8, 0xa0, 0x8d,
                                               0xed, 0x1a, 0xa8, 0x36, 0xef, 0xcc, 0x8b, 0x77, 0x0d, 0xc7, 0xda,
                                               0x41, 0x59, 0x7c, 0x51, 0x57, 0x48, 0x8d, 0x77, 0x24, 0xe0, 0x3f,
                                               0xb8, 0xd8, 0x4a, 0x37, 0x6a, 0x43, 0xb8, 0xf4, 0x15, 0x18, 0xa1,
                                               0x1c, 0xc3, 0x87, 0xb6, 0x69, 0xb2, 0xee, 0x65, 0x86}},
    {"A.1 #2", RandomKey{}, 1, ChaChaNonce{}, {0x9f, 0x07, 0xe7, 0xbe, 0x55, 0x51, 0x38, 0x7a, 0x98, 0xba, 0x97,
                                               0x7c, 0x73, 0x2d, 0x08, 0x0d, 0xcb, 0x0f, 0x29, 0xa0, 0x48, 0xe3,
                                               0x65, 0x69, 0x12, 0xc6, 0x53, 0x3e, 0x32, 0xee, 0x7a, 0xed, 0x29,
                                               0xb7, 0x21, 0x76, 0x9c, 0xe6, 0x4e, 0x43, 0xd5, 0x71, 0x33, 0xb0,
                                               0x74, 0xd8, 0x39, 0xd5, 0x31, 0xed, 0x1f, 0x28, 0x51, 0x0a, 0xfb,
                                               0x45, 0xac, 0xe1, 0x0a, 0x1f, 0x4b, 0x79, 0x4d, 0x6f}},
    {"A.1 #3",
     RandomKey{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     1,
     ChaChaNonce{},
     {0x3a, 0xeb, 0x52, 0x24, 0xec, 0xf8, 0x49, 0x92, 0x9b, 0x9d, 0x82, 0x8d, 0xb1, 0xce, 0xd4, 0xdd,
      0x83, 0x20, 0x25, 0xe8, 0x01, 0x8b, 0x81, 0x60, 0xb8, 0x22, 0x84, 0xf3, 0xc9, 0x49, 0xaa, 0x5a,
      0x8e, 0xca, 0x00, 0xbb, 0xb4, 0xa7, 0x3b, 0xda, 0xd1, 0x92, 0xb5, 0xc4, 0x2f, 0x73, 0xf2, 0xfd,
      0x4e, 0x27, 0x36, 0x44, 0xc8, 0xb3, 0x61, 0x25, 0xa6, 0x4a, 0xdd, 0xeb, 0x00, 0x6c, 0x13, 0xa0}},
    {"A.1 #4", RandomKey{0, 0xff}, 2, ChaChaNonce{}, {0x72, 0xd5, 0x4d, 0xfb, 0xf1, 0x2e, 0xc4, 0x4b, 0x36, 0x26, 0x92,
                                                      0xdf, 0x94, 0x13, 0x7f, 0x32, 0x8f, 0xea, 0x8d, 0xa7, 0x39, 0x90,
                                                      0x26, 0x5e, 0xc1, 0xbb, 0xbe, 0xa1, 0xae, 0x9a, 0xf0, 0xca, 0x13,
                                                      0xb2, 0x5a, 0xa2, 0x6c, 0xb4, 0xa6, 0x48, 0xcb, 0x9b, 0x9d, 0x1b,
                                                      0xe6, 0x5b, 0x2c, 0x09, 0x24, 0xa6, 0x6c, 0x54, 0xd5, 0x45, 0xec,
                                                      0x1b, 0x73, 0x74, 0xf4, 0x87, 0x2e, 0x99, 0xf0, 0x96}},
    {"A.1 #5",
     RandomKey{},
     0,
     ChaChaNonce{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
     {0xc2, 0xc6, 0x4d, 0x37, 0x8c, 0xd5, 0x36, 0x37, 0x4a, 0xe2, 0x04, 0xb9, 0xef, 0x93, 0x3f, 0xcd,
      0x1a, 0x8b, 0x22, 0x88, 0xb3, 0xdf, 0xa4, 0x96, 0x72, 0xab, 0x76, 0x5b, 0x54, 0xee, 0x27, 0xc7,
      0x8a, 0x97, 0x0e, 0x0e, 0x95, 0x5c, 0x14, 0xf3, 0xa8, 0x8e, 0x74, 0x1b, 0x97, 0xc2, 0x86, 0xf7,
      0x5f, 0x8f, 0xc2, 0x99, 0xe8, 0x14, 0x83, 0x62, 0xfa, 0x19, 0x8a, 0x39, 0x53, 0x1b, 0xed, 0x6d}},
};

TEST(ChaCha20, BlockFunctionMatchesPublishedVectors) {
    for (const auto& v : kBlockVectors) {
        SCOPED_TRACE(v.name);
        // The block function is checked on its own first, so a failure here points at the cipher
        // and a failure further down at the generator's buffering or word order.
        EXPECT_EQ(ChaCha20Block(v.key, v.counter, v.nonce), v.expected);
        // The generator hands out the same block as its first sixteen words.
        ChaChaRandom generator(v.key, v.counter, v.nonce);
        const auto stream = KeystreamBytes(generator, 64);
        // The three-iterator form of std::equal reads as many expected bytes as the stream holds.
        // Both sides are 64 bytes long, so it stays inside the array.
        EXPECT_TRUE(std::equal(stream.begin(), stream.end(), v.expected.begin()));
    }
}

// 114 bytes are one whole block and 50 bytes of the next, so the generator has to step its counter
// from 1 to 2 by itself. Both blocks must come from one refill, because a refill changes the key.
TEST(ChaCha20, KeystreamCrossesBlocksLikeTheEncryptionVector) {
    // RFC 8439 section 2.4.2: ciphertext XOR plaintext is the keystream from block counter 1 on, 114 bytes long.
    const std::string plaintext = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for "
                                  "the future, sunscreen would be it.";
    const std::vector<std::uint8_t> ciphertext = {
        0x6e, 0x2e, 0x35, 0x9a, 0x25, 0x68, 0xf9, 0x80, 0x41, 0xba, 0x07, 0x28, 0xdd, 0x0d, 0x69, 0x81, 0xe9,
        0x7e, 0x7a, 0xec, 0x1d, 0x43, 0x60, 0xc2, 0x0a, 0x27, 0xaf, 0xcc, 0xfd, 0x9f, 0xae, 0x0b, 0xf9, 0x1b,
        0x65, 0xc5, 0x52, 0x47, 0x33, 0xab, 0x8f, 0x59, 0x3d, 0xab, 0xcd, 0x62, 0xb3, 0x57, 0x16, 0x39, 0xd6,
        0x24, 0xe6, 0x51, 0x52, 0xab, 0x8f, 0x53, 0x0c, 0x35, 0x9f, 0x08, 0x61, 0xd8, 0x07, 0xca, 0x0d, 0xbf,
        0x50, 0x0d, 0x6a, 0x61, 0x56, 0xa3, 0x8e, 0x08, 0x8a, 0x22, 0xb6, 0x5e, 0x52, 0xbc, 0x51, 0x4d, 0x16,
        0xcc, 0xf8, 0x06, 0x81, 0x8c, 0xe9, 0x1a, 0xb7, 0x79, 0x37, 0x36, 0x5a, 0xf9, 0x0b, 0xbf, 0x74, 0xa3,
        0x5b, 0xe6, 0xb4, 0x0b, 0x8e, 0xed, 0xf2, 0x78, 0x5e, 0x42, 0x87, 0x4d};
    // Guards the loop, which indexes the plaintext by the ciphertext's length.
    ASSERT_EQ(plaintext.size(), ciphertext.size());
    ChaChaRandom generator(SequentialKey(), 1, ChaChaNonce{0, 0, 0, 0, 0, 0, 0, 0x4a, 0, 0, 0, 0});
    const auto keystream = KeystreamBytes(generator, ciphertext.size());
    for (std::size_t i = 0; i < ciphertext.size(); ++i) {
        // The cast keeps a signed char from being sign-extended before the XOR. First byte: 'L' is
        // 0x4c and the ciphertext has 0x6e, so the keystream must start with 0x22.
        ASSERT_EQ(static_cast<std::uint8_t>(plaintext[i]) ^ keystream[i], ciphertext[i]) << "byte " << i;
    }
}

TEST(ChaCha20, RekeyStartsAtBlockZeroWithZeroNonce) {
    ChaChaRandom generator(SequentialKey());
    // Moves the generator off its starting position and leaves unserved words of the old key
    // behind. If Rekey kept those words or the old counter, the comparisons below would fail.
    generator.Next32();
    generator.Rekey(RandomKey{});
    const auto stream = KeystreamBytes(generator, 128);
    // 128 bytes are exactly two blocks: the first must match the vector for counter 0, the second
    // the one for counter 1.
    EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 64, kBlockVectors[1].expected.begin()));
    EXPECT_TRUE(std::equal(stream.begin() + 64, stream.end(), kBlockVectors[2].expected.begin()));
}

// Without a key and without a registered source, both kinds of draw must throw instead of
// returning predictable numbers.
TEST(ChaCha20, UnkeyedGeneratorRefusesEveryDraw) {
    ChaChaRandom generator;
    EXPECT_FALSE(generator.IsKeyed());
    EXPECT_THROW(generator.Next32(), ERandomSourceError);
    try {
        generator.Below(10);
        FAIL() << "an unkeyed generator drew a number";
    } catch (const ERandomSourceError& e) {
        // The message is compared character for character, so a change of its wording has to be
        // made here as well.
        EXPECT_STREQ(e.what(), "Der sichere Zufallsgenerator des Systems ist nicht verfügbar.");
    }
}

// Fast key erasure: what a copy of the generator's memory taken after some draws gives away.
class KeyErasure : public ::testing::Test {
protected:
    // A block is 16 words of 32 bits, so this is the number of draws one refill serves. The tests
    // derive their positions from it and follow a change of kOutputBlocks.
    static constexpr std::size_t kWordsPerRefill = 16 * ChaChaRandom::kOutputBlocks;

    // The image is taken after the last draw, so drawn holds each word handed out up to that
    // moment and image shows what is left in memory right then. Draws made later by a test are not
    // added to drawn.
    void SetUp() override {
        // Two and a half refills: the capture falls in the middle of a buffer.
        for (std::size_t i = 0; i < 2 * kWordsPerRefill + kWordsPerRefill / 2; ++i) {
            drawn.push_back(generator.Next32());
        }
        image = generator.ImageForTest();
    }

    // Reads the key back out of words 4 to 11 of the ChaCha state, low byte first. Byte 5, for
    // example, is word 4 + 5/4 = 5 shifted right by 8 * (5 % 4) = 8 bits.
    static RandomKey KeyOf(const std::array<std::uint32_t, 16>& state) {
        RandomKey key{};
        for (std::size_t i = 0; i < key.size(); ++i) {
            key[i] = static_cast<std::uint8_t>(state[4 + i / 4] >> (8 * (i % 4)));
        }
        return key;
    }

    // How many drawn words occur among the keystream words of `key` for block counters 0..blocks-1 under `nonce`.
    std::size_t DrawnWordsIn(const RandomKey& key, const ChaChaNonce& nonce, std::uint32_t blocks) const {
        std::size_t found = 0;
        for (std::uint32_t counter = 0; counter < blocks; ++counter) {
            // Calls the block function directly, so the search does not depend on the generator
            // whose behaviour is being tested.
            const Block block = ChaCha20Block(key, counter, nonce);
            for (std::size_t w = 0; w < 16; ++w) {
                std::uint32_t word = 0;
                for (unsigned b = 0; b < 4; ++b) {
                    // Reassembles the word low byte first, the reverse of KeystreamBytes. Widening
                    // to 32 unsigned bits comes before the shift, since a byte of 0x80 or more
                    // shifted by 24 as an int would reach the sign bit.
                    word |= std::uint32_t{block[4 * w + b]} << (8 * b);
                }
                // Adds the number of draws equal to this keystream word, wherever they occurred.
                // Position plays no part, so a leaked word is found even if it was served in
                // another order.
                found += static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), word));
            }
        }
        return found;
    }

    ChaChaRandom generator{SequentialKey()};
    std::vector<std::uint32_t> drawn;
    ChaChaRandom::Image image{};
};

TEST_F(KeyErasure, CapturedKeyRunForwardReproducesNoEarlierDraw) {
    // The detector finds the draws when given the key they came from (the seed key made the first refill).
    ASSERT_EQ(DrawnWordsIn(SequentialKey(), ChaChaNonce{}, ChaChaRandom::kOutputBlocks), kWordsPerRefill);
    // The captured key, run from block 0 past the captured counter, with the captured nonce and with none.
    const RandomKey captured = KeyOf(image.state);
    // If the seed key were still in the state, anyone holding the image could recompute the first
    // refill.
    EXPECT_NE(captured, SequentialKey());
    ChaChaNonce nonce{};
    for (std::size_t i = 0; i < nonce.size(); ++i) {
        // Words 13 to 15 of the state hold the 12 nonce bytes, packed like the key bytes.
        nonce[i] = static_cast<std::uint8_t>(image.state[13 + i / 4] >> (8 * (i % 4)));
    }
    // Word 12 is the block counter. The search starts at block 0 and ends two refills beyond it,
    // so it covers the counters used before the capture as well as some that come after.
    const std::uint32_t pastCounter = image.state[12] + 2 * ChaChaRandom::kOutputBlocks;
    EXPECT_EQ(DrawnWordsIn(captured, nonce, pastCounter), 0u);
    EXPECT_EQ(DrawnWordsIn(captured, ChaChaNonce{}, pastCounter), 0u);
}

TEST_F(KeyErasure, BufferHoldsZerosWhereServedAndNoEarlierDraw) {
    // After two and a half refills, half of the third buffer has been served. This pins the
    // position on which both loops below rely.
    ASSERT_EQ(image.used, kWordsPerRefill / 2);
    for (std::size_t i = 0; i < image.used; ++i) {
        // Each word must be overwritten as it is handed out; otherwise the image would reveal the
        // latest draws without any key.
        ASSERT_EQ(image.buffer[i], 0u) << "served word " << i << " is still in the buffer";
    }
    for (std::size_t i = image.used; i < image.buffer.size(); ++i) {
        // Words still waiting must not repeat a past draw, which would show that an older buffer
        // had survived in part.
        ASSERT_EQ(std::count(drawn.begin(), drawn.end(), image.buffer[i]), 0) << "buffer word " << i;
    }
    // The buffer's unserved words are the next draws.
    for (std::size_t i = image.used; i < image.buffer.size(); ++i) {
        // Shows that the image is the generator's real state and not a blank copy: continuing to
        // draw yields the same words in the same order. The image itself is a separate copy and
        // stays unchanged meanwhile.
        ASSERT_EQ(generator.Next32(), image.buffer[i]);
    }
}

// Rebuilds three refills by hand from the block function. With B output blocks, counters 0 to B-1
// give the first output, block B gives the next key, and the second output starts at counter B+1
// under that key.
TEST(ChaCha20, EachRefillIsKeyedFromTheBlockAfterThePreviousOne) {
    // The generator's words against the block function: kOutputBlocks blocks of the seed key, then the same from the
    // key made of the first 32 bytes of the seed key's next block, with the counter running on past that block.
    const RandomKey seed = SequentialKey();
    ChaChaRandom generator(seed);
    std::vector<std::uint8_t> expected;
    RandomKey key = seed;
    std::uint32_t counter = 0;
    for (int refill = 0; refill < 3; ++refill) {
        for (unsigned b = 0; b < ChaChaRandom::kOutputBlocks; ++b, ++counter) {
            const Block block = ChaCha20Block(key, counter, ChaChaNonce{});
            expected.insert(expected.end(), block.begin(), block.end());
        }
        // This block is computed with the old key before the key is replaced, and it never enters
        // the expected output. The increment uses up its counter, so the next refill does not
        // start on the same number.
        const Block next = ChaCha20Block(key, counter++, ChaChaNonce{});
        // Takes half of the 64-byte block as the new key; the other half is not used. Neither
        // counter nor nonce is reset.
        std::copy(next.begin(), next.begin() + 32, key.begin());
    }
    // Comparing whole vectors also makes the two refill boundaries part of the check, where a lost
    // or repeated word would shift the remaining bytes.
    EXPECT_EQ(KeystreamBytes(generator, expected.size()), expected);
}

// Readers for the seeding at the first draw; each counts its calls.
int readsOfGoodSource = 0;
int readsOfBrokenSource = 0;
// The source is passed as a plain function pointer and has no object to keep a count in, so the
// counter lives at namespace scope and each test resets it first.
bool GoodSource(RandomKey& key) {
    ++readsOfGoodSource;
    key = SequentialKey();
    return true;
}
// Reports failure and leaves the key argument as it was; the generator must go by the return
// value.
bool BrokenSource(RandomKey&) {
    ++readsOfBrokenSource;
    return false;
}

TEST(ChaChaRandomKeyAtFirstDraw, TheFirstDrawKeysOnceFromTheSource) {
    readsOfGoodSource = 0;
    ChaChaRandom generator;
    generator.KeyAtFirstDraw(&GoodSource);
    EXPECT_FALSE(generator.IsKeyed());
    // Registering the source must not read it; reading is put off until a number is needed.
    EXPECT_EQ(readsOfGoodSource, 0);
    // The first draw is the seed key's first word; three refills later the source was still read only once.
    EXPECT_EQ(generator.Next32(), ChaChaRandom(SequentialKey()).Next32());
    // Enough calls to go through several refills. These must take their new key from the
    // generator's own stream, which is why the read count stays at one.
    for (int i = 0; i < 3 * 16 * static_cast<int>(ChaChaRandom::kOutputBlocks); ++i) {
        generator.Below(94);
    }
    EXPECT_TRUE(generator.IsKeyed());
    EXPECT_EQ(readsOfGoodSource, 1);
}

TEST(ChaChaRandomKeyAtFirstDraw, ABrokenSourceLeavesEveryDrawRefused) {
    readsOfBrokenSource = 0;
    ChaChaRandom generator;
    generator.KeyAtFirstDraw(&BrokenSource);
    EXPECT_THROW(generator.Below(10), ERandomSourceError);
    // The second draw is refused as well, and the count of one below shows that the failed source
    // is not asked again.
    EXPECT_THROW(generator.Next32(), ERandomSourceError);
    EXPECT_FALSE(generator.IsKeyed());
    EXPECT_EQ(readsOfBrokenSource, 1);
}

// Upper critical value of chi-square with `df` degrees of freedom at p = 0.0001 (Wilson-Hilferty). The key is
// fixed, so the statistic is the same on every run; the margin only has to hold for that one sample.
double ChiSquareCritical(double df) {
    const double z = 3.719;
    const double a = 2.0 / (9.0 * df);
    // For df = 1, a is 0.2222 and the limit about 16.2; for df = 15, a is 0.0148 and the limit
    // about 44.6. These are the limits for n = 2 and for the sixteen slices below.
    return df * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

// Sums the squared deviation of each bucket, divided by the expected count, which is the same for
// all buckets and must not be zero. Counts of 2100 and 1900 with 2000 expected give 5 + 5 = 10,
// below the limit of about 16.2 for two buckets.
double ChiSquare(const std::vector<std::uint64_t>& counts, double expected) {
    double sum = 0;
    for (const auto c : counts) {
        const double d = static_cast<double>(c) - expected;
        sum += d * d / expected;
    }
    return sum;
}

TEST(ChaChaRandomBelow, SmallRangesAreInBoundsAndUniform) {
    ChaChaRandom generator(SequentialKey());
    for (const std::uint32_t n : {2u, 6u, 20u, 56u, 94u, 1000u}) {
        SCOPED_TRACE(n);
        // The number of draws grows with n, so each value is expected 2000 times whether n is 2 or
        // 1000, and the last range takes two million draws.
        const std::uint64_t perValue = 2000;
        std::vector<std::uint64_t> counts(n);
        for (std::uint64_t i = 0; i < perValue * n; ++i) {
            const std::uint32_t v = generator.Below(n);
            // Has to stay ahead of the increment: v is the index into counts, and the ASSERT
            // leaves the test before an out-of-range value could write past the vector.
            ASSERT_LT(v, n);
            ++counts[v];
        }
        // The counts add up to a fixed total, which leaves n - 1 degrees of freedom.
        EXPECT_LT(ChiSquare(counts, static_cast<double>(perValue)), ChiSquareCritical(n - 1.0));
    }
}

TEST(ChaChaRandomBelow, OneAlwaysGivesZero) {
    ChaChaRandom generator(SequentialKey());
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(generator.Below(1), 0u);
    }
}

TEST(ChaChaRandomBelow, WideRangesHaveNoModuloBias) {
    // For these n a plain "x % n" makes the low part of the range up to twice as likely as the rest; sixteen equal
    // slices of the range show that at once.
    ChaChaRandom generator(SequentialKey());
    // With n = 0xC0000000, "x % n" would map the top quarter of the 32-bit values onto the lowest
    // third of the range. Slices 0 to 4 would then get about 15000 draws each and the upper ones
    // about 7500, instead of 10000 everywhere.
    for (const std::uint32_t n : {0x80000001u, 0xC0000000u, 0xAAAAAAABu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        const int slices = 16;
        const std::uint64_t draws = 160000;
        std::vector<std::uint64_t> counts(slices);
        for (std::uint64_t i = 0; i < draws; ++i) {
            const std::uint32_t v = generator.Below(n);
            ASSERT_LT(v, n);
            // The product needs 64 bits, since v * 16 does not fit in 32 for large v. As v is
            // below n, the index stays at 15 or less: v = 0x80000000 with n = 0x80000001 gives
            // 15.99, cut to 15.
            ++counts[std::uint64_t{v} * slices / n];
        }
        EXPECT_LT(ChiSquare(counts, static_cast<double>(draws) / slices), ChiSquareCritical(slices - 1.0));
    }
}

TEST(ChaChaRandomBelow, ZeroIsRejected) {
    ChaChaRandom generator(SequentialKey());
    // No value lies below 0, so the call must report the bad argument instead of dividing by it or
    // looping.
    EXPECT_THROW(generator.Below(0), std::invalid_argument);
}

TEST(ProcessRandom, SeedingKeysTheSharedGenerator) {
    // The generator is shared by the whole process, and another test may have seeded it already,
    // depending on run order and filters. The refusal can be checked only while it is still
    // unkeyed.
    if (!ProcessRandom().IsKeyed()) {
        EXPECT_THROW(RandomBelow(5), ERandomSourceError);
    }
    SeedRandom();
    // Stops the test if seeding failed, as each RandomBelow after it would throw.
    ASSERT_TRUE(ProcessRandom().IsKeyed());
    for (int i = 0; i < 100; ++i) {
        EXPECT_LT(RandomBelow(5), 5u);
    }
}

TEST(ProcessRandom, SecureSourceFillsTheWholeKey) {
    RandomKey first{};
    RandomKey second{};
    ASSERT_TRUE(ReadSecureRandom(first));
    ASSERT_TRUE(ReadSecureRandom(second));
    // Two reads that agree in all 32 bytes would mean that the source repeats itself or did not
    // write to the key.
    EXPECT_NE(first, second);
    EXPECT_NE(first, RandomKey{});
    // A short read would leave the tail at zero; 8 zero bytes at the end happen by chance with p = 2^-64.
    EXPECT_FALSE(std::all_of(first.end() - 8, first.end(), [](std::uint8_t b) { return b == 0; }));
}

// Answers each draw with a fixed choice and records the n it was asked for.
class ScriptedSource final : public RandomSource {
public:
    enum class Answer { Lowest, Highest };
    explicit ScriptedSource(Answer answer) : answer_(answer) {}
    // Returns one end of the range 0 to n - 1, so a caller's mapping can be checked at its limits
    // without waiting for chance. It expects n to be at least 1.
    std::uint32_t Below(std::uint32_t n) override {
        asked.push_back(n);
        return answer_ == Answer::Lowest ? 0 : n - 1;
    }
    // One entry per draw, in order, so a test can check how often a source was asked as well as
    // with which n.
    std::vector<std::uint32_t> asked;

private:
    Answer answer_;
};

// width is hi - lo + 1, both ends included: -5 to 5 makes 11. It is unsigned because the widest
// cases go beyond the signed 32-bit range.
struct RangeCase {
    std::int32_t lo;
    std::int32_t hi;
    std::uint32_t width;
};

TEST(RandomRange, AsksForTheInclusiveWidthAndReachesBothEnds) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const RangeCase cases[] = {
        {7, 7, 1},
        {1, 56, 56},
        {0, 93, 94},
        {-5, 5, 11},
        {kMax - 1, kMax, 2},
        {kMin, kMin + 3, 4},
        {kMin, -1, 0x80000000u},
        {kMin + 1, kMax, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        ScriptedSource low(ScriptedSource::Answer::Lowest);
        ScriptedSource high(ScriptedSource::Answer::Highest);
        EXPECT_EQ(RandomRange(low, c.lo, c.hi), c.lo);
        // In the widest case the source answers 0xFFFFFFFE, and -2147483647 + 4294967294 must give
        // 2147483647. The offset does not fit a signed 32-bit integer, so the addition may not be
        // done in one.
        EXPECT_EQ(RandomRange(high, c.lo, c.hi), c.hi);
        // Comparing the whole vector demands exactly one draw, even for 7..7 with width 1. The
        // braces build a vector with the single element c.width, not one of that length.
        EXPECT_EQ(low.asked, std::vector<std::uint32_t>{c.width});
    }
}

TEST(RandomRange, SingleValueRangeAlwaysYieldsIt) {
    ChaChaRandom generator(RandomKey{1});
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(RandomRange(generator, 7, 7), 7);
    }
}

TEST(RandomRange, OneToNCoversEveryValueAndNothingElse) {
    ChaChaRandom generator(RandomKey{2});
    for (const std::int32_t n : {1, 2, 6, 20, 56, 94}) {
        SCOPED_TRACE(n);
        std::set<std::int32_t> seen;
        // With 100 * n draws the chance of missing a particular value is about e^-100, and the
        // fixed key makes the outcome the same on each run.
        for (int i = 0; i < 100 * n; ++i) {
            const std::int32_t v = RandomRange(generator, 1, n);
            ASSERT_GE(v, 1);
            ASSERT_LE(v, n);
            seen.insert(v);
        }
        // The bounds checks above allow only 1 to n, so n distinct values mean that each of them
        // came up.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(n));
    }
}

TEST(RandomRange, RangesWithoutAValidWidthAreRejected) {
    ChaChaRandom generator(RandomKey{3});
    // Reversed bounds must throw and not be swapped or wrapped to a huge width.
    EXPECT_THROW(RandomRange(generator, 5, 4), std::invalid_argument);
    // hi - lo + 1 = 2^32 does not fit the 32-bit draw.
    EXPECT_THROW(
        RandomRange(generator, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()),
        std::invalid_argument);
}

TEST(RandomRange, ProcessGeneratorDrawsOnceSeeded) {
    // Seeds here again so that this test also passes when run alone. The two-argument RandomRange
    // takes no source and needs the shared generator keyed.
    SeedRandom();
    for (int i = 0; i < 100; ++i) {
        const std::int32_t v = RandomRange(1, 6);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 6);
    }
}

} // namespace
} // namespace sigilbox
