// Feeds arbitrary bytes to the PNG decoder: it must either decode or raise EPngError, never read out of bounds.
// The input is a PNG file as it is (so the seeds are plain PNG files, and a finding reproduces as one). When its
// chunk checksums do not match, it is decoded a second time with them repaired, so a mutation gets past the
// checksum test into the header, palette, inflate and filter code.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/PngImage.h"

namespace {

void RepairChecksums(std::vector<std::uint8_t>& file) {
    std::size_t offset = 8;
    while (file.size() >= offset + 12) {
        const std::uint32_t length = (std::uint32_t{file[offset]} << 24) | (std::uint32_t{file[offset + 1]} << 16) |
                                     (std::uint32_t{file[offset + 2]} << 8) | file[offset + 3];
        if (length > file.size() - offset - 12) {
            return;
        }
        uLong crc = crc32(0L, file.data() + offset + 4, 4);
        if (length > 0) {
            crc = crc32(crc, file.data() + offset + 8, length);
        }
        for (int i = 0; i < 4; ++i) {
            file[offset + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        offset += std::size_t{12} + length;
    }
}

void Decode(const std::vector<std::uint8_t>& file) {
    try {
        sigilbox::PngImage image = sigilbox::DecodePng(file);
        if (image.bgra.size() != std::size_t{image.width} * image.height * 4) {
            __builtin_trap();
        }
        sigilbox::PremultiplyAlpha(image);
    } catch (const sigilbox::EPngError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    Decode(file);
    RepairChecksums(file);
    if (!std::equal(file.begin(), file.end(), data)) {
        Decode(file);
    }
    return 0;
}
