// Where the error-report file goes, on a real file system: the file that was written is the one the send attaches.
#include "crash/files/ReportFile_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/File_win.h"

namespace sigilbox::crash {
namespace {

std::string ReadAll(const std::wstring& path) {
    constexpr std::uint64_t kMaxBytes = 1024 * 1024;
    return ReadWholeFile(path, kMaxBytes).content.value_or("");
}

// A program folder and a stand-in for %LOCALAPPDATA% in a scratch folder, removed afterwards.
class ReportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + L"sigilbox-reportfile-" + std::to_wstring(GetCurrentProcessId());
        for (const std::wstring& folder : {root_, root_ + L"\\app", root_ + L"\\local"}) {
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        SetEnvironmentVariableW(L"LOCALAPPDATA", (root_ + L"\\local").c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
        DeleteFileW(Beside().c_str());
        DeleteFileW(InUsersFolder().c_str());
        for (const wchar_t* folder :
             {L"\\local\\Tarnwick\\Sigilbox", L"\\local\\Tarnwick", L"\\local", L"\\app", L""}) {
            RemoveDirectoryW((root_ + folder).c_str());
        }
    }
    std::wstring Exe() const { return root_ + L"\\app\\Sigilbox.exe"; }
    std::wstring Beside() const { return root_ + L"\\app\\bugreport.txt"; }
    std::wstring InUsersFolder() const { return root_ + L"\\local\\Tarnwick\\Sigilbox\\bugreport.txt"; }

    std::wstring root_;
};

TEST_F(ReportFileTest, BesideTheExecutableWhilePossibleThenInTheUsersFolder) {
    ReportFile file(Exe(), L"bugreport.txt");
    EXPECT_EQ(file.Path(), Beside());
    EXPECT_EQ(file.Save("first", L"erster Bericht", true, 100000), 1);
    EXPECT_EQ(file.Path(), Beside());

    // Another program holds the file and shares nothing: the report goes to the user's folder, and Path()
    // follows, so the mail attaches that file.
    HANDLE held = CreateFileW(Beside().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(file.Save("second", L"zweiter Bericht", true, 100000), 1);
    EXPECT_EQ(file.Path(), InUsersFolder());
    EXPECT_NE(ReadAll(InUsersFolder()).find("zweiter Bericht"), std::string::npos);
    CloseHandle(held);

    // The place that worked stays in use for this report: its count goes on there.
    EXPECT_EQ(file.Save("second", L"zweiter Bericht", true, 100000), 2);
    EXPECT_EQ(ReadAll(Beside()).find("zweiter Bericht"), std::string::npos);
}

TEST_F(ReportFileTest, AFileNameThatIsAPathIsNotFollowed) {
    ReportFile file(Exe(), L"..\\bugreport.txt");
    EXPECT_EQ(file.Path(), Beside());
}

} // namespace
} // namespace sigilbox::crash
