/*
 * Checks a modal message box from a second thread, since ShowMessageBox blocks the test's own
 * thread until the box is closed. The watcher polls that thread's windows, copies what the box
 * shows into a SeenBox and then presses OK, which lets the test go on. The test joins the watcher
 * before it reads the record, so the record needs no lock.
 */
#include "toolkit/MessageBox_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/Handles_win.h"

namespace sigilbox {
namespace {

struct SeenBox {
    std::wstring caption;
    std::wstring button;
    std::wstring text;
    RECT rect{};
    // Has to be noted while the box is open, because the owner is enabled again once it closes.
    bool ownerDisabled = false;
};

std::wstring Text(HWND window) {
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

// Returning FALSE ends the enumeration at the first match. Visibility is part of the test, so a
// dialog that exists but isn't shown yet is passed over.
BOOL CALLBACK FindVisibleBox(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Waits on another thread for the box of this process, records what it shows, and closes it with its button.
std::thread WatchAndClose(DWORD threadId, HWND owner, SeenBox& seen) {
    // The record is captured by reference, so the caller must keep it alive until the thread is
    // joined.
    return std::thread([threadId, owner, &seen] {
        // 500 attempts with pauses of 10 ms wait about five seconds for the box.
        for (int attempt = 0; attempt < 500; ++attempt) {
            HWND box = nullptr;
            EnumThreadWindows(threadId, &FindVisibleBox, reinterpret_cast<LPARAM>(&box));
            if (box != nullptr) {
                Sleep(50);
                seen.caption = Text(box);
                seen.button = Text(GetDlgItem(box, IDOK));
                seen.text = Text(GetDlgItem(box, 0xFFFF));
                GetWindowRect(box, &seen.rect);
                seen.ownerDisabled = owner != nullptr && !IsWindowEnabled(owner);
                // Posted and not sent, so the watcher doesn't wait for the box to close.
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(10);
        }
    });
}

TEST(ProgramMessageBox, ShowsCaptionByKindASingleOkAndSitsCentredOnTheScreen) {
    // An owner away from the centre: the box must not follow it.
    UniqueWindow owner(CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                       nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(owner);
    const struct {
        MessageKind kind;
        const wchar_t* caption;
    } cases[] = {{MessageKind::Information, L"Informationen"}, {MessageKind::Confirmation, L"Best\u00E4tigen"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        SeenBox seen;
        // The watcher must be started first, as the next call returns only after the box has been
        // closed.
        std::thread watcher = WatchAndClose(GetCurrentThreadId(), owner.get(), seen);
        ShowMessageBox(owner.get(), c.kind, L"Zeile eins\r\nZeile zwei");
        watcher.join();
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.button, L"OK");
        EXPECT_EQ(seen.text, L"Zeile eins\r\nZeile zwei");
        EXPECT_TRUE(seen.ownerDisabled) << "modal to its owner";
        EXPECT_TRUE(IsWindowEnabled(owner.get()));

        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(owner.get(), MONITOR_DEFAULTTOPRIMARY), &monitor);
        const long screenCentreX = (monitor.rcMonitor.left + monitor.rcMonitor.right) / 2;
        const long screenCentreY = (monitor.rcMonitor.top + monitor.rcMonitor.bottom) / 2;
        // Halving whole numbers can drop half a pixel on either side, hence the tolerance of 1.
        EXPECT_NEAR((seen.rect.left + seen.rect.right) / 2, screenCentreX, 1);
        EXPECT_NEAR((seen.rect.top + seen.rect.bottom) / 2, screenCentreY, 1);
    }
}

} // namespace
} // namespace sigilbox
