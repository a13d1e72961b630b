// Portable reading of the version number from an executable's version resource: the resource directory walked to
// RT_VERSION / VS_VERSION_INFO / first language, and the fixed file-information block of the root VS_VERSIONINFO.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/ExeFile.h"

namespace sigilbox {

struct FileVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// dwFileVersionMS and dwFileVersionLS of VS_FIXEDFILEINFO split into their four 16-bit numbers.
FileVersion FileVersionFromFixedInfo(std::uint32_t fileVersionMs, std::uint32_t fileVersionLs);
// "major.minor.release.build" in decimal.
std::u16string FormatFileVersion(const FileVersion& version);

// The bytes of the file's version resource (what GetFileVersionInfoW hands out), or empty when the file holds none
// or its headers do not lead to one inside the file.
std::optional<std::vector<std::uint8_t>> ReadVersionInfo(ExeFile& file);

// The version number in a VS_VERSIONINFO block: its root value when that is a complete VS_FIXEDFILEINFO, else
// 0.0.0.0 (as VerQueryValueW on the root block gives nothing usable). Never reads outside `versionInfo`.
FileVersion ParseVersionInfoRoot(std::span<const std::uint8_t> versionInfo);

// ReadVersionInfo then ParseVersionInfoRoot: empty only when the file has no version resource.
std::optional<FileVersion> ReadFileVersion(ExeFile& file);

} // namespace sigilbox
