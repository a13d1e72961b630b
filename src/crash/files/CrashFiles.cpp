/*
 * Builds the names of the reporter's files and recognises them again, by string work alone;
 * nothing here touches the disk. Builders and readers come in pairs that share one decimal format,
 * so a file counts as the reporter's own only if the builder could have produced its name. The
 * decision to delete a work file rests on that recognition first and on the caller's knowledge of
 * running processes second. IsPlainFileName guards the names from which the work folder and the
 * report paths are made.
 */
#include "crash/files/CrashFiles.h"

#include <algorithm>
#include <array>

namespace sigilbox::crash {
namespace {

constexpr std::u16string_view kForbidden = u"\\/:*?\"<>|";

// Folds ASCII letters only, whatever the locale, which is enough for the ASCII device names it is
// compared with.
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Upper(x) == Upper(y); });
}

// "CON", "nul.txt", "COM1.log": Windows opens the device, whatever the extension.
bool IsDeviceName(std::u16string_view name) {
    // The first dot ends the stem, so "nul.tar.gz" gives "nul"; without a dot, find returns npos
    // and substr takes the whole name.
    const std::u16string_view stem = name.substr(0, name.find(u'.'));
    static constexpr std::array<std::u16string_view, 4> kPlain = {u"CON", u"PRN", u"AUX", u"NUL"};
    if (std::any_of(kPlain.begin(), kPlain.end(), [&](std::u16string_view d) { return EqualsIgnoringCase(stem, d); })) {
        return true;
    }
    // The size test must come before stem[3] is read. "COM1" matches, "COM0" and "COM10" do not.
    const bool numbered = stem.size() == 4 && stem[3] >= u'1' && stem[3] <= u'9';
    return numbered && (EqualsIgnoringCase(stem.substr(0, 3), u"COM") || EqualsIgnoringCase(stem.substr(0, 3), u"LPT"));
}

// A process or thread id in decimal: one to ten digits that fit 32 bits.
std::optional<unsigned long> DecimalId(std::u16string_view digits) {
    // Ten digits cannot overflow the 64-bit sum, so the 32-bit range is tested once after the
    // loop: "4294967295" passes, "4294967296" does not.
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    unsigned long long id = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        id = id * 10 + (c - u'0');
    }
    if (id > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<unsigned long>(id);
}

// A decimal id as DecimalText writes it: no leading zero.
std::optional<unsigned long> CanonicalDecimalId(std::u16string_view digits) {
    // "0" itself passes, but "007" is refused; otherwise "007-screenshot.png" would be taken for a
    // file of process 7.
    if (digits.size() > 1 && digits.front() == u'0') {
        return std::nullopt;
    }
    return DecimalId(digits);
}

std::u16string DecimalText(unsigned long id) {
    std::u16string text;
    // The body runs at least once, so 0 gives "0". Digits come out lowest first and go in front:
    // 120 grows as "0", "20", "120".
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + id % 10));
        id /= 10;
    } while (id != 0);
    return text;
}

// The process id of a name exactly as OwnWorkFileName writes it: the id as DecimalText writes it, "-", one of
// kOwnWorkFiles.
std::optional<unsigned long> OwnerOf(std::u16string_view fileName) {
    // An id holds no dash, so the first one ends it, even if the name behind it has dashes of its
    // own.
    const std::size_t dash = fileName.find(u'-');
    if (dash == std::u16string_view::npos) {
        return std::nullopt;
    }
    const std::u16string_view name = fileName.substr(dash + 1);
    if (std::find(kOwnWorkFiles.begin(), kOwnWorkFiles.end(), name) == kOwnWorkFiles.end()) {
        return std::nullopt;
    }
    return CanonicalDecimalId(fileName.substr(0, dash));
}

constexpr std::u16string_view kTempSuffix = u".tmp";

} // namespace

bool IsPlainFileName(std::u16string_view name) {
    // The empty test protects back(). The test for a final dot also refuses "." and "..".
    if (name.empty() || name.back() == u'.' || name.back() == u' ') {
        return false;
    }
    const bool forbidden = std::any_of(name.begin(), name.end(), [](char16_t c) {
        return c < 0x20 || kForbidden.find(c) != std::u16string_view::npos;
    });
    return !forbidden && !IsDeviceName(name);
}

std::optional<std::u16string> WorkFolderName(std::u16string_view exeFileName) {
    // Only the last extension goes: "setup.v2.exe" gives "setup.v2". ".exe" leaves an empty stem,
    // which is refused.
    const std::size_t dot = exeFileName.find_last_of(u'.');
    const std::u16string_view stem = exeFileName.substr(0, dot);
    if (!IsPlainFileName(stem)) {
        return std::nullopt;
    }
    return std::u16string(stem);
}

std::u16string OwnWorkFileName(unsigned long processId, std::u16string_view name) {
    return DecimalText(processId) + u"-" + std::u16string(name);
}

bool MayDeleteWorkFile(std::u16string_view fileName, const WorkFileCheck& check) {
    const std::optional<unsigned long> owner = OwnerOf(fileName);
    if (!owner) {
        return false;
    }
    // For this process the running send decides, and isRunning is not asked.
    if (*owner == check.ownProcessId) {
        return !check.ownSendRunning;
    }
    // With no isRunning function set, a file of another process counts as left over and may go.
    return !(check.isRunning && check.isRunning(*owner));
}

std::u16string ReportTempFileName(std::u16string_view reportFile, unsigned long processId, unsigned long threadId) {
    return std::u16string(reportFile) + u"." + DecimalText(processId) + u"-" + DecimalText(threadId) +
           std::u16string(kTempSuffix);
}

std::optional<ReportTempOwner> ReportTempFileOwnerOf(std::u16string_view name, std::u16string_view reportFile) {
    const std::size_t idsStart = reportFile.size() + 1;
    // The size test comes first: it makes the index below valid and keeps the length of `ids` from
    // wrapping. For "bugreport.txt" idsStart is 14, so "bugreport.txt.12-34.tmp" with its 23
    // characters leaves 23 - 14 - 4 = 5, "12-34".
    if (reportFile.empty() || name.size() < idsStart + kTempSuffix.size() || !name.starts_with(reportFile) ||
        name[reportFile.size()] != u'.' || !name.ends_with(kTempSuffix)) {
        return std::nullopt;
    }
    const std::u16string_view ids = name.substr(idsStart, name.size() - idsStart - kTempSuffix.size());
    const std::size_t dash = ids.find(u'-');
    if (dash == std::u16string_view::npos) {
        return std::nullopt;
    }
    const std::optional<unsigned long> processId = CanonicalDecimalId(ids.substr(0, dash));
    // A second dash would fall into this part and fail as a non-digit.
    const std::optional<unsigned long> threadId = CanonicalDecimalId(ids.substr(dash + 1));
    if (!processId || !threadId) {
        return std::nullopt;
    }
    return ReportTempOwner{*processId, *threadId};
}

std::vector<std::u16string> ReportFileCandidates(std::u16string_view exeFolder, std::u16string_view localAppData,
                                                 std::u16string_view fileName) {
    if (!IsPlainFileName(fileName)) {
        return {};
    }
    // The place beside the executable must stay at index 0: ReportFile creates folders only for
    // later indexes.
    std::vector<std::u16string> candidates{std::u16string(exeFolder) + u"\\" + std::u16string(fileName)};
    if (!localAppData.empty()) {
        std::u16string folder(localAppData);
        if (folder.back() != u'\\') {
            folder += u'\\';
        }
        candidates.push_back(folder + std::u16string(kPerUserFolder) + u"\\" + std::u16string(fileName));
    }
    return candidates;
}

} // namespace sigilbox::crash
