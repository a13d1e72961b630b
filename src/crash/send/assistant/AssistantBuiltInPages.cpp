// The built-in pages of the send assistant: the values the shipped resources hold, for a resource that is missing
// or damaged.
#include "crash/send/assistant/AssistantPage.h"

namespace sigilbox::crash {
namespace {

// An omitted argument gives a button that is enabled and not focused. The braces fill the fields
// by position, so caption, enabled and focused must keep this order.
PageButton Button(std::u16string caption, bool enabled = true, bool focused = false) {
    return {std::move(caption), enabled, focused};
}

PageItem Label(std::string name, std::u16string caption) {
    PageItem item;
    item.name = std::move(name);
    item.itemClass = PageItemClass::Label;
    item.caption = std::move(caption);
    return item;
}

// `output` chooses where CollectEntries puts the text and `outputName` is its title there. `lines`
// matters beyond layout: a value of 1 makes CollectEntries trim the text. `required` makes
// PageIsComplete refuse blank input.
PageItem Edit(std::string name, int lines, bool required, PageItemOutput output, std::u16string outputName) {
    PageItem item;
    item.name = std::move(name);
    item.itemClass = PageItemClass::Edit;
    item.lines = lines;
    item.required = required;
    item.output = output;
    item.outputName = std::move(outputName);
    return item;
}

PageItem CheckBox(std::string name, std::u16string caption, bool checked) {
    PageItem item;
    item.name = std::move(name);
    item.itemClass = PageItemClass::CheckBox;
    item.caption = std::move(caption);
    item.checked = checked;
    return item;
}

PageItem Image(std::string name) {
    PageItem item;
    item.name = std::move(name);
    item.itemClass = PageItemClass::Image;
    item.border = true;
    item.clickable = true;
    return item;
}

// A built-in page with all three buttons enabled and none focused, and no items yet.
AssistantPage BuiltInPage(std::string name, std::u16string message, std::string_view onAction = {}, int timer = 0) {
    AssistantPage page;
    // Must come before the move of `name` in the next statement, which may leave it empty.
    // "ContactForm" gives the class name "TCRContactForm".
    page.className = "TCR" + name;
    page.name = std::move(name);
    page.message = std::move(message);
    page.onAction = std::string(onAction);
    page.timer = timer;
    page.continueButton = Button(u"Weiter");
    page.skipButton = Button(u"Überspringen");
    page.cancelButton = Button(u"Abbrechen");
    return page;
}

// The item names are kept as string views, which don't convert to std::string implicitly, while
// the item builders take a std::string.
std::string ItemName(std::string_view name) {
    return std::string(name);
}

// The handler passed here is what makes PageIsComplete check the address as well as require it.
// The name may stay blank and is then left out of the report.
AssistantPage ContactPage() {
    AssistantPage page = BuiltInPage("ContactForm", u"Kontakt-Information", kContactPageHandler);
    page.skipButton.enabled = false;
    // The item order is also the report order: "contact name" comes before "contact email" in the
    // header lines.
    page.items = {Label("Label1", u"Ihr Name:"),
                  Edit(ItemName(page_items::kNameEdit), 1, false, PageItemOutput::Header, u"contact name"),
                  Label("Label2", u"Ihre E-Mail-Adresse:"),
                  Edit(ItemName(page_items::kEmailEdit), 1, true, PageItemOutput::Header, u"contact email"),
                  CheckBox(ItemName(page_items::kMemCheck), u"Einstellungen speichern", false)};
    return page;
}

// Blank details keep "Weiter" from completing the page, but "Überspringen" stays enabled. Without
// completion the page adds no "error details" section.
AssistantPage DetailsPage() {
    AssistantPage page = BuiltInPage("DetailsForm", u"Fehler-Details");
    page.items = {Label("Label1", u"In welcher Situation trat der Fehler auf?"),
                  Edit(ItemName(page_items::kDetailsMemo), 9, true, PageItemOutput::OwnSection, u"error details")};
    return page;
}

AssistantPage ScreenshotPage() {
    AssistantPage page = BuiltInPage("ScrShotForm", u"Screenshot Konfiguration", kScreenshotPageHandler, 250);
    page.continueButton.focused = true;
    page.skipButton.enabled = false;
    // The tick set here is only the page's starting value. CollectEntries reads the state stored
    // in PageEntries, where a missing entry counts as unticked.
    page.items = {CheckBox(ItemName(page_items::kAttachCheck), u"Einen Screenshot an den Fehler-Report anhängen", true),
                  Image(ItemName(page_items::kScrShotImg)),
                  Label("Label1", u"(Klicken um den Screenshot zu bearbeiten)")};
    return page;
}

} // namespace

// The match is exact and case-sensitive. Any other name gives nullopt, so the caller must handle a
// page that has no built-in form.
std::optional<AssistantPage> BuiltInAssistantPage(std::string_view pageName) {
    if (pageName == "ContactForm") {
        return ContactPage();
    }
    if (pageName == "DetailsForm") {
        return DetailsPage();
    }
    if (pageName == "ScrShotForm") {
        return ScreenshotPage();
    }
    return std::nullopt;
}

// A page with no items and no handler: PageIsComplete finds nothing to object to, and
// CollectEntries takes nothing from it. Only the name and the three enabled buttons are set.
AssistantPage PageToLeave(std::string_view pageName) {
    AssistantPage page;
    page.name = std::string(pageName);
    page.continueButton = Button(u"Weiter");
    page.skipButton = Button(u"Überspringen");
    page.cancelButton = Button(u"Abbrechen");
    return page;
}

} // namespace sigilbox::crash
