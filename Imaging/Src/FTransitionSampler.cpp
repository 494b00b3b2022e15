/*
 * Gives the nearest pixel of an image as linear, premultiplied floats. The constructor chooses one
 * of two roads and Sample follows it: 8-bit sRGB pixels at the origin are decoded from the stored
 * bytes at each call, while any other image is rendered once into a float buffer. Both are
 * addressed by column and row counted from the lower left of the extent widened to whole pixels.
 */
#include "FTransitionSampler.h"

#include <algorithm>
#include <cmath>

#include "FFilterRowImage.h"
#include "FSRGBTransfer.h"

FTransitionSampler::FTransitionSampler(std::shared_ptr<const FFilterImage> image) : m_pImage(std::move(image))
{
    if (!m_pImage)
        return;
    const FRectF& extent = m_pImage->Extent();
    // Only whole, bounded extents are sampled; others read as nothing.
    if (extent.IsEmpty() || !std::isfinite(extent.x) || !std::isfinite(extent.y) || extent.width > 1e6 ||
        extent.height > 1e6)
    {
        // Dropping the image leaves the counts at 0, so Sample must test for it before its clamps,
        // whose upper bound would be -1.
        m_pImage = nullptr;
        return;
    }
    // Floor and ceil widen a fractional extent outward: x = 0.5 with width 2 ends at 2.5 and takes
    // the three columns 0 to 2.
    m_lLeft = static_cast<long>(std::floor(extent.x));
    m_lBottom = static_cast<long>(std::floor(extent.y));
    m_lColumns = static_cast<long>(std::ceil(extent.MaxX())) - m_lLeft;
    m_lRows = static_cast<long>(std::ceil(extent.MaxY())) - m_lBottom;
    m_Extent = FRectF{static_cast<double>(m_lLeft), static_cast<double>(m_lBottom), static_cast<double>(m_lColumns),
                      static_cast<double>(m_lRows)};
    const FFilterImage::Pixels* pixels = m_pImage->StoredPixels();
    const bool srgb = !m_pImage->ColorSpace() || m_pImage->ColorSpace()->BuiltinSpace() == kColorSpaceSRGB;
    if (pixels != nullptr && pixels->depth == FFilterImage::Depth::k8 && srgb && m_lLeft == 0 && m_lBottom == 0)
    {
        // A borrowed pointer: it stays valid because m_pImage keeps the image alive.
        m_pPixels = pixels;
        return;
    }
    // Row 0 of this buffer is the bottom row, so Sample needs no flip on this road.
    m_Linear.assign(static_cast<std::size_t>(m_lColumns) * static_cast<std::size_t>(m_lRows) * 4, 0.0f);
    auto reader = FFilterRowImage::ReaderOf(*m_pImage, m_lLeft, static_cast<int>(m_lColumns));
    for (long row = 0; row < m_lRows; ++row)
    {
        const float* values = reader->Row(m_lBottom + row);
        std::copy(values, values + m_lColumns * 4, m_Linear.begin() + row * m_lColumns * 4);
    }
}

void FTransitionSampler::Sample(double x, double y, float* rgba) const
{
    if (!m_pImage || !Contains(x, y))
    {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
        return;
    }
    const long column = std::clamp(static_cast<long>(std::floor(x)) - m_lLeft, 0L, m_lColumns - 1);
    const long row = std::clamp(static_cast<long>(std::floor(y)) - m_lBottom, 0L, m_lRows - 1);
    if (m_pPixels != nullptr)
    {
        // Stored rows run top first, hence the flip: of 10 rows, row 0 is stored row 9. The table
        // decodes the plain colour, so alpha is multiplied in afterwards.
        const float* table = FSRGBTransfer::Decode8();
        const std::uint8_t* p =
            m_pPixels->Row(static_cast<int>(m_lRows - 1 - row)) + static_cast<std::size_t>(column) * m_pPixels->channels;
        const float alpha = m_pPixels->channels == 4 ? p[3] * (1.0f / 255.0f) : 1.0f;
        rgba[0] = table[p[0]] * alpha;
        rgba[1] = table[p[1]] * alpha;
        rgba[2] = table[p[2]] * alpha;
        rgba[3] = alpha;
        return;
    }
    const float* p = m_Linear.data() + (static_cast<std::size_t>(row) * m_lColumns + column) * 4;
    std::copy_n(p, 4, rgba);
}
