#include "FPlatformThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "FException.h"
#include "FPictureReader.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FUnicodeStr.h"

namespace
{
// Largest image decoded (after its reduction): a file that claims more is
// refused rather than given the memory and the time.
constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 24;

const unsigned short* U16(const std::u16string& text)
{
    return reinterpret_cast<const unsigned short*>(text.c_str());
}

// The size of a picture whose long side is brought down to `limit`: the
// short side is rounded and at least 1. A picture within the limit keeps
// its size.
void FittedSize(std::uint32_t columns, std::uint32_t rows, std::uint32_t limit, std::uint32_t& outColumns,
                std::uint32_t& outRows)
{
    outColumns = columns;
    outRows = rows;
    if (limit == 0 || std::max(columns, rows) <= limit)
        return;
    if (columns >= rows)
    {
        outColumns = limit;
        outRows = static_cast<std::uint32_t>(std::lround(static_cast<double>(rows) * limit / columns));
    }
    else
    {
        outRows = limit;
        outColumns = static_cast<std::uint32_t>(std::lround(static_cast<double>(columns) * limit / rows));
    }
    outColumns = std::max<std::uint32_t>(outColumns, 1);
    outRows = std::max<std::uint32_t>(outRows, 1);
}

// Reduces a picture that arrives row by row (8-bit grey or R, G, B bytes)
// to its output size by averaging the block of source pixels behind each
// output pixel; only one output row is held besides the result.
class RowReducer
{
public:
    RowReducer(std::uint32_t columns, std::uint32_t rows, std::uint32_t outColumns, std::uint32_t outRows)
        : m_columns(columns), m_rows(rows), m_outColumns(outColumns), m_outRows(outRows),
          m_columnBox(columns), m_sums(std::size_t{outColumns} * 3), m_counts(outColumns),
          m_pixels(std::size_t{outColumns} * outRows)
    {
        for (std::uint32_t x = 0; x < columns; ++x)
            m_columnBox[x] = static_cast<std::uint32_t>(std::uint64_t{x} * outColumns / columns);
    }

    // Adds source row `row` (rows come in order), `components` bytes per
    // pixel (1 grey, 3 R, G, B).
    void AddRow(std::uint32_t row, const std::uint8_t* bytes, int components)
    {
        for (std::uint32_t x = 0; x < m_columns; ++x, bytes += components)
        {
            const std::uint32_t box = m_columnBox[x];
            std::uint64_t* sum = &m_sums[std::size_t{box} * 3];
            sum[0] += bytes[0];
            sum[1] += bytes[components == 3 ? 1 : 0];
            sum[2] += bytes[components == 3 ? 2 : 0];
            ++m_counts[box];
        }
        const std::uint32_t outRow = RowBox(row);
        if (row + 1 == m_rows || RowBox(row + 1) != outRow)
            Emit(outRow);
    }

    std::vector<std::uint32_t> TakePixels() { return std::move(m_pixels); }

private:
    std::uint32_t RowBox(std::uint32_t row) const
    {
        return static_cast<std::uint32_t>(std::uint64_t{row} * m_outRows / m_rows);
    }

    void Emit(std::uint32_t outRow)
    {
        std::uint32_t* out = m_pixels.data() + std::size_t{outRow} * m_outColumns;
        for (std::uint32_t x = 0; x < m_outColumns; ++x)
        {
            const std::uint64_t n = std::max<std::uint64_t>(m_counts[x], 1);
            const std::uint64_t* sum = &m_sums[std::size_t{x} * 3];
            const std::uint32_t r = static_cast<std::uint32_t>((sum[0] + n / 2) / n);
            const std::uint32_t g = static_cast<std::uint32_t>((sum[1] + n / 2) / n);
            const std::uint32_t b = static_cast<std::uint32_t>((sum[2] + n / 2) / n);
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
        std::fill(m_counts.begin(), m_counts.end(), 0);
    }

    std::uint32_t m_columns, m_rows, m_outColumns, m_outRows;
    std::vector<std::uint32_t> m_columnBox;
    std::vector<std::uint64_t> m_sums;
    std::vector<std::uint64_t> m_counts;
    std::vector<std::uint32_t> m_pixels;
};

// Decodes the reader's picture, upright, at the deepest reduction that keeps
// its long side at least `limit`, and brings it to fit the limit.
FPlatformThumbnail::Picture Decode(FPictureReader& reader, std::uint32_t limit, int& reduction)
{
    const int deepest = reader.GetFacts().format == FPictureReader::Format::JPEG ? 3 : FPictureReader::kMaxReduction;
    int columns = 0, rows = 0;
    FPixmap::Type type = 0;
    reduction = 0;
    for (int n = deepest; n >= 1; --n)
    {
        reader.SetReduction(n);
        reader.GetDimensions(columns, rows, type);
        if (static_cast<std::uint32_t>(std::max(columns, rows)) >= limit)
        {
            reduction = n;
            break;
        }
    }
    if (reduction == 0)
    {
        reader.SetReduction(0);
        reader.GetDimensions(columns, rows, type);
    }
    if (columns <= 0 || rows <= 0 ||
        std::uint64_t{static_cast<std::uint32_t>(columns)} * static_cast<std::uint32_t>(rows) > kMaxDecodedPixels)
        return {};
    std::uint32_t outColumns = 0, outRows = 0;
    FittedSize(columns, rows, limit, outColumns, outRows);
    RowReducer reducer(columns, rows, outColumns, outRows);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(columns) * rows * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(bytes.data(), columns, rows, columns * 3);
    reader.ReadImage(pixmap);
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * 3;
    for (int row = 0; row < rows; ++row)
        reducer.AddRow(row, bytes.data() + row * rowBytes, 3);
    FPlatformThumbnail::Picture picture;
    picture.columns = outColumns;
    picture.rows = outRows;
    picture.pixels = reducer.TakePixels();
    return picture;
}

// The thumbnail a JPEG file's EXIF block carries, turned as the file's
// picture is; empty when there is none or it cannot be decoded.
FPlatformThumbnail::Picture DecodeExifThumbnail(FPictureReader& reader, std::uint32_t limit)
{
    const std::vector<std::uint8_t> thumbnail = reader.GetExifThumbnail();
    if (thumbnail.empty())
        return {};
    try
    {
        FPictureReader embedded(thumbnail.data(), thumbnail.size());
        embedded.SetAppliedOrientation(reader.GetFacts().orientation);
        int reduction = 0;
        return Decode(embedded, limit, reduction);
    }
    catch (const FException&)
    {
        // A broken thumbnail: the image is read instead.
        return {};
    }
}
}

FPlatformThumbnail::Picture FPlatformThumbnail::Create(const std::u16string& url, std::uint32_t maxPixels,
                                                       Source source, Facts* factsOut)
{
    Facts facts;
    Picture picture;
    if (maxPixels == 0)
        return picture;
    try
    {
        FPictureReader reader(U16(url));
        facts.orientation = reader.GetFacts().orientation;
        if (source == Source::ThumbnailIfPresent)
        {
            FPropList props(nullptr, "Thumbnail");
            reader.ReadProperties(&props);
            facts.exifColumns = props.GetIntPropValue(FUnicodeStr("COLS"), 0);
            facts.exifRows = props.GetIntPropValue(FUnicodeStr("ROWS"), 0);
            picture = DecodeExifThumbnail(reader, maxPixels);
            facts.fromThumbnail = !picture.empty();
        }
        if (picture.empty())
            picture = Decode(reader, maxPixels, facts.reduction);
    }
    catch (...)
    {
        // Broken, unsupported (CMYK) or unreadable files give no picture.
        picture = {};
    }
    if (factsOut != nullptr)
        *factsOut = facts;
    return picture;
}
