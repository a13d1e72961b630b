// The Info page's version label as the running program shows it: version 1.1.0.21 and the UTC day of the exe's own
// link time in the user's short date format, read from outside the process.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "E2eHarness.h"
#include "ui/ControlIds.h"

namespace sigilbox::e2e {
namespace {

// TimeDateStamp of the PE file header, read here with nothing of the program's own code.
DWORD LinkStampOf(const std::wstring& exe) {
    UniqueHandle file(CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        throw HarnessError("cannot open " + WideToUtf8(exe));
    }
    char header[4096] = {};
    DWORD got = 0;
    if (!ReadFile(file.get(), header, sizeof(header), &got, nullptr) || got < 64 || header[0] != 'M' ||
        header[1] != 'Z') {
        throw HarnessError("no DOS header in " + WideToUtf8(exe));
    }
    LONG peOffset = 0;
    std::memcpy(&peOffset, header + 60, sizeof(peOffset));
    DWORD stamp = 0;
    if (peOffset < 0 || static_cast<DWORD>(peOffset) + 12 > got || std::memcmp(header + peOffset, "PE\0\0", 4) != 0) {
        throw HarnessError("no PE header in " + WideToUtf8(exe));
    }
    std::memcpy(&stamp, header + peOffset + 8, sizeof(stamp));
    return stamp;
}

// The calendar day of a stamp in UTC, as a German system writes it (dd.MM.yyyy, the test prefix's short date).
std::wstring GermanDateOfStamp(DWORD stamp) {
    const ULONGLONG intervals = (ULONGLONG{stamp} + 11644473600ULL) * 10000000ULL;
    const FILETIME fileTime{static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
    SYSTEMTIME day{};
    if (!FileTimeToSystemTime(&fileTime, &day)) {
        throw HarnessError("FileTimeToSystemTime");
    }
    wchar_t text[16] = {};
    swprintf(text, 16, L"%02u.%02u.%04u", day.wDay, day.wMonth, day.wYear);
    return text;
}

using VersionLabel = AppTest;

TEST_F(VersionLabel, ShowsVersionAndLinkDay) {
    const std::wstring expected = L"Version:1.1.0.21 [" + GermanDateOfStamp(LinkStampOf(SigilboxExePath())) + L"]";
    // The Info page's controls are made right after the window's first paint, not before it.
    ASSERT_TRUE(WaitUntil([&] { return app().FindControl(ids::kLabelVersion) != nullptr; }));
    EXPECT_EQ(WindowText(Control(ids::kLabelVersion)), expected);

    ClickTab(Control(ids::kPageControl), 2);
    ASSERT_TRUE(WaitUntil([&] { return IsVisible(Control(ids::kLabelVersion)); }));
    EXPECT_EQ(WindowText(Control(ids::kLabelVersion)), expected);

    if (const char* dir = std::getenv("SIGILBOX_SCREENS_DIR"); dir != nullptr && *dir != '\0') {
        const std::wstring folder = ToWindowsPath(Utf8ToWide(dir));
        CreateDirectoryW(folder.c_str(), nullptr);
        Settle(Main(), 500ms);
        SaveScreenshot(Main(), folder + L"\\version-label.png");
    }
}

} // namespace
} // namespace sigilbox::e2e
