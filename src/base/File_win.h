// Reading a whole file into memory, with a cap on its size so a damaged or hostile file cannot exhaust memory; deleting
// a plain file without following a link.
#pragma once

#include <windows.h>

#include "base/Handles_win.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

} // namespace sigilbox
