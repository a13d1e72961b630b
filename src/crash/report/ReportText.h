// Text helpers of the report's sections: short printf-style fields and addresses.
#pragma once

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string>

namespace sigilbox::crash {

// Bytes of a pointer in the process a report describes (4 on x86, 8 on x64). Texts take it as a parameter so that
// tests build both forms on any machine.
inline constexpr int kPointerBytes = sizeof(void*);

// A short formatted field (numbers, a module name); names and paths of any length are appended, not formatted.
template <typename... Args> std::wstring Format(const wchar_t* format, Args... args) {
    wchar_t buffer[512];
    const int n = std::swprintf(buffer, std::size(buffer), format, args...);
    return n < 0 ? std::wstring{} : std::wstring(buffer, static_cast<std::size_t>(n));
}

// An address with all the digits of a pointer: 8 on x86, 16 on x64.
inline std::wstring AddressText(std::uintptr_t address, int pointerBytes = kPointerBytes) {
    return Format(L"%0*llX", 2 * pointerBytes, static_cast<unsigned long long>(address));
}

} // namespace sigilbox::crash
