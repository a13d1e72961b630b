// The pages of the send assistant as data: each page is an RCDATA resource (TCRCONTACTFORM, TCRDETAILSFORM,
// TCRSCRSHOTFORM) in a small INI-like UTF-8 text format, read at run time and turned into the window by the
// assistant. A page that is missing or damaged falls back to the built-in definition of the same name, which holds
// the same values as the shipped resource.
//
// Format (one "key = value" per line; "#" starts a comment line; values run to the end of the line, trimmed):
//
//     [Page]                       Name, Class, Message, OnAction (may be empty), Timer (milliseconds, 0 = none)
//     [Button ContinueBtn]         Caption, Enabled, Focused       (also SkipBtn and CancelBtn; all three needed)
//     [Item Label1]                Class = CRLabel, Caption
//     [Item NameEdit]              Class = CREdit, Lines, Required, Output (none|outHeader|outOwnSection), OutputName
//     [Item MemCheck]              Class = CRCheckBox, Caption, Checked
//     [Item ScrShotImg]            Class = CRImage, Border, Clickable
//
// Items keep the order of their sections. Booleans are "true" or "false". An unknown section or key, a repeated
// key, a missing required key, a value out of range or text that is not UTF-8 makes the whole page damaged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sigilbox::crash {

enum class PageItemClass { Label, Edit, CheckBox, Image };
enum class PageItemOutput { None, Header, OwnSection };

struct PageButton {
    std::u16string caption;
    bool enabled = true;
    bool focused = false;
    friend bool operator==(const PageButton&, const PageButton&) = default;
};

struct PageItem {
    std::string name;
    PageItemClass itemClass = PageItemClass::Label;
    std::u16string caption; // label and check box
    int lines = 1;          // edit
    bool required = false;  // edit
    PageItemOutput output = PageItemOutput::None;
    std::u16string outputName;
    bool checked = false;   // check box
    bool border = false;    // image
    bool clickable = false; // image
    friend bool operator==(const PageItem&, const PageItem&) = default;
};

struct AssistantPage {
    std::string name;      // "ContactForm"
    std::string className; // "TCRContactForm"
    std::u16string message;
    std::string onAction; // the page handler, e.g. "CrashReporter.HandleContactForm"; empty for none
    int timer = 0;        // poll interval in milliseconds; 0 for none
    PageButton continueButton;
    PageButton skipButton;
    PageButton cancelButton;
    std::vector<PageItem> items;
    friend bool operator==(const AssistantPage&, const AssistantPage&) = default;

    // The item of this name, or nullptr.
    const PageItem* Find(std::string_view itemName) const;
};

inline constexpr int kMaxEditLines = 40;
inline constexpr int kMaxPageTimer = 60000;

// The resource names of the three pages and the page handlers the assistant knows.
inline constexpr std::string_view kContactPageResource = "TCRCONTACTFORM";
inline constexpr std::string_view kDetailsPageResource = "TCRDETAILSFORM";
inline constexpr std::string_view kScreenshotPageResource = "TCRSCRSHOTFORM";
inline constexpr std::string_view kContactPageHandler = "CrashReporter.HandleContactForm";
inline constexpr std::string_view kScreenshotPageHandler = "CrashReporter.HandleScreenshotForm";

// The items the page handlers and the mail know by name.
namespace page_items {
inline constexpr std::string_view kNameEdit = "NameEdit";
inline constexpr std::string_view kEmailEdit = "EmailEdit";
inline constexpr std::string_view kMemCheck = "MemCheck";
inline constexpr std::string_view kDetailsMemo = "DetailsMemo";
inline constexpr std::string_view kAttachCheck = "AttachCheck";
inline constexpr std::string_view kScrShotImg = "ScrShotImg";
} // namespace page_items

// An assistant as the settings name it: "SendAssistant|Send Assistant|ContactForm|DetailsForm|ScrShotForm" is its
// name, its window title, then its pages in order.
struct AssistantLayout {
    std::u16string title;
    std::vector<std::string> pageNames;
    friend bool operator==(const AssistantLayout&, const AssistantLayout&) = default;
};

// The title and those pages that have a built-in definition; the shipped send assistant when the text names
// fewer than three parts or no known page.
AssistantLayout ParseAssistantLayout(std::u16string_view text);

// The page, or nothing when the text is damaged.
std::optional<AssistantPage> ParseAssistantPage(std::string_view text);

// The built-in page of a page name ("ContactForm", "DetailsForm", "ScrShotForm"), or nothing for another name.
std::optional<AssistantPage> BuiltInAssistantPage(std::string_view pageName);

// A page for a name the assistant does not know: no items, the three buttons enabled, so it can only be left.
AssistantPage PageToLeave(std::string_view pageName);

// The page from its resource text (nothing: the resource is missing), or the built-in page of `pageName` when the
// text is missing or damaged or defines another page.
AssistantPage LoadAssistantPage(std::string_view pageName, std::optional<std::string_view> resourceText);

// The resource name of a page name ("ContactForm" -> "TCRCONTACTFORM").
std::string PageResourceName(std::string_view pageName);

} // namespace sigilbox::crash
