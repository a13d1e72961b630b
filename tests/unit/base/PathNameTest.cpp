/*
 * Checks that a path is split into folder and name at its last slash or backslash, whichever comes
 * later. A path without a separator has the folder "." and is all name; one that ends in a
 * separator has an empty name.
 */
#include "base/PathName.h"

#include <gtest/gtest.h>

namespace sigilbox {
namespace {

TEST(PathName, SplitsAtTheLastSeparatorOfEitherKind) {
    const struct {
        std::u16string path;
        std::u16string folder;
        std::u16string name;
    } cases[] = {
        {u"C:\\Programme\\Sigilbox\\Sigilbox.exe", u"C:\\Programme\\Sigilbox", u"Sigilbox.exe"},
        {u"C:/mixed\\parts/file.txt", u"C:/mixed\\parts", u"file.txt"},
        {u"\\\\server\\share\\a.b.c", u"\\\\server\\share", u"a.b.c"},
        {u"plain.exe", u".", u"plain.exe"},
        {u"C:\\folder\\", u"C:\\folder", u""},
        {u"", u".", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(FolderOf(c.path), c.folder);
        EXPECT_EQ(FileNameOf(c.path), c.name);
        // The same cases run as wstring too, so both string types must split alike; copying unit
        // by unit is enough for ASCII paths.
        const std::wstring wide(c.path.begin(), c.path.end());
        EXPECT_EQ(FolderOf(wide), std::wstring(c.folder.begin(), c.folder.end()));
        EXPECT_EQ(FileNameOf(wide), std::wstring(c.name.begin(), c.name.end()));
    }
}

} // namespace
} // namespace sigilbox
