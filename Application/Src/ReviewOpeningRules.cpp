/*
 * Works out what is needed to open and show an image under review: its setting mode, size and
 * output size, the loupe's crop, whether noise reduction applies, and pixel copies for display.
 * The functions share no state and work from their arguments; unusable sizes and rectangles come
 * back as an empty optional. IntegerValue is the common number reader, behind both the image sides
 * and the ISO test.
 */
#include "ReviewOpeningRules.h"

#include <lcms2.h>

#include <cmath>
#include <limits>

#include "ImageProcLimits.h"
#include "LCMSTransform.h"
#include "PixmapBlt.h"

namespace ReviewOpeningRules
{
int SettingModeFor(int adjustMode)
{
    switch (adjustMode)
    {
    case 1: return kSettingModeAuto;
    case 2: return kSettingModeCustom;
    default: return kSettingModeFile;
    }
}

// Skips leading blanks, takes one sign and stops at the first character that is no digit: " 400x"
// gives 400, while "x400" and an empty text give 0.
long IntegerValue(const std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    {
        negative = text[i] == u'-';
        ++i;
    }
    // Held below the range of a long: a longer run of digits stays there.
    constexpr long kLimit = std::numeric_limits<long>::max() / 10 - 10;
    // With a 32-bit long, kLimit is 214748354, so the largest step is 214748353 * 10 + 9 =
    // 2147483539, still under the maximum of 2147483647. Later digits are then dropped.
    long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (value < kLimit)
            value = value * 10 + (text[i] - u'0');
    return negative ? -value : value;
}

namespace
{
// A missing key gives the default side, but a key that is present with a bad value gives nothing.
// Text without a leading number reads as 0 and is refused that way.
std::optional<long> Side(const FPropList& properties, const char* key)
{
    bool found = false;
    // The result is held by reference and may be this fallback, so it has to outlive the call.
    static const FUnicodeStr kEmpty;
    const FUnicodeStr& text = properties.GetStrPropValue(FUnicodeStr(key), kEmpty, &found);
    if (!found)
        return kDefaultImageSide;
    const long value = IntegerValue(
        std::u16string(reinterpret_cast<const char16_t*>(text.GetUnicodeString()), text.GetLength()));
    // The test for less than 1 comes first, since a negative value would turn into a huge unsigned
    // one in the cast.
    if (value < 1 || !IsImageSideAllowed(static_cast<std::uint64_t>(value)))
        return std::nullopt;
    return value;
}
}

std::optional<ImageSize> ImageSizeFromProperties(const FPropList& properties)
{
    const std::optional<long> width = Side(properties, "COLS");
    const std::optional<long> height = Side(properties, "ROWS");
    if (!width || !height)
        return std::nullopt;
    return ImageSize{static_cast<int>(*width), static_cast<int>(*height)};
}

// The width alone decides. An image of 6000 by 4000 in a view of 1200.7 by 800.2 gives 1200 by
// 800; a view at least as wide as the image gives the full image size.
OutputSize OpeningOutputSize(int imageWidth, int imageHeight, double viewWidth, double viewHeight)
{
    if (viewWidth >= imageWidth)
        return {imageWidth, imageHeight};
    return {static_cast<int>(std::trunc(viewWidth)), static_cast<int>(std::trunc(viewHeight))};
}

// For an image of 100 by 80, a rectangle at (-10, 70) of 30 by 20 gives left 0, top 70, right 20,
// bottom 80. NaN and infinity are refused up front because converting them to int is undefined.
std::optional<Crop> LoupeCrop(FRectF rect, int imageWidth, int imageHeight)
{
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height) || imageWidth < 1 || imageHeight < 1)
        return std::nullopt;
    // Every edge is held inside the image, so a rectangle beside it leaves
    // nothing rather than an inverted crop.
    auto clamp = [](double value, int limit) {
        if (value < 0)
            return 0;
        if (value > limit)
            return limit;
        return static_cast<int>(std::trunc(value));
    };
    Crop crop;
    crop.left = clamp(rect.x, imageWidth);
    crop.top = clamp(rect.y, imageHeight);
    crop.right = clamp(rect.x + rect.width, imageWidth);
    crop.bottom = clamp(rect.y + rect.height, imageHeight);
    // Also refuses a rectangle that lies within a single pixel column or row: edges at 10.2 and
    // 10.9 both truncate to 10.
    if (crop.right <= crop.left || crop.bottom <= crop.top)
        return std::nullopt;
    return crop;
}

// Turns the crop's top-down rows into a rectangle measured from the bottom of the image: with
// height 80, a crop from row 70 to 80 gets y 0 and height 10.
FRectF LoupeImageRect(const Crop& crop, int imageHeight)
{
    return FRectF{double(crop.left), double(imageHeight - crop.bottom), double(crop.right - crop.left),
                  double(crop.bottom - crop.top)};
}

// ISO 399 still disables it and 400 does not. A text that does not start with a number reads as 0,
// so it disables it as well.
bool NoiseReductionDisabled(bool isRawFile, const std::u16string& isoText)
{
    return !isRawFile || IntegerValue(isoText) <= 399;
}

void MakeWarningCopy(const FPixmap& source, int shadowLimit, int highlightLimit, FUiColor shadowColor,
                     FUiColor highlightColor, WarningCopy& copy)
{
    const int cols = source.GetCols();
    const int rows = source.GetRows();
    const int rowBytes = source.GetRowBytes();
    // The old pixmap points into the buffer, which the next line may reallocate, so it has to go
    // first. For the same reason the buffer must stay untouched as long as the new pixmap is in
    // use.
    copy.pixmap.reset();
    copy.buffer.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(std::max(rows, 0)), 0);
    copy.pixmap = std::make_unique<FPixmap_Display>(copy.buffer.data(), cols, rows, rowBytes);
    FRect dst{0, 0, cols, rows};
    FRect src{0, 0, cols, rows};
    PixmapBltWithWarning(copy.pixmap.get(), &dst, const_cast<FPixmap*>(&source), &src, shadowLimit, highlightLimit,
                         shadowColor, highlightColor);
}

// False does not mean that words is empty: without a transform it holds the unconverted colours,
// and for unusable input it holds zeros, or nothing when a side is not positive.
bool ScreenWords(const std::uint8_t* argb, int columns, int rows, std::size_t rowBytes,
                 std::vector<std::uint32_t>& words)
{
    words.assign(static_cast<std::size_t>(std::max(columns, 0)) * static_cast<std::size_t>(std::max(rows, 0)), 0);
    if (argb == nullptr || columns <= 0 || rows <= 0)
        return false;
    const cmsHTRANSFORM transform =
        FPixelProc2::GetLCMSTransform(kColorSpaceAppleRGB, TYPE_ARGB_8, kColorSpaceSRGB, TYPE_ARGB_8);
    // Room for one row, reused for each; input rows may be padded to rowBytes, while the output
    // rows follow each other without gaps.
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(columns) * 4);
    for (int y = 0; y < rows; ++y)
    {
        const std::uint8_t* in = argb + static_cast<std::size_t>(y) * rowBytes;
        const std::uint8_t* colours = in;
        if (transform != nullptr)
        {
            cmsDoTransform(transform, in, converted.data(), static_cast<cmsUInt32Number>(columns));
            colours = converted.data();
        }
        std::uint32_t* out = words.data() + static_cast<std::size_t>(y) * columns;
        for (int x = 0; x < columns; ++x)
        {
            // The transform leaves alpha alone: it comes from the input.
            const std::uint8_t* c = colours + x * 4;
            // The bytes 255, 16, 32, 48 become 0xFF102030, whatever the machine's byte order.
            out[x] = (std::uint32_t{in[x * 4]} << 24) | (std::uint32_t{c[1]} << 16) | (std::uint32_t{c[2]} << 8) |
                     c[3];
        }
    }
    return transform != nullptr;
}
} // namespace ReviewOpeningRules
