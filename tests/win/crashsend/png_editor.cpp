// An "image editor" for tests: registered for the "edit" verb of .png files, it overwrites the file it is given
// with a solid red picture of another size, as a user saving an edited screenshot would.
#include "crash/send/screenshot/PalettePng.h"

#include <windows.h>

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count < 2) {
        return 2;
    }
    sigilbox::crash::PaletteImage image{96, 40, {{220, 0, 0}}, std::vector<std::uint8_t>(96 * 40, 0)};
    const std::vector<std::uint8_t> png = sigilbox::crash::EncodePalettePng(image);
    HANDLE file = CreateFileW(arguments[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(arguments);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
