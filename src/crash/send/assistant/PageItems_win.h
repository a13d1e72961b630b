// The send assistant's page on display: the sizes of its parts in the window's metrics, and the controls of its
// items, found by item name.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crash/send/assistant/AssistantEntries.h"
#include "crash/send/assistant/AssistantPage.h"
#include "crash/windows/CrashControls_win.h"
#include "crash/windows/DialogMetrics_win.h"

namespace sigilbox::crash {

// Layout at 96 dpi.
inline constexpr int kAssistantClientWidth = 480;
inline constexpr int kAssistantMargin = 14;
inline constexpr int kAssistantGap = 8;
inline constexpr int kAssistantButtonWidth = 104;
inline constexpr int kAssistantButtonHeight = 26;

int AssistantClientWidth(const DialogMetrics& metrics);
int HeadingHeight(const DialogMetrics& metrics);
// The height the page needs: heading, items, buttons and margins.
int PageHeight(const DialogMetrics& metrics, const AssistantPage& page);

std::wstring WindowTextOf(HWND window);

class PageItems {
public:
    using ArgsOf = std::function<ControlArgs(const PageItem& item, const ControlPlace& place)>;
    // The page's items below the heading of `parent`, one under the other, in the metrics' font; `argsOf`
    // describes each at its place.
    void Create(HWND parent, const DialogMetrics& metrics, const AssistantPage& page, const ArgsOf& argsOf);
    void Destroy();
    // The control of the item `name`, or null.
    HWND Find(std::string_view name) const;
    HWND FirstEdit(const AssistantPage& page) const;
    std::u16string TextOf(std::string_view name) const;
    // What the page's edits and check boxes hold now.
    void Store(const AssistantPage& page, PageEntries& entries) const;

private:
    std::vector<std::pair<std::string, HWND>> items_;
};

} // namespace sigilbox::crash
