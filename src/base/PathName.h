// The parts of a file path, split at its last separator (either slash counts, as for the Windows API).
#pragma once

#include <string>
#include <string_view>

namespace sigilbox {

// What follows the last separator; the whole path when it has none.
std::wstring FileNameOf(std::wstring_view path);
std::u16string FileNameOf(std::u16string_view path);
// What precedes the last separator; "." when the path has none.
std::wstring FolderOf(std::wstring_view path);
std::u16string FolderOf(std::u16string_view path);

} // namespace sigilbox
