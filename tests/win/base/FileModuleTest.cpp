// Whole-file reading with its size cap and sharing, the module path and resource bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/File_win.h"
#include "base/Handles_win.h"
#include "base/Module_win.h"
#include "base/PathName.h"

namespace sigilbox {
namespace {

// Checks whole-file reads against a real file in the temporary folder, then module paths and
// resource bytes against what Windows itself reports. The fixture only chooses the path; each test
// creates the file through Write, and TearDown deletes it. The module tests need no file and use
// the running executable and system libraries already loaded into the process.
class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, folder);
        // GetTempPathW returns the folder with a trailing backslash, so the file name can be
        // appended directly.
        path_ = std::wstring(folder) + L"sigilbox-whole-file-test.bin";
    }
    // The result is ignored because a test may have deleted the file already. Handles opened in a
    // test body are closed by now, as its locals are destroyed before TearDown runs.
    void TearDown() override { DeleteFileW(path_.c_str()); }
    void Write(const std::string& content) {
        // CREATE_ALWAYS replaces a leftover from an earlier run. Nothing is shared, but the handle
        // closes on return, so the read that follows can open the file.
        const UniqueFile file(
            CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    }
    std::wstring path_;
};

TEST_F(WholeFileTest, ReadsUpToTheCapAndRefusesBeyondIt) {
    // The explicit length of 16 keeps the text after the embedded zero, where a plain literal
    // conversion would stop.
    const std::string content("line 1\r\n\0binary\xFF", 16);
    Write(content);
    const struct {
        std::uint64_t cap;
        // The cap is inclusive: 16 bytes pass a cap of 16 and fail one of 15. A refused file has
        // no content but is not reported as missing.
        bool read;
    } cases[] = {{1024, true}, {content.size(), true}, {content.size() - 1, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        const WholeFile file = ReadWholeFile(path_, c.cap);
        EXPECT_FALSE(file.missing);
        ASSERT_EQ(file.content.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(*file.content, content);
        }
    }
}

TEST_F(WholeFileTest, AnEmptyFileIsEmptyContentAndAMissingOneSaysSo) {
    Write("");
    // Zero bytes fit a cap of 0, so this must give present but empty content.
    const WholeFile empty = ReadWholeFile(path_, 0);
    ASSERT_TRUE(empty.content.has_value());
    EXPECT_TRUE(empty.content->empty());

    DeleteFileW(path_.c_str());
    const WholeFile missing = ReadWholeFile(path_, 1024);
    EXPECT_FALSE(missing.content.has_value());
    EXPECT_TRUE(missing.missing);
}

TEST_F(WholeFileTest, TheSharingAskedForDecidesWhetherAWriterMayHoldTheFile) {
    Write("picture");
    // The writer shares reading and writing, so whether a later open succeeds depends on what the
    // reader shares. A reader that offers only FILE_SHARE_READ conflicts with the write access
    // already held.
    const UniqueFile writer(CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_FALSE(ReadWholeFile(path_, 1024, FILE_SHARE_READ).content.has_value());
    EXPECT_FALSE(ReadWholeFile(path_, 1024, FILE_SHARE_READ).missing) << "held open is not missing";
    EXPECT_EQ(ReadWholeFile(path_, 1024, FILE_SHARE_READ | FILE_SHARE_WRITE).content, "picture");
}

TEST(Module, PathOfTheExecutableAndOfALoadedLibrary) {
    wchar_t expected[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, expected, 4096);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(ModulePath(), std::wstring(expected, length));
    // A null name yields the executable's own handle, so both calls must give the same path.
    EXPECT_EQ(ModulePath(GetModuleHandleW(nullptr)), ModulePath());

    const std::wstring kernel = FileNameOf(ModulePath(GetModuleHandleW(L"kernel32.dll")));
    // The comparison ignores case, since the loader may report the name in capitals; -1 marks a
    // zero-terminated string.
    EXPECT_EQ(CompareStringOrdinal(kernel.c_str(), -1, L"kernel32.dll", -1, TRUE), CSTR_EQUAL);
}

TEST(Module, ResourceBytesOfAPresentAndAMissingResource) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    ASSERT_NE(user32, nullptr);
    // Every system DLL carries its version record as resource 1 of RT_VERSION; it starts with its own length.
    const auto version = ResourceBytes(RT_VERSION, MAKEINTRESOURCEW(1), user32);
    ASSERT_TRUE(version.has_value());
    ASSERT_GE(version->size(), 2u);
    // The length is a little-endian 16-bit number: bytes A0 03 give 0x03A0, or 928. The casts stop
    // a byte of 0x80 or more from being sign-extended.
    const auto recordLength = static_cast<std::size_t>(static_cast<unsigned char>((*version)[0]) |
                                                       static_cast<unsigned char>((*version)[1]) << 8);
    EXPECT_LE(recordLength, version->size());
    EXPECT_FALSE(ResourceBytes(RT_RCDATA, L"NO_SUCH_RESOURCE").has_value());
    // The type exists in this library but the id does not, so the lookup has to fail on the name.
    EXPECT_FALSE(ResourceBytes(RT_VERSION, MAKEINTRESOURCEW(77), user32).has_value());
}

} // namespace
} // namespace sigilbox
