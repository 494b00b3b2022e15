// FPlatformThumbnail: the thumbnail pictures of JPEG and TIFF files for the
// grid. It makes the picture of a file at most S pixels on its long side,
// turned upright by the file's orientation, as 32-bit words 0xAARRGGBB
// (opaque, not premultiplied), through the file-format readers.
//
// Where the pixels come from:
// - JPEG, thumbnail wanted: the EXIF thumbnail of IFD1 when the file carries
//   one (found in the first EXIF block of the leading markers, so the main
//   image is never decoded); otherwise the image.
// - Otherwise (the image always wanted, or a TIFF file): the image, decoded
//   at the smallest reduction that keeps its long side at least S. TIFF
//   thumbnail directories are not used.
// The decoded pixels are then reduced by averaging to fit S, never enlarged;
// the short side is rounded and at least 1.
//
// A file is recognised by its first bytes, not by its name. Files that are
// neither JPEG nor TIFF, broken files and CMYK JPEG files give no picture;
// nothing is thrown. A truncated JPEG decodes with its missing part filled,
// as the reader does.
//
// Files are named by file-space URL ("disk://..."). No state is kept between
// calls; any number of threads may make pictures at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FPlatformThumbnail
{
public:
    enum class Source
    {
        // The thumbnail the file carries when there is one, else the image.
        ThumbnailIfPresent,
        // Always the image.
        AlwaysImage,
    };

    // What was read besides the pixels.
    struct Facts
    {
        // Pixel size of the EXIF data ("COLS", "ROWS"); 0 when absent. For a
        // TIFF file, its own size. Read only for ThumbnailIfPresent.
        std::uint32_t exifColumns = 0;
        std::uint32_t exifRows = 0;
        // The stored orientation, 1 to 8; 0 when absent or out of range.
        int orientation = 0;
        // The pixels came from the file's thumbnail.
        bool fromThumbnail = false;
        // The reduction the image was decoded at, as a power of two (2 is
        // 1/4); 0 for a thumbnail.
        int reduction = 0;
    };

    struct Picture
    {
        std::uint32_t columns = 0;
        std::uint32_t rows = 0;
        // Row after row, `columns` words each.
        std::vector<std::uint32_t> pixels;
        bool empty() const { return pixels.empty(); }
    };

    // The picture of the file at `url`, at most `maxPixels` on its long side;
    // empty when none can be made. `facts` (optional) receives what was read.
    static Picture Create(const std::u16string& url, std::uint32_t maxPixels, Source source, Facts* facts = nullptr);
};
