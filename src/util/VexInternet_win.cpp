#include <windows.h>

#include <string>

#include "base/Handles_win.h"
#include "base/Shell_win.h"
#include "util/VexInternet.h"

namespace sigilbox {

void OpenUrl(const std::u16string& url) {
    const std::wstring file(url.begin(), url.end());
    // The shell's handlers may need an apartment; the GUI thread keeps its own where it has entered one.
    const ComApartment apartment;
    // The result is ignored on purpose: an address nobody handles is not an error of the program.
    ShellExecuteOnDemand(nullptr, L"open", file.c_str(), L"", L"", SW_SHOW);
}

} // namespace sigilbox
