// Arbitrary bytes as a page resource must give a page or the built-in one, never a fault: a page that parses is the
// one loaded under its own name, and under any other name the built-in page of that name. The same bytes as UTF-16
// report text must give a mailto URL within its limit.
#include "crash/send/assistant/AssistantPage.h"
#include "crash/send/mail/MailtoUrl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sigilbox::crash;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<AssistantPage> parsed = ParseAssistantPage(text);
    for (const std::string_view name : {"ContactForm", "DetailsForm", "ScrShotForm"}) {
        const AssistantPage page = LoadAssistantPage(name, text);
        if (page.name != name || (parsed && parsed->name == name && page != *parsed) ||
            ((!parsed || parsed->name != name) && page != BuiltInAssistantPage(name))) {
            std::abort();
        }
    }

    std::u16string body(size / 2, u'\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::size_t limit = 200 + (size % 300);
    const std::u16string url = BuildMailtoUrl({u"a@b.de", u"Fehler-Report", body, u"(gekürzt)"}, limit);
    if (url.size() > limit) {
        std::abort();
    }
    return 0;
}
