// The screenshot on the assistant's last page: loaded from its PNG file, drawn scaled into the picture item,
// handed to the system's image editor on a click and loaded again when the editor has written it.
#pragma once

#include <windows.h>

#include "base/Handles_win.h"

#include <optional>
#include <string>

namespace sigilbox::crash {

class ScreenshotPicture {
public:
    explicit ScreenshotPicture(std::wstring path) : path_(std::move(path)) {}

    // Loads the file as it is now.
    void Load();
    // Loads the file again when it changed since the last load and is a whole picture now; true when it did.
    bool ReloadIfChanged();

    // Whether the file exists: a picture this window cannot show is still attached.
    bool FileExists() const { return stamp_.has_value(); }
    // Whether there is a picture to draw (and to click).
    bool Shown() const { return image_.has_value(); }

    // Fills the item's area and draws the picture into it, scaled to fit with its aspect kept, never enlarged.
    void Draw(const DRAWITEMSTRUCT& draw) const;
    // Opens the file in the system's image editor; where none is registered for PNG, in its viewer.
    void OpenForEditing(HWND owner) const;

private:
    struct FileStamp {
        FILETIME written{};
        ULONGLONG size = 0;
        bool operator==(const FileStamp& o) const;
    };
    struct Image {
        UniqueBitmap bitmap;
        int width = 0;
        int height = 0;
    };
    static std::optional<FileStamp> StampOf(const std::wstring& path);
    static std::optional<Image> ReadImage(const std::wstring& path);

    std::wstring path_;
    std::optional<Image> image_;
    std::optional<FileStamp> stamp_;
};

} // namespace sigilbox::crash
