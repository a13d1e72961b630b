// Conversions at the boundary between portable UTF-16 text (char16_t), the Win32 API (wchar_t, also UTF-16 here)
// and UTF-8 (exception messages, resource texts). The UTF-8 work is done by base/Utf.h.
#pragma once

#include <string>
#include <string_view>

namespace sigilbox {

std::wstring ToWide(std::u16string_view text);
std::u16string ToU16(std::wstring_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
// The system's message text for a Win32 error code, without the trailing line break.
std::wstring SystemErrorText(unsigned long errorCode);

} // namespace sigilbox
