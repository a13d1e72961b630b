// The portable half of the main window: the character-pool generator's logic, free of any window. The window
// (Sigilbox_MainForm_win.h) reads its controls, hands plain values to these functions and shows the messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/Random.h"
#include "util/WipingString.h"

namespace sigilbox {

inline constexpr std::u16string_view kUpperCaseClass = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::u16string_view kLowerCaseClass = u"abcdefghijklmnopqrstuvwxyz";
inline constexpr std::u16string_view kDigitClass = u"1234567890";
inline constexpr std::u16string_view kSpecialCharClass =
    u"!\"\u00A7$%&/()=*+~#-_.:,;@<>|\u00B5\u00DF\u00FC\u00F6\u00E4\u00DC\u00D6\u00C4";
inline constexpr std::u16string_view kZeroAndOChars = u"oO0";
inline constexpr std::u16string_view kSimilarChars = u"Il1";

// The largest value a length spin edit holds; a longer typed length is bounded to it when no-repeat is off.
inline constexpr std::int32_t kMaxPasswordLength = 999;

// The ticked state of the seven check boxes of the "Zu verwendende Zeichen" group.
struct ComplexPasswordSettings {
    bool upperCase = true;
    bool lowerCase = true;
    bool digits = true;
    bool specialChars = false;
    bool includeSimilarChars = false;
    bool noRepeat = true;
    bool noZero = true;
};

// True when at least one of the four character classes is ticked.
bool HasCharacterClass(const ComplexPasswordSettings& settings);
// Each removes every occurrence of its three characters, exactly, and touches nothing else.
std::u16string RemoveZeroAndO(std::u16string_view text);
std::u16string RemoveSimilarChars(std::u16string_view text);
// The pool in class order: letters and digits, the two filters, then the special characters unfiltered.
std::u16string BuildPool(const ComplexPasswordSettings& settings);
// Draws `length` characters from `pool` with RandomRange(1, pool length), redrawing used positions when `noRepeat`
// is set, and hands each drawn character to `append` in order. Nothing is drawn for a length of zero or less.
// With `noRepeat`, `length` must not exceed the pool's length, and a positive length needs a non-empty pool: either
// fault raises std::invalid_argument before the first draw.
void DrawPoolCharacters(std::u16string_view pool, std::int32_t length, bool noRepeat, RandomSource& source,
                        const std::function<void(char16_t)>& append);
// The same draws, appended to `password` (room for all of them is made once, before the first draw).
void DrawPoolCharacters(std::u16string_view pool, std::int32_t length, bool noRepeat, RandomSource& source,
                        WipingU16String& password);

// The text of the confirmation box ("Bestätigen") shown when no character class is ticked.
inline constexpr std::u16string_view kNoClassMessage =
    u"Sie haben keine Zeichen ausgew\u00E4hlt. Sie m\u00FCssen mindestens eine Zeichen-Kategorie ausw\u00E4hlen.";
// The text of the information box ("Informationen") shown when no-repeat lowers the length to the pool size `n`:
// three lines joined by CR LF.
std::u16string LengthLimitMessage(std::int32_t n);

// What a run does with the length the spin edit reports, before it draws anything.
struct PasswordLengthDecision {
    // The number of characters to draw; zero or less draws nothing.
    std::int32_t length = 0;
    // No-repeat lowered the length to the pool size: show LengthLimitMessage(length) first.
    bool showLengthLimitMessage = false;
    // Set the spin edit to `length` (after the message box has been closed, if there is one).
    bool setLengthSpinEdit = false;
};
// With no-repeat, a length above the pool size becomes the pool size and is reported; without it, a length above
// kMaxPasswordLength becomes kMaxPasswordLength silently. Every other length, zero and negative ones included, is
// taken as it is.
PasswordLengthDecision DecidePasswordLength(std::int32_t requested, std::int32_t poolSize, bool noRepeat);

} // namespace sigilbox
