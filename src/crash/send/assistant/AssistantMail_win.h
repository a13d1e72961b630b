// What the send assistant hands on when it completes: the entries put into the report, and the mail for the
// background sender.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "crash/send/assistant/AssistantEntries.h"
#include "crash/send/assistant/SendAssistant_win.h"

namespace sigilbox::crash {

// The failure message carries the error dialog's title, as the dialog's own messages do.
std::wstring FailCaption(HWND owner, const std::wstring& assistantTitle);

// Puts the entries of the pages left with "Weiter" into the report (args.addToReport) and builds the mail that
// carries it; `title` is the assistant's.
BackgroundSend AssistantSend(const SendAssistantArgs& args, const CrashSettings& settings, const std::wstring& title,
                             const std::vector<AssistantPage>& pages, const std::vector<PageEntries>& entries);

} // namespace sigilbox::crash
