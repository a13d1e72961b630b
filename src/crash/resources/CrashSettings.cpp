/*
 * Turns "Key = value" text into a map of settings and answers typed questions about it.
 * ParseCrashSettings cuts the text into lines, checks each key and hands the value to ParseValue;
 * a single failure drops the whole result. The built-in record goes through the same parser once
 * and fills every new CrashSettings, over which FromResourceText lays the parsed resource. Values
 * stay text in the map, and Flag and Number interpret them on each call. ExpandPlaceholder works
 * on its own and touches no settings.
 */
#include "crash/resources/CrashSettings.h"

#include "base/Utf.h"

#include <charconv>

namespace sigilbox::crash {

namespace {

// The shipped record, the same as res/crash/TCRASHREPORTER.txt (a unit test keeps the two equal).
constexpr std::string_view kDefaultRecord = R"record(
Enabled = true
CheckFileCrc = true
BitFaultMsg = "Die Datei \"%modname%\" scheint defekt zu sein."
CheckFreeze = false
FreezeTimeout = 60000
PauseThreads = false
TitleBar = "%appname%"
ExceptMsg = "Ein Fehler ist in der Anwendung aufgetreten"
SendBtnVis = true
SendBtnTxt = "Fehler-Report senden"
SaveBtnVis = false
SaveBtnTxt = "Fehler-Report speichern"
PrintBtnVis = false
PrintBtnTxt = "Fehler-Report drucken"
ShowBtnVis = true
ShowBtnTxt = "Fehler-Report anzeigen"
ContinueBtnVis = true
ContinueBtnTxt = "Anwendung fortsetzen"
RestartBtnVis = true
RestartBtnTxt = "Anwendung neu starten"
CloseBtnVis = true
CloseBtnTxt = "Anwendung schließen"
OkBtnTxt = "&OK"
DetailsBtnTxt = "&Details"
FocusedBtn = 0
AutoShowBugRep = false
UglyBtns = false
AutoContinue = false
AutoRestart = 0
AutoClose = 420
PlWaitBox = true
PlWaitTitle = "Information"
PlWaitText = "Bitte einen Moment warten..."
NoSettings = false
AutoSave = true
AutoSaveIfNotSent = false
AutoSend = false
AutoSendBox = false
AutoClip = false
BugRepFile = "bugreport.txt"
AppendBugReps = true
BugRepFileSize = 100000
NoDupExcepts = true
DupExceptDef = 1
NoDupFreezes = true
DupFreezeDef = 2
ListThreads = true
CpuRegs = false
StackDump = true
ShowDisAsm = true
FormatDisAsm = true
LimitDisAsm = 50
HideUglyItems = false
ShowRelAddrs = true
ShowRelLines = true
Plugins = "modules|processes|hardware"
ScrShotDepth = 8
ScrShotAppOnly = false
ScrShotSendAs = "screenshot.png"
ScrShotZip = ""
MailAddr = "fehler-report@tarnwick.de"
SendInBackgr = true
MailViaMapi = true
MailViaMailto = true
MailAsSmtpServer = false
MailAsSmtpClient = false
UploadViaHttp = false
SmtpServer = ""
SmtpPort = 25
SmtpAccount = ""
SmtpPassword = ""
HttpServer = ""
HttpPort = 80
HttpAccount = ""
HttpPassword = ""
AttachBugRep = true
AttachBugRepFile = true
BugRepSendAs = "bugreport.txt"
BugRepZip = ""
DelBugRepFile = true
AddAttachs = ""
MailSubj = "Fehler-Report"
MailBody = "Bitte den angehängten Fehlerreport beachten"
SendBoxTitle = "Fehler-Report wird gesendet..."
PrepAttMsg = "Bereite Anhänge vor..."
MxLookMsg = "Suche den Mailserver..."
ConnMsg = "Verbinde zum Server..."
AuthMsg = "Authentication..."
SendMailMsg = "Sende Mail..."
FieldMsg = "Initialisiere HTTP..."
SendAttMsg = "Sende Anhänge..."
SendFinalMsg = "Beende..."
SendFailMsg = "Der Fehler-Report konnte nicht gesendet werden."
F1Classes = "EInputMaskError"
F1NoBugRep = true
F1NoScrShot = true
F1NoHandlers = true
F1NoSuspend = true
F1ShowCfg = 3
F1Assis = ""
F2Classes = ""
F2NoBugRep = false
F2NoScrShot = false
F2NoHandlers = false
F2NoSuspend = false
F2ShowCfg = 0
F2Assis = ""
GnNoBugRep = false
GnNoScrShot = false
GnNoHandlers = false
GnNoSuspend = true
GnShowCfg = 0
GnAssis = ""
Assistant1 = "SendAssistant|Send Assistant|ContactForm|DetailsForm|ScrShotForm"
Assistant2 = "SaveAssistant|Save Assistant|ContactForm|DetailsForm"
Assistant3 = "PrintAssistant|Print Assistant|ContactForm|DetailsForm"
SendAssis = "SendAssistant"
SaveAssis = "SaveAssistant"
PrintAssis = "PrintAssistant"
)record";

bool IsKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Lines are split at '\n' alone, so removing '\r' here is what makes text with CR LF line ends
// parse.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Returns the text between the outer quotes with its escapes resolved, or nothing when the quoting
// is wrong.
std::optional<std::string> ParseQuoted(std::string_view v) {
    // The size check matters for a lone quote, which is both first and last character and would
    // make size - 2 wrap around.
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') {
        return std::nullopt;
    }
    v = v.substr(1, v.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '"') {
            return std::nullopt; // an unescaped quote inside the string
        }
        if (v[i] == '\\') {
            if (i + 1 >= v.size() || (v[i + 1] != '"' && v[i + 1] != '\\')) {
                return std::nullopt;
            }
            // Steps onto the escaped character, so the push below stores it without its backslash.
            ++i;
        }
        out.push_back(v[i]);
    }
    return out;
}

// An empty string has to be written as "": with nothing after the '=' the line counts as
// malformed.
std::optional<std::string> ParseValue(std::string_view v) {
    if (!v.empty() && v.front() == '"') {
        return ParseQuoted(v);
    }
    if (v.empty()) {
        return std::nullopt;
    }
    for (char c : v) {
        // The minus sign lets negative numbers through; a bare word with a space or a dot is
        // refused and needs quotes.
        if (!IsKeyChar(c) && c != '-') {
            return std::nullopt;
        }
    }
    return std::string(v);
}

} // namespace

const SettingsMap& DefaultCrashSettings() {
    // Parsed on the first call and kept for the life of the process, so the returned reference
    // stays valid. Initialisation of a local static is thread-safe.
    static const SettingsMap defaults = ParseCrashSettings(kDefaultRecord).value_or(SettingsMap{});
    return defaults;
}

std::optional<SettingsMap> ParseCrashSettings(std::string_view utf8) {
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first key and fail
    // the whole record.
    if (utf8.starts_with("\xEF\xBB\xBF")) {
        utf8.remove_prefix(3);
    }
    SettingsMap result;
    while (!utf8.empty()) {
        const std::size_t end = utf8.find('\n');
        const std::string_view line = Trim(utf8.substr(0, end));
        // A last line without '\n' has end == npos; the rest then becomes empty and the loop
        // stops.
        utf8 = end == std::string_view::npos ? std::string_view{} : utf8.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first '=' divides the line, so a quoted value may contain more of them. A '#' after
        // the value is not a comment but part of the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) {
            return std::nullopt;
        }
        for (char c : key) {
            if (!IsKeyChar(c)) {
                return std::nullopt;
            }
        }
        const std::optional<std::string> value = ParseValue(Trim(line.substr(eq + 1)));
        if (!value) {
            return std::nullopt;
        }
        std::optional<std::u16string> wideKey = Utf8ToUtf16(key);
        std::optional<std::u16string> wideValue = Utf8ToUtf16(*value);
        // Keys are plain ASCII by now, so invalid UTF-8 can only come from a quoted value.
        if (!wideKey || !wideValue) {
            return std::nullopt;
        }
        // When a key appears twice, the later line wins.
        result[std::move(*wideKey)] = std::move(*wideValue);
    }
    return result;
}

CrashSettings CrashSettings::FromResourceText(std::optional<std::string_view> utf8) {
    CrashSettings settings;
    if (!utf8) {
        return settings;
    }
    const std::optional<SettingsMap> parsed = ParseCrashSettings(*utf8);
    if (!parsed) {
        return settings;
    }
    // Keys absent from the record keep their defaults, and keys the defaults don't have are added.
    for (const auto& [key, value] : *parsed) {
        settings.values_[key] = value;
    }
    // Set only after a successful parse, so false means the values are purely the defaults.
    settings.usedResource_ = true;
    return settings;
}

std::u16string CrashSettings::Text(std::u16string_view key) const {
    const auto it = values_.find(std::u16string(key));
    // An unknown key and an empty value look the same to the caller.
    return it == values_.end() ? std::u16string{} : it->second;
}

bool CrashSettings::Flag(std::u16string_view key) const {
    const std::u16string v = Text(key);
    // Just these three spellings count as true; "TRUE", "yes" or a missing key give false.
    return v == u"true" || v == u"True" || v == u"1";
}

std::int64_t CrashSettings::Number(std::u16string_view key, std::int64_t fallback) const {
    const std::string v = Utf16ToUtf8(Text(key));
    std::int64_t n = 0;
    const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be a number in range: "420" gives 420, while "42x", " 42" and "+42" give
    // the fallback.
    if (v.empty() || ec != std::errc{} || ptr != v.data() + v.size()) {
        return fallback;
    }
    return n;
}

std::u16string ExpandPlaceholder(std::u16string_view text, std::u16string_view name, std::u16string_view value) {
    // Built by appending: GCC 12 at -O2 reports a false -Wrestrict overlap for `u"%" + std::u16string(name) + u"%"`.
    std::u16string token(1, u'%');
    token.append(name);
    token.push_back(u'%');
    std::u16string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(token, pos);
        if (hit == std::u16string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(value);
        // Continues behind the token in the source text, so an inserted value is not searched
        // again. With name "n" and value "x%n%", "a%n%b" becomes "ax%n%b" rather than growing
        // without end.
        pos = hit + token.size();
    }
}

} // namespace sigilbox::crash
