/*
 * Checks the assistant's page descriptions in their text form and as built-in values. The shipped
 * resources must parse to exactly the built-in pages; ParseAssistantPage refuses a faulty text,
 * and LoadAssistantPage then returns the built-in page of the requested name. The damage tests
 * start from a shipped resource and change one spot, so they depend on that file's exact wording.
 * The last test covers the line of text that names an assistant's title and the order of its
 * pages.
 */
#include "crash/send/assistant/AssistantPage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace sigilbox::crash {
namespace {

// Binary mode keeps the bytes and line ends as they are in the file. A missing file gives an empty
// string and no error, so callers that compare contents check for that.
std::string ReadResource(const std::string& name) {
    std::ifstream file(std::string(SIGILBOX_RES_DIR) + "/crash/" + name + ".txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct ShippedPage {
    const char* pageName;
    const char* resource;
};
// The resource name is "TCR" followed by the page name in capitals, which PageResourceName has to
// reproduce.
constexpr ShippedPage kShippedPages[] = {
    {"ContactForm", "TCRCONTACTFORM"}, {"DetailsForm", "TCRDETAILSFORM"}, {"ScrShotForm", "TCRSCRSHOTFORM"}};

TEST(AssistantPageTest, ShippedResourcesEqualTheBuiltInPages) {
    for (const ShippedPage& shipped : kShippedPages) {
        SCOPED_TRACE(shipped.resource);
        EXPECT_EQ(PageResourceName(shipped.pageName), shipped.resource);
        const std::string text = ReadResource(shipped.resource);
        // Tells a resource that was not found apart from one that does not parse.
        ASSERT_FALSE(text.empty());
        const std::optional<AssistantPage> parsed = ParseAssistantPage(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, *BuiltInAssistantPage(shipped.pageName));
    }
}

// The values the assistant window and the report depend on, spelled out once more against the built-in pages.
TEST(AssistantPageTest, PagesCarryTheAssistantsTable) {
    const AssistantPage contact = *BuiltInAssistantPage("ContactForm");
    EXPECT_EQ(contact.message, u"Kontakt-Information");
    EXPECT_EQ(contact.onAction, "CrashReporter.HandleContactForm");
    EXPECT_EQ(contact.timer, 0);
    // The values are caption, enabled and focused, in that order.
    EXPECT_EQ(contact.continueButton, (PageButton{u"Weiter", true, false}));
    // Skipping is disabled here, in contrast to the details page, so the required address cannot
    // be passed over.
    EXPECT_EQ(contact.skipButton, (PageButton{u"Überspringen", false, false}));
    EXPECT_EQ(contact.cancelButton, (PageButton{u"Abbrechen", true, false}));
    // Has to stop the test on a wrong count, since the items are read by index from here on.
    ASSERT_EQ(contact.items.size(), 5u);
    const char* contactOrder[] = {"Label1", "NameEdit", "Label2", "EmailEdit", "MemCheck"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(contact.items[i].name, contactOrder[i]);
    }
    EXPECT_EQ(contact.items[0].caption, u"Ihr Name:");
    EXPECT_EQ(contact.items[1].itemClass, PageItemClass::Edit);
    EXPECT_FALSE(contact.items[1].required);
    EXPECT_EQ(contact.items[1].output, PageItemOutput::Header);
    EXPECT_EQ(contact.items[1].outputName, u"contact name");
    EXPECT_EQ(contact.items[2].caption, u"Ihre E-Mail-Adresse:");
    EXPECT_TRUE(contact.items[3].required);
    EXPECT_EQ(contact.items[3].outputName, u"contact email");
    EXPECT_EQ(contact.items[4].itemClass, PageItemClass::CheckBox);
    EXPECT_EQ(contact.items[4].caption, u"Einstellungen speichern");
    EXPECT_FALSE(contact.items[4].checked);

    const AssistantPage details = *BuiltInAssistantPage("DetailsForm");
    EXPECT_EQ(details.message, u"Fehler-Details");
    EXPECT_TRUE(details.onAction.empty());
    EXPECT_TRUE(details.skipButton.enabled);
    ASSERT_EQ(details.items.size(), 2u);
    EXPECT_EQ(details.items[0].caption, u"In welcher Situation trat der Fehler auf?");
    EXPECT_EQ(details.items[1].name, "DetailsMemo");
    EXPECT_EQ(details.items[1].lines, 9);
    EXPECT_TRUE(details.items[1].required);
    EXPECT_EQ(details.items[1].output, PageItemOutput::OwnSection);
    EXPECT_EQ(details.items[1].outputName, u"error details");

    const AssistantPage shot = *BuiltInAssistantPage("ScrShotForm");
    EXPECT_EQ(shot.message, u"Screenshot Konfiguration");
    EXPECT_EQ(shot.onAction, "CrashReporter.HandleScreenshotForm");
    EXPECT_EQ(shot.timer, 250);
    // The only button among those checked here that starts with the focus.
    EXPECT_EQ(shot.continueButton, (PageButton{u"Weiter", true, true}));
    EXPECT_FALSE(shot.skipButton.enabled);
    ASSERT_EQ(shot.items.size(), 3u);
    EXPECT_EQ(shot.items[0].name, "AttachCheck");
    EXPECT_EQ(shot.items[0].caption, u"Einen Screenshot an den Fehler-Report anhängen");
    EXPECT_TRUE(shot.items[0].checked);
    EXPECT_EQ(shot.items[1].itemClass, PageItemClass::Image);
    EXPECT_TRUE(shot.items[1].border);
    EXPECT_TRUE(shot.items[1].clickable);
    EXPECT_EQ(shot.items[2].caption, u"(Klicken um den Screenshot zu bearbeiten)");
}

TEST(AssistantPageTest, AValidResourceDrivesThePage) {
    std::string text = ReadResource("TCRDETAILSFORM");
    // The 9 is the length of "Lines = 9". If the resource no longer holds that text, find returns
    // npos and replace throws, so the test fails instead of running on unchanged text.
    text.replace(text.find("Lines = 9"), 9, "Lines = 4");
    text.replace(text.find("Message = Fehler-Details"), 24, "Message = Was ist passiert?");
    // Both changes must arrive in the page, which shows that the resource was used and not the
    // built-in page.
    const AssistantPage page = LoadAssistantPage("DetailsForm", text);
    EXPECT_EQ(page.message, u"Was ist passiert?");
    EXPECT_EQ(page.items[1].lines, 4);
}

struct Damage {
    const char* name;
    std::string_view find;    // text of the shipped contact page to replace
    std::string_view replace; // with this
};

// Each row breaks one rule of the format, and the first match in the contact page is replaced. A
// search text with a line break matches only while the resource uses plain LF line ends. An empty
// replacement takes the text away and leaves a blank line, which is allowed by itself, so the
// refusal comes from the missing entry.
constexpr Damage kDamages[] = {
    {"unknown key", "Timer = 0", "Timer = 0\nColour = red"},
    {"repeated key", "Timer = 0", "Timer = 0\nTimer = 5"},
    {"timer not a number", "Timer = 0", "Timer = soon"},
    {"timer negative", "Timer = 0", "Timer = -1"},
    {"timer too large", "Timer = 0", "Timer = 999999999999"},
    {"bad boolean", "Enabled = false", "Enabled = nein"},
    {"no lines", "Lines = 1", "Lines = 0"},
    {"too many lines", "Lines = 1", "Lines = 41"},
    {"unknown item class", "Class = CRLabel", "Class = CRButton"},
    {"unknown output", "Output = outHeader", "Output = outFooter"},
    {"header without name", "OutputName = contact name", ""},
    {"missing button", "[Button SkipBtn]\nCaption = Überspringen\nEnabled = false\nFocused = false", ""},
    {"unknown button", "[Button SkipBtn]", "[Button HelpBtn]"},
    {"button twice", "[Button SkipBtn]", "[Button ContinueBtn]"},
    {"unknown section", "[Item Label2]", "[Widget Label2]"},
    {"item name twice", "[Item Label2]", "[Item Label1]"},
    {"line without =", "Caption = Ihr Name:", "Caption Ihr Name:"},
    {"unclosed section", "[Item MemCheck]", "[Item MemCheck"},
    {"not UTF-8", "Ihr Name:", "Ihr N\xE4me:"},
    {"overlong UTF-8", "Ihr Name:", "Ihr \xC0\xAE"},
    {"truncated UTF-8", "Ihre E-Mail-Adresse:", "Ihre E-Mail-Adresse\xC3"},
    {"missing page name", "Name = ContactForm", ""},
    {"another page", "Name = ContactForm", "Name = DetailsForm"},
    {"page section not first", "[Page]", "[Item Zero]\nClass = CRLabel\nCaption = x\n[Page]"},
};

TEST(AssistantPageTest, DamagedResourceFallsBackToTheBuiltInPage) {
    const std::string shipped = ReadResource("TCRCONTACTFORM");
    const AssistantPage builtIn = *BuiltInAssistantPage("ContactForm");
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        std::string text = shipped;
        const std::size_t at = text.find(damage.find);
        // Without this a row whose search text has vanished from the resource would no longer test
        // any damage.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, damage.find.size(), damage.replace);
        // One fault discards the whole resource: the result equals the built-in page and is never
        // a mix of both.
        EXPECT_EQ(LoadAssistantPage("ContactForm", text), builtIn);
        // A page with another name can be well formed by itself. Only loading knows which page was
        // asked for, so only loading has to refuse it.
        if (std::string_view(damage.name) != "another page") {
            EXPECT_FALSE(ParseAssistantPage(text).has_value());
        }
    }
}

TEST(AssistantPageTest, AtMostOneButtonHasTheFocus) {
    std::string text = ReadResource("TCRSCRSHOTFORM");
    const std::string cancel = "Caption = Abbrechen\nEnabled = true\nFocused = false";
    ASSERT_NE(text.find(cancel), std::string::npos);
    // The continue button of this page already has the focus, so giving it to the cancel button as
    // well makes two, and the parser must refuse the text.
    text.replace(text.find(cancel), cancel.size(), "Caption = Abbrechen\nEnabled = true\nFocused = true");
    EXPECT_FALSE(ParseAssistantPage(text).has_value());
}

TEST(AssistantPageTest, MissingOrTruncatedResourceFallsBack) {
    const std::string shipped = ReadResource("TCRSCRSHOTFORM");
    const AssistantPage builtIn = *BuiltInAssistantPage("ScrShotForm");
    EXPECT_EQ(LoadAssistantPage("ScrShotForm", std::nullopt), builtIn);
    EXPECT_EQ(LoadAssistantPage("ScrShotForm", ""), builtIn);
    // The length is given because a string_view made from the literal alone would end at the first
    // zero byte and be empty.
    EXPECT_EQ(LoadAssistantPage("ScrShotForm", std::string_view("\0\0\0", 3)), builtIn);
    // Every cut of the file either parses to a page of its own or falls back; none may crash or read past the end.
    for (std::size_t length = 0; length < shipped.size(); ++length) {
        // The copy ends exactly at the cut, so the parser is not handed the rest of the file by
        // accident.
        const std::string cut = shipped.substr(0, length);
        const AssistantPage page = LoadAssistantPage("ScrShotForm", cut);
        // Only the name is compared, because a cut near the end may still be a valid page whose
        // other values differ from the built-in one.
        EXPECT_EQ(page.name, "ScrShotForm");
    }
}

TEST(AssistantPageTest, CommentsBlankLinesAndByteOrderMarkAreAccepted) {
    // The byte order mark stands directly before a comment, and the added lines end in CRLF, so
    // both are covered along with the blank line.
    std::string text = "\xEF\xBB\xBF# leading comment\r\n\r\n" + ReadResource("TCRDETAILSFORM");
    EXPECT_EQ(ParseAssistantPage(text), BuiltInAssistantPage("DetailsForm"));
}

// The assistant finds these items by name: each must stand on its page with the kind the assistant expects.
TEST(AssistantPageTest, NamedItemsStandOnTheirPages) {
    struct Case {
        const char* page;
        std::string_view item;
        PageItemClass itemClass;
    };
    const Case cases[] = {{"ContactForm", page_items::kNameEdit, PageItemClass::Edit},
                          {"ContactForm", page_items::kEmailEdit, PageItemClass::Edit},
                          {"ContactForm", page_items::kMemCheck, PageItemClass::CheckBox},
                          {"DetailsForm", page_items::kDetailsMemo, PageItemClass::Edit},
                          {"ScrShotForm", page_items::kAttachCheck, PageItemClass::CheckBox},
                          {"ScrShotForm", page_items::kScrShotImg, PageItemClass::Image}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + std::string(c.item));
        const AssistantPage page = *BuiltInAssistantPage(c.page);
        const PageItem* item = page.Find(c.item);
        // Stops before the item is used, since Find gives a null pointer for a name that is not on
        // the page.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->itemClass, c.itemClass);
    }
}

TEST(AssistantPageTest, AssistantLayoutNamesTitleAndKnownPages) {
    // Also the result expected whenever a text cannot be used.
    const AssistantLayout shipped{u"Send Assistant", {"ContactForm", "DetailsForm", "ScrShotForm"}};
    struct Case {
        std::u16string_view text;
        AssistantLayout expected;
    };
    // Parts are split at "|": the first is not kept, the second is the title, the rest are pages
    // in the order given. Unknown pages are dropped while the others stay, so NoSuchForm vanishes
    // from between two known ones. Page names are case-sensitive: with "contactform" no known page
    // is left, and the title "B" is given up too. An empty title is accepted as long as a page is
    // known.
    const Case cases[] = {
        {u"SendAssistant|Send Assistant|ContactForm|DetailsForm|ScrShotForm", shipped},
        {u"SaveAssistant|Save Assistant|ContactForm|DetailsForm", {u"Save Assistant", {"ContactForm", "DetailsForm"}}},
        {u"A|Mein Titel|ScrShotForm|NoSuchForm|ContactForm", {u"Mein Titel", {"ScrShotForm", "ContactForm"}}},
        {u"A||DetailsForm", {u"", {"DetailsForm"}}},
        // Too few parts or no page the assistant knows: the shipped send assistant.
        {u"", shipped},
        {u"SendAssistant|Send Assistant", shipped},
        {u"A|B|NoSuchForm|contactform", shipped},
    };
    for (const Case& c : cases) {
        // Narrowing each character is enough for the trace, as the texts above hold ASCII only.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(ParseAssistantLayout(c.text), c.expected);
    }
}

} // namespace
} // namespace sigilbox::crash
