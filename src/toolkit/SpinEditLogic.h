// The rules of the integer spin edit, free of any window: how its text reads as a value, how a value is written,
// what focus loss, typing and stepping do. The Windows control applies them to its edit and up-down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sigilbox {

struct SpinRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

// The text with surrounding blanks removed, read as a 32-bit integer (an optional sign and decimal digits).
// Empty reads as 0; anything else that is no valid 32-bit integer reads as the minimum. Never clamps.
std::int32_t ReadSpinValue(std::u16string_view text, SpinRange range);
std::int32_t ClampSpinValue(std::int64_t value, SpinRange range);
// The text a set value is written as: the value clamped into the range, in decimal.
std::u16string SpinValueText(std::int64_t value, SpinRange range);
// The text after the control loses the focus, or nothing when it stays as it is: a value out of range is clamped;
// an empty text stays empty and a text that is no number keeps its text (it already reads as the minimum).
std::optional<std::u16string> SpinTextAfterFocusLoss(std::u16string_view text, SpinRange range);
// The value after a step (up-down arrows and Up/Down keys: 1, Page Up/Page Down: 10), always clamped.
std::int32_t SteppedSpinValue(std::u16string_view text, std::int32_t delta, SpinRange range);
// Typing admits digits only; control characters (Backspace, Ctrl+V, Ctrl+C, ...) pass to the edit.
bool SpinEditAdmitsTypedChar(char16_t c);

} // namespace sigilbox
