// The last-resort writer: appends text to the report file with nothing but system calls, for when the heaps are
// broken. Even CreateFileW allocates (its conversion of the path to the system's form uses the process heap), so
// the path is converted beforehand into static storage and the file is opened with NtCreateFile.
#pragma once

#include <cstddef>
#include <string_view>

namespace sigilbox::crash {

// The system's form of a path: "C:\a" -> "\??\C:\a", "\\server\share" -> "\??\UNC\server\share", "\\?\C:\a" ->
// "\??\C:\a". False (and nothing written) when the result does not fit `capacity` or the path is not absolute.
bool ToNtPath(std::u16string_view dosPath, char16_t* out, std::size_t capacity, std::size_t& length) noexcept;

// Windows only. Remembers the report file for the last resort; called whenever its place becomes known, never on
// the crash path. A path that cannot be converted leaves the earlier one.
void SetLastResortFile(std::u16string_view path) noexcept;

// Appends `text` to the remembered file (created when missing); no heap, no C run-time. False when there is none
// or the system refused.
bool AppendToLastResortFile(std::string_view text) noexcept;

} // namespace sigilbox::crash
