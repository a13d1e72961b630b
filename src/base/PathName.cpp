/*
 * Cuts a path at its last slash or backslash; one template per part serves both the wchar_t and
 * the char16_t overloads.
 */
#include "base/PathName.h"

namespace sigilbox {

namespace {

// The closing zero is needed because find_last_of takes the set as a C string.
template <typename Char> constexpr Char kSeparators[] = {Char('\\'), Char('/'), Char(0)};

template <typename Char> std::basic_string<Char> FileNamePart(std::basic_string_view<Char> path) {
    const std::size_t slash = path.find_last_of(kSeparators<Char>);
    return std::basic_string<Char>(slash == path.npos ? path : path.substr(slash + 1));
}

template <typename Char> std::basic_string<Char> FolderPart(std::basic_string_view<Char> path) {
    const std::size_t slash = path.find_last_of(kSeparators<Char>);
    // The separator goes to neither part: "a/b\c.txt" gives the folder "a/b" and the name "c.txt".
    return slash == path.npos ? std::basic_string<Char>(1, Char('.')) : std::basic_string<Char>(path.substr(0, slash));
}

} // namespace

std::wstring FileNameOf(std::wstring_view path) {
    return FileNamePart(path);
}

std::u16string FileNameOf(std::u16string_view path) {
    return FileNamePart(path);
}

std::wstring FolderOf(std::wstring_view path) {
    return FolderPart(path);
}

std::u16string FolderOf(std::u16string_view path) {
    return FolderPart(path);
}

} // namespace sigilbox
