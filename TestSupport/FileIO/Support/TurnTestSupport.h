// Helpers of the turn tests: pictures as the viewer shows them (stored
// samples turned or mirrored by an orientation value), JPEG and TIFF files
// made with the program's own writers, the EXIF block of a JPEG stream and
// the names in a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Support/FileTestSupport.h"

namespace turntest
{
using Bytes = std::vector<std::uint8_t>;

// Samples of a picture, row by row, `channels` a pixel.
struct Picture
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint32_t> samples;

    std::uint32_t At(int x, int y, int c) const
    {
        return samples[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
    bool operator==(const Picture& other) const = default;
};

// The picture as shown under an orientation value (1 to 8, as EXIF and
// TIFF define them), worked out here from the definitions alone.
Picture Displayed(const Picture& stored, int orientation);
// The picture turned by a quarter turn, clockwise for direction 1.
Picture Turned(const Picture& picture, int direction);

// A decoded JPEG stream as a picture (RGB, or grey with one channel).
Picture DecodeJpeg(const Bytes& stream);
// The rows of a TIFF file read with libtiff directly (8 or 16 bits).
Picture ReadTiffSamples(const std::string& path);

// A JPEG made by the program's JPEG writer at quality level `level` (6:
// chroma subsampled 4:2:0; 12: none), with EXIF data and, when asked, a
// 32 x 24 thumbnail, an ICC profile and a comment. `pixel` gives the RGB
// colour of each pixel.
struct JpegSpec
{
    int width = 64;
    int height = 48;
    int level = 6;
    bool thumbnail = true;
    bool profile = true;
    std::string comment = "turned by a test";
    std::function<std::uint32_t(int x, int y)> pixel; // 0xRRGGBB; a gradient when empty
};
Bytes MakeJpeg(const JpegSpec& spec);

// The payload of the first APP1 marker with an EXIF identifier and where it
// starts in the stream (0 when there is none).
std::size_t ExifPayloadAt(const Bytes& stream, Bytes* payload = nullptr);
// Writes an orientation value into the IFD0 entry 274 of the program's EXIF
// layout (the writer stores 1 there).
void PatchOrientation(Bytes& stream, int orientation);
// The orientation value of IFD0 (either byte order); 0 when it has none.
int ReadOrientation(const Bytes& stream);

// Names in a folder, hidden ones included, "." and ".." left out.
std::set<std::string> Names(const std::string& folder);
} // namespace turntest
