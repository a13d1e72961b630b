/*
 * Compares the checksum stored in the executable's PE header with one computed from its bytes; on
 * a mismatch it shows a message and ends the process, otherwise the caller carries on.
 */
#include "crash/catch/ExeChecksum_win.h"

#include <windows.h>

#include <cstdint>
#include <span>

#include "base/File_win.h"
#include "base/PathName.h"
#include "base/WideText_win.h"
#include "util/PeChecksum.h"

namespace sigilbox::crash {

namespace {

constexpr std::uint64_t kMaxExeBytes = 256 * 1024 * 1024;

bool ChecksumDiffers(const std::wstring& exePath) {
    // Mapped, not read: the loader has the file in memory already, and no copy of it is made.
    const MappedFile file(exePath, kMaxExeBytes, FILE_SHARE_READ | FILE_SHARE_DELETE);
    const std::span<const std::uint8_t> bytes = file.Bytes();
    if (bytes.empty()) {
        return false;
    }
    const auto stored = ReadPeChecksumField(bytes);
    const auto computed = ComputePeChecksum(bytes);
    // Damage needs both checksums to be present and to differ. A stored 0 means that none was
    // written at link time, so such a build passes.
    return stored && computed && *stored != 0 && *stored != *computed;
}

} // namespace

void EndIfExeIsDamaged(const std::wstring& exePath, const CrashSettings& settings) {
    if (!ChecksumDiffers(exePath)) {
        return;
    }
    const std::wstring fileName = FileNameOf(exePath);
    const std::wstring message = ToWide(ExpandPlaceholder(settings.Text(u"BitFaultMsg"), u"modname",
                                                          std::u16string(fileName.begin(), fileName.end())));
    MessageBoxW(nullptr, message.c_str(), fileName.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    // The message box's result is ignored, so the process ends even when no box could be shown.
    ExitProcess(0);
}

} // namespace sigilbox::crash
