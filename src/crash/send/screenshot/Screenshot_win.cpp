// The screenshot of a crash report: the whole virtual screen, with every edit control of this process blanked
// before the picture is stored, so a password shown in the program never leaves the machine inside a picture.
#include "crash/send/screenshot/Screenshot_win.h"

#include "crash/send/screenshot/ColourReduction.h"
#include "crash/send/screenshot/PalettePng.h"
#include "crash/send/screenshot/ScreenshotScale.h"
#include "base/Handles_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/PngImage.h"

#include <algorithm>
#include <cwctype>
#include <exception>
#include <string>
#include <vector>

namespace sigilbox::crash {
namespace {

std::wstring Lowercase(std::wstring name) {
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towlower(c); });
    return name;
}

// "Edit" itself, rich edits ("RichEdit20W", "RICHEDIT50W") and a toolkit's wrapped or superclassed edits ("TEdit",
// "TSpinEdit", "TMaskEdit"), but not every class that merely contains the letters (a "CreditLine").
bool IsEditClassName(const std::wstring& name) {
    const std::wstring lower = Lowercase(name);
    constexpr std::wstring_view kEdit = L"edit";
    return lower.starts_with(L"richedit") ||
           (lower.size() >= kEdit.size() && lower.compare(lower.size() - kEdit.size(), kEdit.size(), kEdit) == 0);
}

std::wstring ClassNameOf(HWND window) {
    wchar_t buffer[256] = {};
    const int length = ::GetClassNameW(window, buffer, static_cast<int>(std::size(buffer)));
    return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::wstring RealClassNameOf(HWND window) {
    wchar_t buffer[256] = {};
    const UINT length = ::RealGetWindowClassW(window, buffer, static_cast<UINT>(std::size(buffer)));
    return std::wstring(buffer, length);
}

// RealGetWindowClassW names the system class a superclassed edit is built on.
bool IsEditLike(HWND window) {
    return IsEditClassName(ClassNameOf(window)) || IsEditClassName(RealClassNameOf(window));
}

struct EditSearch {
    DWORD processId = ::GetCurrentProcessId();
    std::vector<RECT> areas;
    std::exception_ptr error;
};

void AddIfEdit(HWND window, EditSearch& search) {
    RECT area{};
    if (::IsWindowVisible(window) && IsEditLike(window) && ::GetWindowRect(window, &area)) {
        search.areas.push_back(area);
    }
}

BOOL CALLBACK CollectChildEdit(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<EditSearch*>(context);
    try {
        AddIfEdit(window, search);
        return TRUE;
    } catch (...) {
        search.error = std::current_exception();
        return FALSE;
    }
}

BOOL CALLBACK CollectTopLevelEdits(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<EditSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId) {
        return TRUE;
    }
    try {
        AddIfEdit(window, search);
    } catch (...) {
        search.error = std::current_exception();
        return FALSE;
    }
    // EnumChildWindows walks all descendants, grandchildren included.
    ::EnumChildWindows(window, CollectChildEdit, context);
    return search.error ? FALSE : TRUE;
}

// Screen rectangles of every visible edit-like window of this process.
std::vector<RECT> OwnEditAreas() {
    EditSearch search;
    ::EnumWindows(CollectTopLevelEdits, reinterpret_cast<LPARAM>(&search));
    if (search.error) {
        std::rethrow_exception(search.error);
    }
    return search.areas;
}

struct ScreenPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, rows top to bottom
};

ScreenPixels CaptureVirtualScreen(const RECT& screen) {
    ScreenPixels shot;
    shot.width = static_cast<std::uint32_t>(screen.right - screen.left);
    shot.height = static_cast<std::uint32_t>(screen.bottom - screen.top);
    if (shot.width == 0 || shot.height == 0) {
        return {};
    }
    ScopedWindowDc screenDc(nullptr);
    UniqueMemoryDc memoryDc(::CreateCompatibleDC(screenDc.get()));
    void* bits = nullptr;
    UniqueBitmap bitmap =
        CreateTopDownDib(screenDc.get(), static_cast<int>(shot.width), static_cast<int>(shot.height), bits);
    if (!memoryDc || !bitmap || bits == nullptr) {
        return {};
    }
    {
        ScopedSelect select(memoryDc.get(), bitmap.get());
        // CAPTUREBLT takes layered windows along, which are part of what the user sees.
        if (!::BitBlt(memoryDc.get(), 0, 0, static_cast<int>(shot.width), static_cast<int>(shot.height), screenDc.get(),
                      screen.left, screen.top, SRCCOPY | CAPTUREBLT)) {
            return {};
        }
        ::GdiFlush();
    }
    const auto* first = static_cast<const std::uint32_t*>(bits);
    shot.pixels.assign(first, first + static_cast<std::size_t>(shot.width) * shot.height);
    return shot;
}

std::uint32_t WindowColour() {
    const COLORREF colour = ::GetSysColor(COLOR_WINDOW);
    return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

void Blank(ScreenPixels& shot, const RECT& screen, const RECT& area, std::uint32_t colour) {
    const LONG left = std::max(area.left, screen.left) - screen.left;
    const LONG top = std::max(area.top, screen.top) - screen.top;
    const LONG right = std::min(area.right, screen.right) - screen.left;
    const LONG bottom = std::min(area.bottom, screen.bottom) - screen.top;
    for (LONG y = top; y < bottom; ++y) {
        auto row = shot.pixels.begin() + static_cast<std::ptrdiff_t>(y) * shot.width;
        std::fill(row + left, row + std::max(left, right), colour);
    }
}

// Scaled after the edits are blanked, so no scaled pixel mixes in anything of an edit's text.
void FitForDecoder(ScreenPixels& shot) {
    const PixelSize size{shot.width, shot.height};
    const PixelSize fitted = FitWithin(size, kMaxPngDimension, kMaxPngPixels);
    if (fitted == size) {
        return;
    }
    std::vector<std::uint32_t> scaled = ScaleDown(shot.pixels, size, fitted);
    shot = ScreenPixels{fitted.width, fitted.height, std::move(scaled)};
}

bool WriteWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& data) {
    UniqueFile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    DWORD written = 0;
    const bool ok = ::WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                    written == data.size();
    return ok;
}

bool TakeScreenshotOrThrow(const std::wstring& pngPath) {
    const RECT screen{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                      ::GetSystemMetrics(SM_XVIRTUALSCREEN) + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      ::GetSystemMetrics(SM_YVIRTUALSCREEN) + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    // The edits are found before the capture, and any that appear in between are caught by a second search.
    std::vector<RECT> edits = OwnEditAreas();
    ScreenPixels shot = CaptureVirtualScreen(screen);
    if (shot.pixels.empty()) {
        return false;
    }
    const std::vector<RECT> later = OwnEditAreas();
    edits.insert(edits.end(), later.begin(), later.end());
    const std::uint32_t colour = WindowColour();
    for (const RECT& area : edits) {
        Blank(shot, screen, area, colour);
    }
    FitForDecoder(shot);
    const PaletteImage image = ReduceColours(shot.pixels, shot.width, shot.height);
    if (!WriteWholeFile(pngPath, EncodePalettePng(image))) {
        ::DeleteFileW(pngPath.c_str());
        return false;
    }
    return true;
}

} // namespace

// Runs while an exception is being handled: a failure of any kind (out of memory included) means "no picture".
bool TakeScreenshot(const std::wstring& pngPath) {
    try {
        return TakeScreenshotOrThrow(pngPath);
    } catch (...) {
        ::DeleteFileW(pngPath.c_str());
        return false;
    }
}

} // namespace sigilbox::crash
