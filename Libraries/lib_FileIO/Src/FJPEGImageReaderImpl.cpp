#include "FJPEGImageReaderImpl.h"

#include <cstdlib>
#include <cstring>

#include "Exif.h"
#include "FDebug.h"
#include "FException.h"
#include "FExceptionJPEG.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FPixmapConvertLineShiftBits.h"
#include "FString.h"
#include "JPEGFileOperations.h"
#include "TiffPixelRows.h"

namespace
{
// Bytes of the APP1 framing before IFD0: identifier (6), TIFF header (8).
constexpr unsigned int kExifFramingBytes = 14;

// An APP1 segment whose payload begins with "Exif" and two zero bytes, or
// with "Jfif" and two zero bytes (what the JPEG writer stores when it writes
// the block without its EXIF flag).
bool IsExifSegment(const jpeg_marker_struct* marker)
{
    return marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
           (std::memcmp(marker->data, "Exif\0\0", 6) == 0 || std::memcmp(marker->data, "Jfif\0\0", 6) == 0);
}

template <class Dst>
void FromWide(int count, const FPixelClass48RGB* wide, void* line)
{
    FPixmapConvertLineShiftBits(count, wide, static_cast<Dst*>(line));
}
} // namespace

// Both constructors delegate to the empty one, so that the destructor
// releases whatever was set up when the rest of construction throws.
FJPEGImageReaderImpl::FJPEGImageReaderImpl(const unsigned short* path) : FJPEGImageReaderImpl()
{
    m_strPath = path;
    m_pFile = FFileSpace::CreateFileHandle(path, FIFile::kOpenRead);
    if (m_pFile == nullptr)
        throw FExceptionFileNotFound(FString("JPEGImageReader: Cannot open file '%s'", m_strPath.GetASCIIString()));
    CreateDecompressor();
    m_Errors.Run([this] { JPEGFileSource(&m_Decompress, m_pFile); });
    ReadHeader();
}

FJPEGImageReaderImpl::FJPEGImageReaderImpl(const unsigned char* buffer, unsigned long size)
    : FJPEGImageReaderImpl()
{
    CreateDecompressor();
    // The library's memory source: an empty stream is the fatal error "empty
    // input"; asking past the end gives its end-of-file warning and an
    // end-of-image marker.
    m_Errors.Run([&] { jpeg_mem_src(&m_Decompress, buffer, size); });
    ReadHeader();
}

FJPEGImageReaderImpl::~FJPEGImageReaderImpl()
{
    if (m_bImageRead && !m_Errors.HasFailed())
    {
        try
        {
            m_Errors.Run([this] { jpeg_finish_decompress(&m_Decompress); });
        }
        catch (const FException& e)
        {
            FDebugPrintf("JPEGImageReader: finishing failed: %s (%s)\n", e.What(), e.Why());
        }
        catch (...)
        {
            FDebugPrintf("JPEGImageReader: finishing failed\n");
        }
    }
    // Aborting and destroying never fail; both accept an object whose
    // creation failed (no memory manager).
    if (m_Decompress.mem != nullptr && (!m_bImageRead || m_Errors.HasFailed()))
        jpeg_abort_decompress(&m_Decompress);
    jpeg_destroy_decompress(&m_Decompress);
    if (m_pFile != nullptr)
        m_pFile->Close();
}

void FJPEGImageReaderImpl::CreateDecompressor()
{
    m_Errors.Install(reinterpret_cast<j_common_ptr>(&m_Decompress));
    m_Errors.Run([this] { jpeg_create_decompress(&m_Decompress); });
}

void FJPEGImageReaderImpl::ReadHeader()
{
    m_Errors.Run([this] {
        jpeg_save_markers(&m_Decompress, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&m_Decompress, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&m_Decompress, TRUE);
        m_Decompress.scale_num = 1;
        m_Decompress.scale_denom = 1;
        jpeg_calc_output_dimensions(&m_Decompress);
    });
}

void FJPEGImageReaderImpl::SetScale(int exponent)
{
    CheckUsable();
    if (exponent < 0 || exponent > 3)
        exponent = 0;
    m_Errors.Run([&] {
        m_Decompress.scale_num = 1;
        m_Decompress.scale_denom = 1u << exponent;
        jpeg_calc_output_dimensions(&m_Decompress);
    });
    // The kept row size belongs to the previous scale.
    m_iReaderType = 0;
    m_LineBuffer.clear();
    m_WideBuffer.clear();
}

void FJPEGImageReaderImpl::EnsureOutputFormat()
{
    if (m_iReaderType != 0)
        return;
    FPixmap::Type type = 0;
    if (m_Decompress.out_color_space == JCS_GRAYSCALE && m_Decompress.output_components == 1)
        type = FPixelClass8Mono::Type();
    else if (m_Decompress.out_color_space == JCS_RGB && m_Decompress.output_components == 3)
        type = FPixelClass24RGB::Type();
    else
        throw FExceptionUnknownPixelType("JPEGImageReader: while getting dimensions");
    m_iWidth = static_cast<int>(m_Decompress.output_width);
    m_iRowBytes = m_Decompress.output_components * m_iWidth;
    m_iReaderType = type;
}

void FJPEGImageReaderImpl::ReadImage(FPixmap& pixmap)
{
    EnsureOutputFormat();
    // Checked before decompression starts, so that a stream announcing a
    // huge image allocates nothing for a pixmap that cannot take it.
    const int height = OutputHeight();
    if (pixmap.GetCols() < m_iWidth || pixmap.GetRows() < height)
        throw FExceptionJPEGPixmapTooSmall("");
    Start();
    const FPixmap::Type type = pixmap.GetPixelType();
    for (int row = 0; row < height; ++row)
        ReadLine(row, pixmap.GetRow(row), type);
    m_bImageRead = true;
}

void FJPEGImageReaderImpl::Start()
{
    if (m_bStarted)
        return;
    CheckUsable();
    const boolean started = m_Errors.Run([this] { return jpeg_start_decompress(&m_Decompress); });
    if (!started)
        throw FExceptionFileNotFound(FString("JPEGImageReader: Cannot open file '%s'", m_strPath.GetASCIIString()));
    m_bStarted = true;
}

void FJPEGImageReaderImpl::ReadLine(int row, void* line, FPixmap::Type type)
{
    EnsureOutputFormat();
    Start();
    if (type == m_iReaderType)
    {
        DecodeRow(row, static_cast<unsigned char*>(line));
        return;
    }
    if (m_LineBuffer.size() != static_cast<size_t>(m_iRowBytes))
        m_LineBuffer.resize(static_cast<size_t>(m_iRowBytes));
    DecodeRow(row, m_LineBuffer.data());
    // Grey rows go into every grey and colour class, as the TIFF reader's do.
    if (m_iReaderType == FPixelClass8Mono::Type())
    {
        if (!TiffConvertGreyRow(m_iReaderType, m_LineBuffer.data(), type, line, m_iWidth))
            throw FExceptionUnknownPixelType("JPEGReader: Unknown destination pixel type");
        return;
    }
    if (m_iReaderType != FPixelClass24RGB::Type())
        throw FExceptionUnknownPixelType("JPEGReader: Unknown source pixel type");
    ConvertRGBRow(m_LineBuffer.data(), line, type);
}

void FJPEGImageReaderImpl::CheckUsable() const
{
    // A library call left by a failure may have left the decoder half-way
    // through a step; only aborting and destroying are safe then.
    if (m_Errors.HasFailed())
        throw FExceptionJPEG("JPEGImageReader: the reader failed earlier");
}

void FJPEGImageReaderImpl::DecodeRow(int row, unsigned char* line)
{
    CheckUsable();
    JSAMPROW rows[1] = {line};
    const JDIMENSION got = m_Errors.Run([&] { return jpeg_read_scanlines(&m_Decompress, rows, 1); });
    if (got != 1)
        throw FExceptionFileRead(FString("JPEGReadScanline failed at row %d", row));
    // Every row read: the decompression is finished on destruction.
    if (m_Decompress.output_scanline >= m_Decompress.output_height)
        m_bImageRead = true;
}

void FJPEGImageReaderImpl::ConvertRGBRow(const unsigned char* rgb, void* line, FPixmap::Type type)
{
    const int count = m_iWidth;
    const auto* src = reinterpret_cast<const FPixelClass24RGB*>(rgb);
    switch (type)
    {
    case FPixelClass48RGB::Type():
        FPixmapConvertLineShiftBits(count, src, static_cast<FPixelClass48RGB*>(line));
        return;
    case FPixelClass30RGBL::Type():
        FPixmapConvertLineShiftBits(count, src, static_cast<FPixelClass30RGBL*>(line));
        return;
    case FPixelClass32ARGB::Type():
        FPixmapConvertLineShiftBits(count, src, static_cast<FPixelClass32ARGB*>(line));
        return;
    default:
        break;
    }
    // The other classes: widened to 16 bits first, then converted like a
    // 48RGB row (a 16-bit value with a zero low byte gives the 8-bit value
    // back where the class holds 8 bits).
    void (*fromWide)(int, const FPixelClass48RGB*, void*) = nullptr;
    switch (type)
    {
    case FPixelClass24BGR::Type(): fromWide = FromWide<FPixelClass24BGR>; break;
    case FPixelClass30BGRL::Type(): fromWide = FromWide<FPixelClass30BGRL>; break;
    case FPixelClass30RGB::Type(): fromWide = FromWide<FPixelClass30RGB>; break;
    case FPixelClass32ABGR::Type(): fromWide = FromWide<FPixelClass32ABGR>; break;
    case FPixelClass32BGRA::Type(): fromWide = FromWide<FPixelClass32BGRA>; break;
    case FPixelClass32RGBA::Type(): fromWide = FromWide<FPixelClass32RGBA>; break;
    case FPixelClass48SRGB::Type(): fromWide = FromWide<FPixelClass48SRGB>; break;
    case FPixelClass48BGR::Type(): fromWide = FromWide<FPixelClass48BGR>; break;
    default:
        throw FExceptionUnknownPixelType("Unknown dest pixel type");
    }
    if (m_WideBuffer.size() != static_cast<size_t>(count))
        m_WideBuffer.resize(static_cast<size_t>(count));
    FPixmapConvertLineShiftBits(count, src, m_WideBuffer.data());
    fromWide(count, m_WideBuffer.data(), line);
}

void FJPEGImageReaderImpl::ReadExif(FPropList* props) const
{
    if (props == nullptr)
        return;
    const std::span<const unsigned char> block = ExifBlock();
    if (block.empty())
        return;
    const unsigned char* header = block.data();
    bool bigEndian = false;
    if (!ByteOrderOf(header, block.size(), bigEndian) || Get16u(header + 2, bigEndian) != 42 ||
        Get32u(header + 4, bigEndian) != 8)
        return;
    // IFD0 lies 8 bytes after the TIFF header, the origin of every offset.
    ProcessExifDirAt(header + 8, 8, static_cast<unsigned int>(block.size() - 8), bigEndian, props);
}

std::span<const unsigned char> FJPEGImageReaderImpl::ExifBlock() const
{
    // APP1 segments carry other data too (XMP comes first in many edited
    // files): the EXIF block is the first one, in file order, that begins
    // with an EXIF identifier. Only that one is read.
    jpeg_saved_marker_ptr marker = m_Decompress.marker_list;
    while (marker != nullptr && !IsExifSegment(marker))
        marker = marker->next;
    if (marker == nullptr || marker->data_length < kExifFramingBytes)
        return {};
    return {marker->data + 6, marker->data_length - 6};
}

std::vector<unsigned char> FJPEGImageReaderImpl::ICCProfile()
{
    if (m_Errors.HasFailed())
        return {};
    JOCTET* data = nullptr;
    unsigned int length = 0;
    // The library joins the chunks and refuses broken numbering; it only
    // reads the saved markers.
    boolean found = FALSE;
    try
    {
        found = m_Errors.Run([&] { return jpeg_read_icc_profile(&m_Decompress, &data, &length); });
    }
    catch (const FException&)
    {
        return {};
    }
    std::vector<unsigned char> profile;
    if (found && data != nullptr)
        profile.assign(data, data + length);
    std::free(data);
    return profile;
}
