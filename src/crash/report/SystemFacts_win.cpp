/*
 * Each function here asks Windows afresh and keeps no state, so they can be called in any order.
 * Failure shows in the return value: LoadedModules gives an empty list, RunningProcesses gives
 * nothing, and the two version functions give "?". The helpers in the unnamed namespace serve
 * ReadHardwareFacts, which fills one structure from the registry, the system calls and the display
 * list.
 */
#include "crash/report/SystemFacts_win.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <iterator>

#include "base/Handles_win.h"
#include "base/Module_win.h"
#include "base/PathName.h"

namespace sigilbox::crash {

namespace {

std::optional<std::wstring> RegistryText(HKEY root, const wchar_t* path, const wchar_t* value) {
    wchar_t buffer[256] = {};
    // One character is held back from the size passed in, so the last element of the zeroed buffer
    // stays a terminator. A text longer than the 510 bytes offered makes the call fail, which
    // gives nothing rather than a shortened name.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(root, path, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return buffer;
}

std::vector<std::wstring> DisplayNames() {
    std::vector<std::wstring> names;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    // The index counts up from 0 until the call reports no such device. Names are not made unique,
    // so equal ones can repeat.
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
        names.emplace_back(device.DeviceString);
        device.cb = sizeof device;
    }
    return names;
}

} // namespace

std::vector<ModuleFacts> LoadedModules() {
    std::vector<ModuleFacts> modules;
    HMODULE handles[512];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), handles, sizeof handles, &needed)) {
        return modules;
    }
    // `needed` is the size in bytes of the full list, which can exceed the array. With 8-byte
    // handles and 600 modules it is 4800, so 600 is capped to the 512 handles really written.
    const std::size_t count = std::min<std::size_t>(needed / sizeof(HMODULE), std::size(handles));
    for (std::size_t i = 0; i < count; ++i) {
        MODULEINFO info{};
        // A failed query does not drop the module; its path is still listed.
        GetModuleInformation(GetCurrentProcess(), handles[i], &info, sizeof info);
        const std::wstring path = ModulePath(handles[i]);
        modules.push_back(ModuleFacts{reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll),
                                      static_cast<std::uint32_t>(info.SizeOfImage), path, FileNameOf(path)});
    }
    return modules;
}

std::optional<std::vector<ProcessFacts>> RunningProcesses() {
    const UniqueSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return std::nullopt;
    }
    std::vector<ProcessFacts> processes;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    // Any FALSE ends the walk, so a failure at the first entry gives an empty list, not nullopt;
    // nullopt means that the snapshot itself failed.
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        processes.push_back(ProcessFacts{entry.th32ProcessID, entry.szExeFile});
    }
    return processes;
}

HardwareFacts ReadHardwareFacts() {
    SYSTEM_INFO system{};
    // The native variant describes the real machine even to a 32-bit process on 64-bit Windows.
    GetNativeSystemInfo(&system);
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatusEx(&memory);
    HardwareFacts facts;
    facts.processorName =
        RegistryText(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString");
    facts.logicalProcessors = system.dwNumberOfProcessors;
    facts.memoryTotal = memory.ullTotalPhys;
    facts.memoryFree = memory.ullAvailPhys;
    facts.displays = DisplayNames();
    return facts;
}

std::wstring WindowsVersion() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // RtlGetVersion reports the running system's version, whereas GetVersionEx answers according
    // to the program's manifest. It is looked up at run time, and a missing export ends in "?".
    const auto fn = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (fn == nullptr || fn(&info) != 0) {
        return L"?";
    }
    std::wstring text = Format(L"%lu.%lu build %lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    if (info.szCSDVersion[0] != 0) {
        text += L" " + std::wstring(info.szCSDVersion);
    }
    return text;
}

std::wstring FileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<std::uint8_t> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The order matters: an empty resource stops before the load, and the query needs loaded data.
    // `fixed` then points into `data`, which must outlive the formatting below.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
        return L"?";
    }
    return Format(L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
}

std::uint32_t LinkTimestamp() {
    // A null name means the executable that started the process, even if this code were linked
    // into a DLL. The headers are read from its loaded image, with e_lfanew as the offset from the
    // DOS header to the PE header.
    const auto base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->FileHeader.TimeDateStamp;
}

std::wstring LocalTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return Format(L"%04u-%02u-%02u, %02u:%02u:%02u,%03u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds);
}

} // namespace sigilbox::crash
