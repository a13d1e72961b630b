// The send path of the crash reporter: the "Send Assistant" pages, the screenshot and the mail. The error dialog
// calls TakeScreenshot when it handles an exception and RunSendAssistant when the user presses the send button.
#pragma once

#include <windows.h>

#include "crash/send/SendProgress_win.h"

#include <functional>
#include <utility>
#include <vector>
#include <map>
#include <string>

namespace sigilbox::crash {

// What the user entered in the assistant, to be put into the report before it is sent.
struct ReportAdditions {
    // Header lines in order, e.g. {"contact name", "..."}, {"contact email", "..."}.
    std::vector<std::pair<std::wstring, std::wstring>> headerLines;
    // Sections of their own in order, e.g. {"error details", "..."}.
    std::vector<std::pair<std::wstring, std::wstring>> sections;
};

struct SendAssistantArgs {
    HWND owner = nullptr;
    // The crash reporter's settings record, key -> value (e.g. L"MailAddr", L"MailSubj", L"SendFailMsg").
    const std::map<std::wstring, std::wstring>* settings = nullptr;
    // Full path of the error-report file ("bugreport.txt" beside the executable).
    std::wstring bugReportPath;
    // Full path of the screenshot taken for this exception (may be missing).
    std::wstring screenshotPath;
    // Puts the entries into the current report and rewrites the error-report file; returns the report's text
    // without them (the mail text that carries the report puts the entries in front of it on its own).
    std::function<std::wstring(const ReportAdditions&)> addToReport;
    // Hands the finished mail to the background sender; empty: StartBackgroundSend. Tests read the mail here.
    std::function<void(BackgroundSend)> startSend;
};

// Takes the screenshot of the whole screen as a palette PNG at `pngPath`, with the program's own edit controls
// blanked. Returns false when no picture could be stored.
bool TakeScreenshot(const std::wstring& pngPath);

// Runs the send assistant modally over `args.owner`; on completion sends in the background. Returns when the
// assistant is closed (cancelled or handed over to sending).
void RunSendAssistant(const SendAssistantArgs& args);

} // namespace sigilbox::crash
