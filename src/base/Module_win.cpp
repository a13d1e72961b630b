/*
 * Fetches a module's path and its resource bytes from the loader; failure shows as an empty string
 * or an empty optional.
 */
#include "base/Module_win.h"

namespace sigilbox {

std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        // On truncation the call returns the full buffer size, so only a smaller length means a
        // complete path. Failure returns 0 and gives an empty string.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::optional<std::string_view> ResourceBytes(const wchar_t* type, const wchar_t* name, HMODULE module) {
    const HRSRC resource = FindResourceW(module, name, type);
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return std::nullopt;
    }
    return std::string_view(static_cast<const char*>(data), SizeofResource(module, resource));
}

} // namespace sigilbox
