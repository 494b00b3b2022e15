// The rules of opening and showing an image in the review window that need
// no window: the output size of the preview and of the development, the
// checks of the image size a file reports, the loupe's crop, the setting
// mode of each adjust mode, when the panel's noise reduction is enabled,
// and the pixels shown of a developed image (its clipping-warning copy and
// its conversion for the screen).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ColorTypes.h"
#include "FGeometryF.h"
#include "FPixmap.h"
#include "FPropList.h"

namespace FPixelProc2
{
class FThreadedPixCrew;
}

namespace ReviewOpeningRules
{
// Setting modes of a development request by adjust mode.
inline constexpr int kSettingModeFile = 974586;
inline constexpr int kSettingModeAuto = 962000;
inline constexpr int kSettingModeCustom = 969421;
// The setting mode of adjust mode 0 (file), 1 (automatic) or 2 (custom);
// any other mode counts as the file's.
int SettingModeFor(int adjustMode);

// The image size a file's properties give when they name none.
inline constexpr int kDefaultImageSide = 1024;
struct ImageSize
{
    int width = kDefaultImageSide;
    int height = kDefaultImageSide;
};
// "COLS" and "ROWS" of the properties (1024 each when missing); none when
// either lies outside 1 to kMaxImageSide, the engine's own limit.
std::optional<ImageSize> ImageSizeFromProperties(const FPropList& properties);

// The output size of an opening's preview and development, in pixels: the
// image's own when the view is at least as wide, else the view's size
// truncated. The view's size is in points, taken in device pixels at
// `pixelRatio` (device pixels to a point), so that the picture is shown
// pixel for pixel on a screen of more than one pixel to a point.
struct OutputSize
{
    int width = 0;
    int height = 0;
};
OutputSize OpeningOutputSize(int imageWidth, int imageHeight, double viewWidth, double viewHeight,
                             double pixelRatio = 1.0);

// The crop of a loupe request in full-size pixels (right and bottom
// exclusive), from a rectangle (x, y, w, h) with its origin at the image's
// top-left corner, cut at the image's edges; none when no pixel is left.
struct Crop
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Crop&) const = default;
};
std::optional<Crop> LoupeCrop(FRectF rect, int imageWidth, int imageHeight);
// The crop as the view takes it: bottom-left origin, (left, H - bottom,
// right - left, bottom - top).
FRectF LoupeImageRect(const Crop& crop, int imageHeight);

// Whether the panel's noise reduction is disabled for the shown file: always
// for JPEG and TIFF files; for a raw file when the integer value of its
// "ISO" text (leading spaces skipped, then digits; 0 when there are none)
// is at most 399.
bool NoiseReductionDisabled(bool isRawFile, const std::u16string& isoText);
// The integer value of a text as the window reads numbers from properties.
long IntegerValue(const std::u16string& text);

// The functions below that work on row bands run them on `crew` when one is
// given (band threads kept between pictures, as a window that shows a new
// picture on every change of a slider keeps them), otherwise on threads
// started for the pass.

// A clipping-warning copy of a display pixmap (32-bit A, R, G, B) over a
// buffer of its own, painted from all of the source with the limits and
// colours. The buffer is replaced; the copy points into it.
struct WarningCopy
{
    std::vector<std::uint8_t> buffer;
    std::unique_ptr<FPixmap_Display> pixmap;
};
// The limits and colours of a clipping-warning copy.
struct WarningLimits
{
    int shadowLimit = 0;
    int highlightLimit = 0;
    FUiColor shadowColor{};
    FUiColor highlightColor{};
};
void MakeWarningCopy(const FPixmap& source, int shadowLimit, int highlightLimit, FUiColor shadowColor,
                     FUiColor highlightColor, WarningCopy& copy, FPixelProc2::FThreadedPixCrew* crew = nullptr);

// The screen's pixels of display bytes (A, R, G, B per pixel, `rowBytes`
// apart, in Apple RGB): 0xAARRGGBB words in sRGB, rows packed, as
// FScreenColorConversion converts them (the bytes as they are when it
// cannot). Returns whether they were converted.
bool ScreenWords(const std::uint8_t* argb, int columns, int rows, std::size_t rowBytes,
                 std::vector<std::uint32_t>& words);
// The same written straight into rows of `outWordsPerRow` words (a
// picture's own lines), on row bands. False and nothing written without
// pixels.
bool ScreenPixels(const std::uint8_t* argb, int columns, int rows, std::size_t rowBytes, std::uint32_t* out,
                  std::size_t outWordsPerRow, FPixelProc2::FThreadedPixCrew* crew = nullptr);
// Display bytes (A, R, G, B) as they are, as 0xAARRGGBB words into rows of
// `outWordsPerRow` words, on row bands: the plain copy the readout reads.
void PlainPixels(const std::uint8_t* argb, int columns, int rows, std::size_t rowBytes, std::uint32_t* out,
                 std::size_t outWordsPerRow, FPixelProc2::FThreadedPixCrew* crew = nullptr);

// The pictures the review window shows of a display pixmap, made in one
// pass over its row bands: `plain` (when given) as PlainPixels writes it,
// the clipping-warning copy into `copy` when `warning` is given (as
// MakeWarningCopy makes it), and `screen` as ScreenPixels writes it, of the
// warning copy when there is one, else of the pixmap. Returns whether the
// screen's colours were converted; false and nothing written without
// pixels or a screen picture.
struct ShownPictures
{
    std::uint32_t* plain = nullptr;
    std::size_t plainWordsPerRow = 0;
    std::uint32_t* screen = nullptr;
    std::size_t screenWordsPerRow = 0;
};
bool MakeShownPictures(const FPixmap& source, const ShownPictures& out, const WarningLimits* warning,
                       WarningCopy* copy, FPixelProc2::FThreadedPixCrew* crew = nullptr);

// Runs `body` over rows 0 to rows - 1 cut into the pixel passes' row bands
// (on the calling thread alone for a small picture, or when no band thread
// can be started). `body` gets a band's first and last row and writes only
// those rows.
void ForRowBands(int rows, const std::function<void(int first, int last)>& body,
                 FPixelProc2::FThreadedPixCrew* crew = nullptr);
} // namespace ReviewOpeningRules
