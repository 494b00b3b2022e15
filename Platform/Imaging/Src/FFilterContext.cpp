/*
 * Renders a region of a filter image into the caller's memory as 8-bit ARGB or BGRA or as 16-bit
 * RGB, converting colour through a Little CMS transform. Render rounds and checks the region,
 * picks the transform and fills one Job; RenderBand then works through the rows of each band from
 * that Job. Images with stored pixels feed the transform directly, others are read row by row as
 * floats and turned into 16-bit words first. Image rows count upwards while output rows run from
 * the top down.
 */
#include "FFilterContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DoThreadedPix.h"

namespace
{
// What the bands share. It lives on Render's stack and RenderBand only reads it, so it has to
// outlast every band.
struct Job
{
    const FFilterImage* image = nullptr;
    const FFilterImage::Pixels* pixels = nullptr;  // the fast road: stored pixels
    cmsHTRANSFORM transform = nullptr;
    FFilterContext::Format format = FFilterContext::Format::kARGB8;
    bool sourceAlpha = false;  // the transform copies an alpha channel
    long x0 = 0;
    long yTop = 0;  // y-up row of the first output row
    int columns = 0;
    int rows = 0;
    std::uint8_t* out = nullptr;
    std::size_t rowBytes = 0;
    unsigned int threads = 1;
    const FFilterContext::RowHook* hook = nullptr;
};

// Alpha at 255, or premultiplied into the colour when the source has one.
void FinishAlpha(std::uint8_t* row, int count, FFilterContext::Format format, bool sourceAlpha)
{
    if (format == FFilterContext::Format::kRGB16)
        return;
    const int alphaIndex = format == FFilterContext::Format::kARGB8 ? 0 : 3;
    const int colourFirst = format == FFilterContext::Format::kARGB8 ? 1 : 0;
    for (int i = 0; i < count; ++i)
    {
        std::uint8_t* p = row + i * 4;
        if (!sourceAlpha)
        {
            p[alphaIndex] = 255;
            continue;
        }
        // Rounds to nearest: a colour of 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha
        // 255 would change nothing and is skipped.
        const unsigned a = p[alphaIndex];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            p[colourFirst + c] = static_cast<std::uint8_t>((p[colourFirst + c] * a + 127) / 255);
    }
}

// Recovers a band's number from its first row, assuming rows / threads rows per band with the
// remainder in the last. Ten rows on 4 threads make bands starting at 0, 2, 4 and 6, hence 0 to 3.
// With no more rows than threads the first row is itself the number. This must agree with how
// DoThreadedPix splits the rows.
unsigned int BandIndex(const Job& job, unsigned int firstRow)
{
    const unsigned int rows = static_cast<unsigned int>(job.rows);
    if (rows <= job.threads)
        return firstRow;
    return std::min(firstRow / (rows / job.threads), job.threads - 1);
}

void RenderBand(FThreadedPixBand* band)
{
    const Job& job = *static_cast<const Job*>(band->m_pArg1);
    const unsigned int bandIndex = BandIndex(job, band->m_uiFirstRow);
    const std::size_t bpp = FFilterContext::BytesPerPixel(job.format);
    std::vector<float> floats;
    std::vector<std::uint16_t> words;
    for (unsigned int r = band->m_uiFirstRow; r <= band->m_uiLastRow; ++r)
    {
        std::uint8_t* row = job.out + job.rowBytes * r;
        // Columns and rows outside the stored picture are never written afterwards, so they stay
        // zero: transparent, or black in RGB.
        std::memset(row, 0, bpp * static_cast<std::size_t>(job.columns));
        const long y = job.yTop - static_cast<long>(r);
        if (job.pixels != nullptr)
        {
            const FFilterImage::Pixels& pixels = *job.pixels;
            if (y >= 0 && y < pixels.rows)
            {
                // Clips the row to the picture. With x0 = -5, 20 columns and a picture 10 wide,
                // pixels 0 to 9 are copied and land 5 pixels into the output row.
                const long first = std::max<long>(job.x0, 0);
                const long end = std::min<long>(job.x0 + job.columns, pixels.columns);
                if (end > first)
                {
                    const std::size_t sourcePixel =
                        static_cast<std::size_t>(pixels.channels) * (pixels.depth == FFilterImage::Depth::k8 ? 1 : 2);
                    // Stored rows start at the top, so y is flipped: in a picture of 100 rows, y =
                    // 99 is stored row 0.
                    const std::uint8_t* source = pixels.Row(pixels.rows - 1 - static_cast<int>(y)) + first * sourcePixel;
                    std::uint8_t* target = row + (first - job.x0) * bpp;
                    cmsDoTransform(job.transform, source, target, static_cast<cmsUInt32Number>(end - first));
                    FinishAlpha(target, static_cast<int>(end - first), job.format, job.sourceAlpha);
                }
            }
        }
        else
        {
            // The size is the same for every row, so the scratch vectors allocate on the band's
            // first row only. Being local, they are not shared between bands.
            floats.resize(static_cast<std::size_t>(job.columns) * 4);
            words.resize(floats.size());
            job.image->ReadRow(job.x0, y, job.columns, floats.data());
            for (std::size_t i = 0; i < floats.size(); ++i)
            {
                // Values outside 0 .. 1 are cut off here, because the transform takes 16-bit
                // integers.
                const float v = std::clamp(floats[i], 0.0f, 1.0f);
                words[i] = static_cast<std::uint16_t>(std::lround(v * 65535.0f));
            }
            cmsDoTransform(job.transform, words.data(), row, static_cast<cmsUInt32Number>(job.columns));
            FinishAlpha(row, job.columns, job.format, true);
        }
        // The hook gets the row in its final form, after conversion and alpha, along with the band
        // number, so it can keep separate state for each band.
        if (job.hook != nullptr && *job.hook)
            (*job.hook)(bandIndex, static_cast<int>(r), row);
    }
}

cmsUInt32Number OutputFormat(FFilterContext::Format format)
{
    switch (format)
    {
    case FFilterContext::Format::kARGB8:
        return TYPE_ARGB_8;
    case FFilterContext::Format::kBGRA8:
        return TYPE_BGRA_8;
    case FFilterContext::Format::kRGB16:
        // Leaves the switch so that the return below also covers a value outside the enumeration.
        break;
    }
    return TYPE_RGB_16;
}
} // namespace

FFilterContext::FFilterContext(std::shared_ptr<const FImagingColorSpace> output, unsigned int bands)
    : m_pOutput(std::move(output)), m_uiBands(std::max(bands, 1u))
{
}

unsigned int FFilterContext::BandCount(int rows) const
{
    if (rows <= 0)
        return 0;
    return FPixelProc2::CountThreadedPixBands(static_cast<unsigned int>(rows), m_uiBands);
}

bool FFilterContext::Render(const FFilterImage& image, const FRectF& region, Format format, void* out,
                            std::size_t rowBytes, const RowHook& hook) const
{
    if (!m_pOutput || !image.ColorSpace() || out == nullptr)
        return false;
    // The edges are rounded, not the size, so regions that share an edge meet without gap or
    // overlap. For x = 0.4 and width 10.2 the edges are 0 and 11, which makes 11 columns.
    const double left = std::round(region.x);
    const double bottom = std::round(region.y);
    const double right = std::round(region.x + region.width);
    const double top = std::round(region.y + region.height);
    // The negated comparisons also reject NaN, and the 1e9 limit keeps columns and rows within an
    // int.
    if (!(right - left >= 1.0) || !(top - bottom >= 1.0) || right - left > 1e9 || top - bottom > 1e9 ||
        std::fabs(left) > 1e15 || std::fabs(bottom) > 1e15)
        return false;
    Job job;
    job.image = &image;
    job.format = format;
    job.x0 = static_cast<long>(left);
    job.columns = static_cast<int>(right - left);
    job.rows = static_cast<int>(top - bottom);
    // The top edge is exclusive, so the first output row is the one just below it.
    job.yTop = static_cast<long>(top) - 1;
    job.out = static_cast<std::uint8_t*>(out);
    job.rowBytes = rowBytes;
    job.hook = &hook;
    if (rowBytes < BytesPerPixel(format) * static_cast<std::size_t>(job.columns))
        return false;
    const bool outputAlpha = format != Format::kRGB16;
    const FFilterImage::Pixels* pixels = image.StoredPixels();
    if (pixels != nullptr)
    {
        job.pixels = pixels;
        // Alpha is carried over only when both sides have it; a source without alpha gets 255 from
        // FinishAlpha.
        job.sourceAlpha = pixels->channels == 4 && outputAlpha;
        cmsUInt32Number inFormat = 0;
        if (pixels->depth == FFilterImage::Depth::k8)
            inFormat = pixels->channels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
        else
            inFormat = pixels->channels == 4 ? TYPE_RGBA_16 : TYPE_RGB_16;
        job.transform = image.ColorSpace()->TransformTo(*m_pOutput, inFormat, OutputFormat(format), job.sourceAlpha);
    }
    else
    {
        job.sourceAlpha = outputAlpha;
        job.transform = image.ColorSpace()->TransformTo(*m_pOutput, TYPE_RGBA_16, OutputFormat(format), outputAlpha);
    }
    if (job.transform == nullptr)
        return false;
    // BandIndex divides by this number, so it must be the same one that DoThreadedPix is given.
    job.threads = m_uiBands;
    FPixelProc2::DoThreadedPix(&RenderBand, &job, nullptr, static_cast<unsigned int>(job.rows), nullptr, m_uiBands);
    return true;
}
