/*
 * Zeroes memory byte by byte; with size 0 it never touches `data`, which may then be null.
 */
#include "util/WipingString.h"

namespace sigilbox {

void WipeMemory(void* data, std::size_t size) noexcept {
    auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
}

} // namespace sigilbox
