// The "Send Assistant": a window built from the page definitions (AssistantPage.h), one page at a time, with the
// buttons "Weiter", "Überspringen" and "Abbrechen". On completion the entries go into the report and the mail is
// handed to the background sender.
#include "crash/send/SendAssistant_win.h"

#include "crash/send/AssistantPage.h"
#include "crash/send/EmailAddress.h"
#include "crash/send/ForegroundHandoff_win.h"
#include "crash/send/MailtoUrl.h"
#include "crash/send/ReportMail.h"
#include "crash/send/SendAssistantIds.h"
#include "base/Module_win.h"
#include "base/PathName.h"
#include "base/Bytes.h"
#include "base/File_win.h"
#include "base/Handles_win.h"
#include "base/Window_win.h"
#include "crash/send/SendProgress_win.h"
#include "base/UnhandledException.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/PngImage.h"
#include "base/WideText_win.h"

#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

// Leads the user through a modal sequence of pages and turns the answers into report additions and
// a MailJob. RunSendAssistant settles the title and page names; AssistantWindow::Run then creates
// the frame once and pumps messages while ShowPage swaps the controls of one page for those of the
// next. Controls live only as long as their page, so their contents are saved in entries_ before
// each change. Handlers end the loop by setting ending_, and Run calls Complete after it only for
// Ending::Completed. Exceptions are carried out of the window procedure in fault_ and end in the
// message box of RunSendAssistant.
constexpr const wchar_t* kAssistantClass = assistant_ids::kWindowClass;
// Where "Einstellungen speichern" keeps the contact data of the current user.
constexpr wchar_t kContactKey[] = L"Software\\Tarnwick\\Sigilbox\\CrashReporter";
// Both values sit under kContactKey. LoadRememberedContact treats a missing address as nothing
// remembered, but a missing name as an empty one.
constexpr wchar_t kContactNameValue[] = L"ContactName";
constexpr wchar_t kContactEmailValue[] = L"ContactEmail";

constexpr int kContinueId = assistant_ids::kContinue;
constexpr int kCancelId = assistant_ids::kCancel;
constexpr int kSkipId = assistant_ids::kSkip;
constexpr int kHeadingId = assistant_ids::kHeading;
// Page controls are numbered upwards from here in item order, so the range above this value has to
// stay free of the frame's own ids.
constexpr int kFirstItemId = assistant_ids::kFirstItem;
// IsDialogMessageW reports Escape as IDCANCEL and Enter, when no push button has the focus, as
// IDOK. With other values the keyboard would no longer reach Cancel and Continue.
static_assert(kContinueId == IDOK && kCancelId == IDCANCEL);
constexpr UINT_PTR kPageTimerId = 1;

// Layout at 96 dpi.
constexpr int kClientWidth = 480;
constexpr int kMargin = 14;
constexpr int kGap = 8;
constexpr int kButtonWidth = 104;
constexpr int kButtonHeight = 26;
constexpr int kImageHeight = 220;

// --- Settings ---------------------------------------------------------------------------------------------------

class SettingsView {
public:
    // The map is copied, so the view doesn't depend on the caller's map afterwards. A null pointer
    // leaves it empty and every lookup gives its fallback.
    explicit SettingsView(const std::map<std::wstring, std::wstring>* settings) {
        if (settings != nullptr) {
            values_ = *settings;
        }
    }
    // A key that is present with an empty text gives that empty text; the fallback stands in for a
    // missing key only.
    std::wstring Text(const wchar_t* key, const wchar_t* fallback) const {
        const auto it = values_.find(key);
        return it == values_.end() ? fallback : it->second;
    }
    bool Flag(const wchar_t* key, bool fallback) const {
        const auto it = values_.find(key);
        if (it == values_.end()) {
            return fallback;
        }
        // The spelling is compared exactly. A present value such as "TRUE" or "yes" is therefore
        // false, even where the fallback is true.
        return it->second == L"true" || it->second == L"True" || it->second == L"1";
    }

private:
    std::map<std::wstring, std::wstring> values_;
};

// --- Remembered contact data ------------------------------------------------------------------------------------

struct Contact {
    std::wstring name;
    std::wstring email;
};

// Gives nothing for a missing value, a type other than REG_SZ, or data that exceeds the buffer,
// since the query then fails with ERROR_MORE_DATA.
std::optional<std::wstring> ReadRegistryText(HKEY key, const wchar_t* value) {
    wchar_t buffer[512] = {};
    // One character is held back, so the zeroed buffer still ends in a null when the stored data
    // has none: 1024 bytes less 2 leaves 1022 for the query.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    // The query has set size to the bytes stored, which may or may not include a terminator.
    // Stopping at the first null within that count handles both: 6 bytes holding "ab" and a null
    // give two characters.
    return std::wstring(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
}

std::optional<Contact> LoadRememberedContact() {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kContactKey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    UniqueRegistryKey key(raw);
    std::optional<std::wstring> email = ReadRegistryText(key.get(), kContactEmailValue);
    // The address decides whether anything is remembered; without it a stored name is ignored too.
    if (!email) {
        return std::nullopt;
    }
    return Contact{ReadRegistryText(key.get(), kContactNameValue).value_or(L""), *email};
}

// Creates the key on first use and overwrites both values together. Failure is silent, as the
// report can be sent without remembered data.
void RememberContact(const Contact& contact) {
    HKEY raw = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kContactKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    UniqueRegistryKey key(raw);
    // The pairs point into `contact` and copy no text. Each size counts the terminator, as REG_SZ
    // data requires: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    for (const auto& [value, text] :
         {std::pair{kContactNameValue, &contact.name}, std::pair{kContactEmailValue, &contact.email}}) {
        ::RegSetValueExW(key.get(), value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                         static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
    }
}

// Deletes the two values and leaves the key. A key that cannot be opened, for example because
// nothing was ever saved, ends it quietly.
void ForgetContact() {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kContactKey, 0, KEY_SET_VALUE, &raw) != ERROR_SUCCESS) {
        return;
    }
    UniqueRegistryKey key(raw);
    ::RegDeleteValueW(key.get(), kContactNameValue);
    ::RegDeleteValueW(key.get(), kContactEmailValue);
}

// --- Screenshot picture -----------------------------------------------------------------------------------------

struct FileStamp {
    FILETIME written{};
    ULONGLONG size = 0;
    bool operator==(const FileStamp& o) const { return ::CompareFileTime(&written, &o.written) == 0 && size == o.size; }
};

// Nothing for an empty path or a file whose attributes cannot be read; callers take that as "no
// screenshot there".
std::optional<FileStamp> StampOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    // The high half is widened before the shift, which would otherwise be done in 32 bits. High 1
    // and low 0 give 4294967296 bytes.
    return FileStamp{data.ftLastWriteTime, (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

// The product is worked out as int before it is widened: 268435456 fits, while a limit of 2 GiB
// written in this way would overflow.
constexpr std::uint64_t kMaxPictureBytes = 256 * 1024 * 1024;

// The screenshot as a DIB for drawing; nothing while the file is missing or not (yet) a whole PNG.
struct Picture {
    UniqueBitmap bitmap;
    int width = 0;
    int height = 0;
};

std::optional<Picture> LoadPicture(const std::wstring& path) {
    // The editor may still hold the file open for writing.
    const WholeFile file = ReadWholeFile(path, kMaxPictureBytes, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file.content) {
        return std::nullopt;
    }
    PngImage image;
    try {
        image = DecodePng(AsBytes(*file.content));
    } catch (const EPngError&) {
        return std::nullopt; // an editor may be half-way through writing it: the next poll tries again
    }
    void* bits = nullptr;
    Picture picture;
    picture.bitmap = CreateTopDownDib(nullptr, static_cast<int>(image.width), static_cast<int>(image.height), bits);
    // A bitmap that was created without pixel memory is released by `picture` on this return.
    if (!picture.bitmap || bits == nullptr) {
        return std::nullopt;
    }
    // One copy for the whole picture depends on the DIB having the decoder's layout: the top row
    // first, four bytes a pixel and no padding between rows.
    std::copy(image.bgra.begin(), image.bgra.end(), static_cast<std::uint8_t*>(bits));
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// "edit" opens the system's image editor; where no editor is registered for PNG, "open" shows it at least.
void OpenPictureForEditing(HWND owner, const std::wstring& path) {
    // ShellExecuteW reports success with a value above 32, so the first verb that works ends the
    // loop. If both fail nothing is shown and the assistant carries on.
    for (const wchar_t* verb : {L"edit", L"open"}) {
        const auto result =
            reinterpret_cast<INT_PTR>(::ShellExecuteW(owner, verb, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (result > 32) {
            return;
        }
    }
}

// --- The assistant window ---------------------------------------------------------------------------------------

std::wstring Trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r\n");
    // Text of nothing but white space has to leave here: substr with npos as its start would throw
    // std::out_of_range.
    if (first == std::wstring::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

std::wstring WindowTextOf(HWND window) {
    // GetWindowTextW counts the terminator in its limit, hence the extra character. The length
    // asked for beforehand may be larger than the real one, so the text is cut to the count
    // actually copied. A null window gives an empty text.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring FailMessage(const SettingsView& settings) {
    return settings.Text(L"SendFailMsg", L"Der Fehler-Report konnte nicht gesendet werden.");
}

// The failure message carries the error dialog's title, as the dialog's own messages do.
std::wstring FailCaption(HWND owner, const std::wstring& assistantTitle) {
    return owner != nullptr ? WindowTextOf(owner) : assistantTitle;
}

// What the user entered on a page, kept while the assistant moves back and forth.
struct PageEntries {
    std::map<std::string, std::wstring> texts;
    std::map<std::string, bool> checks;
    bool visited = false;
    bool completed = false; // left with "Weiter"
};

enum class Ending { Running, Cancelled, Completed, Failed };

// Owns the frame, the controls of the current page and the saved entries of every page. An object
// is meant for one Run: ending_ starts as Running and is never set back.
class AssistantWindow final : public TWindow {
public:
    AssistantWindow(const SendAssistantArgs& args, std::wstring title, std::vector<AssistantPage> pages)
        : args_(args), settings_(args.settings), title_(std::move(title)), pages_(std::move(pages)),
          entries_(pages_.size()) {}

    void Run();

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateFrame();
    int Scale(int value) const { return ::MulDiv(value, dpi_, 96); }
    int LineHeight() const { return lineHeight_; }
    int ItemHeight(const PageItem& item) const;
    int PageHeight(const AssistantPage& page) const;

    void ShowPage(std::size_t index);
    void CreateItems(const AssistantPage& page, PageEntries& entries);
    void FillFirstVisit(const AssistantPage& page, PageEntries& entries);
    void StorePageEntries();
    void DestroyItems();
    HWND ItemWindow(std::string_view name) const;
    void UpdateContinueButton();
    bool PageIsComplete() const;

    void OnCommand(int id, int code);
    void Continue();
    void Skip();
    void LeaveContactPage();
    ReportAdditions CollectAdditions(bool& attachScreenshot);
    void Complete();
    void PollScreenshot();
    void DrawPicture(const DRAWITEMSTRUCT& draw);

    // A reference, not a copy: the caller's arguments must outlive the window, because Complete
    // still reads paths and callbacks from them after the loop.
    const SendAssistantArgs& args_;
    SettingsView settings_;
    std::wstring title_;
    std::vector<AssistantPage> pages_;
    // Runs parallel to pages_, one element a page. It must stay declared after pages_, since the
    // constructor takes its size from that member and members are initialised in declaration
    // order.
    std::vector<PageEntries> entries_;
    std::size_t current_ = 0;
    // The loop in Run tests this after each message. Handlers set it instead of destroying the
    // window, so Run can enable the owner first.
    Ending ending_ = Ending::Running;
    std::exception_ptr fault_; // what ended the assistant with Ending::Failed

    HWND window_ = nullptr;
    HWND heading_ = nullptr;
    HWND continueButton_ = nullptr;
    HWND skipButton_ = nullptr;
    HWND cancelButton_ = nullptr;
    // Name and window of each control on the current page. ShowPage empties and refills it, so a
    // handle from here must not be kept across a page change.
    std::vector<std::pair<std::string, HWND>> items_;
    // The controls use this font without owning it. Run destroys the window before it returns, so
    // the fonts outlive their users.
    UniqueFont font_;
    UniqueFont headingFont_;
    int dpi_ = 96;
    int lineHeight_ = 16;

    std::optional<Picture> picture_;
    // The state of the file that was last taken over. It can be set while picture_ is empty: the
    // file exists and can be attached, but could not be decoded for display.
    std::optional<FileStamp> pictureStamp_;
};

void RegisterAssistantClass() {
    WindowClassArgs windowClass;
    windowClass.name = kAssistantClass;
    // A class background may be a system colour index plus one in place of a brush; the one keeps
    // colour 0 apart from a null brush.
    windowClass.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterWindowClass(windowClass);
}

int AssistantWindow::ItemHeight(const PageItem& item) const {
    switch (item.itemClass) {
    case PageItemClass::Label:
        return LineHeight();
    case PageItemClass::Edit:
        return item.lines * LineHeight() + Scale(8);
    case PageItemClass::CheckBox:
        return LineHeight() + Scale(4);
    case PageItemClass::Image:
        return Scale(kImageHeight);
    }
    return LineHeight();
}

// The client height a page needs, adding up the same steps that CreateItems uses to place
// controls; change both together. At 96 dpi with a line height of 16, the top part is 14 + 24 + 16
// = 54 and the button part 8 + 26 + 14 = 48. A page with one single-line edit adds 24 + 8, which
// makes 134.
int AssistantWindow::PageHeight(const AssistantPage& page) const {
    int height = Scale(kMargin) + LineHeight() * 3 / 2 + Scale(kGap) * 2;
    for (const PageItem& item : page.items) {
        height += ItemHeight(item) + Scale(kGap);
    }
    return height + Scale(kGap) + Scale(kButtonHeight) + Scale(kMargin);
}

// The order matters: dpi_ feeds Scale, the font gives lineHeight_, and both feed the page heights
// from which the window size and the button row follow. If the window cannot be created, window_
// stays null, which Run checks.
void AssistantWindow::CreateFrame() {
    RegisterAssistantClass();
    {
        ScopedWindowDc screen(nullptr);
        dpi_ = ::GetDeviceCaps(screen.get(), LOGPIXELSY);
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    font_.reset(::CreateFontIndirectW(&metrics.lfMessageFont));
    LOGFONTW heading = metrics.lfMessageFont;
    heading.lfWeight = FW_BOLD;
    // A font height is usually negative, meaning character height without internal leading.
    // Multiplying keeps the sign: -12 becomes -15.
    heading.lfHeight = heading.lfHeight * 5 / 4;
    headingFont_.reset(::CreateFontIndirectW(&heading));
    {
        ScopedWindowDc screen(nullptr);
        // The metrics describe the font selected into the DC, so font_ has to be selected before
        // they are read.
        ScopedSelect select(screen.get(), font_.get());
        TEXTMETRICW text{};
        ::GetTextMetricsW(screen.get(), &text);
        lineHeight_ = text.tmHeight + text.tmExternalLeading + Scale(2);
    }

    // The tallest page sets the height for all of them, so the window and its buttons stay put
    // from page to page.
    int clientHeight = 0;
    for (const AssistantPage& page : pages_) {
        clientHeight = std::max(clientHeight, PageHeight(page));
    }
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, Scale(kClientWidth), clientHeight};
    ::AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    RECT centre{};
    // Without an owner, or when its rectangle cannot be read, the window is centred in the work
    // area instead. The clamp to 0 below stops a window larger than this area from starting at a
    // negative position.
    if (args_.owner == nullptr || !::GetWindowRect(args_.owner, &centre)) {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &centre, 0);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    try {
        CreateToolkitWindow(kExStyle, kAssistantClass, title_.c_str(), kStyle,
                            std::max(0L, (centre.left + centre.right - width) / 2),
                            std::max(0L, (centre.top + centre.bottom - height) / 2), width, height, args_.owner, 0);
    } catch (const std::runtime_error&) {
        return;
    }
    // Set only once creation has succeeded. Messages sent during creation arrive while this is
    // still null and no item exists.
    window_ = Handle();

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const int margin = Scale(kMargin);
    // SS_NOPREFIX shows an "&" in a page's message as it is, instead of underlining the letter
    // after it.
    heading_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, margin, margin,
                                 Scale(kClientWidth) - 2 * margin, LineHeight() * 3 / 2, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kHeadingId)), instance, nullptr);
    ::SendMessageW(heading_, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont_.get()), FALSE);

    const int buttonTop = clientHeight - margin - Scale(kButtonHeight);
    // The row is laid out from the right margin. At 96 dpi: 480 - 14 - 3 * 104 - 2 * 8 = 138, so
    // the buttons start at 138, 250 and 362, and the last ends at 466, one margin from the edge.
    int left = Scale(kClientWidth) - margin - 3 * Scale(kButtonWidth) - 2 * Scale(kGap);
    for (auto [button, id] : {std::pair{&continueButton_, kContinueId}, std::pair{&skipButton_, kSkipId},
                              std::pair{&cancelButton_, kCancelId}}) {
        *button = ::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, left,
                                    buttonTop, Scale(kButtonWidth), Scale(kButtonHeight), window_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        ::SendMessageW(*button, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        left += Scale(kButtonWidth) + Scale(kGap);
    }
}

// Finds a control of the current page by item name; null when the page has no such item or its
// control could not be created. With equal names the first one wins.
HWND AssistantWindow::ItemWindow(std::string_view name) const {
    for (const auto& [itemName, window] : items_) {
        if (itemName == name) {
            return window;
        }
    }
    return nullptr;
}

// Also stops the polling timer, so a page that doesn't ask for one never inherits it. Entries must
// have been stored before, as the contents of the controls are gone afterwards.
void AssistantWindow::DestroyItems() {
    for (const auto& item : items_) {
        ::DestroyWindow(item.second);
    }
    items_.clear();
    ::KillTimer(window_, kPageTimerId);
}

// Puts the starting values into `entries`, from which CreateItems fills the controls. The
// definition's check marks come first, so that remembered data and a missing screenshot can
// override them.
void AssistantWindow::FillFirstVisit(const AssistantPage& page, PageEntries& entries) {
    for (const PageItem& item : page.items) {
        if (item.itemClass == PageItemClass::CheckBox) {
            entries.checks[item.name] = item.checked;
        }
    }
    if (page.onAction == kContactPageHandler) {
        if (const std::optional<Contact> remembered = LoadRememberedContact()) {
            entries.texts["NameEdit"] = remembered->name;
            entries.texts["EmailEdit"] = remembered->email;
            // The data came from "Einstellungen speichern": leaving the box ticked keeps it, unticking forgets it.
            entries.checks["MemCheck"] = true;
        }
    }
    if (page.onAction == kScreenshotPageHandler) {
        picture_ = LoadPicture(args_.screenshotPath);
        pictureStamp_ = StampOf(args_.screenshotPath);
        if (!pictureStamp_) {
            entries.checks["AttachCheck"] = false; // nothing to attach
        }
    }
    // From now on the saved entries count; filling again would overwrite what the user typed.
    entries.visited = true;
}

// Builds the controls from top to bottom out of `entries`. Expects DestroyItems to have run, and
// FillFirstVisit too on the first visit, because AttachCheck depends on pictureStamp_.
void AssistantWindow::CreateItems(const AssistantPage& page, PageEntries& entries) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const int margin = Scale(kMargin);
    const int width = Scale(kClientWidth) - 2 * margin;
    int top = margin + LineHeight() * 3 / 2 + Scale(kGap) * 2;
    int id = kFirstItemId;
    for (const PageItem& item : page.items) {
        const int height = ItemHeight(item);
        HWND control = nullptr;
        switch (item.itemClass) {
        case PageItemClass::Label:
            control = ::CreateWindowExW(0, L"STATIC", ToWide(item.caption).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT,
                                        margin, top, width, height, window_, nullptr, instance, nullptr);
            break;
        case PageItemClass::Edit: {
            DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
            // A multi-line field takes Enter as a line break through ES_WANTRETURN; without it
            // IsDialogMessageW would turn the key into the default command.
            if (item.lines > 1) {
                style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
            }
            control = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", entries.texts[item.name].c_str(), style, margin, top,
                                        width, height, window_, nullptr, instance, nullptr);
            break;
        }
        case PageItemClass::CheckBox:
            control = ::CreateWindowExW(0, L"BUTTON", ToWide(item.caption).c_str(),
                                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, margin, top, width,
                                        height, window_, nullptr, instance, nullptr);
            ::SendMessageW(control, BM_SETCHECK, entries.checks[item.name] ? BST_CHECKED : BST_UNCHECKED, 0);
            // A picture this window cannot show is attached all the same: only a missing file is not.
            if (item.name == "AttachCheck" && !pictureStamp_) {
                ::EnableWindow(control, FALSE);
            }
            break;
        case PageItemClass::Image: {
            // The picture is painted by DrawPicture on WM_DRAWITEM. A static control reports
            // clicks only with SS_NOTIFY, so an item that isn't clickable never sends them.
            const DWORD style =
                WS_CHILD | WS_VISIBLE | SS_OWNERDRAW | (item.clickable ? SS_NOTIFY : 0) | (item.border ? WS_BORDER : 0);
            control = ::CreateWindowExW(0, L"STATIC", L"", style, margin, top, width, height, window_, nullptr,
                                        instance, nullptr);
            break;
        }
        }
        // A control that could not be created is left out of items_, and StorePageEntries then
        // keeps the entry it already has.
        if (control != nullptr) {
            ::SetWindowLongPtrW(control, GWLP_ID, id);
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
            items_.emplace_back(item.name, control);
        }
        // Counts up even when creation failed, so an id depends on the item's place on the page
        // alone.
        ++id;
        top += height + Scale(kGap);
    }
}

// The caller must store the old page first, because its controls are destroyed before current_
// changes. `index` must be below pages_.size().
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

    const std::pair<HWND, const PageButton*> buttons[] = {
        {continueButton_, &page.continueButton}, {skipButton_, &page.skipButton}, {cancelButton_, &page.cancelButton}};
    // The definition may name a button for the focus; with several, the last in the order
    // Continue, Skip, Cancel wins. Otherwise the first edit field gets it.
    HWND focus = nullptr;
    for (const auto& [button, definition] : buttons) {
        ::SetWindowTextW(button, ToWide(definition->caption).c_str());
        ::EnableWindow(button, definition->enabled);
        if (definition->focused) {
            focus = button;
        }
    }
    ::SendMessageW(continueButton_, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    // Must follow the loop, which enables the button by its definition alone, and precede the
    // choice of focus, which asks whether the button is enabled.
    UpdateContinueButton();
    if (focus == nullptr) {
        for (const PageItem& item : page.items) {
            if (item.itemClass == PageItemClass::Edit) {
                focus = ItemWindow(item.name);
                break;
            }
        }
    }
    // A disabled window cannot take keyboard input, for example a Continue button named by a page
    // that still lacks its entries.
    if (focus == nullptr || !::IsWindowEnabled(focus)) {
        focus = ::IsWindowEnabled(continueButton_) ? continueButton_ : cancelButton_;
    }
    ::SetFocus(focus);
    if (page.timer > 0 && page.onAction == kScreenshotPageHandler) {
        ::SetTimer(window_, kPageTimerId, static_cast<UINT>(page.timer), nullptr);
    }
}

// Copies the controls of the current page into its entries. Continue and Skip both call it before
// ShowPage; labels and pictures have nothing to store.
void AssistantWindow::StorePageEntries() {
    const AssistantPage& page = pages_[current_];
    PageEntries& entries = entries_[current_];
    for (const PageItem& item : page.items) {
        HWND control = ItemWindow(item.name);
        if (control == nullptr) {
            continue;
        }
        if (item.itemClass == PageItemClass::Edit) {
            entries.texts[item.name] = WindowTextOf(control);
        } else if (item.itemClass == PageItemClass::CheckBox) {
            entries.checks[item.name] = ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
    }
}

// Judges the live controls rather than the saved entries, as it runs on each edit. White space
// alone does not fill a required field.
bool AssistantWindow::PageIsComplete() const {
    const AssistantPage& page = pages_[current_];
    for (const PageItem& item : page.items) {
        if (item.itemClass == PageItemClass::Edit && item.required &&
            Trimmed(WindowTextOf(ItemWindow(item.name))).empty()) {
            return false;
        }
    }
    // On the contact page the trimmed address must pass the check even if the item is not marked
    // as required.
    if (page.onAction == kContactPageHandler) {
        if (HWND email = ItemWindow("EmailEdit")) {
            return IsValidEmailAddress(ToU16(Trimmed(WindowTextOf(email))));
        }
    }
    return true;
}

// Needs both the definition's consent and a complete page. The state is compared first to avoid a
// needless EnableWindow on every keystroke.
void AssistantWindow::UpdateContinueButton() {
    const bool enabled = pages_[current_].continueButton.enabled && PageIsComplete();
    if (static_cast<bool>(::IsWindowEnabled(continueButton_)) != enabled) {
        ::EnableWindow(continueButton_, enabled);
    }
}

// Reads the saved entries, so StorePageEntries must have run. Both edit fields must be present, as
// at() throws otherwise; Continue checks that. A page without MemCheck counts as unticked and
// deletes the stored data.
void AssistantWindow::LeaveContactPage() {
    const PageEntries& entries = entries_[current_];
    const auto check = entries.checks.find("MemCheck");
    if (check != entries.checks.end() && check->second) {
        RememberContact({Trimmed(entries.texts.at("NameEdit")), Trimmed(entries.texts.at("EmailEdit"))});
    } else {
        ForgetContact();
    }
}

void AssistantWindow::Continue() {
    if (!::IsWindowEnabled(continueButton_)) {
        return; // Enter reaches here through IsDialogMessage even while "Weiter" is disabled
    }
    StorePageEntries();
    // Marks the page for CollectAdditions. On the last page there is nothing more to show, so the
    // assistant ends as completed and Run starts the send.
    entries_[current_].completed = true;
    if (pages_[current_].onAction == kContactPageHandler && entries_[current_].texts.count("NameEdit") &&
        entries_[current_].texts.count("EmailEdit")) {
        LeaveContactPage();
    }
    if (current_ + 1 < pages_.size()) {
        ShowPage(current_ + 1);
    } else {
        ending_ = Ending::Completed;
    }
}

// Keeps what was typed but marks the page as not completed, so none of it reaches the report and a
// ticked AttachCheck has no effect. The remembered contact data stays untouched. Skipping the last
// page still completes the assistant and sends the mail.
void AssistantWindow::Skip() {
    if (!::IsWindowEnabled(skipButton_)) {
        return;
    }
    StorePageEntries();
    entries_[current_].completed = false;
    if (current_ + 1 < pages_.size()) {
        ShowPage(current_ + 1);
    } else {
        ending_ = Ending::Completed;
    }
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
    } else if (code == STN_CLICKED && picture_) {
        YieldTopmost(window_); // the editor comes up in front of the error dialog
        OpenPictureForEditing(window_, args_.screenshotPath);
    }
}

// Notices that the screenshot was edited or has appeared since the page was shown. A file that
// vanished changes nothing here; the last picture stays visible.
void AssistantWindow::PollScreenshot() {
    const std::optional<FileStamp> stamp = StampOf(args_.screenshotPath);
    if (!stamp || (pictureStamp_ && *stamp == *pictureStamp_)) {
        return;
    }
    // The stamp was taken before reading. If the file changes in between, the next tick sees a
    // different stamp and loads again. When loading fails, picture and stamp both stay as they
    // were, so the next tick retries.
    if (std::optional<Picture> picture = LoadPicture(args_.screenshotPath)) {
        picture_ = std::move(picture);
        pictureStamp_ = stamp;
        if (HWND image = ItemWindow("ScrShotImg")) {
            ::InvalidateRect(image, nullptr, TRUE);
        }
        // The box was disabled and unticked if there was no file at first. It becomes usable now,
        // but the user still has to tick it.
        if (HWND attach = ItemWindow("AttachCheck")) {
            ::EnableWindow(attach, TRUE);
        }
    }
}

// Draws into an area of any size. An 800 by 440 picture in 452 by 220 gives the factors 0.565 and
// 0.5; the smaller one yields 400 by 220, placed 26 pixels from the left. A 100 by 50 picture
// keeps its size and sits at 176, 85.
void AssistantWindow::DrawPicture(const DRAWITEMSTRUCT& draw) {
    const RECT& area = draw.rcItem;
    ::FillRect(draw.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    if (!picture_) {
        return;
    }
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    // Scaled to fit, aspect kept, never enlarged beyond its own size.
    double scale =
        std::min(static_cast<double>(areaWidth) / picture_->width, static_cast<double>(areaHeight) / picture_->height);
    scale = std::min(scale, 1.0);
    // An extreme shape can round down to nothing: 10000 by 10 in the same area scales to a height
    // of 0.45. At least one pixel is drawn.
    const int width = std::max(1, static_cast<int>(picture_->width * scale));
    const int height = std::max(1, static_cast<int>(picture_->height * scale));
    UniqueMemoryDc source(::CreateCompatibleDC(draw.hDC));
    // Declared after the memory DC so that it is destroyed first; the bitmap has to leave the DC
    // before the DC is deleted.
    ScopedSelect select(source.get(), picture_->bitmap.get());
    ::SetStretchBltMode(draw.hDC, HALFTONE);
    ::SetBrushOrgEx(draw.hDC, 0, 0, nullptr);
    ::StretchBlt(draw.hDC, area.left + (areaWidth - width) / 2, area.top + (areaHeight - height) / 2, width, height,
                 source.get(), 0, 0, picture_->width, picture_->height, SRCCOPY);
}

LRESULT AssistantWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The error dialog's thread runs this while an exception is being handled, and a second fault on that thread
    // would end the process: a fault here ends the assistant instead, and the send counts as failed.
    try {
        return Dispatch(message, wParam, lParam);
    } catch (...) {
        // Kept because an exception must not travel through the system code that called the window
        // procedure. Run rethrows it once the loop has ended and the owner is enabled again.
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
        // Handled without the default, which would destroy the window at once. Run still needs it
        // until the owner can be activated.
        ending_ = Ending::Cancelled;
        return 0;
    case WM_TIMER:
        if (wParam == kPageTimerId) {
            PollScreenshot();
        }
        return 0;
    case WM_DRAWITEM:
        DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_SETCURSOR:
        if (picture_ && reinterpret_cast<HWND>(wParam) == ItemWindow("ScrShotImg")) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            // TRUE stops further processing, which would set the class cursor again. The hand is a
            // shared system cursor and is not freed.
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DefaultHandling(message, wParam, lParam);
}

// Converts the wide labels and texts into the UTF-16 form that ReportMailBody takes, in the same
// order.
UserEntries ToUserEntries(const ReportAdditions& additions) {
    UserEntries entries;
    for (const auto& [label, text] : additions.headerLines) {
        entries.headerLines.emplace_back(ToU16(label), ToU16(text));
    }
    for (const auto& [label, text] : additions.sections) {
        entries.sections.emplace_back(ToU16(label), ToU16(text));
    }
    return entries;
}

// Gathers the output of the completed pages in page order. `attachScreenshot` is written only when
// such a page has an AttachCheck, so the caller must set it beforehand.
ReportAdditions AssistantWindow::CollectAdditions(bool& attachScreenshot) {
    ReportAdditions additions;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (!entries_[i].completed) {
            continue;
        }
        for (const PageItem& item : pages_[i].items) {
            if (item.itemClass == PageItemClass::CheckBox && item.name == "AttachCheck") {
                attachScreenshot = entries_[i].checks[item.name];
            }
            if (item.itemClass != PageItemClass::Edit || item.output == PageItemOutput::None) {
                continue;
            }
            std::wstring text = entries_[i].texts[item.name];
            // Single-line texts lose their outer white space. Longer ones keep it, as it may be
            // part of the layout, but a text of white space alone is dropped in either case.
            if (item.lines == 1) {
                text = Trimmed(text);
            }
            if (Trimmed(text).empty()) {
                continue;
            }
            auto& target = item.output == PageItemOutput::Header ? additions.headerLines : additions.sections;
            target.emplace_back(ToWide(item.outputName), std::move(text));
        }
    }
    return additions;
}

// Runs after the loop with the window hidden, so it works from entries_ and not from controls. The
// additions go into the report first, because the mail text is built from what addToReport
// returns.
void AssistantWindow::Complete() {
    bool attachScreenshot = false;
    const ReportAdditions additions = CollectAdditions(attachScreenshot);
    const std::wstring reportText = args_.addToReport ? args_.addToReport(additions) : std::wstring{};

    BackgroundSend send;
    MailJob& job = send.job;
    job.parent = args_.owner;
    job.recipient = settings_.Text(L"MailAddr", L"");
    job.subject = settings_.Text(L"MailSubj", L"Fehler-Report");
    job.text = settings_.Text(L"MailBody", L"Bitte den angehängten Fehlerreport beachten");
    job.viaMapi = settings_.Flag(L"MailViaMapi", true);
    job.viaMailto = settings_.Flag(L"MailViaMailto", true);
    const std::wstring reportName = settings_.Text(L"BugRepSendAs", L"bugreport.txt");
    if (settings_.Flag(L"AttachBugRep", true) && !args_.bugReportPath.empty()) {
        // The last value marks this attachment as the report. SendReportMail looks for that mark
        // when it chooses between job.text and job.textWithoutReport.
        job.attachments.push_back({args_.bugReportPath, reportName, true});
    }
    if (attachScreenshot && !args_.screenshotPath.empty()) {
        job.attachments.push_back({args_.screenshotPath, settings_.Text(L"ScrShotSendAs", L"screenshot.png")});
    }
    if (settings_.Flag(L"DelBugRepFile", true)) {
        // Only a request: SendReportMail deletes the file after a successful MAPI send in which
        // this very path went along as an attachment.
        job.deleteAfterMapi = args_.bugReportPath;
    }
    // The note names the file on disk, where the full report can be found, and falls back to the
    // attachment's name if there is no path.
    const std::wstring fileName = FileNameOf(args_.bugReportPath);
    const std::wstring note =
        L"(gekürzt – der vollständige Fehler-Report steht in " + (fileName.empty() ? reportName : fileName) + L")";
    // Both texts that carry the report start with what the user wrote; the mailto URL is cut at its end.
    const std::u16string body = ReportMailBody(ToUserEntries(additions), ToU16(reportText));
    job.textWithoutReport = ToWide(body);
    job.mailtoUrl = ToWide(BuildMailtoUrl({ToU16(job.recipient), ToU16(job.subject), body, ToU16(note)}));

    send.title = settings_.Text(L"SendBoxTitle", L"Fehler-Report wird gesendet...");
    send.prepareText = settings_.Text(L"PrepAttMsg", L"Bereite Anhänge vor...");
    send.sendText = settings_.Text(L"SendMailMsg", L"Sende Mail...");
    send.finishText = settings_.Text(L"SendFinalMsg", L"Beende...");
    send.failMessage = FailMessage(settings_);
    send.failCaption = FailCaption(args_.owner, title_);
    // A caller may supply its own way to start the send. Either way the job is moved out, so
    // neither `send` nor `job` may be read afterwards.
    if (args_.startSend) {
        args_.startSend(std::move(send));
    } else {
        StartBackgroundSend(std::move(send));
    }
}

void AssistantWindow::Run() {
    CreateFrame();
    if (window_ == nullptr) {
        return;
    }
    // Destroys the window on every way out, including the rethrow below.
    UniqueWindow owned(window_);
    ShowPage(0);
    // An owner that was already disabled is left alone, both here and after the loop, so this
    // assistant never enables a window someone else had locked.
    const bool ownerWasEnabled = args_.owner != nullptr && ::IsWindowEnabled(args_.owner);
    if (ownerWasEnabled) {
        ::EnableWindow(args_.owner, FALSE);
    }
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);

    MSG message{};
    bool quit = false;
    while (ending_ == Ending::Running) {
        // 0 stands for WM_QUIT and -1 for an error. After an error ending_ is still Running, so
        // nothing is sent.
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        if (!::IsDialogMessageW(window_, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // The owner is enabled again before the assistant goes, or Windows activates some other program's window.
    if (ownerWasEnabled) {
        ::EnableWindow(args_.owner, TRUE);
    }
    ::ShowWindow(window_, SW_HIDE);
    // This loop has consumed a WM_QUIT meant for the whole thread. It is posted again with its
    // exit code so that the outer loop ends too, and the assistant sends nothing.
    if (quit) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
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

// "SendAssistant|Send Assistant|ContactForm|DetailsForm|ScrShotForm": name, window title, pages.
std::pair<std::wstring, std::vector<std::string>> AssistantLayout(const SettingsView& settings) {
    const std::wstring text =
        settings.Text(L"Assistant1", L"SendAssistant|Send Assistant|ContactForm|DetailsForm|ScrShotForm");
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find(L'|', start);
        // With no further bar the count is npos and takes the rest. "A|B|ContactForm" has bars at
        // 1 and 3 and gives "A", "B" and "ContactForm".
        parts.push_back(text.substr(start, bar == std::wstring::npos ? bar : bar - start));
        if (bar == std::wstring::npos) {
            break;
        }
        start = bar + 1;
    }
    std::vector<std::string> pages;
    // Parts 0 and 1 are the name and the title. Page names without a built-in form are dropped,
    // since LoadPages would have nothing to replace a damaged resource with.
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (BuiltInAssistantPage(WideToUtf8(parts[i]))) {
            pages.push_back(WideToUtf8(parts[i]));
        }
    }
    // Too few parts or no known page brings back the standard layout, title included. The result
    // therefore always holds at least one page.
    if (parts.size() < 3 || pages.empty()) {
        return {L"Send Assistant", {"ContactForm", "DetailsForm", "ScrShotForm"}};
    }
    return {parts[1], pages};
}

} // namespace

// Blocks until the assistant is closed; the caller's arguments must stay valid for that time. The
// settings are read outside the try block because the failure message in the handler needs them.
void RunSendAssistant(const SendAssistantArgs& args) {
    const SettingsView settings(args.settings);
    try {
        // The picture is opened with ShellExecuteW on this thread.
        ComApartment apartment;
        auto [title, pageNames] = AssistantLayout(settings);
        AssistantWindow window(args, std::move(title), LoadPages(pageNames));
        window.Run();
    } catch (...) {
        // A fault in the assistant is a send that failed: the user learns of it and the error dialog goes on.
        ::MessageBoxW(args.owner, FailMessage(settings).c_str(), FailCaption(args.owner, L"Send Assistant").c_str(),
                      MB_OK | MB_ICONERROR);
    }
}

} // namespace sigilbox::crash
