// The error-report file on disk. The whole file is written to a temporary file beside it and moved over the old
// one, so a crash while writing leaves either the old or the new file, never a half-written one. Two processes
// saving at once would each read the old file and the later move would drop the other's report: the read, merge
// and move run under a mutex named after the file, and each writer has a temporary file of its own. A writer that
// died between writing and moving (killed, power loss) left its temporary file behind: the next save removes it.
#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <optional>
#include <string>

#include "crash/CrashFiles.h"
#include "crash/CrashInternals_win.h"
#include "crash/ReportStore.h"
#include "base/File_win.h"
#include "base/Handles_win.h"
#include "base/Process_win.h"
#include "base/WideText_win.h"

namespace sigilbox::crash {

namespace {

constexpr DWORD kLockTimeoutMs = 10000;
constexpr int kAttempts = 20; // about a second in all
constexpr DWORD kRetryPauseMs = 50;

// Kernel object names allow no backslash and at most MAX_PATH characters: the name carries a hash of the path.
std::wstring LockName(const std::wstring& path) {
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const wchar_t c : path) {
        hash = (hash ^ static_cast<std::uint64_t>(std::towlower(c))) * 1099511628211ULL;
    }
    wchar_t name[64];
    swprintf(name, std::size(name), L"Local\\SigilboxReportFile-%016llX", static_cast<unsigned long long>(hash));
    return name;
}

// Held while the file is read, merged and replaced. A holder that died leaves the mutex abandoned, which still
// hands it over. Without the mutex (none could be made, or another saver hangs) the save goes ahead unlocked.
class ReportFileLock {
public:
    explicit ReportFileLock(const std::wstring& path) : mutex_(CreateMutexW(nullptr, FALSE, LockName(path).c_str())) {
        const DWORD result = mutex_ ? WaitForSingleObject(mutex_.get(), kLockTimeoutMs) : WAIT_FAILED;
        owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    ReportFileLock(const ReportFileLock&) = delete;
    ReportFileLock& operator=(const ReportFileLock&) = delete;
    ~ReportFileLock() {
        if (owned_) {
            ReleaseMutex(mutex_.get());
        }
    }
    bool Owned() const { return owned_; }

private:
    UniqueKernelHandle mutex_;
    bool owned_ = false;
};

// A virus scanner, an indexer or a mail program reading the attachment may hold the file for a moment. Replacing
// a file that is open without delete sharing fails with "access denied", as does replacing a read-only one, which
// stays so.
bool IsTransientError(DWORD error, const std::wstring& path) {
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    }
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

template <typename F> bool Retried(const std::wstring& path, F&& attempt) {
    for (int i = 1;; ++i) {
        if (attempt()) {
            return true;
        }
        if (i == kAttempts || !IsTransientError(GetLastError(), path)) {
            return false;
        }
        Sleep(kRetryPauseMs);
    }
}

std::wstring TemporaryPathFor(const std::wstring& path) {
    return ToWide(ReportTempFileName(ToU16(path), GetCurrentProcessId(), GetCurrentThreadId()));
}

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

// Only while the lock is held: then no saver that took it is between writing and moving. One that gave up on the
// lock may be, so a file whose process may still run stays.
void RemoveStaleTemporaryFiles(const std::wstring& path) {
    const std::size_t nameStart = path.find_last_of(L"\\/") + 1; // 0 without a folder
    const std::wstring folder = path.substr(0, nameStart);
    const std::u16string reportFile = ToU16(path.substr(nameStart));
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle search(FindFirstFileW((path + L".*").c_str(), &found));
    if (!search) {
        return;
    }
    do {
        const std::optional<ReportTempOwner> owner = ReportTempFileOwnerOf(ToU16(found.cFileName), reportFile);
        if (owner && !ProcessMayBeRunning(owner->processId)) {
            DeletePlainFile(folder + found.cFileName);
        }
    } while (FindNextFileW(search.get(), &found));
}

} // namespace

int SaveReport(const std::wstring& path, const std::string& key, const std::wstring& text, bool newOccurrence,
               std::size_t sizeLimit) {
    const ReportFileLock lock(path);
    if (lock.Owned()) {
        RemoveStaleTemporaryFiles(path);
    }
    std::optional<std::string> current;
    if (!Retried(path, [&] { return (current = ReadStoreFile(path)).has_value(); })) {
        return 0;
    }
    const StoreResult result = StoreReport(*current, key, WideToUtf8(text),
                                           newOccurrence ? StoreMode::NewOccurrence : StoreMode::Update, sizeLimit);
    const std::wstring temp = TemporaryPathFor(path);
    if (!WriteWholeFile(temp, result.content)) {
        DeleteFileW(temp.c_str());
        return 0;
    }
    if (!Retried(path, [&] {
            return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        })) {
        DeleteFileW(temp.c_str());
        return 0;
    }
    return result.count;
}

} // namespace sigilbox::crash
