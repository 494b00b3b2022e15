/*
 * Places an image in the view and converts mouse positions into image pixels for the loupe, the
 * colour readout and the gray point. ImageLayout comes first: its rectangle and its scale, in
 * image pixels per view point, are what the other position functions work from. Those that return
 * an optional, and the readout, test the layout and give nothing or a default colour when it is
 * not valid. The rest decide warnings, marker colour, cursor and menu state from plain values. No
 * state is kept between calls.
 */
#include "ReviewImageViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ReviewImageViewGeometry
{
namespace
{
// Ratios outside 1 to 8 are pulled to the nearer end, which also keeps LoupeSide from dividing by
// zero.
int ClampRatio(int ratio)
{
    return std::clamp(ratio, 1, 8);
}
} // namespace

// The side that needs the stronger reduction fills the room and sets the scale for both axes. An
// image of 6000 by 4000 in bounds of 1000 by 1000 without offset gives sx 6 and sy 4, so it is
// drawn 1000 wide and 666.7 high at scale 6, and scaling mode 0 puts it 166.7 from the edge.
Layout ImageLayout(FSizeF image, FRectF bounds, FPointF offset, int scalingMode)
{
    Layout layout;
    const double w = image.width, h = image.height;
    const double aw = bounds.width - offset.x, ah = bounds.height - offset.y;
    // Written as negated comparisons so that NaN is refused together with zero and negative sizes,
    // before anything is divided.
    if (!(w > 0.0) || !(h > 0.0) || !(aw > 0.0) || !(ah > 0.0))
        return layout;
    const double sx = w / aw, sy = h / ah;
    if (sx > sy)
    {
        const double drawnHeight = h / sx;
        const double bottom = scalingMode != 0 ? bounds.y + offset.y : bounds.y + (bounds.height - drawnHeight) / 2.0;
        layout.drRect = FRectF{bounds.x + offset.x, bottom, aw, drawnHeight};
        layout.scale = sx;
    }
    else
    {
        const double drawnWidth = w / sy;
        const double left = scalingMode != 0 ? bounds.x + offset.x : bounds.x + (bounds.width - drawnWidth) / 2.0;
        layout.drRect = FRectF{left, bounds.y + offset.y, drawnWidth, ah};
        layout.scale = sy;
    }
    return layout;
}

FRectF LoupeRect(FPointF mouse)
{
    return FRectF{mouse.x - kLoupeSize / 2.0, mouse.y - kLoupeSize / 2.0, kLoupeSize, kLoupeSize};
}

// Side of the square of image pixels that fills the loupe. Doubling the ratio halves it; a display
// with twice the pixels per point doubles it.
double LoupeSide(int ratio, double pixelRatio)
{
    return kLoupeSize * pixelRatio / ClampRatio(ratio);
}

// The square is centred on the image pixel under the mouse and is not cut at the image's edges, so
// its origin can be negative.
FRectF JTLoupeSource(FPointF mouse, const Layout& layout, int ratio, double pixelRatio)
{
    const double side = LoupeSide(ratio, pixelRatio), half = side / 2.0;
    const FRectF& dr = layout.drRect;
    return FRectF{layout.scale * (mouse.x - dr.x) - half, layout.scale * (mouse.y - dr.y) - half, side, side};
}

FRectF JTWarningLoupeDestination(FPointF mouse, const Layout& layout, FSizeF image, int ratio, double pixelRatio)
{
    // Points per image pixel in the loupe.
    const double magnified = ClampRatio(ratio) / pixelRatio;
    // With this factor the pixel under the mouse stays under the mouse. At scale 6, ratio 1 and
    // pixel ratio 2, magnified is 0.5 and k is 3: 100 points into the image lies pixel 600, which
    // is drawn 300 points from an origin set 300 points before the mouse.
    const double k = layout.scale * magnified;
    const FRectF& dr = layout.drRect;
    return FRectF{mouse.x - (mouse.x - dr.x) * k, mouse.y - (mouse.y - dr.y) * k, image.width * magnified,
                  image.height * magnified};
}

FRectF RawLoupeSource(FPointF mouse, const Layout& layout, FSizeF image, double fullWidth, int ratio,
                      double pixelRatio)
{
    const double side = LoupeSide(ratio, pixelRatio);
    // When the image is a reduced one, the square shrinks with it so that the loupe shows the same
    // part of the picture. An image 3000 wide of a full 6000 gives 0.5.
    const double f = image.width < fullWidth && fullWidth > 0.0 ? image.width / fullWidth : 1.0;
    const double s1 = side * f;
    const FRectF& dr = layout.drRect;
    return FRectF{layout.scale * (mouse.x - dr.x) - s1 / 2.0, layout.scale * (mouse.y - dr.y) - s1 / 2.0, s1, s1};
}

std::optional<LoupeDraw> RawFullResolutionLoupe(FPointF mouse, const Layout& layout, double fullWidth,
                                                double frameWidth, FRectF loupeImageRect, FSizeF loupeImageSize,
                                                int ratio, double pixelRatio)
{
    if (!layout.Valid() || !(fullWidth > frameWidth) || !(fullWidth > 0.0))
        return std::nullopt;
    const int r = ClampRatio(ratio);
    const double side = LoupeSide(r, pixelRatio), half = side / 2.0;
    // Points per full-size pixel in the loupe.
    const double magnified = r / pixelRatio;
    const FRectF& dr = layout.drRect;
    // Points per full-size pixel; dividing by it turns a distance in the view into full-size
    // pixels. Subtracting the origin of loupeImageRect then makes the position relative to the
    // loupe image.
    const double k = dr.width / fullWidth;
    LoupeDraw draw;
    draw.source = FRectF{(mouse.x - dr.x) / k - half - loupeImageRect.x, (mouse.y - dr.y) / k - half - loupeImageRect.y,
                         side, side};
    draw.destination = LoupeRect(mouse);
    // A loupe image cut at the image's edge is drawn at its own size, on
    // the side of the edge.
    if (loupeImageSize.width <= side - 1.0)
    {
        draw.destination.width = std::min(kLoupeSize, loupeImageSize.width * magnified);
        // In the left half of the image it is the left part that is missing, so the drawing moves
        // right by the missing width. With 50 pixels missing at one point per pixel, it moves 50
        // points.
        if (mouse.x < dr.MidX())
            draw.destination.x += (side - loupeImageSize.width) * magnified;
    }
    if (loupeImageSize.height <= side - 1.0)
    {
        draw.destination.height = std::min(kLoupeSize, loupeImageSize.height * magnified);
        if (mouse.y < dr.MidY())
            draw.destination.y += (side - loupeImageSize.height) * magnified;
    }
    return draw;
}

std::optional<FRectF> LoupeRequestRect(FPointF mouse, const Layout& layout, FSizeF image, double fullWidth, int ratio,
                                       double pixelRatio)
{
    if (!layout.Valid() || !(image.width > 0.0) || !(fullWidth > 0.0))
        return std::nullopt;
    // Full-size pixels per view point. Scale 2 on an image 1500 wide of a full 6000 gives 2 / 0.25
    // = 8.
    const double f = layout.scale / (image.width / fullWidth);
    // Twice the loupe's side is asked for, which leaves half a side to spare in each direction
    // around the mouse. The vertical position is counted from the opposite edge of the drawn
    // image.
    const double side2 = 2.0 * LoupeSide(ratio, pixelRatio);
    const FRectF& dr = layout.drRect;
    return FRectF{f * (mouse.x - dr.x) - side2 / 2.0, f * (dr.height - (mouse.y - dr.y)) - side2 / 2.0, side2, side2};
}

// Runs the readout with a reader that only counts, so the number follows the same edge rules as
// the colour.
int ReadoutSampleCount(FPointF mouse, const Layout& layout, FSizeF image)
{
    int count = 0;
    ReadoutColour(mouse, layout, image, [&](int, int) {
        ++count;
        return Rgb{};
    });
    return count;
}

Rgb ReadoutColour(FPointF mouse, const Layout& layout, FSizeF image, const SampleReader& read)
{
    if (!layout.Valid())
        return Rgb{};
    const double w = image.width, h = image.height;
    const double cx = layout.scale * (mouse.x - layout.drRect.x);
    const double cy = layout.scale * (mouse.y - layout.drRect.y);
    long sum[3] = {0, 0, 0};
    int count = 0;
    for (int dy = -2; dy <= 2; ++dy)
    {
        // Rows are counted from the opposite edge. With h 4000 and cy 0, the five steps give 4002,
        // 4001, 4000, 3999 and 3998, of which only the last two are inside and read.
        const double row = std::trunc(h - (cy + dy));
        if (!(row >= 0.0) || !(row < h))
            continue;
        for (int dx = -2; dx <= 2; ++dx)
        {
            const double column = std::trunc(cx + dx);
            if (!(column >= 0.0) || !(column < w))
                continue;
            const Rgb sample = read(static_cast<int>(column), static_cast<int>(row));
            sum[0] += sample.r;
            sum[1] += sample.g;
            sum[2] += sample.b;
            ++count;
        }
    }
    if (count == 0)
        return Rgb{};
    // The average is over the samples really read, so pixels beyond an edge do not darken it.
    // Integer division drops the fraction.
    auto average = [&](long total) { return std::clamp(static_cast<int>(total / count), 0, 255); };
    return Rgb{average(sum[0]), average(sum[1]), average(sum[2])};
}

bool MarkerIsBlack(Rgb colour)
{
    // The brightest channel decides: 102 is exactly 0.4 and not enough, 103 is.
    return std::max({colour.r, colour.g, colour.b}) / 255.0 > 0.4;
}

std::array<FRectF, 3> ReadoutRects(FPointF mouse, FRectF visible)
{
    // The three boxes are 90 points wide together and normally reach 75 points past the mouse;
    // nearer than that to the right edge they start further left.
    const double tx = mouse.x > visible.x + visible.width - 75.0 ? mouse.x - 70.0 : mouse.x - 15.0;
    const double ty = visible.y + 75.0 > mouse.y ? mouse.y + 52.0 : mouse.y - 75.0;
    return {FRectF{tx, ty, 30, 20}, FRectF{tx + 30, ty, 30, 20}, FRectF{tx + 60, ty, 30, 20}};
}

std::string ReadoutText(int value)
{
    char text[16];
    // Pads with zeros to three digits, so 7 becomes 007.
    std::snprintf(text, sizeof(text), "%.3d", value);
    return text;
}

std::optional<FPointF> GrayPointPick(FPointF mouse, const Layout& layout, FSizeF image, bool raw, double fullWidth)
{
    if (!layout.Valid() || !(image.width > 0.0) || !(image.height > 0.0))
        return std::nullopt;
    const FRectF& dr = layout.drRect;
    const double dx = mouse.x - dr.x, dy = mouse.y - dr.y;
    // The vertical coordinate is turned round. For raw images both axes are then scaled by the
    // width ratio, so the point is in full-size pixels.
    FPointF point{dx * image.width / dr.width, image.height - dy * image.height / dr.height};
    if (raw && fullWidth > 0.0)
    {
        const double k = fullWidth / image.width;
        point.x *= k;
        point.y *= k;
    }
    return point;
}

std::optional<std::array<double, 3>> GrayPointColour(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8)
{
    // Each channel is a divisor below, so a zero in one of them leaves no gains.
    if (r8 == 0 || g8 == 0 || b8 == 0)
        return std::nullopt;
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double l = 0.3 * r + 0.55 * g + 0.15 * b;
    std::array<double, 3> gains{l / r, l / g, l / b};
    // Dividing by the largest gain makes that one 1 and the others smaller. The colour 200, 100,
    // 50 gives gains of 0.6125, 1.225 and 2.45, which become 0.25, 0.5 and 1.
    const double largest = std::max({gains[0], gains[1], gains[2]});
    for (double& gain : gains)
        gain /= largest;
    return gains;
}

Warning WarningOf(int r, int g, int b, int highlightLimit, int shadowLimit)
{
    // One channel at the limit is enough, and this is tested first, so a saturated colour of low
    // luminance counts as highlight, not shadow.
    if (r >= highlightLimit || g >= highlightLimit || b >= highlightLimit)
        return Warning::Highlight;
    if (Luminance(r, g, b) <= shadowLimit)
        return Warning::Shadow;
    return Warning::None;
}

Cursor DocumentCursor(bool grayPointMode, bool onImage, bool safeSize, bool scrollersHidden, bool needDrawLoupe)
{
    Cursor cursor;
    if (grayPointMode)
        cursor = onImage ? Cursor::EyeDrop : Cursor::Arrow;
    else
    {
        cursor = scrollersHidden ? Cursor::Arrow : Cursor::OpenHand;
        if (needDrawLoupe)
            cursor = Cursor::Clear;
    }
    // Comes last because it overrides the choices above, the hidden cursor of the loupe included.
    if (onImage && !safeSize)
        cursor = Cursor::Arrow;
    return cursor;
}

MenuState ContextMenu(bool safeSize, bool raw, bool marked, bool locked)
{
    MenuState state;
    // The entries go by position, so their order must stay that of the menu's items. Only the
    // fourth depends on the image being raw.
    state.enabled = {safeSize, safeSize, true, raw, true, true};
    state.markTitleKey = marked ? "ReviewMenu_UnMark" : "ReviewMenu_Mark";
    state.lockTitleKey = locked ? "ReviewMenu_UnLock" : "ReviewMenu_Lock";
    return state;
}
} // namespace ReviewImageViewGeometry
