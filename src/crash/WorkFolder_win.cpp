/*
 * Creates a work folder in the temp directory, named from the executable's file name, clears
 * deletable files out of it and builds paths for this process's own files. PrepareWorkFolder
 * reports failure as an empty string, which EmptyWorkFolder ignores. No state is kept between
 * calls, so the folder is checked again before each clearing.
 */
#include "crash/WorkFolder_win.h"

#include <windows.h>

#include "crash/CrashFiles.h"
#include "crash/send/SendProgress_win.h"
#include "base/File_win.h"
#include "base/Handles_win.h"
#include "base/PathName.h"
#include "base/Process_win.h"
#include "base/WideText_win.h"

namespace sigilbox::crash {
namespace {

// A folder of its own, not a reparse point that leads somewhere else.
bool IsRealFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

} // namespace

std::wstring PrepareWorkFolder(const std::wstring& exePath) {
    const std::wstring exeName = FileNameOf(exePath);
    const std::optional<std::u16string> name = WorkFolderName(ToU16(exeName));
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    // If the buffer is too small, GetTempPathW returns the size it needs, so n above MAX_PATH is
    // no valid length.
    if (!name || n == 0 || n > MAX_PATH) {
        return {};
    }
    // GetTempPathW ends its path with a backslash, so the name follows directly.
    const std::wstring folder = std::wstring(temp, n) + ToWide(*name);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // Creation also fails when the folder already exists, which is fine: this check decides, not
    // that result.
    return IsRealFolder(folder) ? folder : std::wstring{};
}

void EmptyWorkFolder(const std::wstring& folder) {
    if (folder.empty() || !IsRealFolder(folder)) {
        return;
    }
    const WorkFileCheck check{::GetCurrentProcessId(), BackgroundSendRunning(), ProcessMayBeRunning};
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search) {
        return;
    }
    do {
        // Only plain files directly inside the folder; a link is never followed (nor deleted), and DeletePlainFile
        // checks again on the entry it deletes.
        const bool plainFile =
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (plainFile && MayDeleteWorkFile(ToU16(found.cFileName), check)) {
            DeletePlainFile(folder + L"\\" + found.cFileName);
        }
    } while (::FindNextFileW(search.get(), &found));
}

// The folder must not be empty, or the path would start at the current drive's root.
std::wstring OwnWorkFile(const std::wstring& folder, const std::wstring& name) {
    return folder + L"\\" + ToWide(OwnWorkFileName(::GetCurrentProcessId(), ToU16(name)));
}

} // namespace sigilbox::crash
