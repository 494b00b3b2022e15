// FImageDestination: one image written as a JPEG or TIFF file through the
// file-format line writers (FJPEGLineWriter, FTiffLineWriter), with its
// property list, the ICC profile of its colour space, a lossy quality for
// JPEG and 8 or 16 bits per component for TIFF.
//
// Order of use: construct with the output's file-space URL -> the Set...
// choices -> AddImage (a filter image rendered over its extent into the
// output colour space) or AddPixmap (rows already in that space) ->
// Finalize, which creates the file and writes it whole. Nothing is written
// before Finalize; a false Finalize leaves a partial file behind, which the
// caller removes (it writes to a temporary name first and renames only a
// complete file).
//
// The colour space is one of the five output spaces (sRGB, Apple RGB, Adobe
// RGB, ColorMatch RGB, ROMM RGB): its built-in profile goes into the file,
// and "rpColorSpace" of the properties becomes its engine code, from which
// the EXIF writer stores ColorSpace 1 for sRGB and 65535 for the others.
// JPEG files always hold 8 bits; TIFF files are written uncompressed
// (Compression 1).
//
// Nothing here throws: failures come back as false with Error(). One thread
// uses a destination at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FColorSpace.h"
#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FImagingColorSpace.h"
#include "FPixmap.h"

class FPropList;

class FImageDestination
{
public:
    enum class Type
    {
        kJPEG,
        kTIFF,
    };

    FImageDestination(std::u16string url, Type type);
    ~FImageDestination();
    FImageDestination(const FImageDestination&) = delete;
    FImageDestination& operator=(const FImageDestination&) = delete;

    // The properties handed to the writer (copied; null: none).
    void SetProperties(const FPropList* properties);
    // One of the five output spaces; false, with nothing changed, for any
    // other.
    bool SetColorSpace(FColorSpace space);
    // JPEG: the lossy quality from 0 to 1 (held within), written as libjpeg
    // quality LibraryQuality(quality).
    void SetLossyQuality(double quality);
    // TIFF: 8 or 16 bits per component (false for others).
    bool SetDepth(int bits);
    // The orientation, 1 to 8: TIFF's orientation field, a JPEG file's EXIF
    // orientation. 0: TIFF writes no field, JPEG 1.
    bool SetOrientation(int orientation);

    Type GetType() const { return m_Type; }
    FColorSpace ColorSpace() const { return m_Space; }
    int Depth() const { return m_Type == Type::kJPEG ? 8 : m_iDepth; }
    double LossyQuality() const { return m_dQuality; }
    // The rendering space of the chosen colour space.
    std::shared_ptr<const FImagingColorSpace> OutputSpace() const;

    // round(100 q), held within 1 to 100.
    static int LibraryQuality(double quality);
    // The built-in profile of an output space; empty for other spaces.
    static std::vector<std::uint8_t> ProfileOf(FColorSpace space);

    // The image to render over its extent (whole pixels) into the output
    // space: with 16 bits per component when `sixteenBit`, else 8, on
    // `bands` threads. Finalize renders it in strips of rows, each written
    // while the next is rendered, so no whole copy of the picture is made;
    // stored pixels already in the output space are written from their rows
    // (WritesStoredPixels).
    // False when the extent is empty or too large.
    bool AddImage(std::shared_ptr<const FFilterImage> image, bool sixteenBit, unsigned int bands = 8);
    // Rows of a 24RGB or 48RGB pixmap already in the output space (copied).
    bool AddPixmap(const FPixmap& pixmap);

    // True when the added image is stored RGB pixels whose colour space is
    // the output space: Finalize then writes those rows as they are (widened
    // or narrowed as the depths ask) instead of rendering them through the
    // colour transform, which between a space and itself gives the same
    // values. SetAlwaysRender(true) makes Finalize render such an image all
    // the same (and this false); the file is identical either way.
    bool WritesStoredPixels() const;
    void SetAlwaysRender(bool always) { m_bIdentityAllowed = !always; }

    // Writes the file; false (with Error()) when no image was added, it
    // cannot be rendered or anything fails to be written.
    bool Finalize();
    const std::string& Error() const { return m_Error; }
    // The errno of a failed write of the file (ENOSPC for a full disk), 0
    // when no write failed.
    int WriteErrno() const { return m_iWriteErrno; }

private:
    bool Fail(const std::string& why);
    void WriteRows(class FImageLineWriter& writer, FPixmap::Type stored);
    // The stored pixels of the added image when they are already in the
    // output space, else null.
    const FFilterImage::Pixels* IdentityPixels() const;
    // Writes those pixels as the rendering of the same image would.
    void WriteStored(class FImageLineWriter& writer, FPixmap::Type stored, const FFilterImage::Pixels& pixels) const;
    // Writes `rows` rows of the rendered layout (ARGB8 or RGB16) from `in`.
    void WriteRendered(class FImageLineWriter& writer, FPixmap::Type stored, const std::uint8_t* in, int rows,
                       std::vector<std::uint8_t>& row) const;

    std::u16string m_URL;
    Type m_Type;
    FColorSpace m_Space = kColorSpaceSRGB;
    int m_iDepth = 8;
    int m_iOrientation = 0;
    double m_dQuality = 1.0;
    std::unique_ptr<FPropList> m_pProperties;
    // The added image: width × height pixels, kept as ARGB8 (4 bytes) or
    // RGB16 (6 bytes) rows, or a filter image rendered in Finalize.
    int m_iWidth = 0;
    int m_iHeight = 0;
    bool m_bSixteen = false;
    std::vector<std::uint8_t> m_Pixels;
    std::shared_ptr<const FFilterImage> m_pImage;
    unsigned int m_uiBands = 8;
    bool m_bIdentityAllowed = true;
    std::string m_Error;
    int m_iWriteErrno = 0;
};
