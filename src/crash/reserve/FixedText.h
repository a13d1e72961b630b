// Text built in a caller's buffer of fixed size, with no allocation and no formatting of the C run-time (which may
// allocate, and whose heap may be what failed): the short report's only means of writing numbers and names. Text
// that does not fit is cut off at the buffer's end, never written past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sigilbox::crash {

class FixedText {
public:
    FixedText(char* buffer, std::size_t capacity) noexcept : buffer_(buffer), capacity_(capacity) {}
    FixedText(const FixedText&) = delete;
    FixedText& operator=(const FixedText&) = delete;

    FixedText& Add(std::string_view text) noexcept;
    // Upper-case hex digits without a prefix, at least `minDigits` of them (leading zeros).
    FixedText& AddHex(std::uint64_t value, int minDigits = 1) noexcept;
    FixedText& AddDecimal(std::uint64_t value) noexcept;
    // UTF-16 text as UTF-8; a lone surrogate becomes '?'. A character is cut off whole, never half.
    FixedText& AddUtf16(std::u16string_view text) noexcept;
    // A report line's label padded to the report's column (like "count              : ").
    FixedText& AddLabel(std::string_view label) noexcept;

    std::string_view View() const noexcept { return {buffer_, size_}; }
    bool CutOff() const noexcept { return cutOff_; }

private:
    bool Fits(std::size_t size) noexcept;

    char* buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool cutOff_ = false;
};

} // namespace sigilbox::crash
