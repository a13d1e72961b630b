// Reading a whole file into memory, with a cap on its size so a damaged or hostile file cannot exhaust memory;
// deleting a plain file without following a link; listing and deleting the files of a folder through one handle.
#pragma once

#include <windows.h>

#include "base/Handles_win.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/Handles_win.h"

namespace sigilbox {

struct WholeFile {
    // Nothing when the file cannot be opened, is larger than the cap, or a read fails.
    std::optional<std::string> content;
    // The open failed because the file does not exist.
    bool missing = false;
};

// `share` is the sharing the reader grants others while the file is open (CreateFileW's FILE_SHARE_* bits).
WholeFile ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes, DWORD share = FILE_SHARE_READ);

// A whole file mapped read-only, without copying it: no bytes when the file cannot be opened or mapped, is empty or
// larger than the cap. `share` as for ReadWholeFile (grant no writing, or the bytes may change under the reader).
using UniqueFileView = UniqueHandle<HandleTraits<const void*, &UnmapViewOfFile>>;

class MappedFile {
public:
    MappedFile(const std::wstring& path, std::uint64_t maxBytes, DWORD share = FILE_SHARE_READ);
    std::span<const std::uint8_t> Bytes() const;

private:
    UniqueFile file_;
    UniqueKernelHandle mapping_;
    UniqueFileView view_;
    std::size_t size_ = 0;
};

// Deletes `path` when it is a plain file that nobody holds open; false when it is anything else or stays. The entry
// itself is opened (a link is not followed) and deleted through that handle, so what was checked is what goes, even
// if the name is replaced meanwhile. A writer that shares no delete access keeps its file.
bool DeletePlainFile(const std::wstring& path);

// The folder at `path` opened for listing, when it is a folder of its own; empty when it is a link (a junction or
// symbolic link, which is opened as itself and not followed) or no folder at all.
UniqueFile OpenRealFolder(const std::wstring& path);

// Calls `visit` with the name and attributes of each entry directly inside `folder` ("." and ".." left out), read
// through the handle: what is listed is that folder's, whatever its path leads to meanwhile.
using FolderEntryVisitor = std::function<void(std::wstring_view name, DWORD attributes)>;
void ForEachEntryIn(HANDLE folder, const FolderEntryVisitor& visit);

// DeletePlainFile for the entry `name` directly inside `folder`, opened relative to that handle: never an entry of
// another folder, even when the folder's path has been swapped for a link since it was opened.
bool DeletePlainFileIn(HANDLE folder, std::wstring_view name);

} // namespace sigilbox
