#include "TiffQuarterTurn.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FHasProperties.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FTiffImageReader.h"
#include "FTiffLineWriter.h"
#include "FUnicodeStr.h"
#include "JpegExifTurn.h"
#include "SCDiskPosix.h"

namespace
{
// Output rows turned at a time: as many source columns are gathered from
// each source row, so every source row is read in short runs.
constexpr int kBandRows = 32;

// What the reader tells of the file beside the pixels.
struct TiffFacts
{
    int samples = 0;
    std::vector<unsigned char> profile;
    int orientation = 0; // 0: the file has none
    bool hasExif = false;
};

// Samples, profile, orientation and EXIF pointer of directory 0; false (with
// the reason in the debug print) when the file has pages that a turn into one
// image would lose, or when its rows are not read as stored.
bool ReadFacts(FTiffImageReader& reader, const std::string& path, TiffFacts& facts)
{
    // Reduced images (thumbnails) are dropped with the turn; any other
    // further image would be lost.
    if (!reader.HoldsOnePicture())
    {
        FDebugPrintf("CJpegUtil: %s holds more than one picture\n", path.c_str());
        return false;
    }
    if (!reader.GivesStoredRows())
    {
        FDebugPrintf("CJpegUtil: %s is stored in a layout the turn cannot keep\n", path.c_str());
        return false;
    }
    facts.samples = reader.GetSamplesPerPixel();
    facts.profile = reader.GetICCProfile();
    // A value outside 1 to 8 means nothing to a viewer; it is not carried.
    facts.orientation = reader.GetOrientation();
    facts.hasExif = reader.HasExifDirectory();
    return true;
}

// Bytes of a pixel and samples of a file of each stored type the writer
// takes; 0 for the others.
int PixelBytes(FPixmap::Type type)
{
    switch (type)
    {
    case FPixelClass8Mono::Type():
        return 1;
    case FPixelClass16Mono::Type():
        return 2;
    case FPixelClass24RGB::Type():
        return 3;
    case FPixelClass30RGBL::Type():
        return 4;
    case FPixelClass48RGB::Type():
        return 6;
    default:
        return 0;
    }
}

int FileSamples(FPixmap::Type type)
{
    switch (type)
    {
    case FPixelClass8Mono::Type():
    case FPixelClass16Mono::Type():
        return 1;
    case FPixelClass30RGBL::Type():
        return 4;
    default:
        return 3;
    }
}

std::once_flag gDiskOnce;

// The "disk" URL of a native path; false when it has none.
bool DiskURL(const std::string& native, FUnicodeStr& url)
{
    std::call_once(gDiskOnce, [] {
        FUnicodeStr rest;
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), rest) == nullptr)
            RegisterStorageClassDisk();
    });
    const std::u16string text = FPlatformPath::DecodeName(native);
    const FUnicodeStr nativeText(reinterpret_cast<const unsigned short*>(text.c_str()));
    return FFileSpace::ConvertNativeToURL(nativeText.GetUnicodeString(), url);
}

// A check of the rows written against the rows read back: four lanes of a
// multiplicative hash over 8-byte words, row by row.
class RowHash
{
public:
    void Add(const unsigned char* row, std::size_t bytes)
    {
        std::size_t i = 0;
        for (; i + 32 <= bytes; i += 32)
        {
            for (int lane = 0; lane < 4; ++lane)
            {
                std::uint64_t word;
                std::memcpy(&word, row + i + 8 * lane, 8);
                Mix(m_Lanes[lane], word);
            }
        }
        for (; i < bytes; ++i)
            Mix(m_Lanes[0], row[i]);
        Mix(m_Lanes[1], bytes);
    }
    bool operator==(const RowHash& other) const
    {
        return std::memcmp(m_Lanes, other.m_Lanes, sizeof m_Lanes) == 0;
    }

private:
    static void Mix(std::uint64_t& lane, std::uint64_t value)
    {
        lane = (lane ^ value) * 0x9E3779B97F4A7C15ULL;
        lane ^= lane >> 29;
    }
    std::uint64_t m_Lanes[4] = {1, 2, 3, 4};
};

// Gathers output rows [first, first + count) of the turned picture from the
// source pixels (`cols` x `rows`, `bytes` per pixel, rows packed).
template <int Bytes>
void GatherBand(int direction, const unsigned char* source, int cols, int rows, int first, int count,
                unsigned char* band, std::size_t bandRowBytes)
{
    const std::size_t sourceRowBytes = static_cast<std::size_t>(cols) * Bytes;
    for (int y = 0; y < rows; ++y)
    {
        const unsigned char* sourceRow = source + sourceRowBytes * static_cast<std::size_t>(y);
        // Clockwise, output row r is source column r read from the bottom
        // up; counter-clockwise, source column cols - 1 - r from the top.
        const std::size_t x = direction == 1 ? static_cast<std::size_t>(rows - 1 - y) : static_cast<std::size_t>(y);
        for (int b = 0; b < count; ++b)
        {
            const int column = direction == 1 ? first + b : cols - 1 - (first + b);
            std::memcpy(band + bandRowBytes * static_cast<std::size_t>(b) + x * Bytes,
                        sourceRow + static_cast<std::size_t>(column) * Bytes, Bytes);
        }
    }
}

void Gather(int pixelBytes, int direction, const unsigned char* source, int cols, int rows, int first, int count,
            unsigned char* band, std::size_t bandRowBytes)
{
    switch (pixelBytes)
    {
    case 1:
        return GatherBand<1>(direction, source, cols, rows, first, count, band, bandRowBytes);
    case 2:
        return GatherBand<2>(direction, source, cols, rows, first, count, band, bandRowBytes);
    case 3:
        return GatherBand<3>(direction, source, cols, rows, first, count, band, bandRowBytes);
    case 4:
        return GatherBand<4>(direction, source, cols, rows, first, count, band, bandRowBytes);
    default:
        return GatherBand<6>(direction, source, cols, rows, first, count, band, bandRowBytes);
    }
}

// The tag set for the turned file: the resolutions swap with the axes, and
// the software text read from its field goes back into that field.
FHasProperties TurnedTags(const FHasProperties& tags)
{
    FHasProperties turned(tags);
    if (tags.HasProperty("XResolution") && tags.HasProperty("YResolution"))
    {
        turned.AddProperty("XResolution", tags.GetProperty("YResolution", ""));
        turned.AddProperty("YResolution", tags.GetProperty("XResolution", ""));
    }
    if (tags.HasProperty("ProcessingSoftware"))
    {
        if (!tags.HasProperty("CameraSoftware"))
            turned.AddProperty("CameraSoftware", tags.GetProperty("ProcessingSoftware", ""));
        turned.DelProperty("ProcessingSoftware");
    }
    return turned;
}

bool Turn(int direction, const std::string& sourcePath, const std::string& outputPath)
{
    FUnicodeStr sourceURL, outputURL;
    if (!DiskURL(sourcePath, sourceURL) || !DiskURL(outputPath, outputURL))
    {
        FDebugPrintf("CJpegUtil: no URL for %s or %s\n", sourcePath.c_str(), outputPath.c_str());
        return false;
    }
    FTiffImageReader reader(sourceURL.GetUnicodeString());
    TiffFacts facts;
    if (!ReadFacts(reader, sourcePath, facts))
        return false;
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    const int pixelBytes = PixelBytes(type);
    if (pixelBytes == 0 || cols <= 0 || rows <= 0)
    {
        FDebugPrintf("CJpegUtil: %s is no TIFF of 8 or 16 bits, grey or RGB\n", sourcePath.c_str());
        return false;
    }
    if (facts.samples != FileSamples(type))
    {
        FDebugPrintf("CJpegUtil: %s has %d samples a pixel; the turn would drop some\n", sourcePath.c_str(),
                     facts.samples);
        return false;
    }
    const std::size_t sourceRowBytes = static_cast<std::size_t>(cols) * static_cast<std::size_t>(pixelBytes);
    if (static_cast<std::size_t>(rows) > kMaxTiffTurnBytes / sourceRowBytes)
    {
        FDebugPrintf("CJpegUtil: %s is too large to turn (%d x %d)\n", sourcePath.c_str(), cols, rows);
        return false;
    }
    FHasProperties tags;
    reader.ReadTags(tags);
    // Only a file that has EXIF data gets an EXIF directory back: the writer
    // fills every field of one, with defaults where the list has no value.
    FPropList props(nullptr, "props");
    if (facts.hasExif)
        reader.ReadProperties(&props);
    // Left uninitialised: every byte is read from the file before use.
    std::unique_ptr<unsigned char[]> source(new unsigned char[sourceRowBytes * static_cast<std::size_t>(rows)]);
    for (int y = 0; y < rows; ++y)
        reader.ReadImageLine(y, source.get() + sourceRowBytes * static_cast<std::size_t>(y), type);

    // The turned picture is `rows` wide and `cols` high.
    const std::size_t outRowBytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(pixelBytes);
    std::vector<unsigned char> band(outRowBytes * kBandRows);
    RowHash written;
    {
        FTiffLineWriter writer(outputURL.GetUnicodeString(), false);
        writer.SetDimensions(rows, cols, type);
        // The properties first: their tag record and fields give way to the
        // file's own, which the tag set carries.
        if (facts.hasExif)
            writer.WriteProperties(&props);
        writer.WriteTags(TurnedTags(tags));
        if (!facts.profile.empty())
            writer.WriteProfile(static_cast<unsigned int>(facts.profile.size()), facts.profile.data());
        if (facts.orientation != 0)
            writer.WriteOrientation(OrientationAfterQuarterTurn(facts.orientation));
        for (int first = 0; first < cols; first += kBandRows)
        {
            const int count = std::min(kBandRows, cols - first);
            Gather(pixelBytes, direction, source.get(), cols, rows, first, count, band.data(), outRowBytes);
            for (int b = 0; b < count; ++b)
            {
                unsigned char* row = band.data() + outRowBytes * static_cast<std::size_t>(b);
                written.Add(row, outRowBytes);
                writer.WriteLine(row, type);
            }
        }
        writer.Finish();
    }
    source.reset();

    // The file must read back as what was written.
    FTiffImageReader check(outputURL.GetUnicodeString());
    int checkCols = 0, checkRows = 0;
    FPixmap::Type checkType = 0;
    check.GetDimensions(checkCols, checkRows, checkType);
    if (checkCols != rows || checkRows != cols || checkType != type)
    {
        FDebugPrintf("CJpegUtil: the turned %s reads back as %d x %d, type %d\n", sourcePath.c_str(), checkCols,
                     checkRows, checkType);
        return false;
    }
    RowHash read;
    for (int y = 0; y < checkRows; ++y)
    {
        check.ReadImageLine(y, band.data(), type);
        read.Add(band.data(), outRowBytes);
    }
    if (!(read == written))
    {
        FDebugPrintf("CJpegUtil: the turned %s reads back with other pixels\n", sourcePath.c_str());
        return false;
    }
    return true;
}
} // namespace

bool WriteQuarterTurnedTiff(int direction, const std::string& sourcePath, const std::string& outputPath)
{
    try
    {
        return Turn(direction, sourcePath, outputPath);
    }
    catch (const FException& e)
    {
        FDebugPrintf("CJpegUtil: turning %s failed: %s: %s\n", sourcePath.c_str(), e.What(), e.Why());
    }
    catch (const std::bad_alloc&)
    {
        FDebugPrintf("CJpegUtil: turning %s failed: out of memory\n", sourcePath.c_str());
    }
    return false;
}
