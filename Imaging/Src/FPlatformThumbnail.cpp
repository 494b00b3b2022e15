#include "FPlatformThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Exif.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FJPEGImageReader.h"
#include "FPlatformOrientation.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FTiffImageReader.h"
#include "FUnicodeStr.h"

namespace
{
// Leading markers looked at for the EXIF block before giving up on it.
constexpr int kMaxLeadingMarkers = 256;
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

// Closes a file handle of the file space on every path.
struct FileCloser
{
    void operator()(FIFile* file) const
    {
        if (file != nullptr)
            file->Close();
    }
};

enum class Kind
{
    None,
    JPEG,
    TIFF,
};

// The kind of the file by its first bytes and, for a JPEG file, the EXIF
// block of its first APP1 marker named "Exif" (or "Jfif", which this
// program's writer uses without EXIF framing), from its TIFF header on;
// empty when the leading markers hold none. Only the markers before the
// image data are read.
Kind ReadKindAndExifBlock(const std::u16string& url, std::vector<std::uint8_t>& block)
{
    block.clear();
    std::unique_ptr<FIFile, FileCloser> file(FFileSpace::CreateFileHandle(U16(url), FIFile::kOpenRead));
    if (!file)
        return Kind::None;
    std::uint8_t head[4] = {};
    if (file->ReadUpTo(head, 4) != 4)
        return Kind::None;
    if ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))
        return Kind::TIFF;
    if (head[0] != 0xFF || head[1] != 0xD8)
        return Kind::None;
    // The first marker's two bytes were read with the signature.
    std::uint8_t pending[2] = {head[2], head[3]};
    bool havePending = true;
    std::uint8_t two[2];
    for (int markers = 0; markers < kMaxLeadingMarkers; ++markers)
    {
        std::uint8_t byte = 0;
        std::uint8_t code = 0xFF;
        if (havePending)
        {
            byte = pending[0];
            code = pending[1];
            havePending = false;
        }
        else if (file->ReadUpTo(&byte, 1) != 1 || file->ReadUpTo(&code, 1) != 1)
            return Kind::JPEG;
        if (byte != 0xFF)
            return Kind::JPEG;
        while (code == 0xFF) // fill bytes
            if (file->ReadUpTo(&code, 1) != 1)
                return Kind::JPEG;
        if (code == 0xDA || code == 0xD9) // the image data or the end: no block
            return Kind::JPEG;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) // markers without a length
            continue;
        if (file->ReadUpTo(two, 2) != 2)
            return Kind::JPEG;
        const std::uint32_t length = (std::uint32_t{two[0]} << 8) | two[1];
        if (length < 2)
            return Kind::JPEG;
        const std::uint32_t payloadLength = length - 2;
        if (code == 0xE1 && payloadLength >= 6 + 8)
        {
            std::vector<std::uint8_t> payload(payloadLength);
            if (file->ReadUpTo(payload.data(), payloadLength) != payloadLength)
                return Kind::JPEG;
            const bool named = (std::memcmp(payload.data(), "Exif", 4) == 0 ||
                                std::memcmp(payload.data(), "Jfif", 4) == 0) &&
                               payload[4] == 0 && payload[5] == 0;
            if (named)
            {
                block.assign(payload.begin() + 6, payload.end());
                return Kind::JPEG;
            }
            continue;
        }
        file->Seek(file->Tell() + payloadLength);
    }
    return Kind::JPEG;
}

// "COLS" and "ROWS" of the EXIF block's directories, as the JPEG reader
// reads them.
void ReadExifPixelSize(const std::vector<std::uint8_t>& block, FPlatformThumbnail::Facts& facts)
{
    if (block.size() < 8)
        return;
    const bool bigEndian = block[0] == 'M';
    if (!bigEndian && block[0] != 'I')
        return;
    const std::uint32_t ifd = Get32u(block.data() + 4, bigEndian);
    if (ifd < 8 || ifd >= block.size())
        return;
    FPropList props(nullptr, "EXIF");
    ProcessExifDir(block.data() + ifd, block.data(), static_cast<unsigned int>(block.size() - ifd), bigEndian,
                   &props);
    facts.exifColumns = props.GetIntPropValue(FUnicodeStr("COLS"), 0);
    facts.exifRows = props.GetIntPropValue(FUnicodeStr("ROWS"), 0);
}

// Decodes a JPEG reader's rows at the reduction chosen for `limit` and
// brings them to fit it.
FPlatformThumbnail::Picture DecodeJPEG(FJPEGImageReader& reader, std::uint32_t limit, int& reduction)
{
    int columns = 0, rows = 0;
    FPixmap::Type type = 0;
    reduction = 0;
    for (int n = 3; n >= 1; --n)
    {
        reader.SetDownscaleFactor(static_cast<FJPEGImageReader::eDownscaleFactor>(n));
        reader.GetDimensions(columns, rows, type);
        if (static_cast<std::uint32_t>(std::max(columns, rows)) >= limit)
        {
            reduction = n;
            break;
        }
    }
    if (reduction == 0)
    {
        reader.SetDownscaleFactor(FJPEGImageReader::kScale1);
        reader.GetDimensions(columns, rows, type);
    }
    if (columns <= 0 || rows <= 0 || (type != 1 && type != 7))
        return {};
    if (std::uint64_t{static_cast<std::uint32_t>(columns)} * static_cast<std::uint32_t>(rows) > kMaxDecodedPixels)
        return {};
    const int components = type == 7 ? 3 : 1;
    std::uint32_t outColumns = 0, outRows = 0;
    FittedSize(columns, rows, limit, outColumns, outRows);
    RowReducer reducer(columns, rows, outColumns, outRows);
    // The reader decodes whole images only (its rows start with the image).
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(columns) * rows * components);
    if (components == 3)
    {
        FPixmapTemplate<FPixelClass24RGB> pixmap(bytes.data(), columns, rows, 0);
        reader.ReadImage(pixmap);
    }
    else
    {
        FPixmapTemplate<FPixelClass8Mono> pixmap(bytes.data(), columns, rows, 0);
        reader.ReadImage(pixmap);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * components;
    for (int row = 0; row < rows; ++row)
        reducer.AddRow(row, bytes.data() + row * rowBytes, components);
    FPlatformThumbnail::Picture picture;
    picture.columns = outColumns;
    picture.rows = outRows;
    picture.pixels = reducer.TakePixels();
    return picture;
}

FPlatformThumbnail::Picture MakeJPEG(const std::u16string& url, const std::vector<std::uint8_t>& block,
                                     std::uint32_t limit, FPlatformThumbnail::Source source,
                                     FPlatformThumbnail::Facts& facts)
{
    facts.orientation = FPlatformOrientation::FromExifBlock(block.data(), block.size());
    FPlatformThumbnail::Picture picture;
    if (source == FPlatformThumbnail::Source::ThumbnailIfPresent)
    {
        ReadExifPixelSize(block, facts);
        unsigned int offset = 0, length = 0;
        if (!block.empty())
            GetExifThumbnailInfo(block.data(), static_cast<unsigned int>(block.size()), offset, length);
        if (length != 0)
        {
            try
            {
                FJPEGImageReader reader(reinterpret_cast<const char*>(block.data()) + offset, length);
                int reduction = 0;
                picture = DecodeJPEG(reader, limit, reduction);
                facts.fromThumbnail = !picture.empty();
            }
            catch (...)
            {
                // A broken thumbnail: the image is read instead.
                picture = {};
            }
        }
    }
    if (picture.empty())
    {
        FJPEGImageReader reader(U16(url));
        picture = DecodeJPEG(reader, limit, facts.reduction);
    }
    return picture;
}

FPlatformThumbnail::Picture MakeTIFF(const std::u16string& url, std::uint32_t limit,
                                     FPlatformThumbnail::Source source, FPlatformThumbnail::Facts& facts)
{
    FTiffImageReader reader(U16(url));
    if (source == FPlatformThumbnail::Source::ThumbnailIfPresent)
    {
        FPropList props(nullptr, "TIFF");
        reader.ReadProperties(&props);
        facts.exifColumns = props.GetIntPropValue(FUnicodeStr("COLS"), 0);
        facts.exifRows = props.GetIntPropValue(FUnicodeStr("ROWS"), 0);
    }
    FUnicodeStr native;
    std::string nativeBytes;
    if (FFileSpace::ConvertURLToNative(U16(url), native) &&
        FPlatformPath::EncodeName(
            std::u16string_view(reinterpret_cast<const char16_t*>(native.GetUnicodeString()), native.GetLength()),
            nativeBytes))
        facts.orientation = FPlatformOrientation::FromTiffFile(nativeBytes);

    int columns = 0, rows = 0;
    FPixmap::Type type = 0;
    facts.reduction = 0;
    for (int f = 4; f >= 1; --f)
    {
        reader.SetDownscaleFactor(static_cast<FTiffImageReader::eDownscaleFactor>(f));
        reader.GetDimensions(columns, rows, type);
        if (static_cast<std::uint32_t>(std::max(columns, rows)) >= limit)
        {
            facts.reduction = f;
            break;
        }
    }
    if (facts.reduction == 0)
    {
        reader.SetDownscaleFactor(FTiffImageReader::kDownscaleNone);
        reader.GetDimensions(columns, rows, type);
    }
    if (columns <= 0 || rows <= 0 || type == 0 ||
        std::uint64_t{static_cast<std::uint32_t>(columns)} * static_cast<std::uint32_t>(rows) > kMaxDecodedPixels)
        return {};
    std::uint32_t outColumns = 0, outRows = 0;
    FittedSize(columns, rows, limit, outColumns, outRows);
    RowReducer reducer(columns, rows, outColumns, outRows);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(columns) * 3);
    for (int row = 0; row < rows; ++row)
    {
        reader.ReadImageLine(row, line.data(), FPixelClass24RGB::Type());
        reducer.AddRow(row, line.data(), 3);
    }
    FPlatformThumbnail::Picture picture;
    picture.columns = outColumns;
    picture.rows = outRows;
    picture.pixels = reducer.TakePixels();
    return picture;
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
        std::vector<std::uint8_t> block;
        switch (ReadKindAndExifBlock(url, block))
        {
        case Kind::JPEG: picture = MakeJPEG(url, block, maxPixels, source, facts); break;
        case Kind::TIFF: picture = MakeTIFF(url, maxPixels, source, facts); break;
        case Kind::None: break;
        }
        if (!picture.empty())
            FPlatformOrientation::MakeUpright(picture.pixels, picture.columns, picture.rows, facts.orientation);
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
