// Files the JPEG writers make, read by tools outside the project: djpeg
// decodes them without a warning, and exiftool finds the EXIF values, the
// thumbnail and the ICC profile that were written.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "ExifTestBlock.h"
#include "FHasProperties.h"
#include "FJPEGImageReader.h"
#include "FJPEGImageWriter.h"
#include "FJPEGLineWriter.h"
#include "FPropList.h"
#include "Support/JPEGTestSupport.h"

namespace lvtest
{
namespace
{
class JPEGOutsideTools : public JPEGFileTest
{
protected:
    // "Tag: value" lines of exiftool -S into a map.
    static std::map<std::string, std::string> ExifTool(const std::string& path, const std::string& options)
    {
        const ToolResult result = RunTool("exiftool -S " + options + " " + Quote(path) + " 2>&1");
        // A non-fatal check, since the fatal kind cannot be used in a function returning a value.
        // The output is shown because the tool's error text was merged into it.
        EXPECT_EQ(result.status, 0) << result.out;
        std::map<std::string, std::string> tags;
        std::istringstream lines(result.out);
        std::string line;
        while (std::getline(lines, line))
        {
            // Splits at the first colon followed by a space, so colons inside a value survive: a
            // date such as 2010:10:07 12:50:15 stays whole. Lines without that separator are
            // dropped, and a repeated tag keeps its last value.
            const size_t colon = line.find(": ");
            if (colon != std::string::npos)
                tags[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return tags;
    }

    // djpeg decodes the file silently; returns its PNM header line of sizes.
    static std::string DecodedSize(const std::string& path)
    {
        // The picture goes to /dev/null, so the captured output holds messages only and has to be
        // empty.
        const ToolResult warnings = RunTool("djpeg -outfile /dev/null " + Quote(path) + " 2>&1");
        EXPECT_EQ(warnings.status, 0);
        EXPECT_EQ(warnings.out, "");
        // A second run for the header alone: 32 bytes cover the magic, width and height. A 300 by
        // 200 colour picture gives "P6 300x200".
        const ToolResult pnm = RunTool("djpeg -pnm " + Quote(path) + " 2>/dev/null | head -c 32");
        std::istringstream header(pnm.out);
        std::string magic, width, height;
        header >> magic >> width >> height;
        return magic + " " + width + "x" + height;
    }
};

TEST_F(JPEGOutsideTools, DjpegAndExiftoolReadWhatTheLineWriterWrote)
{
    FPropList props(nullptr, "p");
    // Written under the project's names and looked up below under exiftool's. The shutter text
    // 1/250 comes back as 0.004, and TIME, in seconds since 1970, is 2010-10-07 12:50:15 in UTC.
    const char* pairs[][2] = {
        {"CAMMANUF", "Brenik"}, {"CAMMODEL", "TORVA KR2"}, {"rpSoftware", "LumiVane 1.0"},
        {"SH_DESC", "1/250"},   {"AP_DESC", "5.6"},        {"ISO", "400"},
        {"FLENGTH", "50"},      {"TIME", "1286455815"},
    };
    for (auto& pair : pairs)
        props.AddPropPair(pair[0], pair[1]);
    // Larger than one APP2 chunk, with its description at the end.
    const Bytes profile = MakeICCProfile(100000, "LumiVane Test RGB");
    const Bytes thumbPixels = GradientRGB(160, 106);
    FPixmapTemplate<FPixelClass24RGB> thumb(const_cast<uint8_t*>(thumbPixels.data()), 160, 106, 0);
    FHasProperties tags;
    tags.AddProperty("Description", "A gradient");

    const int width = 300, height = 200;
    const Bytes pixels = GradientRGB(width, height);
    {
        // The inner block closes the writer before the outside tools open the file.
        FJPEGLineWriter writer(URL("full.jpg").GetUnicodeString(), 10, true);
        writer.SetDimensions(width, height, 7);
        // The writer enforces an order: dimensions before lines, and the thumbnail before the
        // properties.
        writer.WriteThumbnail(&thumb);
        writer.WriteProperties(&props);
        writer.WriteProfile(unsigned(profile.size()), profile.data());
        writer.WriteTags(tags);
        for (int y = 0; y < height; ++y)
            writer.WriteLine(const_cast<uint8_t*>(&pixels[size_t(y) * width * 3]), 7);
        writer.Finish();
    }
    const std::string path = Native("full.jpg");
    EXPECT_EQ(DecodedSize(path), "P6 300x200");

    // With -n exiftool prints plain numbers instead of formatted text, so the expected values do
    // not depend on its wording.
    auto tagsRead = ExifTool(path, "-n -Make -Model -Software -ExposureTime -FNumber -ISO -FocalLength "
                                   "-DateTimeOriginal -ExifImageWidth -ExifImageHeight -ProfileDescription "
                                   "-ProfileClass -ThumbnailLength -Comment -Orientation -XResolution -Warning");
    const std::map<std::string, std::string> expected = {
        {"Make", "Brenik"},
        {"Model", "TORVA KR2"},
        {"Software", "LumiVane 1.0"},
        {"ExposureTime", "0.004"},
        {"FNumber", "5.6"},
        {"ISO", "400"},
        {"FocalLength", "50"},
        {"DateTimeOriginal", "2010:10:07 12:50:15"},
        {"ExifImageWidth", "300"},
        {"ExifImageHeight", "200"},
        {"ProfileDescription", "LumiVane Test RGB"},
        {"ProfileClass", "mntr"},
        {"Comment", "A gradient"},
        {"Orientation", "1"},
        {"XResolution", "180"},
    };
    // Indexing adds an empty string for a missing tag, so its absence shows up as a failed
    // comparison with the tag's name.
    for (const auto& [tag, value] : expected)
        EXPECT_EQ(tagsRead[tag], value) << tag;
    EXPECT_EQ(tagsRead.count("Warning"), 0u) << tagsRead["Warning"];
    // Only its presence is checked, as the size depends on the encoder.
    EXPECT_NE(tagsRead["ThumbnailLength"], "");

    // The profile comes back whole from its chunks, and the thumbnail is a
    // JPEG djpeg decodes.
    const ToolResult icc = RunTool("exiftool -b -ICC_Profile " + Quote(path));
    // 100000 bytes need at least two markers, so equality shows that the chunks were numbered and
    // joined in the right order.
    EXPECT_EQ(Bytes(icc.out.begin(), icc.out.end()), profile);
    const ToolResult thumbnail = RunTool("exiftool -b -ThumbnailImage " + Quote(path));
    // Stored as a file of its own so that DecodedSize can check it like any other JPEG.
    WriteFileBytes(Native("thumb.jpg"), Bytes(thumbnail.out.begin(), thumbnail.out.end()));
    EXPECT_EQ(DecodedSize(Native("thumb.jpg")), "P6 160x106");
}

// Editors often store an XMP packet in an APP1 marker ahead of the EXIF one:
// the EXIF data still arrive whole, as exiftool finds them.
TEST_F(JPEGOutsideTools, AnXmpPacketBeforeTheExifBlockChangesNoProperty)
{
    FPropList written(nullptr, "p");
    const char* pairs[][2] = {
        {"CAMMANUF", "Brenik"}, {"CAMMODEL", "TORVA KR2"}, {"SH_DESC", "1/250"}, {"AP_DESC", "5.6"},
        {"ISO", "400"},         {"FLENGTH", "50"},         {"TIME", "1286455815"}, {"rpContrast", "0.5"},
    };
    for (auto& pair : pairs)
        written.AddPropPair(pair[0], pair[1]);
    const int width = 40, height = 30;
    const Bytes pixels = GradientRGB(width, height);
    {
        FJPEGLineWriter writer(URL("exif-first.jpg").GetUnicodeString(), 10, true);
        writer.SetDimensions(width, height, 7);
        writer.WriteProperties(&written);
        for (int y = 0; y < height; ++y)
            writer.WriteLine(const_cast<uint8_t*>(&pixels[size_t(y) * width * 3]), 7);
        writer.Finish();
    }
    const Bytes exifFirst = ReadFileBytes(Native("exif-first.jpg"));
    // The identifier is 28 characters and a zero byte; the explicit length of 29 keeps that zero,
    // which separates it from the packet.
    const std::string packet = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                               "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                               "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='3'/>"
                               "</rdf:RDF></x:xmpmeta>";
    const Bytes xmp(packet.begin(), packet.end());
    // The line writer puts its EXIF block right after the start of image, so
    // the packet inserted there comes first; appended after the block it
    // comes second.
    Put("xmp-first.jpg", InsertMarkerAfterSOI(exifFirst, 0xE1, xmp));
    std::vector<JpegMarker> markers = ReadMarkers(exifFirst);
    // Fatal checks, because markers[1] is used below as the EXIF block that follows the start of
    // image.
    ASSERT_GE(markers.size(), 2u);
    ASSERT_EQ(markers[1].code, 0xE1);
    // Built by hand: the two bytes of start-of-image, then the EXIF block, the packet and the rest
    // of the file.
    Bytes xmpSecond(exifFirst.begin(), exifFirst.begin() + 2);
    for (const Bytes& payload : {markers[1].payload, xmp})
    {
        // The length field includes its own two bytes but not the marker, and is stored high byte
        // first.
        const size_t length = payload.size() + 2;
        xmpSecond.insert(xmpSecond.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
        xmpSecond.insert(xmpSecond.end(), payload.begin(), payload.end());
    }
    // Resumes behind the original EXIF block: 2 bytes of start-of-image, 4 of marker and length,
    // then its payload.
    xmpSecond.insert(xmpSecond.end(), exifFirst.begin() + 2 + 4 + long(markers[1].payload.size()), exifFirst.end());
    Put("xmp-second.jpg", xmpSecond);
    // Encoded without the line writer, so it holds the packet but none of the written properties;
    // the reader must then return an empty list.
    Put("xmp-only.jpg", InsertMarkerAfterSOI(EncodeDirect(pixels, width, height, 3, JCS_RGB, 90), 0xE1, xmp));

    auto read = [&](const std::string& name) {
        FJPEGImageReader reader(URL(name).GetUnicodeString());
        FPropList props(nullptr, "ImageProps");
        reader.ReadProperties(&props);
        return exif_test::Pairs(props);
    };
    const auto expected = read("exif-first.jpg");
    // More than the eight pairs written, since the reader adds others such as COLS. It also keeps
    // the comparisons below from passing on empty lists.
    ASSERT_GT(expected.size(), 8u);
    EXPECT_EQ(read("xmp-first.jpg"), expected);
    EXPECT_EQ(read("xmp-second.jpg"), expected);
    EXPECT_TRUE(read("xmp-only.jpg").empty());

    const std::string options = "-n -Make -Model -ExposureTime -FNumber -ISO -FocalLength -DateTimeOriginal "
                                "-ExifImageWidth -Rating -Warning";
    const auto tools = ExifTool(Native("exif-first.jpg"), options);
    EXPECT_EQ(tools.at("Make"), "Brenik");
    EXPECT_EQ(tools.at("ISO"), "400");
    for (const char* name : {"xmp-first.jpg", "xmp-second.jpg"})
    {
        SCOPED_TRACE(name);
        auto withXmp = ExifTool(Native(name), options);
        EXPECT_EQ(withXmp["Rating"], "3");
        EXPECT_EQ(withXmp.count("Warning"), 0u) << withXmp["Warning"];
        // Rating comes from the packet alone. Once it is removed, everything else must equal what
        // the file without a packet gave.
        withXmp.erase("Rating");
        EXPECT_EQ(withXmp, tools);
    }
    // Our reader's values agree with exiftool's.
    const std::map<std::string, std::string> ours(expected.begin(), expected.end());
    EXPECT_EQ(ours.at("CAMMANUF"), tools.at("Make"));
    EXPECT_EQ(ours.at("CAMMODEL"), tools.at("Model"));
    // Shutter and time are checked against literals on both sides, because the two readers present
    // them differently: 1/250 against 0.004, and seconds against a date.
    EXPECT_EQ(ours.at("SH_DESC"), "1/250");
    EXPECT_EQ(tools.at("ExposureTime"), "0.004");
    EXPECT_EQ(ours.at("AP_DESC"), tools.at("FNumber"));
    EXPECT_EQ(ours.at("ISO"), tools.at("ISO"));
    EXPECT_EQ(ours.at("FLENGTH"), tools.at("FocalLength"));
    EXPECT_EQ(ours.at("COLS"), tools.at("ExifImageWidth"));
    EXPECT_EQ(tools.at("DateTimeOriginal"), "2010:10:07 12:50:15");
    EXPECT_EQ(ours.at("EXIF_DATETIME_ORIGINAL"), "1286455815");
}

// Whatever the lengths of the texts before them and of the thumbnail, the
// values of every directory start at even offsets: exiftool's validation
// finds nothing to warn about.
TEST_F(JPEGOutsideTools, ExiftoolValidatesBlocksOfEveryTextLength)
{
    // Stored texts include a final zero, so makers of 6 and 7 letters take 7 and 8 bytes, one odd
    // and one even. The short texts need at most 4 bytes and fit into the entry itself, leaving no
    // separate value to align.
    struct Case
    {
        const char* name;
        const char* make;
        const char* model;
        const char* software;
        bool thumbnail;
    } cases[] = {
        {"odd.jpg", "Brenik", "TORVA KR2", "LumiVane 1.0", false},
        {"even.jpg", "Brenik!", "TORVA KR24", "LumiVane 1.0.1", false},
        {"short.jpg", "Br", "KR2", "LV", true},
        {"mixed.jpg", "Brenik", "TORVA KR24", "LumiVane 1.0", true},
    };
    const Bytes thumbPixels = GradientRGB(160, 107);
    FPixmapTemplate<FPixelClass24RGB> thumb(const_cast<uint8_t*>(thumbPixels.data()), 160, 107, 0);
    const Bytes pixels = GradientRGB(30, 20);
    std::string paths;
    for (const Case& c : cases)
    {
        FPropList props(nullptr, "p");
        props.AddPropPair("CAMMANUF", c.make);
        props.AddPropPair("CAMMODEL", c.model);
        props.AddPropPair("rpSoftware", c.software);
        props.AddPropPair("SH_DESC", "1/250");
        {
            FJPEGLineWriter writer(URL(c.name).GetUnicodeString(), 10, true);
            writer.SetDimensions(30, 20, 7);
            if (c.thumbnail)
                writer.WriteThumbnail(&thumb);
            writer.WriteProperties(&props);
            for (int y = 0; y < 20; ++y)
                writer.WriteLine(const_cast<uint8_t*>(&pixels[size_t(y) * 30 * 3]), 7);
            writer.Finish();
        }
        // Gathered for a single exiftool call, which then prints a heading line before each file's
        // result.
        paths += " " + Quote(Native(c.name));
    }
    const ToolResult result = RunTool("exiftool -validate -warning -a -s3" + paths + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.out;
    // One heading and "OK" for each case, in the order of the array. The summary line follows
    // them, so only this first part of the output is compared.
    std::string expected;
    for (const Case& c : cases)
        expected += std::string("======== ") + Native(c.name) + "\nOK\n";
    // The number has to follow the cases when one is added or removed.
    EXPECT_NE(result.out.find("4 image files read"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.substr(0, expected.size()), expected) << result.out;
}

TEST_F(JPEGOutsideTools, ExiftoolAcceptsABlockWhoseTextsWereShortened)
{
    FPropList props(nullptr, "p");
    // Longer than the 65533 bytes a marker can hold, so the writer has to shorten it.
    props.AddPropPair("CAMMANUF", std::string(70000, 'M').c_str());
    props.AddPropPair("CAMSERIAL", std::string(3000, 'C').c_str());
    // Noise compresses badly, so the thumbnail is large and competes with the texts for room in
    // the block.
    const Bytes noise = NoiseRGB(160, 160, 3);
    FPixmapTemplate<FPixelClass24RGB> thumb(const_cast<uint8_t*>(noise.data()), 160, 160, 0);
    const Bytes pixels = GradientRGB(40, 30);
    {
        FJPEGLineWriter writer(URL("long.jpg").GetUnicodeString(), 10, true);
        writer.SetDimensions(40, 30, 7);
        writer.WriteThumbnail(&thumb);
        writer.WriteProperties(&props);
        for (int y = 0; y < 30; ++y)
            writer.WriteLine(const_cast<uint8_t*>(&pixels[size_t(y) * 40 * 3]), 7);
        writer.Finish();
    }
    const std::string path = Native("long.jpg");
    EXPECT_EQ(DecodedSize(path), "P6 40x30");
    auto tags = ExifTool(path, "-Make -ExifImageWidth -Warning");
    EXPECT_EQ(tags.count("Warning"), 0u) << tags["Warning"];
    // Most of the text has to survive, and the next check shows that what is left is unaltered.
    // The exact length is left open, as it depends on the room the other parts take.
    EXPECT_GT(tags["Make"].size(), 60000u);
    EXPECT_EQ(tags["Make"], std::string(tags["Make"].size(), 'M'));
    EXPECT_EQ(tags["ExifImageWidth"], "40");
}

TEST_F(JPEGOutsideTools, DjpegReadsEveryKindOfFileWeWrite)
{
    struct Case
    {
        const char* name;
        FPixmap::Type type;
        int level;
        bool exif;
    } cases[] = {
        {"gray.jpg", 1, 2, false},     {"rgb-low.jpg", 7, 0, false}, {"rgb-sub.jpg", 7, 6, true},
        {"rgb-full.jpg", 7, 12, true}, {"bgr.jpg", 6, 7, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Neither side is a multiple of 8, so partial blocks occur at the right and bottom edges.
        const int width = 97, height = 33;
        // The BGR case is given the same RGB gradient. Its colours come out swapped, which does
        // not matter because only the format and size are checked.
        const Bytes pixels = c.type == 1 ? GradientGray(width, height) : GradientRGB(width, height);
        {
            FJPEGImageWriter writer(URL(c.name).GetUnicodeString(), c.level, c.exif);
            // The pixmap class has to match the type number: 1 is 8-bit gray, 6 is BGR and 7, the
            // remaining one, is RGB.
            if (c.type == 1)
                writer.WriteImage(FPixmapTemplate<FPixelClass8Mono>(const_cast<uint8_t*>(pixels.data()), width,
                                                                     height, 0),
                                  FHasProperties());
            else if (c.type == 6)
                writer.WriteImage(FPixmapTemplate<FPixelClass24BGR>(const_cast<uint8_t*>(pixels.data()), width,
                                                                     height, 0),
                                  FHasProperties());
            else
                writer.WriteImage(FPixmapTemplate<FPixelClass24RGB>(const_cast<uint8_t*>(pixels.data()), width,
                                                                     height, 0),
                                  FHasProperties());
        }
        // djpeg writes P5 for gray and P6 for colour, so this also shows that gray input stayed a
        // one-component file.
        EXPECT_EQ(DecodedSize(Native(c.name)), std::string(c.type == 1 ? "P5" : "P6") + " 97x33");
    }
}
} // namespace
} // namespace lvtest
