#include "crash/report/ExportDirectory.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "base/Bytes.h"
#include "util/PeReader.h"

namespace sigilbox::crash {
namespace {

constexpr std::uint32_t kMaxTableEntries = 65536; // ordinals are 16 bits wide
constexpr std::size_t kChunkEntries = 256;

// A read of `size` bytes at `rva` that lies inside the image.
bool ReadInside(const ImageReader& image, std::uint32_t imageSize, std::uint64_t rva, void* out, std::size_t size) {
    return rva <= imageSize && size <= imageSize - rva && image.Read(static_cast<std::uint32_t>(rva), out, size);
}

struct ExportTables {
    std::uint32_t directoryRva = 0, directorySize = 0; // forwarders point inside the directory
    std::uint32_t ordinalBase = 0;
    std::uint32_t functionCount = 0, nameCount = 0;
    std::uint32_t functions = 0, names = 0, nameOrdinals = 0;
};

// The export directory's entry in the PE headers of the image, which the optional header (PE32 or PE32+) must be
// long enough to hold. The headers are read into a buffer of the longest standard NT headers, cut at the image's end.
std::optional<pe::DataDirectory> ExportDirectoryEntry(const ImageReader& image, std::uint32_t imageSize) {
    std::uint8_t dos[pe::kDosHeaderSize];
    if (!ReadInside(image, imageSize, 0, dos, sizeof dos)) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> nt = pe::NtHeadersOffset(dos);
    if (!nt || *nt > imageSize) {
        return std::nullopt;
    }
    std::uint8_t headers[pe::kNtFixedSize + pe::kPe32PlusOptionalHeaderSize];
    const std::size_t length = std::min<std::size_t>(sizeof headers, imageSize - *nt);
    const std::optional<pe::NtHeaders> parsed = ReadInside(image, imageSize, *nt, headers, length)
                                                    ? pe::NtHeaders::Parse(std::span(headers, length))
                                                    : std::nullopt;
    return parsed ? parsed->Directory(pe::kExportDirectory) : std::nullopt;
}

std::optional<ExportTables> ReadExportTables(const ImageReader& image, std::uint32_t imageSize) {
    const std::optional<pe::DataDirectory> entry = ExportDirectoryEntry(image, imageSize);
    std::uint8_t d[40];
    if (!entry || entry->rva == 0 || !ReadInside(image, imageSize, entry->rva, d, sizeof d)) {
        return std::nullopt;
    }
    ExportTables t;
    t.directoryRva = entry->rva;
    t.directorySize = entry->size;
    t.ordinalBase = Le32(d, 16);
    t.functionCount = Le32(d, 20);
    t.nameCount = Le32(d, 24);
    t.functions = Le32(d, 28);
    t.names = Le32(d, 32);
    t.nameOrdinals = Le32(d, 36);
    const bool tablesInside = t.functionCount <= kMaxTableEntries && t.nameCount <= kMaxTableEntries &&
                              std::uint64_t{t.functions} + 4ull * t.functionCount <= imageSize &&
                              std::uint64_t{t.names} + 4ull * t.nameCount <= imageSize &&
                              std::uint64_t{t.nameOrdinals} + 2ull * t.nameCount <= imageSize;
    return tablesInside ? std::optional<ExportTables>(t) : std::nullopt;
}

// Calls `visit(index, value)` for each of `count` entries of `width` bytes (2 or 4) of the table at `rva`, read a
// chunk at a time; stops early when `visit` returns true. False when a chunk cannot be read.
template <typename Visit>
bool ForEachEntry(const ImageReader& image, std::uint32_t imageSize, std::uint32_t rva, std::uint32_t count,
                  std::size_t width, Visit&& visit) {
    std::uint8_t chunk[kChunkEntries * 4];
    for (std::uint32_t first = 0; first < count; first += kChunkEntries) {
        const std::size_t n = std::min<std::size_t>(kChunkEntries, count - first);
        if (!ReadInside(image, imageSize, rva + std::uint64_t{first} * width, chunk, n * width)) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = i * width;
            if (visit(first + static_cast<std::uint32_t>(i), width == 4 ? Le32(chunk, at) : Le16(chunk, at))) {
                return true;
            }
        }
    }
    return true;
}

// The name of the function with index `function` in the address table; false when it has none that can be read.
bool NameOf(const ImageReader& image, std::uint32_t imageSize, const ExportTables& t, std::uint32_t function,
            char (&name)[kMaxExportName]) {
    std::optional<std::uint32_t> nameIndex;
    if (!ForEachEntry(image, imageSize, t.nameOrdinals, t.nameCount, 2,
                      [&](std::uint32_t i, std::uint32_t ordinal) {
                          nameIndex = ordinal == function ? std::optional<std::uint32_t>(i) : std::nullopt;
                          return nameIndex.has_value();
                      }) ||
        !nameIndex) {
        return false;
    }
    std::uint8_t pointer[4];
    if (!ReadInside(image, imageSize, t.names + 4ull * *nameIndex, pointer, sizeof pointer)) {
        return false;
    }
    const std::uint32_t at = Le32(pointer, 0);
    const std::size_t length = at < imageSize ? std::min<std::size_t>(kMaxExportName - 1, imageSize - at) : 0;
    if (length == 0 || !ReadInside(image, imageSize, at, name, length)) {
        return false;
    }
    name[length] = '\0';
    // A name is printable ASCII and ends before the image does (a long one is cut to the buffer); anything else is a
    // damaged table, not a name to put into a report.
    const std::size_t end = static_cast<std::size_t>(std::find(name, name + length, '\0') - name);
    const bool cutByImage = end == length && length < kMaxExportName - 1;
    return end > 0 && !cutByImage && std::all_of(name, name + end, [](char c) { return c > 0x20 && c < 0x7F; });
}

} // namespace

std::optional<NearestExport> FindNearestExport(const ImageReader& image, std::uint32_t imageSize, std::uint32_t rva) {
    const std::optional<ExportTables> t = ReadExportTables(image, imageSize);
    if (!t) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> best; // index into the address table
    std::uint32_t bestRva = 0;
    const bool read =
        ForEachEntry(image, imageSize, t->functions, t->functionCount, 4, [&](std::uint32_t i, std::uint32_t start) {
            const bool forwarder = start - t->directoryRva < t->directorySize;
            if (start != 0 && start <= rva && !forwarder && (!best || start > bestRva)) {
                best = i;
                bestRva = start;
            }
            return false;
        });
    if (!read || !best) {
        return std::nullopt;
    }
    NearestExport found;
    found.offset = rva - bestRva;
    if (!NameOf(image, imageSize, *t, *best, found.name)) {
        std::snprintf(found.name, sizeof found.name, "#%lu", static_cast<unsigned long>(t->ordinalBase + *best));
    }
    return found;
}

} // namespace sigilbox::crash
