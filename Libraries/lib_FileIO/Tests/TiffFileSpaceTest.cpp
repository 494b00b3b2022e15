// The TIFF library over the file space: opening by URL, the client
// procedures, the extra fields and the placement of the EXIF block.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FIFile.h"
#include "Support/TiffTestSupport.h"
#include "tif_FFileSpace.h"

using namespace tifftest;
using Bytes = std::vector<unsigned char>;

namespace
{
// Closes a TIFF at the end of a scope.
struct TiffCloser
{
    explicit TiffCloser(TIFF* t) : tif(t) {}
    ~TiffCloser() { TIFFCloseURL(tif); }
    TiffCloser(const TiffCloser&) = delete;
    TiffCloser& operator=(const TiffCloser&) = delete;
    TIFF* tif;
};

// Sets up a one-row 8-bit grey image of `width` columns.
void SetGreyImage(TIFF* tif, std::uint32_t width, std::uint32_t height = 1)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

bool WriteGreyRows(TIFF* tif, std::uint32_t width, std::uint32_t height)
{
    std::vector<unsigned char> row(width, 0x5A);
    for (std::uint32_t y = 0; y < height; ++y)
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            return false;
    return true;
}

// An EXIF block: an IFD at 0 with the given entries (tag, type, count,
// value), no next IFD, padded with 0xEE to `size` bytes.
struct BlockEntry
{
    unsigned tag, type;
    std::uint32_t count, value;
};

std::vector<unsigned char> MakeBlock(std::uint32_t size, std::uint32_t ifdAt, const std::vector<BlockEntry>& entries,
                                     std::vector<unsigned char> base = {})
{
    if (base.empty())
        base.assign(size, 0xEE);
    PutLE16(base, ifdAt, static_cast<unsigned>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
        PutEntry(base, ifdAt + 2 + 12 * i, entries[i].tag, entries[i].type, entries[i].count, entries[i].value);
    PutLE32(base, ifdAt + 2 + 12 * entries.size(), 0);
    return base;
}

// Gives the maker note at `at` this program's signature, which makes its
// IFD (10 bytes on) one the fix-up walks.
std::vector<unsigned char> Signed(std::vector<unsigned char> block, std::uint32_t at)
{
    std::memcpy(block.data() + at, "BRENIK\0\0", 8);
    return block;
}

std::uint32_t EntryValue(const std::vector<unsigned char>& block, std::uint32_t ifdAt, int index)
{
    return LE32(block.data() + ifdAt + 2 + 12 * index + 8);
}
} // namespace

class TiffFileSpaceTest : public TiffTest
{
};

TEST_F(TiffFileSpaceTest, OpeningByModeCreatesReadsOrRefuses)
{
    DebugCapture debug;
    EXPECT_EQ(TIFFOpenURL(U16(FileURL("missing.tif")), "r"), nullptr);
    EXPECT_NE(debug.Text().find("Cannot open file"), std::string::npos) << debug.Text();

    EXPECT_EQ(TIFFOpenURL(U16(FileURL("x.tif")), "q"), nullptr);
    EXPECT_NE(debug.Text().find("\"q\": Bad mode"), std::string::npos) << debug.Text();
    EXPECT_FALSE(lvtest::Exists(Path("x.tif")));

    TIFF* created = TIFFOpenURL(U16(FileURL("new.tif")), "w");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(std::string(TIFFFileAName(created)), FileURL("new.tif").GetASCIIString());
    EXPECT_TRUE(FUnicodeStr(TIFFFileUName(created)) == FileURL("new.tif"));
    TIFFCloseURL(created);
    EXPECT_TRUE(lvtest::Exists(Path("new.tif")));

    // "wa" empties an existing file like "w": only the new header remains.
    ASSERT_TRUE(lvtest::WriteFile(Path("old.tif"), std::string(1000, 'x')));
    TIFFCloseURL(TIFFOpenURL(U16(FileURL("old.tif")), "wa"));
    EXPECT_EQ(lvtest::ReadFile(Path("old.tif")).size(), 8u);

    // A file libtiff cannot read: null, and the handle is released.
    ASSERT_TRUE(lvtest::WriteFile(Path("junk.tif"), "not a tiff at all"));
    EXPECT_EQ(TIFFOpenURL(U16(FileURL("junk.tif")), "r"), nullptr);
}

TEST_F(TiffFileSpaceTest, UnicodeNamesKeepTheirUrlAndAnEightBitCopy)
{
    FUnicodeStr url = FileURL("caf");
    url.Append(0x00E9);
    url += ".tif";
    TIFF* tif = TIFFOpenURL(url.GetUnicodeString(), "w");
    ASSERT_NE(tif, nullptr);
    TiffCloser closer(tif);
    EXPECT_TRUE(FUnicodeStr(TIFFFileUName(tif)) == url);
    const std::string name = TIFFFileAName(tif);
    EXPECT_EQ(name.substr(name.size() - 8), "caf?.tif");
}

TEST_F(TiffFileSpaceTest, SeekingNeverChangesTheFile)
{
    ForeignTiff fixture;
    ASSERT_TRUE(WriteForeignTiff(Path("seek.tif"), fixture));
    ASSERT_EQ(truncate(Path("seek.tif").c_str(), 1000), 0);
    auto seekOf = [](TIFF* tif) {
        return [tif](std::int64_t offset, int origin) {
            return TIFFGetSeekProc(tif)(TIFFClientdata(tif), static_cast<toff_t>(offset), origin);
        };
    };
    auto sizeOf = [](TIFF* tif) { return TIFFGetSizeProc(tif)(TIFFClientdata(tif)); };
    const toff_t failed = static_cast<toff_t>(-1);

    // Read only: past the end is refused and the position stays.
    {
        TIFF* tif = TIFFOpenURL(U16(FileURL("seek.tif")), "r");
        ASSERT_NE(tif, nullptr);
        TiffCloser closer(tif);
        auto seek = seekOf(tif);
        EXPECT_EQ(seek(0, SEEK_END), 1000u);
        EXPECT_EQ(seek(100, SEEK_END), failed);
        EXPECT_EQ(seek(10, SEEK_SET), 10u);
        EXPECT_EQ(seek(1200, SEEK_SET), failed);
        EXPECT_EQ(seek(995, SEEK_CUR), failed);
        EXPECT_EQ(seek(0, SEEK_CUR), 10u);
        EXPECT_EQ(seek(-5000, SEEK_CUR), failed);
        EXPECT_EQ(seek(5, 7), 10u); // unknown origin: nothing moves
        EXPECT_EQ(sizeOf(tif), 1000u);
    }
    EXPECT_EQ(lvtest::ReadFileBytes(Path("seek.tif")).size(), 1000u);

    // Written: the position may lie past the end, where nothing is read;
    // the file grows only when data are written there, the gap as zeros.
    {
        TIFF* tif = TIFFOpenURL(U16(FileURL("seek.tif")), "r+");
        ASSERT_NE(tif, nullptr);
        TiffCloser closer(tif);
        auto seek = seekOf(tif);
        EXPECT_EQ(seek(100, SEEK_END), 1100u);
        EXPECT_EQ(seek(50, SEEK_CUR), 1150u);
        EXPECT_EQ(sizeOf(tif), 1000u);
        unsigned char byte = 0x77;
        EXPECT_EQ(TIFFGetReadProc(tif)(TIFFClientdata(tif), &byte, 1), 0);
        EXPECT_EQ(seek(-200, SEEK_END), 800u);
        EXPECT_EQ(TIFFGetReadProc(tif)(TIFFClientdata(tif), &byte, 1), 1);
        EXPECT_EQ(seek(1200, SEEK_SET), 1200u);
        EXPECT_EQ(sizeOf(tif), 1000u);
        unsigned char data[2] = {0xAB, 0xCD};
        EXPECT_EQ(TIFFGetWriteProc(tif)(TIFFClientdata(tif), data, 2), 2);
        EXPECT_EQ(sizeOf(tif), 1202u);
        EXPECT_EQ(seek(0, SEEK_CUR), 1202u);
    }
    const Bytes file = lvtest::ReadFileBytes(Path("seek.tif"));
    ASSERT_EQ(file.size(), 1202u);
    EXPECT_EQ(Bytes(file.begin() + 1000, file.begin() + 1200), Bytes(200, 0));
    EXPECT_EQ(file[1200], 0xAB);
    EXPECT_EQ(file[1201], 0xCD);
}

TEST_F(TiffFileSpaceTest, FixUpAddsThePlaceToEveryOffsetOfTheBlockAndTheMakerNote)
{
    // Main IFD at 0: ASCII 20 at 200, UNDEFINED 4 inline, maker note at 300
    // (its IFD at 310: RATIONAL at 400, SHORT inline).
    std::vector<unsigned char> block = MakeBlock(600, 0,
                                                 {{0x9003, TIFF_ASCII, 20, 200},
                                                  {0x9000, TIFF_UNDEFINED, 4, 0x30323230},
                                                  {37500, TIFF_UNDEFINED, 200, 300}});
    block = MakeBlock(600, 310, {{1, TIFF_RATIONAL, 1, 400}, {2, TIFF_SHORT, 2, 0x00070009}}, Signed(block, 300));
    const std::vector<unsigned char> before = block;
    ASSERT_TRUE(FinalizeNestedIFDsOffsets(block.data(), 600, 0, 5000));
    EXPECT_EQ(EntryValue(block, 0, 0), 5200u);
    EXPECT_EQ(EntryValue(block, 0, 1), 0x30323230u);
    EXPECT_EQ(EntryValue(block, 0, 2), 5300u);
    EXPECT_EQ(EntryValue(block, 310, 0), 5400u);
    EXPECT_EQ(EntryValue(block, 310, 1), 0x00070009u);
    // Nothing else changes.
    int changed = 0;
    for (std::size_t i = 0; i < block.size(); ++i)
        changed += block[i] != before[i];
    EXPECT_EQ(changed, 6); // two bytes of each of the three changed values
}

TEST_F(TiffFileSpaceTest, FixUpRefusesBlocksThatReachOutsideThemselves)
{
    const std::uint32_t size = 400;
    struct Case
    {
        const char* what;
        std::vector<BlockEntry> entries;
        std::uint32_t amount;
    } cases[] = {
        {"data past the end", {{0x9003, TIFF_ASCII, 20, 390}}, 5000},
        {"maker note IFD past the end", {{37500, TIFF_UNDEFINED, 8, 392}}, 5000},
        {"counts overflow", {{1, TIFF_DOUBLE, 0x20000000, 8}}, 5000},
        {"the maker note points back at the main IFD", {{37500, TIFF_UNDEFINED, 20, 0xFFFFFFF6u}}, 5000},
        {"the result passes 32 bits", {{0x9003, TIFF_ASCII, 20, 100}}, 0xFFFFFF00u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> block = MakeBlock(size, 0, c.entries);
        if (c.entries.front().tag == 37500 && c.entries.front().value < size)
            block = Signed(block, c.entries.front().value);
        const std::vector<unsigned char> before = block;
        EXPECT_FALSE(FinalizeNestedIFDsOffsets(block.data(), size, 0, c.amount));
        EXPECT_EQ(block, before);
    }
    // An entry count that runs past the block, and a maker note whose IFD
    // names itself again.
    std::vector<unsigned char> block(30, 0);
    PutLE16(block, 0, 5);
    EXPECT_FALSE(FinalizeNestedIFDsOffsets(block.data(), 30, 0, 8));
    block = MakeBlock(100, 0, {{37500, TIFF_UNDEFINED, 40, 20}});
    block = MakeBlock(100, 30, {{37500, TIFF_UNDEFINED, 40, 20}}, Signed(block, 20));
    EXPECT_FALSE(FinalizeNestedIFDsOffsets(block.data(), 100, 0, 8));
}

TEST_F(TiffFileSpaceTest, FixUpFollowsTheInteropPointerAndLeavesAnotherMakersNoteAsBytes)
{
    // Main IFD at 0: another maker's note at 100 (whose bytes would not make
    // an IFD), the interoperability pointer to 200 (its IFD: ASCII 8 at 300).
    std::vector<unsigned char> block = MakeBlock(400, 0,
                                                 {{37500, TIFF_UNDEFINED, 40, 100},
                                                  {40965, TIFF_LONG, 1, 200}});
    std::memcpy(block.data() + 100, "OTHER\0\0\0\xff\xff\xff\xff", 12);
    block = MakeBlock(400, 200, {{2, TIFF_ASCII, 8, 300}}, block);
    const std::vector<unsigned char> note(block.begin() + 100, block.begin() + 140);
    ASSERT_TRUE(FinalizeNestedIFDsOffsets(block.data(), 400, 0, 5000));
    EXPECT_EQ(EntryValue(block, 0, 0), 5100u);
    EXPECT_EQ(EntryValue(block, 0, 1), 5200u);
    EXPECT_EQ(EntryValue(block, 200, 0), 5300u);
    EXPECT_EQ(std::vector<unsigned char>(block.begin() + 100, block.begin() + 140), note);
}

TEST_F(TiffFileSpaceTest, ExifBlockIsPlacedEvenAndPointedAtByALongEntry)
{
    // 19 bytes: the first copy ends at an odd offset, so the second is
    // placed one byte further.
    const std::vector<unsigned char> odd = MakeBlock(19, 0, {{0x8827, TIFF_SHORT, 1, 100}});
    std::vector<unsigned char> block = MakeBlock(64, 0, {{0x9003, TIFF_ASCII, 20, 30}});
    std::memcpy(&block[30], "2006:01:02 03:04:05", 20);
    {
        TIFF* tif = TIFFOpenURL(U16(FileURL("exif.tif")), "w");
        ASSERT_NE(tif, nullptr);
        TiffCloser closer(tif);
        SetGreyImage(tif, 16, 2);
        ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_EXIFIFD, static_cast<std::uint32_t>(odd.size()), odd.data()), 1);
        ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_EXIFIFD, static_cast<std::uint32_t>(block.size()), block.data()), 1);
        std::uint32_t count = 0;
        const void* copy = nullptr;
        ASSERT_EQ(TIFFGetExtraField(tif, TIFFTAG_EXIFIFD, &count, &copy), 1);
        EXPECT_EQ(std::vector<unsigned char>(static_cast<const unsigned char*>(copy),
                                             static_cast<const unsigned char*>(copy) + count),
                  block);
        ASSERT_TRUE(WriteGreyRows(tif, 16, 2));
        ASSERT_EQ(TIFFWriteDirectoryURL(tif), 1);
    }
    const RawEntry entry = FindRawEntry(Path("exif.tif"), TIFFTAG_EXIFIFD);
    ASSERT_TRUE(entry.found);
    EXPECT_EQ(entry.type, unsigned(TIFF_LONG));
    EXPECT_EQ(entry.count, 1u);
    EXPECT_EQ(entry.value, 8u + 19u + 1u);
    const std::string file = lvtest::ReadFile(Path("exif.tif"));
    ASSERT_GE(file.size(), entry.value + block.size());
    const auto* placed = reinterpret_cast<const unsigned char*>(file.data()) + entry.value;
    EXPECT_EQ(LE32(placed + 2 + 8), entry.value + 30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(placed + 30)), "2006:01:02 03:04:05");
    const std::string info = RunTool("tiffinfo " + Path("exif.tif") + " 2>&1").out;
    EXPECT_NE(info.find("EXIFIFDOffset: 0x1c"), std::string::npos) << info;
    EXPECT_NE(info.find("DateTimeOriginal: 2006:01:02 03:04:05"), std::string::npos) << info;
}

TEST_F(TiffFileSpaceTest, ExifLocationGivesTheBytesUpToTheEndAtMost65535)
{
    const std::vector<unsigned char> block = MakeBlock(40, 0, {{0x8827, TIFF_SHORT, 1, 100}});
    struct Case
    {
        std::uint32_t width, height;
    } cases[] = {{10, 10}, {1000, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.height);
        {
            TIFF* tif = TIFFOpenURL(U16(FileURL("loc.tif")), "w");
            ASSERT_NE(tif, nullptr);
            TiffCloser closer(tif);
            SetGreyImage(tif, c.width, c.height);
            ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_EXIFIFD, 40, block.data()), 1);
            ASSERT_TRUE(WriteGreyRows(tif, c.width, c.height));
            ASSERT_EQ(TIFFWriteDirectoryURL(tif), 1);
        }
        const std::uint64_t fileSize = lvtest::ReadFile(Path("loc.tif")).size();
        TIFF* tif = TIFFOpenURL(U16(FileURL("loc.tif")), "r");
        ASSERT_NE(tif, nullptr);
        TiffCloser closer(tif);
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
        ASSERT_EQ(TIFFGetExifLocation(tif, &offset, &size), 1);
        EXPECT_EQ(offset, 8u);
        EXPECT_EQ(size, std::min<std::uint64_t>(fileSize - offset, 65535));
        std::vector<unsigned char> read(40);
        ASSERT_EQ(TIFFReadFileBytes(tif, offset, read.data(), 40), 1);
        EXPECT_EQ(LE16(read.data()), 1u);
        EXPECT_EQ(TIFFReadFileBytes(tif, fileSize - 4, read.data(), 8), 0);
    }
    // No field, no location.
    ForeignTiff plain;
    ASSERT_TRUE(WriteForeignTiff(Path("plain.tif"), plain));
    TIFF* tif = TIFFOpenURL(U16(FileURL("plain.tif")), "r");
    ASSERT_NE(tif, nullptr);
    TiffCloser closer(tif);
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    EXPECT_EQ(TIFFGetExifLocation(tif, &offset, &size), 0);
}

TEST_F(TiffFileSpaceTest, ExtraFieldsRoundTripAndReplaceTheirCopies)
{
    const std::vector<std::uint32_t> words = {0x76657231, 76, 1, 0xDEADBEEF};
    const std::vector<unsigned char> first = MakeIccProfile(200);
    const std::vector<unsigned char> second = MakeIccProfile(300);
    const std::vector<unsigned char> resources(70000, 0x42); // beyond 16-bit counts
    {
        TIFF* tif = TIFFOpenURL(U16(FileURL("fields.tif")), "w");
        ASSERT_NE(tif, nullptr);
        TiffCloser closer(tif);
        SetGreyImage(tif, 4);
        ASSERT_EQ(TIFFSetExtraField(tif, kTiffTagBrenik, 4, words.data()), 1);
        ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_ICCPROFILE, 200, first.data()), 1);
        ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_ICCPROFILE, 300, second.data()), 1);
        ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_PHOTOSHOP, 70000, resources.data()), 1);
        ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_DOCUMENTNAME, 4, "abc"), 0);
        ASSERT_TRUE(WriteGreyRows(tif, 4, 1));
        ASSERT_EQ(TIFFWriteDirectoryURL(tif), 1);
    }
    TIFF* tif = TIFFOpenURL(U16(FileURL("fields.tif")), "r");
    ASSERT_NE(tif, nullptr);
    TiffCloser closer(tif);
    std::uint32_t count = 0;
    const void* data = nullptr;
    ASSERT_EQ(TIFFGetExtraField(tif, kTiffTagBrenik, &count, &data), 1);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(std::memcmp(data, words.data(), 16), 0);
    ASSERT_EQ(TIFFGetExtraField(tif, TIFFTAG_ICCPROFILE, &count, &data), 1);
    EXPECT_EQ(count, 300u);
    EXPECT_EQ(std::memcmp(data, second.data(), 300), 0);
    ASSERT_EQ(TIFFGetExtraField(tif, TIFFTAG_PHOTOSHOP, &count, &data), 1);
    EXPECT_EQ(count, 70000u);
    EXPECT_EQ(TIFFGetExtraField(tif, TIFFTAG_EXIFIFD, &count, &data), 0);
    EXPECT_EQ(FindRawEntry(Path("fields.tif"), kTiffTagBrenik).type, unsigned(TIFF_LONG));
}

TEST_F(TiffFileSpaceTest, ExtraFieldsAreFixedOnceRowsHaveBeenWritten)
{
    const std::vector<unsigned char> block = MakeBlock(40, 0, {{0x8827, TIFF_SHORT, 1, 100}});
    const std::uint32_t tags[] = {TIFFTAG_PHOTOSHOP, TIFFTAG_EXIFIFD, TIFFTAG_ICCPROFILE, kTiffTagBrenik};
    DebugCapture debug;
    TIFF* tif = TIFFOpenURL(U16(FileURL("late.tif")), "w");
    ASSERT_NE(tif, nullptr);
    TiffCloser closer(tif);
    SetGreyImage(tif, 4, 2);
    ASSERT_TRUE(WriteGreyRows(tif, 4, 1));
    for (const std::uint32_t tag : tags)
    {
        SCOPED_TRACE(tag);
        EXPECT_EQ(TIFFSetExtraField(tif, tag, 10, block.data()), 0);
    }
    EXPECT_NE(debug.Text().find("Cannot modify tag \"Exif\" while writing"), std::string::npos) << debug.Text();
    EXPECT_NE(std::string(TIFFLastErrorText(tif)).find("Cannot modify tag"), std::string::npos);
}

TEST_F(TiffFileSpaceTest, UpdatingAndAppendingKeepTheFile)
{
    ForeignTiff first;
    first.width = 6;
    ASSERT_TRUE(WriteForeignTiff(Path("keep.tif"), first));
    const std::string before = lvtest::ReadFile(Path("keep.tif"));
    TIFFCloseURL(TIFFOpenURL(U16(FileURL("keep.tif")), "r+"));
    EXPECT_EQ(lvtest::ReadFile(Path("keep.tif")), before);

    TIFF* tif = TIFFOpenURL(U16(FileURL("keep.tif")), "a");
    ASSERT_NE(tif, nullptr);
    SetGreyImage(tif, 9);
    ASSERT_TRUE(WriteGreyRows(tif, 9, 1));
    EXPECT_EQ(TIFFWriteDirectoryURL(tif), 1);
    TIFFCloseURL(tif);
    DirectTiff again(Path("keep.tif"));
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(again.Directories(), 2);
    EXPECT_EQ(again.Long(TIFFTAG_IMAGEWIDTH), 6);
    EXPECT_EQ(DirectTiff(Path("keep.tif"), 1).Long(TIFFTAG_IMAGEWIDTH), 9);
}

TEST_F(TiffFileSpaceTest, ExifBlockIsRefusedInAFileOfTheOtherByteOrder)
{
    ForeignTiff bigEndian;
    bigEndian.bigEndian = true;
    ASSERT_TRUE(WriteForeignTiff(Path("mm.tif"), bigEndian));
    const std::vector<unsigned char> block = MakeBlock(40, 0, {{0x8827, TIFF_SHORT, 1, 100}});
    DebugCapture debug;
    TIFF* tif = TIFFOpenURL(U16(FileURL("mm.tif")), "a");
    ASSERT_NE(tif, nullptr);
    TiffCloser closer(tif);
    SetGreyImage(tif, 4);
    EXPECT_EQ(TIFFSetExtraField(tif, TIFFTAG_EXIFIFD, 40, block.data()), 0);
    EXPECT_NE(debug.Text().find("other byte order"), std::string::npos) << debug.Text();
}

TEST_F(TiffFileSpaceTest, RemovingAFieldDropsIt)
{
    const std::vector<unsigned char> profile = MakeIccProfile(140);
    const std::vector<unsigned char> block = MakeBlock(40, 0, {{0x8827, TIFF_SHORT, 1, 100}});
    {
        TIFF* tif = TIFFOpenURL(U16(FileURL("drop.tif")), "w");
        ASSERT_NE(tif, nullptr);
        TiffCloser closer(tif);
        SetGreyImage(tif, 4);
        ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_ICCPROFILE, 140, profile.data()), 1);
        ASSERT_EQ(TIFFSetExtraField(tif, TIFFTAG_EXIFIFD, 40, block.data()), 1);
        EXPECT_EQ(TIFFSetExtraField(tif, TIFFTAG_ICCPROFILE, 140, nullptr), 1);
        EXPECT_EQ(TIFFSetExtraField(tif, TIFFTAG_EXIFIFD, 0, block.data()), 1);
        ASSERT_TRUE(WriteGreyRows(tif, 4, 1));
        ASSERT_EQ(TIFFWriteDirectoryURL(tif), 1);
    }
    EXPECT_FALSE(FindRawEntry(Path("drop.tif"), TIFFTAG_ICCPROFILE).found);
    EXPECT_FALSE(FindRawEntry(Path("drop.tif"), TIFFTAG_EXIFIFD).found);
}

TEST_F(TiffFileSpaceTest, MessagesGoToTheDebugPrintInTheirForm)
{
    DebugCapture debug;
    auto call = [](void (*handler)(const char*, const char*, va_list), const char* module, const char* format, ...) {
        va_list args;
        va_start(args, format);
        handler(module, format, args);
        va_end(args);
    };
    call(TIFFDebugErrorHandler, "Mod", "bad %d", 7);
    call(TIFFDebugErrorHandler, nullptr, "no module");
    call(TIFFDebugWarningHandler, "Mod", "odd %s", "tag");
    call(TIFFDebugWarningHandler, nullptr, "plain");
    EXPECT_EQ(debug.Text(), "Mod: bad 7.\nno module.\nMod: Warning, odd tag.\nWarning, plain.\n");

    // libtiff's own messages arrive there too, never on the console.
    const std::string before = debug.Text();
    TIFF* tif = TIFFOpenURL(U16(FileURL("m.tif")), "w");
    ASSERT_NE(tif, nullptr);
    TiffCloser closer(tif);
    EXPECT_EQ(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, 9), 0);
    EXPECT_GT(debug.Text().size(), before.size());
}

TEST_F(TiffFileSpaceTest, LongMessagesAreCut)
{
    DebugCapture debug;
    const std::string longText(5000, 'z');
    auto call = [](const char* format, ...) {
        va_list args;
        va_start(args, format);
        TIFFDebugErrorHandler(nullptr, format, args);
        va_end(args);
    };
    call("%s", longText.c_str());
    // Cut, never overrun: at most the 2047 characters of the message and
    // the ending.
    const std::string text = debug.Text();
    EXPECT_LE(text.size(), 2049u);
    EXPECT_EQ(text.substr(0, 2040), std::string(2040, 'z'));
}

TEST_F(TiffFileSpaceTest, FailedWritesAreNotReportedAsWritten)
{
    // /dev/full refuses the header: the open fails and says why.
    DebugCapture debug;
    FUnicodeStr full;
    ASSERT_TRUE(FFileSpace::ConvertNativeToURL(FUnicodeStr("/dev/full").GetUnicodeString(), full));
    EXPECT_EQ(TIFFOpenURL(full.GetUnicodeString(), "w"), nullptr);

    // A failing write inside libtiff is thrown afterwards with its error
    // number.
    const std::string path = Path("limit.tif");
    const FUnicodeStr url = FileURL("limit.tif");
    const int code = RunWithFileSizeLimit(64, [&url]() {
        TIFF* tif = TIFFOpenURL(url.GetUnicodeString(), "w");
        if (tif == nullptr)
            return 1;
        SetGreyImage(tif, 100);
        int result = 2;
        if (WriteGreyRows(tif, 100, 1) && TIFFWriteDirectoryURL(tif) == 0)
        {
            try
            {
                TIFFThrowWriteError(tif, "while writing");
            }
            catch (const FExceptionFileWriteErrno& e)
            {
                result = e.GetErrno() == EFBIG && std::string(e.Why()) == "while writing" ? 0 : 3;
            }
        }
        TIFFCloseURL(tif);
        return result;
    });
    EXPECT_EQ(code, 0);
}
