// A picture of 8-bit sRGB pixels as the quick road of the transitions reads
// it: four bytes a pixel (red, green, blue, alpha), colour premultiplied by
// alpha, in the y-up frame of its image. Opaque RGBA pictures are read in
// place; others (RGB, or with some alpha below 255) are converted once.
// Planes are kept for the last few images asked for, so that the pictures
// of a slide are prepared once, not at every frame. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FFilterImage.h"

class FTransitionPlane
{
public:
    // The plane of `image`, or null when it holds no 8-bit stored pixels in
    // sRGB (nothing to read in place: the linear road then renders it).
    static std::shared_ptr<const FTransitionPlane> Of(const std::shared_ptr<const FFilterImage>& image);

    long Columns() const { return m_lColumns; }
    long Rows() const { return m_lRows; }
    // The bytes of pixel (x, y), y up; null outside the plane.
    const std::uint8_t* Pixel(long x, long y) const
    {
        if (x < 0 || y < 0 || x >= m_lColumns || y >= m_lRows)
            return nullptr;
        return RowBytes(y) + static_cast<std::size_t>(x) * 4;
    }
    // `count` pixels of row y from column x: a pointer into the plane when
    // they all lie inside it, else `scratch` (count × 4 bytes) filled with
    // them and zeros outside.
    const std::uint8_t* Span(long x, long y, int count, std::uint8_t* scratch) const;
    // The linear luminance (0 .. 65535, alpha taken out) of row y's pixels,
    // made for the whole plane at the first call; null outside the plane.
    const std::uint16_t* LuminanceRow(long y) const;
    // The one pixel every pixel of a plane of one colour is (a blank page's
    // back), read without touching the plane; null for other planes.
    const std::uint8_t* UniformPixel() const { return m_bUniform ? m_Uniform : nullptr; }

    FTransitionPlane(std::shared_ptr<const std::vector<std::uint8_t>> data, long columns, long rows,
                     std::size_t rowBytes);

private:
    const std::uint8_t* RowBytes(long y) const
    {
        return m_pData->data() + static_cast<std::size_t>(m_lRows - 1 - y) * m_uRowBytes;
    }

    std::shared_ptr<const std::vector<std::uint8_t>> m_pData;  // top row first
    long m_lColumns = 0;
    long m_lRows = 0;
    std::size_t m_uRowBytes = 0;
    bool m_bUniform = false;
    std::uint8_t m_Uniform[4] = {0, 0, 0, 0};
    mutable std::once_flag m_LuminanceOnce;
    mutable std::vector<std::uint16_t> m_Luminance;  // top row first
};
