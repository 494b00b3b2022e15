// Support for the TIFF tests: a fixture with a private folder reached
// through the "disk" class, TIFF files of foreign layouts written with
// libtiff directly, direct reads of what our writer wrote, a child process
// with a file-size limit, and EXIF blocks built by hand. The folder, outside
// tools, debug capture, ICC profiles and little-endian fields are the shared
// ones of FileTestSupport.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FFileSpace.h"
#include "FUnicodeStr.h"
#include "Support/FileTestSupport.h"

namespace tifftest
{
using lvtest::DebugCapture;
using lvtest::DiskURL;
using lvtest::EnsureDiskRegistered;
using lvtest::LE16;
using lvtest::LE32;
using lvtest::PutLE16;
using lvtest::PutLE32;
using lvtest::RunTool;

// Gives each test a private folder reached through the "disk" class.
class TiffTest : public lvtest::DiskFolderTest
{
protected:
    // The "disk" URL and the native path of a file in the test's folder.
    FUnicodeStr FileURL(const std::string& name) const { return URL(name); }
    std::string Path(const std::string& name) const { return Native(name); }
    const unsigned short* U16(const FUnicodeStr& url) const { return url.GetUnicodeString(); }
};

// A TIFF file of a chosen layout, written with libtiff directly.
struct ForeignTiff
{
    std::uint32_t width = 4;
    std::uint32_t height = 2;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::vector<std::uint16_t> extraSamples;   // values of field 338; none when empty
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;    // field 317 when not none
    std::uint32_t rowsPerStrip = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool bigEndian = false;
    bool tiled = false;
    std::uint32_t tileSide = 16;
    bool omitPlanarConfig = false;
    // Field 530 with this factor both ways when not 0 (YCbCr files; 1 keeps
    // a row's samples together, as the rows are written).
    std::uint16_t ycbcrSubsampling = 0;
    std::string description;                  // field 270 when not empty
    std::string make, model, software, dateTime;
    // An EXIF IFD with ISOSpeedRatings and ExposureTime when iso is not 0,
    // and DateTimeDigitized there when `digitized` is not empty, as libtiff
    // writes it (no ExifVersion).
    std::uint16_t iso = 0;
    double exposureTime = 0;
    std::string digitized;
    // Field 274 when not 0; field 34675 when not empty; field 332 when not 0.
    std::uint16_t orientation = 0;
    std::vector<unsigned char> iccProfile;
    std::uint16_t inkSet = 0;
    // Sample s of pixel x in row y (host order; 8-bit values are cut).
    std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, std::uint32_t s)> sample =
        [](std::uint32_t x, std::uint32_t y, std::uint32_t s) { return (x * 7 + y * 13 + s * 29) & 0xFFFF; };
};

// Writes the file; false when libtiff refuses anything. Tiles are square
// and hold the fixture's samples.
bool WriteForeignTiff(const std::string& path, const ForeignTiff& fixture);

// The layouts a picture may be stored in, each as a small fixture of a few
// colours (strips and tiles, chunky and planar, 8 and 16 bits, RGB, alpha of
// both kinds, grey of both polarities, a palette, CMYK, and the usual
// compressions).
struct TiffVariant
{
    const char* name;
    ForeignTiff fixture;
};
std::vector<TiffVariant> TiffVariants();

// The first directory as libtiff's RGBA interface reads it, in the file's
// own row order, laid over white: 8-bit R, G, B per pixel; empty when
// libtiff cannot read it.
std::vector<unsigned char> LibtiffRGBOverWhite(const std::string& path, std::uint32_t& width, std::uint32_t& height);

// A CMYK output profile whose every colour is the neutral grey of CIE
// lightness `lightness` (a 2-point table from CMYK to Lab).
std::vector<unsigned char> MakeFlatCmykProfile(double lightness);

// Fields and rows of a TIFF read with libtiff directly.
class DirectTiff
{
public:
    explicit DirectTiff(const std::string& path, int directory = 0);
    ~DirectTiff();
    DirectTiff(const DirectTiff&) = delete;
    DirectTiff& operator=(const DirectTiff&) = delete;

    bool IsOpen() const { return m_pTiff != nullptr; }
    TIFF* Handle() const { return m_pTiff; }
    // A 16-bit or 32-bit field; -1 when absent.
    long Short(std::uint32_t tag) const;
    long Long(std::uint32_t tag) const;
    // Resolution field (282, 283); -1 when absent.
    double Rational(std::uint32_t tag) const;
    // A text field; `absent` when absent.
    std::string Text(std::uint32_t tag, const std::string& absent = "<absent>") const;
    // Bytes of a counted field (34377, 34675) or the words of 37717 as bytes.
    bool Block(std::uint32_t tag, std::vector<unsigned char>& bytes) const;
    // The raw bytes of stored row `row`.
    std::vector<unsigned char> Row(std::uint32_t row) const;
    int Directories() const;

private:
    TIFF* m_pTiff;
};

// Raw directory entry (tag, type, count, value) of directory 0 as stored in
// the file; found is false when the tag is not there.
struct RawEntry
{
    bool found = false;
    unsigned type = 0;
    std::uint32_t count = 0;
    std::uint32_t value = 0;
};
RawEntry FindRawEntry(const std::string& path, unsigned tag);

// The Why() of the exception that `action` throws (FileTestSupport).
using lvtest::WhyOf;

// Runs `body` in a forked child whose files may grow to `limit` bytes (a
// write beyond fails with EFBIG instead of raising SIGXFSZ). Returns the
// child's exit code, or -1 when it did not exit normally.
int RunWithFileSizeLimit(std::uint64_t limit, const std::function<int()>& body);
// Lifts the limit inside such a child again.
void LiftFileSizeLimit();

// A small but well-formed ICC profile of `bytes` bytes (at least 166):
// class "mntr", colour space "RGB ", version 2.1, one tag, the copyright
// text "LumiVane test".
inline std::vector<unsigned char> MakeIccProfile(std::uint32_t bytes)
{
    return lvtest::MakeICCProfile(bytes, "LumiVane test", lvtest::IccTextTag::Copyright);
}

// An IFD entry at `at`: tag, type, count, value.
void PutEntry(std::vector<unsigned char>& b, std::size_t at, unsigned tag, unsigned type, std::uint32_t count,
              std::uint32_t value);
}
