// ThumbPicture: one picture of the thumbnail grid (a thumbnail, the bitmap
// the main window makes at its read size, or the drawable image over that
// bitmap). Immutable once made and shared between the worker threads that
// make pictures and the main thread that draws them.
//
// Pixels are host-order 32-bit words 0xAARRGGBB, not premultiplied, rows of
// RowBytes() bytes: the layout QImage::Format_ARGB32 wraps without a copy.
// The engine hands over its display pixmaps as bytes A, R, G, B; they are
// turned into words when copied in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ThumbPicture
{
public:
    using Pointer = std::shared_ptr<const ThumbPicture>;

    // Copies `rows` rows of `columns` pixels given as bytes A, R, G, B, each
    // row `rowBytes` bytes long. Null when the sizes are 0, the rows are too
    // short for their pixels or the picture would not fit in memory.
    static Pointer FromARGBBytes(std::uint32_t columns, std::uint32_t rows, std::size_t rowBytes,
                                 const std::uint8_t* bytes);
    // Takes words already in the picture's layout (rows of `columns` words).
    // Null when the sizes are 0 or do not match the words.
    static Pointer FromWords(std::uint32_t columns, std::uint32_t rows, std::vector<std::uint32_t> words);
    // Takes words already in the picture's layout, shared (their owner's
    // deleter runs when the last picture over them goes). Null when the
    // sizes are 0 or do not match the words.
    static Pointer FromSharedWords(std::uint32_t columns, std::uint32_t rows,
                                   std::shared_ptr<const std::vector<std::uint32_t>> words);
    // A second picture over the same pixels, no copy (the drawable image
    // made over a bitmap).
    static Pointer SharingPixels(const ThumbPicture& picture);

    std::uint32_t Columns() const { return m_columns; }
    std::uint32_t Rows() const { return m_rows; }
    std::size_t RowBytes() const { return std::size_t{m_columns} * 4; }
    const std::uint32_t* Pixels() const { return m_pixels->data(); }
    // The pixel at column x, row y (both inside the picture).
    std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) const { return (*m_pixels)[std::size_t{y} * m_columns + x]; }
    bool SharesPixelsWith(const ThumbPicture& other) const { return m_pixels == other.m_pixels; }

private:
    ThumbPicture(std::uint32_t columns, std::uint32_t rows, std::shared_ptr<const std::vector<std::uint32_t>> pixels);

    std::uint32_t m_columns;
    std::uint32_t m_rows;
    std::shared_ptr<const std::vector<std::uint32_t>> m_pixels;
};
