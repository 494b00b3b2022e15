/*
 * Builds complete JPEG and TIFF files by driving the line writers with a computed pixel pattern
 * and fixed metadata. Both paths set the dimensions first, then write the thumbnail and metadata,
 * then the rows in ascending order, and finish before the bytes are returned. The JPEG writer
 * fills a vector, while the TIFF writer goes through a file in a temporary folder. Both free their
 * property list only after the writer is destroyed.
 */
#include "SeedFiles.h"

#include <vector>

#include "FJPEGLineWriter.h"
#include "FPropList.h"
#include "FTiffLineWriter.h"
#include "FuzzTarget.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"

namespace lvfuzz
{
namespace
{
// Rows of a picture of `type`: bytes that change along the row and down.
std::vector<unsigned char> Row(int cols, int row, FPixmap::Type type)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(cols) * PixelBytes(type));
    // The cast keeps the low 8 bits, so the pattern wraps: byte 50 of row 2 is 250 + 34 = 284,
    // stored as 28.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 5 + row * 17);
    return bytes;
}

// A 24-bit thumbnail with the picture's proportions.
struct Thumbnail
{
    // Must stay declared before pixmap: members are initialised in this order, and pixmap is built
    // on bytes.data(). The 12 x 8 pixels of 3 bytes take 288 bytes.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(12 * 8 * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap{bytes.data(), 12, 8, 0};

    Thumbnail()
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 3);
    }
};
} // namespace

FPropList* MakeShootingProperties()
{
    FPropList* props = new FPropList(nullptr, "properties");
    props->AddPropPair("SH_DESC", "1/250");
    props->AddPropPair("AP_DESC", "8.0");
    props->AddPropPair("ISO", "400");
    props->AddPropPair("FLASH", "0");
    props->AddPropPair("TIME", "1262347200");
    props->AddPropPair("CAMMANUF", "Maker");
    props->AddPropPair("CAMMODEL", "Model 7");
    props->AddPropPair("rpExposure", "0.5");
    props->AddPropPair("rpContrast", "-1");
    return props;
}

FHasProperties MakeImageTags()
{
    FHasProperties tags;
    tags.AddProperty("Description", "a picture");
    tags.AddProperty("CameraMake", "Maker");
    tags.AddProperty("CameraModel", "Model 7");
    tags.AddProperty("Lens", "50 mm");
    tags.AddProperty("NeutralPointX", 0.3127);
    tags.AddProperty("NeutralPointY", 0.329);
    tags.AddProperty("XResolution", 300.0);
    tags.AddProperty("Keywords", "one, two");
    return tags;
}

Bytes WriteOwnJpeg(int cols, int rows, FPixmap::Type type, int qualityLevel, bool exif, bool thumbnail)
{
    std::vector<unsigned char> stream;
    FPropList* props = MakeShootingProperties();
    {
        FJPEGLineWriter writer(stream, qualityLevel, exif);
        writer.SetDimensions(cols, rows, type);
        Thumbnail thumb;
        if (thumbnail)
            writer.WriteThumbnail(&thumb.pixmap);
        writer.WriteProperties(props);
        const lvtest::Bytes profile = lvtest::MakeICCProfile(0, "seed profile");
        writer.WriteProfile(static_cast<unsigned>(profile.size()), profile.data());
        writer.WriteTags(MakeImageTags());
        for (int row = 0; row < rows; ++row)
        {
            std::vector<unsigned char> line = Row(cols, row, type);
            writer.WriteLine(line.data(), type);
        }
        writer.Finish();
    }
    FPropList::DeleteFPropList(props);
    return stream;
}

Bytes ExifBlockOf(const Bytes& jpeg)
{
    const std::vector<lvtest::Bytes> app1 = lvtest::MarkersWithCode(jpeg, 0xE1);
    // The first 6 bytes are the identifier in front of the TIFF header. A first marker with
    // nothing after them gives an empty block, even if a later APP1 holds more.
    if (app1.empty() || app1[0].size() <= 6)
        return {};
    return Bytes(app1[0].begin() + 6, app1[0].end());
}

Bytes WriteOwnTiff(int cols, int rows, FPixmap::Type type, int directories)
{
    lvtest::TempFolder folder;
    const std::string path = folder / "seed.tif";
    FPropList* props = MakeShootingProperties();
    {
        FTiffLineWriter writer(lvtest::DiskURL(path).GetUnicodeString(), false);
        for (int d = 0; d < directories; ++d)
        {
            // Called between directories only: with two directories it runs once, before the
            // second one's dimensions are set.
            if (d > 0)
                writer.NextDirectory();
            writer.SetDimensions(cols, rows, type);
            Thumbnail thumb;
            writer.WriteThumbnail(&thumb.pixmap);
            writer.WriteProperties(props);
            writer.WriteTags(MakeImageTags());
            for (int row = 0; row < rows; ++row)
            {
                // Adding d shifts the pattern by one row per directory, so the images differ: row
                // 0 of the second equals row 1 of the first.
                std::vector<unsigned char> line = Row(cols, row + d, type);
                writer.WriteLine(line.data(), type);
            }
        }
        writer.Finish();
    }
    FPropList::DeleteFPropList(props);
    return lvtest::ReadFileBytes(path);
}
} // namespace lvfuzz
