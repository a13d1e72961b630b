// The error-report file on disk. The whole file is written to a temporary file beside it and moved over the old
// one, so a crash while writing leaves either the old or the new file, never a half-written one. Two processes
// saving at once would each read the old file and the later move would drop the other's report: the read, merge
// and move run under a lock keyed by the file (whatever spelling of its path reached it), and each writer has a
// temporary file of its own. A writer that died between writing and moving (killed, power loss) left its temporary
// file behind: the next save removes it.
#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <string>

#include "crash/files/CrashFiles.h"
#include "crash/files/ReportStore_win.h"
#include "crash/files/ReportStore.h"
#include "base/File_win.h"
#include "base/Handles_win.h"
#include "base/Process_win.h"
#include "base/WideText_win.h"

namespace sigilbox::crash {

namespace {

constexpr DWORD kLockTimeoutMs = 10000;
constexpr int kAttempts = 20; // about a second in all
constexpr DWORD kRetryPauseMs = 50;

// Kernel object names allow no backslash and at most MAX_PATH characters: the name carries a hash of the key.
std::wstring LockName(const wchar_t* kind, std::wstring_view key) {
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (const wchar_t c : key) {
        hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
    }
    wchar_t name[80];
    swprintf(name, std::size(name), L"SigilboxReportFile%ls-%016llX", kind, static_cast<unsigned long long>(hash));
    return name;
}

// In the Global namespace, so that the savers of every logon session on the machine (fast user switching, a terminal
// server) share it; everyone may wait for it and release it, nothing more. Where the session may not make global
// objects, its own namespace is the best there is.
HANDLE CreateReportFileMutex(const std::wstring& name) {
    constexpr DWORD kUse = SYNCHRONIZE | MUTEX_MODIFY_STATE;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;WD)", SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        HANDLE mutex = CreateMutexExW(&attributes, (L"Global\\" + name).c_str(), 0, kUse);
        LocalFree(descriptor);
        if (mutex != nullptr) {
            return mutex;
        }
    }
    return CreateMutexExW(nullptr, (L"Local\\" + name).c_str(), 0, kUse);
}

// Upper case as the file system compares names, so that spellings that differ only in case are one key.
std::wstring CaseFolded(std::wstring text) {
    if (!text.empty()) {
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), text.data(),
                     static_cast<int>(text.size()));
    }
    return text;
}

// The file's name as the folder lists it: its long name even when `path` spells it as an 8.3 name; the spelled name
// while the file does not exist yet.
std::wstring LongFileName(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle search(
        FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    return search ? std::wstring(found.cFileName) : path.substr(path.find_last_of(L"\\/") + 1);
}

// What the lock is keyed by: the file, not the spelling of its path. Two copies of the program may reach one file
// through an 8.3 name, a subst drive or a UNC path. The folder stands for it (every save replaces the file itself, so
// the file's own identity changes), with the file's long name. The folder's final path unites 8.3 names and subst
// drives; a UNC path to a local disk has a final path of its own, but the folder's volume serial number and file
// index are the same through the share. Each key gets a mutex of its own: two savers that share either exclude
// each other.
struct LockKeys {
    std::wstring finalPath; // the folder's final path and the long name; the spelled path when it cannot be opened
    std::wstring identity;  // volume serial number, folder index and the long name; empty: not known
};

LockKeys LockKeysOf(const std::wstring& path) {
    const std::size_t nameStart = path.find_last_of(L"\\/") + 1;
    // "C:\\" stays a drive's root, "C:" would be the drive's current folder.
    const bool root = nameStart >= 2 && path[nameStart - 2] == L':';
    const std::wstring folderPath = path.substr(0, nameStart == 0 || root ? nameStart : nameStart - 1);
    const std::wstring name = CaseFolded(LongFileName(path));
    const UniqueFile folder(CreateFileW((folderPath.empty() ? std::wstring(L".") : folderPath).c_str(),
                                        FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    wchar_t finalPath[MAX_PATH * 4];
    const DWORD length = folder ? GetFinalPathNameByHandleW(folder.get(), finalPath, std::size(finalPath),
                                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                                : 0;
    LockKeys keys;
    keys.finalPath = length > 0 && length < std::size(finalPath)
                         ? CaseFolded(std::wstring(finalPath, length)) + L"\\" + name
                         : CaseFolded(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (folder && GetFileInformationByHandle(folder.get(), &info)) {
        wchar_t identity[40];
        swprintf(identity, std::size(identity), L"%08lX-%08lX%08lX\\", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                 info.nFileIndexLow);
        keys.identity = identity + name;
    }
    return keys;
}

// One mutex of the lock, taken for the lifetime of this object. A holder that died leaves the mutex abandoned,
// which still hands it over.
class NamedMutexHold {
public:
    explicit NamedMutexHold(const std::wstring& name) : mutex_(CreateReportFileMutex(name)) {
        const DWORD result = mutex_ ? WaitForSingleObject(mutex_.get(), kLockTimeoutMs) : WAIT_FAILED;
        owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    NamedMutexHold(const NamedMutexHold&) = delete;
    NamedMutexHold& operator=(const NamedMutexHold&) = delete;
    ~NamedMutexHold() {
        if (owned_) {
            ReleaseMutex(mutex_.get());
        }
    }
    bool Owned() const { return owned_; }

private:
    UniqueKernelHandle mutex_;
    bool owned_ = false;
};

// Held while the file is read, merged and replaced. Every saver takes the mutex of the final path first, then the
// one of the identity, so none waits for one that waits for it. Without the lock (no mutex could be made, or
// another saver hangs) nothing is written: an unlocked replace could overwrite what the holder stores.
class ReportFileLock {
public:
    explicit ReportFileLock(const std::wstring& path) : ReportFileLock(LockKeysOf(path)) {}
    bool Owned() const { return byPath_.Owned() && (!byIdentity_ || byIdentity_->Owned()); }

private:
    explicit ReportFileLock(const LockKeys& keys) : byPath_(LockName(L"", keys.finalPath)) {
        // Without the first there is no lock: no second wait for its bound.
        if (byPath_.Owned() && !keys.identity.empty()) {
            byIdentity_.emplace(LockName(L"Id", keys.identity));
        }
    }

    NamedMutexHold byPath_;
    std::optional<NamedMutexHold> byIdentity_;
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

namespace {

// Nothing when the file exists but cannot be read (not even after retries): then it must not be replaced either.
std::optional<std::string> ReadUnderLock(const std::wstring& path, const ReportFileLock& lock) {
    if (lock.Owned()) {
        RemoveStaleTemporaryFiles(path);
    }
    std::optional<std::string> current;
    if (!Retried(path, [&] { return (current = ReadStoreFile(path)).has_value(); })) {
        return std::nullopt;
    }
    return current;
}

// Writes `content` to a temporary file of this saver and moves it over the file.
bool ReplaceWith(const std::wstring& path, const std::string& content) {
    const std::wstring temp = TemporaryPathFor(path);
    if (!WriteWholeFile(temp, content)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    if (!Retried(path, [&] {
            return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        })) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

int SaveReport(const std::wstring& path, const std::string& key, const std::wstring& text, bool newOccurrence,
               std::size_t sizeLimit, const TypedEntries& entries) {
    return SaveReport(
        path, key, [&text](int) { return text; }, newOccurrence, sizeLimit, entries);
}

int SaveReport(const std::wstring& path, const std::string& key, const TextOfCount& text, bool newOccurrence,
               std::size_t sizeLimit, const TypedEntries& entries) {
    const ReportFileLock lock(path);
    if (!lock.Owned()) {
        return 0;
    }
    const std::optional<std::string> current = ReadUnderLock(path, lock);
    if (!current) {
        return 0;
    }
    const StoreResult result = StoreReport(
        *current, key, [&](int count) { return WideToUtf8(text(count)); },
        newOccurrence ? StoreMode::NewOccurrence : StoreMode::Update, sizeLimit, entries);
    return ReplaceWith(path, result.content) ? result.count : 0;
}

bool RemoveSentReports(const std::wstring& path, const std::string& sent) {
    const ReportFileLock lock(path);
    if (!lock.Owned()) {
        return false;
    }
    const std::optional<std::string> current = ReadUnderLock(path, lock);
    if (!current) {
        return false;
    }
    const std::string left = WithoutSentReports(*current, sent);
    if (left == *current) {
        return true;
    }
    if (!left.empty()) {
        return ReplaceWith(path, left);
    }
    return Retried(path, [&] { return DeletePlainFile(path); });
}

bool WhileHoldingReportFileLock(const std::wstring& path, const std::function<void()>& work) {
    const ReportFileLock lock(path);
    if (lock.Owned()) {
        work();
    }
    return lock.Owned();
}

} // namespace sigilbox::crash
