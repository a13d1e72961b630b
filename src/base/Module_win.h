// What a module knows of itself: its file path and the raw resources linked into it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace sigilbox {

// The full path of a module (null: the executable); empty when the system cannot tell. The buffer grows until
// the whole path fits: GetModuleFileNameW truncates silently.
std::wstring ModulePath(HMODULE module = nullptr);

// The bytes of resource `name` of `type` in a module (null: the executable); nothing when it is missing. The
// memory stays valid as long as the module is loaded.
std::optional<std::string_view> ResourceBytes(const wchar_t* type, const wchar_t* name, HMODULE module = nullptr);

} // namespace sigilbox
