// A Simple MAPI provider for tests: records every message it is given to the file named by SIGILBOX_MAPI_RECORD
// (UTF-8, one "key=value" per line, attachments copied beside it as <record>.<n>) and answers as
// SIGILBOX_MAPI_RESULT says: "success" (default), "fail", "abort" or "fault" (a null write inside the call).
// SIGILBOX_MAPI_DELAY_MS keeps the mail that long before it is recorded, like a user who takes time in the compose
// window. SIGILBOX_MAPI_APPEND is text that a report stored meanwhile adds to the first attachment once it has been
// read. Built twice: with both entry points, and with RECORDER_ANSI_ONLY for a mail program that lacks MAPISendMailW.
#include <windows.h>

#include <mapi.h>

#include "crash/send/mail/MapiWide_win.h"

#include <string>

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring FromAnsi(const char* text) {
    if (text == nullptr || *text == 0) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
    out.resize(out.size() - 1);
    return out;
}

[[maybe_unused]] std::wstring Text(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

// Line breaks inside a value are kept visible so a record stays one line per field.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

class Record {
public:
    void Add(const char* key, const std::wstring& value) {
        text_ += std::string(key) + "=" + Escape(Utf8(value)) + "\n";
    }
    void Add(const char* key, unsigned long value) { text_ += std::string(key) + "=" + std::to_string(value) + "\n"; }

    // Copies the attachment beside the record: the test compares the bytes the mail program would have sent.
    void Attachment(const std::wstring& record, int index, const std::wstring& path, const std::wstring& name) {
        Add("attachment.name", name);
        Add("attachment.path", path);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            Add("attachment.size", data.nFileSizeLow);
            CopyFileW(path.c_str(), (record + L"." + std::to_wstring(index)).c_str(), FALSE);
        } else {
            Add("attachment.size", L"missing");
        }
    }

    // Earlier records and this one, written beside the record and then renamed over it: a test that waits for the
    // record to exist never reads it half written.
    void Save(const std::wstring& path) const {
        const std::string text = Existing(path) + text_;
        const std::wstring part = path + L".part";
        HANDLE file =
            CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return;
        }
        DWORD written = 0;
        const bool ok =
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
        CloseHandle(file);
        if (!ok || !MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            DeleteFileW(part.c_str());
        }
    }

private:
    static std::string Existing(const std::wstring& path) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return {};
        }
        const DWORD size = GetFileSize(file, nullptr);
        std::string text(size == INVALID_FILE_SIZE ? 0 : size, '\0');
        DWORD read = 0;
        if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
            read = 0;
        }
        CloseHandle(file);
        text.resize(read);
        return text;
    }

    std::string text_;
};

int* volatile nowhere = nullptr;

// SIGILBOX_MAPI_RESULT "fault": a mail program that crashes inside the call, before it records anything.
void TakeTime() {
    if (Environment(L"SIGILBOX_MAPI_RESULT") == L"fault") {
        *nowhere = 26;
    }
    const std::wstring delay = Environment(L"SIGILBOX_MAPI_DELAY_MS");
    if (!delay.empty()) {
        Sleep(static_cast<DWORD>(std::stoul(delay)));
    }
}

void AppendToFirstAttachment(const std::wstring& path) {
    const std::string text = Utf8(Environment(L"SIGILBOX_MAPI_APPEND"));
    HANDLE file = text.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
}

ULONG Answer() {
    const std::wstring result = Environment(L"SIGILBOX_MAPI_RESULT");
    if (result == L"fail") {
        return MAPI_E_FAILURE;
    }
    if (result == L"abort") {
        return MAPI_USER_ABORT;
    }
    return SUCCESS_SUCCESS;
}

} // namespace

using sigilbox::crash::MapiFileDescW;
using sigilbox::crash::MapiMessageW;
using sigilbox::crash::MapiRecipDescW;

#ifndef RECORDER_ANSI_ONLY
extern "C" __declspec(dllexport) ULONG WINAPI
    MAPISendMailW(LHANDLE, ULONG_PTR uiParam, MapiMessageW* message, FLAGS flags, ULONG) {
    TakeTime();
    const std::wstring path = Environment(L"SIGILBOX_MAPI_RECORD");
    Record record;
    record.Add("entry", L"MAPISendMailW");
    record.Add("flags", flags);
    record.Add("parent", uiParam != 0 ? L"yes" : L"no");
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
        record.Add("recipient.class", message->lpRecips[i].ulRecipClass);
        record.Add("recipient.name", Text(message->lpRecips[i].lpszName));
        record.Add("recipient.address", Text(message->lpRecips[i].lpszAddress));
    }
    record.Add("subject", Text(message->lpszSubject));
    record.Add("text", Text(message->lpszNoteText));
    for (ULONG i = 0; i < message->nFileCount; ++i) {
        record.Attachment(path, static_cast<int>(i), Text(message->lpFiles[i].lpszPathName),
                          Text(message->lpFiles[i].lpszFileName));
    }
    if (message->nFileCount > 0) {
        AppendToFirstAttachment(Text(message->lpFiles[0].lpszPathName));
    }
    record.Add("result", Answer());
    record.Save(path);
    return Answer();
}
#endif

extern "C" __declspec(dllexport) ULONG WINAPI
    MAPISendMail(LHANDLE, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags, ULONG) {
    TakeTime();
    const std::wstring path = Environment(L"SIGILBOX_MAPI_RECORD");
    Record record;
    record.Add("entry", L"MAPISendMail");
    record.Add("flags", flags);
    record.Add("parent", uiParam != 0 ? L"yes" : L"no");
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
        record.Add("recipient.class", message->lpRecips[i].ulRecipClass);
        record.Add("recipient.name", FromAnsi(message->lpRecips[i].lpszName));
        record.Add("recipient.address", FromAnsi(message->lpRecips[i].lpszAddress));
    }
    record.Add("subject", FromAnsi(message->lpszSubject));
    record.Add("text", FromAnsi(message->lpszNoteText));
    for (ULONG i = 0; i < message->nFileCount; ++i) {
        record.Attachment(path, static_cast<int>(i), FromAnsi(message->lpFiles[i].lpszPathName),
                          FromAnsi(message->lpFiles[i].lpszFileName));
    }
    if (message->nFileCount > 0) {
        AppendToFirstAttachment(FromAnsi(message->lpFiles[0].lpszPathName));
    }
    record.Add("result", Answer());
    record.Save(path);
    return Answer();
}
