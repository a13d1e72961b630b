/*
 * Appends text, numbers and UTF-16 to the caller's buffer, with Add as the single place that
 * writes to it. The number functions build their digits in small local arrays first. Fits guards
 * the remaining room and records in cutOff_ that something was left out. No terminating zero is
 * written, so the text must be read through View with its length.
 */
#include "crash/reserve/FixedText.h"

namespace sigilbox::crash {

namespace {

// The width of a report line's label before its ": " (ReportStore's "duplicate key      : ").
constexpr std::size_t kLabelWidth = 19;

} // namespace

bool FixedText::Fits(std::size_t size) noexcept {
    // size_ never exceeds capacity_, so this subtraction cannot wrap, as adding the two sizes
    // could.
    if (!cutOff_ && size <= capacity_ - size_) {
        return true;
    }
    cutOff_ = true;
    return false;
}

FixedText& FixedText::Add(std::string_view text) noexcept {
    std::size_t take = text.size();
    if (!Fits(take)) {
        take = capacity_ - size_;
    }
    for (std::size_t i = 0; i < take; ++i) {
        buffer_[size_++] = text[i];
    }
    return *this;
}

FixedText& FixedText::AddHex(std::uint64_t value, int minDigits) noexcept {
    char digits[16];
    int count = 0;
    // The lowest digit comes out first, so the order is reversed below: 0x1AF with minDigits 4
    // collects F, A, 1, 0 and gives "01AF". The loop runs at least once, so 0 gives "0".
    do {
        digits[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count < minDigits && count < 16) {
        digits[count++] = '0';
    }
    char text[16];
    for (int i = 0; i < count; ++i) {
        text[i] = digits[count - 1 - i];
    }
    return Add({text, static_cast<std::size_t>(count)});
}

FixedText& FixedText::AddDecimal(std::uint64_t value) noexcept {
    // The largest 64-bit value has 20 digits. The array fills from its end: 407 leaves count at 17
    // and three characters to add.
    char text[20];
    int count = 20;
    do {
        text[--count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return Add({text + count, static_cast<std::size_t>(20 - count)});
}

FixedText& FixedText::AddUtf16(std::u16string_view text) noexcept {
    for (std::size_t i = 0; i < text.size() && !cutOff_; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair and skips its second half: D83D DE00 becomes 0x1F600, written
            // below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?';
        }
        char bytes[4];
        std::size_t n = 0;
        if (c < 0x80) {
            bytes[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        // Asked for the whole character first, so Add never has to cut between its bytes.
        if (Fits(n)) {
            Add({bytes, n});
        }
    }
    return *this;
}

FixedText& FixedText::AddLabel(std::string_view label) noexcept {
    Add(label);
    // "count" gets 14 spaces; a label of 19 characters or more gets none and pushes the colon to
    // the right.
    for (std::size_t width = label.size(); width < kLabelWidth; ++width) {
        Add(" ");
    }
    return Add(": ");
}

} // namespace sigilbox::crash
