// The Windows side of the system helpers, run under Wine: the secure random source, seeding, the hand cursor and
// handing an address to the shell.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "toolkit/Screen.h"
#include "util/Random.h"
#include "util/VexInternet.h"
#include "util/vexUtils.h"

namespace sigilbox {
namespace {

TEST(SecureRandom, TwoReadsGiveDifferentFullKeys) {
    RandomKey first{};
    RandomKey second{};
    ASSERT_TRUE(ReadSecureRandom(first));
    ASSERT_TRUE(ReadSecureRandom(second));
    EXPECT_NE(first, second);
    EXPECT_NE(first, RandomKey{});
}

std::array<std::uint32_t, 8> DrawEight() {
    std::array<std::uint32_t, 8> values{};
    for (auto& v : values) {
        v = ProcessRandom().Next32();
    }
    return values;
}

TEST(SecureRandom, EachSeedingStartsANewSequence) {
    // Two starts of the program seed once each; seeding twice in one process stands in for them.
    SeedRandom();
    ASSERT_TRUE(ProcessRandom().IsKeyed());
    const auto firstStart = DrawEight();
    SeedRandom();
    const auto secondStart = DrawEight();
    EXPECT_NE(firstStart, secondStart);
}

struct HandCase {
    const char* system;
    WindowsVersionData version;
    bool installsSystemHand;
};

TEST(FixHandCursor, InstallsTheSystemHandFromWindows2000On) {
    const HCURSOR systemHand = LoadCursorW(nullptr, IDC_HAND);
    ASSERT_NE(systemHand, nullptr);
    const HandCase cases[] = {
        {"Windows 95 family", {1, 4}, false}, {"Windows NT 4.0", {2, 4}, false}, {"Windows 2000", {2, 5}, true},
        {"Windows XP", {2, 5}, true},         {"Windows 10", {2, 10}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        TScreen screen;
        const HCURSOR ownHand = screen.Cursor(CursorKind::HandPoint);
        const HCURSOR arrow = screen.Cursor(CursorKind::Arrow);
        ASSERT_NE(ownHand, systemHand) << "the toolkit's own picture must differ for this test to mean anything";
        FixHandCursor(c.version, screen);
        EXPECT_EQ(screen.Cursor(CursorKind::HandPoint), c.installsSystemHand ? systemHand : ownHand);
        EXPECT_EQ(screen.Cursor(CursorKind::Arrow), arrow);
    }
}

TEST(InitializeVexUtils, SeedsAndInstallsTheHandOnThisSystem) {
    // Wine reports an NT system of version 6 or later, as every system the program runs on today does.
    ASSERT_TRUE(IsWin2000OrLater());
    SetHandCursorInstaller(&FixScreenHandCursor); // as the program does before it
    InitializeVexUtils();
    EXPECT_LT(RandomBelow(6), 6u);
    EXPECT_TRUE(ProcessRandom().IsKeyed());
    EXPECT_EQ(Screen().Cursor(CursorKind::HandPoint), LoadCursorW(nullptr, IDC_HAND));
}

// No exception may leave an EnumWindows callback: a failed insert ends the enumeration instead.
BOOL CALLBACK CollectVisibleWindow(HWND hwnd, LPARAM param) noexcept {
    try {
        if (IsWindowVisible(hwnd)) {
            reinterpret_cast<std::set<HWND>*>(param)->insert(hwnd);
        }
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

std::set<HWND> VisibleTopLevelWindows() {
    std::set<HWND> windows;
    EnumWindows(CollectVisibleWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

TEST(OpenUrl, AddressWithoutHandlerReturnsQuietly) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto before = VisibleTopLevelWindows();
    // The shell runs on a thread of its own: a message box would block it, and the test must still see and close
    // that box instead of hanging.
    std::atomic<bool> returned{false};
    std::thread caller([&returned] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        OpenUrl(u"sigilbox-nohandler://x");
        CoUninitialize();
        returned = true;
    });
    std::vector<HWND> appeared;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1500) {
        for (const HWND hwnd : VisibleTopLevelWindows()) {
            if (!before.count(hwnd)) {
                appeared.push_back(hwnd);
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
            }
        }
        if (!appeared.empty()) {
            break;
        }
        Sleep(50);
    }
    for (int i = 0; i < 100 && !returned; ++i) {
        Sleep(50);
    }
    EXPECT_TRUE(returned) << "OpenUrl did not return";
    EXPECT_TRUE(appeared.empty()) << "a window appeared";
    if (returned) {
        caller.join();
    } else {
        caller.detach();
    }
    CoUninitialize();
}

} // namespace
} // namespace sigilbox
