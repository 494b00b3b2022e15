/*
 * Holds the rules for opening a picture in review (setting mode, image size, output size, loupe
 * crop, noise reduction) and makes the pixels shown on screen. The rules are plain calculations
 * that answer nullopt for unusable input. The pixel functions split their rows through
 * ForRowBands, whose bands may run on several threads, so buffers are sized before the bands start
 * and each band writes only its own rows. MakeShownPictures combines the warning copy, the plain
 * words and the screen conversion in one pass.
 */
#include "ReviewOpeningRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "DoThreadedPix.h"
#include "FException.h"
#include "FScreenColorConversion.h"

#include "ImageProcLimits.h"
#include "PixmapBlt.h"

namespace ReviewOpeningRules
{
// Values other than 1 and 2, negative ones included, fall back to the file's own setting.
int SettingModeFor(int adjustMode)
{
    switch (adjustMode)
    {
    case 1: return kSettingModeAuto;
    case 2: return kSettingModeCustom;
    default: return kSettingModeFile;
    }
}

// Reads leading blanks, one optional sign and then digits up to the first other character: "
// -12ab" gives -12. Text without digits gives 0, which callers cannot tell from a written zero.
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
    // The limit leaves room for one more digit: a value just below it, times 10 plus 9, still fits
    // a long. Further digits are skipped, but the loop still runs past them.
    long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (value < kLimit)
            value = value * 10 + (text[i] - u'0');
    return negative ? -value : value;
}

namespace
{
// A missing key gives the default side, while a key that is present but unreadable or out of range
// gives nullopt. Text such as "abc" reads as 0 and is therefore refused, not replaced by the
// default.
std::optional<long> Side(const FPropList& properties, const char* key)
{
    bool found = false;
    // Static, so that a reference to the default stays valid after the lookup.
    static const FUnicodeStr kEmpty;
    const FUnicodeStr& text = properties.GetStrPropValue(FUnicodeStr(key), kEmpty, &found);
    if (!found)
        return kDefaultImageSide;
    const long value = IntegerValue(
        std::u16string(reinterpret_cast<const char16_t*>(text.GetUnicodeString()), text.GetLength()));
    // The test for less than 1 comes first because a negative value cast to unsigned would turn
    // into a huge one.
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

// Only the width decides whether the full image size is used. For a 4000 x 3000 image, a 1000 x
// 800 view at ratio 2 gives 2000 x 1600, while a view 2000 wide at that ratio reaches 4000 and
// gives the full image.
OutputSize OpeningOutputSize(int imageWidth, int imageHeight, double viewWidth, double viewHeight, double pixelRatio)
{
    viewWidth *= pixelRatio;
    viewHeight *= pixelRatio;
    if (viewWidth >= imageWidth)
        return {imageWidth, imageHeight};
    return {static_cast<int>(std::trunc(viewWidth)), static_cast<int>(std::trunc(viewHeight))};
}

// Right and bottom are exclusive edges. In an image 100 wide, x -10 with width 50 gives left 0 and
// right 40, while x 120 with width 30 gives 100 for both and so no crop.
std::optional<Crop> LoupeCrop(FRectF rect, int imageWidth, int imageHeight)
{
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height) || imageWidth < 1 || imageHeight < 1)
        return std::nullopt;
    // Every edge is held inside the image, so a rectangle beside it leaves
    // nothing rather than an inverted crop.
    auto clamp = [](double value, int limit) {
        // The limits are tested on the double, before the cast, because converting a double beyond
        // the range of int is undefined.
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
    if (crop.right <= crop.left || crop.bottom <= crop.top)
        return std::nullopt;
    return crop;
}

// Turns the crop's top-down rows into a rectangle measured from the image's bottom edge: with
// height 100, top 10 and bottom 30 give y 70 and height 20.
FRectF LoupeImageRect(const Crop& crop, int imageHeight)
{
    return FRectF{double(crop.left), double(imageHeight - crop.bottom), double(crop.right - crop.left),
                  double(crop.bottom - crop.top)};
}

// A raw file needs an ISO of 400 or more to keep noise reduction; empty text reads as 0 and
// disables it.
bool NoiseReductionDisabled(bool isRawFile, const std::u16string& isoText)
{
    return !isRawFile || IntegerValue(isoText) <= 399;
}

namespace
{
// The rows first .. last of the display bytes as 0xAARRGGBB words.
void PlainRows(const std::uint8_t* argb, int columns, int first, int last, std::size_t rowBytes, std::uint32_t* out,
               std::size_t outWordsPerRow)
{
    for (int y = first; y <= last; ++y)
    {
        // Rows are addressed by their absolute number, so bands share the same base pointers
        // without overlapping.
        const std::uint8_t* in = argb + static_cast<std::size_t>(y) * rowBytes;
        std::uint32_t* row = out + static_cast<std::size_t>(y) * outWordsPerRow;
        for (int x = 0; x < columns; ++x, in += 4)
            row[x] = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
    }
}

// Sizes the copy's buffer for the source and points its pixmap into it.
FPixmap* PrepareWarningCopy(const FPixmap& source, WarningCopy& copy)
{
    const int cols = source.GetCols();
    const int rows = source.GetRows();
    const int rowBytes = source.GetRowBytes();
    // The old pixmap points into the buffer, which may move when resized, so it goes first.
    copy.pixmap.reset();
    // Every pixel is painted afterwards: a buffer of packed rows is reused
    // as it is (its new part starts at 0); one with padding at the rows'
    // ends starts at 0 whole.
    const std::size_t size = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(std::max(rows, 0));
    if (rowBytes == cols * 4)
        copy.buffer.resize(size);
    else
        copy.buffer.assign(size, 0);
    copy.pixmap = std::make_unique<FPixmap_Display>(copy.buffer.data(), cols, rows, rowBytes);
    return copy.pixmap.get();
}

void WarningRows(FPixmap* destination, const FPixmap& source, int first, int last, const WarningLimits& limits)
{
    // The rectangle's lower edge is exclusive, hence last + 1 for an inclusive last row.
    FRect dst{0, first, source.GetCols(), last + 1};
    FRect src{0, first, source.GetCols(), last + 1};
    PixmapBltWithWarning(destination, &dst, const_cast<FPixmap*>(&source), &src, limits.shadowLimit,
                         limits.highlightLimit, limits.shadowColor, limits.highlightColor);
}
} // namespace

void MakeWarningCopy(const FPixmap& source, int shadowLimit, int highlightLimit, FUiColor shadowColor,
                     FUiColor highlightColor, WarningCopy& copy, FPixelProc2::FThreadedPixCrew* crew)
{
    // Must come before the bands, since it may reallocate the buffer they write into.
    FPixmap* destination = PrepareWarningCopy(source, copy);
    const WarningLimits limits{shadowLimit, highlightLimit, shadowColor, highlightColor};
    ForRowBands(source.GetRows(), [&](int first, int last) { WarningRows(destination, source, first, last, limits); },
                crew);
}

// False means either that nothing was drawn because of unusable arguments or that the conversion
// reports it changes nothing; in the second case the output is still filled.
bool ScreenPixels(const std::uint8_t* argb, int columns, int rows, std::size_t rowBytes, std::uint32_t* out,
                  std::size_t outWordsPerRow, FPixelProc2::FThreadedPixCrew* crew)
{
    if (argb == nullptr || out == nullptr || columns <= 0 || rows <= 0)
        return false;
    const FScreenColorConversion conversion = FScreenColorConversion::AppleRGBToSRGB();
    ForRowBands(rows, [&](int first, int last) {
        conversion.ConvertRows(argb, columns, first, last, rowBytes, out, outWordsPerRow);
    }, crew);
    return conversion.Converts();
}

bool ScreenWords(const std::uint8_t* argb, int columns, int rows, std::size_t rowBytes,
                 std::vector<std::uint32_t>& words)
{
    // Negative sides count as 0, giving an empty vector that ScreenPixels then refuses. The rows
    // are packed, so one output row is exactly columns words.
    words.assign(static_cast<std::size_t>(std::max(columns, 0)) * static_cast<std::size_t>(std::max(rows, 0)), 0);
    return ScreenPixels(argb, columns, rows, rowBytes, words.data(), static_cast<std::size_t>(std::max(columns, 0)));
}

void PlainPixels(const std::uint8_t* argb, int columns, int rows, std::size_t rowBytes, std::uint32_t* out,
                 std::size_t outWordsPerRow, FPixelProc2::FThreadedPixCrew* crew)
{
    if (argb == nullptr || out == nullptr || columns <= 0 || rows <= 0)
        return;
    ForRowBands(rows, [&](int first, int last) { PlainRows(argb, columns, first, last, rowBytes, out, outWordsPerRow); },
                crew);
}

// The plain picture is made from the untouched source, and only the screen picture shows the
// warning colours. Warnings need both limits and a copy; with either one null the screen picture
// comes from the source too.
bool MakeShownPictures(const FPixmap& source, const ShownPictures& out, const WarningLimits* warning,
                       WarningCopy* copy, FPixelProc2::FThreadedPixCrew* crew)
{
    const int columns = source.GetCols();
    const int rows = source.GetRows();
    const auto* argb = static_cast<const std::uint8_t*>(source.GetBuffer());
    if (argb == nullptr || out.screen == nullptr || columns <= 0 || rows <= 0)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(source.GetRowBytes());
    FPixmap* warned = warning != nullptr && copy != nullptr ? PrepareWarningCopy(source, *copy) : nullptr;
    const auto* shown = warned != nullptr ? static_cast<const std::uint8_t*>(warned->GetBuffer()) : argb;
    const FScreenColorConversion conversion = FScreenColorConversion::AppleRGBToSRGB();
    // Each band makes its rows of every picture while they are in the cache.
    ForRowBands(rows, [&](int first, int last) {
        if (out.plain != nullptr)
            PlainRows(argb, columns, first, last, rowBytes, out.plain, out.plainWordsPerRow);
        // Must precede the conversion below, which reads these same rows from the copy.
        if (warned != nullptr)
            WarningRows(warned, source, first, last, *warning);
        conversion.ConvertRows(shown, columns, first, last, rowBytes, out.screen, out.screenWordsPerRow);
    }, crew);
    return conversion.Converts();
}

// Calls body with inclusive row ranges, possibly from several threads at once, so body must write
// nothing outside its rows.
void ForRowBands(int rows, const std::function<void(int first, int last)>& body,
                 FPixelProc2::FThreadedPixCrew* crew)
{
    if (rows <= 0)
        return;
    // Small pictures are not worth the threads.
    constexpr int kRowsPerBandAtLeast = 64;
    // 127 rows stay in one band, 128 give two, and 1000 give 15 unless kThreadedPixBands is lower.
    const unsigned int bands = rows >= 2 * kRowsPerBandAtLeast
                                   ? std::min(FPixelProc2::kThreadedPixBands,
                                              static_cast<unsigned int>(rows / kRowsPerBandAtLeast))
                                   : 1u;
    if (bands <= 1)
    {
        body(0, rows - 1);
        return;
    }
    // Captures nothing, so it can be passed as a plain function; the work travels through m_pArg1
    // instead.
    auto band = [](FThreadedPixBand* record) {
        const auto& work = *static_cast<const std::function<void(int, int)>*>(record->m_pArg1);
        work(static_cast<int>(record->m_uiFirstRow), static_cast<int>(record->m_uiLastRow));
    };
    try
    {
        auto* arg = const_cast<std::function<void(int, int)>*>(&body);
        if (crew != nullptr)
            crew->Run(band, arg, nullptr, static_cast<unsigned int>(rows), nullptr, bands);
        else
            FPixelProc2::DoThreadedPix(band, arg, nullptr, static_cast<unsigned int>(rows), nullptr, bands);
    }
    catch (const FException&)
    {
        // A band thread could not be started: the rows are done here (every
        // band writes its own rows from unchanged input, so a band done
        // twice gives the same result).
        body(0, rows - 1);
    }
}
} // namespace ReviewOpeningRules
