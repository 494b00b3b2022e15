// FTiffImageReader: reads TIFF files of 8 or 16 bits per sample, grey or RGB,
// stored contiguously (any compression libtiff decodes): dimensions and
// layout, rows converted into any pixel class and optionally reduced by a
// power of two, the descriptive fields and the tag record as a flat tag set,
// and the EXIF data as property pairs.
//
// Stored type of a directory (photometric, samples, extra samples, bits):
//   grey, 1, 0, 8            1  FPixelClass8Mono
//   grey, 1, 0, 16           3  FPixelClass16Mono
//   RGB, >= 3, 0, 8          7  FPixelClass24RGB
//   RGB, >= 3, 1, 8          8  FPixelClass30RGBL  (an unspecified extra sample)
//                            7  FPixelClass24RGB   (an alpha extra sample, ignored)
//   RGB, >= 3, 0, 16         15 FPixelClass48RGB
//   anything else            0  unknown
// Extra samples count among the samples (an RGB pixel has at least three
// samples besides its extra ones). Samples beyond those of the stored type
// are skipped.
//
// Every other layout that libtiff's RGBA interface reads (tiles, separate
// planes, palettes, white-is-zero grey, alpha laid over white, CMYK, YCbCr,
// fewer than 8 bits) is stored type 7 (FPixelClass24RGB): its whole image is
// read through that interface on the first row asked for, and its rows are
// given from there. A CMYK image with an embedded CMYK profile (8 bits,
// contiguous strips) is converted through that profile into sRGB, any other
// CMYK image by libtiff's plain conversion. A tiled directory that the
// interface cannot take is refused.
//
// Every stored type reads at every reduction. Grey rows convert into every
// pixel class (a colour class gets the grey value in each channel), colour
// rows into the colour classes.
//
// Rows of compressed strips are decoded in order: a reduced read decodes
// every row of the image once, and a row before the last one read restarts
// its strip. Failures of libtiff carry its reason after the message.
//
// A reader is used by one thread at a time; readers of different files may
// run on different threads. After a failure the reader stays usable.
#pragma once

#include <cstdint>
#include <vector>

#include "FPixmap.h"

class FHasProperties;
class FPropList;
class FTiffImageReaderImpl;

class FTiffImageReader
{
public:
    // The reduction as a power of two.
    enum eDownscaleFactor
    {
        kDownscaleNone = 0,
        kDownscaleHalf = 1,
        kDownscaleQuarter = 2,
        kDownscaleEighth = 3,
        kDownscaleSixteenth = 4,
    };

    // Opens the file and takes its first directory; FExceptionFileNotFound
    // "TiffImageReader: Cannot open file '<url>'" when the file cannot be
    // opened, FExceptionFileRead "TiffImageReader: File '<url>' is damaged or
    // not a TIFF file: <reason>" when libtiff cannot read it.
    explicit FTiffImageReader(const unsigned short* url);
    virtual ~FTiffImageReader();
    FTiffImageReader(const FTiffImageReader&) = delete;
    FTiffImageReader& operator=(const FTiffImageReader&) = delete;

    // Takes directory `index` (from 0); the reduction is reset. FExceptionEOF
    // when there is no such directory.
    void SetDirectory(int index);
    // The reported (reduced) width and height and the stored type.
    // FExceptionUnknownPixelType "Tiff tiled images are not supported" for a
    // tiled directory (so do the reads).
    void GetDimensions(int& cols, int& rows, FPixmap::Type& type);
    // Width and height are divided by 2^f (truncated); values outside 0 to 4
    // count as 0.
    void SetDownscaleFactor(eDownscaleFactor f);
    // Reads reported row `row` into `dest` as reported-width pixels of `type`.
    void ReadImageLine(int row, void* dest, FPixmap::Type type);
    // Reads every reported row into the pixmap, which must be at least the
    // reported size (FExceptionPixmapTooSmall); further columns are kept.
    void ReadImage(FPixmap& image);
    // "Rows", "Columns", "Filename", the descriptive fields and the entries of
    // the tag record (or, without a readable record, values found in the
    // description).
    void ReadTags(FHasProperties& tags);
    // The EXIF data, "ROWS", "COLS" (full size), "CAMMANUF", "CAMMODEL",
    // "rpSoftware" and "EXIF_DATETIME".
    void ReadProperties(FPropList* props);

    // The orientation field of the directory, 1 to 8; 0 when absent or out
    // of range.
    int GetOrientation();
    // The embedded ICC profile of the pixels the reader gives; empty without
    // one, and for CMYK directories (whose pixels are given converted).
    std::vector<std::uint8_t> GetICCProfile();
    // The EXIF colour space of the EXIF directory (1 sRGB, 65535
    // uncalibrated); 0 when absent.
    int GetExifColorSpace();
    // The compression field; 0 when absent.
    int GetCompression();
    // Samples of a stored pixel (field 277, extra samples included).
    int GetSamplesPerPixel();
    // Whether the directory points at an EXIF directory.
    bool HasExifDirectory();
    // Whether rows are given as the file stores their samples (not read
    // through libtiff's RGBA interface).
    bool GivesStoredRows();
    // Whether every directory after the first holds a reduced image (a
    // thumbnail) only; directory 0 is taken again, the reduction reset.
    bool HoldsOnePicture();

private:
    FTiffImageReaderImpl* m_pImpl;
};
