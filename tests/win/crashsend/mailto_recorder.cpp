// A "mailto" handler for tests: writes the URL it was started with (its command line after the program name) to
// the file named by SIGILBOX_MAILTO_RECORD and ends.
#include <windows.h>

#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t path[1024] = {};
    if (GetEnvironmentVariableW(L"SIGILBOX_MAILTO_RECORD", path, 1024) == 0) {
        return 2;
    }
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring url = arguments != nullptr && count > 1 ? arguments[1] : L"";
    LocalFree(arguments);
    const int size = WideCharToMultiByte(CP_UTF8, 0, url.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, url.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
