/*
 * Keeps a PNG file decoded as a GDI bitmap, along with a stamp of the file's write time and size
 * that shows when it has changed. Load sets both, whatever the outcome, while ReloadIfChanged
 * replaces them only after a successful decode, so a half-written file leaves the old picture
 * standing. Draw works from the bitmap alone and does not touch the file. OpenForEditing changes
 * no member; an edit is picked up by a later ReloadIfChanged.
 */
#include "crash/send/screenshot/ScreenshotPicture_win.h"

#include "base/Bytes.h"
#include "base/File_win.h"
#include "base/Shell_win.h"
#include "toolkit/ControlHelpers_win.h"
#include "toolkit/PngImage.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>

namespace sigilbox::crash {
namespace {

constexpr std::uint64_t kMaxPictureBytes = 256 * 1024 * 1024;

} // namespace

bool ScreenshotPicture::FileStamp::operator==(const FileStamp& o) const {
    return ::CompareFileTime(&written, &o.written) == 0 && size == o.size;
}

std::optional<ScreenshotPicture::FileStamp> ScreenshotPicture::StampOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    // The high half is widened before the shift: high 1 and low 5 give 4294967301.
    return FileStamp{data.ftLastWriteTime, (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

// Nothing while the file is missing or not (yet) a whole PNG.
std::optional<ScreenshotPicture::Image> ScreenshotPicture::ReadImage(const std::wstring& path) {
    // The editor may still hold the file open for writing.
    const WholeFile file = ReadWholeFile(path, kMaxPictureBytes, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file.content) {
        return std::nullopt;
    }
    PngImage png;
    try {
        png = DecodePng(AsBytes(*file.content));
    } catch (const EPngError&) {
        return std::nullopt; // an editor may be half-way through writing it: the next poll tries again
    }
    void* bits = nullptr;
    Image image{CreateTopDownDib(nullptr, static_cast<int>(png.width), static_cast<int>(png.height), bits),
                static_cast<int>(png.width), static_cast<int>(png.height)};
    if (!image.bitmap || bits == nullptr) {
        return std::nullopt;
    }
    // One copy is enough because 32-bit rows need no padding.
    std::copy(png.bgra.begin(), png.bgra.end(), static_cast<std::uint8_t*>(bits));
    return image;
}

// A file that exists but cannot be decoded leaves a stamp without an image, so FileExists and
// Shown can differ.
void ScreenshotPicture::Load() {
    image_ = ReadImage(path_);
    stamp_ = StampOf(path_);
}

bool ScreenshotPicture::ReloadIfChanged() {
    // Taken before reading, so a write that lands during the read still differs from the stored
    // stamp on the next call.
    const std::optional<FileStamp> stamp = StampOf(path_);
    if (!stamp || (stamp_ && *stamp == *stamp_)) {
        return false;
    }
    std::optional<Image> image = ReadImage(path_);
    // The old stamp is kept, so the next call tries again.
    if (!image) {
        return false;
    }
    image_ = std::move(image);
    stamp_ = stamp;
    return true;
}

void ScreenshotPicture::Draw(const DRAWITEMSTRUCT& draw) const {
    const RECT& area = draw.rcItem;
    ::FillRect(draw.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    if (!image_) {
        return;
    }
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    // The smaller ratio wins: a 1600x800 picture in a 400x300 area gets min(0.25, 0.375, 1) and is
    // drawn 400x200, 50 pixels down.
    const double scale = std::min(
        {static_cast<double>(areaWidth) / image_->width, static_cast<double>(areaHeight) / image_->height, 1.0});
    const int width = std::max(1, static_cast<int>(image_->width * scale));
    const int height = std::max(1, static_cast<int>(image_->height * scale));
    UniqueMemoryDc source(::CreateCompatibleDC(draw.hDC));
    ScopedSelect select(source.get(), image_->bitmap.get());
    ::SetStretchBltMode(draw.hDC, HALFTONE);
    ::SetBrushOrgEx(draw.hDC, 0, 0, nullptr);
    ::StretchBlt(draw.hDC, area.left + (areaWidth - width) / 2, area.top + (areaHeight - height) / 2, width, height,
                 source.get(), 0, 0, image_->width, image_->height, SRCCOPY);
}

void ScreenshotPicture::OpenForEditing(HWND owner) const {
    for (const wchar_t* verb : {L"edit", L"open"}) {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteOnDemand(owner, verb, path_.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // As with ShellExecute, only values above 32 mean success.
        if (result > 32) {
            return;
        }
    }
}

} // namespace sigilbox::crash
