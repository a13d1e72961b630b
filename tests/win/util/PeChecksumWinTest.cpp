// Our checksum against the system's own (imagehlp) on a real linked image: this test program.
#include <windows.h>

#include <imagehlp.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "util/PeChecksum.h"

namespace sigilbox {
namespace {

TEST(PeChecksum, AgreesWithImagehlpOnALinkedExe) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD stored = 0;
    DWORD computed = 0;
    ASSERT_EQ(MapFileAndCheckSumW(path, &stored, &computed), static_cast<DWORD>(CHECKSUM_SUCCESS));

    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(ComputePeChecksum(image), computed);
    EXPECT_EQ(ReadPeChecksumField(image), stored);
    // GNU ld fills the field in at link time.
    EXPECT_EQ(stored, computed);
}

} // namespace
} // namespace sigilbox
