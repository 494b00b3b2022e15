// FImageSource: a JPEG or TIFF file opened for the windows, read through the
// file space (so "disk://" and "camera://" files alike) by FPictureReader. It
// gives the picture upright, turned by the file's orientation, as a filter
// image of 8 or 16 bits per component in the colour space of the profile the
// file carries (sRGB without one, or when that profile cannot be used), and
// the facts the windows need beside the pixels: what the reader reports (the
// EXIF data, the EXIF colour space, the orientation, the depth, the upright
// pixel size and the embedded ICC profile).
//
// The sides of the picture are checked before it is decoded (1 to
// kMaxImageSide each, and a bound on the whole). Nothing here throws: a file
// that cannot be read gives no source, an image that cannot be decoded gives
// no image.
//
// A source is used by one thread at a time; sources share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FFilterImage.h"
#include "FImagingColorSpace.h"

class FPropList;
class FPictureReader;

class FImageSource
{
public:
    enum class Kind
    {
        JPEG,
        TIFF,
    };

    // The EXIF colour-space values (field 40961).
    static constexpr int kExifColorSpaceSRGB = 1;
    static constexpr int kExifColorSpaceUncalibrated = 65535;

    // The largest image decoded: a file that claims more pixels is refused
    // before memory is set aside for it.
    static constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 27;

    struct Properties
    {
        Kind kind = Kind::JPEG;
        // Size of the first image in pixels, upright.
        int pixelWidth = 0;
        int pixelHeight = 0;
        // Bits per component the image is given in: 8 or 16 (JPEG always 8).
        int depth = 8;
        // 1 for grey pictures, else 3 (the image is always RGB).
        int storedComponents = 3;
        // The EXIF colour space; 0 when the file carries none.
        int exifColorSpace = 0;
        // The stored orientation, 1 to 8; 0 when absent or out of range.
        int orientation = 0;
        // The embedded ICC profile; empty when the file carries none.
        std::vector<std::uint8_t> profile;
        // The TIFF dictionary: the first directory's fields of a TIFF file,
        // IFD0 of a JPEG file's EXIF block (present only with one).
        struct TiffPart
        {
            bool present = false;
            // 1 to 8; 0 when absent or out of range.
            int orientation = 0;
            // The compression field; 0 when absent.
            int compression = 0;
            // The software text; empty when absent.
            std::string software;
        };
        TiffPart tiff;
        // What the format readers report; never null for an open source.
        std::shared_ptr<const FPropList> readerProperties;
    };

    // Opens the file at the file-space URL and reads its header and facts;
    // null when it is neither a JPEG nor a TIFF file, does not open, or its
    // header is broken, unsupported (a CMYK JPEG, a layout libtiff cannot
    // read) or claims a size out of bounds.
    static std::unique_ptr<FImageSource> Create(const std::u16string& url);

    ~FImageSource();
    FImageSource(const FImageSource&) = delete;
    FImageSource& operator=(const FImageSource&) = delete;

    const Properties& GetProperties() const { return m_Properties; }
    const std::u16string& URL() const { return m_URL; }

    // The colour space the file's pixels are in: the embedded profile's when
    // it is an RGB profile Little CMS opens, else sRGB.
    std::shared_ptr<const FImagingColorSpace> ColorSpace() const;

    // Decodes the first image upright (RGB, 8 or 16 bits as `depth` says,
    // in ColorSpace()); null when it cannot be decoded.
    std::shared_ptr<const FFilterImage> CreateImage();

    // The same pixels seen in another colour space (nothing is copied); null
    // for an image without stored pixels or a null space.
    static std::shared_ptr<const FFilterImage> WithColorSpace(const std::shared_ptr<const FFilterImage>& image,
                                                              std::shared_ptr<const FImagingColorSpace> space);

private:
    FImageSource() = default;

    std::u16string m_URL;
    Properties m_Properties;
    // The reader that read the facts, kept for the decodes.
    std::unique_ptr<FPictureReader> m_pReader;
};
