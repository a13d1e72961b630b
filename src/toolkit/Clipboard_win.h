// The clipboard as Unicode text.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string_view>

namespace sigilbox {

// Raised when the clipboard cannot be opened or written; what() is UTF-8 text for the user.
class EClipboardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the whole content of the clipboard with `text` as CF_UNICODETEXT. The text is marked to stay out of
// clipboard history, cloud clipboard and clipboard monitors (it is a password). If the clipboard cannot be opened
// (another program holds it) EClipboardError is raised at once and the clipboard keeps its content.
// The text is copied straight into the block handed to the clipboard, and a block that stays ours because a step
// fails is wiped before it is freed.
void SetClipboardUnicodeText(HWND owner, std::wstring_view text);
void SetClipboardUnicodeText(HWND owner, std::u16string_view text);

} // namespace sigilbox
