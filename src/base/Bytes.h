// Bytes as the decoders see them: text seen as unsigned bytes, and little-endian numbers read from a buffer with
// their range checked before the read, so no field of a file or of a module's memory is trusted.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace sigilbox {

inline std::span<const std::uint8_t> AsBytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether `width` bytes at `offset` lie inside `bytes`; written so that no sum can wrap around.
constexpr bool Holds(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) noexcept {
    return offset <= bytes.size() && width <= bytes.size() - offset;
}

// The little-endian number in exactly sizeof(T) bytes: the span's extent is the range, so there is none to check.
template <std::unsigned_integral T>
T LoadLe(std::span<const std::uint8_t, sizeof(T)> field) noexcept {
    T value = 0;
    // One load where the machine is little-endian: the start-up checksum reads the whole exe this way.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, field.data(), sizeof value);
    } else {
        for (std::size_t b = 0; b < sizeof(T); ++b) {
            value = static_cast<T>(value | static_cast<T>(field[b]) << (8 * b));
        }
    }
    return value;
}

// The little-endian number in the sizeof(T) bytes at `offset`, or nothing when they do not all lie inside `bytes`.
template <std::unsigned_integral T>
std::optional<T> ReadLe(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    if (!Holds(bytes, offset, sizeof(T))) {
        return std::nullopt;
    }
    return LoadLe<T>(bytes.subspan(offset).template first<sizeof(T)>());
}

inline std::optional<std::uint16_t> ReadLe16(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    return ReadLe<std::uint16_t>(bytes, offset);
}
inline std::optional<std::uint32_t> ReadLe32(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    return ReadLe<std::uint32_t>(bytes, offset);
}
inline std::optional<std::uint64_t> ReadLe64(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    return ReadLe<std::uint64_t>(bytes, offset);
}

// For fields whose range the caller has checked (with Holds, or by the size of a fixed buffer): 0 outside `bytes`,
// never a read past its end.
inline std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    return ReadLe16(bytes, offset).value_or(0);
}
inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
    return ReadLe32(bytes, offset).value_or(0);
}

} // namespace sigilbox
