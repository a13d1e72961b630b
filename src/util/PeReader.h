// The headers of a PE image read from its bytes: the DOS header, the NT headers (PE32 and PE32+), the data
// directories, the section table and the file place of an RVA. Every field is checked against the bytes it lies in
// before it is read and no header value is trusted. Nothing here allocates or throws, so the crash path reads the
// headers of loaded modules with it as the build tools read whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sigilbox::pe {

inline constexpr std::size_t kDosHeaderSize = 64;
// The signature "PE\0\0" and the file header: the optional header follows them.
inline constexpr std::size_t kNtFixedSize = 24;
// Optional headers with all 16 data directories.
inline constexpr std::size_t kPe32OptionalHeaderSize = 224;
inline constexpr std::size_t kPe32PlusOptionalHeaderSize = 240;
inline constexpr std::size_t kSectionHeaderSize = 40;

// Fields that tools rewrite, as offsets from the start of the NT headers (the same in PE32 and PE32+).
inline constexpr std::size_t kTimeDateStampOffset = 8;
inline constexpr std::size_t kChecksumOffset = kNtFixedSize + 64;

// Indexes into the data directories.
inline constexpr std::uint32_t kExportDirectory = 0;
inline constexpr std::uint32_t kResourceDirectory = 2;

enum class OptionalFormat { Pe32, Pe32Plus };

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct Section {
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawPointer = 0;
};

// Where the bytes of an RVA lie in the file: their offset and how many bytes of the section's raw data follow.
struct FileSpan {
    std::uint64_t offset = 0;
    std::uint32_t available = 0;
};

// e_lfanew of a DOS header that begins with "MZ"; nothing when `file` is shorter than a DOS header or lacks "MZ".
std::optional<std::uint32_t> NtHeadersOffset(std::span<const std::uint8_t> file) noexcept;

// The NT headers at the start of a buffer. A view: the bytes must outlive it.
class NtHeaders {
public:
    // Needs the signature and the whole file header; the optional header is read as far as the buffer holds it.
    static std::optional<NtHeaders> Parse(std::span<const std::uint8_t> bytes) noexcept;

    std::uint16_t Machine() const noexcept;
    std::uint16_t SectionCount() const noexcept;
    std::uint32_t TimeDateStamp() const noexcept;
    std::uint16_t OptionalHeaderSize() const noexcept;
    // Nothing when the magic is neither PE32's nor PE32+'s, or lies outside the optional header.
    std::optional<OptionalFormat> Format() const noexcept;
    std::optional<std::uint64_t> ImageBase() const noexcept;
    // Entry `index` of the data directories when NumberOfRvaAndSizes counts it and the optional header holds it.
    std::optional<DataDirectory> Directory(std::uint32_t index) const noexcept;
    // The entry where it would lie, whatever NumberOfRvaAndSizes says: some loaders read the table that way.
    std::optional<DataDirectory> DirectorySlot(std::uint32_t index) const noexcept;
    // The section table's place from the start of the NT headers and its length, as the file header gives them.
    std::size_t SectionTableOffset() const noexcept { return kNtFixedSize + OptionalHeaderSize(); }
    std::size_t SectionTableSize() const noexcept { return std::size_t{SectionCount()} * kSectionHeaderSize; }

private:
    explicit NtHeaders(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
    // The optional header as far as both SizeOfOptionalHeader and the buffer reach.
    std::span<const std::uint8_t> Optional() const noexcept;
    std::optional<std::size_t> DirectoriesOffset() const noexcept;

    std::span<const std::uint8_t> bytes_;
};

// A section table's whole headers; a partial header at the end counts for nothing. A view over the bytes.
class SectionTable {
public:
    explicit SectionTable(std::span<const std::uint8_t> table) noexcept : table_(table) {}

    std::size_t Count() const noexcept { return table_.size() / kSectionHeaderSize; }
    Section At(std::size_t index) const noexcept;
    // The place of `rva` in the first section whose extent (the larger of its virtual and raw sizes) holds it;
    // nothing when no section does or `rva` lies in that section's zero-filled tail, which the file does not hold.
    std::optional<FileSpan> MapRva(std::uint32_t rva) const noexcept;

private:
    std::span<const std::uint8_t> table_;
};

// A PE file, or at least its headers, held in memory. A view over the bytes.
class PeFile {
public:
    // Needs "MZ", an e_lfanew inside the file and NT headers there.
    static std::optional<PeFile> Parse(std::span<const std::uint8_t> file) noexcept;

    std::size_t NtOffset() const noexcept { return ntOffset_; }
    const NtHeaders& Nt() const noexcept { return nt_; }
    // The section table when the file holds all of it.
    std::optional<SectionTable> Sections() const noexcept;
    // SectionTable::MapRva over the whole table; nothing when the file does not hold the table.
    std::optional<FileSpan> MapRva(std::uint32_t rva) const noexcept;

private:
    PeFile(std::span<const std::uint8_t> file, std::size_t ntOffset, NtHeaders nt) noexcept
        : file_(file), ntOffset_(ntOffset), nt_(nt) {}

    std::span<const std::uint8_t> file_;
    std::size_t ntOffset_ = 0;
    NtHeaders nt_;
};

} // namespace sigilbox::pe
