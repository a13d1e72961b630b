/*
 * Turns the text of a number field into a value and back without touching a window. Reading trims
 * and parses, and may yield a number outside the range; writing passes through ClampSpinValue.
 * Stepping and focus loss combine the two. Sums stay 64-bit until they are clamped, and clamping
 * requires minimum <= maximum.
 */
#include "toolkit/SpinEditLogic.h"

#include <algorithm>
#include <limits>

namespace sigilbox {

namespace {

std::u16string_view TrimBlanks(std::u16string_view text) {
    // Tabs, line breaks and other control characters count as blanks too.
    const auto isBlank = [](char16_t c) { return c <= u' '; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::int32_t> ParseInt32(std::u16string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulated as a negative number, which reaches INT32_MIN without overflow.
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 - (c - u'0');
        // Checking after each digit keeps the next multiplication far inside 64 bits, however long
        // the text. "2147483648" passes here as -2147483648 and is refused only after the sign is
        // turned.
        if (value < std::int64_t{std::numeric_limits<std::int32_t>::min()}) {
            return std::nullopt;
        }
    }
    if (!negative) {
        value = -value;
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()}) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(value);
}

std::u16string DecimalText(std::int32_t value) {
    const std::string narrow = std::to_string(value);
    return std::u16string(narrow.begin(), narrow.end());
}

} // namespace

std::int32_t ReadSpinValue(std::u16string_view text, SpinRange range) {
    const std::u16string_view trimmed = TrimBlanks(text);
    if (trimmed.empty()) {
        return 0;
    }
    return ParseInt32(trimmed).value_or(range.minimum);
}

std::int32_t ClampSpinValue(std::int64_t value, SpinRange range) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, range.minimum, range.maximum));
}

std::u16string SpinValueText(std::int64_t value, SpinRange range) {
    return DecimalText(ClampSpinValue(value, range));
}

std::optional<std::u16string> SpinTextAfterFocusLoss(std::u16string_view text, SpinRange range) {
    if (TrimBlanks(text).empty()) {
        return std::nullopt;
    }
    const std::int32_t value = ReadSpinValue(text, range);
    // With a range of 4 to 99, "150" becomes "99", while "abc" reads as 4 and so counts as in
    // range.
    if (value >= range.minimum && value <= range.maximum) {
        return std::nullopt;
    }
    return SpinValueText(value, range);
}

std::int32_t SteppedSpinValue(std::u16string_view text, std::int32_t delta, SpinRange range) {
    // The step starts from the typed number, not from its clamped value: with a maximum of 99,
    // "150" stepped by -1 gives 149, then 99.
    return ClampSpinValue(std::int64_t{ReadSpinValue(text, range)} + delta, range);
}

bool SpinEditAdmitsTypedChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || c < u' ' || c == 0x7F;
}

} // namespace sigilbox
