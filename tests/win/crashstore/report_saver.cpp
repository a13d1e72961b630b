// Stores reports into an error-report file as the crash handler of a process does:
//   report_saver <file> <key prefix> <count>
// stores <count> reports with the keys "<prefix>-0", "<prefix>-1", ...; the exit code is the number that failed.
#include "base/WideText_win.h"
#include "crash/files/ReportStore_win.h"

#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        return 255;
    }
    const std::wstring path = argv[1];
    const std::string prefix = sigilbox::WideToUtf8(argv[2]);
    const int count = std::wcstol(argv[3], nullptr, 10);
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string key = prefix + "-" + std::to_string(i);
        failed +=
            sigilbox::crash::SaveReport(path, key, std::wstring(L"exception message  : ") + argv[2], true, 1000000) == 1
                ? 0
                : 1;
    }
    return failed;
}
