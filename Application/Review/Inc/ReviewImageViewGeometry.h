// The arithmetic of the review window's image view, apart from the widget:
// where the image is drawn, what the loupe shows, where its colour readout
// goes and what it reads, which image point a gray-point click picks, the
// clipping warning of a pixel, the cursor and the context menu's state.
//
// Coordinates are the view's, y up (origin at the bottom-left corner);
// image rectangles are in image pixels with y up too, unless a name says
// "from the top". No Qt here: the widget flips once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "FGeometryF.h"

namespace ReviewImageViewGeometry
{
// The loupe's square, in points.
inline constexpr double kLoupeSize = 150.0;
// Images smaller than this in either direction get no loupe, no turns and
// no automatic modes.
inline constexpr int kSafeImageSize = 100;

// Where an image is drawn: `drRect`, and `scale`, image pixels per view
// point. An image or an area without size gives an empty rectangle and
// scale 0, which nothing divides by.
struct Layout
{
    FRectF drRect;
    double scale = 0.0;
    bool Valid() const { return !drRect.IsEmpty() && scale > 0.0; }
};

// The image of w × h pixels in the view's bounds, keeping `offset` free
// left of and below it; centred on the free axis when `scalingMode` is 0,
// else placed at the offset.
Layout ImageLayout(FSizeF image, FRectF bounds, FPointF offset, int scalingMode);

// The loupe square around the mouse.
FRectF LoupeRect(FPointF mouse);
// The loupe magnifies by `ratio` (1 to 8; others clamp) in the screen's
// pixels: at 1 an image pixel is a device pixel. `pixelRatio` is the
// screen's device pixels to a point (1 where a point is a pixel).

// The image pixels the loupe shows across.
double LoupeSide(int ratio, double pixelRatio = 1.0);

// JPEG/TIFF: the image rectangle drawn into the loupe square.
FRectF JTLoupeSource(FPointF mouse, const Layout& layout, int ratio, double pixelRatio = 1.0);
// JPEG/TIFF with the warning shown: where the whole warning image of w × h
// pixels is drawn (clipped to the loupe square) so that the pixel under the
// mouse stays under it.
FRectF JTWarningLoupeDestination(FPointF mouse, const Layout& layout, FSizeF image, int ratio,
                                 double pixelRatio = 1.0);

// Raw: the rectangle of the shown image (w × h pixels of a full width
// `fullWidth`) drawn into the loupe, so that the magnification counts
// full-size pixels.
FRectF RawLoupeSource(FPointF mouse, const Layout& layout, FSizeF image, double fullWidth, int ratio,
                      double pixelRatio = 1.0);

// Raw: the full-resolution loupe image over the magnified one: its source
// rectangle and the destination; none when the full width is not larger
// than the view's frame or nothing is drawn.
struct LoupeDraw
{
    FRectF source;
    FRectF destination;
};
std::optional<LoupeDraw> RawFullResolutionLoupe(FPointF mouse, const Layout& layout, double fullWidth,
                                                double frameWidth, FRectF loupeImageRect, FSizeF loupeImageSize,
                                                int ratio, double pixelRatio = 1.0);

// Raw: the region of the full-size image (pixels, from the top-left corner)
// to ask for as the full-resolution loupe image: twice the loupe's side
// around the mouse.
std::optional<FRectF> LoupeRequestRect(FPointF mouse, const Layout& layout, FSizeF image, double fullWidth, int ratio,
                                       double pixelRatio = 1.0);

// Colour readout: the 5 × 5 samples around the pixel under the mouse,
// those inside the image averaged (each channel truncated); black when none.
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};
// Reads the pixel at `column`, `rowFromTop` (always inside the image).
using SampleReader = std::function<Rgb(int column, int rowFromTop)>;
Rgb ReadoutColour(FPointF mouse, const Layout& layout, FSizeF image, const SampleReader& read);
// How many samples lie inside the image.
int ReadoutSampleCount(FPointF mouse, const Layout& layout, FSizeF image);
// The marker around the mouse is black on a colour brighter than 0.4.
bool MarkerIsBlack(Rgb colour);
// The three readout texts' rectangles (red, green, blue), 30 × 20 points
// each, moved left near the right edge and above the mouse near the bottom
// of the visible image `visible`.
std::array<FRectF, 3> ReadoutRects(FPointF mouse, FRectF visible);
// A channel as the readout writes it: three digits with leading zeros.
std::string ReadoutText(int value);

// Gray-point pick: the image point under the mouse (row from the top); for
// a raw image in full-size pixels. None off the drawn image.
std::optional<FPointF> GrayPointPick(FPointF mouse, const Layout& layout, FSizeF image, bool raw, double fullWidth);
// The white point of a picked pixel: the gains that make it neutral,
// divided by the largest. None when a channel is 0 (no finite gain).
std::optional<std::array<double, 3>> GrayPointColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Luminance of the histograms and the warning, halves rounded up.
inline int Luminance(int r, int g, int b)
{
    return (30 * r + 55 * g + 15 * b + 50) / 100;
}
enum class Warning
{
    None,
    Shadow,
    Highlight,
};
// A pixel at or below the shadow limit is shadow, one with a channel at or
// above the highlight limit highlight (which wins).
Warning WarningOf(int r, int g, int b, int highlightLimit, int shadowLimit);

enum class Cursor
{
    Arrow,
    OpenHand,
    Clear,
    EyeDrop,
};
Cursor DocumentCursor(bool grayPointMode, bool onImage, bool safeSize, bool scrollersHidden, bool needDrawLoupe);

// The context menu: items 0 to 5 enabled, and the string keys of the titles
// of items 3 (mark) and 4 (lock).
struct MenuState
{
    std::array<bool, 6> enabled{};
    std::string markTitleKey;
    std::string lockTitleKey;
};
MenuState ContextMenu(bool safeSize, bool raw, bool marked, bool locked);
} // namespace ReviewImageViewGeometry
