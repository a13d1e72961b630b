#include "toolkit/Clipboard_win.h"

#include <cstring>
#include <string>

#include "base/Handles_win.h"
#include "base/WideText_win.h"
#include "util/WipingString.h"

namespace sigilbox {

namespace {

// `size` bytes of `data` followed by `zeros` zero bytes, in a movable block.
UniqueGlobalMemory CopyToGlobalMemory(const void* data, std::size_t size, std::size_t zeros = 0) {
    // A zero-size movable block cannot be locked: an empty marker gets one zero byte.
    const std::size_t total = size + zeros;
    UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, total > 0 ? total : 1));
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

// A block that holds the password until the clipboard takes it; a block still ours when this goes (a failure on
// the way) is wiped before it is freed.
class SecretGlobalMemory {
public:
    explicit SecretGlobalMemory(UniqueGlobalMemory memory) : memory_(std::move(memory)) {}
    SecretGlobalMemory(const SecretGlobalMemory&) = delete;
    SecretGlobalMemory& operator=(const SecretGlobalMemory&) = delete;
    ~SecretGlobalMemory() {
        if (!memory_) {
            return;
        }
        ScopedGlobalLock lock(memory_.get());
        if (lock.get() != nullptr) {
            WipeMemory(lock.get(), GlobalSize(memory_.get()));
        }
    }
    UniqueGlobalMemory& Get() { return memory_; }

private:
    UniqueGlobalMemory memory_;
};

// Hands a block to the clipboard, which owns it from then on; on failure it stays with the caller.
void PutOnClipboard(UINT format, UniqueGlobalMemory& memory) {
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
            UniqueGlobalMemory marker = CopyToGlobalMemory(&never, 0);
            PutOnClipboard(format, marker);
        }
    }
    for (const wchar_t* name : {L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard"}) {
        if (const UINT format = RegisterClipboardFormatW(name); format != 0) {
            UniqueGlobalMemory marker = CopyToGlobalMemory(&never, sizeof(never));
            PutOnClipboard(format, marker);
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
    // Everything is prepared before the old content is dropped. The block is zero-filled, so copying the
    // characters alone leaves it terminated.
    SecretGlobalMemory textMemory(CopyToGlobalMemory(text.data(), text.size() * sizeof(wchar_t), sizeof(wchar_t)));
    if (!EmptyClipboard()) {
        const DWORD error = GetLastError();
        throw EClipboardError("Zwischenablage kann nicht geleert werden: " + WideToUtf8(SystemErrorText(error)));
    }
    MarkAsPrivate();
    PutOnClipboard(CF_UNICODETEXT, textMemory.Get());
}

void SetClipboardUnicodeText(HWND owner, std::u16string_view text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 text is UTF-16");
    SetClipboardUnicodeText(owner, std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()));
}

} // namespace sigilbox
