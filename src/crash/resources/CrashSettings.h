// The crash reporter's settings record: key -> value text, read from the executable's TCRASHREPORTER resource.
// The resource is UTF-8 text, one "Key = value" per line; a value is a quoted string ("..." with \" and \\ escapes)
// or a bare word (true, false, a number). Lines starting with '#' and blank lines are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sigilbox::crash {

using SettingsMap = std::map<std::u16string, std::u16string>;

// The values the program ships with; they apply whenever the resource is missing or damaged.
const SettingsMap& DefaultCrashSettings();

// Parses the record. Nothing when any line is malformed or the text is not valid UTF-8: a damaged record is not
// trusted in part.
std::optional<SettingsMap> ParseCrashSettings(std::string_view utf8);

class CrashSettings {
public:
    CrashSettings() : values_(DefaultCrashSettings()) {}
    // Defaults overlaid with the parsed record; a damaged or missing record leaves the defaults alone.
    static CrashSettings FromResourceText(std::optional<std::string_view> utf8);

    std::u16string Text(std::u16string_view key) const;
    bool Flag(std::u16string_view key) const;
    std::int64_t Number(std::u16string_view key, std::int64_t fallback = 0) const;
    const SettingsMap& All() const { return values_; }
    bool UsedResource() const { return usedResource_; }

private:
    SettingsMap values_;
    bool usedResource_ = false;
};

// Replaces "%name%" placeholders, e.g. ExpandPlaceholder(u"Die Datei \"%modname%\"", u"modname", u"x.exe").
std::u16string ExpandPlaceholder(std::u16string_view text, std::u16string_view name, std::u16string_view value);

} // namespace sigilbox::crash
