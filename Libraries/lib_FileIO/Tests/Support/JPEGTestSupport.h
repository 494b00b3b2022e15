// Helpers of the JPEG reader and writer tests: a fixture with a private
// folder reached by "disk" URL, test pictures, direct encoding and decoding
// with the JPEG library (for inputs our writer does not make and for
// checking what it made), a walk over a stream's markers, outside tools, and
// the capture of debug output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../../../../Platform/Tests/Support/TestFolders.h"
#include "FDebug.h"
#include "FUnicodeStr.h"

namespace lvtest
{
using Bytes = std::vector<uint8_t>;

class JPEGFileTest : public ::testing::Test
{
protected:
    void SetUp() override;

    std::string Native(const std::string& name) const { return m_folder / name; }
    FUnicodeStr URL(const std::string& name) const { return URLOfNative(Native(name)); }
    static FUnicodeStr URLOfNative(const std::string& native);

    // Writes the bytes as the file `name` and returns its URL.
    FUnicodeStr Put(const std::string& name, const Bytes& bytes) const;

    TempFolder m_folder;
};

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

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

// An ICC profile of `size` bytes (at least 300): a display profile in RGB
// with one tag, the text description, placed at the end so that a reader
// needs every byte of the profile to find it.
Bytes MakeICCProfile(size_t size, const std::string& description);

uint16_t LE16(const uint8_t* p);
uint32_t LE32(const uint8_t* p);

// Runs a shell command (arguments quoted by the caller with Quote) and
// returns its exit status and standard output.
struct ToolResult
{
    int status = -1;
    std::string out;
};
ToolResult RunTool(const std::string& command);
std::string Quote(const std::string& argument);

// Collects the debug output while alive.
class DebugCapture
{
public:
    DebugCapture();
    ~DebugCapture();
    std::vector<std::string> Lines() const;
    // Lines that begin with the prefix.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
    FDebugPrintSink m_Previous;
};
} // namespace lvtest
