// An image that filters read and contexts render: immutable and shared
// (std::shared_ptr<const FFilterImage>), with an extent in the y-up frame
// (origin at the bottom-left corner) and a colour space.
//
// An image made from pixels keeps its 8- or 16-bit RGB or RGBA rows (alpha
// not premultiplied) and has the extent (0, 0, columns, rows): the top row
// of the pixels is the row just below y = rows. Filters are images of their
// own that compute their pixels from their inputs (ReadRow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FGeometryF.h"
#include "FImagingColorSpace.h"

class FFilterImage
{
public:
    enum class Depth
    {
        k8,
        k16,
    };

    // The stored pixels of an image made from pixels.
    struct Pixels
    {
        int columns = 0;
        int rows = 0;
        int channels = 3;  // 3 RGB, 4 RGBA
        Depth depth = Depth::k8;
        std::size_t rowBytes = 0;
        // Top row first.
        std::shared_ptr<const std::vector<std::uint8_t>> data;

        const std::uint8_t* Row(int topRow) const { return data->data() + static_cast<std::size_t>(topRow) * rowBytes; }
    };

    virtual ~FFilterImage() = default;

    // An image over a copy of `columns` × `rows` pixels of `channels` (3 or
    // 4) 8-bit components, rows `rowBytes` apart from the top. Null for sizes
    // below 1, a channel count other than 3 or 4, rows shorter than their
    // pixels, a missing buffer or space.
    static std::shared_ptr<const FFilterImage> FromPixels8(int columns, int rows, int channels, const std::uint8_t* pixels,
                                                           std::size_t rowBytes,
                                                           std::shared_ptr<const FImagingColorSpace> space);
    // The same with 16-bit components (native byte order).
    static std::shared_ptr<const FFilterImage> FromPixels16(int columns, int rows, int channels,
                                                            const std::uint16_t* pixels, std::size_t rowBytes,
                                                            std::shared_ptr<const FImagingColorSpace> space);
    // An image over tightly packed rows that the caller shares with it
    // (nothing is copied); null as above, or when the buffer is too small.
    static std::shared_ptr<const FFilterImage> FromShared(int columns, int rows, int channels, Depth depth,
                                                          std::shared_ptr<const std::vector<std::uint8_t>> data,
                                                          std::shared_ptr<const FImagingColorSpace> space);

    const FRectF& Extent() const { return m_Extent; }
    const std::shared_ptr<const FImagingColorSpace>& ColorSpace() const { return m_pSpace; }

    // The stored pixels, or null for a filter.
    virtual const Pixels* StoredPixels() const { return nullptr; }

    // Writes `count` pixels of the y-up row `y` (whole numbers; the row
    // covering y to y + 1) from column `x` on as RGBA values from 0 to 1 in
    // the image's colour space, alpha not premultiplied. Pixels outside the
    // extent are transparent (0, 0, 0, 0). Any thread.
    virtual void ReadRow(long x, long y, int count, float* rgba) const = 0;

protected:
    FFilterImage(FRectF extent, std::shared_ptr<const FImagingColorSpace> space)
        : m_Extent(extent), m_pSpace(std::move(space))
    {
    }

private:
    FRectF m_Extent;
    std::shared_ptr<const FImagingColorSpace> m_pSpace;
};
