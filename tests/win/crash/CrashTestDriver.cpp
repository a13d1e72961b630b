/*
 * Runs a program in a separate process and operates its windows through handles and messages. A
 * test makes a ScratchCopy first and then a Process on its Exe(), so that reverse destruction ends
 * the process before its file is deleted. WaitForWindow polls for a window of that process id, and
 * the child, text and click helpers work from the handle it returns. SecretFor reads the
 * executable's image to build a text, SecretArgument hands it to the program, and SecretTraces
 * lists what to search for in the report afterwards.
 */
#include "CrashTestDriver.h"

#include "crash/report/CallInstruction.h"

#include <gtest/gtest.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/File_win.h"
#include "crash/send/assistant/SendAssistantIds.h"
#include "faults/FaultHost.h"

namespace sigilbox::crashtest {

std::wstring ToWindowsPath(const std::string& path) {
    std::wstring out = Utf8ToWide(path);
    // Only a leading slash gets the drive: "C:/x" just becomes "C:\x", and a relative path stays
    // relative.
    if (!out.empty() && out[0] == L'/') {
        out = L"Z:" + out;
    }
    for (wchar_t& c : out) {
        c = c == L'/' ? L'\\' : c;
    }
    return out;
}

std::string ReadWholeFile(const std::wstring& path) {
    // The program under test may still hold the report open for writing.
    constexpr std::uint64_t kMaxBytes = 64 * 1024 * 1024;
    // A file that cannot be read and an empty one both give "", so callers that must tell them
    // apart need FileExists.
    return sigilbox::ReadWholeFile(path, kMaxBytes, FILE_SHARE_READ | FILE_SHARE_WRITE).content.value_or("");
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ScratchCopy::ScratchCopy(const std::wstring& exePath, const std::wstring& copyName) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    // The process id keeps test programs running side by side apart, the counter the copies within
    // one of them.
    folder_ =
        std::wstring(temp) + L"crashtest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    CreateDirectoryW(folder_.c_str(), nullptr);
    // The substring starts at the last backslash and so brings its own separator ("Z:\a\b.exe"
    // gives "\b.exe"), while copyName needs one added. Without copyName, exePath must contain a
    // backslash, or substr throws.
    exe_ = folder_ + (copyName.empty() ? exePath.substr(exePath.find_last_of(L'\\')) : L"\\" + copyName);
    if (!CopyFileW(exePath.c_str(), exe_.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy " + WideToUtf8(exePath));
    }
}

ScratchCopy::~ScratchCopy() {
    // Windows refuses to delete an executable that is still running, so this tries for about two
    // seconds before giving up.
    for (int attempt = 0; attempt < 20 && !DeleteFileW(exe_.c_str()); ++attempt) {
        Sleep(100); // the process may still be ending
    }
    DeleteFileW(ReportFile().c_str());
    DeleteFileW((folder_ + L"\\" + kImageBaseFileName).c_str());
    DeleteFileW((folder_ + L"\\" + kArmedFileName).c_str());
    // Removes only an empty folder, so it has to come after the deletions; any further file a
    // program leaves here keeps the folder.
    RemoveDirectoryW(folder_.c_str());
}

std::string ScratchCopy::ReadReport() const {
    return ReadWholeFile(ReportFile());
}

void ScratchCopy::Arm() const {
    // Creates an empty file and closes it at once, since the share mode of 0 would keep the
    // program from opening it meanwhile.
    CloseHandle(
        CreateFileW((folder_ + L"\\" + kArmedFileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

std::string ScratchCopy::ReadImageBase() const {
    return ReadWholeFile(folder_ + L"\\" + kImageBaseFileName);
}

Process::Process(const std::wstring& exe, const std::wstring& arguments) {
    // The quotes keep a path with blanks together as the first argument. The string is not const
    // because CreateProcessW may write to the command line buffer.
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info)) {
        throw std::runtime_error("cannot start " + WideToUtf8(exe));
    }
    CloseHandle(info.hThread);
    // Holding this handle until the destructor also keeps Windows from giving the id to another
    // process, so searches by Id() cannot hit a stranger.
    handle_ = info.hProcess;
    id_ = info.dwProcessId;
}

Process::~Process() {
    // A test that fails early leaves its program running. TerminateProcess only starts the end, so
    // the second wait gives the executable time to be released before ScratchCopy deletes it.
    if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(handle_, 99);
        WaitForSingleObject(handle_, 5000);
    }
    CloseHandle(handle_);
}

DWORD Process::WaitForExit(DWORD ms) const {
    WaitForSingleObject(handle_, ms);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(handle_, &code);
    return code;
}

namespace {

// Carries the criteria into the EnumWindows callback and the result back out. The pointers are
// borrowed for the duration of that call, and title must not be null even when any title will do.
struct WindowSearch {
    DWORD pid;
    const wchar_t* className;
    const std::wstring* title;
    HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND hwnd, LPARAM lp) {
    auto* search = reinterpret_cast<WindowSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    // The process id is compared first, so TextOf, which can wait two seconds on a silent window,
    // runs only for windows of the wanted process and class.
    if (pid == search->pid && IsWindowVisible(hwnd) && std::wstring(cls) == search->className &&
        (search->title->empty() || TextOf(hwnd) == *search->title)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND WaitForWindow(DWORD pid, const wchar_t* className, const std::wstring& title, DWORD ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The search runs before the time is checked, so ms = 0 still looks once; tests use that to
    // see that a window is gone.
    do {
        WindowSearch search{pid, className, &title, nullptr};
        EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

std::wstring TextOf(HWND hwnd) {
    wchar_t text[1024] = {};
    DWORD_PTR length = 0;
    // GetWindowTextW cannot read a control of another process, but a sent WM_GETTEXT can. The time
    // limit keeps a hung program from blocking the test; the result is then empty, and longer
    // texts are cut at 1023 characters.
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &length);
    return text;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className) {
    std::vector<HWND> out;
    // Visits direct children only, in Z order, which is the order WalkSendAssistant relies on when
    // it picks an edit by index.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[64] = {};
        GetClassNameW(child, cls, 64);
        if (lstrcmpiW(cls, className) == 0 && IsWindowVisible(child)) {
            out.push_back(child);
        }
    }
    return out;
}

HWND FocusOfWindowThread(HWND hwnd) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus would see only the calling thread's own focus; this asks the thread that owns the
    // window, even in another process.
    return GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info) ? info.hwndFocus : nullptr;
}

HWND ButtonWithText(HWND dialog, const std::wstring& text) {
    for (HWND button : ChildrenOfClass(dialog, L"Button")) {
        if (TextOf(button) == text) {
            return button;
        }
    }
    return nullptr;
}

void Click(HWND button) {
    // Posted, because a sent BM_CLICK would return only after the handler, which may run a whole
    // modal dialog. A null button clicks nothing: the message lands in the caller's own queue.
    PostMessageW(button, BM_CLICK, 0, 0);
}

std::vector<DWORD> ProcessesOf(const std::wstring& exePath, DWORD except) {
    std::vector<DWORD> out;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const std::wstring name = exePath.substr(exePath.find_last_of(L'\\') + 1);
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        // The snapshot gives file names without folders, so copies of the same name in other
        // folders count too.
        if (entry.th32ProcessID != except && lstrcmpiW(entry.szExeFile, name.c_str()) == 0) {
            out.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return out;
}

namespace assistant = crash::assistant_ids;

namespace {

void Type(HWND edit, std::wstring_view text) {
    for (const wchar_t c : text) {
        SendMessageW(edit, WM_CHAR, c, 0); // as typed: the edit tells the page of each change
    }
}

// "Weiter" as its click would press it; returns once the assistant has acted on it.
void PressContinue(HWND assistantWindow) {
    HWND button = GetDlgItem(assistantWindow, assistant::kContinue);
    ASSERT_TRUE(IsWindowEnabled(button)) << "Weiter is enabled";
    DWORD_PTR result = 0;
    // Sent rather than posted, so the caller can look at the next page's controls right away; a
    // hung assistant costs at most five seconds.
    SendMessageTimeoutW(assistantWindow, WM_COMMAND, MAKEWPARAM(assistant::kContinue, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button), SMTO_ABORTIFHUNG, 5000, &result);
}

constexpr char kSecret[] = "JAdAVBCDRD'A=A.D"; // as in faults/Faults.cpp

std::string HexOf(const std::string& bytes, bool spaced) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char b : bytes) {
        if (spaced && !text.empty()) {
            text += ' ';
        }
        text += kDigits[(static_cast<unsigned char>(b) >> 4) & 0xF];
        text += kDigits[static_cast<unsigned char>(b) & 0xF];
    }
    return text;
}

} // namespace

void WalkSendAssistant(DWORD pid, HWND dialog, int pages) {
    Click(ButtonWithText(dialog, L"Fehler-Report senden"));
    HWND window = WaitForWindow(pid, assistant::kWindowClass, L"", 20000);
    ASSERT_NE(window, nullptr) << "the send assistant opens";
    for (int page = 0; page < pages; ++page) {
        // Fetched anew for each page, as only visible edits are listed and their number shows
        // which page is up.
        const std::vector<HWND> edits = ChildrenOfClass(window, L"Edit");
        if (page == 0) {
            ASSERT_EQ(edits.size(), 2u) << "name and e-mail address";
            SetWindowTextW(edits[1], L""); // a remembered address of an earlier test
            Type(edits[1], L"anna@example.org");
            SendMessageW(ButtonWithText(window, L"Einstellungen speichern"), BM_SETCHECK, BST_UNCHECKED, 0);
        } else if (page == 1) {
            ASSERT_EQ(edits.size(), 1u) << "the details";
            Type(edits[0], L"Beim Klick auf Erzeugen");
        }
        PressContinue(window);
    }
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values, which bytes above 0x7F have where char is
        // signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::vector<std::string> SecretTraces(const std::string& secret) {
    const std::string narrow = secret;
    std::string wide;
    // Puts a zero byte after each character, which is UTF-16LE for ASCII text only.
    for (const char c : narrow) {
        wide += c;
        wide += '\0';
    }
    std::vector<std::string> traces;
    for (const std::string& bytes : {narrow, wide}) {
        // Slides over every offset, aligned or not: 16 characters give 13 windows in the narrow
        // form and 29 in the wide one. Adding 4 to i, instead of subtracting it from the size,
        // keeps a text shorter than 4 from wrapping around.
        for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
            const std::string word = bytes.substr(i, 4);
            // The bytes 41 42 43 44 read as a little-endian word print as 44434241.
            const std::string swapped(word.rbegin(), word.rend());
            for (const std::string& hex : {HexOf(word, false), HexOf(word, true), HexOf(swapped, false)}) {
                traces.push_back(hex);
                traces.push_back(Lower(hex));
            }
            // Every wide window holds two zero bytes, so only narrow ones add a plain text form.
            if (word.find('\0') == std::string::npos) {
                traces.push_back(word);
            }
        }
    }
    return traces;
}

namespace {

std::uint32_t FileLe32(const std::string& file, std::size_t at) {
    std::uint32_t value = 0;
    // Bytes past the end of the file count as zero, so offsets taken from a damaged header cannot
    // read outside the string.
    for (std::size_t i = 0; i < 4 && at + i < file.size(); ++i) {
        value |= std::uint32_t{static_cast<unsigned char>(file[at + i])} << (8 * i);
    }
    return value;
}

bool IsSecretCharacter(std::uint32_t c) {
    // Printable ASCII without the blank, which would split the unquoted argument that
    // SecretArgument makes.
    return c > 0x20 && c < 0x7F;
}

} // namespace

std::string SecretFor(const std::wstring& exePath) {
    std::string secret;
    const std::string file = ReadWholeFile(exePath);
    // The pointer size is that of this test program, taken to match the program at exePath. A file
    // that could not be read is empty and ends here too.
    if (sizeof(void*) != 4 || file.size() < 0x200) {
        return kSecret;
    }
    // Offset 0x3C holds the position of the PE signature. The optional header starts 24 bytes
    // after it, with the 32-bit image base at 28, and the section table follows at the size given
    // in the file header.
    const std::size_t nt = FileLe32(file, 0x3C);
    const std::uint32_t preferredBase = FileLe32(file, nt + 24 + 28);
    const std::size_t sections = nt + 24 + (FileLe32(file, nt + 20) & 0xFFFF);
    // The first section holds the code: .text.
    const std::uint32_t rva = FileLe32(file, sections + 12);
    const std::uint32_t rawSize = FileLe32(file, sections + 16);
    const std::uint32_t raw = FileLe32(file, sections + 20);
    for (std::size_t at = raw + 8; at < raw + rawSize && at < file.size() && secret.size() < 16; ++at) {
        // Turns a file position into its address at the preferred base. With base 0x400000, rva
        // 0x1000 and raw 0x400, position 0xF441 gives 0x410041, whose halves are both 'A'. The low
        // half must be below 0x7F, so each 64 KB of code offers only a few candidates.
        const std::uint32_t word = preferredBase + rva + static_cast<std::uint32_t>(at - raw);
        const std::uint32_t low = word & 0xFFFF, high = word >> 16;
        crash::BytesBeforeReturn before{};
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(at - before.size()),
                  file.begin() + static_cast<std::ptrdiff_t>(at), before.begin());
        if (IsSecretCharacter(low) && IsSecretCharacter(high) &&
            crash::CallEndsBefore(before, word, [&](std::uintptr_t a) {
                return a >= preferredBase + rva && a < preferredBase + rva + rawSize;
            })) {
            // The low half goes first, as it comes first in memory when the text is stored as
            // UTF-16.
            secret += static_cast<char>(low);
            secret += static_cast<char>(high);
        }
    }
    // Pairs are added two characters at a time, so eight finds give exactly 16; a shorter result
    // is dropped whole for the fixed text.
    return secret.size() == 16 ? secret : std::string(kSecret);
}

std::wstring SecretArgument(const std::string& secret) {
    return L"secret=" + std::wstring(secret.begin(), secret.end());
}

} // namespace sigilbox::crashtest
