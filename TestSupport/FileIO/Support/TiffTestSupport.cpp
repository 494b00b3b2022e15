/*
 * Writes small TIFF files from a description and a sample function, and reads tags, rows and raw
 * directory entries back for comparison. The list of variants supplies descriptions for the
 * writer, and a separate reader turns a file into RGB over white with libtiff's own conversion as
 * a reference. Other helpers run a function in a child process under a file size limit and build a
 * CMYK profile in memory with Little CMS.
 */
#include "Support/TiffTestSupport.h"

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <lcms2.h>

#include "tif_FFileSpace.h"

namespace tifftest
{
namespace
{
// Builds one scanline in the machine's byte order; libtiff swaps 16-bit samples itself when the
// file's order differs. Interleaved data takes samples firstSample, firstSample + sampleStep and
// so on for a pixel, separate planes just firstSample. The byte arithmetic fits depths of 8 and 16
// bits.
void FillRow(const ForeignTiff& fixture, std::uint32_t y, std::uint32_t firstSample, std::uint32_t sampleStep,
             std::vector<unsigned char>& row)
{
    const std::uint32_t perPixel = fixture.planar == PLANARCONFIG_CONTIG ? fixture.samples : 1;
    row.assign(static_cast<std::size_t>(fixture.width) * perPixel * (fixture.bits / 8), 0);
    for (std::uint32_t x = 0; x < fixture.width; ++x)
        for (std::uint32_t i = 0; i < perPixel; ++i)
        {
            const std::uint32_t v = fixture.sample(x, y, firstSample + i * sampleStep);
            const std::size_t at = (static_cast<std::size_t>(x) * perPixel + i) * (fixture.bits / 8);
            if (fixture.bits == 16)
            {
                const std::uint16_t v16 = static_cast<std::uint16_t>(v);
                std::memcpy(&row[at], &v16, 2);
            }
            else
            {
                row[at] = static_cast<unsigned char>(v);
            }
        }
}
} // namespace

// The first failure leaves ok false, which skips the remaining fields and the pixel data, but the
// file is still closed. A false result can therefore leave an incomplete file at the path.
bool WriteForeignTiff(const std::string& path, const ForeignTiff& fixture)
{
    TIFFRegisterFileSpaceExtensions();
    TIFF* tif = TIFFOpen(path.c_str(), fixture.bigEndian ? "wb" : "wl");
    if (tif == nullptr)
        return false;
    bool ok = true;
    std::uint64_t exifOffset = 0;
    if (fixture.iso != 0)
    {
        // The EXIF directory is written before the main one, because the main directory has to
        // store its offset. This libtiff call returns 0 on success, unlike TIFFSetField, which
        // returns 1.
        ok = TIFFCreateEXIFDirectory(tif) == 0;
        const std::uint16_t iso[1] = {fixture.iso};
        ok = ok && TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, iso) == 1;
        ok = ok && TIFFSetField(tif, EXIFTAG_EXPOSURETIME, fixture.exposureTime) == 1;
        if (!fixture.digitized.empty())
            ok = ok && TIFFSetField(tif, EXIFTAG_DATETIMEDIGITIZED, fixture.digitized.c_str()) == 1;
        ok = ok && TIFFWriteCustomDirectory(tif, &exifOffset) == 1;
        // Drops the EXIF fields and starts an empty main directory; otherwise the image fields
        // below would be set on the EXIF directory.
        TIFFFreeDirectory(tif);
        ok = ok && TIFFCreateDirectory(tif) == 0;
    }
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, fixture.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, fixture.height) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, fixture.bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, fixture.samples) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fixture.photometric) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, fixture.compression);
    // The predictor field belongs to the codec, so libtiff knows it only after the compression has
    // been set above.
    if (fixture.predictor != PREDICTOR_NONE)
        ok = ok && TIFFSetField(tif, TIFFTAG_PREDICTOR, fixture.predictor);
    // libtiff accepts a missing planar configuration only for one sample per pixel; with more it
    // refuses to write the pixel data.
    if (!fixture.omitPlanarConfig)
        ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, fixture.planar);
    if (fixture.ycbcrSubsampling != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, fixture.ycbcrSubsampling, fixture.ycbcrSubsampling);
    // A palette file carries its colour map (a grey ramp); without one
    // libtiff would read the samples as grey levels.
    std::vector<std::uint16_t> ramp;
    if (fixture.photometric == PHOTOMETRIC_PALETTE && fixture.bits >= 1 && fixture.bits <= 16)
    {
        ramp.resize(std::size_t(1) << fixture.bits);
        // Spreads the indices over 0..65535: at 8 bits, index 1 gives 257 and index 255 gives
        // 65535. The smallest ramp has two entries, so the divisor is at least 1.
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<std::uint16_t>(i * 65535 / (ramp.size() - 1));
        ok = ok && TIFFSetField(tif, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
    }
    if (fixture.orientation != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_ORIENTATION, fixture.orientation);
    if (!fixture.iccProfile.empty())
        ok = ok && TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(fixture.iccProfile.size()),
                                fixture.iccProfile.data());
    if (fixture.inkSet != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_INKSET, fixture.inkSet);
    if (!fixture.extraSamples.empty())
        ok = ok && TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(fixture.extraSamples.size()),
                                fixture.extraSamples.data());
    // An empty text leaves its field out of the file, so a reader can be tested with the field
    // absent.
    for (const auto& [tag, text] : {std::pair<unsigned, std::string>{TIFFTAG_IMAGEDESCRIPTION, fixture.description},
                                    {TIFFTAG_MAKE, fixture.make},
                                    {TIFFTAG_MODEL, fixture.model},
                                    {TIFFTAG_SOFTWARE, fixture.software},
                                    {TIFFTAG_DATETIME, fixture.dateTime}})
        if (!text.empty())
            ok = ok && TIFFSetField(tif, tag, text.c_str());
    // The offset goes through a variable argument list, where libtiff reads 64 bits for this
    // field, so the variable must keep its 64-bit type.
    if (fixture.iso != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    std::vector<unsigned char> row;
    if (ok && fixture.tiled)
    {
        const std::uint32_t side = fixture.tileSide;
        // When writing, libtiff refuses tile sides that are not multiples of 16, which ends here
        // with ok false.
        ok = TIFFSetField(tif, TIFFTAG_TILEWIDTH, side) && TIFFSetField(tif, TIFFTAG_TILELENGTH, side);
        const bool separate = fixture.planar == PLANARCONFIG_SEPARATE;
        const std::uint32_t perPixel = separate ? 1 : fixture.samples;
        const std::size_t sampleBytes = fixture.bits / 8;
        // The tile size depends on the sides, depth, sample count and planar layout, so it can be
        // asked for only after those fields are set.
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)), 0);
        // Interleaved data needs one pass with plane 0; separate planes need a pass for each
        // sample.
        for (std::uint16_t plane = 0; ok && plane < (separate ? fixture.samples : 1); ++plane)
            for (std::uint32_t ty = 0; ok && ty < fixture.height; ty += side)
                for (std::uint32_t tx = 0; ok && tx < fixture.width; tx += side)
                {
                    // Clears what the previous tile left, so the part of an edge tile outside the
                    // picture holds zeros. libtiff may also have swapped the buffer's bytes in
                    // place while writing.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t r = 0; r < side && ty + r < fixture.height; ++r)
                        for (std::uint32_t c = 0; c < side && tx + c < fixture.width; ++c)
                            for (std::uint32_t i = 0; i < perPixel; ++i)
                            {
                                const std::uint32_t v = fixture.sample(tx + c, ty + r, plane + i);
                                // Rows are a full tile side apart even where the picture ends
                                // earlier. With side 16, three 8-bit samples per pixel, r = 1, c =
                                // 2 and i = 1, the offset is (18 * 3 + 1) * 1 = 55.
                                const std::size_t at = ((std::size_t{r} * side + c) * perPixel + i) * sampleBytes;
                                if (at + sampleBytes > tile.size())
                                    continue;
                                if (sampleBytes == 2)
                                {
                                    const std::uint16_t v16 = static_cast<std::uint16_t>(v);
                                    std::memcpy(&tile[at], &v16, 2);
                                }
                                else
                                    tile[at] = static_cast<unsigned char>(v);
                            }
                    ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, plane) >= 0;
                }
    }
    else if (ok)
    {
        ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, fixture.rowsPerStrip) == 1;
        const bool separate = fixture.planar == PLANARCONFIG_SEPARATE;
        for (std::uint16_t plane = 0; ok && plane < (separate ? fixture.samples : 1); ++plane)
            for (std::uint32_t y = 0; ok && y < fixture.height; ++y)
            {
                // The row is refilled for each write, since libtiff may swap its bytes in place.
                // For separate planes the step of 0 has no effect, as each pixel then has one
                // sample in the row.
                FillRow(fixture, y, plane, separate ? 0 : 1, row);
                ok = TIFFWriteScanline(tif, row.data(), y, plane) == 1;
            }
    }
    // Writing the directory explicitly lets a failure reach the result; TIFFClose would write it
    // too, but returns nothing.
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return ok;
}

// A failed open and a missing directory both leave the handle null. The reading methods pass the
// handle on unchecked, so callers must make sure the file opened before using them.
DirectTiff::DirectTiff(const std::string& path, int directory) : m_pTiff(nullptr)
{
    TIFFRegisterFileSpaceExtensions();
    m_pTiff = TIFFOpen(path.c_str(), "r");
    if (m_pTiff != nullptr && directory != 0 && !TIFFSetDirectory(m_pTiff, static_cast<tdir_t>(directory)))
    {
        // Closing and clearing together keep the destructor from closing the same handle twice.
        TIFFClose(m_pTiff);
        m_pTiff = nullptr;
    }
}

DirectTiff::~DirectTiff()
{
    if (m_pTiff != nullptr)
        TIFFClose(m_pTiff);
}

// libtiff stores through the pointer with the tag's own width, so this is for 16-bit fields and
// Long for 32-bit ones. An absent field gives -1, which lies outside 0..65535.
long DirectTiff::Short(std::uint32_t tag) const
{
    std::uint16_t v = 0;
    return TIFFGetField(m_pTiff, tag, &v) ? v : -1;
}

long DirectTiff::Long(std::uint32_t tag) const
{
    std::uint32_t v = 0;
    return TIFFGetField(m_pTiff, tag, &v) ? static_cast<long>(v) : -1;
}

// libtiff hands rational fields out as float by default, so the variable must be a float although
// the result is a double.
double DirectTiff::Rational(std::uint32_t tag) const
{
    float v = 0;
    return TIFFGetField(m_pTiff, tag, &v) ? v : -1.0;
}

// The text belongs to the open handle; the copy stays valid after the file is closed.
std::string DirectTiff::Text(std::uint32_t tag, const std::string& absent) const
{
    const char* text = nullptr;
    return TIFFGetField(m_pTiff, tag, &text) && text != nullptr ? std::string(text) : absent;
}

// For fields that libtiff returns as a 32-bit count and a pointer, such as an ICC profile. The
// bytes are copied out of libtiff's memory; when the field is absent, the caller's vector is left
// as it was.
bool DirectTiff::Block(std::uint32_t tag, std::vector<unsigned char>& bytes) const
{
    std::uint32_t count = 0;
    void* data = nullptr;
    if (!TIFFGetField(m_pTiff, tag, &count, &data))
        return false;
    // This tag counts 4-byte units, the others bytes: a count of 3 means 12 bytes here and 3
    // elsewhere.
    const std::size_t size = count * (tag == kTiffTagBrenik ? 4u : 1u);
    bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    return true;
}

// Reads from plane 0, so with separate planes the row holds just the first sample of each pixel. A
// read error gives an empty vector.
std::vector<unsigned char> DirectTiff::Row(std::uint32_t row) const
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(TIFFScanlineSize(m_pTiff)));
    if (TIFFReadScanline(m_pTiff, bytes.data(), row, 0) < 0)
        bytes.clear();
    return bytes;
}

int DirectTiff::Directories() const
{
    return TIFFNumberOfDirectories(m_pTiff);
}

// Parses the first directory without libtiff, so the type and count appear exactly as stored. It
// handles little-endian files with classic 12-byte entries; a big-endian file or an absent tag
// returns an entry that is not marked as found.
RawEntry FindRawEntry(const std::string& path, unsigned tag)
{
    RawEntry entry;
    const std::string file = lvtest::ReadFile(path);
    if (file.size() < 8 || file[0] != 'I')
        return entry;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const std::uint32_t dir = LE32(bytes + 4);
    if (dir + 2 > file.size())
        return entry;
    const std::uint32_t count = LE16(bytes + dir);
    // Entry i starts at dir + 2 + 12 * i, after the 16-bit count: with dir 8, entry 2 covers bytes
    // 34 to 45. The second condition stops at an entry cut off by the end of the file.
    for (std::uint32_t i = 0; i < count && dir + 2 + 12 * (i + 1) <= file.size(); ++i)
    {
        const unsigned char* e = bytes + dir + 2 + 12 * i;
        if (LE16(e) != tag)
            continue;
        entry.found = true;
        entry.type = LE16(e + 2);
        entry.count = LE32(e + 4);
        // The raw value word: values of up to 4 bytes are stored in it directly, longer ones leave
        // their file offset here.
        entry.value = LE32(e + 8);
        break;
    }
    return entry;
}

// The limit applies to a whole process, so a child takes it and the parent stays unaffected. The
// result is the body's exit code, 100 when the limit could not be set, 101 after an exception, or
// -1 when the fork fails or the child does not exit normally. Only the low 8 bits survive, so 256
// would come back as 0.
int RunWithFileSizeLimit(std::uint64_t limit, const std::function<int()>& body)
{
    // Unwritten output would otherwise be copied into the child and could appear twice.
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        // By default this signal kills a process that writes past the limit; when it is ignored,
        // the write fails with an error the body can handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim{};
        // Fetches the hard limit so that only the soft one changes, which lets LiftFileSizeLimit
        // raise it again inside the body.
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = static_cast<rlim_t>(limit);
        int code = 100;
        if (setrlimit(RLIMIT_FSIZE, &lim) == 0)
        {
            try
            {
                code = body();
            }
            catch (...)
            {
                code = 101;
            }
        }
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A process may raise its soft limit up to the hard one without privileges, so a body can first
// provoke a failed write and then continue without the lowered limit.
void LiftFileSizeLimit()
{
    struct rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_FSIZE, &lim);
}

// Lays out a 12-byte directory entry: for at = 10 the tag is at 10, the type at 12, the count at
// 14 and the value at 18.
void PutEntry(std::vector<unsigned char>& b, std::size_t at, unsigned tag, unsigned type, std::uint32_t count,
              std::uint32_t value)
{
    PutLE16(b, at, tag);
    PutLE16(b, at + 2, type);
    PutLE32(b, at + 4, count);
    PutLE32(b, at + 8, value);
}
}

namespace tifftest
{
// Each add stores a copy of f, so later changes do not touch earlier variants. Settings carry over
// from one variant to the next until base starts afresh; inserting or moving an entry can
// therefore change those after it.
std::vector<TiffVariant> TiffVariants()
{
    // Four quarters of distinct colours, so that a turn or a mirror shows.
    const auto colour = [](std::uint32_t x, std::uint32_t y, std::uint32_t s) -> std::uint32_t {
        static const std::uint32_t kQuarters[4][4] = {
            {200, 40, 40, 255}, {40, 180, 60, 128}, {30, 60, 210, 255}, {230, 220, 90, 0}};
        // Single-sample pictures read just the first column, 200, 40, 30 and 230, so the quarters
        // stay distinct in grey too.
        return kQuarters[(y >= 12 ? 2 : 0) + (x >= 16 ? 1 : 0)][s % 4];
    };
    const auto wide = [colour](std::uint32_t x, std::uint32_t y, std::uint32_t s) {
        const std::uint32_t v = colour(x, y, s);
        // Multiplying by 257 widens 8 bits to 16, and the column number alters the low bits: 200
        // at x = 5 gives 51400 + 5 = 51405.
        return v * 257 + (x & 0x7F);
    };
    const auto ink = [](std::uint32_t x, std::uint32_t y, std::uint32_t s) -> std::uint32_t {
        static const std::uint32_t kInks[4][4] = {{0, 200, 200, 0}, {200, 0, 200, 20}, {0, 0, 0, 200}, {40, 0, 0, 0}};
        return kInks[(y >= 12 ? 2 : 0) + (x >= 16 ? 1 : 0)][s % 4];
    };
    const auto base = [](std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits) {
        ForeignTiff f;
        f.width = 32;
        f.height = 24;
        f.photometric = photometric;
        f.samples = samples;
        f.bits = bits;
        // Gives three strips for the 24 rows. The height of 8 also suits the JPEG codec, which
        // needs whole 8-row blocks in a strip.
        f.rowsPerStrip = 8;
        // Tiles of 16 x 16: the last row of tiles is cut by the picture.
        f.tileSide = 16;
        return f;
    };
    std::vector<TiffVariant> variants;
    const auto add = [&](const char* name, ForeignTiff f, std::function<std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t)> sample) {
        f.sample = std::move(sample);
        variants.push_back({name, std::move(f)});
    };
    ForeignTiff f = base(PHOTOMETRIC_RGB, 3, 8);
    add("RGB 8, strips", f, colour);
    f.compression = COMPRESSION_LZW;
    add("RGB 8, LZW", f, colour);
    f.compression = COMPRESSION_ADOBE_DEFLATE;
    add("RGB 8, deflate", f, colour);
    f.compression = COMPRESSION_PACKBITS;
    add("RGB 8, packbits", f, colour);
    f.compression = COMPRESSION_JPEG;
    add("RGB 8, JPEG", f, colour);
    f = base(PHOTOMETRIC_RGB, 3, 8);
    f.tiled = true;
    add("RGB 8, tiles", f, colour);
    f.compression = COMPRESSION_LZW;
    add("RGB 8, tiles, LZW", f, colour);
    f = base(PHOTOMETRIC_RGB, 3, 8);
    f.planar = PLANARCONFIG_SEPARATE;
    add("RGB 8, planes", f, colour);
    f.tiled = true;
    add("RGB 8, planes in tiles", f, colour);
    f = base(PHOTOMETRIC_RGB, 3, 16);
    add("RGB 16, strips", f, wide);
    f.tiled = true;
    add("RGB 16, tiles", f, wide);
    f = base(PHOTOMETRIC_RGB, 3, 16);
    f.compression = COMPRESSION_ADOBE_DEFLATE;
    add("RGB 16, deflate", f, wide);
    f = base(PHOTOMETRIC_RGB, 3, 16);
    f.planar = PLANARCONFIG_SEPARATE;
    add("RGB 16, planes", f, wide);
    f = base(PHOTOMETRIC_RGB, 4, 8);
    // RGB accounts for three samples; this field tells readers that the fourth is alpha, here with
    // colours not multiplied by it.
    f.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    add("RGBA 8, unassociated alpha", f, colour);
    f.tiled = true;
    add("RGBA 8, unassociated alpha, tiles", f, colour);
    f.planar = PLANARCONFIG_SEPARATE;
    add("RGBA 8, unassociated alpha, planes in tiles", f, colour);
    f = base(PHOTOMETRIC_RGB, 4, 8);
    f.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    // Associated alpha stores colours already multiplied by it: 40 at alpha 128 becomes 40 * 128 /
    // 255 = 20.
    add("RGBA 8, associated alpha", f, [colour](std::uint32_t x, std::uint32_t y, std::uint32_t s) {
        return s == 3 ? colour(x, y, 3) : colour(x, y, s) * colour(x, y, 3) / 255;
    });
    f = base(PHOTOMETRIC_RGB, 4, 16);
    f.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    add("RGBA 16, unassociated alpha", f, wide);
    f = base(PHOTOMETRIC_MINISBLACK, 1, 8);
    add("grey 8, black is zero", f, colour);
    f.compression = COMPRESSION_PACKBITS;
    add("grey 8, packbits", f, colour);
    f = base(PHOTOMETRIC_MINISBLACK, 1, 16);
    add("grey 16, black is zero", f, wide);
    f.tiled = true;
    add("grey 16, black is zero, tiles", f, wide);
    // The same samples now mean the inverse brightness, so 200 shows as 55.
    f = base(PHOTOMETRIC_MINISWHITE, 1, 8);
    add("grey 8, white is zero", f, colour);
    f = base(PHOTOMETRIC_MINISWHITE, 1, 16);
    add("grey 16, white is zero", f, wide);
    f = base(PHOTOMETRIC_PALETTE, 1, 8);
    add("palette 8", f, colour);
    f.tiled = true;
    add("palette 8, tiles", f, colour);
    f = base(PHOTOMETRIC_SEPARATED, 4, 8);
    f.inkSet = INKSET_CMYK;
    add("CMYK 8", f, ink);
    f.compression = COMPRESSION_LZW;
    add("CMYK 8, LZW", f, ink);
    f = base(PHOTOMETRIC_SEPARATED, 4, 8);
    f.inkSet = INKSET_CMYK;
    f.tiled = true;
    add("CMYK 8, tiles", f, ink);
    f.planar = PLANARCONFIG_SEPARATE;
    add("CMYK 8, planes in tiles", f, ink);
    return variants;
}

// Sizes stay 0 when the file cannot be opened. When only the pixel conversion fails, they are set
// but the returned vector is empty.
std::vector<unsigned char> LibtiffRGBOverWhite(const std::string& path, std::uint32_t& width, std::uint32_t& height)
{
    width = height = 0;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return {};
    std::vector<unsigned char> rgb;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // Asking for the file's own orientation makes libtiff deliver the pixels in stored order,
    // without flipping them.
    if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), orientation, 1))
        for (const std::uint32_t p : raster)
        {
            // libtiff's colours are already multiplied by alpha, so white shows through by adding
            // 255 - alpha: 20 at alpha 128 becomes 20 + 127 = 147. The cap at 255 covers colours
            // larger than their alpha.
            const unsigned uncovered = 255 - TIFFGetA(p);
            rgb.push_back(static_cast<unsigned char>(std::min(255u, TIFFGetR(p) + uncovered)));
            rgb.push_back(static_cast<unsigned char>(std::min(255u, TIFFGetG(p) + uncovered)));
            rgb.push_back(static_cast<unsigned char>(std::min(255u, TIFFGetB(p) + uncovered)));
        }
    TIFFClose(tif);
    return rgb;
}

// Maps every CMYK input to one Lab colour, so a picture converted through the profile shows
// clearly that it was used. A failure gives an empty vector.
std::vector<unsigned char> MakeFlatCmykProfile(double lightness)
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    std::vector<unsigned char> bytes;
    if (profile == nullptr)
        return bytes;
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    // Every grid point of the table is the same Lab colour, in the 16-bit
    // Lab encoding.
    const cmsUInt16Number l = static_cast<cmsUInt16Number>(lightness / 100.0 * 0xFF00 + 0.5);
    std::vector<cmsUInt16Number> grid;
    // Two grid points for each of four inks make 2^4 = 16 points, each with three output values.
    for (int point = 0; point < 16; ++point)
        grid.insert(grid.end(), {l, 0x8080, 0x8080});
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, grid.data());
    bool ok = pipeline != nullptr && table != nullptr;
    if (ok)
    {
        ok = cmsPipelineInsertStage(pipeline, cmsAT_END, table) && cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
        // The pipeline now owns the stage and frees it, so clearing the pointer prevents a second
        // free below.
        table = nullptr;
    }
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    if (text != nullptr)
    {
        cmsMLUsetASCII(text, "en", "US", "LumiVane flat CMYK");
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
        cmsMLUfree(text);
    }
    cmsUInt32Number size = 0;
    // The first call, without a buffer, reports the size; the second fills the buffer.
    if (ok && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0)
    {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    // Still set only when the pipeline could not be allocated and so did not take the stage over.
    if (table != nullptr)
        cmsStageFree(table);
    if (pipeline != nullptr)
        cmsPipelineFree(pipeline);
    cmsCloseProfile(profile);
    return bytes;
}
} // namespace tifftest
