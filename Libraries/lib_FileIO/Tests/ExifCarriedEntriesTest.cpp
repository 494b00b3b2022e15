// A JPEG or TIFF file's EXIF directory read into properties, then written
// again by the JPEG and TIFF writers: the saved file holds the same entries
// with the same values (read back by our reader and by exiftool), none made
// up, in both byte orders of the source; a raw file's properties still get
// the writer's own set.
#include "ExifCarriedEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "Exif.h"
#include "ExifTestBlock.h"
#include "FJPEGImageReader.h"
#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FTiffImageReader.h"
#include "FTiffLineWriter.h"
#include "Support/TiffTestSupport.h"

using namespace exif_test;

namespace
{
constexpr int kCarriedWidth = 64;
constexpr int kCarriedHeight = 48;

// One source: the entries of its EXIF directory and of its
// interoperability directory (none: no pointer), and the EXIF directory a
// JPEG saved from it in sRGB holds (none: the source's). A TIFF's is the
// same less the components' order, unless the source had one.
struct CarriedCase
{
    const char* what;
    std::vector<TestEntry> exif;
    std::vector<TestEntry> interop;
    std::vector<TestEntry> saved;
};

constexpr unsigned int kComponentsTag = 37121;

TestEntry Components()
{
    return Raw(kComponentsTag, kExifUndefined, 4, std::string("\x01\x02\x03\x00", 4));
}

std::vector<TestEntry> InTiff(const CarriedCase& c)
{
    const auto has = [](const std::vector<TestEntry>& entries, unsigned int tag) {
        return std::any_of(entries.begin(), entries.end(), [tag](const TestEntry& e) { return e.tag == tag; });
    };
    std::vector<TestEntry> saved = c.saved.empty() ? c.exif : c.saved;
    if (!has(c.exif, kComponentsTag))
        saved.erase(std::remove_if(saved.begin(), saved.end(), [](const TestEntry& e) { return e.tag == kComponentsTag; }),
                    saved.end());
    return saved;
}

std::vector<CarriedCase> CarriedCases()
{
    const auto shot = [](bool saved) {
        std::vector<TestEntry> entries = {
            Rational(33434, 1, 125), Rational(33437, 56, 10), Short(34855, 200), Raw(36864, kExifUndefined, 4, "0230"),
            Ascii(36867, "2024:05:06 07:08:09"), SRational(37380, -2, 3), Numbers(37396, kExifShort, {10, 20, 30, 40}),
            Rational(37386, 35, 1),
            Raw(37500, kExifUndefined, 24, std::string("OTHER\0\0\0\x01\x02\x03\x04\x00\x00\x00\x2a\xff\xfe", 18) +
                                               std::string(6, '\x7f')),
            Raw(37510, kExifUndefined, 13, std::string("ASCII\0\0\0hello", 13)), Short(40961, 1),
            Short(40962, kCarriedWidth), Long(40963, kCarriedHeight),
            Numbers(42034, kExifRational, {18, 1, 55, 1, 35, 10, 56, 10})};
        // What every EXIF directory holds joins it before its first entry of
        // a higher tag.
        if (saved)
        {
            entries.insert(entries.begin() + 10, Raw(40960, kExifUndefined, 4, "0100"));
            entries.insert(entries.begin() + 5, Components());
        }
        return entries;
    };
    return {
        {"another camera's shot", shot(false), {Ascii(1, "R98"), Raw(2, kExifUndefined, 4, "0100")}, shot(true)},
        // The picture's own facts and the entries every directory holds
        // join those the source had; the source's version stays.
        {"the version alone",
         {Raw(36864, kExifUndefined, 4, "0221")},
         {},
         {Raw(36864, kExifUndefined, 4, "0221"), Components(), Raw(40960, kExifUndefined, 4, "0100"), Short(40961, 1),
          Long(40962, kCarriedWidth), Long(40963, kCarriedHeight)}},
        {"no version",
         {Short(34855, 100)},
         {},
         {Short(34855, 100), Raw(36864, kExifUndefined, 4, "0220"), Components(), Raw(40960, kExifUndefined, 4, "0100"),
          Short(40961, 1), Long(40962, kCarriedWidth), Long(40963, kCarriedHeight)}},
        {"all that every directory holds, the source's own",
         {Raw(36864, kExifUndefined, 4, "0232"), Raw(kComponentsTag, kExifUndefined, 4, std::string("\x04\x05\x06\x00", 4)),
          Raw(40960, kExifUndefined, 4, "0101"), Short(40961, 1), Short(40962, kCarriedWidth),
          Short(40963, kCarriedHeight)},
         {},
         {}},
    };
}

// A TIFF structure: IFD0 (Make and the EXIF pointer), the EXIF directory
// with the interoperability pointer last when there is one, that directory.
TestBlock SourceBlock(bool bigEndian, const CarriedCase& c)
{
    TestBlock block(bigEndian);
    const std::size_t ifd0 = block.Directory({Ascii(271, "Other Maker"), Long(34665, 0)});
    std::vector<TestEntry> exif = c.exif;
    if (!c.interop.empty())
        exif.push_back(Long(40965, 0));
    const std::size_t dir = block.Directory(exif);
    block.Put32(block.ValueField(ifd0, 1), static_cast<std::uint32_t>(dir));
    if (!c.interop.empty())
    {
        const std::size_t interop = block.Directory(c.interop);
        block.Put32(block.ValueField(dir, static_cast<unsigned int>(exif.size() - 1)),
                    static_cast<std::uint32_t>(interop));
    }
    return block;
}

// The properties a reader makes of the block, as the saving road hands them
// to a writer (its colour space sRGB).
std::unique_ptr<FPropList> ReadSource(const TestBlock& block)
{
    auto list = std::make_unique<FPropList>(nullptr, "source");
    const Bytes& data = block.Data();
    EXPECT_EQ(ProcessExifDir(data.data() + 8, data.data(), static_cast<unsigned int>(data.size() - 8),
                             block.BigEndian(), list.get()),
              1);
    list->SetIntPropValue(FUnicodeStr("rpColorSpace"), 2);
    return list;
}

std::string CarriedText(const FPropList& list, const char* key)
{
    const auto set = ExifCarriedEntries::Read(list, key);
    return set ? set->Text() : "(none)";
}

Bytes GreyRows()
{
    return Bytes(std::size_t(kCarriedWidth) * 3, 0x80);
}

Bytes WriteJpeg(FPropList& props, bool exifIdentifier = true)
{
    Bytes stream;
    FJPEGLineWriter writer(stream, 10, exifIdentifier);
    writer.SetDimensions(kCarriedWidth, kCarriedHeight, FPixelClass24RGB::Type());
    writer.WriteProperties(&props);
    Bytes row = GreyRows();
    for (int y = 0; y < kCarriedHeight; ++y)
        writer.WriteLine(row.data(), FPixelClass24RGB::Type());
    writer.Finish();
    return stream;
}

// A JPEG file whose APP1 block is the source's own: the stream of a JPEG
// without EXIF with "Exif" and the block put after its start marker.
Bytes SourceJpeg(const TestBlock& block)
{
    FPropList none(nullptr, "none");
    Bytes stream = WriteJpeg(none, false);
    // Drop the writer's own APP1 segments, up to the scan.
    for (std::size_t at = 2; at + 4 <= stream.size() && stream[at] == 0xFF && stream[at + 1] != 0xDA;)
    {
        const std::size_t length = std::size_t(stream[at + 2]) << 8 | stream[at + 3];
        if (stream[at + 1] == 0xE1)
            stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        else
            at += 2 + length;
    }
    Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), block.Data().begin(), block.Data().end());
    app1[2] = static_cast<unsigned char>((app1.size() - 2) >> 8);
    app1[3] = static_cast<unsigned char>(app1.size() - 2);
    stream.insert(stream.begin() + 2, app1.begin(), app1.end());
    return stream;
}

// What exiftool reads from the EXIF and interoperability directories of a
// file: "group tag = value" lines, sorted.
std::string ExiftoolFacts(const std::string& path)
{
    const std::string out =
        lvtest::RunTool("exiftool -s -G1 -n -a -ExifIFD:all -InteropIFD:all '" + path + "' 2>&1").out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string facts;
    for (const std::string& line : lines)
        facts += line + "\n";
    return facts;
}

// The warnings of exiftool's validation about EXIF tags a file lacks.
std::string MissingExifTags(const std::string& path)
{
    const std::string out = lvtest::RunTool("exiftool -validate -warning -a '" + path + "' 2>&1").out;
    std::istringstream in(out);
    std::string missing;
    for (std::string line; std::getline(in, line);)
        if (line.find("Missing required") != std::string::npos && line.find("ExifIFD") != std::string::npos)
            missing += line + "\n";
    return missing;
}

class ExifCarriedTest : public tifftest::TiffTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ExifCarriedTest, APictureFilesDirectoryGoesOutAsItCameInThroughTheJpegAndTiffWriters)
{
    const bool big = GetParam();
    const bool haveExiftool = !lvtest::RunTool("command -v exiftool").out.empty();
    for (const CarriedCase& c : CarriedCases())
    {
        SCOPED_TRACE(c.what);
        const TestBlock block = SourceBlock(big, c);
        const std::unique_ptr<FPropList> source = ReadSource(block);
        ASSERT_NE(CarriedText(*source, ExifCarriedEntries::kExifKey), "(none)");
        ASSERT_EQ(ExifCarriedEntries::Read(*source, ExifCarriedEntries::kExifKey)->Entries().size(),
                  c.exif.size() + (c.interop.empty() ? 0 : 1));
        // What the saved files hold: the source's directory with the saved
        // picture's facts.
        CarriedCase savedCase = c;
        if (!c.saved.empty())
            savedCase.exif = c.saved;
        const TestBlock savedBlock = SourceBlock(big, savedCase);
        const std::unique_ptr<FPropList> expectedList = ReadSource(savedBlock);
        const std::string exif = CarriedText(*expectedList, ExifCarriedEntries::kExifKey);
        const std::string interop = CarriedText(*expectedList, ExifCarriedEntries::kInteropKey);
        CarriedCase savedTiffCase = c;
        savedTiffCase.exif = InTiff(c);
        const TestBlock savedTiffBlock = SourceBlock(big, savedTiffCase);
        const std::string tiffExif = CarriedText(*ReadSource(savedTiffBlock), ExifCarriedEntries::kExifKey);

        // The JPEG writer, read back by our reader.
        const Bytes jpeg = WriteJpeg(*source);
        FJPEGImageReader jpegReader(reinterpret_cast<const char*>(jpeg.data()), unsigned(jpeg.size()));
        FPropList fromJpeg(nullptr, "jpeg");
        jpegReader.ReadProperties(&fromJpeg);
        EXPECT_EQ(CarriedText(fromJpeg, ExifCarriedEntries::kExifKey), exif);
        EXPECT_EQ(CarriedText(fromJpeg, ExifCarriedEntries::kInteropKey), c.interop.empty() ? "(none)" : interop);

        // The TIFF writer, whose block is placed and its offsets moved.
        {
            FTiffLineWriter writer(FileURL("saved.tif").GetUnicodeString(), false);
            writer.SetDimensions(kCarriedWidth, kCarriedHeight, FPixelClass24RGB::Type());
            writer.WriteProperties(source.get());
            Bytes row = GreyRows();
            for (int y = 0; y < kCarriedHeight; ++y)
                writer.WriteLine(row.data(), FPixelClass24RGB::Type());
            writer.Finish();
        }
        FTiffImageReader tiffReader(FileURL("saved.tif").GetUnicodeString());
        FPropList fromTiff(nullptr, "tiff");
        tiffReader.ReadProperties(&fromTiff);
        EXPECT_EQ(CarriedText(fromTiff, ExifCarriedEntries::kExifKey), tiffExif);
        EXPECT_EQ(CarriedText(fromTiff, ExifCarriedEntries::kInteropKey), c.interop.empty() ? "(none)" : interop);

        // An outside reader finds the same facts in the source and in both
        // saved files.
        if (haveExiftool)
        {
            lvtest::WriteFileBytes(Path("source.jpg"), SourceJpeg(savedBlock));
            lvtest::WriteFileBytes(Path("source-tiff.jpg"), SourceJpeg(savedTiffBlock));
            lvtest::WriteFileBytes(Path("saved.jpg"), jpeg);
            const std::string expected = ExiftoolFacts(Path("source.jpg"));
            EXPECT_NE(expected.find("[ExifIFD]"), std::string::npos) << expected;
            EXPECT_EQ(ExiftoolFacts(Path("saved.jpg")), expected);
            EXPECT_EQ(ExiftoolFacts(Path("saved.tif")), ExiftoolFacts(Path("source-tiff.jpg")));
            // Nothing that an EXIF directory must hold is missing.
            for (const char* saved : {"saved.jpg", "saved.tif"})
                EXPECT_EQ(MissingExifTags(Path(saved)), "") << saved;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, ExifCarriedTest, ::testing::Values(false, true));

// Only the facts of the written picture take its values: its size and its
// colour space, Adobe RGB with the interoperability index "R03". The rest
// stays as the source had it, joined by what every EXIF directory holds.
TEST(ExifCarriedEntries, TheWrittenPicturesSizeAndColourSpaceReplaceTheSources)
{
    TestBlock block(true);
    const std::size_t ifd0 = block.Directory({Long(34665, 0)});
    const std::size_t dir = block.Directory({Short(40961, 1), Short(40962, 6000), Short(40963, 4000),
                                             Short(34855, 400)});
    block.Put32(block.ValueField(ifd0, 0), static_cast<std::uint32_t>(dir));
    const std::unique_ptr<FPropList> source = ReadSource(block);
    source->SetIntPropValue(FUnicodeStr("rpColorSpace"), 3); // Adobe RGB: uncalibrated in EXIF terms
    Bytes buffer(4096, 0);
    const unsigned int end = AppendExifIfdData(buffer.data(), 8, source.get(), 70000, 300, 4096, ExifPictureData::kCompressed);
    ASSERT_EQ(end, 8 + ExifIfdDataBytes(*source, 70000, 300, ExifPictureData::kCompressed));
    const std::vector<ParsedEntry> entries = ParseDirectory(buffer.data(), 8);
    ASSERT_EQ(entries.size(), 8u);
    for (const unsigned int tag : {36864u, 37121u, 40960u})
        EXPECT_EQ(FindEntry(entries, tag).type, unsigned(kExifUndefined)) << tag;
    EXPECT_EQ(FindEntry(entries, 40961).value, 65535u);
    const std::vector<ParsedEntry> interop = ParseDirectory(buffer.data(), FindEntry(entries, 40965).value);
    ASSERT_EQ(interop.size(), 1u);
    EXPECT_EQ(interop[0].tag, 1u);
    EXPECT_EQ(TextOf(buffer.data(), interop[0]), "R03");
    // A width past 16 bits needs a LONG.
    EXPECT_EQ(FindEntry(entries, 40962).type, unsigned(kExifLong));
    EXPECT_EQ(FindEntry(entries, 40962).value, 70000u);
    EXPECT_EQ(FindEntry(entries, 40963).type, unsigned(kExifShort));
    EXPECT_EQ(FindEntry(entries, 40963).value, 300u);
    EXPECT_EQ(FindEntry(entries, 34855).value, 400u);
}

// This program's own maker note in a saved JPEG, carried into the next file:
// its offsets are set for its new place, so its texts read back at once.
TEST(ExifCarriedEntries, OurOwnMakerNoteIsMovedWithItsOffsets)
{
    TestBlock block(false);
    const std::size_t ifd0 = block.Directory({Long(34665, 0)});
    const std::size_t dir = block.Directory({Short(34855, 100), Raw(37500, kExifUndefined, 0, "")});
    block.Put32(block.ValueField(ifd0, 0), static_cast<std::uint32_t>(dir));
    const std::size_t note = block.Size();
    block.MakerNote("BRENIK", 1, {Ascii(2, "SER0042"), Ascii(7, "Daylight")});
    block.Patch(dir, 1, static_cast<std::uint32_t>(block.Size() - note), static_cast<std::uint32_t>(note));
    const std::unique_ptr<FPropList> source = ReadSource(block);
    ASSERT_EQ(Value(*source, "CAMSERIAL"), std::optional<std::string>("SER0042"));

    Bytes buffer(4096, 0);
    const unsigned int at = 1000; // somewhere else than in the source
    ASSERT_NE(AppendExifIfdData(buffer.data(), at, source.get(), 64, 48, 4096, ExifPictureData::kCompressed), 0u);
    const ParsedEntry placed = FindEntry(ParseDirectory(buffer.data(), at), 37500);
    // The note's first text lies right behind its directory of two entries.
    const std::size_t noteDir = placed.value + 10;
    const std::vector<ParsedEntry> texts = ParseDirectory(buffer.data(), noteDir);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].value, noteDir + 2 + 2 * 12 + 4);
    EXPECT_EQ(TextOf(buffer.data(), texts[0]), "SER0042");
    EXPECT_EQ(TextOf(buffer.data(), texts[1]), "Daylight");
}

// A raw file's properties carry no directory: the writer's own set, as
// before; a picture file without EXIF facts gets a directory of the saved
// picture's own facts and the entries every EXIF directory holds (the
// versions, and the components' order for compressed data) only.
TEST(ExifCarriedEntries, ARawFileGetsTheWritersSetAndAFileWithoutFactsOnlyItsOwn)
{
    FPropList raw(nullptr, "raw");
    raw.AddPropPair("ISO", "200");
    Bytes buffer(4096, 0);
    ASSERT_EQ(AppendExifIfdData(buffer.data(), 8, &raw, 64, 48, 4096, ExifPictureData::kCompressed), 8 + kExifIfdBlockBytes);
    EXPECT_EQ(ParseDirectory(buffer.data(), 8).size(), 26u);

    FPropList picture(nullptr, "picture");
    picture.AddPropPair("ISO", "200");
    ExifCarriedEntries::KeepNoneWhenAbsent(picture);
    const std::uint32_t version = LE32(reinterpret_cast<const uint8_t*>("0220"));
    const std::uint32_t flashpix = LE32(reinterpret_cast<const uint8_t*>("0100"));
    const std::uint32_t components = 0x00030201;
    const struct
    {
        ExifPictureData data;
        std::vector<std::pair<unsigned int, std::uint32_t>> entries;  // tag, value field
    } cases[] = {
        {ExifPictureData::kCompressed,
         {{36864, version}, {37121, components}, {40960, flashpix}, {40961, 65535}, {40962, 64}, {40963, 48}}},
        {ExifPictureData::kUncompressed, {{36864, version}, {40960, flashpix}, {40961, 65535}, {40962, 64}, {40963, 48}}},
    };
    for (const auto& c : cases)
    {
        const unsigned int size = 2u + 12u * static_cast<unsigned int>(c.entries.size()) + 4u;
        ASSERT_EQ(AppendExifIfdData(buffer.data(), 8, &picture, 64, 48, 4096, c.data), 8u + size);
        std::vector<std::pair<unsigned int, std::uint32_t>> own;
        for (const ParsedEntry& entry : ParseDirectory(buffer.data(), 8))
            own.emplace_back(entry.tag, entry.value);
        EXPECT_EQ(own, c.entries);
    }
    // A directory already kept stays.
    ExifCarriedEntries kept;
    const unsigned char iso[] = {100, 0};
    ASSERT_TRUE(kept.Add(34855, kExifShort, 1, iso, false));
    kept.Store(picture, ExifCarriedEntries::kExifKey);
    ExifCarriedEntries::KeepNoneWhenAbsent(picture);
    EXPECT_EQ(CarriedText(picture, ExifCarriedEntries::kExifKey), kept.Text());
}

// The text form is outside input when a list comes from elsewhere: a broken
// text gives no set, never a read past its end.
TEST(ExifCarriedEntries, BrokenTextsGiveNoSet)
{
    ExifCarriedEntries set;
    const unsigned char rational[] = {0, 0, 0, 1, 0, 0, 0, 125};
    ASSERT_TRUE(set.Add(33434, kExifRational, 1, rational, true));
    EXPECT_EQ(set.Text(), "829a00050000000101000000" "7d000000;");
    ASSERT_TRUE(ExifCarriedEntries::FromText(set.Text()));
    EXPECT_EQ(ExifCarriedEntries::FromText(set.Text())->Text(), set.Text());
    for (const char* broken : {"829a0005000000010100000;", "829a00050000000101000000", "829a000d00000001;",
                               "829a0005000000020100000007d000000;", "82", "829a0005000000010100000x7d000000;"})
    {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(ExifCarriedEntries::FromText(broken));
    }
    EXPECT_FALSE(set.Add(1, 13, 1, rational, false)) << "an unknown type";
}
} // namespace
