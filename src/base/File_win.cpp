#include "base/File_win.h"

#include <winternl.h>

#include <cstddef>

namespace sigilbox {
namespace {

// Deletes the entry behind `file` (opened with DELETE and FILE_READ_ATTRIBUTES) when it is a plain file.
bool DeleteWhenPlainFile(const UniqueFile& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

using NtOpenFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);

// The Win32 API opens files by path only; the native call takes a folder handle as the root of a relative name.
NtOpenFileFunction NtOpenFileEntry() {
    static const auto entry = reinterpret_cast<NtOpenFileFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtOpenFile")));
    return entry;
}

// The plain file `name` inside `folder`, not followed if it is a link, shared with nobody (one that is open stays).
UniqueFile OpenFileIn(HANDLE folder, std::wstring_view name, ACCESS_MASK access) {
    const NtOpenFileFunction ntOpenFile = NtOpenFileEntry();
    constexpr std::size_t kMaxNameBytes = 0xFFFE; // UNICODE_STRING counts bytes in 16 bits
    if (ntOpenFile == nullptr || name.empty() || name == L"." || name == L".." ||
        name.size() * sizeof(wchar_t) > kMaxNameBytes || name.find_first_of(L"\\/") != std::wstring_view::npos) {
        return {};
    }
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    UNICODE_STRING objectName{bytes, bytes, const_cast<PWSTR>(name.data())};
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = nullptr;
    const NTSTATUS status =
        ntOpenFile(&file, access | SYNCHRONIZE, &attributes, &io, 0,
                   FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT);
    return status >= 0 ? UniqueFile(file) : UniqueFile();
}

} // namespace

WholeFile ReadWholeFile(const std::wstring& path, std::uint64_t maxBytes, DWORD share) {
    const UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return {std::nullopt, error == ERROR_FILE_NOT_FOUND};
    }
    LARGE_INTEGER size{};
    // One ReadFile takes at most a DWORD; the cap keeps the size well below it.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > maxBytes || size.QuadPart > MAXDWORD) {
        return {};
    }
    std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!content.empty() &&
        (!ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr) ||
         read != content.size())) {
        return {};
    }
    return {std::move(content), false};
}

MappedFile::MappedFile(const std::wstring& path, std::uint64_t maxBytes, DWORD share)
    : file_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    LARGE_INTEGER size{};
    if (!file_ || !GetFileSizeEx(file_.get(), &size) || size.QuadPart <= 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
        return;
    }
    mapping_.reset(CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (mapping_) {
        view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
    }
    if (view_) {
        size_ = static_cast<std::size_t>(size.QuadPart);
    }
}

std::span<const std::uint8_t> MappedFile::Bytes() const {
    return {static_cast<const std::uint8_t*>(view_.get()), size_};
}

bool DeletePlainFile(const std::wstring& path) {
    return DeleteWhenPlainFile(UniqueFile(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
}

UniqueFile OpenRealFolder(const std::wstring& path) {
    // The path is asked first as well: Wine opens the target of a symbolic link even with
    // FILE_FLAG_OPEN_REPARSE_POINT and then reports no reparse point through the handle.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return {};
    }
    UniqueFile folder(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder || !GetFileInformationByHandle(folder.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return {};
    }
    return folder;
}

void ForEachEntryIn(HANDLE folder, const FolderEntryVisitor& visit) {
    // A few dozen entries a call; the listing goes on where the last call ended.
    alignas(FILE_ID_BOTH_DIR_INFO) std::byte buffer[8192];
    constexpr std::size_t kNameOffset = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
         GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer); kind = FileIdBothDirectoryInfo) {
        for (std::size_t at = 0; at + kNameOffset <= sizeof buffer;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            const std::size_t nameChars = entry->FileNameLength / sizeof(wchar_t);
            if (at + kNameOffset + nameChars * sizeof(wchar_t) > sizeof buffer) {
                break;
            }
            const std::wstring_view name(entry->FileName, nameChars);
            if (name != L"." && name != L"..") {
                visit(name, entry->FileAttributes);
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            at += entry->NextEntryOffset;
        }
    }
}

bool DeletePlainFileIn(HANDLE folder, std::wstring_view name) {
    return DeleteWhenPlainFile(OpenFileIn(folder, name, DELETE | FILE_READ_ATTRIBUTES));
}

} // namespace sigilbox
