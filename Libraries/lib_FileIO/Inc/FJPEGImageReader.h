// FJPEGImageReader: decodes a JPEG file, or a JPEG stream in memory, into a
// pixmap of a pixel class the caller chooses, optionally scaled down by 2, 4
// or 8 in the decoder, and reads the EXIF data of the file's APP1 marker into
// a property list.
//
// Order of use: construct (the header is read, scale 1/1) -> optional
// SetDownscaleFactor -> GetDimensions -> optional ReadProperties and the
// facts (any time after construction) -> ReadImage once, or ReadImageLine
// for each row in order -> destroy.
//
// Failures are thrown: FExceptionJPEG with the library's message for streams
// that are not JPEG, corrupt data or unsupported features; the classes named
// at each operation otherwise. A truncated stream is not a failure: it
// decodes to its end with the missing part filled in (the library's warning
// goes to the debug output). The reader stays destructible after any
// failure, and its destructor never throws.
//
// One thread uses a reader at a time; readers share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FPixmap.h"

class FPropList;
class FJPEGImageReaderImpl;

class FJPEGImageReader
{
public:
    // Output scale 1/2^n.
    enum eDownscaleFactor
    {
        kScale1 = 0,
        kScale2 = 1,
        kScale4 = 2,
        kScale8 = 3,
    };

    // Opens the file by URL (FExceptionFileNotFound "JPEGImageReader: Cannot
    // open file '<url>'" when it does not open) and reads the JPEG header.
    explicit FJPEGImageReader(const unsigned short* path);
    // The same for a JPEG stream of `size` bytes in memory, which the caller
    // keeps alive for the reader's life. Asking for data beyond the stream
    // behaves like the end of a file.
    FJPEGImageReader(const char* buffer, unsigned int size);
    virtual ~FJPEGImageReader();

    FJPEGImageReader(const FJPEGImageReader&) = delete;
    FJPEGImageReader& operator=(const FJPEGImageReader&) = delete;

    // Output scale 1/2^n for n from 0 to 3 (any other value gives 1/1).
    // Before ReadImage; the dimensions follow the new scale.
    void SetDownscaleFactor(eDownscaleFactor n);

    // The output size after scaling and the pixel class of decoded rows: 1
    // (8Mono) for grayscale files, 7 (24RGB) for colour ones.
    // FExceptionUnknownPixelType "JPEGImageReader: while getting dimensions"
    // for CMYK and YCCK files.
    void GetDimensions(int& width, int& height, FPixmap::Type& type);

    // Decodes every row into the pixmap's first rows and columns; a larger
    // pixmap keeps the rest unchanged. FExceptionJPEGPixmapTooSmall when it
    // has fewer columns or rows than the output size.
    void ReadImage(FPixmap& pixmap);

    // Decodes the next row (rows come in order; `row` only labels failures)
    // into `line` as pixels of `type`: the decoded class itself, for colour
    // files any class from 6 (24BGR) to 17 (48BGR), for grey files any grey
    // or colour class (1 to 17, the grey value in each channel); 8-bit values
    // go to 16 bits shifted left by 8, alpha is 255.
    // FExceptionUnknownPixelType for other classes, after the row was
    // decoded. FExceptionFileRead
    // "JPEGReadScanline failed at row <row>" when no row is left.
    void ReadImageLine(int row, void* line, FPixmap::Type type);

    // Adds the EXIF data of the file's EXIF block to `props`: the first APP1
    // marker, in file order, whose identifier is "Exif" or "Jfif" and two
    // zero bytes (APP1 markers of other data, such as XMP, are passed over).
    // That block must hold a TIFF header with its first IFD at 8; otherwise,
    // or without such a marker, nothing is added.
    void ReadEXIFData(FPropList* props);
    void ReadProperties(FPropList* props);

    // The EXIF block of that marker from its TIFF header on; empty without
    // one.
    std::vector<std::uint8_t> GetExifBlock() const;
    // The orientation the picture is stored in (field 274 of the EXIF block's
    // first directory), 1 to 8; 0 when absent or out of range.
    int GetOrientation() const;
    // The EXIF colour space (1 sRGB, 65535 uncalibrated); 0 when absent.
    int GetExifColorSpace() const;
    // The embedded ICC profile, joined from its numbered APP2 chunks; empty
    // when there is none or its chunks are broken (missing, repeated or
    // numbered out of range).
    std::vector<std::uint8_t> GetICCProfile() const;

private:
    std::unique_ptr<FJPEGImageReaderImpl> m_pImpl;
};
