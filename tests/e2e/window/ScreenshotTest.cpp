// Pictures of the three pages for looking at the layout, written only when SIGILBOX_SCREENS_DIR names a folder
// (the target e2e_window_screens sets it). The password edit stays empty: no password ever lands in a picture.
#include "MainWindowTest.h"

#include <cstdlib>

namespace sigilbox::e2e {
namespace {

using Screenshots = MainWindowTest;

TEST_F(Screenshots, Pages) {
    const char* dir = std::getenv("SIGILBOX_SCREENS_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "SIGILBOX_SCREENS_DIR is not set";
    const std::wstring folder = ToWindowsPath(Utf8ToWide(dir));
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_EQ(Password(), L"");
    for (int page : {0, 1, 2}) {
        SelectPage(page);
        // Move the focus off the tab strip's focus rectangle so each picture shows the resting state of the page.
        PressKey(VK_TAB, kShift);
        ASSERT_EQ(WaitForFocus(id::kButtonKopieren), id::kButtonKopieren);
        Settle(Main());
        const std::wstring path =
            folder + L"\\page" + std::to_wstring(page) + L"-" + std::to_wstring(ScreenDpi()) + L"dpi.png";
        SaveScreenshot(Main(), path);
        std::printf("saved %s\n", WideToUtf8(path).c_str());
    }
}

} // namespace
} // namespace sigilbox::e2e
