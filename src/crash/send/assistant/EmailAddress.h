// The check the send assistant applies to the e-mail address the user types before "Weiter" is enabled.
//
// An address is accepted when all of these hold:
//   - it contains exactly one "@", with a non-empty local part before it and a domain after it;
//   - no character is a space or a control character (U+0000..U+0020, U+007F..U+009F), and none of the
//     characters that need quoting in a mail header or break a mailto URL: ( ) < > [ ] \ , ; : "
//   - no character is invisible or looks like a space (U+00A0, U+200B, U+2060, U+FEFF, U+3000, the tag
//     characters, ...), marks or turns the direction of text (U+200E, U+202E, U+2066, ...), separates lines
//     (U+2028, U+2029), or is a surrogate without its partner;
//   - the local part neither starts nor ends with "." and has no "..";
//   - the domain has at least one "." and every label between the dots is non-empty and neither starts nor ends
//     with "-";
//   - the local part is at most 64 characters and the whole address at most 254 (the limits of SMTP).
// Letters outside ASCII are allowed in both parts (internationalised addresses). The check is deliberately
// permissive beyond this: quoted local parts and address literals ("[1.2.3.4]") are refused, everything a mail
// program would plausibly deliver is accepted.
#pragma once

#include <string_view>

namespace sigilbox::crash {

bool IsValidEmailAddress(std::u16string_view address);

} // namespace sigilbox::crash
