// The PE checksum on small built images, against a one's-complement sum written the other way round (all words
// first, one fold at the end).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "util/PeChecksum.h"

namespace sigilbox {
namespace {

constexpr std::size_t kPeHeader = 0x40;
// 24 is the signature (4) and the file header (20), 64 the place of CheckSum in the optional
// header, the same for PE32 and PE32+; the sum is 0x98.
constexpr std::size_t kField = kPeHeader + 24 + 64;

// "MZ", e_lfanew, "PE\0\0" and the rest of the file filled with `fill`, `size` bytes in all.
std::vector<std::uint8_t> MakeImage(std::size_t size, std::uint8_t fill, std::size_t peHeader = kPeHeader) {
    // Needs a size of at least 0x40, as the writes up to 0x3f are not checked. peHeader may lie
    // outside the image: e_lfanew still names it, but no signature is written.
    std::vector<std::uint8_t> image(size, fill);
    image[0] = 'M';
    image[1] = 'Z';
    for (unsigned b = 0; b < 4; ++b) {
        image[0x3c + b] = static_cast<std::uint8_t>(peHeader >> (8 * b));
    }
    if (peHeader + 4 <= size) {
        image[peHeader] = 'P';
        image[peHeader + 1] = 'E';
        image[peHeader + 2] = 0;
        image[peHeader + 3] = 0;
    }
    return image;
}

std::uint32_t ReferenceChecksum(std::vector<std::uint8_t> image, std::size_t field) {
    // Taken before the padding: an image of 0x401 bytes adds 0x401, not 0x402.
    const std::size_t length = image.size();
    for (std::size_t i = field; i < field + 4; ++i) {
        image[i] = 0;
    }
    // A last odd byte counts as the low half of a word whose high half is zero.
    if (image.size() % 2 != 0) {
        image.push_back(0);
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) {
        sum += image[i] | image[i + 1] << 8;
    }
    // One fold can leave a new carry: 0x1ffff becomes 0x10000 and only then 1. The length is added
    // afterwards and is not folded.
    while (sum > 0xffff) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint32_t>(sum + length);
}

// Stores little-endian at a given offset, so the tests also use it for the time stamp. The four
// bytes must lie inside the image.
void PutField(std::vector<std::uint8_t>& image, std::size_t field, std::uint32_t value) {
    for (unsigned b = 0; b < 4; ++b) {
        image[field + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
}

// Does without ReferenceChecksum, so a mistake shared by both sums would show. Nothing carries
// here: the words give 0x9fdd, and the length makes it 0xa07d.
TEST(PeChecksum, HandComputedImage) {
    // Words: "MZ" 0x5a4d, e_lfanew 0x0040, "PE" 0x4550, the rest zero; plus the length 0xa0.
    const auto image = MakeImage(0xa0, 0);
    EXPECT_EQ(PeChecksumFieldOffset(image), kField);
    EXPECT_EQ(ComputePeChecksum(image), 0x5a4du + 0x0040u + 0x4550u + 0xa0u);
}

struct ImageCase {
    const char* name;
    std::size_t size;
    std::uint8_t fill;
    std::uint32_t fieldValue;
    std::size_t peHeader;
};

TEST(PeChecksum, MatchesReferenceSum) {
    // The sizes aim at edges: kField + 4 is the smallest image that holds the field; 0x407 and
    // kField + 7 both leave seven bytes after a multiple of eight, and in the second the field
    // itself is among them. With 0x80 bytes two words of 0x8080 add up to 0x10100, a carry. An
    // e_lfanew of 0x41 puts the field at 0x99, across three words.
    const ImageCase cases[] = {
        {"even length", 0x400, 0x5a, 0, kPeHeader},
        {"odd length: last byte is a word of its own", 0x401, 0x5a, 0, kPeHeader},
        {"garbage in the field is ignored", 0x400, 0x5a, 0xdeadbeef, kPeHeader},
        {"all ones: a carry out of every word", 0x10001, 0xff, 0xffffffff, kPeHeader},
        {"0x80 bytes: carries every other word", 0x3001, 0x80, 0x12345678, kPeHeader},
        {"field ends at the last byte", kField + 4, 0x11, 0x01020304, kPeHeader},
        {"odd e_lfanew: field straddles words", 0x200, 0xa5, 0xcafef00d, 0x41},
        {"seven bytes after the last eight", 0x407, 0x3c, 0x0badf00d, kPeHeader},
        {"field in the last eight bytes", kField + 7, 0xc3, 0x55aa55aa, kPeHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage(c.size, c.fill, c.peHeader);
        const std::size_t field = c.peHeader + 24 + 64;
        PutField(image, field, c.fieldValue);
        ASSERT_EQ(PeChecksumFieldOffset(image), field);
        EXPECT_EQ(ComputePeChecksum(image), ReferenceChecksum(image, field));
        EXPECT_EQ(ReadPeChecksumField(image), c.fieldValue);
    }
}

TEST(PeChecksum, MatchesReferenceSumOnVariedBytes) {
    // Different bytes everywhere: a wrong byte order or a misplaced word shows (a uniform fill would hide both).
    for (const std::size_t size : {std::size_t{0x1000}, std::size_t{0x1003}, std::size_t{0x1006}}) {
        SCOPED_TRACE(size);
        auto image = MakeImage(size, 0);
        // Starts behind the signature to keep "MZ", e_lfanew and "PE" intact. The factor 37 is
        // odd, so the 256 bytes of a block all differ, and the i >> 8 term keeps the next block
        // from repeating them.
        for (std::size_t i = kPeHeader + 4; i < size; ++i) {
            image[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8) * 11 + 5);
        }
        EXPECT_EQ(ComputePeChecksum(image), ReferenceChecksum(image, kField));
    }
}

TEST(PeChecksum, WriteStoresTheValueThatVerifies) {
    for (const std::size_t size : {std::size_t{0x400}, std::size_t{0x401}}) {
        SCOPED_TRACE(size);
        auto image = MakeImage(size, 0xc3);
        PutField(image, kField, 0xdeadbeef);
        // The field counts as zero in the sum, so the value is the same with garbage in it and
        // after the write.
        const auto before = ComputePeChecksum(image);
        const auto written = WritePeChecksum(image);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written, before);
        EXPECT_EQ(ReadPeChecksumField(image), written);
        EXPECT_EQ(ComputePeChecksum(image), written);
    }
}

TEST(PeChecksum, MalformedHeadersGiveNothing) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
    };
    auto noMz = MakeImage(0x400, 0);
    noMz[1] = 'X';
    auto noPe = MakeImage(0x400, 0);
    noPe[kPeHeader + 1] = 'F';
    // In 32 bits 0xfffffff0 + 24 + 64 wraps to 0x48, an offset inside the file, so the bounds
    // check must not wrap.
    auto hugeLfanew = MakeImage(0x400, 0, 0xfffffff0u);
    const Case cases[] = {
        {"empty", {}},
        {"shorter than e_lfanew", std::vector<std::uint8_t>{'M', 'Z', 0, 0}},
        {"no MZ", noMz},
        {"no PE signature", noPe},
        {"e_lfanew past the end", MakeImage(0x400, 0, 0x400)},
        {"e_lfanew near 2^32", hugeLfanew},
        {"field one byte short", MakeImage(kField + 3, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeChecksumFieldOffset(c.image), std::nullopt);
        EXPECT_EQ(ComputePeChecksum(c.image), std::nullopt);
        EXPECT_EQ(ReadPeChecksumField(c.image), std::nullopt);
        // The stamp itself would fit in the image that is one byte short, but the stamp functions
        // need the whole checksum field to be there as well.
        EXPECT_EQ(ReadPeLinkStamp(c.image), std::nullopt);
        auto copy = c.image;
        EXPECT_EQ(WritePeChecksum(copy), std::nullopt);
        EXPECT_FALSE(WritePeLinkStamp(copy, 0x12345678));
        // A refused write leaves every byte as it was.
        EXPECT_EQ(copy, c.image);
    }
}

TEST(PeChecksum, LinkStampIsTheFileHeaderTimeDateStampAndChangesNothingElse) {
    auto image = MakeImage(0x400, 0x11);
    // Behind the signature (4 bytes), Machine (2) and NumberOfSections (2).
    PutField(image, kPeHeader + 8, 0x6b20e602);
    EXPECT_EQ(ReadPeLinkStamp(image), 0x6b20e602u);

    auto restamped = image;
    ASSERT_TRUE(WritePeLinkStamp(restamped, 0x5f5e1000));
    EXPECT_EQ(ReadPeLinkStamp(restamped), 0x5f5e1000u);
    auto expected = image;
    PutField(expected, kPeHeader + 8, 0x5f5e1000);
    // Comparing whole images shows that the stale checksum field, too, was left alone.
    EXPECT_EQ(restamped, expected);
    // The checksum covers the stamp: written after the stamp, it matches the file again.
    ASSERT_TRUE(WritePeChecksum(restamped).has_value());
    EXPECT_EQ(ReadPeChecksumField(restamped), ComputePeChecksum(restamped));
}

} // namespace
} // namespace sigilbox
