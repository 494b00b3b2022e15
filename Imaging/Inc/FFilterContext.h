// Renders a region of a filter image into rows of pixels in an output colour
// space, cutting the rows into bands that run on threads (as the pixel
// passes do). Pixels of the region outside the image's extent are
// transparent.
//
// 8-bit sRGB pictures rendered into sRGB in ARGB8 or BGRA8 take quick
// roads: stored pixels only change places (alpha premultiplied), and filter
// images that give 8-bit rows (FFilterRowImage::MakeReader8) skip the
// linear pass.
//
// Formats:
// - ARGB8: 4 bytes a pixel, alpha, red, green, blue; alpha premultiplied.
// - BGRA8: the same as 32-bit words 0xAARRGGBB on this little-endian host
//   (bytes blue, green, red, alpha), as the window toolkit draws them.
// - RGB16: 3 components of 16 bits (native byte order), no alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "DoThreadedPix.h"
#include "FFilterImage.h"
#include "FGeometryF.h"
#include "FImagingColorSpace.h"

class FFilterContext
{
public:
    enum class Format
    {
        kARGB8,
        kBGRA8,
        kRGB16,
    };

    // Called once per rendered row, on the thread of the row's band, after
    // the row has been written: the band (0 .. BandCount − 1), the row
    // counted from the top of the output, and its pixels. Bands run at once;
    // the rows of one band come in order.
    using RowHook = std::function<void(unsigned int band, int row, std::uint8_t* pixels)>;

    // Whether the band threads are started for each rendering, or kept
    // between renderings (for many short renderings: a frame 30 times a
    // second), until the context and its copies are destroyed.
    enum class BandThreads
    {
        kPerRendering,
        kKept,
    };

    // A context whose renderings are in `output`, cut into `bands` bands.
    explicit FFilterContext(std::shared_ptr<const FImagingColorSpace> output, unsigned int bands = 8,
                            BandThreads threads = BandThreads::kPerRendering);

    const std::shared_ptr<const FImagingColorSpace>& OutputSpace() const { return m_pOutput; }
    static std::size_t BytesPerPixel(Format format) { return format == Format::kRGB16 ? 6 : 4; }
    // The bands of a rendering of `rows` rows.
    unsigned int BandCount(int rows) const;

    // Renders `region` of `image` (its corners rounded to whole numbers)
    // into `out`: region width × height pixels in rows `rowBytes` apart, the
    // top row first. False, with nothing written, when the region is empty,
    // the rows too short, or no transform can be made; throws only what the
    // row hook throws.
    bool Render(const FFilterImage& image, const FRectF& region, Format format, void* out, std::size_t rowBytes,
                const RowHook& hook = {}) const;

private:
    std::shared_ptr<const FImagingColorSpace> m_pOutput;
    unsigned int m_uiBands;
    // The kept threads, shared by copies (one rendering at a time runs on them).
    std::shared_ptr<FPixelProc2::FThreadedPixCrew> m_pCrew;
};
