// Sending a crash report by mail, the two ways in order: Simple MAPI (the system's mail program, with the
// attachments), then the program registered for "mailto" URLs (the report as the mail text). Runs on the sending
// thread; the progress callback names each step as it starts.
#pragma once

#include <windows.h>

#include "crash/send/mail/ReportMailJob.h"

#include <functional>
#include <string>
#include <vector>

namespace sigilbox::crash {

// The mail of a report as the sending thread needs it: what goes into it, the window that owns the mail
// program's windows, and where Simple MAPI comes from.
struct MailJob {
    HWND parent = nullptr;
    ReportMailJob mail;
    // The library that provides Simple MAPI; tests point it at a provider of their own.
    std::wstring mapiLibrary = L"mapi32.dll";
    // Takes what went out out of the report file `mail.deleteAfterMapi` after a MAPI mail that carried it: `sent` is
    // the file as the mail program got it. The reporter, which owns the file and the lock around it, sets this;
    // unset, the file stays.
    std::function<void(const std::wstring& path, const std::string& sent)> removeSentReports;
};

enum class MailStep { PrepareAttachments, SendMail, Finish };

enum class MailOutcome {
    SentViaMapi,   // the mail program accepted the mail
    UserCancelled, // the user cancelled in the mail program: nothing else is tried
    OpenedMailto,  // MAPI failed; the mailto program was started
    Failed,        // no way worked
};

// MAPI_USER_ABORT and the other results of Simple MAPI's MAPISendMail[W].
enum class MapiResult { Success, UserAbort, Failure, Unavailable };

// Sends with MAPISendMailW from `job.mapiLibrary`, or MAPISendMail (ANSI) where the wide entry is missing.
MapiResult SendViaMapi(const MailJob& job);
// Opens the URL with the "open" verb of the mailto class; true when a program was started.
bool OpenMailtoUrl(const std::wstring& url, HWND parent);

// Both ways in order; after a MAPI mail that carried the report file, the reports it carried leave the file.
MailOutcome SendReportMail(const MailJob& job, const std::function<void(MailStep)>& progress);

} // namespace sigilbox::crash
