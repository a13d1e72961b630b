// Version label text from the version resource and the link time of an executable, on a table of services.
#include "util/ExeVersion.h"

#include <atomic>

#include <cmath>

#include "util/vexUtils.h"

namespace sigilbox {

namespace {

// Composes the version label from a version text and the day the executable was linked, using
// functions from a replaceable table. ExeVersionWithDate fetches the version, ExeBuildDate checks
// that the file exists and turns its link time into an OLE Automation day number, and
// CalendarDayOf turns that into a date to format. One atomic pointer, shared by the whole process,
// names the installed table. It starts at the defaults, so on Windows the real services have to be
// installed before the label is built.
constexpr double kSecondsPerDay = 86400.0;
// Day number of 1970-01-01 in OLE Automation dates.
constexpr double kUnixEpochDay = 25569.0;

void AppendNumber(std::u16string& out, std::int32_t value, std::size_t minDigits) {
    std::string digits = std::to_string(value);
    if (digits.size() < minDigits) {
        digits.insert(0, minDigits - digits.size(), '0');
    }
    out.append(digits.begin(), digits.end());
}

void AppendDateField(std::u16string& out, char16_t letter, std::size_t count, const CalendarDate& day) {
    switch (letter) {
    case u'd':
        AppendNumber(out, day.day, count >= 2 ? 2 : 1);
        break;
    case u'M':
        AppendNumber(out, day.month, count >= 2 ? 2 : 1);
        break;
    default: // y
        if (count <= 2) {
            // For 2005, "yy" gives 05 and "y" gives 5; three or more letters give the full year.
            AppendNumber(out, day.year % 100, count);
        } else {
            AppendNumber(out, day.year, 4);
        }
        break;
    }
}

#ifdef _WIN32
// Until start-up installs the Windows services nothing is known: the functions report failure. The portable
// stream services stay out of the program, since streams bring the C++ library's whole locale machinery along.
std::u16string UnknownPath() {
    return {};
}
bool NoFile(const std::u16string&) {
    return false;
}
std::uint32_t NoTimestamp(const std::u16string&) {
    return 0;
}
bool NoVersion(const std::u16string&, std::u16string&) {
    return false;
}
std::u16string DefaultShortDate(const CalendarDate& day) {
    return FormatDatePattern(day, kDefaultShortDatePattern);
}

#endif

std::atomic<const ExeVersionServices*>& InstalledServices() {
    // Set up on first use, so it works even when called while other static objects are still being
    // initialised.
    static std::atomic<const ExeVersionServices*> services{&DefaultExeVersionServices()};
    return services;
}

} // namespace

#ifdef _WIN32
// With this table ExeBuildDate ends in EExeFileNotFoundException, because NoFile denies every
// path.
const ExeVersionServices& DefaultExeVersionServices() {
    static const ExeVersionServices services{UnknownPath, NoFile, NoTimestamp, NoVersion, DefaultShortDate};
    return services;
}
#endif

const ExeVersionServices& PlatformExeVersionServices() {
    return *InstalledServices().load();
}

void InstallExeVersionServices(const ExeVersionServices& services) {
    // Only the address is kept, so the table must outlive all later use.
    InstalledServices().store(&services);
}

double LinkTimeToBuildDate(std::uint32_t linkTime) {
    // The double constant makes this a fractional division: 43200 seconds give 25569.5, noon on
    // 1970-01-01.
    return linkTime / kSecondsPerDay + kUnixEpochDay;
}

CalendarDate CalendarDayOf(double buildDate) {
    // Rounding down drops the time of day, so 25569.5 becomes day 0.
    const auto day = static_cast<std::int64_t>(std::floor(buildDate - kUnixEpochDay));
    return DateFromDaysSince1970(day);
}

std::u16string FormatDatePattern(const CalendarDate& day, std::u16string_view pattern) {
    std::u16string out;
    for (std::size_t at = 0; at < pattern.size();) {
        const char16_t c = pattern[at];
        // Quoted text is copied literally and a doubled quote inside it yields one quote. If the
        // closing quote is absent, the rest of the pattern counts as literal.
        if (c == u'\'') {
            ++at;
            while (at < pattern.size()) {
                if (pattern[at] == u'\'' && at + 1 < pattern.size() && pattern[at + 1] == u'\'') {
                    out += u'\'';
                    at += 2;
                } else if (pattern[at] == u'\'') {
                    ++at;
                    break;
                } else {
                    out += pattern[at++];
                }
            }
        } else if (c == u'd' || c == u'M' || c == u'y') {
            std::size_t count = 0;
            // The whole run of one letter is taken at once, because its length selects the
            // padding.
            while (at < pattern.size() && pattern[at] == c) {
                ++count;
                ++at;
            }
            AppendDateField(out, c, count, day);
        } else {
            out += c;
            ++at;
        }
    }
    return out;
}

std::string FileNotFoundMessage(const std::u16string& path) {
    return "File " + Utf16ToUtf8(path) + " not found.";
}

double ExeBuildDate(const std::u16string& fileName, const ExeVersionServices& services) {
    // An empty name stands for the running program.
    const std::u16string path = fileName.empty() ? services.runningExecutablePath() : fileName;
    if (!services.isExistingFile(path)) {
        throw EExeFileNotFoundException(FileNotFoundMessage(path));
    }
    return LinkTimeToBuildDate(services.linkTimestamp(path));
}

void ExeVersionWithDate(const std::u16string& fileName, std::u16string& text, const ExeVersionServices& services) {
    std::u16string version;
    services.fileVersionString(fileName, version); // without version information the text stays empty
    const double buildDate = ExeBuildDate(fileName, services);
    // Assigned last, so an exception from the steps above leaves the caller's text unchanged.
    text = version + u" [" + services.formatShortDate(CalendarDayOf(buildDate)) + u"]";
}

} // namespace sigilbox
