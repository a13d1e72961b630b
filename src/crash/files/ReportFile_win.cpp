/*
 * Keeps the list of paths the error report may go to and the index of the one in use, written_,
 * which choosing, saving and Path() share. The constructor leaves at least one path in the list,
 * so that index is valid from the start. ChooseWritablePlace tests the places ahead of a fault,
 * while a save tries the current place first and moves the index when another one works.
 * SendShortReportsHere passes on the path current at the time of the call, so it belongs after the
 * choice.
 */
#include "crash/files/ReportFile_win.h"

#include <windows.h>

#include <shlobj.h>

#include "crash/files/CrashFiles.h"
#include "crash/files/ReportStore_win.h"
#include "crash/reserve/LastResortFile.h"
#include "base/Shell_win.h"
#include "base/WideText_win.h"

namespace sigilbox::crash {
namespace {

// %LOCALAPPDATA%; the shell's answer where the variable is missing.
std::wstring LocalAppData() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
    // On success `n` is the length without the terminator; for a longer value it is the size
    // needed, above MAX_PATH, and the buffer cannot be used. Zero means the variable is missing or
    // empty.
    if (n > 0 && n <= MAX_PATH) {
        return std::wstring(buffer, n);
    }
    if (SUCCEEDED(ShGetFolderPathOnDemand(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
        return buffer;
    }
    return {};
}

// Creates the folders of `filePath` below `root` one by one.
void CreateFoldersBelow(const std::wstring& root, const std::wstring& filePath) {
    // The search starts beyond `root`, so `root` itself is not created. Parents come first because
    // CreateDirectoryW makes one level only: "Tarnwick", then "Tarnwick\Sigilbox". The file name
    // has no backslash after it and is left out. Results are ignored, since an existing folder
    // also fails and a real failure shows when the file is written.
    for (std::size_t at = filePath.find(L'\\', root.size() + 1); at != std::wstring::npos;
         at = filePath.find(L'\\', at + 1)) {
        ::CreateDirectoryW(filePath.substr(0, at).c_str(), nullptr);
    }
}

// Whether `filePath` can be written: the file itself opened for appending where it is there, else a probe file in
// its folder, deleted again when closed. Nothing is left behind either way.
bool CanWrite(const std::wstring& filePath) {
    // OPEN_EXISTING with append access neither creates nor truncates the file, and full sharing
    // lets other handles to it stay open.
    HANDLE file =
        ::CreateFileW(filePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a missing file in an existing folder leads to the probe; a denied access or a missing
    // folder gives another error and means no.
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        const std::wstring probe = filePath + L"." + std::to_wstring(::GetCurrentProcessId()) + L".probe";
        // CREATE_NEW fails on an existing file of that name, so delete-on-close can only remove
        // the probe made here.
        file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    const bool writable = file != INVALID_HANDLE_VALUE;
    if (writable) {
        ::CloseHandle(file);
    }
    return writable;
}

} // namespace

void ReportFile::ChooseWritablePlace() {
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        // Folders are made only when the search gets this far, so no user folder appears if the
        // first place works. If no place works, written_ keeps its value.
        if (i > 0) {
            CreateFoldersBelow(localAppData_, candidates_[i]);
        }
        if (CanWrite(candidates_[i])) {
            written_ = i;
            return;
        }
    }
}

ReportFile::ReportFile(const std::wstring& exePath, const std::wstring& fileName) {
    const std::size_t slash = exePath.find_last_of(L"\\/");
    // A path without a separator gives ".", the current folder.
    const std::wstring exeFolder = slash == std::wstring::npos ? std::wstring(L".") : exePath.substr(0, slash);
    localAppData_ = LocalAppData();
    for (const std::u16string& path : ReportFileCandidates(ToU16(exeFolder), ToU16(localAppData_), ToU16(fileName))) {
        candidates_.push_back(ToWide(path));
    }
    // A `fileName` that is not plain, such as "logs\a.txt", yields no candidates; this fixed name
    // keeps the list from being empty, which Path() and SaveRendered depend on.
    if (candidates_.empty()) {
        candidates_.push_back(exeFolder + L"\\bugreport.txt");
    }
}

int ReportFile::Save(const std::string& key, const std::wstring& text, bool newOccurrence, std::size_t sizeLimit,
                     const TypedEntries& entries) {
    return SaveRendered(
        key, [&text](int) { return text; }, newOccurrence, sizeLimit, entries);
}

int ReportFile::SaveOccurrence(const std::string& key, const TextOfCount& render, std::size_t sizeLimit) {
    return SaveRendered(key, render, true, sizeLimit, {});
}

int ReportFile::SaveRendered(const std::string& key, const TextOfCount& render, bool newOccurrence,
                             std::size_t sizeLimit, const TypedEntries& entries) {
    // The current place goes first so that repeats of a key are counted in one file; a count of 0
    // means it could not be written.
    if (const int count = SaveReport(candidates_[written_], key, render, newOccurrence, sizeLimit, entries);
        count > 0) {
        return count;
    }
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (i == written_) {
            continue;
        }
        if (i > 0) {
            CreateFoldersBelow(localAppData_, candidates_[i]);
        }
        if (const int count = SaveReport(candidates_[i], key, render, newOccurrence, sizeLimit, entries); count > 0) {
            // Later saves and Path() now follow the file that took this report.
            written_ = i;
            return count;
        }
    }
    return 0;
}

const std::wstring& ReportFile::Path() const {
    return candidates_[written_];
}

void ReportFile::SendShortReportsHere() const {
    const std::wstring& path = Path(); // wchar_t is UTF-16 here
    // The pointer refers to a string in candidates_, which is not changed after the constructor.
    SetLastResortFile({reinterpret_cast<const char16_t*>(path.data()), path.size()});
}

} // namespace sigilbox::crash
