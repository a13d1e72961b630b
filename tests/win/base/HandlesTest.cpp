// The owners' empty-value policy: a failed CreateFileW or FindFirstFileW (INVALID_HANDLE_VALUE) is empty and never
// closed, a null-policy owner treats null as empty, and moving hands the one handle on; the scoped acquisitions give
// back what they took.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/Handles_win.h"

namespace sigilbox {
namespace {

std::wstring TempFilePath(const wchar_t* name) {
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder) + name;
}

TEST(Handles, FailedOpensAreEmptyForTheInvalidValuePolicy) {
    const UniqueFile file(
        CreateFileW(L"Z:\\no\\such\\folder\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file);
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle search(FindFirstFileW(L"Z:\\no\\such\\folder\\*", &found));
    EXPECT_FALSE(search);
    EXPECT_FALSE(UniqueFile(nullptr)) << "null never names an open file either";
    EXPECT_EQ(UniqueFile().get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(UniqueKernelHandle().get(), nullptr);
}

TEST(Handles, TheOwnerClosesItsFileOnceAndMovesItOn) {
    const std::wstring path = TempFilePath(L"sigilbox-handles-test.txt");
    UniqueFile first(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(first);
    const HANDLE raw = first.get();
    UniqueFile second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    // Opened without sharing: a second open fails while the owner holds it, and succeeds once it has closed it.
    EXPECT_FALSE(UniqueFile(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    second.reset();
    EXPECT_TRUE(UniqueFile(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    DeleteFileW(path.c_str());
}

TEST(Handles, ASnapshotOwnerWalksTheProcessList) {
    const UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    ASSERT_TRUE(snapshot);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool foundSelf = false;
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        foundSelf = foundSelf || entry.th32ProcessID == GetCurrentProcessId();
    }
    EXPECT_TRUE(foundSelf);
}


// Each scoped acquisition gives back what it took on scope exit, and gives back nothing it failed to take.
TEST(ScopedAcquisitions, RestoreTheDeviceContextAndUnlockTheMemory) {
    const UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const HGDIOBJ originalFont = GetCurrentObject(dc.get(), OBJ_FONT);
    const HGDIOBJ font = GetStockObject(ANSI_FIXED_FONT);
    ASSERT_NE(font, originalFont);
    SetBkMode(dc.get(), OPAQUE);
    {
        const ScopedSaveDc saved(dc.get());
        const ScopedSelect select(dc.get(), font);
        SetBkMode(dc.get(), TRANSPARENT);
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), font);
    }
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), originalFont);
    EXPECT_EQ(GetBkMode(dc.get()), OPAQUE);
    {
        const ScopedSelect failed(dc.get(), nullptr); // selects nothing, so nothing is selected back
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), originalFont);
    }

    const UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, 16));
    ASSERT_TRUE(memory);
    {
        const ScopedGlobalLock lock(memory.get());
        EXPECT_NE(lock.get(), nullptr);
        EXPECT_EQ(GlobalFlags(memory.get()) & GMEM_LOCKCOUNT, 1U);
    }
    EXPECT_EQ(GlobalFlags(memory.get()) & GMEM_LOCKCOUNT, 0U);
    const ScopedWindowDc screen(nullptr);
    EXPECT_NE(screen.get(), nullptr);
}

} // namespace
} // namespace sigilbox
