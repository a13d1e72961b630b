// Portable file access for the executable readers.
#include "util/ExeFile.h"

#include <algorithm>

namespace sigilbox {

namespace {
// Supplies the in-memory file, the seek arithmetic it relies on, and a helper that treats a short
// read as failure. Reads and seeks share one position, which may lie past the end.
constexpr std::int64_t kLargestPosition = 0xFFFFFFFF;
} // namespace

bool ReadExactly(ExeFile& file, std::span<std::uint8_t> buffer) {
    std::uint32_t got = 0;
    return file.Read(buffer, got) && got == buffer.size();
}

std::int64_t SeekTarget(std::uint64_t position, std::int32_t distance, SeekOrigin origin) {
    const std::int64_t base = origin == SeekOrigin::Begin ? 0 : static_cast<std::int64_t>(position);
    const std::int64_t target = base + distance;
    return target < 0 || target > kLargestPosition ? -1 : target;
}

bool MemoryExeFile::Read(std::span<std::uint8_t> buffer, std::uint32_t& got) {
    ++readCount_;
    // The comparison keeps the unsigned subtraction from wrapping: position 12 in a 10-byte file
    // gives 0 available bytes.
    const std::uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    got = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), available));
    if (got > 0) {
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got, buffer.begin());
    }
    position_ += got;
    return true;
}

bool MemoryExeFile::Seek(std::int32_t distance, SeekOrigin origin) {
    const std::int64_t target = SeekTarget(position_, distance, origin);
    // A refused seek leaves the position where it was.
    if (target < 0) {
        return false;
    }
    position_ = static_cast<std::uint64_t>(target);
    return true;
}

} // namespace sigilbox
