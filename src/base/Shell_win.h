// The few shell functions the program calls, with shell32.dll loaded on their first use. Mapping shell32 and the
// DLLs it imports costs start-up time, and the program needs it only for a click on the web link, the crash
// report's fallback folder and the send assistant.
#pragma once

#include <windows.h>

#include <shellapi.h>

namespace sigilbox {

// Maps shell32.dll from the system folder now, if it is not yet loaded; later calls find it in place. The crash
// reporter calls this once the window is up, so a fault report does not load a DLL.
bool LoadShell();

// As ShellExecuteW; without shell32 it returns SE_ERR_DLLNOTFOUND.
HINSTANCE ShellExecuteOnDemand(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                               const wchar_t* folder, int showCommand);

// As ShellExecuteExW; without shell32 it returns FALSE and sets ERROR_DLL_NOT_FOUND.
BOOL ShellExecuteExOnDemand(SHELLEXECUTEINFOW* info);

// As SHGetFolderPathW; without shell32 it returns E_FAIL.
HRESULT ShGetFolderPathOnDemand(HWND owner, int folder, HANDLE token, DWORD flags, wchar_t* path);

} // namespace sigilbox
