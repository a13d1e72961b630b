// Writes one seed file for a fuzz target's seed generator; the generators write into the folder the build gives them.
#pragma once

#include <cstdio>
#include <string>

namespace sigilbox::test {

// Bytes of any contiguous container of chars or bytes; false when the file cannot be written whole.
template <typename Container> bool WriteSeed(const std::string& path, const Container& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace sigilbox::test
