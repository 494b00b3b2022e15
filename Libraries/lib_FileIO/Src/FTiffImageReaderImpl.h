// The private state of FTiffImageReader: the open TIFF and the layout of the
// current directory.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "FPixmap.h"
#include "FUnicodeStr.h"

class FHasProperties;

class FTiffImageReaderImpl
{
public:
    explicit FTiffImageReaderImpl(const unsigned short* url);
    ~FTiffImageReaderImpl();
    FTiffImageReaderImpl(const FTiffImageReaderImpl&) = delete;
    FTiffImageReaderImpl& operator=(const FTiffImageReaderImpl&) = delete;

    // Takes the layout of the current directory; no reduction.
    void OnNewDirectory();
    // The stored type of the directory's layout (0 when none applies).
    FPixmap::Type GetPixelType() const;
    // Scale 2^factor (factors outside 0 to 4 count as 0) and the reported size.
    void SetDownscaleFactor(int factor);
    // Values that older files keep in their description ("exposure: 125").
    void ParseDescription(FHasProperties& tags) const;
    // Reads stored row `row` into the row buffer and packs its pixels to the
    // stored type's size when the file keeps further samples.
    void ReadStoredRow(int row);
    // Reads stored row `row` as the file holds it into `dest` (a row of the
    // file's row size). Rows of compressed strips cannot be reached at
    // random: the rows before it in its strip are decoded first, unless
    // libtiff already stands between the strip's start and `row`; going back
    // restarts the strip.
    void ReadScanline(int row, void* dest);
    // Makes the row buffer, of m_iRowBufferBytes, when it does not exist.
    // Its bytes are left as they come: a row read fills what it uses, and
    // room that no read reaches costs nothing.
    void EnsureRowBuffer();
    // Whether the directory's layout is read through libtiff's RGBA
    // interface (tiles, planes, palettes, white-is-zero grey, alpha, CMYK
    // and the rest it knows), and the reading of its whole image into
    // m_Raster, row 0 first.
    bool TakesRGBARoad() const;
    void LoadRaster();
    // Row `row` of m_Raster as 8-bit R, G, B laid over white.
    void RasterRow(int row, unsigned char* rgb) const;
    // The bytes the directory's pixels take when they are stored plainly
    // (not compressed), or once decoded: every row, plane or tile in full.
    std::uint64_t PlainDataBytes() const;
    // A CMYK directory's pixels converted through its embedded profile; false
    // (nothing read) when the layout or the profile does not allow it.
    bool LoadCMYKThroughProfile();
    // The bytes of the directory's EXIF directory as the file holds them
    // (from its offset on, as far as TIFFGetExifLocation allows), read from
    // the file once for the facts and the properties alike; empty when the
    // directory has none or it cannot be read. `offset` is where they lie.
    const std::vector<unsigned char>& ExifDirectory(std::uint64_t& offset);

    TIFF* m_pTiff = nullptr;
    FUnicodeStr m_strURL;
    std::int64_t m_iRowSize = 0;
    int m_iBitsPerSample = 0;
    int m_iSamplesPerPixel = 0;
    int m_iExtraSamples = 0;
    int m_iExtraSampleKind = 0;
    int m_iPhotometric = 0;
    int m_iPlanarConfig = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iReportedWidth = 0;
    int m_iReportedHeight = 0;
    FPixmap::Type m_iStoredType = 0;
    // Bytes of one pixel in the file, and whether that is the stored type's
    // own size (rows then go straight into a pixmap of the stored type).
    int m_iFilePixelBytes = 0;
    bool m_bPacked = false;
    bool m_bTiled = false;
    // The layout goes through libtiff's RGBA interface; its image, read on
    // the first row asked for, as libtiff's packed words (red in the low
    // byte, alpha in the high one, colours premultiplied by alpha); null
    // until then.
    bool m_bRGBARoad = false;
    std::unique_ptr<std::uint32_t[]> m_Raster;
    // Why the directory's pixels are not read (nor room made for them), or
    // null: more plainly stored pixels than the file holds (damaged), or
    // pixels of more samples than the reader converts.
    const char* m_pUnreadable = nullptr;
    // A CMYK layout: its pixels are converted, so its profile no longer
    // describes them.
    bool m_bCMYK = false;
    // The EXIF directory's bytes and offset, once read for this directory.
    bool m_bExifRead = false;
    std::uint64_t m_uExifOffset = 0;
    std::vector<unsigned char> m_ExifDirectory;
    // Rows are read in order within their strip (compressed files, or files
    // on which libtiff refused a direct read); the strips' height; the row
    // libtiff decodes next without restarting its strip (-1: unknown).
    bool m_bSequential = false;
    std::int64_t m_iRowsPerStrip = 1;
    std::int64_t m_iNextRow = -1;
    // At least the file's row size and the stored type's row (the RGBA
    // road: its 8-bit R, G, B row); the buffer, null until first needed.
    std::size_t m_iRowBufferBytes = 0;
    std::unique_ptr<unsigned char[]> m_RowBuffer;
    int m_iScale = 1;
};
