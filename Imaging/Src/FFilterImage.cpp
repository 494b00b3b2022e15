/*
 * Turns pixel buffers into images whose rows can be read as RGBA floats. The two pixel factories
 * share one helper, which packs the caller's rows without gaps and passes the new buffer to
 * FromShared; that function checks the sizes again and wraps the buffer without copying it. Bad
 * arguments give a null pointer from all three factories. Rows are stored top first while y counts
 * up from the bottom, so each read flips the row index.
 */
#include "FFilterImage.h"

#include <cstring>
#include <limits>

namespace
{
// An image over stored pixels.
class FPixelFilterImage final : public FFilterImage
{
public:
    // The base class is initialised before m_Pixels, so the extent reads the column and row counts
    // before pixels is moved from.
    FPixelFilterImage(Pixels pixels, std::shared_ptr<const FImagingColorSpace> space)
        : FFilterImage(FRectF{0.0, 0.0, static_cast<double>(pixels.columns), static_cast<double>(pixels.rows)},
                       std::move(space)),
          m_Pixels(std::move(pixels))
    {
    }

    const Pixels* StoredPixels() const override { return &m_Pixels; }

    void ReadRow(long x, long y, int count, float* rgba) const override
    {
        if (count <= 0)
            return;
        // Clearing the whole output first makes everything outside the image transparent black;
        // the loop below then only writes columns that exist.
        std::memset(rgba, 0, static_cast<std::size_t>(count) * 4 * sizeof(float));
        if (y < 0 || y >= m_Pixels.rows)
            return;
        // With 10 rows, y = 0 reads stored row 9 and y = 9 reads stored row 0.
        const int topRow = m_Pixels.rows - 1 - static_cast<int>(y);
        // For x = -2 and count = 5 on a wide image, first is 0 and end is 3, so column 0 lands in
        // output pixel 2 and pixels 0 and 1 stay clear.
        const long first = std::max<long>(x, 0);
        const long end = std::min<long>(x + count, m_Pixels.columns);
        const int channels = m_Pixels.channels;
        const std::uint8_t* row = m_Pixels.Row(topRow);
        for (long column = first; column < end; ++column)
        {
            float* out = rgba + (column - x) * 4;
            for (int c = 0; c < channels; ++c)
            {
                if (m_Pixels.depth == Depth::k8)
                    out[c] = row[column * channels + c] / 255.0f;
                else
                {
                    std::uint16_t v;
                    // The row is a byte pointer with no promise of 16-bit alignment, so the value
                    // is copied out instead of read through a cast. It is taken in the machine's
                    // own byte order.
                    std::memcpy(&v, row + (column * channels + c) * 2, 2);
                    out[c] = v / 65535.0f;
                }
            }
            // Without a stored alpha the pixel is opaque; the clearing above would otherwise leave
            // it at 0.
            if (channels == 3)
                out[3] = 1.0f;
        }
    }

private:
    Pixels m_Pixels;
};

bool SizesValid(int columns, int rows, int channels, std::size_t bytesPerComponent)
{
    if (columns < 1 || rows < 1 || (channels != 3 && channels != 4))
        return false;
    const std::size_t max = std::numeric_limits<std::size_t>::max() / 2;
    // The limit is divided by rows instead of the row size being multiplied by them, so that last
    // product can't wrap around before it is compared.
    return static_cast<std::size_t>(columns) * channels * bytesPerComponent <= max / static_cast<std::size_t>(rows);
}

std::shared_ptr<const FFilterImage> Copy(int columns, int rows, int channels, FFilterImage::Depth depth,
                                         const std::uint8_t* pixels, std::size_t rowBytes,
                                         std::shared_ptr<const FImagingColorSpace> space)
{
    const std::size_t component = depth == FFilterImage::Depth::k8 ? 1 : 2;
    if (pixels == nullptr || !space || !SizesValid(columns, rows, channels, component))
        return nullptr;
    const std::size_t packed = static_cast<std::size_t>(columns) * channels * component;
    // A stride may be longer than the packed row but not shorter. Five 16-bit RGB pixels pack to
    // 30 bytes, so a stride of 32 is accepted and its 2 bytes of padding are dropped by the copy.
    if (rowBytes < packed)
        return nullptr;
    auto data = std::make_shared<std::vector<std::uint8_t>>(packed * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        std::memcpy(data->data() + packed * r, pixels + rowBytes * r, packed);
    return FFilterImage::FromShared(columns, rows, channels, depth, std::move(data), std::move(space));
}
} // namespace

std::shared_ptr<const FFilterImage> FFilterImage::FromPixels8(int columns, int rows, int channels,
                                                              const std::uint8_t* pixels, std::size_t rowBytes,
                                                              std::shared_ptr<const FImagingColorSpace> space)
{
    return Copy(columns, rows, channels, Depth::k8, pixels, rowBytes, std::move(space));
}

std::shared_ptr<const FFilterImage> FFilterImage::FromPixels16(int columns, int rows, int channels,
                                                               const std::uint16_t* pixels, std::size_t rowBytes,
                                                               std::shared_ptr<const FImagingColorSpace> space)
{
    return Copy(columns, rows, channels, Depth::k16, reinterpret_cast<const std::uint8_t*>(pixels), rowBytes,
                std::move(space));
}

std::shared_ptr<const FFilterImage> FFilterImage::FromShared(int columns, int rows, int channels, Depth depth,
                                                             std::shared_ptr<const std::vector<std::uint8_t>> data,
                                                             std::shared_ptr<const FImagingColorSpace> space)
{
    const std::size_t component = depth == Depth::k8 ? 1 : 2;
    if (!data || !space || !SizesValid(columns, rows, channels, component))
        return nullptr;
    const std::size_t packed = static_cast<std::size_t>(columns) * channels * component;
    // The buffer must hold its rows without padding, because rowBytes is set to the packed size
    // below. Extra bytes at the end are allowed.
    if (data->size() < packed * static_cast<std::size_t>(rows))
        return nullptr;
    Pixels pixels;
    pixels.columns = columns;
    pixels.rows = rows;
    pixels.channels = channels;
    pixels.depth = depth;
    pixels.rowBytes = packed;
    pixels.data = std::move(data);
    return std::make_shared<FPixelFilterImage>(std::move(pixels), std::move(space));
}
