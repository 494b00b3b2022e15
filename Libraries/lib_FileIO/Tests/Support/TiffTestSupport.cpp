#include "Support/TiffTestSupport.h"

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tif_FFileSpace.h"

namespace tifftest
{
namespace
{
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
        ok = TIFFCreateEXIFDirectory(tif) == 0;
        const std::uint16_t iso[1] = {fixture.iso};
        ok = ok && TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, iso) == 1;
        ok = ok && TIFFSetField(tif, EXIFTAG_EXPOSURETIME, fixture.exposureTime) == 1;
        ok = ok && TIFFWriteCustomDirectory(tif, &exifOffset) == 1;
        TIFFFreeDirectory(tif);
        ok = ok && TIFFCreateDirectory(tif) == 0;
    }
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, fixture.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, fixture.height) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, fixture.bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, fixture.samples) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fixture.photometric) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, fixture.compression);
    if (fixture.predictor != PREDICTOR_NONE)
        ok = ok && TIFFSetField(tif, TIFFTAG_PREDICTOR, fixture.predictor);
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
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<std::uint16_t>(i * 65535 / (ramp.size() - 1));
        ok = ok && TIFFSetField(tif, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
    }
    if (!fixture.extraSamples.empty())
        ok = ok && TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(fixture.extraSamples.size()),
                                fixture.extraSamples.data());
    for (const auto& [tag, text] : {std::pair<unsigned, std::string>{TIFFTAG_IMAGEDESCRIPTION, fixture.description},
                                    {TIFFTAG_MAKE, fixture.make},
                                    {TIFFTAG_MODEL, fixture.model},
                                    {TIFFTAG_SOFTWARE, fixture.software},
                                    {TIFFTAG_DATETIME, fixture.dateTime}})
        if (!text.empty())
            ok = ok && TIFFSetField(tif, tag, text.c_str());
    if (fixture.iso != 0)
        ok = ok && TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    std::vector<unsigned char> row;
    if (ok && fixture.tiled)
    {
        ok = TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16) && TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)), 0);
        for (std::uint32_t ty = 0; ok && ty < fixture.height; ty += 16)
            for (std::uint32_t tx = 0; ok && tx < fixture.width; tx += 16)
                ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
    }
    else if (ok)
    {
        ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, fixture.rowsPerStrip) == 1;
        const bool separate = fixture.planar == PLANARCONFIG_SEPARATE;
        for (std::uint16_t plane = 0; ok && plane < (separate ? fixture.samples : 1); ++plane)
            for (std::uint32_t y = 0; ok && y < fixture.height; ++y)
            {
                FillRow(fixture, y, plane, separate ? 0 : 1, row);
                ok = TIFFWriteScanline(tif, row.data(), y, plane) == 1;
            }
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return ok;
}

DirectTiff::DirectTiff(const std::string& path, int directory) : m_pTiff(nullptr)
{
    TIFFRegisterFileSpaceExtensions();
    m_pTiff = TIFFOpen(path.c_str(), "r");
    if (m_pTiff != nullptr && directory != 0 && !TIFFSetDirectory(m_pTiff, static_cast<tdir_t>(directory)))
    {
        TIFFClose(m_pTiff);
        m_pTiff = nullptr;
    }
}

DirectTiff::~DirectTiff()
{
    if (m_pTiff != nullptr)
        TIFFClose(m_pTiff);
}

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

double DirectTiff::Rational(std::uint32_t tag) const
{
    float v = 0;
    return TIFFGetField(m_pTiff, tag, &v) ? v : -1.0;
}

std::string DirectTiff::Text(std::uint32_t tag, const std::string& absent) const
{
    const char* text = nullptr;
    return TIFFGetField(m_pTiff, tag, &text) && text != nullptr ? std::string(text) : absent;
}

bool DirectTiff::Block(std::uint32_t tag, std::vector<unsigned char>& bytes) const
{
    std::uint32_t count = 0;
    void* data = nullptr;
    if (!TIFFGetField(m_pTiff, tag, &count, &data))
        return false;
    const std::size_t size = count * (tag == kTiffTagBrenik ? 4u : 1u);
    bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    return true;
}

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
    for (std::uint32_t i = 0; i < count && dir + 2 + 12 * (i + 1) <= file.size(); ++i)
    {
        const unsigned char* e = bytes + dir + 2 + 12 * i;
        if (LE16(e) != tag)
            continue;
        entry.found = true;
        entry.type = LE16(e + 2);
        entry.count = LE32(e + 4);
        entry.value = LE32(e + 8);
        break;
    }
    return entry;
}

int RunWithFileSizeLimit(std::uint64_t limit, const std::function<int()>& body)
{
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim{};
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
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void LiftFileSizeLimit()
{
    struct rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_FSIZE, &lim);
}

void PutEntry(std::vector<unsigned char>& b, std::size_t at, unsigned tag, unsigned type, std::uint32_t count,
              std::uint32_t value)
{
    PutLE16(b, at, tag);
    PutLE16(b, at + 2, type);
    PutLE32(b, at + 4, count);
    PutLE32(b, at + 8, value);
}
}
