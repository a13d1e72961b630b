// What the user entered on the assistant's pages, kept while the assistant moves back and forth, and what of it
// goes into the report and the mail.
#pragma once

#include "crash/send/assistant/AssistantPage.h"
#include "crash/send/mail/ReportMail.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sigilbox::crash {

struct PageEntries {
    std::map<std::string, std::u16string, std::less<>> texts; // edits by item name
    std::map<std::string, bool, std::less<>> checks;          // check boxes by item name
    bool visited = false;
    bool completed = false; // left with "Weiter"

    std::u16string Text(std::string_view name) const;
    bool Checked(std::string_view name) const;
};

// The text without blanks and line breaks at either end.
std::u16string Trimmed(std::u16string_view text);

// Whether "Weiter" may leave the page: every required edit holds more than blanks, and the address on the
// contact page is valid. `textOf` gives an item's text as it stands in the window.
bool PageIsComplete(const AssistantPage& page, const std::function<std::u16string(std::string_view)>& textOf);

struct CollectedEntries {
    UserEntries entries;           // header lines and sections, in page order
    bool attachScreenshot = false; // "AttachCheck" stayed ticked
};

// What the pages left with "Weiter" give the report: each edit with an output as a header line or a section of
// its own (a one-line edit trimmed, a blank one left out), and whether the screenshot goes along. `entries` holds
// one element per page.
CollectedEntries CollectEntries(const std::vector<AssistantPage>& pages, const std::vector<PageEntries>& entries);

} // namespace sigilbox::crash
