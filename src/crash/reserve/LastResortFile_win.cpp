/*
 * Appends text to one file using three functions looked up by name in ntdll, with the work split
 * between a quiet time and the crash. SetLastResortFile does what could fail or allocate: it finds
 * the functions and converts the path into static storage. AppendToLastResortFile then only reads
 * that state, opens the file, writes and closes it again. The two meet in g_paths, and until a
 * path has been stored there the append returns false.
 */
#include "crash/reserve/LastResortFile.h"

#include <windows.h>

#include <winternl.h>

#include <atomic>

namespace sigilbox::crash {

namespace {

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                              PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtWriteFileFunction = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                             PLARGE_INTEGER, PULONG);
using NtCloseFunction = NTSTATUS(NTAPI*)(HANDLE);

constexpr ULONG kOpenIf = 3;                         // FILE_OPEN_IF
constexpr ULONG kSynchronousNonAlert = 0x20;         // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kNonDirectory = 0x40;                // FILE_NON_DIRECTORY_FILE
constexpr ULONG kCaseInsensitive = 0x40;             // OBJ_CASE_INSENSITIVE
// In char16_t units: 260 + 16 = 276, or 552 bytes, which fits the USHORT lengths below.
constexpr std::size_t kPathCapacity = MAX_PATH + 16; // the report file's place is never a long path

struct NtFunctions {
    NtCreateFileFunction create = nullptr;
    NtWriteFileFunction write = nullptr;
    NtCloseFunction close = nullptr;
};

// Two buffers: a new path is written into the one not in use, then published, so a reader on the crash path
// never sees half a path.
struct RememberedPaths {
    char16_t text[2][kPathCapacity]{};
    USHORT bytes[2]{};
    // Index of the buffer in use, 0 or 1; -1 until a first path has been converted.
    std::atomic<int> current{-1};
    NtFunctions nt;
};
// Initialised at compile time, so it can be used before any dynamic initialiser has run.
constinit RememberedPaths g_paths;

template <typename Function> Function NtFunction(HMODULE ntdll, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

} // namespace

void SetLastResortFile(std::u16string_view path) noexcept {
    // One pointer stands for all three, so the lookup is not repeated once it has succeeded.
    if (g_paths.nt.close == nullptr) {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        g_paths.nt = {NtFunction<NtCreateFileFunction>(ntdll, "NtCreateFile"),
                      NtFunction<NtWriteFileFunction>(ntdll, "NtWriteFile"),
                      NtFunction<NtCloseFunction>(ntdll, "NtClose")};
    }
    // -1 gives 0, 0 gives 1 and 1 gives 0, so the published buffer is not the one written.
    const int next = g_paths.current.load() == 0 ? 1 : 0;
    std::size_t length = 0;
    if (ToNtPath(path, g_paths.text[next], kPathCapacity, length)) {
        // UNICODE_STRING counts bytes, not characters: 8 units become 16.
        g_paths.bytes[next] = static_cast<USHORT>(length * sizeof(char16_t));
        // Published last, after text and length are in place; a failed conversion skips this and
        // the earlier index stays valid.
        g_paths.current.store(next);
    }
}

bool AppendToLastResortFile(std::string_view text) noexcept {
    const int current = g_paths.current.load();
    const NtFunctions& nt = g_paths.nt;
    if (current < 0 || nt.create == nullptr || nt.write == nullptr || nt.close == nullptr) {
        return false;
    }
    UNICODE_STRING name{g_paths.bytes[current], g_paths.bytes[current], reinterpret_cast<PWSTR>(g_paths.text[current])};
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &name, kCaseInsensitive, nullptr, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE file = nullptr;
    // SYNCHRONIZE is required by the synchronous option, which makes the write finish before it
    // returns.
    if (!NT_SUCCESS(nt.create(&file, FILE_APPEND_DATA | SYNCHRONIZE, &attributes, &status, nullptr,
                              FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, kOpenIf,
                              kSynchronousNonAlert | kNonDirectory, nullptr, 0))) {
        return false;
    }
    LARGE_INTEGER toEnd{};
    toEnd.LowPart = 0xFFFFFFFF; // FILE_WRITE_TO_END_OF_FILE: append, whoever else writes the file
    toEnd.HighPart = -1;
    const bool written = NT_SUCCESS(nt.write(file, nullptr, nullptr, nullptr, &status, const_cast<char*>(text.data()),
                                             static_cast<ULONG>(text.size()), &toEnd, nullptr));
    nt.close(file);
    return written;
}

} // namespace sigilbox::crash
