// The send assistant's window, shared by its two halves: the frame (SendAssistant_win.cpp: the window, its heading
// and buttons, its dpi, its loop and what it hands on) and the pages (AssistantPageFlow_win.cpp: the page on display,
// its entries and the moves between pages).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "crash/send/assistant/AssistantEntries.h"
#include "crash/send/assistant/AssistantPage.h"
#include "crash/send/assistant/PageItems_win.h"
#include "crash/send/assistant/SendAssistantIds.h"
#include "crash/send/assistant/SendAssistant_win.h"
#include "crash/send/screenshot/ScreenshotPicture_win.h"
#include "crash/windows/CrashWindow_win.h"

namespace sigilbox::crash {

inline constexpr int kContinueId = assistant_ids::kContinue;
inline constexpr int kCancelId = assistant_ids::kCancel;
inline constexpr int kSkipId = assistant_ids::kSkip;
static_assert(kContinueId == IDOK && kCancelId == IDCANCEL);
inline constexpr UINT_PTR kPageTimerId = 1;

enum class Ending { Running, Cancelled, Completed };

class AssistantWindow final : public CrashWindow {
public:
    AssistantWindow(const SendAssistantArgs& args, const CrashSettings& settings, std::wstring title,
                    std::vector<AssistantPage> pages)
        : args_(args), settings_(settings), title_(std::move(title)), pages_(std::move(pages)), entries_(pages_.size()),
          picture_(args.screenshotPath) {}

    void Run();

private:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Finish(Ending ending) {
        ending_ = ending;
        End();
    }
    void MeasureFor(UINT dpi);

    bool CreateFrame();
    int ClientHeight() const;
    bool CreateMainWindow(int clientHeight);
    // As the main window does: the page is laid out again for the new dpi, at the place Windows suggests.
    void ApplyDpi(UINT dpi, const RECT& suggested);
    void CreateHeadingAndButtons(int clientHeight);
    ControlPlace PlaceAt(int id, int left, int top, int width, int height, HFONT font) const;

    void ShowPage(std::size_t index);
    void FillFirstVisit(const AssistantPage& page, PageEntries& entries);
    void CreateItems(const AssistantPage& page, const PageEntries& entries);
    ControlArgs ItemArgs(const PageItem& item, const PageEntries& entries, const ControlPlace& place) const;
    HWND SetUpButtons(const AssistantPage& page);
    void StorePageEntries();
    void DestroyItems();
    void UpdateContinueButton();
    bool PageIsComplete() const;

    void OnCommand(int id, int code);
    void Continue();
    void Skip();
    void Advance();
    void LeaveContactPage();
    void Complete();
    void PollScreenshot();

    const SendAssistantArgs& args_;
    const CrashSettings& settings_;
    std::wstring title_;
    std::vector<AssistantPage> pages_;
    std::vector<PageEntries> entries_;
    std::size_t current_ = 0;
    Ending ending_ = Ending::Running;

    UniqueFont headingFont_;
    HWND heading_ = nullptr;
    HWND continueButton_ = nullptr;
    HWND skipButton_ = nullptr;
    HWND cancelButton_ = nullptr;
    PageItems items_;
    ScreenshotPicture picture_;
};

} // namespace sigilbox::crash
