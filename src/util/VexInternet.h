// Handing an address to the Windows shell.
#pragma once

#include <string>
#include <string_view>

namespace sigilbox {

// The maker's web page, opened from the Info page.
inline constexpr std::u16string_view WebsiteUrl = u"https://www.tarnwick.de/sigilbox/";

// Opens `url` (an address or a path) with the shell's "open" verb. Nothing is reported when no program handles it.
void OpenUrl(const std::u16string& url);

} // namespace sigilbox
