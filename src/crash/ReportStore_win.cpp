// The error-report file on disk. The whole file is written to a temporary file beside it and moved over the old
// one, so a crash while writing leaves either the old or the new file, never a half-written one.
#include <windows.h>

#include <optional>
#include <string>

#include "crash/CrashInternals_win.h"
#include "crash/ReportStore.h"
#include "base/File_win.h"
#include "base/Handles_win.h"

namespace sigilbox::crash {

namespace {

UniqueFile OpenFile(const std::wstring& path, DWORD access, DWORD disposition) {
    return UniqueFile(
        CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

constexpr std::uint64_t kMaxStoreBytes = 64 * 1024 * 1024;

// Nothing when the file exists but cannot be read: then it must not be replaced either.
std::optional<std::string> ReadStoreFile(const std::wstring& path) {
    WholeFile file = ReadWholeFile(path, kMaxStoreBytes);
    return file.missing ? std::optional<std::string>(std::string{}) : std::move(file.content);
}

bool WriteWholeFile(const std::wstring& path, const std::string& content) {
    const UniqueFile file = OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS);
    DWORD written = 0;
    return file && WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size() && FlushFileBuffers(file.get());
}

} // namespace

int SaveReport(const std::wstring& path, const std::string& key, const std::wstring& text, bool newOccurrence,
               std::size_t sizeLimit) {
    const std::optional<std::string> current = ReadStoreFile(path);
    if (!current) {
        return 0;
    }
    const StoreResult result = StoreReport(*current, key, WideToUtf8(text),
                                           newOccurrence ? StoreMode::NewOccurrence : StoreMode::Update, sizeLimit);
    const std::wstring temp = path + L".tmp";
    if (!WriteWholeFile(temp, result.content)) {
        DeleteFileW(temp.c_str());
        return 0;
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        return 0;
    }
    return result.count;
}

} // namespace sigilbox::crash
