// The "Send Assistant": the error dialog runs it when the user presses the send button. On completion the
// entries go into the report and the mail is handed to the background sender.
#pragma once

#include <windows.h>

#include "crash/resources/CrashSettings.h"
#include "crash/send/assistant/SendProgress_win.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    // The crash reporter's settings record (MailAddr, MailSubj, SendFailMsg, ...); null: the shipped values.
    const CrashSettings* settings = nullptr;
    // Full path of the error-report file ("bugreport.txt" beside the executable).
    std::wstring bugReportPath;
    // Full path of the screenshot taken for this exception (may be missing).
    std::wstring screenshotPath;
    // Puts the entries into the current report and rewrites the error-report file; returns the report's text
    // without them (the mail text that carries the report puts the entries in front of it on its own).
    std::function<std::wstring(const ReportAdditions&)> addToReport;
    // Takes the reports that a MAPI mail carried out of the error-report file (MailJob::removeSentReports).
    std::function<void(const std::wstring& path, const std::string& sent)> removeSentReports;
    // Hands the finished mail to the background sender; empty: StartBackgroundSend. Tests read the mail here.
    std::function<void(BackgroundSend)> startSend;
};

// Runs the send assistant modally over `args.owner`; on completion sends in the background. Returns when the
// assistant is closed (cancelled or handed over to sending).
void RunSendAssistant(const SendAssistantArgs& args);

} // namespace sigilbox::crash
