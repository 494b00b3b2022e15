// FPictureReader: the one reader of JPEG and TIFF pictures that the windows,
// the thumbnails and the engine's picture loaders use. It recognises a file
// by its first bytes, not by its name, reads it through the format's reader
// (FJPEGImageReader, FTiffImageReader) and gives:
//
// - the picture at a reduction by a power of two, turned upright by the
//   file's orientation (or by any orientation asked for, 1 giving the rows
//   as stored), into a pixmap of any class the format's reader converts
//   into;
// - the facts beside the pixels: stored and upright size, depth, grey or
//   colour, the orientation, the embedded ICC profile, the EXIF colour space
//   and the TIFF compression;
// - the EXIF facts as property pairs, as the format's reader reports them,
//   and for a JPEG file the thumbnail its EXIF block carries.
//
// Orientation values are those of the EXIF and TIFF field (1 to 8): 1 rows
// as shown, 2 mirrored left to right, 3 turned by 180 degrees, 4 mirrored
// top to bottom, 5 to 8 with rows and columns exchanged (6 is a picture that
// must be turned a quarter clockwise to stand upright, 8 counter-clockwise).
//
// Every failure of the file, of libtiff or of libjpeg is thrown one way: a
// file that does not open is FExceptionFileNotFound "PictureReader: Cannot
// open file '<url>'"; anything else (not a JPEG or TIFF file, a damaged
// file, an unsupported layout, a pixmap too small, no memory) is
// FExceptionPictureRead "PictureReader: '<url>': <what>: <why>".
//
// A reader is used by one thread at a time; readers share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FException.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"

class FJPEGImageReader;
class FPropList;
class FTiffImageReader;

FEXCEPTION_CLASS(FExceptionPictureRead, FExceptionFileRead, "Picture read failed");

class FPictureReader
{
public:
    enum class Format
    {
        JPEG,
        TIFF,
    };

    // The deepest reduction, 1/16 (a JPEG file is reduced by at most 1/8 in
    // its decoder: a deeper reduction reports the 1/8 size).
    static constexpr int kMaxReduction = 4;

    struct Facts
    {
        Format format = Format::JPEG;
        // The full size as the rows are stored, and as it is shown upright.
        int storedWidth = 0;
        int storedHeight = 0;
        int width = 0;
        int height = 0;
        // Bits per component of the stored type: 8 or 16.
        int depth = 8;
        // 1 for grey pictures, else 3.
        int storedComponents = 3;
        // The stored pixel class of the rows (1, 3, 7, 8 or 15).
        FPixmap::Type storedType = 0;
        // The orientation the file stores, 1 to 8; 0 when absent or out of
        // range (shown as 1).
        int orientation = 0;
        // The EXIF colour space (1 sRGB, 65535 uncalibrated); 0 without one.
        int exifColorSpace = 0;
        // The TIFF compression field; 0 for JPEG files and when absent.
        int compression = 0;
        // A TIFF file, or a JPEG file that carries an EXIF block.
        bool hasTiffFields = false;
        // The embedded ICC profile of the pixels given; empty without one.
        std::vector<std::uint8_t> profile;
    };

    // Opens the file at the file-space URL and reads its header and facts.
    explicit FPictureReader(const unsigned short* url);
    // A JPEG stream of `size` bytes in memory, which the caller keeps alive
    // for the reader's life (an EXIF thumbnail, say).
    FPictureReader(const std::uint8_t* jpeg, std::size_t size);
    ~FPictureReader();
    FPictureReader(const FPictureReader&) = delete;
    FPictureReader& operator=(const FPictureReader&) = delete;

    const Facts& GetFacts() const { return m_Facts; }

    // Whether the picture is shown with its sides exchanged (5 to 8).
    static bool SwapsSides(int orientation);
    // Where stored pixel (x, y) of a `width` x `height` picture lies once the
    // orientation is applied.
    static void UprightPosition(int orientation, int width, int height, int x, int y, int& outX, int& outY);

    // The orientation the reads apply: the file's own until set (values out
    // of 1 to 8 count as 1, the rows as stored).
    void SetAppliedOrientation(int orientation);
    int GetAppliedOrientation() const { return m_iApplied; }
    // The reduction 2^n of the reads (0 to kMaxReduction; others count as 0).
    void SetReduction(int n);
    // The size ReadImage gives at the reduction, with the applied
    // orientation, and the stored pixel class.
    void GetDimensions(int& columns, int& rows, FPixmap::Type& type);
    // Reads the picture into the pixmap's first rows and columns, converted
    // into its class; the pixmap must be at least GetDimensions' size.
    void ReadImage(FPixmap& pixmap);

    // The EXIF facts of the file as its format's reader reports them
    // ("ROWS" and "COLS" as the file states them).
    void ReadProperties(FPropList* props);
    // The JPEG thumbnail that a JPEG file's EXIF block carries; empty when
    // there is none (and for TIFF files).
    std::vector<std::uint8_t> GetExifThumbnail();

private:
    // Runs a step of a format reader, throwing its failures the one way.
    template <class Step>
    auto Guarded(Step&& step) -> decltype(step());
    void priOpen();
    void priReadFacts();

    FUnicodeStr m_URL;
    const std::uint8_t* m_pMemory = nullptr;
    std::size_t m_uMemorySize = 0;
    std::unique_ptr<FJPEGImageReader> m_pJPEG;
    std::unique_ptr<FTiffImageReader> m_pTIFF;
    Facts m_Facts;
    int m_iApplied = 1;
    int m_iReduction = 0;
    // A JPEG reader decodes once: the next read opens a new one.
    bool m_bJPEGUsed = false;
};
