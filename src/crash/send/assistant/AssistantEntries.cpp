/*
 * Decides whether a page's input is sufficient and turns the stored input into report entries.
 * PageIsComplete reads live text through a callback, while CollectEntries works later on the
 * stored PageEntries, matched to their pages by index. Both use Trimmed, so they agree on what
 * counts as blank.
 */
#include "crash/send/assistant/AssistantEntries.h"

#include "crash/send/assistant/EmailAddress.h"

namespace sigilbox::crash {
namespace {

constexpr std::u16string_view kBlanks = u" \t\r\n";

void AddPageEntries(const AssistantPage& page, const PageEntries& entries, UserEntries& collected) {
    for (const PageItem& item : page.items) {
        if (item.itemClass != PageItemClass::Edit || item.output == PageItemOutput::None) {
            continue;
        }
        std::u16string text = entries.Text(item.name);
        // Only one-line edits lose their outer blanks; longer text keeps its indentation and line
        // breaks.
        if (item.lines == 1) {
            text = Trimmed(text);
        }
        if (Trimmed(text).empty()) {
            continue;
        }
        auto& target = item.output == PageItemOutput::Header ? collected.headerLines : collected.sections;
        target.emplace_back(item.outputName, std::move(text));
    }
}

} // namespace

std::u16string PageEntries::Text(std::string_view name) const {
    const auto it = texts.find(name);
    return it == texts.end() ? std::u16string{} : it->second;
}

bool PageEntries::Checked(std::string_view name) const {
    const auto it = checks.find(name);
    return it != checks.end() && it->second;
}

std::u16string Trimmed(std::u16string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::u16string_view::npos) {
        return {};
    }
    // With "  ab ", the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
    return std::u16string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

bool PageIsComplete(const AssistantPage& page, const std::function<std::u16string(std::string_view)>& textOf) {
    for (const PageItem& item : page.items) {
        if (item.itemClass == PageItemClass::Edit && item.required && Trimmed(textOf(item.name)).empty()) {
            return false;
        }
    }
    // This applies even if the address edit isn't marked required, so a blank address still has to
    // pass the validity check.
    if (page.onAction == kContactPageHandler && page.Find(page_items::kEmailEdit) != nullptr) {
        return IsValidEmailAddress(Trimmed(textOf(page_items::kEmailEdit)));
    }
    return true;
}

CollectedEntries CollectEntries(const std::vector<AssistantPage>& pages, const std::vector<PageEntries>& entries) {
    CollectedEntries collected;
    for (std::size_t i = 0; i < pages.size() && i < entries.size(); ++i) {
        if (!entries[i].completed) {
            continue;
        }
        // If several completed pages have this check box, the last one decides; if none does, no
        // screenshot is attached.
        const PageItem* attach = pages[i].Find(page_items::kAttachCheck);
        if (attach != nullptr && attach->itemClass == PageItemClass::CheckBox) {
            collected.attachScreenshot = entries[i].Checked(page_items::kAttachCheck);
        }
        AddPageEntries(pages[i], entries[i], collected.entries);
    }
    return collected;
}

} // namespace sigilbox::crash
