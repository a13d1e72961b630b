#include "util/PeChecksum.h"

#include <algorithm>
#include <cstdint>

#include "base/Bytes.h"
#include "util/PeReader.h"

namespace sigilbox {

namespace {

constexpr std::size_t kChecksumSize = 4;

// One's-complement addition on 64 bits: a carry out goes back in at the bottom. 2^64 is 1 modulo 0xffff, so the
// sum stays congruent to the sum of the 16-bit words, and it is zero only when every word added was zero.
std::uint64_t AddWithCarry(std::uint64_t sum, std::uint64_t value) {
    sum += value;
    return sum + (sum < value ? 1 : 0);
}

std::uint32_t FoldTo16(std::uint64_t sum) {
    while (sum > 0xffff) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint32_t>(sum);
}

// Offset of the TimeDateStamp field; the checksum field lies further on, so a valid checksum offset proves it is
// inside the image.
std::optional<std::size_t> LinkStampOffset(std::span<const std::uint8_t> image) {
    const auto field = PeChecksumFieldOffset(image);
    if (!field) {
        return std::nullopt;
    }
    return *field - pe::kChecksumOffset + pe::kTimeDateStampOffset;
}

} // namespace

std::optional<std::size_t> PeChecksumFieldOffset(std::span<const std::uint8_t> image) {
    const std::optional<pe::PeFile> file = pe::PeFile::Parse(image);
    // The NT headers lie inside the image, so the sum stays far from wrapping around.
    if (!file || !Holds(image, file->NtOffset() + pe::kChecksumOffset, kChecksumSize)) {
        return std::nullopt;
    }
    return file->NtOffset() + pe::kChecksumOffset;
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
    // Eight bytes at a time (the start-up check sums the whole exe), except around the field and at the end, which
    // go word by word. Every piece starts at an even offset, so the words are the file's.
    std::uint64_t sum = 0;
    const auto addWide = [&](std::size_t from, std::size_t to) {
        for (auto rest = image.subspan(from, to - from); rest.size() >= 8; rest = rest.subspan(8)) {
            sum = AddWithCarry(sum, LoadLe<std::uint64_t>(rest.first<8>()));
        }
    };
    const auto addWords = [&](std::size_t from, std::size_t to) {
        for (; from < to; from += 2) {
            sum = AddWithCarry(sum, byteAt(from) | byteAt(from + 1) << 8);
        }
    };
    const std::size_t size = image.size();
    const std::size_t fieldBlock = *field / 8 * 8;
    const std::size_t afterField = std::min(size, (*field + kChecksumSize + 7) / 8 * 8);
    const std::size_t wideEnd = afterField + (size - afterField) / 8 * 8;
    addWide(0, fieldBlock);
    addWords(fieldBlock, afterField);
    addWide(afterField, wideEnd);
    addWords(wideEnd, size);
    return FoldTo16(sum) + static_cast<std::uint32_t>(size);
}

std::optional<std::uint32_t> ReadPeChecksumField(std::span<const std::uint8_t> image) {
    const auto field = PeChecksumFieldOffset(image);
    if (!field) {
        return std::nullopt;
    }
    return Le32(image, *field);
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
    return Le32(image, *field);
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
