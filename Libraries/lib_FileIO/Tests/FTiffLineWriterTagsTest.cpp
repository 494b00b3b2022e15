// The TIFF writer's tag operations: descriptive fields, the tag record of
// field 37717 and the EXIF IFD.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "FBrenikTag.h"
#include "FException.h"
#include "FHasProperties.h"
#include "FPropList.h"
#include "Support/TiffTestSupport.h"
#include "TiffImageIO.h"

using namespace tifftest;
using Bytes = std::vector<unsigned char>;

namespace
{
// The array parameter takes exactly four characters and their terminating zero, so a signature of
// another length, such as "len", does not compile.
constexpr BrenikSignature Sig(const char (&text)[5])
{
    return MakeBrenikSignature(text);
}

// A 4 x 2 24-bit image with whatever `metadata` sets before the rows.
template <class Metadata>
void WriteWith(const FUnicodeStr& url, Metadata metadata)
{
    // Callers rely on this order: the size first, then `metadata`, then the rows, because the
    // writer refuses tags once a row is written. Finish comes last and needs both announced rows.
    FTiffLineWriter writer(url.GetUnicodeString(), false);
    writer.SetDimensions(4, 2, 7);
    metadata(writer);
    // Four pixels of three bytes make the 12 bytes of one row, and the same row serves twice since
    // these tests look at the fields and not at the pixels.
    Bytes row(12, 0x10);
    writer.WriteLine(row.data(), 7);
    writer.WriteLine(row.data(), 7);
    writer.Finish();
}

// The record of field 37717; false when the field is missing or unreadable.
bool ReadRecord(const std::string& path, FBrenikTag& record, Bytes* raw = nullptr)
{
    DirectTiff tiff(path);
    Bytes bytes;
    if (!tiff.IsOpen() || !tiff.Block(37717, bytes))
        return false;
    // The copy is taken before SetBuffer gets a writable pointer, so `raw` holds the bytes as they
    // came from the file, even when the record then proves unreadable.
    if (raw != nullptr)
        *raw = bytes;
    return record.SetBuffer(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The placeholder keeps a signature that is not in the record apart from one stored with an empty
// text. The tests of the properties depend on that difference.
std::string RecordText(const FBrenikTag& record, BrenikSignature signature)
{
    FString text;
    return record.GetTag(signature, text) ? std::string(static_cast<const char*>(text)) : "<absent>";
}

// Builds the text expected under "exst": the pieces joined by the byte 0x8B, with none at either
// end, so {"Foo", "bar"} gives Foo, 0x8B, bar. The test on `out` being empty means a leading empty
// piece would get no separator.
std::string Jammed(std::initializer_list<const char*> pieces)
{
    std::string out;
    for (const char* piece : pieces)
    {
        if (!out.empty())
            out += '\x8B';
        out += piece;
    }
    return out;
}
} // namespace

// Adds nothing to TiffTest; it gives these tests a suite name of their own.
class FTiffLineWriterTagsTest : public TiffTest
{
};

// The record is written even when the tag set is empty, while the descriptive fields and the EXIF
// IFD stay out. The readers report an absent number as -1 and an absent text as "<absent>".
TEST_F(FTiffLineWriterTagsTest, EmptyTagSetWritesOnlyAnEmptyScrambledRecord)
{
    WriteWith(FileURL("empty.tif"), [](FTiffLineWriter& w) { w.WriteTags(FHasProperties()); });
    DirectTiff tiff(Path("empty.tif"));
    for (std::uint32_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION})
        EXPECT_EQ(tiff.Rational(tag), -1.0);
    EXPECT_EQ(tiff.Short(TIFFTAG_RESOLUTIONUNIT), -1);
    for (std::uint32_t tag : {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL,
                              TIFFTAG_SOFTWARE, TIFFTAG_ARTIST, TIFFTAG_DATETIME})
        EXPECT_EQ(tiff.Text(tag), "<absent>");
    EXPECT_FALSE(FindRawEntry(Path("empty.tif"), TIFFTAG_EXIFIFD).found);
    FBrenikTag record;
    Bytes raw;
    ASSERT_TRUE(ReadRecord(Path("empty.tif"), record, &raw));
    // The size is checked as stored in the file, and it also covers the read of bytes 8 to 11 that
    // follows.
    EXPECT_EQ(raw.size(), 68u);
    EXPECT_EQ(LE32(&raw[8]), 1u); // scrambled
    // Without extra pairs even their count is left out, rather than stored as 0.
    EXPECT_FALSE(record.TagExists(Sig("exsu")));
}

TEST_F(FTiffLineWriterTagsTest, TagSetKeysBecomeTheirFields)
{
    FHasProperties tags;
    tags.AddProperty("XResolution", 300.0);
    tags.AddProperty("YResolution", 72.5);
    // The unit is cut to a whole number, not rounded: 2.7 is expected as 2, where rounding would
    // give 3.
    tags.AddProperty("ResolutionUnits", 2.7);
    tags.AddProperty("Rows", 2000.0);
    tags.AddProperty("Columns", 3000.0);
    tags.AddProperty("Filename", "disk://x");
    tags.AddProperty("DocumentName", "doc");
    tags.AddProperty("Description", "desc");
    tags.AddProperty("CameraMake", "make");
    tags.AddProperty("CameraModel", "model");
    tags.AddProperty("CameraSoftware", "soft");
    tags.AddProperty("Photographer", "artist");
    WriteWith(FileURL("fields.tif"), [&tags](FTiffLineWriter& w) { w.WriteTags(tags); });
    DirectTiff tiff(Path("fields.tif"));
    // Both resolutions can be held exactly as a fraction and as a binary number (72.5 is 145/2),
    // so an exact comparison is fine here.
    EXPECT_EQ(tiff.Rational(TIFFTAG_XRESOLUTION), 300.0);
    EXPECT_EQ(tiff.Rational(TIFFTAG_YRESOLUTION), 72.5);
    EXPECT_EQ(tiff.Short(TIFFTAG_RESOLUTIONUNIT), 2);
    EXPECT_EQ(tiff.Text(TIFFTAG_DOCUMENTNAME), "doc");
    EXPECT_EQ(tiff.Text(TIFFTAG_IMAGEDESCRIPTION), "desc");
    EXPECT_EQ(tiff.Text(TIFFTAG_MAKE), "make");
    EXPECT_EQ(tiff.Text(TIFFTAG_MODEL), "model");
    EXPECT_EQ(tiff.Text(TIFFTAG_SOFTWARE), "soft");
    EXPECT_EQ(tiff.Text(TIFFTAG_ARTIST), "artist");
    // "Rows", "Columns" and "Filename" are written nowhere, not even as
    // extra pairs.
    FBrenikTag record;
    ASSERT_TRUE(ReadRecord(Path("fields.tif"), record));
    EXPECT_FALSE(record.TagExists(Sig("exsu")));
    EXPECT_FALSE(record.TagExists(Sig("exst")));
}

// The stored text is 19 characters in each case. "1:2" gets 16 blanks in front (16 + 3 = 19), a
// text of the full length is kept, and a longer one loses what follows its first 19 characters.
TEST_F(FTiffLineWriterTagsTest, DateTimeIsRightAlignedInNineteenCharacters)
{
    struct Case
    {
        const char* given;
        const char* stored;
    } cases[] = {
        {"2006:01:02 03:04:05", "2006:01:02 03:04:05"},
        {"1:2", "                1:2"},
        {"2006:01:02 03:04:05 and more", "2006:01:02 03:04:05"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        FHasProperties tags;
        tags.AddProperty("DateTime", c.given);
        WriteWith(FileURL("date.tif"), [&tags](FTiffLineWriter& w) { w.WriteTags(tags); });
        // The reader is a temporary that is gone at the end of the statement, before the next case
        // writes the same file name again.
        EXPECT_EQ(DirectTiff(Path("date.tif")).Text(TIFFTAG_DATETIME), c.stored);
    }
}

TEST_F(FTiffLineWriterTagsTest, RecordEntriesTakeTheirKindAndTheRestBecomesExtraPairs)
{
    FHasProperties tags;
    tags.AddProperty("Lens", "70-200");
    tags.AddProperty("LensUnique", "70-200 #2");
    tags.AddProperty("FocalLength", 85.5);
    // Whole-number entries drop the fraction towards zero: 2.9 is read back below as 2, and -2.9
    // as -2 rather than -3.
    tags.AddProperty("Exposure", 2.9);
    tags.AddProperty("ImageNumber", -2.9);
    // A number given as text is converted to the kind of its entry, so "12" comes back as the
    // integer 12.
    tags.AddProperty("NeutralPointX", "12");
    tags.AddProperty("Contrast", -0.25);
    tags.AddProperty("NeutralDate", "2006:01:02");
    tags.AddProperty("ColorTemperature", "5200"); // read-only: travels as a pair
    tags.AddProperty("Zed", "last");
    tags.AddProperty("Foo", "bar");
    WriteWith(FileURL("record.tif"), [&tags](FTiffLineWriter& w) { w.WriteTags(tags); });
    FBrenikTag record;
    ASSERT_TRUE(ReadRecord(Path("record.tif"), record));
    EXPECT_EQ(RecordText(record, Sig("lens")), "70-200");
    EXPECT_EQ(RecordText(record, Sig("lnuq")), "70-200 #2");
    EXPECT_EQ(RecordText(record, Sig("ndat")), "2006:01:02");
    double number = 0;
    ASSERT_TRUE(record.GetTag(Sig("focl"), number));
    EXPECT_DOUBLE_EQ(number, 85.5);
    ASSERT_TRUE(record.GetTag(Sig("cont"), number));
    EXPECT_DOUBLE_EQ(number, -0.25);
    int integer = 0;
    ASSERT_TRUE(record.GetTag(Sig("issd"), integer));
    EXPECT_EQ(integer, 2);
    ASSERT_TRUE(record.GetTag(Sig("imgn"), integer));
    EXPECT_EQ(integer, -2);
    ASSERT_TRUE(record.GetTag(Sig("nptx"), integer));
    EXPECT_EQ(integer, 12);
    EXPECT_FALSE(record.TagExists(Sig("ctmp")));
    ASSERT_TRUE(record.GetTag(Sig("exsu"), integer));
    // The count is of strings, not of pairs: three pairs with a key and a value each make 6.
    EXPECT_EQ(integer, 6);
    // The pairs stand in the order of their keys and not in that of the AddProperty calls, so Foo
    // comes before Zed although it was added after it.
    EXPECT_EQ(RecordText(record, Sig("exst")), Jammed({"ColorTemperature", "5200", "Foo", "bar", "Zed", "last"}));
}

// One writer serves both attempts, so a refused tag set must leave it able to take another. It is
// destroyed without rows or Finish, since only the exceptions matter here.
TEST_F(FTiffLineWriterTagsTest, NumbersThatAreNoNumbersFail)
{
    FHasProperties tags;
    tags.AddProperty("XResolution", "many");
    FTiffLineWriter writer(FileURL("nan.tif").GetUnicodeString(), false);
    writer.SetDimensions(1, 1, 1);
    EXPECT_THROW(writer.WriteTags(tags), FExceptionConversion);
    // The new value has to replace "many" under the same key. Otherwise the next call would fail
    // on the conversion again and not reach the unit.
    tags.AddProperty("XResolution", 100.0);
    tags.AddProperty("ResolutionUnits", 9.0);
    try
    {
        writer.WriteTags(tags);
        ADD_FAILURE() << "an unknown resolution unit was accepted";
    }
    catch (const FExceptionFileWrite& e)
    {
        // The message names the key that failed, which shows that the resolution set above was
        // accepted and the unit 9 was not.
        EXPECT_STREQ(e.Why(), "FTiffLineWriter: while writing ResolutionUnits tag.");
    }
}

TEST_F(FTiffLineWriterTagsTest, PropertiesOfAnEmptyListGiveTheFixedFieldsAndAnExifBlock)
{
    FPropList props(nullptr, "props");
    WriteWith(FileURL("props.tif"), [&props](FTiffLineWriter& w) { w.WriteProperties(&props); });
    DirectTiff tiff(Path("props.tif"));
    EXPECT_EQ(tiff.Rational(TIFFTAG_XRESOLUTION), 180.0);
    EXPECT_EQ(tiff.Rational(TIFFTAG_YRESOLUTION), 180.0);
    EXPECT_EQ(tiff.Short(TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);
    // Texts without a value have no field.
    EXPECT_EQ(tiff.Text(TIFFTAG_MAKE), "<absent>");
    EXPECT_EQ(tiff.Text(TIFFTAG_MODEL), "<absent>");
    EXPECT_EQ(tiff.Text(TIFFTAG_SOFTWARE), "<absent>");
    // The test supplies no date, so it can check only the shape of the stamp: four digits for the
    // year, two for each other part, 19 characters together.
    EXPECT_TRUE(std::regex_match(tiff.Text(TIFFTAG_DATETIME), std::regex(R"(\d{4}:\d\d:\d\d \d\d:\d\d:\d\d)")))
        << tiff.Text(TIFFTAG_DATETIME);
    FBrenikTag record;
    ASSERT_TRUE(ReadRecord(Path("props.tif"), record));
    // Unlike the TIFF fields above, these record entries are written without a value too.
    // RecordText must give an empty text here and not "<absent>".
    for (const BrenikSignature signature : {Sig("sfsp"), Sig("sssd"), Sig("came")})
        EXPECT_EQ(RecordText(record, signature), "");
    EXPECT_FALSE(record.TagExists(Sig("exsu")));
    const RawEntry exif = FindRawEntry(Path("props.tif"), TIFFTAG_EXIFIFD);
    ASSERT_TRUE(exif.found);
    EXPECT_EQ(exif.type, unsigned(TIFF_LONG));
    // TIFF wants a directory to begin on an even offset, so the block must be padded when the data
    // before it ends on an odd one.
    EXPECT_EQ(exif.value % 2, 0u);
}

// Texts that are empty or blanks only have no value and no field either.
TEST_F(FTiffLineWriterTagsTest, BlankTextsOfThePropertiesHaveNoField)
{
    FPropList props(nullptr, "props");
    // A single blank counts as no value, just like the empty text in the next line. The blank
    // inside "Tool 2" must survive.
    props.AddPropPair("CAMMANUF", " ");
    props.AddPropPair("CAMMODEL", "");
    props.AddPropPair("rpSoftware", "Tool 2");
    WriteWith(FileURL("blank.tif"), [&props](FTiffLineWriter& w) { w.WriteProperties(&props); });
    DirectTiff tiff(Path("blank.tif"));
    EXPECT_EQ(tiff.Text(TIFFTAG_MAKE), "<absent>");
    EXPECT_EQ(tiff.Text(TIFFTAG_MODEL), "<absent>");
    EXPECT_EQ(tiff.Text(TIFFTAG_SOFTWARE), "Tool 2");
}

TEST_F(FTiffLineWriterTagsTest, PropertiesFillFieldsRecordAndAnExifBlockWithFileOffsets)
{
    FPropList props(nullptr, "props");
    props.AddPropPair("ROWS", "2000");
    props.AddPropPair("COLS", "3000");
    props.AddPropPair("FLASH", "ON");
    props.AddPropPair("ISO", "400");
    props.AddPropPair("CAMMANUF", "Maker");
    props.AddPropPair("CAMMODEL", "Model 1");
    props.AddPropPair("rpSoftware", "Developer 2");
    props.AddPropPair("AP_DESC", "5.6");
    props.AddPropPair("SH_DESC", "1/250");
    props.AddPropPair("CAMSERIAL", "SN-42");
    WriteWith(FileURL("full.tif"), [&props](FTiffLineWriter& w) { w.WriteProperties(&props); });
    DirectTiff tiff(Path("full.tif"));
    EXPECT_EQ(tiff.Text(TIFFTAG_MAKE), "Maker");
    EXPECT_EQ(tiff.Text(TIFFTAG_MODEL), "Model 1");
    EXPECT_EQ(tiff.Text(TIFFTAG_SOFTWARE), "Developer 2");
    FBrenikTag record;
    ASSERT_TRUE(ReadRecord(Path("full.tif"), record));
    EXPECT_EQ(RecordText(record, Sig("sfsp")), "5.6");
    EXPECT_EQ(RecordText(record, Sig("sssd")), "1/250");
    EXPECT_EQ(RecordText(record, Sig("came")), "SN-42");
    int count = 0;
    ASSERT_TRUE(record.GetTag(Sig("exsu"), count));
    // Four properties travel as extra pairs, ISO, FLASH, COLS and ROWS, which makes 4 x 2 = 8
    // strings. Those that have a field or a record entry of their own are not repeated among them.
    EXPECT_EQ(count, 8);
    // The pairs come out in the reverse of the order in which they were added above, and COLS and
    // ROWS carry the prefix K7R in their keys.
    EXPECT_EQ(RecordText(record, Sig("exst")),
              Jammed({"ISO", "400", "FLASH", "ON", "K7RCOLS", "3000", "K7RROWS", "2000"}));

    // The EXIF IFD in the file: its offsets count from the file's start.
    const RawEntry exif = FindRawEntry(Path("full.tif"), TIFFTAG_EXIFIFD);
    ASSERT_TRUE(exif.found);
    const std::string file = lvtest::ReadFile(Path("full.tif"));
    // This must hold before the pointer arithmetic below, which reads the IFD straight from the
    // file's bytes. The furthest fixed read ends 422 bytes after the IFD's start, well inside the
    // checked range.
    ASSERT_GT(file.size(), exif.value + 1259u);
    const auto* ifd = reinterpret_cast<const unsigned char*>(file.data()) + exif.value;
    const std::uint32_t entries = LE16(ifd);
    ASSERT_EQ(entries, 26u);
    std::map<unsigned, std::uint32_t> values;
    // An entry takes 12 bytes after the two-byte count: tag at 0, type at 2, count at 4, value or
    // offset at 8. Entry 1 thus starts at 14 and has its value at 22. A 16-bit value reads
    // correctly as 32 bits because the file is little-endian and the rest of the slot is zero.
    for (std::uint32_t i = 0; i < entries; ++i)
        values[LE16(ifd + 2 + 12 * i)] = LE32(ifd + 2 + 12 * i + 8);
    EXPECT_EQ(values[40962], 4u); // width and height as given to SetDimensions
    EXPECT_EQ(values[40963], 2u);
    EXPECT_EQ(values[34855], 400u);
    // Inside the block the maker note lies 398 bytes from the IFD's start. Adding the IFD's own
    // position turns that into an offset from the start of the file.
    EXPECT_EQ(values[37500], exif.value + 398);
    EXPECT_EQ(values[42016], exif.value + 1226);
    // The maker note's entries were fixed up too.
    const unsigned char* maker = ifd + 398 + 10;
    ASSERT_EQ(LE16(maker), 25u);
    ASSERT_EQ(LE16(maker + 2), 2u); // CAMSERIAL, 6 bytes in the text area
    // "SN-42" and its terminating zero take 6 bytes. That is more than the four an entry can hold,
    // so the slot contains an offset to the text.
    ASSERT_EQ(LE32(maker + 2 + 4), 6u);
    const std::uint32_t text = LE32(maker + 2 + 8);
    // Makes sure that the six bytes, terminator included, lie inside the file before they are read
    // as a C string.
    ASSERT_LT(text + 6, file.size());
    EXPECT_STREQ(file.data() + text, "SN-42");
}

// The second call overwrites the resolution of the first, 300 becoming 180. The record is not
// merged: "lens" from the tag set is gone and only the entries of the properties remain.
TEST_F(FTiffLineWriterTagsTest, TheLaterCallWinsAndTheRecordIsReplacedWhole)
{
    FHasProperties tags;
    tags.AddProperty("XResolution", 300.0);
    tags.AddProperty("Lens", "prime");
    FPropList props(nullptr, "props");
    WriteWith(FileURL("both.tif"), [&](FTiffLineWriter& w) {
        w.WriteTags(tags);
        w.WriteProperties(&props);
    });
    DirectTiff tiff(Path("both.tif"));
    EXPECT_EQ(tiff.Rational(TIFFTAG_XRESOLUTION), 180.0);
    FBrenikTag record;
    ASSERT_TRUE(ReadRecord(Path("both.tif"), record));
    EXPECT_FALSE(record.TagExists(Sig("lens")));
    EXPECT_TRUE(record.TagExists(Sig("sfsp")));
}

TEST_F(FTiffLineWriterTagsTest, PropertiesBeforeDimensionsAndAfterTheFirstRow)
{
    FPropList props(nullptr, "props");
    {
        // Before SetDimensions the EXIF block records 0 by 0 pixels.
        FTiffLineWriter writer(FileURL("early.tif").GetUnicodeString(), false);
        writer.WriteProperties(&props);
        writer.SetDimensions(1, 1, 1);
        unsigned char row[1] = {1};
        writer.WriteLine(row, 1);
        writer.Finish();
    }
    const RawEntry exif = FindRawEntry(Path("early.tif"), TIFFTAG_EXIFIFD);
    ASSERT_TRUE(exif.found);

    FTiffLineWriter writer(FileURL("late.tif").GetUnicodeString(), false);
    // Two rows are announced so that one is still open after the refused calls. Writing it at the
    // end shows that the writer has stayed usable.
    writer.SetDimensions(1, 2, 1);
    unsigned char row[1] = {1};
    writer.WriteLine(row, 1);
    try
    {
        writer.WriteProperties(&props);
        ADD_FAILURE() << "properties accepted after the first row";
    }
    catch (const FExceptionFileWrite& e)
    {
        const std::string why = e.Why();
        // Either field may be the first to be refused, so the test accepts both messages and does
        // not depend on the order in which WriteProperties sets them.
        EXPECT_TRUE(why == "FTiffLineWriter: while writing XResolution tag." ||
                    why == "FTiffLineWriter: while writing Brenik tag.")
            << why;
    }
    FHasProperties tags;
    // Even an empty tag set has to fail here, because the record is written whatever the set
    // contains.
    EXPECT_THROW(writer.WriteTags(tags), FExceptionFileWrite);
    writer.WriteLine(row, 1);
    writer.Finish();
}

TEST_F(FTiffLineWriterTagsTest, OrientationIsWrittenOnlyWhenGivenAndOnlyBeforeTheRows)
{
    // Every valid value reads back through libtiff; no value, no field.
    for (int orientation = 1; orientation <= 8; ++orientation)
    {
        SCOPED_TRACE(orientation);
        WriteWith(FileURL("turned.tif"), [orientation](FTiffLineWriter& w) { w.WriteOrientation(orientation); });
        DirectTiff tiff(Path("turned.tif"));
        EXPECT_EQ(tiff.Short(TIFFTAG_ORIENTATION), orientation);
    }
    WriteWith(FileURL("plain.tif"), [](FTiffLineWriter&) {});
    EXPECT_EQ(FindRawEntry(Path("plain.tif"), TIFFTAG_ORIENTATION).found, false);

    FTiffLineWriter writer(FileURL("late.tif").GetUnicodeString(), false);
    writer.SetDimensions(1, 2, 1);
    // 0 and 9 are the nearest values outside the valid range 1 to 8, and -1 checks that a negative
    // number is not taken for a large valid one.
    for (const int bad : {0, 9, -1})
        EXPECT_THROW(writer.WriteOrientation(bad), FExceptionFileWrite) << bad;
    unsigned char row[1] = {1};
    writer.WriteLine(row, 1);
    // 6 is a valid orientation, so it is the row already written that makes this call fail.
    EXPECT_THROW(writer.WriteOrientation(6), FExceptionFileWrite);
    writer.WriteLine(row, 1);
    writer.Finish();
    // Neither the three bad values nor the late one may leave a field behind in the finished file.
    EXPECT_EQ(FindRawEntry(Path("late.tif"), TIFFTAG_ORIENTATION).found, false);
    // tiffinfo, from outside the project, reads the value too.
    WriteWith(FileURL("tool.tif"), [](FTiffLineWriter& w) { w.WriteOrientation(8); });
    // Error output is merged into the text, so a tool that cannot run explains itself in the
    // failure message below.
    const std::string info = RunTool("tiffinfo " + lvtest::Quote(Path("tool.tif")) + " 2>&1").out;
    EXPECT_NE(info.find("Orientation: row 0 lhs, col 0 bottom"), std::string::npos) << info;
}
