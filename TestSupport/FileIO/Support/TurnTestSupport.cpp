/*
 * Works out how pictures look when turned, and makes and reads the JPEG and TIFF data that turns
 * are checked on. Displayed() maps pixels by orientation value and Turned() reuses it.
 * DecodeJpeg() and ReadTiffSamples() bring files into the same Picture form, so the results
 * compare with ==. MakeJpeg() builds a stream in memory; PatchOrientation() and ReadOrientation()
 * work on such a stream through OrientationField(), which finds the EXIF block with
 * ExifPayloadAt(). The functions share no state and pass everything through arguments and results.
 */
#include "Support/TurnTestSupport.h"

#include <dirent.h>
#include <tiffio.h>

#include <cstring>
#include <memory>

#include "Exif.h"
#include "FJPEGLineWriter.h"
#include "FHasProperties.h"
#include "FPropList.h"
#include "Support/JPEGTestSupport.h"

namespace turntest
{
// Works backwards from each shown pixel to its stored one, so every target is filled exactly once.
// Orientations 5 to 8 exchange width and height; a value outside 2 to 8 copies the picture
// unchanged.
Picture Displayed(const Picture& stored, int orientation)
{
    const int w = stored.width, h = stored.height;
    const bool swaps = orientation >= 5 && orientation <= 8;
    Picture shown{swaps ? h : w, swaps ? w : h, stored.channels, {}};
    shown.samples.resize(stored.samples.size());
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
        {
            // The stored pixel that lands at (x, y) of the shown picture.
            int sx = x, sy = y;
            // With a stored picture 3 wide and 2 high, orientation 6 shows one 2 wide and 3 high:
            // shown (0, 0) takes stored (0, 1) and shown (1, 0) takes stored (0, 0), so the left
            // column read upwards becomes the top row. In the swapped cases x stays below h and y
            // below w, which keeps sx and sy in range.
            switch (orientation)
            {
            case 2: sx = w - 1 - x; break;                   // mirrored left to right
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;   // half turn
            case 4: sy = h - 1 - y; break;                   // mirrored top to bottom
            case 5: sx = y; sy = x; break;                   // row 0 left, column 0 top
            case 6: sx = y; sy = h - 1 - x; break;           // row 0 right, column 0 top
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;   // row 0 right, column 0 bottom
            case 8: sx = w - 1 - y; sy = x; break;           // row 0 left, column 0 bottom
            default: break;
            }
            for (int c = 0; c < stored.channels; ++c)
                shown.samples[(static_cast<std::size_t>(y) * shown.width + x) * shown.channels + c] = stored.At(sx, sy, c);
        }
    return shown;
}

// Every direction other than 1 turns counter-clockwise. Turning by 1 and then by another value
// gives the first picture back.
Picture Turned(const Picture& picture, int direction)
{
    // A clockwise turn shows the picture as orientation 6 shows its rows,
    // a counter-clockwise one as orientation 8.
    return Displayed(picture, direction == 1 ? 6 : 8);
}

Picture DecodeJpeg(const Bytes& stream)
{
    const lvtest::DecodedImage image = lvtest::DecodeDirect(stream);
    Picture picture{image.width, image.height, image.components, {}};
    picture.samples.assign(image.pixels.begin(), image.pixels.end());
    return picture;
}

// Expects interleaved samples, as only plane 0 is read. A file that does not open records a test
// failure and gives an empty picture. A row that fails ends the reading, so `samples` is then
// shorter than width and height promise.
Picture ReadTiffSamples(const std::string& path)
{
    Picture picture;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
    {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return picture;
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // Files may leave out these two fields; the defaulted call then supplies the TIFF default of 1
    // instead of leaving 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.channels = samples;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize64(tif)));
    for (std::uint32_t y = 0; y < height; ++y)
    {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
        {
            ADD_FAILURE() << "libtiff cannot read row " << y << " of " << path;
            break;
        }
        for (std::size_t i = 0; i < std::size_t(width) * samples; ++i)
        {
            std::uint32_t value = row[i];
            if (bits == 16)
            {
                // libtiff has already put the sample in host byte order, and memcpy avoids a
                // misaligned read from the byte buffer. For 4 pixels of 3 samples the last i is
                // 11, which reads bytes 22 and 23 of a 24-byte row.
                std::uint16_t sample;
                std::memcpy(&sample, &row[2 * i], 2);
                value = sample;
            }
            picture.samples.push_back(value);
        }
    }
    TIFFClose(tif);
    return picture;
}

// Hands all metadata to the writer before the first row, because these segments stand ahead of the
// image data in a JPEG file.
Bytes MakeJpeg(const JpegSpec& spec)
{
    FPropList props(nullptr, "props");
    const char* pairs[][2] = {{"CAMMANUF", "Maker"}, {"CAMMODEL", "Model 7"}, {"rpSoftware", "Developer 3.1"},
                              {"SH_DESC", "1/250"},  {"AP_DESC", "5.6"},      {"ISO", "400"},
                              {"FLENGTH", "50"},     {"TIME", "1286455815"}};
    for (auto& pair : pairs)
        props.AddPropPair(pair[0], pair[1]);
    const Bytes thumbPixels = lvtest::GradientRGB(32, 24);
    const FPixmapTemplate<FPixelClass24RGB> thumb(const_cast<std::uint8_t*>(thumbPixels.data()), 32, 24, 0);
    const Bytes profile = lvtest::MakeICCProfile(600, "turn test profile");

    Bytes stream;
    FJPEGLineWriter writer(stream, spec.level, true);
    writer.SetDimensions(spec.width, spec.height, FPixelClass24RGB::Type());
    if (spec.thumbnail)
        writer.WriteThumbnail(&thumb);
    writer.WriteProperties(&props);
    if (spec.profile)
        writer.WriteProfile(static_cast<unsigned int>(profile.size()), profile.data());
    FHasProperties tags;
    // An empty comment adds no property, but WriteTags() still runs, with an empty set.
    if (!spec.comment.empty())
        tags.AddProperty("Description", spec.comment.c_str());
    writer.WriteTags(tags);
    const Bytes gradient = lvtest::GradientRGB(spec.width, spec.height);
    Bytes row(static_cast<std::size_t>(spec.width) * 3);
    for (int y = 0; y < spec.height; ++y)
    {
        // The shift brings the wanted colour to the low byte and the cast drops the rest: 0x123456
        // gives 0x12, 0x34 and 0x56 for c = 0, 1 and 2.
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = spec.pixel ? static_cast<std::uint8_t>(spec.pixel(x, y) >> (16 - 8 * c))
                                            : gradient[(static_cast<std::size_t>(y) * spec.width + x) * 3 + c];
        writer.WriteLine(row.data(), FPixelClass24RGB::Type());
    }
    writer.Finish();
    return stream;
}

// Walks the marker segments from offset 2, just after the start marker. A payload can't begin
// before offset 6, so 0 is free to mean none; `payload` is then left as it was.
std::size_t ExifPayloadAt(const Bytes& stream, Bytes* payload)
{
    std::size_t at = 2;
    while (at + 4 <= stream.size() && stream[at] == 0xFF)
    {
        const std::uint8_t code = stream[at + 1];
        // After the scan marker come compressed data without segment lengths, so the walk can't go
        // on past it.
        if (code == 0xDA || code == 0xD9)
            break;
        const std::size_t length = (std::size_t(stream[at + 2]) << 8) | stream[at + 3];
        // A length of 8 covers its own two bytes and the six of the identifier, so both
        // comparisons stay inside the stream.
        if (code == 0xE1 && length >= 8 && at + 2 + length <= stream.size() &&
            (std::memcmp(&stream[at + 4], "Exif\0\0", 6) == 0 || std::memcmp(&stream[at + 4], "Jfif\0\0", 6) == 0))
        {
            if (payload != nullptr)
                payload->assign(stream.begin() + at + 4, stream.begin() + at + 2 + length);
            return at + 4;
        }
        // The length counts itself but not the marker: a segment at 2 with length 16 puts the next
        // marker at 20.
        at += 2 + length;
    }
    return 0;
}

namespace
{
// Position in the stream of the value field of IFD0's entry 274; 0 when
// there is none.
std::size_t OrientationField(const Bytes& stream, bool& bigEndian)
{
    Bytes payload;
    const std::size_t at = ExifPayloadAt(stream, &payload);
    // 14 bytes are the 6 of the identifier and the 8 of the TIFF header read below.
    if (at == 0 || payload.size() < 14)
        return 0;
    const std::uint8_t* tiff = payload.data() + 6;
    const std::size_t length = payload.size() - 6;
    bigEndian = tiff[0] == 'M';
    const std::uint32_t ifd0 = Get32u(tiff + 4, bigEndian);
    if (ifd0 + 2 > length)
        return 0;
    const unsigned int count = Get16u(tiff + ifd0, bigEndian);
    // The entry count comes from the data, so the loop also ends at the last 12-byte entry that
    // fits in the payload.
    for (unsigned int i = 0; i < count && ifd0 + 2 + 12 * (i + 1) <= length; ++i)
    {
        const std::uint8_t* entry = tiff + ifd0 + 2 + 12 * i;
        // The value follows tag, type and count (2 + 2 + 4 bytes). With IFD0 at 8, the first
        // entry's value is at + 24.
        if (Get16u(entry, bigEndian) == 274)
            return at + 6 + ifd0 + 2 + 12 * i + 8;
    }
    return 0;
}
} // namespace

// Overwrites two bytes in place, so no length or offset in the stream changes. Without an entry
// the assertion fails the test and returns before anything is written.
void PatchOrientation(Bytes& stream, int orientation)
{
    bool bigEndian = false;
    const std::size_t field = OrientationField(stream, bigEndian);
    ASSERT_NE(field, 0u) << "no orientation entry";
    stream[field + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(orientation);
    stream[field + (bigEndian ? 0 : 1)] = 0;
}

int ReadOrientation(const Bytes& stream)
{
    bool bigEndian = false;
    const std::size_t field = OrientationField(stream, bigEndian);
    return field == 0 ? 0 : static_cast<int>(Get16u(&stream[field], bigEndian));
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = readdir(dir))
    {
        // Copied at once, since the next readdir() may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(dir);
    return names;
}
} // namespace turntest
