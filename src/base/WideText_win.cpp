/*
 * Copies code units between wchar_t and char16_t strings, and chains those copies with the UTF-8
 * converters so that callers can stay with wide text. It also turns system error codes into
 * readable messages.
 */
#include "base/WideText_win.h"

#include <windows.h>

#include "base/Utf.h"

#include <vector>

namespace sigilbox {

// The unit-by-unit copies below keep the text intact only while both types have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::wstring ToWide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string ToU16(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

std::string WideToUtf8(std::wstring_view text) {
    return Utf16ToUtf8(ToU16(text));
}

std::wstring Utf8ToWide(std::string_view text) {
    return ToWide(Utf8ToUtf16Lossy(text));
}

std::wstring SystemErrorText(unsigned long errorCode) {
    std::vector<wchar_t> buffer(1024);
    // Inserts stay unexpanded because no arguments are passed for them. Failure returns length 0,
    // which leads to the numbered fallback text below.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                                        0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    std::wstring text(buffer.data(), length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = L"Fehler " + std::to_wstring(errorCode);
    }
    return text;
}

} // namespace sigilbox
