/*
 * Checks how the send assistant judges and collects what the user entered on its pages.
 * PageIsComplete asks a callback for an edit's text by name and decides whether the page may be
 * left. CollectEntries pairs the pages with their entries by position and turns them into header
 * lines, report sections and the screenshot choice, leaving out pages that were not completed and
 * blank texts. The tests use the built-in pages, so they depend on the item names and outputs
 * defined there.
 */
#include "crash/send/assistant/AssistantEntries.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace sigilbox::crash {
namespace {

using Texts = std::map<std::string, std::u16string, std::less<>>;

// "Weiter" on the contact page waits for a valid address; the name may stay empty. Required edits need more
// than blanks.
TEST(AssistantEntries, PageIsCompleteWithItsRequiredEntries) {
    struct Case {
        const char* page;
        Texts texts;
        bool complete;
    };
    // Blanks around an address are accepted, but the zero-width space inside one is refused
    // although it cannot be seen on screen. The screenshot page has no required edit, so it is
    // complete without any text.
    const Case cases[] = {
        {"ContactForm", {}, false},
        {"ContactForm", {{"NameEdit", u"Anna"}}, false},
        {"ContactForm", {{"EmailEdit", u"anna@beispiel"}}, false},
        {"ContactForm", {{"EmailEdit", u"anna@beispiel.de"}}, true},
        {"ContactForm", {{"EmailEdit", u"  anna@beispiel.de\r\n"}}, true},
        {"ContactForm", {{"EmailEdit", u"anna\u200B@beispiel.de"}}, false},
        {"DetailsForm", {{"DetailsMemo", u" \r\n\t "}}, false},
        {"DetailsForm", {{"DetailsMemo", u"x"}}, true},
        {"ScrShotForm", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + std::to_string(&c - cases));
        // An edit without an entry reads as empty. The map's std::less<> lets find take the
        // string_view without building a string.
        const auto textOf = [&](std::string_view name) {
            const auto it = c.texts.find(name);
            return it == c.texts.end() ? std::u16string{} : it->second;
        };
        EXPECT_EQ(PageIsComplete(*BuiltInAssistantPage(c.page), textOf), c.complete);
    }
}

// The order must match the indexes used in Entered, since pages and entries are paired by
// position.
std::vector<AssistantPage> ShippedPages() {
    return {*BuiltInAssistantPage("ContactForm"), *BuiltInAssistantPage("DetailsForm"),
            *BuiltInAssistantPage("ScrShotForm")};
}

// The contact page is always completed; the flags decide whether the other two were left with
// "Weiter" or skipped.
std::vector<PageEntries> Entered(bool detailsCompleted, bool screenshotCompleted) {
    std::vector<PageEntries> entries(3);
    entries[0].texts = {{"NameEdit", u"  Anna Beispiel "}, {"EmailEdit", u"anna@beispiel.de\r\n"}};
    entries[0].completed = true;
    entries[1].texts = {{"DetailsMemo", u"  Beim Kopieren\r\ndes Passworts.\r\n"}};
    entries[1].completed = detailsCompleted;
    entries[2].checks = {{"AttachCheck", true}};
    entries[2].completed = screenshotCompleted;
    return entries;
}

TEST(AssistantEntries, PagesLeftWithWeiterGiveHeaderLinesSectionsAndTheScreenshot) {
    const CollectedEntries all = CollectEntries(ShippedPages(), Entered(true, true));
    EXPECT_EQ(all.entries.headerLines, (std::vector<LabelledText>{{u"contact name", u"Anna Beispiel"},
                                                                  {u"contact email", u"anna@beispiel.de"}}));
    // Several lines keep their shape: only a one-line edit is trimmed.
    EXPECT_EQ(all.entries.sections,
              (std::vector<LabelledText>{{u"error details", u"  Beim Kopieren\r\ndes Passworts.\r\n"}}));
    EXPECT_TRUE(all.attachScreenshot);

    const CollectedEntries skipped = CollectEntries(ShippedPages(), Entered(false, false));
    EXPECT_EQ(skipped.entries.headerLines.size(), 2u);
    EXPECT_TRUE(skipped.entries.sections.empty()) << "a skipped page gives nothing";
    // The box is still ticked in the entries, but a skipped page must not lead to a screenshot
    // being attached.
    EXPECT_FALSE(skipped.attachScreenshot);
}

TEST(AssistantEntries, BlankEntriesAreLeftOut) {
    std::vector<PageEntries> entries = Entered(true, true);
    // Assigned over the shared entries, so the pages stay completed and only the blank text can be
    // the reason for leaving it out.
    entries[0].texts["NameEdit"] = u" \t ";
    entries[1].texts["DetailsMemo"] = u"\r\n\r\n";
    entries[2].checks["AttachCheck"] = false;
    const CollectedEntries collected = CollectEntries(ShippedPages(), entries);
    EXPECT_EQ(collected.entries.headerLines, (std::vector<LabelledText>{{u"contact email", u"anna@beispiel.de"}}));
    EXPECT_TRUE(collected.entries.sections.empty());
    EXPECT_FALSE(collected.attachScreenshot);
}

} // namespace
} // namespace sigilbox::crash
