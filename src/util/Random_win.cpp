// The operating system's secure random source on Windows. Both entry points are looked up at run time so the exe
// loads on every Windows it supports: BCryptGenRandom with the system-preferred generator first, RtlGenRandom
// (advapi32's SystemFunction036) where bcrypt.dll is missing or fails.
#include <windows.h>

#include <string>

#include "base/Handles_win.h"
#include "util/Random.h"

namespace sigilbox {

namespace {

// GetProcAddress's FARPROC goes through void(*)() so the conversion to the real signature is explicit.
template <typename Fn> Fn FindProcedure(const UniqueModule& module, const char* name) {
    if (!module) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module.get(), name)));
}

// Loads a DLL from the system folder only, never from the exe's folder or the current directory.
UniqueModule LoadSystemLibrary(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return UniqueModule();
    }
    std::wstring path(folder, length);
    path += L'\\';
    path += name;
    return UniqueModule(LoadLibraryW(path.c_str()));
}

using BCryptGenRandomFn = LONG(WINAPI*)(void* algorithm, UCHAR* buffer, ULONG size, ULONG flags);
using RtlGenRandomFn = BOOLEAN(WINAPI*)(void* buffer, ULONG size);
constexpr ULONG kUseSystemPreferredRng = 0x00000002; // BCRYPT_USE_SYSTEM_PREFERRED_RNG

bool ReadFromBCrypt(RandomKey& key) {
    const UniqueModule bcrypt = LoadSystemLibrary(L"bcrypt.dll");
    const auto genRandom = FindProcedure<BCryptGenRandomFn>(bcrypt, "BCryptGenRandom");
    return genRandom != nullptr &&
           genRandom(nullptr, key.data(), static_cast<ULONG>(key.size()), kUseSystemPreferredRng) >= 0;
}

bool ReadFromRtlGenRandom(RandomKey& key) {
    const UniqueModule advapi = LoadSystemLibrary(L"advapi32.dll");
    const auto genRandom = FindProcedure<RtlGenRandomFn>(advapi, "SystemFunction036");
    return genRandom != nullptr && genRandom(key.data(), static_cast<ULONG>(key.size())) != FALSE;
}

} // namespace

bool ReadSecureRandom(RandomKey& key) {
    return ReadFromBCrypt(key) || ReadFromRtlGenRandom(key);
}

} // namespace sigilbox
