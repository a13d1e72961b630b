// Windows half of the version label: file access and the version interface through the Windows API.
#include "util/ExeVersion_win.h"

#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/Handles_win.h"
#include "base/Module_win.h"
#include "base/WideText_win.h"
#include "util/ExeFile.h"
#include "util/PeImage.h"
#include "util/VersionResource.h"

namespace sigilbox {

namespace {

// Holds no position of its own: the file pointer inside the handle is the only one, so Read
// carries on from wherever the last Read or Seek left it.
class Win32ExeFile final : public ExeFile {
public:
    explicit Win32ExeFile(UniqueFile handle) : handle_(std::move(handle)) {}

    // A read at the end of the file succeeds with `got` at 0, and one that reaches the end
    // delivers fewer bytes than asked. True therefore does not mean a full buffer; the caller has
    // to compare `got`.
    bool Read(std::span<std::uint8_t> buffer, std::uint32_t& got) override {
        DWORD read = 0;
        const BOOL ok = ReadFile(handle_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr);
        got = read;
        return ok != FALSE;
    }

    bool Seek(std::int32_t distance, SeekOrigin origin) override {
        // With no high part, INVALID_SET_FILE_POINTER is also a valid position; only the last error tells.
        SetLastError(NO_ERROR);
        const DWORD result =
            SetFilePointer(handle_.get(), distance, nullptr, origin == SeekOrigin::Begin ? FILE_BEGIN : FILE_CURRENT);
        return result != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
    }

private:
    UniqueFile handle_;
};

std::optional<std::uint64_t> WindowsDosDateTimeToIntervals(std::uint16_t dosDate, std::uint16_t dosTime) {
    FILETIME fileTime{};
    if (!DosDateTimeToFileTime(dosDate, dosTime, &fileTime)) {
        return std::nullopt;
    }
    // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    return std::uint64_t{fileTime.dwHighDateTime} << 32 | fileTime.dwLowDateTime;
}

std::u16string ReadUserShortDatePattern() {
    wchar_t pattern[LOCALE_NAME_MAX_LENGTH * 2] = {};
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, pattern, std::size(pattern));
    // The returned length counts the closing null: 0 is a failure and 1 an empty pattern, and both
    // fall back to the default. For "dd.MM.yyyy" it is 11, of which 10 characters are kept.
    if (length <= 1) {
        return std::u16string(kDefaultShortDatePattern);
    }
    return ToU16(std::wstring_view(pattern, static_cast<std::size_t>(length - 1)));
}

// Read once, while the program starts: a later change of the locale does not show.
const std::u16string kUserShortDatePattern = ReadUserShortDatePattern();

} // namespace

std::uint32_t WindowsExeLinkTimestamp(const std::u16string& path) {
    // Sharing only read access: the open fails while another process holds the file open for writing.
    UniqueFile handle(
        CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) {
        return 0;
    }
    // The handle moves into `file`, which must stay alive for the whole header walk; `handle` is
    // not to be used after this.
    Win32ExeFile file(std::move(handle));
    return ReadExeLinkTimestamp(file, WindowsDosDateTimeToIntervals);
}

// `text` is assigned only after both API calls have succeeded, so each early return leaves the
// caller's string untouched.
bool WindowsFileVersionString(const std::u16string& path, std::u16string& text) {
    const std::wstring widePath = ToWide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
    if (size == 0) {
        return false;
    }
    std::vector<std::uint8_t> buffer(size);
    if (!GetFileVersionInfoW(widePath.c_str(), 0, size, buffer.data())) {
        return false;
    }
    // Stays at its default when no usable root block turns up; the function still succeeds then
    // and formats this default value.
    FileVersion version;
    void* value = nullptr;
    UINT valueLength = 0;
    // A root value shorter than VS_FIXEDFILEINFO (or none at all) counts as no root block.
    if (VerQueryValueW(buffer.data(), L"\\", &value, &valueLength) && value != nullptr &&
        valueLength >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* begin = static_cast<const std::uint8_t*>(value);
        // The structure must lie wholly inside the buffer before its fields are read through the
        // cast pointer.
        if (begin >= buffer.data() && begin + sizeof(VS_FIXEDFILEINFO) <= buffer.data() + buffer.size()) {
            const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
            // Each DWORD packs two 16-bit numbers, the more significant one in the high half:
            // 0x00010002 and 0x00030004 stand for 1.2.3.4.
            version = FileVersionFromFixedInfo(info->dwFileVersionMS, info->dwFileVersionLS);
        }
    }
    text = FormatFileVersion(version);
    return true;
}

bool WindowsIsExistingFile(const std::u16string& path) {
    // A path that is missing or cannot be queried yields INVALID_FILE_ATTRIBUTES and so counts as
    // no file.
    const DWORD attributes = GetFileAttributesW(ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::u16string WindowsRunningExecutablePath() {
    return ToU16(ModulePath());
}

// The string is filled during dynamic initialisation, so a static initialiser in another unit may
// find it still empty; call this only after start-up initialisation.
const std::u16string& UserShortDatePattern() {
    return kUserShortDatePattern;
}

std::u16string WindowsFormatDate(const CalendarDate& day, const std::u16string& pattern) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(day.year);
    time.wMonth = static_cast<WORD>(day.month);
    time.wDay = static_cast<WORD>(day.day);
    const std::wstring widePattern = ToWide(pattern);
    wchar_t text[128] = {};
    // The flags must be 0 because a pattern is passed. The result is 0 for a day the API rejects,
    // such as one before 1601, or for text that does not fit into 128 characters with its null;
    // the portable formatter then takes over with the same pattern.
    const int length = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, widePattern.c_str(), text, std::size(text));
    if (length <= 1) {
        return FormatDatePattern(day, pattern);
    }
    return ToU16(std::wstring_view(text, static_cast<std::size_t>(length - 1)));
}

std::u16string WindowsFormatShortDate(const CalendarDate& day) {
    return WindowsFormatDate(day, kUserShortDatePattern);
}

const ExeVersionServices& WindowsExeVersionServices() {
    // A function-local static lasts until the program ends, which is the lifetime
    // InstallExeVersionServices asks of its argument.
    static const ExeVersionServices services{WindowsRunningExecutablePath, WindowsIsExistingFile,
                                             WindowsExeLinkTimestamp, WindowsFileVersionString, WindowsFormatShortDate};
    return services;
}

} // namespace sigilbox
