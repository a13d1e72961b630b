/*
 * Lays out one assistant page as a column of child controls and reads back what the user entered.
 * PageHeight and Create take their sizes from the same helpers, so the measured height matches the
 * controls placed. Create records each control under its item's name, and the lookups, Store and
 * Destroy work from that list. Texts and check marks are read from the live windows, so Store has
 * to run before Destroy.
 */
#include "crash/send/assistant/PageItems_win.h"

#include "base/WideText_win.h"
#include "crash/send/assistant/SendAssistantIds.h"

namespace sigilbox::crash {
namespace {

constexpr int kImageHeight = 220;

int ItemsTop(const DialogMetrics& metrics) {
    return metrics.Scale(kAssistantMargin) + HeadingHeight(metrics) + metrics.Scale(kAssistantGap) * 2;
}

int ItemHeight(const DialogMetrics& metrics, const PageItem& item) {
    switch (item.itemClass) {
    case PageItemClass::Label:
        return metrics.lineHeight;
    case PageItemClass::Edit:
        return item.lines * metrics.lineHeight + metrics.Scale(8);
    case PageItemClass::CheckBox:
        return metrics.lineHeight + metrics.Scale(4);
    case PageItemClass::Image:
        return metrics.Scale(kImageHeight);
    }
    return metrics.lineHeight;
}

} // namespace

int AssistantClientWidth(const DialogMetrics& metrics) {
    return metrics.Scale(kAssistantClientWidth);
}

int HeadingHeight(const DialogMetrics& metrics) {
    // Multiplying first keeps the half: a line height of 15 gives 22.
    return metrics.lineHeight * 3 / 2;
}

int PageHeight(const DialogMetrics& metrics, const AssistantPage& page) {
    int height = ItemsTop(metrics);
    for (const PageItem& item : page.items) {
        height += ItemHeight(metrics, item) + metrics.Scale(kAssistantGap);
    }
    // The last item has already added one gap, so two separate it from the buttons. At 96 dpi with
    // a line height of 16, a page of one label needs 54 + 24 + 8 + 26 + 14 = 126.
    return height + metrics.Scale(kAssistantGap) + metrics.Scale(kAssistantButtonHeight) +
           metrics.Scale(kAssistantMargin);
}

std::wstring WindowTextOf(HWND window) {
    // The extra character is room for the terminating null, which GetWindowTextW counts in the
    // buffer size. The resize then cuts to the length really copied; a null window gives an empty
    // string.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Appends to items_ without clearing it, so the previous page must be destroyed first, or Find
// would return the older control of a repeated name. The controls borrow the font of `metrics`,
// which must outlive them.
void PageItems::Create(HWND parent, const DialogMetrics& metrics, const AssistantPage& page, const ArgsOf& argsOf) {
    const int margin = metrics.Scale(kAssistantMargin);
    const int width = AssistantClientWidth(metrics) - 2 * margin;
    int top = ItemsTop(metrics);
    int id = assistant_ids::kFirstItem;
    for (const PageItem& item : page.items) {
        const int height = ItemHeight(metrics, item);
        // The id advances even when no control results, so it follows the position on the page:
        // the third item gets 1102. ApplyDpi relies on this to find the focused control again
        // after rebuilding.
        const ControlPlace place{parent, id++, RECT{margin, top, margin + width, top + height}, metrics.font.get()};
        if (const HWND control = CreateControl(argsOf(item, place))) {
            items_.emplace_back(item.name, control);
        }
        top += height + metrics.Scale(kAssistantGap);
    }
}

void PageItems::Destroy() {
    for (const auto& item : items_) {
        ::DestroyWindow(item.second);
    }
    // Keeps Find from handing out destroyed windows.
    items_.clear();
}

HWND PageItems::Find(std::string_view name) const {
    for (const auto& [itemName, window] : items_) {
        if (itemName == name) {
            return window;
        }
    }
    return nullptr;
}

// Stops at the first edit on the page, even if that one has no control and the result is null.
HWND PageItems::FirstEdit(const AssistantPage& page) const {
    for (const PageItem& item : page.items) {
        if (item.itemClass == PageItemClass::Edit) {
            return Find(item.name);
        }
    }
    return nullptr;
}

std::u16string PageItems::TextOf(std::string_view name) const {
    return ToU16(WindowTextOf(Find(name)));
}

void PageItems::Store(const AssistantPage& page, PageEntries& entries) const {
    for (const PageItem& item : page.items) {
        const HWND control = Find(item.name);
        if (control == nullptr) {
            // An item without a control keeps the entry it had before.
            continue;
        }
        if (item.itemClass == PageItemClass::Edit) {
            entries.texts[item.name] = ToU16(WindowTextOf(control));
        } else if (item.itemClass == PageItemClass::CheckBox) {
            entries.checks[item.name] = ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
    }
}

} // namespace sigilbox::crash
