#include "crash/files/WorkFolder_win.h"

#include <windows.h>

#include "crash/files/CrashFiles.h"
#include "crash/send/SendThreads_win.h"
#include "base/File_win.h"
#include "base/Handles_win.h"
#include "base/PathName.h"
#include "base/Process_win.h"
#include "base/WideText_win.h"

namespace sigilbox::crash {

std::wstring PrepareWorkFolder(const std::wstring& exePath) {
    const std::wstring exeName = FileNameOf(exePath);
    const std::optional<std::u16string> name = WorkFolderName(ToU16(exeName));
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (!name || n == 0 || n > MAX_PATH) {
        return {};
    }
    const std::wstring folder = std::wstring(temp, n) + ToWide(*name);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return OpenRealFolder(folder) ? folder : std::wstring{};
}

void EmptyWorkFolder(const std::wstring& folder) {
    // Opened once, as itself and never through a link; every entry is listed and deleted relative to this handle, so
    // a folder swapped for a link after this point leads no delete anywhere else.
    const UniqueFile handle = folder.empty() ? UniqueFile() : OpenRealFolder(folder);
    if (!handle) {
        return;
    }
    const WorkFileCheck check{::GetCurrentProcessId(), BackgroundSendRunning(), ProcessMayBeRunning};
    ForEachEntryIn(handle.get(), [&](std::wstring_view name, DWORD attributes) {
        // Only plain files of ours; a link is never followed (nor deleted), and DeletePlainFileIn checks again on the
        // entry it deletes.
        const bool plainFile = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (plainFile && MayDeleteWorkFile(ToU16(name), check)) {
            DeletePlainFileIn(handle.get(), name);
        }
    });
}

std::wstring OwnWorkFile(const std::wstring& folder, std::u16string_view name) {
    return folder + L"\\" + ToWide(OwnWorkFileName(::GetCurrentProcessId(), name));
}

} // namespace sigilbox::crash
