/*
 * Reads a JPEG or TIFF picture from a URL, or a JPEG from memory, and can deliver it upright. The
 * constructors tell the format from the first bytes, open the matching reader (either m_pTIFF or
 * m_pJPEG) and record the facts at full size. ReadImage() goes through GetDimensions(), which
 * applies the reduction and reopens a JPEG reader already used, and then places the pixels by the
 * applied orientation. Work on the readers runs in Guarded(), which turns their errors into
 * messages that name the picture.
 */
#include "FPictureReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Exif.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FJPEGImageReader.h"
#include "FString.h"
#include "FTiffImageReader.h"
#include "TiffPixelRows.h"

namespace
{
// The JPEG reader gets at most this reduction, while the TIFF reader gets the requested one.
constexpr int kMaxJPEGReduction = 3;

// Lets unique_ptr give the handle back through Close() instead of deleting it.
struct FileCloser
{
    void operator()(FIFile* file) const
    {
        if (file != nullptr)
            file->Close();
    }
};

// The two byte orders of a TIFF header: "II" with 42 low byte first, "MM" with 42 high byte first.
// Needs 4 readable bytes.
bool IsTiffHead(const std::uint8_t* head)
{
    return (head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
           (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42);
}

bool IsJPEGHead(const std::uint8_t* head)
{
    return head[0] == 0xFF && head[1] == 0xD8;
}

// Values outside 1 to 8, such as 0 or 9, count as 1, which means upright as stored.
int ValidOrientation(int orientation)
{
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}
} // namespace

// Runs one step and rewrites its errors with the picture's name. File-not-found keeps its type, so
// callers can tell it apart; other FException errors and lack of memory become
// FExceptionPictureRead.
template <class Step>
auto FPictureReader::Guarded(Step&& step) -> decltype(step())
{
    const char* url = m_pMemory != nullptr ? "(memory)" : m_URL.GetASCIIString();
    try
    {
        return step();
    }
    catch (const FExceptionFileNotFound&)
    {
        throw FExceptionFileNotFound(FString("PictureReader: Cannot open file '%s'", url));
    }
    catch (const FExceptionPictureRead&)
    {
        // Passed on unchanged, so that a message is not wrapped a second time.
        throw;
    }
    catch (const FException& e)
    {
        throw FExceptionPictureRead(FString("PictureReader: '%s': %s: %s", url, e.What(), e.Why()));
    }
    catch (const std::bad_alloc&)
    {
        throw FExceptionPictureRead(FString("PictureReader: '%s': no memory", url));
    }
}

FPictureReader::FPictureReader(const unsigned short* url) : m_URL(url)
{
    Guarded([&] {
        std::unique_ptr<FIFile, FileCloser> file(FFileSpace::CreateFileHandle(url, FIFile::kOpenRead));
        if (!file)
            throw FExceptionFileNotFound("");
        std::uint8_t head[4] = {};
        if (file->ReadUpTo(head, 4) != 4)
            throw FExceptionFileRead("too short for a picture");
        // Closed before priOpen(), whose reader opens the URL by itself.
        file.reset();
        if (IsTiffHead(head))
            m_Facts.format = Format::TIFF;
        else if (IsJPEGHead(head))
            m_Facts.format = Format::JPEG;
        else
            throw FExceptionFileRead("neither a JPEG nor a TIFF file");
        priOpen();
        priReadFacts();
    });
}

// Keeps the pointer without copying: priOpen() may read the bytes again for a later ReadImage(),
// so the buffer must outlive the reader.
FPictureReader::FPictureReader(const std::uint8_t* jpeg, std::size_t size) : m_pMemory(jpeg), m_uMemorySize(size)
{
    Guarded([&] {
        // The size is tested before the head is looked at. The upper limit is there because the
        // size is passed to the JPEG reader as an unsigned int.
        if (jpeg == nullptr || size < 4 || !IsJPEGHead(jpeg) || size > 0xFFFFFFFFu)
            throw FExceptionFileRead("not a JPEG stream");
        m_Facts.format = Format::JPEG;
        priOpen();
        priReadFacts();
    });
}

FPictureReader::~FPictureReader() = default;

void FPictureReader::priOpen()
{
    if (m_Facts.format == Format::TIFF)
    {
        m_pTIFF = std::make_unique<FTiffImageReader>(m_URL.GetUnicodeString());
        return;
    }
    // Also called to replace a used reader. The new one is built before the old one goes, so if
    // that throws, m_bJPEGUsed stays set and the next GetDimensions() tries again.
    if (m_pMemory != nullptr)
        m_pJPEG = std::make_unique<FJPEGImageReader>(reinterpret_cast<const char*>(m_pMemory),
                                                     static_cast<unsigned int>(m_uMemorySize));
    else
        m_pJPEG = std::make_unique<FJPEGImageReader>(m_URL.GetUnicodeString());
    m_bJPEGUsed = false;
}

// Must run on a freshly opened reader, before a reduction is set, so that the recorded sizes are
// those of the full picture.
void FPictureReader::priReadFacts()
{
    Facts& facts = m_Facts;
    int columns = 0, rows = 0;
    FPixmap::Type type = 0;
    if (facts.format == Format::TIFF)
    {
        m_pTIFF->GetDimensions(columns, rows, type);
        if (type == 0)
            throw FExceptionUnknownPixelType("a layout the reader does not know");
        facts.orientation = m_pTIFF->GetOrientation();
        facts.profile = m_pTIFF->GetICCProfile();
        facts.exifColorSpace = m_pTIFF->GetExifColorSpace();
        facts.compression = m_pTIFF->GetCompression();
        facts.hasTiffFields = true;
    }
    else
    {
        m_pJPEG->GetDimensions(columns, rows, type);
        facts.orientation = m_pJPEG->GetOrientation();
        facts.profile = m_pJPEG->GetICCProfile();
        facts.exifColorSpace = m_pJPEG->GetExifColorSpace();
        facts.hasTiffFields = !m_pJPEG->GetExifBlock().empty();
    }
    if (columns <= 0 || rows <= 0)
        throw FExceptionFileRead("the picture has no pixels");
    facts.storedType = type;
    facts.storedWidth = columns;
    facts.storedHeight = rows;
    // The stored sizes stay as they are in the file; width and height are as shown. A stored 4000
    // by 3000 with orientation 6 gives 3000 by 4000.
    const bool swap = SwapsSides(facts.orientation);
    facts.width = swap ? rows : columns;
    facts.height = swap ? columns : rows;
    facts.depth = type == FPixelClass16Mono::Type() || type == FPixelClass48RGB::Type() ? 16 : 8;
    facts.storedComponents = type == FPixelClass8Mono::Type() || type == FPixelClass16Mono::Type() ? 1 : 3;
    // The facts keep the orientation as read, while the applied one is always 1 to 8.
    m_iApplied = ValidOrientation(facts.orientation);
}

bool FPictureReader::SwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// Maps a stored pixel to its place in the upright picture; width and height are the stored ones.
// In a stored 4 by 3 picture with orientation 6, pixel (0, 0) goes to (2, 0) and (1, 0) to (2, 1).
void FPictureReader::UprightPosition(int orientation, int width, int height, int x, int y, int& outX, int& outY)
{
    switch (orientation)
    {
    case 2: outX = width - 1 - x; outY = y; break;               // mirrored left to right
    case 3: outX = width - 1 - x; outY = height - 1 - y; break;  // turned by 180 degrees
    case 4: outX = x; outY = height - 1 - y; break;              // mirrored top to bottom
    case 5: outX = y; outY = x; break;                           // rows are the left-hand columns
    case 6: outX = height - 1 - y; outY = x; break;              // turned a quarter clockwise
    case 7: outX = height - 1 - y; outY = width - 1 - x; break;  // rows are the right-hand columns, reversed
    case 8: outX = y; outY = width - 1 - x; break;               // turned a quarter counter-clockwise
    default: outX = x; outY = y; break;
    }
}

void FPictureReader::SetAppliedOrientation(int orientation)
{
    m_iApplied = ValidOrientation(orientation);
}

// A value out of range means no reduction; it is not limited to the nearest allowed one.
void FPictureReader::SetReduction(int n)
{
    m_iReduction = n >= 0 && n <= kMaxReduction ? n : 0;
}

// Gives the size that ReadImage() will fill, with reduction and applied orientation counted in.
// For JPEG the reduction may be less than requested, so use the returned size instead of computing
// it.
void FPictureReader::GetDimensions(int& columns, int& rows, FPixmap::Type& type)
{
    Guarded([&] {
        if (m_pTIFF)
        {
            m_pTIFF->SetDownscaleFactor(static_cast<FTiffImageReader::eDownscaleFactor>(m_iReduction));
            m_pTIFF->GetDimensions(columns, rows, type);
        }
        else
        {
            // libjpeg fixes the scale when decompression starts and reads the rows only once, so a
            // used reader has to be replaced first.
            if (m_bJPEGUsed)
                priOpen();
            m_pJPEG->SetDownscaleFactor(
                static_cast<FJPEGImageReader::eDownscaleFactor>(std::min(m_iReduction, kMaxJPEGReduction)));
            m_pJPEG->GetDimensions(columns, rows, type);
        }
        if (SwapsSides(m_iApplied))
            std::swap(columns, rows);
    });
}

// The pixmap may be larger than the picture, which then fills its top left part. The pixels are
// converted to the pixmap's type.
void FPictureReader::ReadImage(FPixmap& pixmap)
{
    int columns = 0, rows = 0;
    FPixmap::Type stored = 0;
    // Needed for more than the size: it also prepares the reader, so it must come before the read.
    GetDimensions(columns, rows, stored);
    Guarded([&] {
        if (pixmap.GetCols() < columns || pixmap.GetRows() < rows)
            throw FExceptionPixmap("the pixmap is smaller than the picture");
        // Marked before decoding, so that a read that fails halfway also leads to a new reader
        // next time.
        if (m_pJPEG)
            m_bJPEGUsed = true;
        if (m_iApplied == 1)
        {
            if (m_pTIFF)
                m_pTIFF->ReadImage(pixmap);
            else
                m_pJPEG->ReadImage(pixmap);
            return;
        }
        // Each stored row is read in order and its pixels are put where the
        // orientation shows them.
        const FPixmap::Type type = pixmap.GetPixelType();
        const std::size_t pixelBytes = static_cast<std::size_t>(TiffBytesPerPixel(type));
        if (pixelBytes == 0)
            throw FExceptionUnknownPixelType("Unknown dest pixel type");
        const bool swap = SwapsSides(m_iApplied);
        // GetDimensions() returned the sides as shown; swapping them back gives the stored sides
        // in which the rows are read.
        const int storedColumns = swap ? rows : columns;
        const int storedRows = swap ? columns : rows;
        std::vector<std::uint8_t> line(static_cast<std::size_t>(storedColumns) * pixelBytes);
        for (int y = 0; y < storedRows; ++y)
        {
            if (m_pTIFF)
                m_pTIFF->ReadImageLine(y, line.data(), type);
            else
                m_pJPEG->ReadImageLine(y, line.data(), type);
            // A stored row lies along a straight line of the picture: where
            // its first pixel goes and the step to the next one.
            int firstX = 0, firstY = 0, nextX = 0, nextY = 0;
            UprightPosition(m_iApplied, storedColumns, storedRows, 0, y, firstX, firstY);
            // In a one-column picture this position lies outside, but it only serves to compute
            // the step, which is then multiplied by 0.
            UprightPosition(m_iApplied, storedColumns, storedRows, 1, y, nextX, nextY);
            // Signed, because rows may run leftwards or upwards. With 3 bytes per pixel,
            // orientation 3 gives -3, orientation 6 one row of bytes down and orientation 8 one
            // row up.
            const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(nextY - firstY) * pixmap.GetRowBytes() +
                                        static_cast<std::ptrdiff_t>(nextX - firstX) * static_cast<std::ptrdiff_t>(pixelBytes);
            std::uint8_t* first = pixmap.GetRow(firstY) + static_cast<std::size_t>(firstX) * pixelBytes;
            const std::uint8_t* from = line.data();
            for (int x = 0; x < storedColumns; ++x, from += pixelBytes)
                std::memcpy(first + x * step, from, pixelBytes);
        }
    });
}

void FPictureReader::ReadProperties(FPropList* props)
{
    Guarded([&] {
        if (m_pTIFF)
            m_pTIFF->ReadProperties(props);
        else
            m_pJPEG->ReadProperties(props);
    });
}

// Returns a copy of the thumbnail bytes held in the Exif block. The result is empty for a TIFF,
// and for a JPEG without an Exif block or a thumbnail.
std::vector<std::uint8_t> FPictureReader::GetExifThumbnail()
{
    if (!m_pJPEG)
        return {};
    const std::vector<std::uint8_t> block = Guarded([&] { return m_pJPEG->GetExifBlock(); });
    if (block.empty() || block.size() > 0xFFFFFFFFu)
        return {};
    unsigned int offset = 0, length = 0;
    GetExifThumbnailInfo(block.data(), static_cast<unsigned int>(block.size()), offset, length);
    if (length == 0)
        return {};
    return std::vector<std::uint8_t>(block.begin() + offset, block.begin() + offset + length);
}
