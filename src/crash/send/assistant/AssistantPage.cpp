/*
 * Turns page definitions written as sectioned text into AssistantPage values, and the settings'
 * assistant string into a title and page list. SplitSections cuts the text into sections of raw
 * strings, a SectionReader converts the values of one section while noting which keys were read,
 * and HasValidStructure checks the page as a whole. A failure at any of these stages discards the
 * whole page instead of keeping a part of it. LoadAssistantPage then turns to the built-in page,
 * and after that to a page that can only be left.
 */
#include "crash/send/assistant/AssistantPage.h"

#include "base/Utf.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace sigilbox::crash {
namespace {

// --- Text helpers -------------------------------------------------------------------------------------------------

std::string_view Trim(std::string_view text) {
    // The carriage return counts as space because SplitSections cuts at the line feed alone, which
    // leaves one at the end of each line in a CRLF text.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// --- Sections -----------------------------------------------------------------------------------------------------

struct Section {
    std::string kind; // "Page", "Button", "Item"
    std::string name; // empty for [Page]
    std::map<std::string, std::string, std::less<>> values;
    // Keys that SectionReader has found and read. Raw inserts a key only after finding it in
    // values, so this is a subset of the keys there and comparing the two sizes is enough to
    // detect an unread one.
    std::set<std::string, std::less<>> used;
};

// Expects a trimmed line whose first character the caller has already seen to be "[". "[Button
// ContinueBtn]" gives kind "Button" and name "ContinueBtn", while "[Page]" gives kind "Page" and
// an empty name.
std::optional<Section> ParseSectionHeader(std::string_view line) {
    // The length check rejects a lone "[", for which the size passed to substr below would wrap
    // around.
    if (line.size() < 2 || line.back() != ']') {
        return std::nullopt;
    }
    const std::string_view inner = Trim(line.substr(1, line.size() - 2));
    const std::size_t space = inner.find(' ');
    Section section;
    // Without a space, find returns npos and substr takes the whole inner text as the kind.
    section.kind = std::string(inner.substr(0, space));
    if (space != std::string_view::npos) {
        section.name = std::string(Trim(inner.substr(space + 1)));
    }
    return section;
}

std::optional<std::vector<Section>> SplitSections(std::string_view text) {
    // A UTF-8 byte order mark would otherwise stick to the first "[", so the header would be taken
    // for a key line and the page rejected.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::vector<Section> sections;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // The last line may lack a line feed. Then end is npos, and end + 1 would wrap to 0,
        // remove nothing and keep the loop running forever, so the rest of the text is dropped
        // instead.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            std::optional<Section> section = ParseSectionHeader(line);
            if (!section) {
                return std::nullopt;
            }
            sections.push_back(std::move(*section));
            continue;
        }
        // Only the first equals sign separates, so a value may contain more of them: "Caption =
        // a=b" gives the value "a=b". A key line before the first section header belongs to no
        // section and fails.
        const std::size_t equals = line.find('=');
        if (sections.empty() || equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string key(Trim(line.substr(0, equals)));
        // emplace leaves an existing entry alone and reports false, which is how a repeated key is
        // noticed.
        if (key.empty() || !sections.back().values.emplace(key, std::string(Trim(line.substr(equals + 1)))).second) {
            return std::nullopt;
        }
    }
    return sections;
}

// Reads the values of one section; any failure marks the page damaged.
class SectionReader {
public:
    // The section is borrowed and must outlive the reader. Reading goes on after a failure and
    // still returns some value, so callers have to check Ok() and AllKeysUsed() once they have
    // asked for all their keys; checked earlier, the second would count keys that are merely not
    // read yet.
    explicit SectionReader(Section& section) : section_(section) {}

    bool Ok() const { return ok_; }
    // Every key of the section must have been read: an unknown key is a typo that would silently drop a setting.
    bool AllKeysUsed() const { return section_.used.size() == section_.values.size(); }

    // The returned view points into the section's map and is valid only while that entry exists.
    std::optional<std::string_view> Raw(std::string_view key, bool required) {
        const auto it = section_.values.find(key);
        if (it == section_.values.end()) {
            // The flag is only ever combined with its old value, so a later successful read cannot
            // hide an earlier failure. A missing optional key leaves it as it was.
            ok_ = ok_ && !required;
            return std::nullopt;
        }
        section_.used.insert(std::string(key));
        return it->second;
    }
    std::string Ascii(std::string_view key, bool required = true) {
        return std::string(Raw(key, required).value_or(""));
    }
    // A missing optional key becomes an empty text and is no failure; bytes that do not convert
    // from UTF-8 are.
    std::u16string Text(std::string_view key, bool required = true) {
        const std::optional<std::u16string> text = Utf8ToUtf16(Raw(key, required).value_or(""));
        ok_ = ok_ && text.has_value();
        return text.value_or(u"");
    }
    bool Bool(std::string_view key, bool fallback) {
        const std::optional<std::string_view> raw = Raw(key, false);
        if (!raw) {
            return fallback;
        }
        // The spelling must match exactly: "True" returns false but also marks the section as
        // failed, so that false never reaches an accepted page.
        ok_ = ok_ && (*raw == "true" || *raw == "false");
        return *raw == "true";
    }
    int Int(std::string_view key, int fallback, int low, int high) {
        const std::optional<std::string_view> raw = Raw(key, false);
        if (!raw) {
            return fallback;
        }
        int value = 0;
        const auto [end, error] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
        // from_chars stops at the first character that does not fit, so the end is compared too:
        // "10ms" parses as 10 but fails because "ms" is left over. Both bounds are inclusive, so
        // with a high of 60000 the value 60000 passes and 60001 fails.
        ok_ = ok_ && error == std::errc{} && end == raw->data() + raw->size() && value >= low && value <= high;
        return value;
    }

private:
    Section& section_;
    bool ok_ = true;
};

// The value a table gives a name, or nothing for a name it does not hold.
template <typename Value, std::size_t N>
std::optional<Value> Lookup(const std::pair<std::string_view, Value> (&table)[N], std::string_view name) {
    // Names are compared exactly, including case, so "outheader" does not find "outHeader".
    for (const auto& [key, value] : table) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

constexpr std::pair<std::string_view, PageItemClass> kItemClasses[] = {{"CRLabel", PageItemClass::Label},
                                                                       {"CREdit", PageItemClass::Edit},
                                                                       {"CRCheckBox", PageItemClass::CheckBox},
                                                                       {"CRImage", PageItemClass::Image}};
constexpr std::pair<std::string_view, PageItemOutput> kOutputs[] = {{"none", PageItemOutput::None},
                                                                    {"outHeader", PageItemOutput::Header},
                                                                    {"outOwnSection", PageItemOutput::OwnSection}};

std::optional<PageItemClass> ItemClassOf(std::string_view name) {
    return Lookup(kItemClasses, name);
}

std::optional<PageItemOutput> OutputOf(std::string_view name) {
    return Lookup(kOutputs, name);
}

bool ReadPageHeader(Section& section, AssistantPage& page) {
    SectionReader reader(section);
    page.name = reader.Ascii("Name");
    page.className = reader.Ascii("Class");
    page.message = reader.Text("Message");
    page.onAction = reader.Ascii("OnAction", false);
    page.timer = reader.Int("Timer", 0, 0, kMaxPageTimer);
    // Message has to be present but may be empty, whereas Name and Class must also hold some text.
    return reader.Ok() && reader.AllKeysUsed() && !page.name.empty() && !page.className.empty();
}

bool ReadButton(Section& section, PageButton& button) {
    SectionReader reader(section);
    button.caption = reader.Text("Caption");
    button.enabled = reader.Bool("Enabled", true);
    button.focused = reader.Bool("Focused", false);
    return reader.Ok() && reader.AllKeysUsed() && !button.caption.empty();
}

// Reads just the keys that belong to the item's class. A key of another class, such as Checked on
// a CREdit, stays unread and makes AllKeysUsed() fail in ReadItem.
bool ReadItemDetails(SectionReader& reader, PageItem& item) {
    switch (item.itemClass) {
    case PageItemClass::Label:
        item.caption = reader.Text("Caption");
        return true;
    case PageItemClass::CheckBox:
        item.caption = reader.Text("Caption");
        item.checked = reader.Bool("Checked", false);
        return true;
    case PageItemClass::Image:
        item.border = reader.Bool("Border", false);
        item.clickable = reader.Bool("Clickable", false);
        return true;
    case PageItemClass::Edit: {
        item.lines = reader.Int("Lines", 1, 1, kMaxEditLines);
        item.required = reader.Bool("Required", false);
        // A missing Output means "none", but an unknown word gives no value at all. The item is
        // then set to None for the moment and rejected by the return below.
        const std::optional<PageItemOutput> output = OutputOf(reader.Raw("Output", false).value_or("none"));
        item.output = output.value_or(PageItemOutput::None);
        // OutputName is asked for only when the text goes somewhere. Given next to an Output of
        // "none" it stays unread, and the item is rejected as having an unknown key.
        if (item.output != PageItemOutput::None) {
            item.outputName = reader.Text("OutputName");
        }
        return output.has_value() && (item.output == PageItemOutput::None || !item.outputName.empty());
    }
    }
    return false;
}

bool ReadItem(Section& section, PageItem& item) {
    SectionReader reader(section);
    item.name = section.name;
    // The class has to be known before the details, since it decides which keys are read. A
    // missing Class yields an empty string, which is not in the table, and so fails here as well.
    const std::optional<PageItemClass> itemClass = ItemClassOf(reader.Ascii("Class"));
    if (!itemClass || item.name.empty()) {
        return false;
    }
    item.itemClass = *itemClass;
    return ReadItemDetails(reader, item) && reader.Ok() && reader.AllKeysUsed();
}

bool ReadButtonSection(Section& section, AssistantPage& page, std::set<std::string>& seen) {
    PageButton* button = section.name == "ContinueBtn" ? &page.continueButton
                         : section.name == "SkipBtn"   ? &page.skipButton
                         : section.name == "CancelBtn" ? &page.cancelButton
                                                       : nullptr;
    // The name is recorded before the section is read, so a second section for the same button is
    // refused and cannot overwrite the first.
    return button != nullptr && seen.insert(section.name).second && ReadButton(section, *button);
}

// Checks what no single section can show. ReadButtonSection admits three names and refuses
// repeats, so a set of size 3 means that all the buttons are defined.
bool HasValidStructure(const AssistantPage& page, const std::set<std::string>& buttons) {
    // The flags add up as 0 or 1: two focused buttons give 2 and fail, while 0 is allowed and
    // leaves the choice of focus to the window.
    const int focused = page.continueButton.focused + page.skipButton.focused + page.cancelButton.focused;
    std::set<std::string> names;
    for (const PageItem& item : page.items) {
        if (!names.insert(item.name).second) {
            return false;
        }
    }
    return buttons.size() == 3 && focused <= 1 && !page.items.empty();
}

} // namespace

// The pointer refers into items, so it must not be kept across a change to that vector.
const PageItem* AssistantPage::Find(std::string_view itemName) const {
    const auto it = std::find_if(items.begin(), items.end(), [&](const PageItem& i) { return i.name == itemName; });
    return it == items.end() ? nullptr : &*it;
}

std::optional<AssistantPage> ParseAssistantPage(std::string_view text) {
    std::optional<std::vector<Section>> sections = SplitSections(text);
    // The first section has to be an unnamed [Page]. A second one further down matches neither
    // kind in the loop and rejects the text.
    if (!sections || sections->empty() || sections->front().kind != "Page" || !sections->front().name.empty()) {
        return std::nullopt;
    }
    AssistantPage page;
    if (!ReadPageHeader(sections->front(), page)) {
        return std::nullopt;
    }
    std::set<std::string> buttons;
    for (auto it = sections->begin() + 1; it != sections->end(); ++it) {
        if (it->kind == "Button") {
            if (!ReadButtonSection(*it, page, buttons)) {
                return std::nullopt;
            }
        } else if (it->kind == "Item") {
            PageItem item;
            if (!ReadItem(*it, item)) {
                return std::nullopt;
            }
            page.items.push_back(std::move(item));
        } else {
            return std::nullopt;
        }
    }
    if (!HasValidStructure(page, buttons)) {
        return std::nullopt;
    }
    return page;
}

AssistantPage LoadAssistantPage(std::string_view pageName, std::optional<std::string_view> resourceText) {
    if (resourceText) {
        std::optional<AssistantPage> page = ParseAssistantPage(*resourceText);
        if (page && page->name == pageName) {
            return std::move(*page);
        }
    }
    std::optional<AssistantPage> builtIn = BuiltInAssistantPage(pageName);
    if (!builtIn) {
        // The last resort for a name without a built-in definition, so the caller receives a page
        // whatever name it asks for.
        return PageToLeave(pageName);
    }
    return std::move(*builtIn);
}

std::string PageResourceName(std::string_view pageName) {
    std::string name = "TCR";
    for (const char c : pageName) {
        // Converts just the ASCII letters a to z, independent of the locale; other characters are
        // copied unchanged.
        name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return name;
}

namespace {

// Keeps empty parts: "a||b" gives "a", "" and "b", and an empty text gives one empty part. The
// views point into the caller's text, which must outlive them.
std::vector<std::u16string_view> SplitAtBars(std::u16string_view text) {
    std::vector<std::u16string_view> parts;
    while (true) {
        const std::size_t bar = text.find(u'|');
        parts.push_back(text.substr(0, bar));
        if (bar == std::u16string_view::npos) {
            return parts;
        }
        text.remove_prefix(bar + 1);
    }
}

} // namespace

AssistantLayout ParseAssistantLayout(std::u16string_view text) {
    const std::vector<std::u16string_view> parts = SplitAtBars(text);
    AssistantLayout layout;
    // Part 0 is the assistant's name and part 1 its title, so pages start at index 2. With two
    // parts or fewer the loop does not run and the default layout is returned. Names without a
    // built-in page are dropped, the others keep their order.
    for (std::size_t i = 2; i < parts.size(); ++i) {
        std::string name = Utf16ToUtf8(parts[i]);
        if (BuiltInAssistantPage(name)) {
            layout.pageNames.push_back(std::move(name));
        }
    }
    if (layout.pageNames.empty()) {
        return {u"Send Assistant", {"ContactForm", "DetailsForm", "ScrShotForm"}};
    }
    // Part 1 exists here, because a page was accepted at index 2 or higher.
    layout.title = parts[1];
    return layout;
}

} // namespace sigilbox::crash
