// main() of every end-to-end test executable: GoogleTest's options first, then the path of Sigilbox.exe.
#include "E2eHarness.h"

#include <shellapi.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The narrow argv is in the ANSI code page; the wide command line keeps any path exactly.
    int wideCount = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    std::wstring exe;
    for (int i = 1; wide != nullptr && i < wideCount; ++i) {
        if (std::wstring_view(wide[i]).starts_with(L"--gtest_"))
            continue;
        exe = wide[i];
        break;
    }
    LocalFree(wide);
    if (exe.empty()) {
        std::fprintf(stderr, "usage: %s [gtest options] PATH-TO-Sigilbox.exe\n", argc > 0 ? argv[0] : "e2e");
        return 2;
    }
    sigilbox::e2e::SetSigilboxExePath(exe);
    return RUN_ALL_TESTS();
}
