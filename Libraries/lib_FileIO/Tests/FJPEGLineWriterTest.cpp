// JPEG line writer: the stream it makes (quality and sampling per level,
// APP0 only without EXIF, the APP1 block's byte layout, APP2 profile
// chunks, the comment), row conversions, order and limit errors, write
// failures of the output file, and EXIF read back by the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Exif.h"
#include "FExceptionJPEG.h"
#include "FHasProperties.h"
#include "FJPEGImageReader.h"
#include "FJPEGLineWriter.h"
#include "FPropList.h"
#include "JPEGFileOperations.h"
#include "Support/JPEGTestSupport.h"

namespace lvtest
{
namespace
{
// Describes one encoding, so a test states only what differs from a 64 x 48 RGB image at level 10
// with EXIF.
struct Job
{
    int level = 10;
    bool exif = true;
    int width = 64;
    int height = 48;
    FPixmap::Type storedType = 7;
    FPixmap::Type rowType = 7;
    Bytes pixels; // rows of rowType; a gradient of the stored type when empty
    // Runs between SetDimensions and the first row, the only stretch in which tags, properties and
    // profiles are accepted.
    std::function<void(FJPEGLineWriter&)> metadata;
};

// The default covers the 32-bit types. A type of another size needs its own case, or WriteRows
// steps through the buffer wrongly.
int PixelBytes(FPixmap::Type type)
{
    switch (type)
    {
    case 1: return 1;
    case 6:
    case 7: return 3;
    case 15:
    case 16:
    case 17: return 6;
    default: return 4;
    }
}

// Takes the job by value: the gradient filled in below stays in the copy, and the caller's job can
// be encoded again.
void WriteRows(FJPEGLineWriter& writer, Job job)
{
    // The gradient has the layout of the stored type, so a job with a different rowType has to
    // bring its own pixels.
    if (job.pixels.empty())
        job.pixels = job.storedType == 1 ? GradientGray(job.width, job.height) : GradientRGB(job.width, job.height);
    const size_t rowBytes = size_t(job.width) * PixelBytes(job.rowType);
    for (int y = 0; y < job.height; ++y)
        writer.WriteLine(&job.pixels[y * rowBytes], job.rowType);
}

// The stream the writer makes in memory.
Bytes Encode(const Job& job)
{
    // Declared before the writer, which refers to it, so that it is destroyed after the writer.
    Bytes stream;
    FJPEGLineWriter writer(stream, job.level, job.exif);
    writer.SetDimensions(job.width, job.height, job.storedType);
    if (job.metadata)
        job.metadata(writer);
    WriteRows(writer, job);
    // The stream is returned while the writer still exists, so it has to be completed here and not
    // left to the writer's destructor.
    writer.Finish();
    return stream;
}

// Fills in the camera properties, leaving out the one whose key is named. The empty default
// matches no key, so nothing is left out.
std::unique_ptr<FPropList> ShootingData(const std::string& leaveOut = "")
{
    auto props = std::make_unique<FPropList>(nullptr, "props");
    const char* pairs[][2] = {
        {"CAMMANUF", "Brenik"}, {"CAMMODEL", "TORVA KR2"}, {"rpSoftware", "LumiVane 1.0"},
        {"SH_DESC", "1/250"},   {"AP_DESC", "5.6"},        {"ISO", "400"},
        {"FLENGTH", "50"},      {"TIME", "1286455815"}, // 2010-10-07 12:50:15 UTC
    };
    // Compares the text of the key, not the pointers, since leaveOut is a std::string.
    for (auto& pair : pairs)
        if (leaveOut != pair[0])
            props->AddPropPair(pair[0], pair[1]);
    return props;
}

std::string Text(const FPropList& props, const char* key)
{
    return props.GetStrPropValue(FUnicodeStr(key), FUnicodeStr("<none>")).GetASCIIString();
}

// One 12-byte TIFF directory entry. The value field holds the value itself when it fits in four
// bytes, otherwise its offset from the TIFF header.
struct Entry
{
    uint32_t tag, type;
    uint32_t count, value;
};

Entry EntryAt(const uint8_t* tiff, uint32_t ifd, int index)
{
    // Skips the 2-byte entry count, then 12 bytes per entry: entry 1 of a directory at 8 starts at
    // 8 + 2 + 12 = 22.
    const uint8_t* e = tiff + ifd + 2 + 12 * index;
    return {LE16(e), LE16(e + 2), LE32(e + 4), LE32(e + 8)};
}

// Every value of the IFD longer than four bytes starts at an even offset, as
// TIFF wants; the number of such values.
int ExpectEvenValueOffsets(const uint8_t* tiff, uint32_t ifd)
{
    // Bytes per element, indexed by TIFF type: ASCII (2) takes 1, SHORT (3) 2, LONG (4) 4 and
    // RATIONAL (5) 8. Type 0 does not exist.
    static const uint32_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    EXPECT_EQ(ifd % 2, 0u) << "IFD at " << ifd;
    int checked = 0;
    const int count = LE16(tiff + ifd);
    for (int i = 0; i < count; ++i)
    {
        const Entry e = EntryAt(tiff, ifd, i);
        // The product is formed in 64 bits so that a large count cannot wrap. One RATIONAL takes 8
        // bytes and is checked; one LONG fits the field, where an odd number is a value and not an
        // offset.
        if (e.type >= 1 && e.type <= 12 && uint64_t(e.count) * kSizes[e.type] > 4)
        {
            EXPECT_EQ(e.value % 2, 0u) << "tag " << e.tag << " at " << e.value;
            ++checked;
        }
    }
    return checked;
}

TEST(FJPEGLineWriter, QualityAndSamplingFollowTheLevel)
{
    const Bytes noise = NoiseRGB(32, 32, 5);
    for (int level = 0; level <= 12; ++level)
    {
        SCOPED_TRACE(level);
        Job job;
        job.level = level;
        job.width = job.height = 32;
        job.pixels = noise;
        const Bytes stream = Encode(job);
        // Same quantisation tables as the library gives the table's quality.
        const Bytes direct = EncodeDirect(noise, 32, 32, 3, JCS_RGB, gJpegQuality[level]);
        // Quantisation tables depend on the quality alone, so they can be compared even where the
        // two streams use different sampling.
        EXPECT_EQ(MarkersWithCode(stream, 0xDB), MarkersWithCode(direct, 0xDB));
        const std::vector<Bytes> frames = MarkersWithCode(stream, 0xC0); // baseline
        ASSERT_EQ(frames.size(), 1u);
        // The frame header holds precision (1 byte), height (2), width (2) and the component count
        // at index 5. Then come three bytes per component: identifier, sampling, table. The
        // sampling bytes therefore lie at 7, 10 and 13.
        const Bytes& sof = frames[0];
        ASSERT_EQ(sof[5], 3); // components
        // 0x22 gives luminance two samples each way for one of chroma, so colour is halved in both
        // directions. With 0x11 all components have full resolution.
        EXPECT_EQ(sof[7], level > 6 ? 0x11 : 0x22) << "luminance sampling";
        EXPECT_EQ(sof[10], 0x11);
        EXPECT_EQ(sof[13], 0x11);
    }
    // The quality dips from level 6 to level 7, exactly where subsampling stops, so the table must
    // not be treated as rising throughout.
    EXPECT_EQ(gJpegQuality[6], 79);
    EXPECT_EQ(gJpegQuality[7], 78);
}

TEST(FJPEGLineWriter, LibraryQualityGivesTheLibrarysTablesAndTheNearestLevelsSampling)
{
    const Bytes noise = NoiseRGB(32, 32, 7);
    // Quality, then whether chroma is subsampled: as the level of the
    // nearest quality (79 is level 6's, 78 level 7's, 82 lies between 79
    // and 85 and takes the lower level).
    const struct
    {
        int quality;
        bool subsampled;
    } cases[] = {{1, true}, {50, true}, {79, true}, {82, true}, {78, false}, {92, false}, {100, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(FJPEGLineWriter::SubsamplesChroma(FJPEGLibraryQuality{c.quality}), c.subsampled);
        Bytes stream;
        {
            // The wrapper type selects the constructor that takes a library quality; a plain int
            // would be taken as a level from 0 to 12.
            FJPEGLineWriter writer(stream, FJPEGLibraryQuality{c.quality}, true);
            writer.SetDimensions(32, 32, 7);
            for (int y = 0; y < 32; ++y)
                writer.WriteLine(const_cast<uint8_t*>(&noise[size_t(y) * 32 * 3]), 7);
            writer.Finish();
        }
        const Bytes direct = EncodeDirect(noise, 32, 32, 3, JCS_RGB, c.quality);
        EXPECT_EQ(MarkersWithCode(stream, 0xDB), MarkersWithCode(direct, 0xDB));
        const std::vector<Bytes> frames = MarkersWithCode(stream, 0xC0);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0][7], c.subsampled ? 0x22 : 0x11) << "luminance sampling";
        // A last check that the stream decodes as a whole and not just that its headers look
        // right.
        EXPECT_EQ(DecodeDirect(stream).width, 32);
    }
    for (int refused : {0, 101, -5})
    {
        SCOPED_TRACE(refused);
        Bytes stream;
        EXPECT_THROW(FJPEGLineWriter(stream, FJPEGLibraryQuality{refused}, true), FExceptionJPEG);
        // The static query refuses the same values as the constructor, so a caller cannot get a
        // sampling answer for a quality that cannot be written.
        EXPECT_THROW(FJPEGLineWriter::SubsamplesChroma(FJPEGLibraryQuality{refused}), FExceptionJPEG);
    }
}

TEST(FJPEGLineWriter, JfifMarkerOnlyWithoutExifAndTheApp1IdentifierFollows)
{
    for (bool exif : {false, true})
    {
        SCOPED_TRACE(exif);
        auto props = ShootingData();
        Job job;
        job.exif = exif;
        job.metadata = [&](FJPEGLineWriter& w) { w.WriteProperties(props.get()); };
        const std::vector<JpegMarker> markers = ReadMarkers(Encode(job));
        ASSERT_GE(markers.size(), 3u);
        EXPECT_EQ(markers[0].code, 0xD8);
        // Index of the marker expected to be APP1: directly behind the start marker, or one
        // further when APP0 comes between.
        size_t next = 1;
        if (!exif)
        {
            EXPECT_EQ(markers[1].code, 0xE0);
            EXPECT_EQ(std::string(markers[1].payload.begin(), markers[1].payload.begin() + 5), std::string("JFIF\0", 5));
            next = 2;
        }
        EXPECT_EQ(MarkersWithCode(Encode(job), 0xE0).size(), exif ? 0u : 1u);
        EXPECT_EQ(markers[next].code, 0xE1);
        // Properties are written without EXIF too, but under the identifier "Jfif". The two zeros
        // are built by count because appending a "\0\0" literal would add nothing.
        EXPECT_EQ(std::string(markers[next].payload.begin(), markers[next].payload.begin() + 6),
                  std::string(exif ? "Exif" : "Jfif") + std::string(2, '\0'));
    }
}

TEST(FJPEGLineWriter, App1LayoutWithoutThumbnail)
{
    // Leaves out Make, so the first entry becomes Model (272).
    auto props = ShootingData("CAMMANUF");
    Job job;
    job.width = 40;
    job.height = 30;
    job.metadata = [&](FJPEGLineWriter& w) { w.WriteProperties(props.get()); };
    const std::vector<Bytes> app1 = MarkersWithCode(Encode(job), 0xE1);
    ASSERT_EQ(app1.size(), 1u);
    // The payload starts with the 6-byte identifier. Offsets stored in the block count from the
    // TIFF header behind it.
    const uint8_t* tiff = app1[0].data() + 6;
    EXPECT_EQ(std::string(tiff, tiff + 2), "II");
    EXPECT_EQ(LE16(tiff + 2), 42);
    EXPECT_EQ(LE32(tiff + 4), 8u);
    // Make is missing: it has no entry, so IFD0 holds nine.
    EXPECT_EQ(LE16(tiff + 8), 9);
    const uint16_t tags[] = {272, 274, 282, 283, 296, 305, 306, 531, 34665};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(EntryAt(tiff, 8, i).tag, tags[i]) << i;
    // The link to the next directory follows the entries, here at 8 + 2 + 108 = 118. Its 4 bytes
    // end at 122, where the data area begins.
    EXPECT_EQ(LE32(tiff + 8 + 2 + 9 * 12), 0u); // no IFD1
    // The data area starts at 122, behind IFD0 and its next-IFD offset:
    // Model, the rationals, Software, the date, each at an even offset (a
    // zero byte pads the value before).
    const Entry model = EntryAt(tiff, 8, 0);
    EXPECT_EQ(model.value, 122u);
    EXPECT_STREQ(reinterpret_cast<const char*>(tiff + 122), "TORVA KR2");
    // "TORVA KR2" takes 9 characters and a terminator. These 10 bytes are already even, so there
    // is no padding and the rationals start at 132.
    const uint32_t rational = 122 + 10;
    EXPECT_EQ(EntryAt(tiff, 8, 2).value, rational);
    EXPECT_EQ(EntryAt(tiff, 8, 3).value, rational + 8);
    // A rational is a numerator followed by a denominator: 180 / 1, the resolution, with unit 2
    // meaning inches.
    EXPECT_EQ(LE32(tiff + rational), 180u);
    EXPECT_EQ(LE32(tiff + rational + 4), 1u);
    EXPECT_EQ(EntryAt(tiff, 8, 4).value, 2u);
    // Behind two rationals of 8 bytes each, at 132 + 16 = 148.
    const uint32_t software = rational + 16;
    EXPECT_EQ(EntryAt(tiff, 8, 5).value, software);
    EXPECT_STREQ(reinterpret_cast<const char*>(tiff + software), "LumiVane 1.0");
    const Entry date = EntryAt(tiff, 8, 6);
    // 19 characters in the form "YYYY:MM:DD HH:MM:SS" and the terminator.
    EXPECT_EQ(date.count, 20u);
    // "LumiVane 1.0" and its terminator take 13 bytes: one zero byte pads.
    EXPECT_EQ(date.value, software + 14);
    EXPECT_EQ(tiff[software + 13], 0);
    const std::string when(reinterpret_cast<const char*>(tiff + date.value));
    ASSERT_EQ(when.size(), 19u);
    EXPECT_EQ(when[4], ':');
    EXPECT_EQ(when[10], ' ');
    EXPECT_EQ(EntryAt(tiff, 8, 7).value, 2u);
    const uint32_t exifIfd = date.value + 20;
    EXPECT_EQ(EntryAt(tiff, 8, 8).value, exifIfd);
    EXPECT_EQ(LE16(tiff + exifIfd), 26); // the EXIF sub-IFD
    // The block ends with the EXIF directory and its data, so nothing may follow the fixed number
    // of bytes counted from exifIfd.
    EXPECT_EQ(app1[0].size(), 6 + exifIfd + kExifIfdBlockBytes);
    // Its pixel dimensions are the image's.
    std::map<uint16_t, uint32_t> values;
    // Collected by tag so that the checks below do not depend on the position of an entry.
    for (int i = 0; i < 26; ++i)
        values[EntryAt(tiff, exifIfd, i).tag] = EntryAt(tiff, exifIfd, i).value;
    EXPECT_EQ(values[40962], 40u);
    EXPECT_EQ(values[40963], 30u);
    // Model, the two rationals, Software and the date; nine values of the
    // sub-IFD.
    EXPECT_EQ(ExpectEvenValueOffsets(tiff, 8), 5);
    EXPECT_EQ(ExpectEvenValueOffsets(tiff, exifIfd), 9);
}

// A text of IFD0 that has no value (absent, empty or blanks only) has no
// entry; the others keep theirs, in tag order.
TEST(FJPEGLineWriter, Ifd0TextsWithoutAValueHaveNoEntry)
{
    const struct
    {
        const char* make;  // null: absent
        // An empty or blank text is added to the list as a property, unlike null. Both must end up
        // without an entry.
        const char* model;
        const char* software;
        std::vector<uint16_t> tags;
    } cases[] = {
        {nullptr, nullptr, nullptr, {274, 282, 283, 296, 306, 531, 34665}},
        {"", "  ", " ", {274, 282, 283, 296, 306, 531, 34665}},
        {" ", "M1", nullptr, {272, 274, 282, 283, 296, 306, 531, 34665}},
        {"Maker", "M1", "Tool", {271, 272, 274, 282, 283, 296, 305, 306, 531, 34665}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.make ? c.make : "-") << "|" << (c.model ? c.model : "-"));
        FPropList props(nullptr, "props");
        const std::pair<const char*, const char*> texts[] = {
            {"CAMMANUF", c.make}, {"CAMMODEL", c.model}, {"rpSoftware", c.software}};
        for (const auto& [key, value] : texts)
            if (value != nullptr)
                props.AddPropPair(key, value);
        Job job;
        job.metadata = [&](FJPEGLineWriter& w) { w.WriteProperties(&props); };
        const std::vector<Bytes> app1 = MarkersWithCode(Encode(job), 0xE1);
        ASSERT_EQ(app1.size(), 1u);
        const uint8_t* tiff = app1[0].data() + 6;
        // Must be checked before the loop: with fewer entries than expected, the loop would read
        // other data as entries.
        ASSERT_EQ(LE16(tiff + 8), c.tags.size());
        for (std::size_t i = 0; i < c.tags.size(); ++i)
            EXPECT_EQ(EntryAt(tiff, 8, static_cast<int>(i)).tag, c.tags[i]) << i;
        // The EXIF sub-IFD still follows, found through its pointer.
        EXPECT_EQ(LE16(tiff + EntryAt(tiff, 8, static_cast<int>(c.tags.size()) - 1).value), 26);
    }
}

TEST(FJPEGLineWriter, App1LayoutWithThumbnail)
{
    auto props = ShootingData();
    const Bytes thumbPixels = GradientRGB(160, 120);
    FPixmapTemplate<FPixelClass24RGB> thumb(const_cast<uint8_t*>(thumbPixels.data()), 160, 120, 0);
    Job job;
    job.metadata = [&](FJPEGLineWriter& w) {
        // The properties call builds the APP1 block, so the thumbnail has to be handed over before
        // it.
        w.WriteThumbnail(&thumb);
        w.WriteProperties(props.get());
    };
    const std::vector<Bytes> app1 = MarkersWithCode(Encode(job), 0xE1);
    ASSERT_EQ(app1.size(), 1u);
    const uint8_t* tiff = app1[0].data() + 6;
    // With Make present IFD0 has ten entries, so its link lies at 8 + 2 + 120 = 130 and IFD1
    // directly behind it at 134.
    EXPECT_EQ(LE32(tiff + 130), 134u);
    EXPECT_EQ(LE16(tiff + 134), 7);
    const uint16_t tags[] = {259, 282, 283, 296, 513, 514, 531};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(EntryAt(tiff, 134, i).tag, tags[i]) << i;
    // Seven entries end at 134 + 2 + 84 = 220. The zero link there closes the chain, and the data
    // area starts at 224.
    EXPECT_EQ(LE32(tiff + 220), 0u);
    // Compression 6 marks the thumbnail as JPEG; tags 513 and 514 give its offset and its length.
    EXPECT_EQ(EntryAt(tiff, 134, 0).value, 6u);
    // The data area starts at 224 with Make.
    EXPECT_EQ(EntryAt(tiff, 8, 0).value, 224u);
    EXPECT_STREQ(reinterpret_cast<const char*>(tiff + 224), "Brenik");
    // One position later than in the layout without Make, as every entry behind Make moves up by
    // one.
    const Entry date = EntryAt(tiff, 8, 7);
    const uint32_t thumbOffset = EntryAt(tiff, 134, 4).value;
    const uint32_t thumbSize = EntryAt(tiff, 134, 5).value;
    EXPECT_EQ(thumbOffset, date.value + 20);
    const Bytes stream(tiff + thumbOffset, tiff + thumbOffset + thumbSize);
    // The thumbnail: a JFIF stream at level 9 (quality 90, no subsampling).
    const std::vector<JpegMarker> markers = ReadMarkers(stream);
    ASSERT_GE(markers.size(), 2u);
    EXPECT_EQ(markers[1].code, 0xE0);
    EXPECT_EQ(MarkersWithCode(stream, 0xDB), MarkersWithCode(EncodeDirect(thumbPixels, 160, 120, 3, JCS_RGB, 90), 0xDB));
    EXPECT_EQ(MarkersWithCode(stream, 0xC0)[0][7], 0x11);
    const DecodedImage decoded = DecodeDirect(stream);
    EXPECT_EQ(decoded.width, 160);
    EXPECT_EQ(decoded.height, 120);
    EXPECT_LE(MaxDifference(decoded.pixels, thumbPixels), 12);
    // The stream must end exactly where the stored length says, with the end-of-image marker. A
    // length that is too long or too short shows here.
    EXPECT_EQ(stream[thumbSize - 2], 0xFF);
    EXPECT_EQ(stream[thumbSize - 1], 0xD9);
    // The 16 bytes of IFD1's rationals follow it at the next even offset,
    // then the EXIF sub-IFD.
    EXPECT_EQ(thumbOffset % 2, 0u);
    // Rounds up to an even offset: an end at 1001 gives 1002, and an end at 1000 stays 1000.
    const uint32_t rationals = (thumbOffset + thumbSize + 1) / 2 * 2;
    EXPECT_EQ(EntryAt(tiff, 134, 1).value, rationals);
    EXPECT_EQ(EntryAt(tiff, 134, 2).value, rationals + 8);
    EXPECT_EQ(LE32(tiff + rationals), 180u);
    const uint32_t exifIfd = EntryAt(tiff, 8, 9).value;
    EXPECT_EQ(exifIfd, rationals + 16);
    EXPECT_EQ(app1[0].size(), 6 + exifIfd + kExifIfdBlockBytes);
    // Make, Model, the two rationals, Software and the date; IFD1's two
    // rationals; nine values of the sub-IFD.
    EXPECT_EQ(ExpectEvenValueOffsets(tiff, 8), 6);
    EXPECT_EQ(ExpectEvenValueOffsets(tiff, 134), 2);
    EXPECT_EQ(ExpectEvenValueOffsets(tiff, exifIfd), 9);

    // What the EXIF reader of the project finds in it.
    unsigned int offset = 0, length = 0;
    // Gets the block without its identifier, so the size is reduced by the same 6 bytes.
    GetExifThumbnailInfo(tiff, unsigned(app1[0].size() - 6), offset, length);
    EXPECT_EQ(offset, thumbOffset);
    EXPECT_EQ(length, thumbSize);
}

TEST(FJPEGLineWriter, ThumbnailRules)
{
    // Large enough for each pixmap in this test, of which 160 x 160 is the biggest.
    Bytes pixels(161 * 160 * 3, 0x80);
    Bytes stream;
    FJPEGLineWriter writer(stream, 10, true);
    // Any time before the properties, even before the dimensions.
    FPixmapTemplate<FPixelClass24RGB> largest(pixels.data(), 160, 160, 0);
    writer.WriteThumbnail(&largest);
    // The limit applies to each side by itself: 161 x 10 has far fewer pixels than the accepted
    // 160 x 160 and is still refused.
    for (auto [cols, rows] : {std::pair{161, 10}, std::pair{10, 161}})
    {
        FPixmapTemplate<FPixelClass24RGB> tooBig(pixels.data(), cols, rows, 0);
        try
        {
            writer.WriteThumbnail(&tooBig);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FExceptionJPEG& e)
        {
            EXPECT_STREQ(e.Why(), "Thumbnails can't be larger than 160x160.");
        }
    }
    // Null drops the thumbnail: the block has no IFD1.
    writer.WriteThumbnail(nullptr);
    writer.SetDimensions(8, 8, 7);
    // A null list still produces an APP1 block, and from this call on thumbnails are refused.
    writer.WriteProperties(nullptr);
    try
    {
        writer.WriteThumbnail(&largest);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionJPEGOutOfOrderOperation& e)
    {
        EXPECT_STREQ(e.Why(), "Thumbnails must be written before properties!");
    }
    // The refusals above must leave the writer usable, so the image is completed and its block
    // inspected.
    Job rows;
    rows.width = rows.height = 8;
    WriteRows(writer, rows);
    writer.Finish();
    const std::vector<Bytes> app1 = MarkersWithCode(stream, 0xE1);
    ASSERT_EQ(app1.size(), 1u);
    const uint8_t* tiff = app1[0].data() + 6;
    // The link position is worked out from the entry count, as it moves with the number of texts
    // present.
    EXPECT_EQ(LE32(tiff + 8 + 2 + 12 * LE16(tiff + 8)), 0u);
}

TEST(FJPEGLineWriter, ProfileInApp2Chunks)
{
    struct Case
    {
        unsigned size;
        // A marker's length field allows 65533 payload bytes. The identifier, number and total
        // take 14, which leaves 65518 for the profile, so 65519 bytes need a second chunk holding
        // one byte.
        std::vector<unsigned> chunks;
    } cases[] = {
        {1, {1}}, {65518, {65518}}, {65519, {65518, 1}}, {3 * 65518 + 7, {65518, 65518, 65518, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        Bytes profile(c.size);
        // The second term keeps the pattern from repeating every 256 bytes, so swapped or shifted
        // chunks change the joined result.
        for (size_t i = 0; i < profile.size(); ++i)
            profile[i] = uint8_t(i * 7 + i / 251);
        Job job;
        job.metadata = [&](FJPEGLineWriter& w) { w.WriteProfile(c.size, profile.data()); };
        const std::vector<Bytes> app2 = MarkersWithCode(Encode(job), 0xE2);
        ASSERT_EQ(app2.size(), c.chunks.size());
        Bytes joined;
        for (size_t i = 0; i < app2.size(); ++i)
        {
            ASSERT_EQ(app2[i].size(), c.chunks[i] + 14);
            EXPECT_EQ(std::string(app2[i].begin(), app2[i].begin() + 12), std::string("ICC_PROFILE\0", 12));
            // Chunks are numbered from 1, and each one carries the total. Both are single bytes,
            // which is where the limit of 255 chunks comes from.
            EXPECT_EQ(app2[i][12], i + 1);
            EXPECT_EQ(app2[i][13], c.chunks.size());
            joined.insert(joined.end(), app2[i].begin() + 14, app2[i].end());
        }
        EXPECT_EQ(joined, profile);
    }
    // Size 0 writes nothing; a profile needing more than 255 chunks is refused.
    Job none;
    none.metadata = [](FJPEGLineWriter& w) { w.WriteProfile(0, nullptr); };
    EXPECT_TRUE(MarkersWithCode(Encode(none), 0xE2).empty());
    Bytes stream;
    FJPEGLineWriter writer(stream, 10, true);
    writer.SetDimensions(8, 8, 7);
    // One byte more than 255 full chunks hold.
    const unsigned tooLarge = 255 * 65518 + 1;
    Bytes huge(tooLarge);
    EXPECT_THROW(writer.WriteProfile(tooLarge, huge.data()), FExceptionJPEG);
    writer.WriteProfile(tooLarge - 1, huge.data()); // 255 chunks still fit
}

TEST(FJPEGLineWriter, DescriptionBecomesAComment)
{
    // The terminator counts as well: 65531 characters make 65532 bytes and are kept. One character
    // more and the whole comment is dropped, not shortened. An empty description still gives a
    // comment of one zero byte.
    for (size_t length : {0u, 5u, 65531u, 65532u})
    {
        SCOPED_TRACE(length);
        FHasProperties tags;
        tags.AddProperty("Description", std::string(length, 'd').c_str());
        // Shows that an unrelated property neither adds a comment nor leaks into it.
        tags.AddProperty("Other", "ignored");
        Job job;
        job.metadata = [&](FJPEGLineWriter& w) { w.WriteTags(tags); };
        const std::vector<Bytes> comments = MarkersWithCode(Encode(job), 0xFE);
        if (length > 65531)
        {
            EXPECT_TRUE(comments.empty());
            continue;
        }
        ASSERT_EQ(comments.size(), 1u);
        EXPECT_EQ(comments[0].size(), length + 1);
        EXPECT_EQ(comments[0].back(), 0);
    }
    Job noDescription;
    noDescription.metadata = [](FJPEGLineWriter& w) { w.WriteTags(FHasProperties()); };
    EXPECT_TRUE(MarkersWithCode(Encode(noDescription), 0xFE).empty());
}

TEST(FJPEGLineWriter, RowConversionsIntoTheStoredType)
{
    const int width = 24, height = 8;
    const Bytes rgb = NoiseRGB(width, height, 9);
    Job reference;
    reference.width = width;
    reference.height = height;
    reference.pixels = rgb;
    // The stream for plain RGB rows. As every case carries the same colours, a correct conversion
    // must reproduce it byte for byte.
    const Bytes expected = Encode(reference);
    struct Case
    {
        FPixmap::Type type;
        int bytes;
        // Where each colour lies within a pixel. Type 12 is stored as alpha, blue, green, red, so
        // red is at 3, green at 2 and blue at 1.
        int r, g, b; // byte positions; -1 alpha
    } cases[] = {{6, 3, 2, 1, 0}, {11, 4, 1, 2, 3}, {12, 4, 3, 2, 1}, {13, 4, 2, 1, 0}, {14, 4, 0, 1, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        Bytes rows(size_t(width) * height * c.bytes, 0x33); // alpha 0x33 is dropped
        for (int i = 0; i < width * height; ++i)
        {
            rows[i * c.bytes + c.r] = rgb[i * 3];
            rows[i * c.bytes + c.g] = rgb[i * 3 + 1];
            rows[i * c.bytes + c.b] = rgb[i * 3 + 2];
        }
        Job job = reference;
        job.rowType = c.type;
        job.pixels = rows;
        EXPECT_EQ(Encode(job), expected);
    }
}

TEST(FJPEGLineWriter, RefusedRowTypesChangeNothing)
{
    struct Case
    {
        FPixmap::Type stored, row;
        // Also selects the handler expected below: a colour row the writer cannot narrow is a
        // depth mismatch with an empty detail, the others are unknown pixel types with a text.
        const char* message; // null: FExceptionBitDepthMismatch
    } cases[] = {
        {7, 15, nullptr}, {7, 8, nullptr}, {7, 9, nullptr}, {7, 10, nullptr}, {7, 16, nullptr}, {7, 17, nullptr},
        {7, 1, "JPEGLineWriter: Unknown dest pixel type"}, {7, 3, "JPEGLineWriter: Unknown dest pixel type"},
        {1, 7, "JPEGLineWriter: Unknown source pixel type"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        Bytes stream;
        FJPEGLineWriter writer(stream, 10, true);
        writer.SetDimensions(4, 2, c.stored);
        Bytes row(4 * 8);
        try
        {
            writer.WriteLine(row.data(), c.row);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FExceptionBitDepthMismatch& e)
        {
            EXPECT_EQ(c.message, nullptr);
            EXPECT_STREQ(e.Why(), "");
        }
        catch (const FExceptionUnknownPixelType& e)
        {
            ASSERT_NE(c.message, nullptr);
            EXPECT_STREQ(e.Why(), c.message);
        }
        // No row was taken, so metadata may still come.
        writer.WriteTags(FHasProperties());
    }
}

TEST(FJPEGLineWriter, OrderAndStateErrors)
{
    using Op = std::function<void(FJPEGLineWriter&)>;
    Bytes row(64 * 3);
    FPropList props(nullptr, "p");
    // Only two rows high, so that "one row too many" and "a row missing" take one to three calls.
    const Op setDimensions = [](FJPEGLineWriter& w) { w.SetDimensions(64, 2, 7); };
    const Op writeLine = [&](FJPEGLineWriter& w) { w.WriteLine(row.data(), 7); };
    struct Case
    {
        const char* name;
        std::vector<Op> before;
        Op operation;
        // Each kind stands for the exception class expected, checked through the casts below.
        int kind; // 0 uninitialised, 1 out of order, 2 pixel type, 3 JPEG
        const char* message;
    } cases[] = {
        {"row before dimensions", {}, writeLine, 0, "JPEGLineWriter::WriteLine()"},
        {"tags before dimensions", {}, [](FJPEGLineWriter& w) { w.WriteTags(FHasProperties()); }, 0,
         "JPEGLineWriter::WriteTags()"},
        {"properties before dimensions", {}, [&](FJPEGLineWriter& w) { w.WriteProperties(&props); }, 0,
         "JPEGLineWriter::WriteTags()"},
        {"profile before dimensions", {}, [](FJPEGLineWriter& w) { w.WriteProfile(4, "abcd"); }, 0,
         "JPEGLineWriter::WriteProfile()"},
        {"EXIF before dimensions", {}, [&](FJPEGLineWriter& w) { w.WriteExifData(&props); }, 0,
         "JPEGLineWriter::WriteExifData()"},
        {"finish before dimensions", {}, [](FJPEGLineWriter& w) { w.Finish(); }, 0, "JPEGLineWriter::Finish()"},
        {"tags after a row", {setDimensions, writeLine}, [](FJPEGLineWriter& w) { w.WriteTags(FHasProperties()); },
         1, "Tags must be written before the first WriteLine()"},
        {"properties after a row", {setDimensions, writeLine}, [&](FJPEGLineWriter& w) { w.WriteProperties(&props); },
         1, "Tags must be written before the first WriteLine()"},
        {"profile after a row", {setDimensions, writeLine}, [](FJPEGLineWriter& w) { w.WriteProfile(4, "abcd"); }, 1,
         "ICC Profiles must be written before the first WriteLine()"},
        {"dimensions twice", {setDimensions}, setDimensions, 1, "JPEGLineWriter::SetDimensions() may be called only once"},
        {"stored type 48RGB", {}, [](FJPEGLineWriter& w) { w.SetDimensions(4, 4, 15); }, 2,
         "JPEGLineWriter: while setting dimensions"},
        {"one row too many", {setDimensions, writeLine, writeLine}, writeLine, 3,
         "More scan lines written than rows specified."},
        {"finish with a row missing", {setDimensions, writeLine}, [](FJPEGLineWriter& w) { w.Finish(); }, 3,
         "JPEGLineWriter::Finish(): 1 of 2 rows written"},
        {"row after finish", {setDimensions, writeLine, writeLine, [](FJPEGLineWriter& w) { w.Finish(); }}, writeLine,
         1, "JPEGLineWriter::WriteLine() after Finish()"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes stream;
        FJPEGLineWriter writer(stream, 10, true);
        // Brings the writer into the state the case needs. These calls lie outside the try block,
        // so an exception here fails the test instead of passing as the expected one.
        for (const Op& op : c.before)
            op(writer);
        try
        {
            c.operation(writer);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const FException& e)
        {
            EXPECT_STREQ(e.Why(), c.message);
            const bool uninitialised = dynamic_cast<const FExceptionJPEGWriteUninitialized*>(&e) != nullptr;
            const bool order = dynamic_cast<const FExceptionJPEGOutOfOrderOperation*>(&e) != nullptr;
            const bool pixel = dynamic_cast<const FExceptionUnknownPixelType*>(&e) != nullptr;
            EXPECT_EQ(uninitialised, c.kind == 0);
            EXPECT_EQ(order, c.kind == 1);
            EXPECT_EQ(pixel, c.kind == 2);
            // The order and initialisation errors belong to the JPEG family as well, so one
            // handler for FExceptionJPEG receives them; the unknown pixel type does not.
            EXPECT_EQ(dynamic_cast<const FExceptionJPEG*>(&e) != nullptr, c.kind != 2);
        }
    }
}

TEST(FJPEGLineWriter, ARowTooManyLeavesTheFileIntact)
{
    Bytes stream;
    {
        FJPEGLineWriter writer(stream, 10, true);
        Job job;
        writer.SetDimensions(job.width, job.height, 7);
        WriteRows(writer, job);
        // All 48 rows have been taken, so the first row of the second pass is the one refused.
        EXPECT_THROW(WriteRows(writer, job), FExceptionJPEG);
        writer.Finish();
        writer.Finish(); // a second Finish does nothing
    }
    const DecodedImage decoded = DecodeDirect(stream);
    EXPECT_EQ(decoded.height, 48);
    EXPECT_LE(MaxDifference(decoded.pixels, GradientRGB(64, 48)), 12);
}

TEST(FJPEGLineWriter, QualityLevelsOutsideTheTableAreRefused)
{
    for (int level : {-1, 13, 1000})
    {
        SCOPED_TRACE(level);
        Bytes stream;
        // The table covers levels 0 to 12. The constructor has to refuse before it looks up a
        // quality, as 13 would read past the end.
        EXPECT_THROW(FJPEGLineWriter(stream, level, true), FExceptionJPEG);
    }
}

TEST(FJPEGLineWriter, GrayImages)
{
    Job job;
    job.storedType = job.rowType = 1;
    job.level = 3; // subsampling levels leave a gray image alone
    const Bytes stream = Encode(job);
    const DecodedImage decoded = DecodeDirect(stream);
    EXPECT_EQ(decoded.components, 1);
    EXPECT_LE(MaxDifference(decoded.pixels, GradientGray(64, 48)), 40);
    // A single component has nothing to be subsampled against, so it keeps 1 x 1 even at a level
    // that subsamples colour.
    EXPECT_EQ(MarkersWithCode(stream, 0xC0)[0][7], 0x11);
}

TEST(FJPEGLineWriter, OverlongTextsAndThumbnailStillFitOneMarker)
{
    // A noisy 160 by 160 thumbnail does not fit beside long texts: it is
    // left out first, then the texts are shortened.
    const Bytes noise = NoiseRGB(160, 160, 1);
    FPixmapTemplate<FPixelClass24RGB> thumb(const_cast<uint8_t*>(noise.data()), 160, 160, 0);
    struct Case
    {
        // Lengths of the three texts. 70000 alone exceeds the 65533 bytes of a marker, three times
        // 30000 exceed it together, and 64000 leaves no room for a noisy thumbnail.
        size_t make, model, software;
        bool thumbnailKept;
    } cases[] = {
        {4, 5, 6, true},
        {70000, 5, 6, false},
        {30000, 30000, 30000, false},
        {10, 64000, 10, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.make);
        FPropList props(nullptr, "p");
        props.AddPropPair("CAMMANUF", std::string(c.make, 'M').c_str());
        props.AddPropPair("CAMMODEL", std::string(c.model, 'N').c_str());
        props.AddPropPair("rpSoftware", std::string(c.software, 'S').c_str());
        // Maker-note texts far beyond its 512-byte text area.
        props.AddPropPair("CAMSERIAL", std::string(2000, 'C').c_str());
        props.AddPropPair("LENSFRANGE", std::string(900, 'L').c_str());
        Job job;
        job.metadata = [&](FJPEGLineWriter& w) {
            w.WriteThumbnail(&thumb);
            w.WriteProperties(&props);
        };
        const Bytes stream = Encode(job);
        const std::vector<Bytes> app1 = MarkersWithCode(stream, 0xE1);
        ASSERT_EQ(app1.size(), 1u);
        EXPECT_LE(app1[0].size(), 65533u);
        // All three texts are present, so IFD0 has ten entries and its link lies at 130. Zero
        // there means that IFD1, and with it the thumbnail, was left out.
        EXPECT_EQ(LE32(app1[0].data() + 6 + 130) != 0, c.thumbnailKept);
        // The reader finds the texts, cut but never beyond the block.
        FJPEGImageReader reader(reinterpret_cast<const char*>(stream.data()), unsigned(stream.size()));
        FPropList back(nullptr, "b");
        reader.ReadProperties(&back);
        const std::string make = Text(back, "CAMMANUF");
        EXPECT_LE(make.size(), c.make);
        EXPECT_EQ(make, std::string(make.size(), 'M'));
        // A short text must survive whole even when another one in the same block has to be cut.
        if (c.make < 100)
        {
            EXPECT_EQ(make.size(), c.make);
        }
        // Guards against cutting too much: without the thumbnail the texts together must still use
        // most of the marker.
        EXPECT_GT(make.size() + Text(back, "CAMMODEL").size() + Text(back, "rpSoftware").size(),
                  c.thumbnailKept ? 0u : 60000u);
        const std::string serial = Text(back, "CAMSERIAL");
        // Whatever length survives must be an unbroken start of the original, with no bytes from
        // neighbouring data.
        EXPECT_EQ(serial, std::string(serial.size(), 'C'));
        EXPECT_LT(serial.size(), 512u);
    }
}

TEST(FJPEGLineWriter, ExifReadsBackThroughTheReader)
{
    // The reader must accept the block under both identifiers, "Exif" and "Jfif".
    for (bool exif : {true, false})
    {
        SCOPED_TRACE(exif);
        auto props = ShootingData();
        Job job;
        job.exif = exif;
        job.metadata = [&](FJPEGLineWriter& w) { w.WriteProperties(props.get()); };
        const Bytes stream = Encode(job);
        FJPEGImageReader reader(reinterpret_cast<const char*>(stream.data()), unsigned(stream.size()));
        FPropList back(nullptr, "b");
        reader.ReadProperties(&back);
        EXPECT_EQ(Text(back, "CAMMANUF"), "Brenik");
        EXPECT_EQ(Text(back, "CAMMODEL"), "TORVA KR2");
        EXPECT_EQ(Text(back, "rpSoftware"), "LumiVane 1.0");
        EXPECT_EQ(Text(back, "SH_DESC"), "1/250");
        EXPECT_EQ(Text(back, "AP_DESC"), "5.6");
        EXPECT_EQ(Text(back, "ISO"), "400");
        EXPECT_EQ(Text(back, "FLENGTH"), "50");
        // The time has to survive being turned into date text and back to the second. The fallback
        // 0 could not be mistaken for it.
        EXPECT_EQ(back.GetIntPropValue(FUnicodeStr("TIME"), 0), 1286455815u);
        // ShootingData sets neither COLS nor ROWS, so both must come from the file.
        EXPECT_EQ(Text(back, "COLS"), "64");
        EXPECT_EQ(Text(back, "ROWS"), "48");
    }
}

class FJPEGLineWriterFiles : public JPEGFileTest
{
};

TEST_F(FJPEGLineWriterFiles, FileAndMemoryWritersMakeTheSameStream)
{
    Job job;
    FHasProperties tags;
    tags.AddProperty("Description", "same");
    job.metadata = [&](FJPEGLineWriter& w) { w.WriteTags(tags); };
    const FUnicodeStr url = URL("out.jpg");
    {
        FJPEGLineWriter writer(url.GetUnicodeString(), job.level, job.exif);
        writer.SetDimensions(job.width, job.height, 7);
        // Applied by hand at the point where Encode calls it, since the marker order has to agree
        // for the streams to be equal.
        job.metadata(writer);
        WriteRows(writer, job);
        writer.Finish();
    }
    EXPECT_EQ(ReadFileBytes(Native("out.jpg")), Encode(job));
}

TEST_F(FJPEGLineWriterFiles, TheDestructorCompletesAFileWhoseRowsWereAllWritten)
{
    Job job;
    {
        FJPEGLineWriter writer(URL("done.jpg").GetUnicodeString(), 10, true);
        writer.SetDimensions(job.width, job.height, 7);
        WriteRows(writer, job);
    }
    const Bytes done = ReadFileBytes(Native("done.jpg"));
    // Equal to a stream completed by an explicit Finish, so the destructor has to do all that
    // Finish does.
    EXPECT_EQ(done, Encode(job));
    // Rows missing: the file stays without its end, and nothing is thrown.
    {
        FJPEGLineWriter writer(URL("cut.jpg").GetUnicodeString(), 10, true);
        writer.SetDimensions(job.width, job.height, 7);
        // One row out of 48, so Finish would report missing rows. A destructor must not let such
        // an error escape, as an exception thrown there normally ends the program.
        Bytes row(job.width * 3);
        writer.WriteLine(row.data(), 7);
    }
    const Bytes cut = ReadFileBytes(Native("cut.jpg"));
    EXPECT_LT(cut.size(), done.size());
}

TEST_F(FJPEGLineWriterFiles, UnopenableOutputNamesTheURL)
{
    const FUnicodeStr url = URL("no-such-folder/out.jpg");
    try
    {
        // The output is opened in the constructor, so the caller learns of a bad path before
        // encoding anything.
        FJPEGLineWriter writer(url.GetUnicodeString(), 10, true);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const FExceptionFileOpen& e)
    {
        EXPECT_STREQ(e.Why(), url.GetASCIIString());
    }
}

TEST_F(FJPEGLineWriterFiles, AFullDiskFailsTheSave)
{
    // /dev/full takes the open and refuses every write with "no space".
    const FUnicodeStr full = DiskURL("/dev/full");
    {
        // Small: everything is still buffered when the rows are done, so
        // Finish is where the failure surfaces.
        FJPEGLineWriter writer(full.GetUnicodeString(), 10, true);
        Job job;
        job.width = job.height = 8;
        writer.SetDimensions(8, 8, 7);
        WriteRows(writer, job);
        EXPECT_THROW(writer.Finish(), FExceptionFileWrite);
        // Unlike a second Finish after success, which does nothing, a repeat after a failed write
        // must report an error, or a caller could take the file for complete.
        EXPECT_THROW(writer.Finish(), FExceptionJPEG); // the writer stays failed
    }
    {
        // Large: a row fails once the output buffer fills.
        FJPEGLineWriter writer(full.GetUnicodeString(), 10, true);
        const int size = 512;
        // Noise hardly compresses, so the encoded data overflows the output buffer long before the
        // last row.
        const Bytes noise = NoiseRGB(size, size, 2);
        writer.SetDimensions(size, size, 7);
        auto writeAll = [&] {
            for (int y = 0; y < size; ++y)
                writer.WriteLine(const_cast<uint8_t*>(&noise[size_t(y) * size * 3]), 7);
        };
        EXPECT_THROW(writeAll(), FExceptionFileWrite);
        Bytes row(size * 3);
        // The row itself is valid; it is refused because of the earlier failure, and with the JPEG
        // class instead of the file one.
        EXPECT_THROW(writer.WriteLine(row.data(), 7), FExceptionJPEG);
    }
    {
        // Markers go out with the first full buffer too: a profile of
        // several output buffers' worth must reach the file at once.
        FJPEGLineWriter writer(full.GetUnicodeString(), 10, false);
        writer.SetDimensions(8, 8, 7);
        // With a small profile the markers would stay in the buffer and the failure would not show
        // until Finish.
        Bytes profile(3 * kJPEGFileBufferBytes, 1);
        EXPECT_THROW(writer.WriteProfile(unsigned(profile.size()), profile.data()), FExceptionFileWrite);
    }
}
} // namespace
} // namespace lvtest
