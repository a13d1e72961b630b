#include "util/PeChecksum.h"

#include <cstdint>

namespace sigilbox {

namespace {

constexpr std::size_t kLfanewOffset = 0x3c;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kChecksumInOptionalHeader = 64; // the same for PE32 and PE32+
constexpr std::size_t kChecksumSize = 4;
constexpr std::size_t kStampInFileHeader = 4;

std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

std::uint32_t FoldTo16(std::uint32_t sum) {
    sum = (sum & 0xffff) + (sum >> 16);
    return (sum & 0xffff) + (sum >> 16);
}

// Offset of the TimeDateStamp field; the checksum field lies further on, so a valid checksum offset proves it is
// inside the image.
std::optional<std::size_t> LinkStampOffset(std::span<const std::uint8_t> image) {
    if (!PeChecksumFieldOffset(image)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(ReadLe32(image, kLfanewOffset)) + 4 + kStampInFileHeader;
}

} // namespace

std::optional<std::size_t> PeChecksumFieldOffset(std::span<const std::uint8_t> image) {
    if (image.size() < kLfanewOffset + 4 || image[0] != 'M' || image[1] != 'Z') {
        return std::nullopt;
    }
    const std::uint64_t peHeader = ReadLe32(image, kLfanewOffset);
    const std::uint64_t field = peHeader + 4 + kFileHeaderSize + kChecksumInOptionalHeader;
    if (field + kChecksumSize > image.size()) {
        return std::nullopt;
    }
    const auto at = static_cast<std::size_t>(peHeader);
    if (image[at] != 'P' || image[at + 1] != 'E' || image[at + 2] != 0 || image[at + 3] != 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(field);
}

std::optional<std::uint32_t> ComputePeChecksum(std::span<const std::uint8_t> image) {
    const auto field = PeChecksumFieldOffset(image);
    if (!field || image.size() > UINT32_MAX) {
        return std::nullopt;
    }
    // The field counts as zero byte by byte, so the sum is right even when an odd e_lfanew makes it straddle words.
    const auto byteAt = [&](std::size_t i) -> std::uint32_t {
        if (i >= image.size() || (i >= *field && i < *field + kChecksumSize)) {
            return 0;
        }
        return image[i];
    };
    // Folding after every word keeps the running sum below 2^17, so no carry is ever lost.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) {
        sum = FoldTo16(sum + (byteAt(i) | byteAt(i + 1) << 8));
    }
    return sum + static_cast<std::uint32_t>(image.size());
}

std::optional<std::uint32_t> ReadPeChecksumField(std::span<const std::uint8_t> image) {
    const auto field = PeChecksumFieldOffset(image);
    if (!field) {
        return std::nullopt;
    }
    return ReadLe32(image, *field);
}

std::optional<std::uint32_t> WritePeChecksum(std::span<std::uint8_t> image) {
    const auto field = PeChecksumFieldOffset(image);
    const auto checksum = ComputePeChecksum(image);
    if (!field || !checksum) {
        return std::nullopt;
    }
    for (unsigned b = 0; b < kChecksumSize; ++b) {
        image[*field + b] = static_cast<std::uint8_t>(*checksum >> (8 * b));
    }
    return checksum;
}

std::optional<std::uint32_t> ReadPeLinkStamp(std::span<const std::uint8_t> image) {
    const auto field = LinkStampOffset(image);
    if (!field) {
        return std::nullopt;
    }
    return ReadLe32(image, *field);
}

bool WritePeLinkStamp(std::span<std::uint8_t> image, std::uint32_t stamp) {
    const auto field = LinkStampOffset(image);
    if (!field) {
        return false;
    }
    for (unsigned b = 0; b < 4; ++b) {
        image[*field + b] = static_cast<std::uint8_t>(stamp >> (8 * b));
    }
    return true;
}

} // namespace sigilbox
