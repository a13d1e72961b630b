// Text read from a file or a resource is bytes too: the same memory seen as unsigned bytes for the decoders.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sigilbox {

inline std::span<const std::uint8_t> AsBytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace sigilbox
