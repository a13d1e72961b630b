/*
 * Keeps the user's name and e-mail address in the registry under the current user, so that a later
 * report can be filled in from them. Failures to open or create the key are not reported: loading
 * then yields nothing, and saving or forgetting does nothing.
 */
#include "crash/send/assistant/ContactStore_win.h"

#include "base/Handles_win.h"

#include <windows.h>

#include <utility>

namespace sigilbox::crash {
namespace {

constexpr wchar_t kContactNameValue[] = L"ContactName";
constexpr wchar_t kContactEmailValue[] = L"ContactEmail";

std::optional<std::wstring> ReadRegistryText(HKEY key, const wchar_t* value) {
    wchar_t buffer[512] = {};
    // The size is in bytes and holds back one character, so the zeroed buffer stays terminated
    // even if the stored text is not. That leaves 511 characters; a longer value makes the query
    // fail and counts as absent.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    // The size usually includes the stored terminator, so wcsnlen ends the text at the first null.
    return std::wstring(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
}

UniqueRegistryKey OpenContactKey(REGSAM access) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kContactKey, 0, access, &raw) != ERROR_SUCCESS) {
        return UniqueRegistryKey();
    }
    return UniqueRegistryKey(raw);
}

} // namespace

std::optional<Contact> LoadRememberedContact() {
    const UniqueRegistryKey key = OpenContactKey(KEY_QUERY_VALUE);
    if (!key) {
        return std::nullopt;
    }
    // The address decides whether a contact exists; a missing name just becomes empty.
    std::optional<std::wstring> email = ReadRegistryText(key.get(), kContactEmailValue);
    if (!email) {
        return std::nullopt;
    }
    return Contact{ReadRegistryText(key.get(), kContactNameValue).value_or(L""), *email};
}

void RememberContact(const Contact& contact) {
    HKEY raw = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kContactKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    const UniqueRegistryKey key(raw);
    // The byte count includes the terminator, as REG_SZ expects: "ab" is written as 3 characters,
    // 6 bytes.
    for (const auto& [value, text] :
         {std::pair{kContactNameValue, &contact.name}, std::pair{kContactEmailValue, &contact.email}}) {
        ::RegSetValueExW(key.get(), value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                         static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
    }
}

// Removes the two values and leaves the key itself in place.
void ForgetContact() {
    const UniqueRegistryKey key = OpenContactKey(KEY_SET_VALUE);
    if (!key) {
        return;
    }
    ::RegDeleteValueW(key.get(), kContactNameValue);
    ::RegDeleteValueW(key.get(), kContactEmailValue);
}

} // namespace sigilbox::crash
