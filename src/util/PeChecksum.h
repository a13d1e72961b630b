// The checksum field of a PE image's optional header: computing, reading and writing it on the file's bytes.
// Windows checks it for drivers and some loaders and debuggers report a mismatch; a tool that edits the exe after
// the link must write it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sigilbox {

// Offset of the CheckSum field in the file, or nothing when the headers are too short or not a PE image.
std::optional<std::size_t> PeChecksumFieldOffset(std::span<const std::uint8_t> image);
// The checksum the image should carry: a 16-bit carry-folded sum of the file's little-endian words with the field
// itself counted as zero (an odd last byte counts as a word with a zero high byte), plus the file length.
std::optional<std::uint32_t> ComputePeChecksum(std::span<const std::uint8_t> image);
// The value stored in the field.
std::optional<std::uint32_t> ReadPeChecksumField(std::span<const std::uint8_t> image);
// Stores the computed checksum in the field; returns it, or nothing (image unchanged) when the headers are invalid.
std::optional<std::uint32_t> WritePeChecksum(std::span<std::uint8_t> image);

// The file header's TimeDateStamp (the link time). Tools that rewrite the image (strip) put their own time there;
// a release copies the linker's stamp back before it writes the checksum. False when the headers are invalid.
std::optional<std::uint32_t> ReadPeLinkStamp(std::span<const std::uint8_t> image);
bool WritePeLinkStamp(std::span<std::uint8_t> image, std::uint32_t stamp);

} // namespace sigilbox
