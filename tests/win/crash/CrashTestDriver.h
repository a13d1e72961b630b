// Drives a program with the crash reporter from outside, as a user would: starts it in a folder of its own, finds
// the crash reporter's windows of that process, reads their controls and clicks their buttons.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Utf8ToWide and WideToUtf8 for the tests' messages and paths.
#include "base/WideText_win.h"

namespace sigilbox::crashtest {

inline constexpr wchar_t kCrashWindowClass[] = L"SigilboxCrashWindow";

// "/a/b" -> "Z:\a\b" (Wine's drive for the Unix root); a Windows path stays as it is.
std::wstring ToWindowsPath(const std::string& path);

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
bool FileExists(const std::wstring& path);

// A fresh folder under %TEMP% holding a copy of `exePath` (named `copyName` when given); removed (with
// bugreport.txt) by the destructor.
class ScratchCopy {
public:
    explicit ScratchCopy(const std::wstring& exePath, const std::wstring& copyName = L"");
    ~ScratchCopy();
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;
    const std::wstring& Exe() const { return exe_; }
    const std::wstring& Folder() const { return folder_; }
    std::wstring ReportFile() const { return folder_ + L"\\bugreport.txt"; }
    std::string ReadReport() const;
    // The image base the program wrote about itself (faults/FaultHost.h); empty before it started.
    std::string ReadImageBase() const;
    // Lets a program built with FAULT_ONCE fault at its next start (faults/FaultHost.h).
    void Arm() const;

private:
    std::wstring folder_;
    std::wstring exe_;
};

class Process {
public:
    explicit Process(const std::wstring& exe, const std::wstring& arguments = L"");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    DWORD Id() const { return id_; }
    // Exit code, or STILL_ACTIVE when it did not end within `ms`.
    DWORD WaitForExit(DWORD ms) const;

private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

// The first visible top-level window of process `pid` with `className` (and `title`, when not empty).
HWND WaitForWindow(DWORD pid, const wchar_t* className, const std::wstring& title, DWORD ms);
std::wstring TextOf(HWND hwnd);
std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className);
HWND FocusOfWindowThread(HWND hwnd);
HWND ButtonWithText(HWND dialog, const std::wstring& text);
// Clicks like a user's mouse would, without waiting for the click's effect.
void Click(HWND button);
std::string Lower(std::string text);

// Every form in which four bytes of the password-like text the secret_ fault programs keep on their stack
// (faults/Faults.cpp) could show in a report: as text, as bytes in hex (in memory order, with or without blanks),
// and as a little-endian 32-bit word in hex; in its narrow and its UTF-16 form. None may be in a report.
std::vector<std::string> SecretTraces(const std::string& secret);

// A password-like text of 16 characters for the program at `exePath` (its command line takes it as
// SecretArgument(secret)): on x86 every wide pair of it (c1, c2), read as the stack word 0x00c2'00c1, is an address
// in the program's code right after a call instruction, where the file's preferred base puts it. Such words pass
// every test of the bytes before them, so a report shows none of them only when it never dumps a word for what the
// code around it looks like. The fixed text of faults/Faults.cpp where the image holds too few (x64: no pair of
// characters is an address there).
std::string SecretFor(const std::wstring& exePath);
std::wstring SecretArgument(const std::string& secret);

// The process ids running `exePath`, other than `except`.
std::vector<DWORD> ProcessesOf(const std::wstring& exePath, DWORD except);
// Opens the send assistant from the dialog and leaves its first `pages` pages with "Weiter": the contact page with
// an address and "Einstellungen speichern" unticked, the details page with a text, the screenshot page as it is.
void WalkSendAssistant(DWORD pid, HWND dialog, int pages);

} // namespace sigilbox::crashtest
