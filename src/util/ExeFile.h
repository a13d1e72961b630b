// Random-access reading of an executable file with the semantics of ReadFile and SetFilePointer, so the header
// readers behave the same over the Windows API, a standard stream and a buffer in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sigilbox {

enum class SeekOrigin { Begin, Current };

class ExeFile {
public:
    ExeFile() = default;
    ExeFile(const ExeFile&) = delete;
    ExeFile& operator=(const ExeFile&) = delete;
    virtual ~ExeFile() = default;

    // Reads up to `buffer.size()` bytes at the current position and advances past them. As with ReadFile, a read at
    // or past the end of the file succeeds with fewer bytes (or none); false only on an I/O error.
    virtual bool Read(std::span<std::uint8_t> buffer, std::uint32_t& got) = 0;
    // As SetFilePointer with no high part: the new position must lie in 0..2^32-1; a position past the end of the
    // file is allowed.
    virtual bool Seek(std::int32_t distance, SeekOrigin origin) = 0;
};

// Reads exactly `buffer.size()` bytes; a read that comes up short counts as a failure.
bool ReadExactly(ExeFile& file, std::span<std::uint8_t> buffer);

// Computes the position a seek leads to, or -1 when SetFilePointer would fail.
std::int64_t SeekTarget(std::uint64_t position, std::int32_t distance, SeekOrigin origin);

// An executable held in memory (tests and fuzzing). Counts the reads made.
class MemoryExeFile final : public ExeFile {
public:
    explicit MemoryExeFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Read(std::span<std::uint8_t> buffer, std::uint32_t& got) override;
    bool Seek(std::int32_t distance, SeekOrigin origin) override;
    int ReadCount() const { return readCount_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
    int readCount_ = 0;
};

} // namespace sigilbox
