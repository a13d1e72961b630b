// The portable services of the version label: file access through standard streams and std::filesystem. A unit of
// its own, so the Windows program, which reads its file through the Windows API, links no streams (they bring the
// whole locale machinery of the C++ library with them).
#include <filesystem>
#include <fstream>
#include <system_error>

#include "util/ExeVersion.h"
#include "util/PeImage.h"
#include "util/VersionResource.h"

namespace sigilbox {

namespace {

// An executable on disk read through a standard stream: the portable file access. Open fails for a missing file and
// for a directory.
class StreamExeFile final : public ExeFile {
public:
    StreamExeFile() = default;
    bool Open(const std::u16string& path);
    bool Read(std::span<std::uint8_t> buffer, std::uint32_t& got) override;
    bool Seek(std::int32_t distance, SeekOrigin origin) override;

private:
    std::ifstream stream_;
    std::uint64_t position_ = 0;
};

bool StreamExeFile::Open(const std::u16string& path) {
    std::error_code error;
    try {
        const std::filesystem::path fsPath(path);
        if (!std::filesystem::exists(fsPath, error) || std::filesystem::is_directory(fsPath, error)) {
            return false;
        }
        stream_.open(fsPath, std::ios::binary);
    } catch (const std::exception&) {
        // An unpaired surrogate in the name cannot be converted to a path: no such file.
        return false;
    }
    position_ = 0;
    return stream_.is_open();
}

bool StreamExeFile::Read(std::span<std::uint8_t> buffer, std::uint32_t& got) {
    got = 0;
    if (!stream_.is_open()) {
        return false;
    }
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(position_));
    if (!stream_) {
        stream_.clear();
        return true; // past the end: nothing to read, as ReadFile reports it
    }
    stream_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    got = static_cast<std::uint32_t>(stream_.gcount());
    const bool failed = stream_.bad();
    stream_.clear();
    position_ += got;
    return !failed;
}

bool StreamExeFile::Seek(std::int32_t distance, SeekOrigin origin) {
    const std::int64_t target = SeekTarget(position_, distance, origin);
    if (target < 0 || !stream_.is_open()) {
        return false;
    }
    position_ = static_cast<std::uint64_t>(target);
    return true;
}

} // namespace

#ifndef _WIN32
namespace {

std::u16string NativeRunningExecutablePath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::u16string{} : path.u16string();
}

std::u16string NativeFormatShortDate(const CalendarDate& day) {
    return FormatDatePattern(day, kDefaultShortDatePattern);
}

} // namespace
#endif

std::uint32_t PortableExeLinkTimestamp(const std::u16string& path) {
    StreamExeFile file;
    if (!file.Open(path)) {
        return 0;
    }
    return ReadExeLinkTimestamp(file, DosDateTimeToIntervals);
}

bool PortableFileVersionString(const std::u16string& path, std::u16string& text) {
    StreamExeFile file;
    if (!file.Open(path)) {
        return false;
    }
    const std::optional<FileVersion> version = ReadFileVersion(file);
    if (!version) {
        return false;
    }
    text = FormatFileVersion(*version);
    return true;
}

bool PortableIsExistingFile(const std::u16string& path) {
    std::error_code error;
    try {
        const std::filesystem::path fsPath(path);
        return std::filesystem::exists(fsPath, error) && !std::filesystem::is_directory(fsPath, error);
    } catch (const std::exception&) {
        return false;
    }
}

#ifndef _WIN32
const ExeVersionServices& DefaultExeVersionServices() {
    static const ExeVersionServices services{NativeRunningExecutablePath, PortableIsExistingFile,
                                             PortableExeLinkTimestamp, PortableFileVersionString,
                                             NativeFormatShortDate};
    return services;
}
#endif

} // namespace sigilbox
