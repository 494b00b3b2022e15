// Helpers of the JPEG reader and writer tests: test pictures, direct encoding
// and decoding with the JPEG library (for inputs our writer does not make and
// for checking what it made), a walk over a stream's markers and EXIF
// payloads built by hand; the fixture, outside tools and the capture of debug
// output are the shared ones of FileTestSupport.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Support/FileTestSupport.h"

namespace lvtest
{
using JPEGFileTest = DiskFolderTest;

// Interleaved 8-bit pictures: a smooth colour gradient that compresses well,
// and noise that does not.
Bytes GradientRGB(int width, int height);
Bytes GradientGray(int width, int height);
Bytes NoiseRGB(int width, int height, uint32_t seed);

// Encodes `pixels` (components per pixel as the colour space needs: 1 gray,
// 3 RGB, 4 CMYK) with the JPEG library directly.
Bytes EncodeDirect(const Bytes& pixels, int width, int height, int components, int colorSpace, int quality,
                   bool progressive = false);

struct DecodedImage
{
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;
};
// Decodes with the JPEG library directly (colour as RGB) at the scale
// 1/2^scaleExponent; fails the test on a library error.
DecodedImage DecodeDirect(const Bytes& stream, int scaleExponent = 0);

// The JPEG library's own luminance quantisation table (natural order) for
// `quality`, as a fresh compressor with its defaults makes it.
std::vector<int> LibraryLuminanceTable(int quality);

// Largest difference of two equally long byte strings.
int MaxDifference(const Bytes& a, const Bytes& b);

// The markers of a stream from its start-of-image marker up to the first
// start-of-scan marker (included), with their payloads (without the length
// bytes). An empty list when the stream does not start with a marker.
struct JpegMarker
{
    uint8_t code = 0;
    Bytes payload;
};
std::vector<JpegMarker> ReadMarkers(const Bytes& stream);
// The payloads of all markers with the code, in order.
std::vector<Bytes> MarkersWithCode(const Bytes& stream, uint8_t code);
// The stream with a marker inserted right after the start-of-image marker.
Bytes InsertMarkerAfterSOI(const Bytes& stream, uint8_t code, const Bytes& payload);

// An APP1 payload with EXIF framing: the 6-byte identifier, a TIFF header
// ("II" or "MM", `magic`, `ifdOffset`), IFD0 at TIFF offset 8 with the
// entries and a zero next-IFD offset, then the values longer than 4 bytes.
// Values are given as their bytes, already in the block's byte order.
struct IfdEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes value;
};
Bytes ExifPayload(const std::string& identifier, bool bigEndian, const std::vector<IfdEntry>& entries,
                  uint32_t ifdOffset = 8, uint16_t magic = 42);
Bytes U16(uint16_t value, bool bigEndian);
Bytes U32(uint32_t value, bool bigEndian);
// An ASCII entry with its terminator.
IfdEntry AsciiEntry(uint16_t tag, const std::string& text);
} // namespace lvtest
