// The test mail program in the Wine prefix: the recording MAPI provider (mapi_recorder.dll) registered as the
// default mail program, and the environment it reads; both undone afterwards. Shared by the tests that send.
#pragma once

#include <windows.h>

#include <string>

namespace sigilbox::crash {

inline constexpr wchar_t kMailClientsKey[] = L"Software\\Clients\\Mail";
inline constexpr wchar_t kTestClientName[] = L"Sigilbox Test Mail";

inline std::wstring ReadDefaultValue(HKEY root, const wchar_t* path) {
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(root, path, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return {};
    }
    return buffer;
}

inline void WriteText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    RegSetKeyValueW(root, path.c_str(), name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Makes mapi_recorder.dll the default mail program (HKLM\Software\Clients\Mail, value DLLPath of its subkey), the
// place Wine's mapi32 and Windows' stub both look.
class DefaultMailClient {
public:
    explicit DefaultMailClient(const std::wstring& dllPath)
        : previous_(ReadDefaultValue(HKEY_LOCAL_MACHINE, kMailClientsKey)) {
        const std::wstring client = std::wstring(kMailClientsKey) + L"\\" + kTestClientName;
        WriteText(HKEY_LOCAL_MACHINE, client, L"DLLPath", dllPath);
        WriteText(HKEY_LOCAL_MACHINE, kMailClientsKey, nullptr, kTestClientName);
    }
    DefaultMailClient(const DefaultMailClient&) = delete;
    DefaultMailClient& operator=(const DefaultMailClient&) = delete;
    ~DefaultMailClient() {
        WriteText(HKEY_LOCAL_MACHINE, kMailClientsKey, nullptr, previous_);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kMailClientsKey) + L"\\" + kTestClientName).c_str());
    }

private:
    std::wstring previous_;
};

// Set for this process and the programs it starts; removed afterwards.
class EnvironmentVariable {
public:
    EnvironmentVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
    ~EnvironmentVariable() { SetEnvironmentVariableW(name_, nullptr); }
    void Set(const std::wstring& value) { SetEnvironmentVariableW(name_, value.c_str()); }

private:
    const wchar_t* name_;
};

} // namespace sigilbox::crash
