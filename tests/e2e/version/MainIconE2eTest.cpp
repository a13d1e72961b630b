// The program icon as the shell reads it from the exe: MAINICON holds a 32-bit image for every size the title bar,
// the taskbar and Explorer ask for at 100 % to 200 % (16, 20, 24, 32, 40, 48, 64) and the 256 pixel one.
#include <cstring>
#include <set>
#include <vector>

#include "E2eHarness.h"
#include "base/Handles_win.h"

namespace sigilbox::e2e {
namespace {

// One entry of a RT_GROUP_ICON resource (GRPICONDIRENTRY, 14 bytes, packed).
struct GroupEntry {
    int width;
    int height;
    int bitsPerPixel;
    WORD iconId;
};

std::vector<GroupEntry> GroupEntriesOf(HMODULE module, const wchar_t* name) {
    HRSRC found = FindResourceW(module, name, RT_GROUP_ICON);
    if (found == nullptr) {
        throw HarnessError("no RT_GROUP_ICON resource of that name");
    }
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    if (bytes == nullptr || size < 6) {
        throw HarnessError("the icon group is shorter than its header");
    }
    WORD count = 0;
    std::memcpy(&count, bytes + 4, sizeof count);
    if (size < 6 + 14u * count) {
        throw HarnessError("the icon group is shorter than its entries");
    }
    std::vector<GroupEntry> entries;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = bytes + 6 + 14 * i;
        WORD bits = 0;
        WORD id = 0;
        std::memcpy(&bits, entry + 6, sizeof bits);
        std::memcpy(&id, entry + 12, sizeof id);
        // 0 stands for 256.
        entries.push_back({entry[0] == 0 ? 256 : entry[0], entry[1] == 0 ? 256 : entry[1], bits, id});
    }
    return entries;
}

TEST(MainIcon, HoldsEverySizeTheShellAsksForIn32Bits) {
    const UniqueModule exe(
        LoadLibraryExW(SigilboxExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(exe) << "cannot load the exe as a data file";
    std::set<int> sizes;
    for (const GroupEntry& entry : GroupEntriesOf(exe.get(), L"MAINICON")) {
        SCOPED_TRACE(entry.width);
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.bitsPerPixel, 32);
        EXPECT_NE(FindResourceW(exe.get(), MAKEINTRESOURCEW(entry.iconId), RT_ICON), nullptr) << "image missing";
        sizes.insert(entry.width);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

} // namespace
} // namespace sigilbox::e2e
