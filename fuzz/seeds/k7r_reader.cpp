// Seeds of the K7R reader: small files of every header version and every
// image layout, cam-file blocks of each kind and property lists, made by the
// fixture builder, and files written by the program's own raw writer.
#include <cstdio>

#include <jpeglib.h>

#include "FBrkbImageWriter.h"
#include "FImage.h"
#include "FPropList.h"
#include "Seeds.h"
#include "Support/JPEGTestSupport.h"
#include "Support/K7RFixtureBuilder.h"
#include "Support/K7RPixelPacker.h"

namespace
{
using lvtest::K7RFixtureBuilder;
using lvtest::K7RPixelPacker;
using B = K7RFixtureBuilder;

// The size of the fixed, Huffman-row and M4 images, and the one AddCommon records. Changing it
// changes the samples per row, and with them the value ranges the generators below rely on.
constexpr uint32_t kCols = 6;
constexpr uint32_t kRows = 4;

// Sample values that fit the plane's storage.
uint16_t Sample(K7RPixelPacker::Storage storage, size_t i, uint32_t row)
{
    // Neighbouring samples differ by 37 and rows by 101, so a swapped sample or row shows. Sample
    // 2 of row 1 is 74 + 101 + 11 = 186, which all the masks below leave as it is.
    const uint32_t v = static_cast<uint32_t>(i * 37 + row * 101 + 11);
    switch (storage)
    {
    case K7RPixelPacker::Storage::Bits12: return static_cast<uint16_t>(v & 0xFFF);
    case K7RPixelPacker::Storage::Bits8: return static_cast<uint16_t>(v & 0xFF);
    case K7RPixelPacker::Storage::Codes10x3: return static_cast<uint16_t>(v & 0x3FF);
    default: return static_cast<uint16_t>(v * 97);
    }
}

// Row size, planes and sample counts all come from the same format and column count, so the packed
// rows agree with the header values given to the image. The format has to be one with a fixed
// layout.
B::ImageSection FixedImage(int format)
{
    const uint32_t rowSize = K7RPixelPacker::RowSizeFor(format, kCols);
    const auto planes = K7RPixelPacker::Planes(format, rowSize);
    const auto counts = K7RPixelPacker::PlaneSampleCounts(format, kCols);
    std::vector<K7RPixelPacker::RowPlanes> rows;
    for (uint32_t r = 0; r < kRows; ++r)
    {
        K7RPixelPacker::RowPlanes row;
        for (size_t p = 0; p < counts.size(); ++p)
        {
            std::vector<uint16_t> samples(counts[p]);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = Sample(planes[p].storage, i + p * 7, r);
            row.push_back(samples);
        }
        rows.push_back(row);
    }
    std::vector<uint8_t> data = K7RPixelPacker::PackRows(format, rowSize, rows);
    // Format 5 carries its value table in front of the pixel rows. The table is inserted after
    // packing, so rowSize still describes the pixel rows alone.
    if (format == 5)
    {
        std::vector<uint8_t> table = K7RPixelPacker::PackValueTable(K7RPixelPacker::DifferenceTable());
        data.insert(data.begin(), table.begin(), table.end());
    }
    return B::Image(static_cast<uint32_t>(format), kCols, kRows, rowSize, data);
}

// Format 6 codes differences through a value table with 1,024 symbols; the other format used here,
// 11, codes byte differences with 256 symbols and leaves the value table empty.
B::ImageSection HuffmanImage(int format)
{
    const bool tableCoded = format == 6;
    K7RPixelPacker::HuffmanRows rows;
    std::vector<uint8_t> lengths(tableCoded ? 1024 : 256, 0);
    // Short codes for small differences, longer ones for the rest.
    for (size_t s = 0; s < lengths.size(); ++s)
        lengths[s] = s < 4 || s + 4 >= lengths.size() ? 4 : (tableCoded ? 13 : 9);
    // The lengths must leave room for a prefix code. Eight 4-bit codes take half of the code
    // space; 248 codes of 9 bits take another 0.484, so 8 bits would be too short for them. With
    // 1,024 symbols, the 1,016 codes of 13 bits take only 0.124.
    rows.codeTable = K7RPixelPacker::CanonicalCodeTable(lengths);
    if (tableCoded)
        rows.valueTable = K7RPixelPacker::DifferenceTable();
    for (uint32_t r = 0; r < kRows; ++r)
    {
        std::vector<uint16_t> samples(3 * kCols);
        // Samples rise by 3 along the row, which keeps the differences small. The largest is 17 *
        // 3 + 3 = 54, so the mask changes nothing at this image size.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>((i * 3 + r) & 0x3F);
        const std::vector<uint16_t> codes = tableCoded
                                                ? K7RPixelPacker::TableDpcmCodes(samples, rows.valueTable)
                                                : K7RPixelPacker::ByteDpcmCodes(samples);
        rows.codedRows.push_back(K7RPixelPacker::EncodeHuffmanRow(rows.codeTable, codes));
    }
    // The coded rows differ in length, so there is no common row size and 0 is passed.
    return B::Image(static_cast<uint32_t>(format), kCols, kRows, 0, K7RPixelPacker::PackHuffmanImage(format, rows));
}

std::vector<uint16_t> RGB12(uint32_t cols, uint32_t rows)
{
    std::vector<uint16_t> rgb(3 * cols * rows);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint16_t>((i * 29 + 400) & 0xFFF);
    return rgb;
}

// The step of 13 is odd, so the bytes run through all 256 values before they repeat; the blocks
// made here are shorter and hold no value twice.
std::vector<uint8_t> CamBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    return bytes;
}

void AddCommon(B& b)
{
    b.Size(kCols, kRows).WhiteBalance("Daylight").ColorMode("Neutral").Rotation(90).MarkBits(3);
    b.ExtendedSlotFloat(0, 1, 0.5f);
    b.ExtendedSlotFloat(1, 2, -1.0f);
}
} // namespace

LV_FUZZ_SEEDS(k7r_reader)
{
    // One image layout per file, so that each seed is small and decodes fast.
    for (int format : {0, 1, 3, 4, 5, 8, 9, 12, 13, 14, 16, 17, 20, 21, 22, 24, 25, 26, 27, 28, 29})
    {
        // Passes over any listed number without a fixed row layout, since FixedImage can only
        // build those; such a number adds no seed.
        if (!K7RPixelPacker::IsFixedLayout(format))
            continue;
        B b;
        AddCommon(b);
        b.AddImage(FixedImage(format));
        seeds.Add("image-format-" + std::to_string(format), b.Build());
    }
    for (int format : {6, 11})
    {
        B b;
        AddCommon(b);
        b.AddImage(HuffmanImage(format));
        seeds.Add("image-huffman-rows-format-" + std::to_string(format), b.Build());
    }
    {
        B b;
        AddCommon(b);
        b.AddImage(B::M4Image(kCols, kRows, RGB12(kCols, kRows)));
        seeds.Add("image-m4", b.Build());
    }
    {
        B b;
        AddCommon(b);
        const lvtest::Bytes pixels = lvtest::GradientRGB(16, 8);
        // The stream and its image entry are both 16 by 8, while the size recorded by AddCommon
        // stays 6 by 4.
        b.AddImage(B::JpegImage(16, 8, lvtest::EncodeDirect(pixels, 16, 8, 3, JCS_RGB, 85), 1));
        seeds.Add("image-embedded-jpeg", b.Build());
    }

    // Header versions, each with a cam-file block and properties; major 3
    // also with a nested directory.
    const std::pair<const char*, uint32_t> versions[] = {
        {"1.0", B::kVersion1_0}, {"2.0", B::kVersion2_0}, {"2.2", B::kVersion2_2},
        {"2.3", B::kVersion2_3}, {"3.0", B::kVersion3_0}};
    for (const auto& [name, version] : versions)
    {
        B b;
        b.Version(version);
        AddCommon(b);
        b.AddCamFile(B::PlainCamFile(CamBytes(40)));
        // Only the 1.0 file gets a 1.0 property list; the later headers, 3.0 included, all carry a
        // 2.0 list.
        b.AddProperties(B::Properties({{u"ISO", u"200"}, {u"TIME", u"1234567"}},
                                      version == B::kVersion1_0 ? B::kVersion1_0 : B::kVersion2_0));
        if (version == B::kVersion3_0)
        {
            // The image goes into the nested directory, while the cam-file and the properties are
            // added without a directory. The other header versions get no image.
            const B::DirId nested = b.AddNestedDirectory();
            b.AddImage(FixedImage(0), nested);
        }
        seeds.Add(std::string("header-") + name, b.Build());
    }

    // Cam-file blocks of each kind.
    {
        B b;
        AddCommon(b);
        b.AddCamFile(B::ScrambledCamFile(CamBytes(64), 0x1234567));
        b.AddCamFile(B::M4CamFile(lvtest::M4TestEncoder::EncodeCamFile(CamBytes(96), 16)));
        b.AddPadding(1000);
        seeds.Add("camfiles-scrambled-m4", b.Build());
    }

    // Files of the program's own writer.
    lvtest::TempFolder folder;
    {
        const std::string url = lvtest::DiskURL(folder / "written.k7r").GetASCIIString();
        // The loops fill 6 bytes per pixel here and 3 in the smaller image, so a row takes 30 and
        // 9 bytes. Other dimensions or pixel types need matching loop bounds.
        FImage* image = new FImage(5, 3, 15, 1);
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < 5 * 6; ++i)
                image->GetPixmap()->GetRow(row)[i] = static_cast<unsigned char>(row * 31 + i);
        FImage* small = new FImage(3, 2, 7, 1);
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 3 * 3; ++i)
                small->GetPixmap()->GetRow(row)[i] = static_cast<unsigned char>(row * 7 + i);
        {
            // The writer lives in its own scope, so it is gone before the images are released and
            // the file is read back.
            FBrkbImageWriter writer(FUnicodeStr(url.c_str()).GetUnicodeString(), FSize{5, 3}, false);
            writer.SetWhiteBalance("Cloudy");
            writer.SetColorMode("Vivid");
            writer.SetExtendedDataType(2, BRKB_EXTENDED_SATURATION);
            writer.SetExtendedData(2, 7);
            writer.WriteImage(*image->GetPixmap(), 0);
            writer.WriteImage(*small->GetPixmap(), 1);
            const std::vector<uint8_t> cam = CamBytes(48);
            // The same 48 bytes are stored twice, plain and encrypted, so both blocks should
            // decode to equal contents.
            writer.WriteCamFile(cam.data(), static_cast<unsigned>(cam.size()), BRKB_CAMFILE_CAMB);
            writer.WriteCamFile(cam.data(), static_cast<unsigned>(cam.size()), BRKB_CAMFILE_CAMB_ENCRYPTED);
            FPropList props(nullptr, "props");
            props.AddPropPair("SH_DESC", "1/125");
            props.AddPropPair("AP_DESC", "5.6");
            writer.WriteProperties(&props);
            // Comes after all the parts are written and while the property list still exists.
            writer.Finish();
        }
        // The images are reference counted, so the reference from new is dropped instead of
        // deleting them.
        image->RemoveRef();
        small->RemoveRef();
        seeds.Add("written-by-raw-writer", lvtest::ReadFileBytes(folder / "written.k7r"));
    }
}
