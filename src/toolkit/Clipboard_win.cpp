#include "toolkit/Clipboard_win.h"

#include <cstring>
#include <string>

#include "base/Handles_win.h"
#include "base/WideText_win.h"

namespace sigilbox {

namespace {

UniqueGlobalMemory CopyToGlobalMemory(const void* data, std::size_t size) {
    // A zero-size movable block cannot be locked: an empty marker gets one zero byte.
    UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size > 0 ? size : 1));
    if (!memory) {
        throw EClipboardError("Zwischenablage: kein Speicher");
    }
    ScopedGlobalLock lock(memory.get());
    if (lock.get() == nullptr) {
        throw EClipboardError("Zwischenablage: kein Speicher");
    }
    if (size > 0) {
        std::memcpy(lock.get(), data, size);
    }
    return memory;
}

// Hands a block to the clipboard, which owns it from then on.
void PutOnClipboard(UINT format, UniqueGlobalMemory memory) {
    if (SetClipboardData(format, memory.get()) == nullptr) {
        const DWORD error = GetLastError();
        throw EClipboardError("Zwischenablage kann nicht beschrieben werden: " + WideToUtf8(SystemErrorText(error)));
    }
    static_cast<void>(memory.release());
}

// Formats that tell clipboard history, cloud clipboard and clipboard monitors to leave this content alone.
void MarkAsPrivate() {
    const DWORD never = 0;
    for (const wchar_t* name : {L"Clipboard Viewer Ignore", L"ExcludeClipboardContentFromMonitorProcessing"}) {
        if (const UINT format = RegisterClipboardFormatW(name); format != 0) {
            PutOnClipboard(format, CopyToGlobalMemory(&never, 0));
        }
    }
    for (const wchar_t* name : {L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard"}) {
        if (const UINT format = RegisterClipboardFormatW(name); format != 0) {
            PutOnClipboard(format, CopyToGlobalMemory(&never, sizeof(never)));
        }
    }
}

} // namespace

void SetClipboardUnicodeText(HWND owner, std::wstring_view text) {
    ScopedClipboard clipboard(owner);
    if (!clipboard.IsOpen()) {
        const DWORD error = GetLastError();
        throw EClipboardError("Zwischenablage kann nicht ge\xC3\xB6"
                              "ffnet werden: " +
                              WideToUtf8(SystemErrorText(error)));
    }
    // Everything is prepared before the old content is dropped.
    const std::wstring terminated(text);
    UniqueGlobalMemory textMemory = CopyToGlobalMemory(terminated.c_str(), (terminated.size() + 1) * sizeof(wchar_t));
    if (!EmptyClipboard()) {
        const DWORD error = GetLastError();
        throw EClipboardError("Zwischenablage kann nicht geleert werden: " + WideToUtf8(SystemErrorText(error)));
    }
    MarkAsPrivate();
    PutOnClipboard(CF_UNICODETEXT, std::move(textMemory));
}

} // namespace sigilbox
