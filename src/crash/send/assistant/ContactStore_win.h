// The contact data that "Einstellungen speichern" remembers for the current user, in the registry.
#pragma once

#include <optional>
#include <string>

namespace sigilbox::crash {

inline constexpr wchar_t kContactKey[] = L"Software\\Tarnwick\\Sigilbox\\CrashReporter";

struct Contact {
    std::wstring name;
    std::wstring email;
};

// The remembered contact; nothing when no address is remembered (a name alone does not count).
std::optional<Contact> LoadRememberedContact();
void RememberContact(const Contact& contact);
void ForgetContact();

} // namespace sigilbox::crash
