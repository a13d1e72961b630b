#include "crash/pictures/PictureImages_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "crash/pictures/CrashPictures.h"

namespace sigilbox::crash {
namespace {

constexpr UINT kDpis[] = {96, 120, 144, 192};

std::vector<Pixel> Drawn(CrashPictureId id, int size) {
    std::vector<Pixel> pixels(static_cast<std::size_t>(size) * size);
    EXPECT_TRUE(DrawPicture(CrashPicture(id), size, pixels));
    return pixels;
}

// A 32-bit top-down DIB section as a memory DC to draw on and read back.
class Canvas {
public:
    Canvas(int width, int height, Pixel fill) : width_(width), dc_(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        bits_ = static_cast<Pixel*>(bits);
        std::fill(bits_, bits_ + static_cast<std::size_t>(width) * height, fill);
        selected_ = SelectObject(dc_.get(), bitmap_.get());
    }
    ~Canvas() { SelectObject(dc_.get(), selected_); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC Dc() const { return dc_.get(); }
    Pixel At(int x, int y) const {
        GdiFlush();
        return bits_[static_cast<std::size_t>(y) * width_ + x] & 0xFFFFFF;
    }

private:
    int width_;
    UniqueMemoryDc dc_;
    UniqueBitmap bitmap_;
    Pixel* bits_ = nullptr;
    HGDIOBJ selected_ = nullptr;
};

// The premultiplied pixel over an opaque background.
Pixel Over(Pixel p, Pixel background) {
    const unsigned keep = 255 - AlphaOf(p);
    Pixel out = 0;
    for (int shift : {0, 8, 16}) {
        const unsigned drawn = (p >> shift) & 0xFF;
        const unsigned under = (background >> shift) & 0xFF;
        out |= (drawn + (under * keep + 127) / 255) << shift;
    }
    return out;
}

// How many pixels of `size` x `size` drawn by `draw` at (0, 0) on white differ from the picture composited on
// white by more than 2 in a channel.
int DifferencesOnWhite(const std::vector<Pixel>& picture, int size, const std::function<void(HDC)>& draw) {
    Canvas canvas(size, size, 0xFFFFFF);
    draw(canvas.Dc());
    int differences = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Pixel want = Over(picture[static_cast<std::size_t>(y) * size + x], 0xFFFFFF);
            const Pixel got = canvas.At(x, y);
            for (int shift : {0, 8, 16}) {
                if (std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)) > 2) {
                    ++differences;
                    break;
                }
            }
        }
    }
    return differences;
}

// The image list holds the picture drawn for the dpi asked for, one image per button state, and ImageList_Draw
// (what the button calls) puts exactly the picture on the button's face, transparency included.
TEST(PictureImages, ButtonImageListHoldsThePictureDrawnForTheDpi) {
    for (const UINT dpi : kDpis) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        const UniqueImageList list = DrawButtonImageList(CrashPicture(CrashPictureId::CloseCross), dpi);
        ASSERT_TRUE(list);
        int width = 0, height = 0;
        ASSERT_TRUE(ImageList_GetIconSize(list.get(), &width, &height));
        const int size = MulDiv(kButtonPictureSize, static_cast<int>(dpi), 96);
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
        EXPECT_EQ(ImageList_GetImageCount(list.get()), 6);
        const std::vector<Pixel> picture = Drawn(CrashPictureId::CloseCross, size);
        EXPECT_EQ(
            DifferencesOnWhite(picture, size, [&](HDC dc) { ImageList_Draw(list.get(), 0, dc, 0, 0, ILD_NORMAL); }), 0);
    }
}

// The disabled state (PBS_DISABLED, the fourth image) is the picture greyed; the others are the picture itself.
TEST(PictureImages, DisabledButtonsShowTheGreyedPicture) {
    const UniqueImageList list = DrawButtonImageList(CrashPicture(CrashPictureId::ContinueArrow), 144);
    ASSERT_TRUE(list);
    std::vector<Pixel> greyed = Drawn(CrashPictureId::ContinueArrow, 24);
    MakeGreyed(greyed);
    const auto drawImage = [&](int index) {
        return [&list, index](HDC dc) { ImageList_Draw(list.get(), index, dc, 0, 0, ILD_NORMAL); };
    };
    EXPECT_EQ(DifferencesOnWhite(greyed, 24, drawImage(3)), 0);
    EXPECT_GT(DifferencesOnWhite(greyed, 24, drawImage(0)), 24) << "the normal state is in colour";
}

TEST(PictureImages, SignIconIsThePictureWithItsTransparency) {
    for (const int size : {32, 48}) {
        SCOPED_TRACE(size);
        const UniqueIcon icon = DrawPictureIcon(CrashPicture(CrashPictureId::ErrorSign), size);
        ASSERT_TRUE(icon);
        const std::vector<Pixel> picture = Drawn(CrashPictureId::ErrorSign, size);
        EXPECT_EQ(
            DifferencesOnWhite(picture, size,
                               [&](HDC dc) { DrawIconEx(dc, 0, 0, icon.get(), size, size, 0, nullptr, DI_NORMAL); }),
            0);
    }
}

} // namespace
} // namespace sigilbox::crash
