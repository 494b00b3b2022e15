// Fuzz target of the TIFF reader: the input is a TIFF file, opened by URL from
// memory. For every directory (up to eight) the tags and properties are read,
// and at every reduction (1/1 to 1/16) the image is read whole in row order
// into a pixmap of the reported size and stored type, then row by row from
// the last row up into another pixel class. The reader documents the
// FExceptionIO family (FExceptionTIFF, FExceptionEOF past the last
// directory, read failures) and FExceptionUnknownPixelType for layouts and
// conversions it does not offer, and ReadTags passes on the exceptions of the
// tag record (FException) and of the property map; anything else is a
// finding.
#include "FHasProperties.h"
#include "FPropList.h"
#include "FuzzTarget.h"
#include "TiffImageIO.h"

namespace
{
constexpr const char* kTarget = "tiff_reader";
constexpr int kMaxDirectories = 8;

// The class rows are converted into on the second pass: 48-bit BGR for
// colour, 8-bit grey for 16-bit grey, the stored class otherwise.
FPixmap::Type OtherType(FPixmap::Type stored)
{
    switch (stored)
    {
    case 3: return 1;
    case 7: case 8: case 15: return 17;
    default: return stored;
    }
}

void ReadReduced(FTiffImageReader& reader, int factor)
{
    reader.SetDownscaleFactor(static_cast<FTiffImageReader::eDownscaleFactor>(factor));
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    lvfuzz::ImageHolder image = lvfuzz::MakeImage(cols, rows, type);
    if (image == nullptr)
        return;
    lvfuzz::Guard<FExceptionIO, FExceptionUnknownPixelType>(kTarget, [&] { reader.ReadImage(*image->GetPixmap()); });
    const FPixmap::Type other = OtherType(type);
    lvfuzz::ImageHolder row = lvfuzz::MakeImage(cols, 1, other);
    if (row == nullptr)
        return;
    for (int r = rows - 1; r >= 0; --r)
        reader.ReadImageLine(r, row->GetPixmap()->GetRow(0), other);
}

void ReadDirectory(FTiffImageReader& reader)
{
    // A tag record whose header is wrong ends ReadTags with the record's
    // own FException, and an empty key with the property map's.
    lvfuzz::Guard<FException>(kTarget, [&] {
        FHasProperties tags;
        reader.ReadTags(tags);
    });
    FPropList props(nullptr, "tiff");
    reader.ReadProperties(&props);
    for (int factor = FTiffImageReader::kDownscaleNone; factor <= FTiffImageReader::kDownscaleSixteenth; ++factor)
        lvfuzz::Guard<FExceptionIO, FExceptionUnknownPixelType>(kTarget, [&] { ReadReduced(reader, factor); });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FUnicodeStr url = lvfuzz::MemoryFile("fuzz.tif", data, size);
    lvfuzz::Guard<FExceptionIO, FExceptionUnknownPixelType>(kTarget, [&] {
        FTiffImageReader reader(url.GetUnicodeString());
        for (int directory = 0; directory < kMaxDirectories; ++directory)
        {
            if (directory > 0)
            {
                try
                {
                    reader.SetDirectory(directory);
                }
                catch (const FExceptionEOF&)
                {
                    break;
                }
            }
            lvfuzz::Guard<FExceptionIO, FExceptionUnknownPixelType>(kTarget, [&] { ReadDirectory(reader); });
        }
    });
    return 0;
}
