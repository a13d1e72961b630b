// The "mailto:" URL of the second way of sending a report: the program registered for mailto addresses opens a new
// mail with recipient, subject and the report as its text.
//
// Every part is UTF-8 and percent-encoded; only the unreserved characters (letters, digits, "-", "." "_", "~") and,
// in the address, "@" stay as they are. Line breaks of any kind become CR LF ("%0D%0A"). Mail programs and the
// shell refuse very long URLs, so the body is shortened until the whole URL fits `maxLength` characters: the cut
// falls between two characters (never inside a "%XX" triplet or a UTF-8 sequence) and `truncationNote` follows on a
// line of its own, telling the reader where the whole report is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sigilbox::crash {

inline constexpr std::size_t kMaxMailtoLength = 2000;

struct MailtoParts {
    std::u16string_view address;
    std::u16string_view subject;
    std::u16string_view body;
    std::u16string_view truncationNote;
};

// Percent-encodes the UTF-8 form of `text`, keeping the unreserved characters and those in `keep`. Unpaired
// surrogates become U+FFFD.
std::u16string PercentEncode(std::u16string_view text, std::u16string_view keep = {});

// Builds "mailto:<address>?subject=<subject>&body=<body>". The result is at most `maxLength` characters unless the
// address, the subject and the note alone are longer; then the body is dropped to the note.
std::u16string BuildMailtoUrl(const MailtoParts& parts, std::size_t maxLength = kMaxMailtoLength);

} // namespace sigilbox::crash
