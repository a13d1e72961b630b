// The nearest export of a module before an address, read from the module's export directory: how a report names a
// frame in a system DLL ("user32.dll  DispatchMessageW +0x1F2") without a symbol server or any file access. The
// image is read through ImageReader (the Windows half reads the module's memory through the checked read); every
// field is checked against the image before it is used, so a damaged directory gives no name instead of a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sigilbox::crash {

class ImageReader {
public:
    virtual ~ImageReader() = default;
    // Reads `size` bytes at `rva` of the image into `out`; false when they cannot be read.
    virtual bool Read(std::uint32_t rva, void* out, std::size_t size) const = 0;
};

// Longer export names are cut to this many characters less one (for the terminating zero).
inline constexpr std::size_t kMaxExportName = 96;

struct NearestExport {
    char name[kMaxExportName]{}; // zero-terminated; an export without a name is "#<ordinal>"
    std::uint32_t offset = 0;    // from the export's first byte to the address
};

// The exported function of an image of `imageSize` bytes that starts nearest at or before `rva`. Nothing when the
// image has no export directory, its headers or tables are damaged, or no export starts at or before `rva`.
// Forwarders (exports that name a function of another module) have no code here and count for nothing. Reads in
// chunks of a fixed buffer and allocates nothing: this runs while a report is built.
std::optional<NearestExport> FindNearestExport(const ImageReader& image, std::uint32_t imageSize, std::uint32_t rva);

} // namespace sigilbox::crash
