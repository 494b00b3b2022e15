#include "FTiffImageReaderImpl.h"

#include <lcms2.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cstring>
#include <new>
#include <string>

#include "FException.h"
#include "FExceptionTIFF.h"
#include "FHasProperties.h"
#include "FString.h"
#include "TiffPixelRows.h"
#include "TiffRGBAImage.h"
#include "tif_FFileSpace.h"

namespace
{
constexpr int kMaxDownscaleFactor = 4;
// The most samples of a pixel the rows as stored are read with: grey, RGB,
// and RGB with one extra sample. Other layouts go through libtiff's RGBA
// interface, or are not read.
constexpr int kMaxStoredRowSamples = 4;
// The most samples of a pixel read at all: colours, alpha and further
// channels (CMYK with alpha and spot colours stays well within), which
// libtiff's RGBA interface passes over. A row of more costs memory for
// nothing the picture shows.
constexpr int kMaxSamples = 16;
// The largest image read whole through libtiff's RGBA interface (4 bytes a
// pixel).
constexpr std::size_t kMaxRasterPixels = std::size_t{1} << 27;

// The most bytes of pixels a byte of a codec's data decodes to in any file
// that is not made to exhaust memory: a PackBits run of 128 from two bytes,
// a run of LZW codes growing by one byte each, deflate's 258 bytes from one
// code of a few bits, a JPEG block of one code for its 64 samples; other
// codecs (CCITT, LZMA, ZSTD...) get a bound well past what pictures reach.
std::uint64_t MaxDecodedPerByte(std::uint16_t compression)
{
    switch (compression)
    {
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 2048;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1100;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 4096;
    default: return 65536;
    }
}

// The integer at the start of a text as atoi reads it ("C" locale), held to
// the range of int.
int LeadingInt(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<long long>(value * 10 + (*text - '0'), static_cast<long long>(INT_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

double LeadingNumber(const char* text)
{
    try
    {
        return MyATOF(text);
    }
    catch (const FException&)
    {
        return 0.0;
    }
}
} // namespace

FTiffImageReaderImpl::FTiffImageReaderImpl(const unsigned short* url) : m_strURL(url)
{
}

FTiffImageReaderImpl::~FTiffImageReaderImpl()
{
    TIFFCloseURL(m_pTiff);
}

void FTiffImageReaderImpl::OnNewDirectory()
{
    TIFF* tif = m_pTiff;
    m_iRowSize = static_cast<std::int64_t>(TIFFScanlineSize64(tif));
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, extraCount = 0, compression = 0;
    std::uint16_t* extraKinds = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // Fields with a default in the format take it when the file omits them.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // libtiff declares surplus samples of a file without field 338 as extra
    // samples; the file's own field is what counts.
    if (TIFFDirectoryHasEntry(tif, TIFFTAG_EXTRASAMPLES) != 0)
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const bool sizeFits = width <= static_cast<std::uint32_t>(INT_MAX) && height <= static_cast<std::uint32_t>(INT_MAX);
    m_iWidth = sizeFits ? static_cast<int>(width) : 0;
    m_iHeight = sizeFits ? static_cast<int>(height) : 0;
    m_iBitsPerSample = bits;
    m_iSamplesPerPixel = samples;
    m_iExtraSamples = extraCount;
    m_iExtraSampleKind = extraCount > 0 && extraKinds != nullptr ? extraKinds[0] : 0;
    m_iPhotometric = photometric;
    m_iPlanarConfig = planar;
    m_bTiled = TIFFIsTiled(tif) != 0;
    m_iFilePixelBytes = samples * (bits / 8);
    m_iStoredType = sizeFits ? GetPixelType() : 0;
    // A stored pixel must hold the stored type's bytes, and a row the stored
    // pixels at the file's pixel size: the row buffer is packed in place.
    const int pixelBytes = TiffBytesPerPixel(m_iStoredType);
    if (m_iStoredType != 0 && (pixelBytes > m_iFilePixelBytes ||
                               m_iRowSize < static_cast<std::int64_t>(m_iWidth) * m_iFilePixelBytes))
        m_iStoredType = 0;
    m_bPacked = m_iStoredType != 0 && m_iFilePixelBytes == pixelBytes &&
                m_iRowSize == static_cast<std::int64_t>(m_iWidth) * m_iFilePixelBytes;
    const std::int64_t widestRow = static_cast<std::int64_t>(m_iWidth) * std::max(pixelBytes, m_iFilePixelBytes);
    m_iRowBufferBytes = static_cast<std::size_t>(std::max(m_iRowSize, widestRow));
    // Pixels stored plainly must lie in the file, and compressed ones must
    // be what its bytes can decode to; a directory that declares more of them
    // (a few hundred bytes declaring gigabytes of rows) is damaged, and is
    // refused before libtiff makes room for a strip of them.
    std::uint64_t fileBytes = 0;
    if (const TIFFSizeProc size = TIFFGetSizeProc(tif))
        fileBytes = static_cast<std::uint64_t>(size(TIFFClientdata(tif)));
    m_pUnreadable = nullptr;
    if (samples > kMaxSamples)
        m_pUnreadable = "TiffImageReader: its pixels have more samples than the reader converts";
    else if (compression == COMPRESSION_NONE && PlainDataBytes() > fileBytes)
        m_pUnreadable = "TiffImageReader: the file ends before the pixels its directory declares";
    else if (compression != COMPRESSION_NONE && PlainDataBytes() / MaxDecodedPerByte(compression) > fileBytes)
        m_pUnreadable = "TiffImageReader: the file is too small for the pixels its directory declares";
    // libtiff reaches any row of an uncompressed strip directly; a
    // compressed strip is decoded from its start.
    m_bSequential = compression != COMPRESSION_NONE;
    m_iRowsPerStrip = rowsPerStrip == 0 ? 1 : rowsPerStrip;
    m_iNextRow = -1;
    m_iScale = 1;
    m_iReportedWidth = m_iWidth;
    m_iReportedHeight = m_iHeight;
    m_RowBuffer.reset();
    m_Raster.reset();
    m_bExifRead = false;
    m_uExifOffset = 0;
    m_ExifDirectory.clear();
    m_bCMYK = photometric == PHOTOMETRIC_SEPARATED;
    m_bRGBARoad = sizeFits && m_iWidth > 0 && m_iHeight > 0 && m_pUnreadable == nullptr && TakesRGBARoad();
    if (m_bRGBARoad)
    {
        // Rows come out of the read image as 8-bit R, G, B.
        m_iStoredType = FPixelClass24RGB::Type();
        m_bPacked = false;
        m_iRowBufferBytes = static_cast<std::size_t>(m_iWidth) * 3;
    }
}

std::uint64_t FTiffImageReaderImpl::PlainDataBytes() const
{
    TIFF* tif = m_pTiff;
    std::uint64_t pieces = 0, pieceBytes = 0;
    if (m_bTiled)
    {
        // Every tile of every plane is stored whole.
        pieces = TIFFNumberOfTiles(tif);
        pieceBytes = TIFFTileSize64(tif);
    }
    else
    {
        // Every row of every plane; a row of planes holds one sample.
        pieces = static_cast<std::uint64_t>(m_iHeight) *
                 (m_iPlanarConfig == PLANARCONFIG_SEPARATE ? static_cast<std::uint64_t>(m_iSamplesPerPixel) : 1);
        pieceBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(m_iRowSize, 0));
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(pieces, pieceBytes, &bytes))
        return UINT64_MAX;
    return bytes;
}

const std::vector<unsigned char>& FTiffImageReaderImpl::ExifDirectory(std::uint64_t& offset)
{
    if (!m_bExifRead)
    {
        m_bExifRead = true;
        std::uint32_t size = 0;
        if (TIFFGetExifLocation(m_pTiff, &m_uExifOffset, &size) && size != 0)
        {
            m_ExifDirectory.resize(size);
            if (!TIFFReadFileBytes(m_pTiff, m_uExifOffset, m_ExifDirectory.data(), size))
                m_ExifDirectory.clear();
        }
    }
    offset = m_uExifOffset;
    return m_ExifDirectory;
}

bool FTiffImageReaderImpl::TakesRGBARoad() const
{
    // The rows of the plain layouts are read one by one as they are stored;
    // an alpha channel is laid over white, which those rows cannot do.
    const bool alpha = m_iExtraSamples > 0 &&
                       (m_iExtraSampleKind == EXTRASAMPLE_ASSOCALPHA || m_iExtraSampleKind == EXTRASAMPLE_UNASSALPHA);
    if (m_iStoredType != 0 && !m_bTiled && m_iPlanarConfig == PLANARCONFIG_CONTIG && !alpha)
        return false;
    char message[1024] = {};
    return TIFFRGBAImageOK(m_pTiff, message) != 0;
}

void FTiffImageReaderImpl::LoadRaster()
{
    if (m_Raster)
        return;
    const std::size_t width = static_cast<std::size_t>(m_iWidth);
    const std::size_t height = static_cast<std::size_t>(m_iHeight);
    if (width == 0 || height == 0 || width * height > kMaxRasterPixels)
        throw FExceptionTIFF("TiffImageReader: the image is too large to read whole");
    // Every word is written by the read below, or the image is dropped.
    std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[width * height]);
    if (!raster)
        throw FExceptionTIFF("TiffImageReader: no memory for the image");
    m_Raster = std::move(raster);
    try
    {
        if (m_bCMYK && LoadCMYKThroughProfile())
            return;
    }
    catch (...)
    {
        m_Raster.reset();
        throw;
    }
    // Row 0 of the result is the first stored row.
    TIFFClearLastErrorText(m_pTiff);
    if (TiffReadRGBAImage(m_pTiff, static_cast<std::uint32_t>(m_iWidth), static_cast<std::uint32_t>(m_iHeight),
                          m_Raster.get()) == 0)
    {
        m_Raster.reset();
        TIFFThrowReadError(m_pTiff, "TIFFReadRGBAImage failed");
    }
}

void FTiffImageReaderImpl::RasterRow(int row, unsigned char* rgb) const
{
    // The colours come premultiplied by their alpha: over white, each
    // channel gains what the alpha leaves uncovered.
    const std::uint32_t* pixel = m_Raster.get() + static_cast<std::size_t>(row) * static_cast<std::size_t>(m_iWidth);
    for (int x = 0; x < m_iWidth; ++x, ++pixel)
    {
        const unsigned int uncovered = 255 - TIFFGetA(*pixel);
        *rgb++ = static_cast<unsigned char>(std::min(255u, TIFFGetR(*pixel) + uncovered));
        *rgb++ = static_cast<unsigned char>(std::min(255u, TIFFGetG(*pixel) + uncovered));
        *rgb++ = static_cast<unsigned char>(std::min(255u, TIFFGetB(*pixel) + uncovered));
    }
}

bool FTiffImageReaderImpl::LoadCMYKThroughProfile()
{
    std::uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_INKSET, &inkSet);
    if (m_bTiled || m_iPlanarConfig != PLANARCONFIG_CONTIG || m_iBitsPerSample != 8 || m_iSamplesPerPixel != 4 ||
        inkSet != INKSET_CMYK || m_iRowSize != static_cast<std::int64_t>(m_iWidth) * 4)
        return false;
    std::uint32_t count = 0;
    void* data = nullptr;
    if (!TIFFGetField(m_pTiff, TIFFTAG_ICCPROFILE, &count, &data) || data == nullptr || count == 0)
        return false;
    using Profile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
    const Profile in(cmsOpenProfileFromMem(data, count), &cmsCloseProfile);
    if (!in || cmsGetColorSpace(in.get()) != cmsSigCmykData)
        return false;
    const Profile out(cmsCreate_sRGBProfile(), &cmsCloseProfile);
    if (!out)
        return false;
    const std::unique_ptr<void, decltype(&cmsDeleteTransform)> transform(
        cmsCreateTransform(in.get(), TYPE_CMYK_8, out.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0), &cmsDeleteTransform);
    if (!transform)
        return false;
    // A stored row of ink (4 bytes a pixel, as checked above) and its colours.
    std::vector<unsigned char> ink(static_cast<std::size_t>(m_iRowSize));
    std::vector<unsigned char> rgb(static_cast<std::size_t>(m_iWidth) * 3);
    for (int row = 0; row < m_iHeight; ++row)
    {
        ReadScanline(row, ink.data());
        cmsDoTransform(transform.get(), ink.data(), rgb.data(), static_cast<cmsUInt32Number>(m_iWidth));
        std::uint32_t* out = m_Raster.get() + static_cast<std::size_t>(row) * static_cast<std::size_t>(m_iWidth);
        for (int x = 0; x < m_iWidth; ++x)
            out[x] = 0xFF000000u | (std::uint32_t{rgb[x * 3 + 2]} << 16) | (std::uint32_t{rgb[x * 3 + 1]} << 8) |
                     rgb[x * 3];
    }
    return true;
}

FPixmap::Type FTiffImageReaderImpl::GetPixelType() const
{
    // Extra samples are counted among the samples of a pixel.
    if (m_iExtraSamples >= m_iSamplesPerPixel || m_iSamplesPerPixel > kMaxStoredRowSamples)
        return 0;
    const int colourSamples = m_iSamplesPerPixel - m_iExtraSamples;
    if (m_iPhotometric == PHOTOMETRIC_MINISBLACK && m_iSamplesPerPixel == 1 && m_iExtraSamples == 0)
    {
        if (m_iBitsPerSample == 8)
            return FPixelClass8Mono::Type();
        if (m_iBitsPerSample == 16)
            return FPixelClass16Mono::Type();
        return 0;
    }
    if (m_iPhotometric != PHOTOMETRIC_RGB || colourSamples < 3)
        return 0;
    if (m_iExtraSamples == 0)
    {
        if (m_iBitsPerSample == 8)
            return FPixelClass24RGB::Type();
        if (m_iBitsPerSample == 16)
            return FPixelClass48RGB::Type();
        return 0;
    }
    if (m_iExtraSamples == 1 && m_iBitsPerSample == 8)
    {
        // Our packed layout carries an unspecified extra sample; an alpha
        // channel is no part of the colour and is skipped.
        return m_iExtraSampleKind == EXTRASAMPLE_UNSPECIFIED ? FPixelClass30RGBL::Type() : FPixelClass24RGB::Type();
    }
    return 0;
}

void FTiffImageReaderImpl::SetDownscaleFactor(int factor)
{
    if (factor < 0 || factor > kMaxDownscaleFactor)
        factor = 0;
    m_iScale = 1 << factor;
    m_iReportedWidth = m_iWidth / m_iScale;
    m_iReportedHeight = m_iHeight / m_iScale;
}

void FTiffImageReaderImpl::EnsureRowBuffer()
{
    if (m_RowBuffer)
        return;
    m_RowBuffer.reset(new (std::nothrow) unsigned char[std::max<std::size_t>(m_iRowBufferBytes, 1)]);
    if (!m_RowBuffer)
        throw FExceptionTIFF("TiffImageReader: no memory for a row");
}

void FTiffImageReaderImpl::ReadScanline(int row, void* dest)
{
    auto readOne = [this](std::int64_t r, void* into) {
        TIFFClearLastErrorText(m_pTiff);
        if (TIFFReadScanline(m_pTiff, into, static_cast<std::uint32_t>(r), 0) >= 0)
            return true;
        m_iNextRow = -1;
        return false;
    };
    if (!m_bSequential)
    {
        if (readOne(row, dest))
            return;
        // libtiff refuses to reach this row directly: read in order from now
        // on, and try once that way.
        m_bSequential = true;
    }
    const std::int64_t stripStart = row - row % m_iRowsPerStrip;
    std::int64_t from = m_iNextRow > stripStart && m_iNextRow <= row ? m_iNextRow : stripStart;
    if (from < row)
        EnsureRowBuffer();
    for (; from < row; ++from)
        if (!readOne(from, m_RowBuffer.get()))
            TIFFThrowReadError(m_pTiff, FString("TIFFReadScanline failed at row %lld", static_cast<long long>(from)));
    if (!readOne(row, dest))
        TIFFThrowReadError(m_pTiff, FString("TIFFReadScanline failed at row %d", row));
    m_iNextRow = row + 1;
}

void FTiffImageReaderImpl::ReadStoredRow(int row)
{
    EnsureRowBuffer();
    unsigned char* buffer = m_RowBuffer.get();
    if (m_bRGBARoad)
    {
        LoadRaster();
        RasterRow(row, buffer);
        return;
    }
    ReadScanline(row, buffer);
    if (m_bPacked)
        return;
    // Keep the first samples of every pixel: the stored type's bytes. The
    // directory was classed so that both rows fit the buffer.
    const std::size_t pixelBytes = static_cast<std::size_t>(TiffBytesPerPixel(m_iStoredType));
    const std::size_t filePixelBytes = static_cast<std::size_t>(m_iFilePixelBytes);
    const std::size_t width = static_cast<std::size_t>(m_iWidth);
    if (pixelBytes > filePixelBytes || width * filePixelBytes > m_iRowBufferBytes)
        throw FExceptionTIFF("TiffImageReader: row layout does not fit the row buffer");
    for (std::size_t i = 0; i < width; ++i)
        std::memmove(buffer + i * pixelBytes, buffer + i * filePixelBytes, pixelBytes);
}

void FTiffImageReaderImpl::ParseDescription(FHasProperties& tags) const
{
    const std::string description = tags.GetProperty("Description", "");
    if (description.empty())
        return;
    // The text one character after the label, to the next line feed.
    auto valueOf = [&description](const char* label, std::string& value) {
        const std::size_t at = description.find(label);
        if (at == std::string::npos)
            return false;
        const std::size_t start = at + std::strlen(label) + 1;
        if (start >= description.size())
        {
            value.clear();
            return true;
        }
        const std::size_t end = description.find('\n', start);
        value = description.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return true;
    };
    static const struct
    {
        const char* label;
        const char* key;
    } kTextLabels[] = {
        {"f_stop:", "ApertureString"},        {"dark_short:", "DarkShortFilename"},
        {"dark_long:", "DarkLongFilename"},   {"cam_filename:", "CamFilename"},
        {"lens:", "Lens"},
    };
    std::string value;
    for (const auto& label : kTextLabels)
        if (valueOf(label.label, value))
            tags.AddProperty(label.key, value.c_str());
    if (valueOf("exposure:", value))
    {
        tags.AddProperty("Exposure", static_cast<double>(LeadingInt(value.c_str())));
        tags.AddProperty("ShutterString", value.c_str());
    }
    if (valueOf("focal_length:", value))
        tags.AddProperty("FocalLength", LeadingNumber(value.c_str()));
}
