// Several processes storing reports into one error-report file at the same time: none of them loses a report,
// and no temporary file stays behind.
#include "crash/ReportStore.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

// report_saver.exe is built beside this test.
std::wstring SaverPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text(path);
    return text.substr(0, text.find_last_of(L'\\') + 1) + L"report_saver.exe";
}

std::wstring TestFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"sigilbox-report-file-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ReportFile, ProcessesSavingAtOnceLoseNoReport) {
    const std::wstring folder = TestFolder();
    const std::wstring file = folder + L"\\bugreport.txt";
    DeleteFileW(file.c_str());
    constexpr int kProcesses = 4;
    constexpr int kReportsEach = 15;

    std::vector<PROCESS_INFORMATION> processes;
    for (int p = 0; p < kProcesses; ++p) {
        std::wstring command =
            L"\"" + SaverPath() + L"\" \"" + file + L"\" P" + std::to_wstring(p) + L" " + std::to_wstring(kReportsEach);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
        processes.push_back(process);
    }
    for (PROCESS_INFORMATION& process : processes) {
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD failed = 1;
        GetExitCodeProcess(process.hProcess, &failed);
        EXPECT_EQ(failed, 0u) << "saves that reported a failure";
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    std::set<std::string> keys;
    for (const StoredReport& report : ParseReportFile(ReadAll(file))) {
        EXPECT_EQ(report.count, 1) << report.key;
        keys.insert(report.key);
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kProcesses * kReportsEach));
    EXPECT_EQ(FilesIn(folder), std::vector<std::wstring>{L"bugreport.txt"}) << "no temporary file left behind";
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
} // namespace sigilbox::crash
