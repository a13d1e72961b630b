// The "Send Assistant": a window built from the page definitions (AssistantPage.h), one page at a time, with the
// buttons "Weiter", "Überspringen" and "Abbrechen". On completion the entries go into the report and the mail is
// handed to the background sender.
#include "crash/send/assistant/SendAssistant_win.h"

#include "base/Handles_win.h"
#include "base/Module_win.h"
#include "base/WideText_win.h"
#include "base/Window_win.h"
#include "crash/send/assistant/AssistantEntries.h"
#include "crash/send/assistant/AssistantPage.h"
#include "crash/send/assistant/ContactStore_win.h"
#include "crash/send/mail/ForegroundHandoff_win.h"
#include "crash/send/mail/ReportMailJob.h"
#include "crash/send/screenshot/ScreenshotPicture_win.h"
#include "crash/send/assistant/SendAssistantIds.h"
#include "crash/windows/CrashControls_win.h"
#include "toolkit/Dpi_win.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

namespace items = page_items;

constexpr int kContinueId = assistant_ids::kContinue;
constexpr int kCancelId = assistant_ids::kCancel;
constexpr int kSkipId = assistant_ids::kSkip;
static_assert(kContinueId == IDOK && kCancelId == IDCANCEL);
constexpr UINT_PTR kPageTimerId = 1;

// Layout at 96 dpi.
constexpr int kClientWidth = 480;
constexpr int kMargin = 14;
constexpr int kGap = 8;
constexpr int kButtonWidth = 104;
constexpr int kButtonHeight = 26;
constexpr int kImageHeight = 220;

std::wstring WindowTextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The failure message carries the error dialog's title, as the dialog's own messages do.
std::wstring FailCaption(HWND owner, const std::wstring& assistantTitle) {
    return owner != nullptr ? WindowTextOf(owner) : assistantTitle;
}

// --- Fonts and sizes ----------------------------------------------------------------------------------------------

// The fonts and sizes of the assistant, measured for the window's dpi (again when it changes).
struct Metrics {
    int dpi = 96;
    int lineHeight = 16;
    UniqueFont font;
    UniqueFont headingFont;

    int Scale(int value) const { return ::MulDiv(value, dpi, 96); }
    int ClientWidth() const { return Scale(kClientWidth); }
    int HeadingHeight() const { return lineHeight * 3 / 2; }
    int ItemsTop() const { return Scale(kMargin) + HeadingHeight() + Scale(kGap) * 2; }

    int ItemHeight(const PageItem& item) const {
        switch (item.itemClass) {
        case PageItemClass::Label:
            return lineHeight;
        case PageItemClass::Edit:
            return item.lines * lineHeight + Scale(8);
        case PageItemClass::CheckBox:
            return lineHeight + Scale(4);
        case PageItemClass::Image:
            return Scale(kImageHeight);
        }
        return lineHeight;
    }

    int PageHeight(const AssistantPage& page) const {
        int height = ItemsTop();
        for (const PageItem& item : page.items) {
            height += ItemHeight(item) + Scale(kGap);
        }
        return height + Scale(kGap) + Scale(kButtonHeight) + Scale(kMargin);
    }
};

Metrics MeasureMetrics(UINT dpi) {
    Metrics metrics;
    ScopedWindowDc screen(nullptr);
    metrics.dpi = static_cast<int>(dpi);
    const LOGFONTW message = MessageFontForDpi(dpi);
    metrics.font.reset(::CreateFontIndirectW(&message));
    LOGFONTW heading = message;
    heading.lfWeight = FW_BOLD;
    heading.lfHeight = heading.lfHeight * 5 / 4;
    metrics.headingFont.reset(::CreateFontIndirectW(&heading));
    ScopedSelect select(screen.get(), metrics.font.get());
    TEXTMETRICW text{};
    ::GetTextMetricsW(screen.get(), &text);
    metrics.lineHeight = text.tmHeight + text.tmExternalLeading + metrics.Scale(2);
    return metrics;
}

// What the user entered, in the form the report takes it.
ReportAdditions ToReportAdditions(const UserEntries& entries) {
    ReportAdditions additions;
    for (const auto& [label, text] : entries.headerLines) {
        additions.headerLines.emplace_back(ToWide(label), ToWide(text));
    }
    for (const auto& [label, text] : entries.sections) {
        additions.sections.emplace_back(ToWide(label), ToWide(text));
    }
    return additions;
}

// --- The mail -------------------------------------------------------------------------------------------------

BackgroundSend BackgroundSendOf(ReportMailJob mail, const SendTexts& texts) {
    BackgroundSend send;
    send.job.mail = std::move(mail);
    send.title = ToWide(texts.title);
    send.prepareText = ToWide(texts.prepare);
    send.sendText = ToWide(texts.send);
    send.finishText = ToWide(texts.finish);
    send.failMessage = ToWide(texts.failMessage);
    return send;
}

// --- The assistant window -----------------------------------------------------------------------------------------

enum class Ending { Running, Cancelled, Completed, Failed };

class AssistantWindow final : public TWindow {
public:
    AssistantWindow(const SendAssistantArgs& args, const CrashSettings& settings, std::wstring title,
                    std::vector<AssistantPage> pages)
        : args_(args), settings_(settings), title_(std::move(title)), pages_(std::move(pages)), entries_(pages_.size()),
          picture_(args.screenshotPath) {}

    void Run();

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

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
    HWND FirstEdit(const AssistantPage& page) const;
    void StorePageEntries();
    void DestroyItems();
    HWND ItemWindow(std::string_view name) const;
    void UpdateContinueButton();
    bool PageIsComplete() const;

    void OnCommand(int id, int code);
    void Continue();
    void Skip();
    void Advance();
    void LeaveContactPage();
    void Complete();
    void PollScreenshot();
    std::optional<int> RunModalLoop();

    const SendAssistantArgs& args_;
    const CrashSettings& settings_;
    std::wstring title_;
    std::vector<AssistantPage> pages_;
    std::vector<PageEntries> entries_;
    std::size_t current_ = 0;
    Ending ending_ = Ending::Running;
    std::exception_ptr fault_; // what ended the assistant with Ending::Failed

    Metrics metrics_;
    HWND heading_ = nullptr;
    HWND continueButton_ = nullptr;
    HWND skipButton_ = nullptr;
    HWND cancelButton_ = nullptr;
    std::vector<std::pair<std::string, HWND>> items_;
    ScreenshotPicture picture_;
};

void RegisterAssistantClass() {
    WindowClassArgs windowClass;
    windowClass.name = assistant_ids::kWindowClass;
    windowClass.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterWindowClass(windowClass);
}

bool AssistantWindow::CreateFrame() {
    RegisterAssistantClass();
    metrics_ = MeasureMetrics(PrimaryMonitorDpi());
    const int clientHeight = ClientHeight();
    if (!CreateMainWindow(clientHeight)) {
        return false;
    }
    CreateHeadingAndButtons(clientHeight);
    return true;
}

int AssistantWindow::ClientHeight() const {
    int clientHeight = 0;
    for (const AssistantPage& page : pages_) {
        clientHeight = std::max(clientHeight, metrics_.PageHeight(page));
    }
    return clientHeight;
}

void AssistantWindow::ApplyDpi(UINT dpi, const RECT& suggested) {
    if (dpi == 0) {
        return;
    }
    StorePageEntries();
    const HWND focus = ::GetFocus();
    const int focusId = focus != nullptr && ::IsChild(Handle(), focus) ? ::GetDlgCtrlID(focus) : 0;
    DestroyItems();
    for (HWND control : {heading_, continueButton_, skipButton_, cancelButton_}) {
        ::DestroyWindow(control);
    }
    metrics_ = MeasureMetrics(dpi); // the old fonts go with the controls that showed them
    const int clientHeight = ClientHeight();
    RECT frame{0, 0, metrics_.ClientWidth(), clientHeight};
    AdjustWindowRectForDpi(frame, static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_STYLE)),
                           static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)), dpi);
    ::SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    CreateHeadingAndButtons(clientHeight);
    ShowPage(current_);
    if (const HWND refocus = focusId != 0 ? ::GetDlgItem(Handle(), focusId) : nullptr;
        refocus != nullptr && ::IsWindowEnabled(refocus)) {
        ::SetFocus(refocus);
    }
}

// Centred over the owner (the error dialog), or on the work area without one.
bool AssistantWindow::CreateMainWindow(int clientHeight) {
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, metrics_.ClientWidth(), clientHeight};
    AdjustWindowRectForDpi(frame, kStyle, kExStyle, static_cast<UINT>(metrics_.dpi));
    RECT centre{};
    if (args_.owner == nullptr || !::GetWindowRect(args_.owner, &centre)) {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &centre, 0);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    try {
        CreateToolkitWindow(kExStyle, assistant_ids::kWindowClass, title_.c_str(), kStyle,
                            std::max(0L, (centre.left + centre.right - width) / 2),
                            std::max(0L, (centre.top + centre.bottom - height) / 2), width, height, args_.owner, 0);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

ControlPlace AssistantWindow::PlaceAt(int id, int left, int top, int width, int height, HFONT font) const {
    return ControlPlace{Handle(), id, RECT{left, top, left + width, top + height}, font};
}

void AssistantWindow::CreateHeadingAndButtons(int clientHeight) {
    const int margin = metrics_.Scale(kMargin);
    LabelArgs heading{PlaceAt(assistant_ids::kHeading, margin, margin, metrics_.ClientWidth() - 2 * margin,
                              metrics_.HeadingHeight(), metrics_.headingFont.get()),
                      L"", true};
    heading_ = CreateControl(heading);

    const int buttonWidth = metrics_.Scale(kButtonWidth);
    const int buttonTop = clientHeight - margin - metrics_.Scale(kButtonHeight);
    int left = metrics_.ClientWidth() - margin - 3 * buttonWidth - 2 * metrics_.Scale(kGap);
    for (auto [button, id] : {std::pair{&continueButton_, kContinueId}, std::pair{&skipButton_, kSkipId},
                              std::pair{&cancelButton_, kCancelId}}) {
        *button = CreateControl(PushButtonArgs{
            PlaceAt(id, left, buttonTop, buttonWidth, metrics_.Scale(kButtonHeight), metrics_.font.get()), L""});
        left += buttonWidth + metrics_.Scale(kGap);
    }
}

HWND AssistantWindow::ItemWindow(std::string_view name) const {
    for (const auto& [itemName, window] : items_) {
        if (itemName == name) {
            return window;
        }
    }
    return nullptr;
}

void AssistantWindow::DestroyItems() {
    for (const auto& item : items_) {
        ::DestroyWindow(item.second);
    }
    items_.clear();
    ::KillTimer(Handle(), kPageTimerId);
}

void AssistantWindow::FillFirstVisit(const AssistantPage& page, PageEntries& entries) {
    for (const PageItem& item : page.items) {
        if (item.itemClass == PageItemClass::CheckBox) {
            entries.checks[item.name] = item.checked;
        }
    }
    if (page.onAction == kContactPageHandler) {
        if (const std::optional<Contact> remembered = LoadRememberedContact()) {
            entries.texts[std::string(items::kNameEdit)] = ToU16(remembered->name);
            entries.texts[std::string(items::kEmailEdit)] = ToU16(remembered->email);
            // The data came from "Einstellungen speichern": leaving the box ticked keeps it, unticking forgets it.
            entries.checks[std::string(items::kMemCheck)] = true;
        }
    }
    if (page.onAction == kScreenshotPageHandler) {
        picture_.Load();
        if (!picture_.FileExists()) {
            entries.checks[std::string(items::kAttachCheck)] = false; // nothing to attach
        }
    }
    entries.visited = true;
}

ControlArgs AssistantWindow::ItemArgs(const PageItem& item, const PageEntries& entries,
                                      const ControlPlace& place) const {
    switch (item.itemClass) {
    case PageItemClass::Label:
        return LabelArgs{place, ToWide(item.caption)};
    case PageItemClass::Edit:
        return EditArgs{place, ToWide(entries.Text(item.name)), item.lines > 1};
    case PageItemClass::CheckBox:
        // A picture this window cannot show is attached all the same: only a missing file is not.
        return CheckBoxArgs{place, ToWide(item.caption), entries.Checked(item.name),
                            item.name != items::kAttachCheck || picture_.FileExists()};
    case PageItemClass::Image:
        return PictureArgs{place, item.border, item.clickable};
    }
    return LabelArgs{place, L""};
}

void AssistantWindow::CreateItems(const AssistantPage& page, const PageEntries& entries) {
    const int margin = metrics_.Scale(kMargin);
    int top = metrics_.ItemsTop();
    int id = assistant_ids::kFirstItem;
    for (const PageItem& item : page.items) {
        const int height = metrics_.ItemHeight(item);
        const ControlPlace place =
            PlaceAt(id++, margin, top, metrics_.ClientWidth() - 2 * margin, height, metrics_.font.get());
        if (const HWND control = CreateControl(ItemArgs(item, entries, place))) {
            items_.emplace_back(item.name, control);
        }
        top += height + metrics_.Scale(kGap);
    }
}

// Captions and states of the three buttons; returns the one the page focuses, if any.
HWND AssistantWindow::SetUpButtons(const AssistantPage& page) {
    const std::pair<HWND, const PageButton*> buttons[] = {
        {continueButton_, &page.continueButton}, {skipButton_, &page.skipButton}, {cancelButton_, &page.cancelButton}};
    HWND focus = nullptr;
    for (const auto& [button, definition] : buttons) {
        ::SetWindowTextW(button, ToWide(definition->caption).c_str());
        ::EnableWindow(button, definition->enabled);
        if (definition->focused) {
            focus = button;
        }
    }
    ::SendMessageW(continueButton_, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    UpdateContinueButton();
    return focus;
}

HWND AssistantWindow::FirstEdit(const AssistantPage& page) const {
    for (const PageItem& item : page.items) {
        if (item.itemClass == PageItemClass::Edit) {
            return ItemWindow(item.name);
        }
    }
    return nullptr;
}

void AssistantWindow::ShowPage(std::size_t index) {
    DestroyItems();
    current_ = index;
    const AssistantPage& page = pages_[index];
    PageEntries& entries = entries_[index];
    if (!entries.visited) {
        FillFirstVisit(page, entries);
    }
    ::SetWindowTextW(heading_, ToWide(page.message).c_str());
    CreateItems(page, entries);
    HWND focus = SetUpButtons(page);
    if (focus == nullptr) {
        focus = FirstEdit(page);
    }
    if (focus == nullptr || !::IsWindowEnabled(focus)) {
        focus = ::IsWindowEnabled(continueButton_) ? continueButton_ : cancelButton_;
    }
    ::SetFocus(focus);
    if (page.timer > 0 && page.onAction == kScreenshotPageHandler) {
        ::SetTimer(Handle(), kPageTimerId, static_cast<UINT>(page.timer), nullptr);
    }
}

void AssistantWindow::StorePageEntries() {
    PageEntries& entries = entries_[current_];
    for (const PageItem& item : pages_[current_].items) {
        const HWND control = ItemWindow(item.name);
        if (control == nullptr) {
            continue;
        }
        if (item.itemClass == PageItemClass::Edit) {
            entries.texts[item.name] = ToU16(WindowTextOf(control));
        } else if (item.itemClass == PageItemClass::CheckBox) {
            entries.checks[item.name] = ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
    }
}

bool AssistantWindow::PageIsComplete() const {
    return crash::PageIsComplete(pages_[current_],
                                 [this](std::string_view name) { return ToU16(WindowTextOf(ItemWindow(name))); });
}

void AssistantWindow::UpdateContinueButton() {
    const bool enabled = pages_[current_].continueButton.enabled && PageIsComplete();
    if (static_cast<bool>(::IsWindowEnabled(continueButton_)) != enabled) {
        ::EnableWindow(continueButton_, enabled);
    }
}

void AssistantWindow::LeaveContactPage() {
    const PageEntries& entries = entries_[current_];
    if (entries.Checked(items::kMemCheck)) {
        RememberContact(
            {ToWide(Trimmed(entries.Text(items::kNameEdit))), ToWide(Trimmed(entries.Text(items::kEmailEdit)))});
    } else {
        ForgetContact();
    }
}

void AssistantWindow::Advance() {
    if (current_ + 1 < pages_.size()) {
        ShowPage(current_ + 1);
    } else {
        ending_ = Ending::Completed;
    }
}

void AssistantWindow::Continue() {
    if (!::IsWindowEnabled(continueButton_)) {
        return; // Enter reaches here through IsDialogMessage even while "Weiter" is disabled
    }
    StorePageEntries();
    PageEntries& entries = entries_[current_];
    entries.completed = true;
    if (pages_[current_].onAction == kContactPageHandler && entries.texts.contains(items::kNameEdit) &&
        entries.texts.contains(items::kEmailEdit)) {
        LeaveContactPage();
    }
    Advance();
}

void AssistantWindow::Skip() {
    if (!::IsWindowEnabled(skipButton_)) {
        return;
    }
    StorePageEntries();
    entries_[current_].completed = false;
    Advance();
}

void AssistantWindow::OnCommand(int id, int code) {
    if (id == kContinueId && code == BN_CLICKED) {
        Continue();
    } else if (id == kSkipId && code == BN_CLICKED) {
        Skip();
    } else if (id == kCancelId) {
        ending_ = Ending::Cancelled;
    } else if (code == EN_CHANGE) {
        UpdateContinueButton();
    } else if (code == STN_CLICKED && picture_.Shown()) {
        YieldTopmost(Handle()); // the editor comes up in front of the error dialog
        picture_.OpenForEditing(Handle());
    }
}

void AssistantWindow::PollScreenshot() {
    if (!picture_.ReloadIfChanged()) {
        return;
    }
    if (const HWND image = ItemWindow(items::kScrShotImg)) {
        ::InvalidateRect(image, nullptr, TRUE);
    }
    if (const HWND attach = ItemWindow(items::kAttachCheck)) {
        ::EnableWindow(attach, TRUE);
    }
}

LRESULT AssistantWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The error dialog's thread runs this while an exception is being handled, and a second fault on that thread
    // would end the process: a fault here ends the assistant instead, and the send counts as failed.
    try {
        return Dispatch(message, wParam, lParam);
    } catch (...) {
        fault_ = std::current_exception();
        ending_ = Ending::Failed;
        return 0;
    }
}

LRESULT AssistantWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        ending_ = Ending::Cancelled;
        return 0;
    case WM_TIMER:
        if (wParam == kPageTimerId) {
            PollScreenshot();
        }
        return 0;
    case WM_DPICHANGED:
        ApplyDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DRAWITEM:
        picture_.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_SETCURSOR:
        if (picture_.Shown() && reinterpret_cast<HWND>(wParam) == ItemWindow(items::kScrShotImg)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DefaultHandling(message, wParam, lParam);
}

void AssistantWindow::Complete() {
    const CollectedEntries collected = CollectEntries(pages_, entries_);
    const std::wstring reportText =
        args_.addToReport ? args_.addToReport(ToReportAdditions(collected.entries)) : std::wstring{};
    const MailJobInputs inputs{ToU16(args_.bugReportPath), ToU16(args_.screenshotPath), collected.attachScreenshot,
                               collected.entries, ToU16(reportText)};
    BackgroundSend send = BackgroundSendOf(BuildReportMailJob(settings_, inputs), SendTextsOf(settings_));
    send.job.parent = args_.owner;
    send.job.removeSentReports = args_.removeSentReports;
    send.failCaption = FailCaption(args_.owner, title_);
    if (args_.startSend) {
        args_.startSend(std::move(send));
    } else {
        StartBackgroundSend(std::move(send));
    }
}

// Answers messages until the assistant ends; the exit code when a WM_QUIT came in meanwhile.
std::optional<int> AssistantWindow::RunModalLoop() {
    MSG message{};
    while (ending_ == Ending::Running) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got < 0) {
            break;
        }
        if (!::IsDialogMessageW(Handle(), &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return std::nullopt;
}

void AssistantWindow::Run() {
    if (!CreateFrame()) {
        return;
    }
    const HWND window = Handle();
    UniqueWindow owned(window);
    ShowPage(0);
    const bool ownerWasEnabled = args_.owner != nullptr && ::IsWindowEnabled(args_.owner);
    if (ownerWasEnabled) {
        ::EnableWindow(args_.owner, FALSE);
    }
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    const std::optional<int> quitCode = RunModalLoop();
    // The owner is enabled again before the assistant goes, or Windows activates some other program's window.
    if (ownerWasEnabled) {
        ::EnableWindow(args_.owner, TRUE);
    }
    ::ShowWindow(window, SW_HIDE);
    if (quitCode) {
        ::PostQuitMessage(*quitCode);
        return;
    }
    if (ending_ == Ending::Failed) {
        std::rethrow_exception(fault_);
    }
    if (ending_ == Ending::Completed) {
        Complete();
    }
}

// Pages from the executable's resources; a missing or damaged one is replaced by its built-in form.
std::vector<AssistantPage> LoadPages(const std::vector<std::string>& names) {
    std::vector<AssistantPage> pages;
    for (const std::string& name : names) {
        const std::wstring resourceName = Utf8ToWide(PageResourceName(name));
        pages.push_back(LoadAssistantPage(name, ResourceBytes(RT_RCDATA, resourceName.c_str())));
    }
    return pages;
}

} // namespace

void RunSendAssistant(const SendAssistantArgs& args) {
    const CrashSettings shipped;
    const CrashSettings& settings = args.settings != nullptr ? *args.settings : shipped;
    try {
        // The picture is opened with ShellExecuteW on this thread.
        ComApartment apartment;
        const AssistantLayout layout = ParseAssistantLayout(settings.Text(u"Assistant1"));
        AssistantWindow window(args, settings, ToWide(layout.title), LoadPages(layout.pageNames));
        window.Run();
    } catch (...) {
        // A fault in the assistant is a send that failed: the user learns of it and the error dialog goes on.
        ::MessageBoxW(args.owner, ToWide(settings.Text(u"SendFailMsg")).c_str(),
                      FailCaption(args.owner, L"Send Assistant").c_str(), MB_OK | MB_ICONERROR);
    }
}

} // namespace sigilbox::crash
