/*
 * Checks the toolkit's clipboard writer against the real clipboard of the session: the text it
 * leaves, the marker formats stored beside it, and the error when another window holds the
 * clipboard. A test first writes through SetClipboardUnicodeText and then reads back through
 * helpers that open the clipboard for themselves. Open scopes must therefore not overlap: a
 * reader's scope has to end before the next write. The clipboard is shared state, so every test
 * overwrites whatever it held before.
 */
#include "toolkit/Clipboard_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "base/Handles_win.h"
#include "base/WideText_win.h"

namespace sigilbox {
namespace {

// A missing text format gives a placeholder instead of an empty string, so that storing L"" can be
// told apart from storing nothing.
std::wstring ClipboardText() {
    ScopedClipboard clipboard(nullptr);
    EXPECT_TRUE(clipboard.IsOpen());
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) {
        return L"<none>";
    }
    ScopedGlobalLock lock(data);
    return static_cast<const wchar_t*>(lock.get());
}

bool HasFormat(const wchar_t* name) {
    return IsClipboardFormatAvailable(RegisterClipboardFormatW(name)) != FALSE;
}

// An absent or too short format gives 0xFFFFFFFF, so a check for 0 passes only when the value was
// really stored.
DWORD DwordFormat(const wchar_t* name) {
    ScopedClipboard clipboard(nullptr);
    const HANDLE data = GetClipboardData(RegisterClipboardFormatW(name));
    if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) {
        return 0xFFFFFFFF;
    }
    ScopedGlobalLock lock(data);
    return *static_cast<const DWORD*>(lock.get());
}

void PutOtherContent() {
    ScopedClipboard clipboard(nullptr);
    ASSERT_TRUE(clipboard.IsOpen());
    EmptyClipboard();
    const char text[] = "former content";
    // SetClipboardData needs movable global memory, which has to be locked to be filled and
    // unlocked before it is handed over.
    UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, sizeof(text)));
    {
        ScopedGlobalLock lock(memory.get());
        std::memcpy(lock.get(), text, sizeof(text));
    }
    ASSERT_NE(SetClipboardData(CF_TEXT, memory.get()), nullptr);
    // After a successful SetClipboardData the system owns the block, so the wrapper must let go of
    // it. On failure the assertion returns earlier and the wrapper still frees it.
    static_cast<void>(memory.release());
}

TEST(Clipboard, ReplacesTheWholeContentWithUnicodeText) {
    for (const std::wstring& text :
         {std::wstring(L"Tz8#\u00E4\u00DF\u00B5!\"\u00A7"), std::wstring(L""), std::wstring(999, L'x')}) {
        SCOPED_TRACE(WideToUtf8(text.substr(0, 20)));
        PutOtherContent();
        SetClipboardUnicodeText(nullptr, text);
        EXPECT_EQ(ClipboardText(), text);
        // The former ANSI text is gone; CF_TEXT now only mirrors the new text.
        ScopedClipboard clipboard(nullptr);
        const HANDLE ansi = GetClipboardData(CF_TEXT);
        ASSERT_NE(ansi, nullptr);
        ScopedGlobalLock lock(ansi);
        EXPECT_NE(std::string(static_cast<const char*>(lock.get())), "former content");
    }
}

TEST(Clipboard, MarksThePasswordToStayOutOfHistoryAndMonitors) {
    SetClipboardUnicodeText(nullptr, L"secret");
    EXPECT_TRUE(HasFormat(L"Clipboard Viewer Ignore"));
    EXPECT_TRUE(HasFormat(L"ExcludeClipboardContentFromMonitorProcessing"));
    EXPECT_EQ(DwordFormat(L"CanIncludeInClipboardHistory"), 0U);
    EXPECT_EQ(DwordFormat(L"CanUploadToCloudClipboard"), 0U);
    EXPECT_EQ(ClipboardText(), L"secret");
}

TEST(Clipboard, HeldByAnotherWindowRaisesAtOnceAndKeepsTheContent) {
    SetClipboardUnicodeText(nullptr, L"kept");
    std::atomic<bool> opened{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        // Another thread's window holds the clipboard open, as another program would.
        UniqueWindow window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
        if (OpenClipboard(window.get())) {
            opened = true;
            while (!release) {
                Sleep(5);
            }
            CloseClipboard();
        }
        // Also set when OpenClipboard failed; without it the waiting loop below would never end.
        opened = true;
    });
    while (!opened) {
        Sleep(5);
    }
    try {
        SetClipboardUnicodeText(nullptr, L"new");
        ADD_FAILURE() << "no error raised";
    } catch (const EClipboardError& error) {
        // The literal is split after \xB6 because a hex escape takes in all hex digits that
        // follow, and the letters "ff" would count as such.
        const std::string prefix = "Zwischenablage kann nicht ge\xC3\xB6"
                                   "ffnet werden: ";
        const std::string message = error.what();
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_GT(message.size(), prefix.size()) << "the system's text for the error follows";
    }
    release = true;
    // The holder closes the clipboard before its thread ends, so only after the join can
    // ClipboardText open it.
    holder.join();
    EXPECT_EQ(ClipboardText(), L"kept");
}

} // namespace
} // namespace sigilbox
