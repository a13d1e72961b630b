// Arbitrary bytes as the crash reporter's settings resource: a damaged record must give the built-in record, a
// record that parses overlays it key by key, and the values the reporter reads from it at start-up and in a fault
// (numbers, flags, placeholders, the assistant's layout, the countdown's window) never lead to a fault.
#include "crash/resources/CrashSettings.h"
#include "crash/catch/ExceptionCountdown.h"
#include "crash/send/assistant/AssistantPage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace sigilbox::crash;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckOverlay(const CrashSettings& settings, const std::optional<SettingsMap>& parsed) {
    Require(settings.UsedResource() == parsed.has_value());
    if (!parsed) {
        Require(settings.All() == DefaultCrashSettings());
        return;
    }
    for (const auto& [key, value] : DefaultCrashSettings()) {
        Require(settings.All().contains(key));
    }
    for (const auto& [key, value] : *parsed) {
        Require(settings.Text(key) == value);
    }
}

// What the reporter makes of the record's values.
void UseValues(const CrashSettings& settings) {
    ExceptionCountdown countdown(settings.Number(u"AutoClose", 420));
    for (std::int64_t second = 0; second < 12; ++second) {
        countdown.Record(second * 1000);
    }
    for (const std::u16string_view key : {u"BugRepFileSize", u"LimitDisAsm", u"FocusedBtn", u"ScrShotDepth"}) {
        settings.Number(key);
    }
    for (const std::u16string_view key : {u"Enabled", u"CheckFileCrc", u"StackDump", u"ShowDisAsm"}) {
        settings.Flag(key);
    }
    ExpandPlaceholder(settings.Text(u"BitFaultMsg"), u"modname", u"Sigilbox.exe");
    ExpandPlaceholder(settings.Text(u"TitleBar"), u"appname", u"Sigilbox.exe");
    const AssistantLayout layout = ParseAssistantLayout(settings.Text(u"Assistant1"));
    Require(!layout.pageNames.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CrashSettings settings = CrashSettings::FromResourceText(text);
    CheckOverlay(settings, ParseCrashSettings(text));
    UseValues(settings);
    return 0;
}
