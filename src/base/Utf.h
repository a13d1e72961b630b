// UTF-8 and UTF-16 conversions: the one place that knows both encodings. The Windows half (WideText_win.h) only
// retypes char16_t as wchar_t.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sigilbox {

// UTF-8 of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) to UTF-16; nothing when the text is not
// well-formed.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// As Utf8ToUtf16, but each byte that does not start a well-formed sequence becomes U+FFFD (text from outside, e.g.
// an exception message, is shown rather than refused).
std::u16string Utf8ToUtf16Lossy(std::string_view text);

} // namespace sigilbox
