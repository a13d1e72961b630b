// Version resource reader over the raw bytes of a PE file. Every header field is checked against what is left of
// its buffer before it is read; nothing in the file is trusted.
#include "util/VersionResource.h"

#include <algorithm>
#include <array>

#include "base/Bytes.h"
#include "util/PeReader.h"

namespace sigilbox {

namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVsVersionInfoId = 1;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kResourceDataEntrySize = 16;
// A VS_VERSIONINFO block's length is a 16-bit field: no version resource needs more bytes than that.
constexpr std::uint32_t kLargestVersionInfo = 0xFFFF;

constexpr std::size_t kFixedFileInfoSize = 52;
constexpr std::size_t kFileVersionMsOffset = 8;
constexpr std::size_t kFileVersionLsOffset = 12;

struct ImageLayout {
    std::uint32_t resourceRva = 0;
    std::vector<std::uint8_t> sectionTable;
    pe::SectionTable Sections() const { return pe::SectionTable(sectionTable); }
};

// Offsets are summed in 64 bits so a header cannot wrap them around to another place in the file.
std::optional<std::vector<std::uint8_t>> ReadAt(ExeFile& file, std::uint64_t offset, std::size_t count) {
    if (offset > 0x7FFFFFFF || !file.Seek(static_cast<std::int32_t>(offset), SeekOrigin::Begin)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(count);
    if (!ReadExactly(file, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

// The signature, the file header and the optional header as long as the file header says.
std::optional<std::vector<std::uint8_t>> ReadNtHeaders(ExeFile& file, std::uint32_t offset) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadAt(file, offset, pe::kNtFixedSize);
    const std::optional<pe::NtHeaders> fixed = bytes ? pe::NtHeaders::Parse(*bytes) : std::nullopt;
    if (!fixed) {
        return std::nullopt;
    }
    const std::uint16_t optionalSize = fixed->OptionalHeaderSize();
    bytes->resize(pe::kNtFixedSize + optionalSize);
    if (!ReadExactly(file, std::span(*bytes).subspan(pe::kNtFixedSize))) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<ImageLayout> ReadImageLayout(ExeFile& file) {
    const auto dos = ReadAt(file, 0, pe::kDosHeaderSize);
    if (!dos) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> ntOffset = pe::NtHeadersOffset(*dos);
    const auto headers = ntOffset ? ReadNtHeaders(file, *ntOffset) : std::nullopt;
    const std::optional<pe::NtHeaders> nt = headers ? pe::NtHeaders::Parse(*headers) : std::nullopt;
    const std::optional<pe::DataDirectory> resources = nt ? nt->Directory(pe::kResourceDirectory) : std::nullopt;
    if (!resources || resources->rva == 0) {
        return std::nullopt;
    }
    auto table = ReadAt(file, std::uint64_t{*ntOffset} + nt->SectionTableOffset(), nt->SectionTableSize());
    if (!table) {
        return std::nullopt;
    }
    return ImageLayout{resources->rva, std::move(*table)};
}

struct DirectoryEntry {
    std::uint32_t name = 0;
    std::uint32_t offset = 0; // from the start of the resource directory; high bit: a subdirectory
};

// A resource directory's entries that lie inside the root's raw data: the named entries come first, then those with
// a numeric id.
struct Directory {
    std::vector<DirectoryEntry> entries;
    std::size_t namedCount = 0;
};

std::optional<Directory> ReadDirectory(ExeFile& file, const pe::FileSpan& root, std::uint32_t offset) {
    if (offset > root.available || root.available - offset < kResourceDirectorySize) {
        return std::nullopt;
    }
    const auto header = ReadAt(file, root.offset + offset, kResourceDirectorySize);
    if (!header) {
        return std::nullopt;
    }
    Directory directory;
    directory.namedCount = Le16(*header, 12);
    const std::size_t count = directory.namedCount + Le16(*header, 14);
    const std::uint32_t entriesOffset = offset + kResourceDirectorySize;
    const std::size_t wanted = std::min<std::size_t>(count, (root.available - entriesOffset) / kResourceEntrySize);
    const auto raw = ReadAt(file, root.offset + entriesOffset, wanted * kResourceEntrySize);
    if (!raw) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < raw->size(); at += kResourceEntrySize) {
        directory.entries.push_back(DirectoryEntry{Le32(*raw, at), Le32(*raw, at + 4)});
    }
    return directory;
}

// The subdirectory of the entry with numeric id `id`, looked for among the id entries only, as FindResource does.
std::optional<std::uint32_t> SubdirectoryById(const Directory& directory, std::uint32_t id) {
    for (std::size_t i = directory.namedCount; i < directory.entries.size(); ++i) {
        const DirectoryEntry& entry = directory.entries[i];
        if (entry.name != id) {
            continue;
        }
        if ((entry.offset & kSubdirectoryFlag) == 0) {
            return std::nullopt;
        }
        return entry.offset & ~kSubdirectoryFlag;
    }
    return std::nullopt;
}

} // namespace

FileVersion FileVersionFromFixedInfo(std::uint32_t fileVersionMs, std::uint32_t fileVersionLs) {
    return FileVersion{
        static_cast<std::uint16_t>(fileVersionMs >> 16), static_cast<std::uint16_t>(fileVersionMs & 0xFFFF),
        static_cast<std::uint16_t>(fileVersionLs >> 16), static_cast<std::uint16_t>(fileVersionLs & 0xFFFF)};
}

std::u16string FormatFileVersion(const FileVersion& version) {
    std::u16string text;
    for (const std::uint16_t part : {version.major, version.minor, version.release, version.build}) {
        if (!text.empty()) {
            text += u'.';
        }
        for (const char c : std::to_string(part)) {
            text += static_cast<char16_t>(c);
        }
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> ReadVersionInfo(ExeFile& file) {
    const std::optional<ImageLayout> layout = ReadImageLayout(file);
    if (!layout) {
        return std::nullopt;
    }
    const std::optional<pe::FileSpan> root = layout->Sections().MapRva(layout->resourceRva);
    if (!root) {
        return std::nullopt;
    }
    // Type RT_VERSION, name VS_VERSION_INFO (the one FindResource looks for), then the first language.
    const auto types = ReadDirectory(file, *root, 0);
    const auto namesOffset = types ? SubdirectoryById(*types, kRtVersion) : std::nullopt;
    const auto names = namesOffset ? ReadDirectory(file, *root, *namesOffset) : std::nullopt;
    const auto languagesOffset = names ? SubdirectoryById(*names, kVsVersionInfoId) : std::nullopt;
    const auto languages = languagesOffset ? ReadDirectory(file, *root, *languagesOffset) : std::nullopt;
    if (!languages || languages->entries.empty() || (languages->entries.front().offset & kSubdirectoryFlag) != 0) {
        return std::nullopt;
    }
    const std::uint32_t dataEntryOffset = languages->entries.front().offset;
    if (dataEntryOffset > root->available || root->available - dataEntryOffset < kResourceDataEntrySize) {
        return std::nullopt;
    }
    const auto dataEntry = ReadAt(file, root->offset + dataEntryOffset, kResourceDataEntrySize);
    if (!dataEntry) {
        return std::nullopt;
    }
    const std::uint32_t size = std::min(Le32(*dataEntry, 4), kLargestVersionInfo);
    const std::optional<pe::FileSpan> data = layout->Sections().MapRva(Le32(*dataEntry, 0));
    if (size == 0 || !data || data->available < size) {
        return std::nullopt;
    }
    return ReadAt(file, data->offset, size);
}

FileVersion ParseVersionInfoRoot(std::span<const std::uint8_t> versionInfo) {
    // wLength, wValueLength, wType, then the key as a NUL-terminated UTF-16 string, padded to 32 bits.
    constexpr std::size_t kKeyOffset = 6;
    if (!Holds(versionInfo, 0, kKeyOffset)) {
        return {};
    }
    const std::size_t blockLength = std::min<std::size_t>(Le16(versionInfo, 0), versionInfo.size());
    const std::span<const std::uint8_t> block = versionInfo.first(blockLength);
    const std::size_t valueLength = Holds(block, 2, 2) ? Le16(block, 2) : 0;
    std::size_t at = kKeyOffset;
    while (Holds(block, at, 2) && Le16(block, at) != 0) {
        at += 2;
    }
    if (!Holds(block, at, 2)) {
        return {}; // key not terminated inside the block
    }
    const std::size_t valueOffset = (at + 2 + 3) & ~std::size_t{3};
    if (valueLength < kFixedFileInfoSize || !Holds(block, valueOffset, kFixedFileInfoSize)) {
        return {};
    }
    return FileVersionFromFixedInfo(Le32(block, valueOffset + kFileVersionMsOffset),
                                    Le32(block, valueOffset + kFileVersionLsOffset));
}

std::optional<FileVersion> ReadFileVersion(ExeFile& file) {
    const auto versionInfo = ReadVersionInfo(file);
    if (!versionInfo) {
        return std::nullopt;
    }
    return ParseVersionInfoRoot(*versionInfo);
}

} // namespace sigilbox
