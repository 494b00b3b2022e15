// Raw files that carry a JPEG image, for the tests of its export: small JPEG
// streams written by the program's own writer into memory, and image
// sections listed as "IMA2" entries for the fixture builder.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "Support/K7RFixtureBuilder.h"

namespace lvtest
{
// A JPEG stream of `width` x `height`, shaded by `shade` so that two differ.
inline std::vector<uint8_t> EmbeddedJpegStream(int width, int height, unsigned char shade)
{
    std::vector<unsigned char> stream;
    FJPEGLineWriter writer(stream, 8, false);
    writer.SetDimensions(width, height, FPixelClass24RGB::Type());
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            row[3 * x] = shade;
            row[3 * x + 1] = static_cast<unsigned char>(x * 16);
            row[3 * x + 2] = static_cast<unsigned char>(y * 16);
        }
        writer.WriteLine(row.data(), FPixelClass24RGB::Type());
    }
    writer.Finish();
    return std::vector<uint8_t>(stream.begin(), stream.end());
}

// A JPEG section listed as "IMA2".
inline K7RFixtureBuilder::ImageSection EmbeddedJpegSection(const std::vector<uint8_t>& stream)
{
    K7RFixtureBuilder::ImageSection section = K7RFixtureBuilder::JpegImage(8, 8, stream);
    section.entryType = "IMA2";
    return section;
}

// A section of sensor data (pixel format 30) listed as "IMA2".
inline K7RFixtureBuilder::ImageSection EmbeddedSensorSection()
{
    K7RFixtureBuilder::ImageSection section =
        K7RFixtureBuilder::Image(K7RFixtureBuilder::kPixelHuffmanM4, 4, 2, 0, std::vector<uint8_t>(40, 0x5A));
    section.entryType = "IMA2";
    return section;
}

// A raw file: sensor data, then `stream`.
inline std::vector<uint8_t> RawCarryingJpeg(const std::vector<uint8_t>& stream)
{
    K7RFixtureBuilder b;
    b.AddImage(EmbeddedSensorSection());
    b.AddImage(EmbeddedJpegSection(stream));
    return b.Build();
}

inline void WriteFixtureBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
} // namespace lvtest
