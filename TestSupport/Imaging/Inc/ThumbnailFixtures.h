// Picture files for the thumbnail tests, made at test time: JPEG files by
// the program's own writer (with an EXIF block, an IFD1 thumbnail of a
// camera's 160 x 120 with black bands of 7 rows, and the orientation and
// pixel size patched in where a case needs them) and TIFF files of any
// layout by libtiff.
#pragma once

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "Support/FileTestSupport.h"

namespace thumbfixtures
{
using lvtest::Bytes;

struct Rgb
{
    std::uint8_t r, g, b;
};
using PixelFn = std::function<Rgb(int x, int y)>;

// The thumbnail a camera stores for a 3:2 picture: 160 by 120 with black
// bands of 7 rows above and below, red between them.
inline Rgb BandedThumbnail(int, int y)
{
    return y < 7 || y >= 113 ? Rgb{0, 0, 0} : Rgb{220, 30, 30};
}

inline Rgb Green(int, int)
{
    return {40, 200, 60};
}

// Red in the 8 by 8 block at the top left, blue in the one at the top
// right, grey elsewhere: two neighbouring corners tell every turn and
// mirror apart.
inline PixelFn TwoCorners(int width)
{
    return [width](int x, int y) {
        if (y < 8 && x < 8)
            return Rgb{255, 0, 0};
        if (y < 8 && x >= width - 8)
            return Rgb{0, 0, 255};
        return Rgb{128, 128, 128};
    };
}

inline Bytes Pixels(int width, int height, const PixelFn& pixel)
{
    Bytes bytes(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const Rgb c = pixel(x, y);
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return bytes;
}

// Offset of the first occurrence of `pattern` in `bytes`, or npos.
inline std::size_t Find(const Bytes& bytes, const Bytes& pattern)
{
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    return at == bytes.end() ? std::string::npos : static_cast<std::size_t>(at - bytes.begin());
}

struct JpegSpec
{
    int width = 960;
    int height = 640;
    bool thumbnail = true;
    int orientation = 1;
    bool pixelSize = true;
    PixelFn pixel = Green;
};

// A JPEG file by the program's own writer, with an EXIF block (and an IFD1
// thumbnail); the writer always stores orientation 1, so another value is
// patched into that IFD0 entry, and the pixel size entries are renamed
// when the file is to have none.
inline Bytes MakeJpeg(const JpegSpec& spec)
{
    Bytes stream;
    {
        FJPEGLineWriter writer(stream, 12, true);
        const Bytes thumbPixels = Pixels(160, 120, BandedThumbnail);
        FPixmapTemplate<FPixelClass24RGB> thumb(const_cast<std::uint8_t*>(thumbPixels.data()), 160, 120, 0);
        if (spec.thumbnail)
            writer.WriteThumbnail(&thumb);
        writer.SetDimensions(spec.width, spec.height, 7);
        writer.WriteProperties(nullptr);
        const Bytes image = Pixels(spec.width, spec.height, spec.pixel);
        for (int y = 0; y < spec.height; ++y)
            writer.WriteLine(const_cast<std::uint8_t*>(&image[static_cast<std::size_t>(y) * spec.width * 3]), 7);
        writer.Finish();
    }
    if (spec.orientation != 1)
    {
        const std::size_t at = Find(stream, {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00});
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            lvtest::PutLE16(stream, at + 8, static_cast<unsigned>(spec.orientation));
    }
    if (!spec.pixelSize)
        for (std::uint8_t low : {0x02, 0x03})
        {
            const std::size_t at = Find(stream, {low, 0xA0, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00});
            EXPECT_NE(at, std::string::npos);
            if (at != std::string::npos)
                stream[at] = static_cast<std::uint8_t>(0x0E + low - 2); // a tag nothing reads
        }
    return stream;
}

// A JPEG by the program's own writer: `rpColorSpace` < 0 writes no EXIF
// block at all, an empty profile none.
inline Bytes MakeProfiledJpeg(int width, int height, int rpColorSpace, const Bytes& profile, const PixelFn& pixel = Green)
{
    Bytes stream;
    FJPEGLineWriter writer(stream, 12, true);
    writer.SetDimensions(width, height, 7);
    if (rpColorSpace >= 0)
    {
        FPropList props(nullptr, "Props");
        props.SetIntPropValue(FUnicodeStr("rpColorSpace"), static_cast<unsigned>(rpColorSpace));
        writer.WriteProperties(&props);
    }
    if (!profile.empty())
        writer.WriteProfile(static_cast<unsigned>(profile.size()), profile.data());
    const Bytes image = Pixels(width, height, pixel);
    for (int y = 0; y < height; ++y)
        writer.WriteLine(const_cast<std::uint8_t*>(&image[std::size_t(y) * width * 3]), 7);
    writer.Finish();
    return stream;
}

// A TIFF written with libtiff: `samples` samples of `bits` bits a pixel
// (`sample` gives each at the file's depth), the photometric value given,
// with an orientation field unless it is 0.
using SampleFn = std::function<std::uint32_t(int x, int y, int s)>;
inline void WriteTiffSamples(const std::string& path, int width, int height, int samples, int bits, int photometric,
                             const SampleFn& sample, int orientation)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    if (orientation != 0)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    const std::size_t sampleBytes = bits == 16 ? 2 : 1;
    Bytes row(static_cast<std::size_t>(width) * samples * sampleBytes);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s)
            {
                const std::uint32_t v = sample(x, y, s);
                const std::size_t at = (static_cast<std::size_t>(x) * samples + s) * sampleBytes;
                if (sampleBytes == 2)
                {
                    const std::uint16_t wide = static_cast<std::uint16_t>(v);
                    std::memcpy(&row[at], &wide, 2);
                }
                else
                    row[at] = static_cast<std::uint8_t>(v);
            }
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y)), 1);
    }
    TIFFClose(tiff);
}

// An 8-bit RGB TIFF written with libtiff, with an orientation field unless
// it is 0.
inline void WriteTiff(const std::string& path, int width, int height, const PixelFn& pixel, int orientation)
{
    WriteTiffSamples(
        path, width, height, 3, 8, PHOTOMETRIC_RGB,
        [&pixel](int x, int y, int s) {
            const Rgb c = pixel(x, y);
            return std::uint32_t{s == 0 ? c.r : s == 1 ? c.g : c.b};
        },
        orientation);
}

// The colour of a word 0xAARRGGBB.
inline Rgb RgbOf(std::uint32_t word)
{
    return {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word)};
}

// Each channel within `tolerance` (JPEG changes colours a little).
inline bool Near(Rgb c, Rgb want, int tolerance = 40)
{
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}
}  // namespace thumbfixtures
