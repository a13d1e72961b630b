// The link time read from PE headers and, behind the fixed placeholder stamp, from the resource directory.
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "VersionCases.h"
#include "util/DosDateTime.h"
#include "util/ExeFile.h"
#include "util/PeImage.h"

namespace sigilbox {
namespace {

using test::Bytes;
using test::kLinkCases;
using test::LinkCase;

TEST(ExeLinkTimestamp, CasesOverMemory) {
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.build();
        MemoryExeFile file(bytes);
        EXPECT_EQ(ReadExeLinkTimestamp(file, DosDateTimeToIntervals), c.expected);
        EXPECT_LE(file.ReadCount(), 4);
    }
}

TEST(ExeFileSemantics, SeekAndReadMirrorTheWindowsApi) {
    const Bytes bytes(100, 0xAB);
    MemoryExeFile file(bytes);
    std::uint8_t buffer[16];
    std::uint32_t got = 99;
    EXPECT_FALSE(file.Seek(-1, SeekOrigin::Begin));
    EXPECT_TRUE(file.Seek(90, SeekOrigin::Begin));
    EXPECT_FALSE(file.Seek(-91, SeekOrigin::Current));
    EXPECT_TRUE(file.Read(buffer, got)); // short, but not an error
    EXPECT_EQ(got, 10u);
    EXPECT_TRUE(file.Seek(1000, SeekOrigin::Current)); // past the end is allowed
    EXPECT_TRUE(file.Read(buffer, got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(file.Seek(0, SeekOrigin::Begin));
    EXPECT_TRUE(ReadExactly(file, buffer));
    EXPECT_TRUE(file.Seek(95, SeekOrigin::Begin));
    EXPECT_FALSE(ReadExactly(file, buffer));
}

} // namespace
} // namespace sigilbox
