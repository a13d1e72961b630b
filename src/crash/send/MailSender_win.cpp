#include "crash/send/MailSender_win.h"

#include "crash/send/ForegroundHandoff_win.h"
#include "crash/send/MapiWide_win.h"
#include "crash/send/ReportMail.h"
#include "base/Handles_win.h"
#include "base/WideText_win.h"

#include <mapi.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

namespace sigilbox::crash {
namespace {

using SendMailW = ULONG(WINAPI*)(LHANDLE, ULONG_PTR, MapiMessageW*, FLAGS, ULONG);
using SendMailA = ULONG(WINAPI*)(LHANDLE, ULONG_PTR, lpMapiMessage, FLAGS, ULONG);

// The mail program shows its compose window (the user may still edit or cancel) and may ask for a logon.
constexpr FLAGS kSendFlags = MAPI_DIALOG | MAPI_LOGON_UI;
// "No position in the text" for an attachment.
constexpr ULONG kNoPosition = static_cast<ULONG>(-1);

MapiResult ResultOf(ULONG code) {
    if (code == SUCCESS_SUCCESS) {
        return MapiResult::Success;
    }
    return code == MAPI_USER_ABORT ? MapiResult::UserAbort : MapiResult::Failure;
}

// "SMTP:" makes the mail program take the address as it is instead of looking the name up in an address book.
std::wstring SmtpAddress(const std::wstring& address) {
    return L"SMTP:" + address;
}

MapiResult SendWide(SendMailW send, const MailJob& job) {
    std::wstring subject = job.subject;
    std::wstring text = job.text;
    std::wstring name = job.recipient;
    std::wstring address = SmtpAddress(job.recipient);
    MapiRecipDescW recipient{0, MAPI_TO, name.data(), address.data(), 0, nullptr};
    std::vector<std::wstring> paths;
    std::vector<std::wstring> names;
    for (const MailAttachment& a : job.attachments) {
        paths.push_back(a.path);
        names.push_back(a.name);
    }
    std::vector<MapiFileDescW> files;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        files.push_back({0, 0, kNoPosition, paths[i].data(), names[i].data(), nullptr});
    }
    MapiMessageW message{};
    message.lpszSubject = subject.data();
    message.lpszNoteText = text.data();
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();
    return ResultOf(send(0, reinterpret_cast<ULONG_PTR>(job.parent), &message, kSendFlags, 0));
}

std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

MapiResult SendAnsi(SendMailA send, const MailJob& job) {
    std::string subject = ToAnsi(job.subject);
    std::string text = ToAnsi(job.text);
    std::string name = ToAnsi(job.recipient);
    std::string address = ToAnsi(SmtpAddress(job.recipient));
    MapiRecipDesc recipient{0, MAPI_TO, name.data(), address.data(), 0, nullptr};
    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (const MailAttachment& a : job.attachments) {
        // A path the ANSI code page cannot spell reaches the file through its short 8.3 name.
        wchar_t shortPath[MAX_PATH] = {};
        const DWORD length = ::GetShortPathNameW(a.path.c_str(), shortPath, MAX_PATH);
        paths.push_back(ToAnsi(length > 0 && length < MAX_PATH ? std::wstring(shortPath, length) : a.path));
        names.push_back(ToAnsi(a.name));
    }
    std::vector<MapiFileDesc> files;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        files.push_back({0, 0, kNoPosition, paths[i].data(), names[i].data(), nullptr});
    }
    MapiMessage message{};
    message.lpszSubject = subject.data();
    message.lpszNoteText = text.data();
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();
    return ResultOf(send(0, reinterpret_cast<ULONG_PTR>(job.parent), &message, kSendFlags, 0));
}

} // namespace

MapiResult SendViaMapi(const MailJob& job) {
    // Loaded per send, not at start-up: the mail program may have changed, and a broken one must not stop the
    // program from starting.
    UniqueModule mapi(::LoadLibraryW(job.mapiLibrary.c_str()));
    if (!mapi) {
        return MapiResult::Unavailable;
    }
    if (const auto sendWide =
            reinterpret_cast<SendMailW>(reinterpret_cast<void*>(::GetProcAddress(mapi.get(), "MAPISendMailW")))) {
        return SendWide(sendWide, job);
    }
    if (const auto sendAnsi =
            reinterpret_cast<SendMailA>(reinterpret_cast<void*>(::GetProcAddress(mapi.get(), "MAPISendMail")))) {
        return SendAnsi(sendAnsi, job);
    }
    return MapiResult::Unavailable;
}

bool OpenMailtoUrl(const std::wstring& url, HWND parent) {
    // The class names the handler directly. A plain ShellExecuteW first searches the PATH for the "file", and
    // Wine's search overflows a MAX_PATH buffer on a URL of a few hundred characters and crashes the caller.
    // NO_UI: our own failure message follows instead of the system's "no program" box. NOASYNC: the calling
    // thread ends soon after.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.hwnd = parent;
    info.lpVerb = L"open";
    info.lpFile = url.c_str();
    info.lpClass = L"mailto";
    info.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

namespace {

// The attachments that exist on disk; the text follows whether the report file is among them.
MailJob MapiJobOf(const MailJob& job) {
    MailJob mapiJob = job;
    mapiJob.attachments.clear();
    for (const MailAttachment& a : job.attachments) {
        if (::GetFileAttributesW(a.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            mapiJob.attachments.push_back(a);
        }
    }
    const bool reportAttached = std::any_of(mapiJob.attachments.begin(), mapiJob.attachments.end(),
                                            [](const MailAttachment& a) { return a.isReport; });
    if (!job.textWithoutReport.empty()) {
        mapiJob.text = ToWide(MailTextFor(reportAttached, ToU16(job.text), ToU16(job.textWithoutReport)));
    }
    return mapiJob;
}

} // namespace

MailOutcome SendReportMail(const MailJob& job, const std::function<void(MailStep)>& progress) {
    progress(MailStep::PrepareAttachments);
    const MailJob mapiJob = MapiJobOf(job);
    // The mail program's windows must come up in front of the crash reporter's.
    YieldTopmost(job.parent);

    progress(MailStep::SendMail);
    if (job.viaMapi) {
        const MapiResult result = SendViaMapi(mapiJob);
        if (result == MapiResult::UserAbort) {
            return MailOutcome::UserCancelled;
        }
        if (result == MapiResult::Success) {
            progress(MailStep::Finish);
            // Only a report file that went along as an attachment may go; otherwise it would be lost unsent.
            const bool reportWentAlong =
                std::any_of(mapiJob.attachments.begin(), mapiJob.attachments.end(),
                            [&](const MailAttachment& a) { return a.path == job.deleteAfterMapi; });
            if (!job.deleteAfterMapi.empty() && reportWentAlong) {
                ::DeleteFileW(job.deleteAfterMapi.c_str());
            }
            return MailOutcome::SentViaMapi;
        }
    }
    if (job.viaMailto && !job.mailtoUrl.empty() && OpenMailtoUrl(job.mailtoUrl, job.parent)) {
        progress(MailStep::Finish);
        return MailOutcome::OpenedMailto;
    }
    return MailOutcome::Failed;
}

} // namespace sigilbox::crash
