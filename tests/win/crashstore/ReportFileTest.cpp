// Several processes storing reports into one error-report file at the same time, through any spelling of its path:
// none of them loses a report, and no temporary file stays behind, not even one of a saver that died before it could
// move it.
#include "crash/files/ReportStore.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/WideText_win.h"
#include "crash/files/ReportStore_win.h"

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

// Other spellings of `file` that reach the same file: through the folder's 8.3 name, the "\\?\\" prefix, a drive
// letter substituted for the folder, and under Wine the Unix root's drive. Each names the same file as `file`.
class OtherSpellings {
public:
    explicit OtherSpellings(const std::wstring& folder, const std::wstring& name) {
        wchar_t shortFolder[MAX_PATH] = {};
        const DWORD n = GetShortPathNameW(folder.c_str(), shortFolder, MAX_PATH);
        if (n > 0 && n < MAX_PATH && std::wstring(shortFolder, n) != folder) {
            paths_.push_back(std::wstring(shortFolder, n) + L"\\" + name);
        }
        paths_.push_back(L"\\\\?\\" + folder + L"\\" + name);
        for (wchar_t letter = L'R'; letter <= L'Y' && substituted_.empty(); ++letter) {
            const std::wstring drive = {letter, L':'};
            if (GetDriveTypeW((drive + L"\\").c_str()) != DRIVE_NO_ROOT_DIR ||
                !DefineDosDeviceW(0, drive.c_str(), folder.c_str())) {
                continue;
            }
            if (GetFileAttributesW((drive + L"\\").c_str()) == INVALID_FILE_ATTRIBUTES) {
                DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr); // defined, but it leads nowhere
                continue;
            }
            substituted_ = drive;
            paths_.push_back(drive + L"\\" + name);
        }
        using UnixName = char*(CDECL*)(const wchar_t*);
        const auto unixName = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (char* unix = unixName != nullptr ? unixName(folder.c_str()) : nullptr) {
            std::wstring path = L"Z:" + Utf8ToWide(unix) + L"/" + name;
            std::replace(path.begin(), path.end(), L'/', L'\\');
            paths_.push_back(path);
            HeapFree(GetProcessHeap(), 0, unix);
        }
    }
    ~OtherSpellings() {
        if (!substituted_.empty()) {
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, substituted_.c_str(), nullptr);
        }
    }
    OtherSpellings(const OtherSpellings&) = delete;
    OtherSpellings& operator=(const OtherSpellings&) = delete;
    const std::vector<std::wstring>& Paths() const { return paths_; }

private:
    std::vector<std::wstring> paths_;
    std::wstring substituted_;
};

// Savers in several processes at once, each reaching the file through a path of its own: the first as it is, the
// others through other spellings of the same file. The lock is the file's, not the spelling's, so none of them
// loses a report.
TEST(ReportFile, ProcessesSavingAtOnceLoseNoReport) {
    const std::wstring folder = TestFolder();
    const std::wstring file = folder + L"\\bugreport.txt";
    DeleteFileW(file.c_str());
    const OtherSpellings others(folder, L"bugreport.txt");
    std::vector<std::wstring> spellings = {file, file};
    spellings.insert(spellings.end(), others.Paths().begin(), others.Paths().end());
    constexpr int kReportsEach = 15;

    std::vector<PROCESS_INFORMATION> processes;
    for (std::size_t p = 0; p < spellings.size(); ++p) {
        std::wstring command = L"\"" + SaverPath() + L"\" \"" + spellings[p] + L"\" P" + std::to_wstring(p) + L" " +
                               std::to_wstring(kReportsEach);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
        processes.push_back(process);
    }
    for (std::size_t p = 0; p < processes.size(); ++p) {
        SCOPED_TRACE(WideToUtf8(spellings[p]));
        EXPECT_EQ(WaitForSingleObject(processes[p].hProcess, 60000), WAIT_OBJECT_0);
        DWORD failed = 1;
        GetExitCodeProcess(processes[p].hProcess, &failed);
        EXPECT_EQ(failed, 0u) << "saves that reported a failure";
        CloseHandle(processes[p].hThread);
        CloseHandle(processes[p].hProcess);
    }

    std::set<std::string> keys;
    for (const StoredReport& report : ParseReportFile(ReadAll(file))) {
        EXPECT_EQ(report.count, 1) << report.key;
        keys.insert(report.key);
    }
    EXPECT_EQ(keys.size(), spellings.size() * kReportsEach);
    EXPECT_EQ(FilesIn(folder), std::vector<std::wstring>{L"bugreport.txt"}) << "no temporary file left behind";
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Runs report_saver.exe with `arguments`; returns its process handle once it has ended.
HANDLE RunSaver(const std::wstring& arguments) {
    std::wstring command = L"\"" + SaverPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, 60000);
    return process.hProcess;
}

std::wstring TempName(const std::wstring& base, DWORD processId, DWORD threadId) {
    return base + L"." + std::to_wstring(processId) + L"-" + std::to_wstring(threadId) + L".tmp";
}

void CreateEmptyFile(const std::wstring& path) {
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

// A saver killed between writing its temporary file and moving it left the file behind. The next save removes it,
// but never the file of a process that still runs (a second copy may be saving this very moment), a directory, a
// link, or a name that only looks like such a file.
TEST(ReportFile, TheNextSaveRemovesTemporaryFilesOfSaversThatAreGone) {
    const std::wstring folder = TestFolder();
    const std::wstring file = folder + L"\\bugreport.txt";
    // One saver that has ended and whose process object this test still holds (its id cannot be reused meanwhile),
    // one that is gone altogether. Without arguments report_saver ends at once.
    HANDLE ended = RunSaver(L"");
    ASSERT_NE(ended, nullptr);
    HANDLE goneAltogether = RunSaver(L"");
    ASSERT_NE(goneAltogether, nullptr);
    const DWORD endedId = GetProcessId(ended);
    const DWORD goneId = GetProcessId(goneAltogether);
    CloseHandle(goneAltogether);
    const DWORD runningId = GetCurrentProcessId();

    struct Entry {
        std::wstring name;
        bool removed;
    };
    const Entry files[] = {
        {TempName(L"bugreport.txt", endedId, 11), true},
        {TempName(L"bugreport.txt", goneId, 12), true},
        {TempName(L"bugreport.txt", runningId, 13), false},
        {TempName(L"bugreport.txt", endedId, 14) + L".bak", false},
        {TempName(L"bugreport.txt.bak", endedId, 15), false},
        {TempName(L"other.txt", endedId, 16), false},
        {L"bugreport.txt.0" + std::to_wstring(endedId) + L"-17.tmp", false},
        {L"bugreport.txt.+" + std::to_wstring(endedId) + L"-18.tmp", false},
    };
    for (const Entry& entry : files) {
        CreateEmptyFile(folder + L"\\" + entry.name);
    }
    const std::wstring directory = folder + L"\\" + TempName(L"bugreport.txt", endedId, 19);
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    // A link named like a left-over file, to a file elsewhere; where links cannot be made, that case is left out.
    const std::wstring linkTarget = folder + L"\\link-target.txt";
    CreateEmptyFile(linkTarget);
    const std::wstring link = folder + L"\\" + TempName(L"bugreport.txt", endedId, 20);
    const bool madeLink = CreateSymbolicLinkW(link.c_str(), linkTarget.c_str(), 0) != 0;
    const DWORD linkAttributes = GetFileAttributesW(link.c_str());
    const bool hasLink =
        madeLink && linkAttributes != INVALID_FILE_ATTRIBUTES && (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;

    HANDLE saver = RunSaver(L"\"" + file + L"\" P 1");
    ASSERT_NE(saver, nullptr);
    DWORD failed = 1;
    GetExitCodeProcess(saver, &failed);
    CloseHandle(saver);
    EXPECT_EQ(failed, 0u) << "the save itself";
    EXPECT_EQ(ParseReportFile(ReadAll(file)).size(), 1u);

    const std::vector<std::wstring> left = FilesIn(folder);
    const std::set<std::wstring> remaining(left.begin(), left.end());
    for (const Entry& entry : files) {
        SCOPED_TRACE(WideToUtf8(entry.name));
        EXPECT_EQ(remaining.count(entry.name) == 0, entry.removed);
        DeleteFileW((folder + L"\\" + entry.name).c_str());
    }
    EXPECT_NE(GetFileAttributesW(directory.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "a directory stays";
    if (hasLink) {
        EXPECT_NE(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES) << "a link stays";
    }
    EXPECT_NE(GetFileAttributesW(linkTarget.c_str()), INVALID_FILE_ATTRIBUTES);
    CloseHandle(ended);
    DeleteFileW(link.c_str());
    DeleteFileW(linkTarget.c_str());
    RemoveDirectoryW(directory.c_str());
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

// A saver that cannot have the lock (another one holds it past the bound, stuck) writes nothing, neither the report
// nor a removal: replacing the file unlocked could overwrite what the holder is storing. The holder's own save
// goes through.
TEST(ReportFile, ASaverWithoutTheLockWritesNothing) {
    const std::wstring folder = TestFolder();
    const std::wstring file = folder + L"\\bugreport.txt";
    ASSERT_GT(SaveReport(file, "held", L"kept\r\n", true, 100000), 0);
    const std::string before = ReadAll(file);
    int unlockedSave = -1;
    bool unlockedRemoval = true;
    const auto started = std::chrono::steady_clock::now();
    const bool held = WhileHoldingReportFileLock(file, [&] {
        std::thread other([&] {
            unlockedSave = SaveReport(file, "other", L"lost?\r\n", true, 100000);
            unlockedRemoval = RemoveSentReports(file, before);
        });
        other.join();
        EXPECT_EQ(ReadAll(file), before) << "nothing written while the lock is held";
        EXPECT_GT(SaveReport(file, "holder", L"mine\r\n", true, 100000), 0) << "the holder may save";
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(unlockedSave, 0);
    EXPECT_FALSE(unlockedRemoval);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(9)) << "each waited for its bound";
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
} // namespace sigilbox::crash
