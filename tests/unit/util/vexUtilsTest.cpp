// The Windows version tests.
#include <gtest/gtest.h>

#include <cstdint>

#include "util/vexUtils.h"

namespace sigilbox {
namespace {

// The first field of version is the platform id, the second the major version; system serves as a
// label for failures.
struct VersionCase {
    const char* system;
    WindowsVersionData version;
    bool nt;
    bool win2000OrLater;
};

// Platform id 2 alone counts as NT, and Windows 2000 or later needs major 5 or more besides. The
// rows {1, 5} and {3, 10} catch a test that looks at the major version alone.
TEST(WindowsVersion, TestsFollowPlatformIdAndMajorVersion) {
    const VersionCase cases[] = {
        {"Win32s", {0, 3}, false, false},
        {"Windows 95/98/Me", {1, 4}, false, false},
        {"95 family reporting a high major", {1, 5}, false, false},
        {"Windows NT 4.0", {2, 4}, true, false},
        {"Windows 2000", {2, 5}, true, true},
        {"Windows XP (5.1 reports major 5)", {2, 5}, true, true},
        {"Vista / 7", {2, 6}, true, true},
        {"Windows 10", {2, 10}, true, true},
        {"unknown platform 3", {3, 10}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        EXPECT_EQ(IsWinNT(c.version), c.nt);
        EXPECT_EQ(IsWin2000OrLater(c.version), c.win2000OrLater);
    }
}

} // namespace
} // namespace sigilbox
