// The little-endian reader every binary parser uses: a field is read only when all its bytes lie in the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>

#include "base/Bytes.h"

namespace sigilbox {
namespace {

TEST(LittleEndianReader, ReadsInsideTheBufferOnly) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    EXPECT_EQ(ReadLe16(bytes, 0), 0x0201u);
    EXPECT_EQ(ReadLe32(bytes, 5), 0x09080706u);
    EXPECT_EQ(ReadLe64(bytes, 1), 0x0908070605040302u);
    EXPECT_FALSE(ReadLe32(bytes, 6));
    EXPECT_FALSE(ReadLe64(bytes, 2));
    EXPECT_FALSE(ReadLe16(bytes, std::numeric_limits<std::size_t>::max())); // no wrap-around to the start
    EXPECT_FALSE(ReadLe16(std::span<const std::uint8_t>(), 0));
    EXPECT_EQ(Le32(bytes, 7), 0u);
    EXPECT_EQ(Le16(bytes, 7), 0x0908u);
}

} // namespace
} // namespace sigilbox
