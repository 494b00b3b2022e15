/*
 * Builds thumbnails from 32-bit pixels, either converted from rows of bytes or taken over as ready
 * words. The factories that receive pixels check the sizes first and answer with null when they do
 * not fit. The pixels are held as shared constant data, so several pictures can use one buffer
 * without copying it.
 */
#include "ThumbPicture.h"

#include <limits>

namespace
{
// Pictures of the grid are thumbnails; anything beyond this many pixels is
// a wrong size, not a picture.
constexpr std::size_t kMaxPixels = std::size_t{1} << 28;
}

ThumbPicture::ThumbPicture(std::uint32_t columns, std::uint32_t rows,
                           std::shared_ptr<const std::vector<std::uint32_t>> pixels)
    : m_columns(columns), m_rows(rows), m_pixels(std::move(pixels))
{
}

ThumbPicture::Pointer ThumbPicture::FromARGBBytes(std::uint32_t columns, std::uint32_t rows, std::size_t rowBytes,
                                                  const std::uint8_t* bytes)
{
    if (columns == 0 || rows == 0 || bytes == nullptr)
        return nullptr;
    const std::size_t count = std::size_t{columns} * rows;
    // rowBytes may be larger than four bytes per pixel, as padded rows are, but a smaller value
    // would make rows overlap.
    if (count > kMaxPixels || rowBytes < std::size_t{columns} * 4)
        return nullptr;
    auto words = std::make_shared<std::vector<std::uint32_t>>(count);
    std::uint32_t* out = words->data();
    for (std::uint32_t y = 0; y < rows; ++y)
    {
        // Each row is found from rowBytes, so padding at the end of a row is skipped.
        const std::uint8_t* p = bytes + std::size_t{y} * rowBytes;
        // Shifting makes the word independent of the machine's byte order: the bytes FF 10 20 30
        // become 0xFF102030.
        for (std::uint32_t x = 0; x < columns; ++x, p += 4)
            *out++ = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    return Pointer(new ThumbPicture(columns, rows, std::move(words)));
}

ThumbPicture::Pointer ThumbPicture::FromWords(std::uint32_t columns, std::uint32_t rows,
                                              std::vector<std::uint32_t> words)
{
    if (columns == 0 || rows == 0)
        return nullptr;
    const std::size_t count = std::size_t{columns} * rows;
    // The count has to match exactly, since the words carry no row length of their own.
    if (count > kMaxPixels || words.size() != count)
        return nullptr;
    return Pointer(new ThumbPicture(columns, rows, std::make_shared<const std::vector<std::uint32_t>>(std::move(words))));
}

// The picture shares the caller's buffer. Whoever still holds it through a non-const pointer must
// not change it afterwards.
ThumbPicture::Pointer ThumbPicture::FromSharedWords(std::uint32_t columns, std::uint32_t rows,
                                                    std::shared_ptr<const std::vector<std::uint32_t>> words)
{
    if (columns == 0 || rows == 0 || !words)
        return nullptr;
    const std::size_t count = std::size_t{columns} * rows;
    if (count > kMaxPixels || words->size() != count)
        return nullptr;
    return Pointer(new ThumbPicture(columns, rows, std::move(words)));
}

ThumbPicture::Pointer ThumbPicture::SharingPixels(const ThumbPicture& picture)
{
    // No checks are needed here, as the size and pixels come from an existing picture. The result
    // is a new object over the same buffer.
    return Pointer(new ThumbPicture(picture.m_columns, picture.m_rows, picture.m_pixels));
}
