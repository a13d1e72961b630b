#include "base/Shell_win.h"

#include <string>

namespace sigilbox {

namespace {

// Loaded from the system folder only, never from the exe's folder or the current directory. The module stays
// loaded for the rest of the process, as an imported DLL would.
HMODULE Shell32() {
    if (const HMODULE loaded = GetModuleHandleW(L"shell32.dll"); loaded != nullptr) {
        return loaded;
    }
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return nullptr;
    }
    const std::wstring path = std::wstring(folder, length) + L"\\shell32.dll";
    return LoadLibraryW(path.c_str());
}

// GetProcAddress's FARPROC goes through void(*)() so the conversion to the real signature is explicit.
template <typename Fn> Fn ShellProcedure(const char* name) {
    const HMODULE shell = Shell32();
    return shell != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(shell, name))) : nullptr;
}

} // namespace

bool LoadShell() {
    return Shell32() != nullptr;
}

HINSTANCE ShellExecuteOnDemand(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                               const wchar_t* folder, int showCommand) {
    using Fn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    const auto execute = ShellProcedure<Fn>("ShellExecuteW");
    if (execute == nullptr) {
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_DLLNOTFOUND));
    }
    return execute(owner, verb, file, parameters, folder, showCommand);
}

BOOL ShellExecuteExOnDemand(SHELLEXECUTEINFOW* info) {
    using Fn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
    const auto execute = ShellProcedure<Fn>("ShellExecuteExW");
    if (execute == nullptr) {
        SetLastError(ERROR_DLL_NOT_FOUND);
        return FALSE;
    }
    return execute(info);
}

HRESULT ShGetFolderPathOnDemand(HWND owner, int folder, HANDLE token, DWORD flags, wchar_t* path) {
    using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    const auto getFolderPath = ShellProcedure<Fn>("SHGetFolderPathW");
    return getFolderPath != nullptr ? getFolderPath(owner, folder, token, flags, path) : E_FAIL;
}

} // namespace sigilbox
