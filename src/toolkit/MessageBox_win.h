// Modal message boxes of the program: a single "OK" button, centred on the screen, the caption following the kind.
#pragma once

#include <windows.h>

#include <string_view>

namespace sigilbox {

enum class MessageKind { Information, Confirmation };

inline constexpr wchar_t kInformationCaption[] = L"Informationen";
inline constexpr wchar_t kConfirmationCaption[] = L"Best\u00E4tigen";

// Shows the box modal to `owner` (disabled while it is open) and returns when the user has closed it.
void ShowMessageBox(HWND owner, MessageKind kind, std::wstring_view text);

} // namespace sigilbox
