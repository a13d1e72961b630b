#include "crash/send/mail/MailSender_win.h"

#include "base/File_win.h"
#include "crash/send/mail/ForegroundHandoff_win.h"
#include "crash/send/mail/MapiWide_win.h"
#include "crash/send/mail/ReportMail.h"
#include "crash/send/mail/EscapableCall_win.h"
#include "base/Handles_win.h"
#include "base/Shell_win.h"
#include "base/WideText_win.h"

#include <mapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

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
std::u16string SmtpAddress(const std::u16string& address) {
    return u"SMTP:" + address;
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

std::wstring WideText(const std::u16string& text) {
    return ToWide(text);
}

std::string AnsiText(const std::u16string& text) {
    return ToAnsi(ToWide(text));
}

// A path the ANSI code page cannot spell reaches the file through its short 8.3 name.
std::string AnsiPath(const std::u16string& path) {
    const std::wstring wide = ToWide(path);
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameW(wide.c_str(), shortPath, MAX_PATH);
    return ToAnsi(length > 0 && length < MAX_PATH ? std::wstring(shortPath, length) : wide);
}

// The two entry points of Simple MAPI differ only in their character type: `Message` is MapiMessageW or
// MapiMessage, `convert` and `pathOf` spell texts and attachment paths in that type.
template <typename Message, typename Send, typename Convert, typename PathOf>
MapiResult SendThrough(Send send, const MailJob& job, Convert convert, PathOf pathOf) {
    using Recipient = std::remove_pointer_t<decltype(Message::lpRecips)>;
    using File = std::remove_pointer_t<decltype(Message::lpFiles)>;
    const ReportMailJob& mail = job.mail;
    auto subject = convert(mail.subject);
    auto text = convert(mail.text);
    auto name = convert(mail.recipient);
    auto address = convert(SmtpAddress(mail.recipient));
    Recipient recipient{0, MAPI_TO, name.data(), address.data(), 0, nullptr};
    std::vector<decltype(name)> paths;
    std::vector<decltype(name)> names;
    for (const MailAttachment& a : mail.attachments) {
        paths.push_back(pathOf(a.path));
        names.push_back(convert(a.name));
    }
    std::vector<File> files;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        files.push_back({0, 0, kNoPosition, paths[i].data(), names[i].data(), nullptr});
    }
    Message message{};
    message.lpszSubject = subject.data();
    message.lpszNoteText = text.data();
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();
    // A fault inside the mail program that it does not handle itself is its failure: the mailto way comes next.
    ULONG code = MAPI_E_FAILURE;
    CallEscapable([&] { code = send(0, reinterpret_cast<ULONG_PTR>(job.parent), &message, kSendFlags, 0); });
    return ResultOf(code);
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
        return SendThrough<MapiMessageW>(sendWide, job, WideText, WideText);
    }
    if (const auto sendAnsi =
            reinterpret_cast<SendMailA>(reinterpret_cast<void*>(::GetProcAddress(mapi.get(), "MAPISendMail")))) {
        return SendThrough<MapiMessage>(sendAnsi, job, AnsiText, AnsiPath);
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
    return ShellExecuteExOnDemand(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

namespace {

// The attachments that exist on disk; the text follows whether the report file is among them.
MailJob MapiJobOf(const MailJob& job) {
    MailJob mapiJob = job;
    std::vector<MailAttachment>& attachments = mapiJob.mail.attachments;
    std::erase_if(attachments, [](const MailAttachment& a) {
        return ::GetFileAttributesW(ToWide(a.path).c_str()) == INVALID_FILE_ATTRIBUTES;
    });
    const bool reportAttached =
        std::any_of(attachments.begin(), attachments.end(), [](const MailAttachment& a) { return a.isReport; });
    if (!job.mail.textWithoutReport.empty()) {
        mapiJob.mail.text = MailTextFor(reportAttached, job.mail.text, job.mail.textWithoutReport);
    }
    return mapiJob;
}

// The report file as it goes along with the mail, when it does and should leave the file afterwards; only a report
// file that went along as an attachment may go, otherwise it would be lost unsent.
std::optional<std::string> ReportsGoingOut(const MailJob& job, const ReportMailJob& sent) {
    const bool reportGoesAlong = std::any_of(sent.attachments.begin(), sent.attachments.end(),
                                             [&](const MailAttachment& a) { return a.path == sent.deleteAfterMapi; });
    if (sent.deleteAfterMapi.empty() || !reportGoesAlong || !job.removeSentReports) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMaxReportBytes = 64 * 1024 * 1024;
    return ReadWholeFile(ToWide(sent.deleteAfterMapi), kMaxReportBytes).content;
}

} // namespace

MailOutcome SendReportMail(const MailJob& job, const std::function<void(MailStep)>& progress) {
    progress(MailStep::PrepareAttachments);
    const MailJob mapiJob = MapiJobOf(job);
    // The mail program's windows must come up in front of the crash reporter's.
    YieldTopmost(job.parent);

    progress(MailStep::SendMail);
    if (job.mail.viaMapi) {
        // Taken before the mail program reads the file: a report stored while its window is open is not taken out.
        const std::optional<std::string> goingOut = ReportsGoingOut(job, mapiJob.mail);
        const MapiResult result = SendViaMapi(mapiJob);
        if (result == MapiResult::UserAbort) {
            return MailOutcome::UserCancelled;
        }
        if (result == MapiResult::Success) {
            progress(MailStep::Finish);
            if (goingOut) {
                job.removeSentReports(ToWide(job.mail.deleteAfterMapi), *goingOut);
            }
            return MailOutcome::SentViaMapi;
        }
    }
    if (job.mail.viaMailto && !job.mail.mailtoUrl.empty() && OpenMailtoUrl(ToWide(job.mail.mailtoUrl), job.parent)) {
        progress(MailStep::Finish);
        return MailOutcome::OpenedMailto;
    }
    return MailOutcome::Failed;
}

} // namespace sigilbox::crash
