// Reading a whole file into memory, with a cap on its size so a damaged or hostile file cannot exhaust memory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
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

} // namespace sigilbox
