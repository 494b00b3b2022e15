// Raw-file reader: headers of every version, directories, section headers,
// cam-file blocks, property lists and malformed files. Fixtures come from
// K7RFixtureBuilder; M4 image decoding is tested in HuffmanM4Test.cpp.
#include "BrkbReaderTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>

#include "BrkbFormat.h"
#include "FBrkbImageReader.h"
#include "FBrkbImageReaderImpl.h"
#include "FIFile.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FJPEGLineWriter.h"
#include "Support/K7RByteWriter.h"
#include "Support/K7RDecodeCanvas.h"
#include "Support/K7RMemoryStorage.h"
#include "Support/K7RPixelPacker.h"
#include "Support/M4TestEncoder.h"

namespace lvtest
{
namespace
{
using B = K7RFixtureBuilder;
using namespace std::string_literals;

// std::mt19937 has an output sequence fixed by the C++ standard, so a seed names the same bytes on
// every platform and a failure can be repeated. The cast keeps the low 8 bits of each draw. Tests
// pass different seeds so that their blocks don't share contents.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// Sets only the length in a directory entry. The section's own bytes stay as they were built,
// which is how the tests make an entry disagree with the block it points at.
B::EntryOverrides LengthOverride(uint32_t length)
{
    B::EntryOverrides o;
    o.length = length;
    return o;
}

B::EntryOverrides EntryLengthOverride(uint32_t entryLength)
{
    B::EntryOverrides o;
    o.entryLength = entryLength;
    return o;
}

// The code is packed with its first character in the lowest byte: "IMA2" is 0x32414D49, or
// 843140425, the number that the reader's FindSection messages print.
uint32_t FourCC(const char* code)
{
    return K7RByteWriter::FourCCValue(code);
}

// An image section identified by its column count.
B::ImageSection Tagged(uint32_t columns, const char* entryType = "IMAG")
{
    // Format 0 stores three 16-bit samples per pixel, so a single row takes 6 bytes per column: 4
    // columns need 24 bytes. Row size and data length agree, which keeps the section well-formed
    // until a test overrides something.
    B::ImageSection s = B::Image(0, columns, 1, 3 * 2 * columns, std::vector<uint8_t>(6 * columns, 0));
    s.entryType = entryType;
    return s;
}

// Follows the reader's linked list from head to tail, so both the order and repeated keys survive
// into the vector. GetASCIIString loses characters outside ASCII: U+00E9 comes back as a question
// mark, so a test that cares about such a character has to look at the Unicode string as well.
std::vector<std::pair<std::string, std::string>> ReaderPairs(const FPropList& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const FPropPair* p = list.m_pPropPairs; p != nullptr; p = p->m_pNextPair)
        out.emplace_back(p->m_Key.GetASCIIString(), p->m_Value.GetASCIIString());
    return out;
}

// --- file header -------------------------------------------------------------

struct HeaderCase
{
    const char* name;
    uint32_t version;
    // Without a value the builder chooses the header length itself. A value is written into the
    // header, which the cases use only for major version 3.
    std::optional<uint32_t> headerLength;
    bool hasWhiteBalance;
    bool hasColorMode;
    // Number of extended slots the reader must report: 0 for a layout that has none, 32 otherwise.
    // The test derives its expected slot types and values from whether this is zero.
    unsigned extendedCount;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages. Without it the parameter would be shown as raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class BrkbHeaderTest : public BrkbFileTest, public ::testing::WithParamInterface<HeaderCase>
{
};

// One builder call sequence serves every version. Labels and slots are set even where the layout
// has no room for them, and the case then says what the reader must answer: a null label, or zero
// for the count, type and value of the slots. The image at the end proves that the directory can
// still be reached.
TEST_P(BrkbHeaderTest, ReportsTheFieldsOfItsLayout)
{
    const HeaderCase& c = GetParam();
    std::array<uint8_t, 16> uid{};
    // The sixteen bytes run from 0xC0 to 0xCF and all differ, so an ID read from a shifted offset
    // or in another byte order can't compare equal.
    for (size_t i = 0; i < uid.size(); ++i)
        uid[i] = static_cast<uint8_t>(0xC0 + i);
    B b;
    b.Version(c.version).UniqueId(uid).MarkBits(0x15).Size(640, 480).Rotation(270);
    if (c.headerLength)
        b.HeaderLength(*c.headerLength);
    b.WhiteBalance("Daylight").ColorMode("Vivid");
    // Slots 0 and 31 are the two ends of the 32-slot table. They differ in type and in value, so a
    // reader that mixed up the type and value arrays, or was off by one, would be noticed.
    b.ExtendedSlotFloat(0, 1, 0.5f).ExtendedSlot(31, 13, 0x01020304);
    b.AddImage(Tagged(4));
    auto reader = Open(b);

    EXPECT_EQ(std::memcmp(reader->GetUniqueID(), uid.data(), uid.size()), 0);
    EXPECT_EQ(reader->GetMarkBits(), 0x15u);
    EXPECT_EQ(reader->GetRotation(), 270u);
    EXPECT_EQ(reader->GetExpectedImageSize(), (FSize{640, 480}));
    if (c.hasWhiteBalance)
        EXPECT_STREQ(reader->GetWhiteBalance(), "Daylight");
    else
        EXPECT_EQ(reader->GetWhiteBalance(), nullptr);
    if (c.hasColorMode)
        EXPECT_STREQ(reader->GetColorMode(), "Vivid");
    else
        EXPECT_EQ(reader->GetColorMode(), nullptr);
    EXPECT_EQ(reader->GetExtendedDataCount(), c.extendedCount);
    // With slots present, slot 0 must return the bit pattern of 0.5f, which is 0x3F000000, because
    // the reader hands out raw 32-bit values and leaves their reading to the type. Without slots
    // the same calls must answer 0.
    const bool slots = c.extendedCount != 0;
    EXPECT_EQ(reader->GetExtendedDataType(0), slots ? 1u : 0u);
    EXPECT_EQ(reader->GetExtendedData(0), slots ? B::FloatBits(0.5f) : 0u);
    EXPECT_EQ(reader->GetExtendedDataType(31), slots ? 13u : 0u);
    EXPECT_EQ(reader->GetExtendedData(31), slots ? 0x01020304u : 0u);
    // Slot 1 exists in most layouts but was not filled in; slot 32 lies one past the end of the
    // table. Both answer 0, so a caller can't tell an unused slot from an index out of range
    // without GetExtendedDataCount.
    EXPECT_EQ(reader->GetExtendedDataType(1), 0u);
    EXPECT_EQ(reader->GetExtendedDataType(32), 0u);
    EXPECT_EQ(reader->GetExtendedData(32), 0u);
    // The directory is found through the trailer of the version.
    EXPECT_EQ(reader->CountImageSections(), 1u);
}

// The optional fields grow with the layout: 2.0 has none, 2.2 and 1.0 have the white balance and
// the slots, 2.3 and major 3 add the colour mode. 0x00030005 is minor version 5 of major 3 and
// must be accepted, while the malformed cases below show 1.1 and 4.0 being refused. The 300-byte
// header exceeds the 272 bytes that major 3 demands.
INSTANTIATE_TEST_SUITE_P(
    Versions, BrkbHeaderTest,
    ::testing::Values(HeaderCase{"v2_0", B::kVersion2_0, std::nullopt, false, false, 0},
                      HeaderCase{"v2_2", B::kVersion2_2, std::nullopt, true, false, 32},
                      HeaderCase{"v2_3", B::kVersion2_3, std::nullopt, true, true, 32},
                      HeaderCase{"v1_0", B::kVersion1_0, std::nullopt, true, false, 32},
                      HeaderCase{"v3_0", B::kVersion3_0, std::nullopt, true, true, 32},
                      HeaderCase{"v3_0_longHeader", B::kVersion3_0, 300u, true, true, 32},
                      HeaderCase{"v3_5", 0x00030005u, std::nullopt, true, true, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// A label that fills all 32 characters leaves no room for a terminator in its field. std::string
// built from a char pointer reads up to the first zero byte, so the result has 32 characters only
// if the reader supplies the terminator itself. Version 3.0 is used because its layout has both
// labels.
TEST_F(BrkbFileTest, LabelsOfThirtyTwoCharactersAreDeliveredTerminated)
{
    B::Label32 full;
    full.fill('W');
    B::Label32 mode;
    mode.fill('M');
    B b;
    b.Version(B::kVersion3_0).WhiteBalance(full).ColorMode(mode).ExtendedSlot(0, 1, 0xFFFFFFFF);
    auto reader = Open(b);
    EXPECT_EQ(std::string(reader->GetWhiteBalance()), std::string(32, 'W'));
    EXPECT_EQ(std::string(reader->GetColorMode()), std::string(32, 'M'));
}

TEST_F(BrkbFileTest, MissingFileIsNotFoundWithItsURLAsMessage)
{
    // An empty file is written only to obtain a URL in a usable folder. The suffix then makes a
    // name next to it that does not exist, so the failure comes from the missing file and not from
    // a bad path.
    const FUnicodeStr url = Write({});
    FUnicodeStr missing = url;
    missing += "-gone";
    try
    {
        FBrkbImageReader reader(missing.GetUnicodeString());
        // FAIL records the failure and returns from the test body; it does not throw, so the catch
        // clause below can't swallow it.
        FAIL() << "opened a missing file";
    }
    catch (const FExceptionFileNotFound& e)
    {
        EXPECT_STREQ(e.Why(), missing.GetASCIIString());
    }
}

// The two texts of the exception have separate roles: What is the fixed description of the error
// class, Why carries the detail, here the URL of the file being opened.
TEST_F(BrkbFileTest, ConstructorFailuresCarryTheURL)
{
    const FUnicodeStr url = Write(B().Signature("BRKx").Build());
    try
    {
        FBrkbImageReader reader(url.GetUnicodeString());
        FAIL() << "opened a file of another signature";
    }
    catch (const FExceptionNotABrkb& e)
    {
        EXPECT_STREQ(e.Why(), url.GetASCIIString());
        EXPECT_STREQ(e.What(), "This file is not a brkb");
    }
}

// --- directories -------------------------------------------------------------

class BrkbDirectoryTest : public BrkbFileTest, public ::testing::WithParamInterface<uint32_t>
{
};

// Two orders combine here. Directories are read depth first, so nested entries come before those
// of the parent, whatever the order in which the builder added them. Images are then numbered by
// entry type, all IMAG sections before the first IMA2. Cam-file blocks follow the directory order
// alone.
TEST_P(BrkbDirectoryTest, NestedDirectoriesComeFirstAndImagesAreNumberedImagThenIma2)
{
    B b;
    b.Version(GetParam());
    b.AddImage(Tagged(1));                 // top, IMAG
    const B::DirId nested = b.AddNestedDirectory();
    b.AddImage(Tagged(2), nested);         // nested, IMAG
    b.AddImage(Tagged(3, "IMA2"));         // top, IMA2
    b.AddImage(Tagged(4));                 // top, IMAG
    // A section of an unknown type has to be passed over: it may neither disturb the numbering nor
    // count as an image or a cam-file block.
    b.AddRawSection({"XTRA", std::vector<uint8_t>(8, 1)});
    b.AddCamFile(B::PlainCamFile({1, 2, 3}), nested);
    b.AddCamFile(B::PlainCamFile({4, 5}));
    auto reader = Open(b);

    ASSERT_EQ(reader->CountImageSections(), 4u);
    // The column counts identify the images. Read order is nested 2, then top 1, 3, 4; taking IMAG
    // first gives 2, 1, 4 and leaves the IMA2 section 3 for the last place.
    const int expectedColumns[] = {2, 1, 4, 3};
    for (unsigned n = 0; n < 4; ++n)
    {
        FSize size;
        // The out parameters start with values that the test does not expect, so a call that
        // returned without writing them would fail the comparisons.
        FPixmap::Type type = 0;
        BrkbImageType imageType = 9;
        reader->GetImageDimensions(n, size, type, imageType);
        EXPECT_EQ(size.m_h, expectedColumns[n]) << "image " << n;
        EXPECT_EQ(type, FPixelClass48RGB::Type());
        EXPECT_EQ(imageType, 0u);
    }
    // Image number 4 is turned into a position within a type before the lookup fails. Three IMAG
    // sections use up the numbers 0 to 2, so 4 becomes index 1 among the IMA2 sections, of which
    // only index 0 exists. The message therefore names IMA2 and 1, not the 4 that the caller
    // passed.
    try
    {
        FSize size;
        FPixmap::Type type;
        BrkbImageType imageType;
        reader->GetImageDimensions(4, size, type, imageType);
        FAIL() << "image 4 exists";
    }
    catch (const FExceptionIndexOutOfRange& e)
    {
        EXPECT_EQ(std::string(e.Why()),
                  "FBrkbImageReaderImpl::FindSection type " + std::to_string(FourCC("IMA2")) + " index 1");
    }

    ASSERT_EQ(reader->CountCamFileSections(), 2u);
    // The nested block holds 3 bytes and the top one 2, so the reported size alone tells which
    // block was found.
    unsigned size = 0;
    BrkbCamFileType type = BRKB_CAMFILE_CAMB_ENCRYPTED;
    reader->GetCamFileInfo(0, size, type);
    EXPECT_EQ(size, 3u); // the nested block comes first
    reader->GetCamFileInfo(1, size, type);
    EXPECT_EQ(size, 2u);
    EXPECT_THROW(reader->GetCamFileInfo(2, size, type), FExceptionIndexOutOfRange);
    // The reader stays usable after a section exception.
    reader->GetCamFileInfo(0, size, type);
    EXPECT_EQ(size, 3u);
}

INSTANTIATE_TEST_SUITE_P(Versions, BrkbDirectoryTest,
                         ::testing::Values(B::kVersion2_0, B::kVersion2_3, B::kVersion1_0, B::kVersion3_0));

// Major-3 directories state the length of their head and of each entry, and the reader has to step
// by these lengths instead of by the size of its own structures. Against the minimum of 16 and 20
// bytes, the head has 12 bytes more, the first entry 12 more and the second 4 more.
TEST_F(BrkbFileTest, DirectoriesOfMajor3SkipExtraHeadAndEntryBytes)
{
    B b;
    b.Version(B::kVersion3_0);
    B::DirectoryOptions& top = b.Directory(B::kTopDirectory);
    top.headLength = 28;
    top.entryLength = 32;
    b.AddImage(Tagged(7));
    const B::EntryRef second = b.AddImage(Tagged(8, "IMA2"));
    // Giving the second entry a length different from the first shows that the length is taken
    // from each entry in turn. Finding 8 columns in image 1 means that the step over the first
    // entry landed correctly.
    b.OverrideEntry(second, EntryLengthOverride(24));
    auto reader = Open(b);
    ASSERT_EQ(reader->CountImageSections(), 2u);
    EXPECT_EQ(reader->GetImagePixelFormat(1), 0);
    FSize size;
    FPixmap::Type type;
    BrkbImageType imageType;
    reader->GetImageDimensions(1, size, type, imageType);
    EXPECT_EQ(size.m_h, 8);
}

// The layout of a directory is chosen by the version in the directory itself, not by that of the
// file: a 2.0 directory sits inside a 3.0 file here. Reading it with major-3 entries would
// misplace every field. It is nested, so its image is number 0.
TEST_F(BrkbFileTest, MixedDirectoryVersionsReadEachInItsOwnLayout)
{
    B b;
    b.Version(B::kVersion3_0);
    B::DirectoryOptions old;
    old.version = B::kVersion2_0;
    const B::DirId nested = b.AddNestedDirectory(B::kTopDirectory, old);
    b.AddImage(Tagged(5), nested);
    b.AddImage(Tagged(6));
    auto reader = Open(b);
    ASSERT_EQ(reader->CountImageSections(), 2u);
    FSize size;
    FPixmap::Type type;
    BrkbImageType imageType;
    reader->GetImageDimensions(0, size, type, imageType);
    EXPECT_EQ(size.m_h, 5);
}

// --- image section headers ----------------------------------------------------

TEST_F(BrkbFileTest, PixelFormatsGiveTheirPixmapTypeAndSize)
{
    struct Expect
    {
        FPixmap::Type type;
        // Output pixels produced per stored column and per stored row. The size that the reader
        // reports is the header's size multiplied by these two.
        int cf, rf;
    };
    // This table is written out separately from the reader's, so a change there has to be repeated
    // here on purpose. Formats 7, 10, 15, 19, 23, 31 and 32 fall to the default: type 0, meaning
    // that no pixmap type exists, with the size still reported unscaled.
    auto expected = [](uint32_t f) -> Expect {
        switch (f)
        {
        case 0: case 2: case 4: case 12: case 13: case 21: case 24: case 26: case 27: case 28: return {15, 1, 1};
        case 14: case 16: case 25: return {15, 2, 2};
        case 20: case 22: return {15, 1, 2};
        case 17: return {3, 2, 2};
        case 8: case 9: return {3, 1, 1};
        case 1: return {10, 1, 1};
        case 3: case 11: case 18: return {7, 1, 1};
        case 5: case 6: case 29: case 30: return {16, 1, 1};
        default: return {0, 1, 1};
        }
    };
    B b;
    // The images carry no data and a row size of 0, so the dimensions must come from the section
    // header alone. All of them sit in one directory, which makes the image number equal to the
    // format number. Format 32 lies beyond the highest format with a pixmap type, 30.
    for (uint32_t f = 0; f <= 32; ++f)
        b.AddImage(B::Image(f, 5, 3, 0, {}, f % 4));
    auto reader = Open(b);
    ASSERT_EQ(reader->CountImageSections(), 33u);
    for (uint32_t f = 0; f <= 32; ++f)
    {
        FSize size;
        // Neither -1 nor 99 is an expected result, so an out parameter left unwritten shows up for
        // every format, including those whose type is 0.
        FPixmap::Type type = -1;
        BrkbImageType imageType = 99;
        reader->GetImageDimensions(f, size, type, imageType);
        const Expect e = expected(f);
        EXPECT_EQ(type, e.type) << "format " << f;
        // The stored size is 5 x 3: format 14 must report 10 x 6, format 20 must report 5 x 6 and
        // format 0 the size itself. Width and height differ so that swapped factors can't go
        // unseen.
        EXPECT_EQ(size, (FSize{5 * e.cf, 3 * e.rf})) << "format " << f;
        EXPECT_EQ(imageType, f % 4);
        EXPECT_EQ(reader->GetImagePixelFormat(f), static_cast<int>(f));
        EXPECT_EQ(FBrkbImageReaderImpl::MapToFPixmapType(f), e.type);
    }
}

struct SectionHeaderCase
{
    const char* name;
    uint32_t version;
    std::optional<uint32_t> headerLength;
    // Bytes from the start of the section to its first data byte. The test expects the same number
    // in the header structure that the reader fills in.
    uint32_t expectedHeader;
};

void PrintTo(const SectionHeaderCase& c, std::ostream* os) { *os << c.name; }

class BrkbSectionHeaderTest : public BrkbFileTest, public ::testing::WithParamInterface<SectionHeaderCase>
{
protected:
    // A reader's private state on a file, directory read.
    std::unique_ptr<FBrkbImageReaderImpl> OpenImpl(const std::vector<uint8_t>& bytes)
    {
        const FUnicodeStr url = Write(bytes);
        auto impl = std::make_unique<FBrkbImageReaderImpl>();
        // Opening reads the file header only; faults in a directory surface at the first request
        // that needs it, as the malformed cases show. These tests call the private methods
        // directly, so the directory has to be read here before GetEntry or FindImageSection can
        // find anything.
        impl->Open(url.GetUnicodeString());
        impl->ReadDirectory(0);
        return impl;
    }
};

// ReadImageSectionHeader does three things that the decoders build on: it fills one structure for
// all versions, reports the section's length less its header, and leaves the file positioned on
// the first data byte.
TEST_P(BrkbSectionHeaderTest, ImageDataStartsAfterTheHeaderAndExcludesIt)
{
    const SectionHeaderCase& c = GetParam();
    B b;
    b.Version(c.version);
    // The 100 bytes of data are far fewer than 480 rows of 3840 bytes. Reading the header must not
    // object, since it reports how much data there is and leaves it to others to judge whether
    // that is enough.
    B::ImageSection s = B::Image(29, 640, 480, 3840, std::vector<uint8_t>(100, 7), 3);
    s.headerLength = c.headerLength;
    b.AddImage(s);
    // The builder's map gives the place where each block ended up in the file, so the expected
    // position is computed from the real layout and not from a constant.
    B::FileMap map;
    const std::vector<uint8_t> bytes = b.Build(&map);
    auto impl = OpenImpl(bytes);

    BRKbImageHeader3 h;
    unsigned dataSize = 0;
    impl->ReadImageSectionHeader(impl->GetEntry(impl->FindImageSection(0)), h, dataSize);
    EXPECT_EQ(dataSize, 100u);
    EXPECT_EQ(impl->m_pFile->Tell(), map.blockOffsets[0] + c.expectedHeader);
    EXPECT_EQ(h.m_iHeaderLength, c.expectedHeader);
    EXPECT_EQ(h.m_iPixelFormat, 29u);
    EXPECT_EQ(h.m_iColumns, 640u);
    EXPECT_EQ(h.m_iRows, 480u);
    EXPECT_EQ(h.m_iRowSize, 3840u);
    EXPECT_EQ(h.m_iImageType, 3u);
    try
    {
        // The file has one entry, at position 0. Position 1 is refused by the list with its own
        // exception type, different from the index exception that the public calls raise for a
        // missing section.
        impl->GetEntry(1);
        FAIL() << "read a list position beyond the last entry";
    }
    catch (const FArrayException& e)
    {
        EXPECT_STREQ(e.Why(), "Index out of range.");
    }
}

// Checks how the words of a cam-file header reach the common structure. Major 3 stores two
// separate words and they arrive unchanged. The older header has a single data word, and where
// that goes depends on the type of the block.
TEST_P(BrkbSectionHeaderTest, CamFileHeadersKeepTheirWords)
{
    const SectionHeaderCase& c = GetParam();
    const bool major3 = B::IsMajor3(c.version);
    B b;
    b.Version(c.version);
    B::CamFileSection m4 = B::PlainCamFile(std::vector<uint8_t>(60, 1), 4);
    m4.dataWord = 55;
    m4.word12 = 0x1234;
    m4.word16 = 0x5678;
    // The long case extends the cam-file header by as many bytes as the image header.
    m4.headerLength = c.headerLength ? std::optional<uint32_t>(*c.headerLength - 12) : std::nullopt;
    b.AddCamFile(m4);
    B::CamFileSection plain = B::PlainCamFile(std::vector<uint8_t>(20, 1), 1);
    plain.dataWord = 66;
    b.AddCamFile(plain);
    B::FileMap map;
    auto impl = OpenImpl(b.Build(&map));

    // Three outcomes: 16 bytes for versions before 3, 24 for a plain major-3 header and 32 for the
    // extended one.
    const uint32_t headerBytes = major3 ? (c.headerLength ? *c.headerLength - 12 : 24) : 16;
    BRKbCamfileHeader3 h;
    unsigned dataSize = 0;
    impl->ReadCamfileSectionHeader(impl->GetEntry(impl->FindSection(FourCC("CAMF"), 0)), h, dataSize);
    EXPECT_EQ(dataSize, 60u);
    EXPECT_EQ(impl->m_pFile->Tell(), map.blockOffsets[0] + headerBytes);
    EXPECT_EQ(h.m_iHeaderLength, headerBytes);
    EXPECT_EQ(h.m_iCamfileType, 4u);
    EXPECT_EQ(h.m_iReserved1, major3 ? 0x1234u : 0u);
    // In an old header of type 4 the data word, 55, lands in m_iReserved2, where the M4 decoding
    // looks for the block's meaningful length. The structure's other word has no counterpart in
    // the file and must be 0, not left over from something else.
    EXPECT_EQ(h.m_iReserved2, major3 ? 0x5678u : 55u);
    impl->ReadCamfileSectionHeader(impl->GetEntry(impl->FindSection(FourCC("CAMF"), 1)), h, dataSize);
    EXPECT_EQ(dataSize, 20u);
    // For a type 1 block the old header's data word has no such use, so the 66 is dropped and 0
    // delivered. The same structure was filled by the call before, which shows that the earlier
    // value doesn't linger.
    EXPECT_EQ(h.m_iReserved2, 0u);
}

// Image headers take 28 bytes before version 3 and at least 36 from then on. The 44-byte case adds
// 8 unknown bytes that the reader must skip and must not count as data.
INSTANTIATE_TEST_SUITE_P(Layouts, BrkbSectionHeaderTest,
                         ::testing::Values(SectionHeaderCase{"v2_0", B::kVersion2_0, std::nullopt, 28},
                                           SectionHeaderCase{"v1_0", B::kVersion1_0, std::nullopt, 28},
                                           SectionHeaderCase{"v3_0", B::kVersion3_0, std::nullopt, 36},
                                           SectionHeaderCase{"v3_0_long", B::kVersion3_0, 44u, 44}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pixmap that doesn't fit must be refused with a clear message before any pixel is written. The
// three images stand for an M4 image, a format whose output is larger than its header says, and a
// format that can't be delivered at all.
TEST_F(BrkbFileTest, GetImageChecksThePixmapBeforeDecoding)
{
    B b;
    b.AddImage(B::M4Image(4, 3, std::vector<uint16_t>(36, 100)));
    b.AddImage(B::Image(14, 4, 3, 48, std::vector<uint8_t>(144, 0)));
    b.AddImage(B::Image(7, 4, 3, 48, std::vector<uint8_t>(144, 0)));
    auto reader = Open(b);

    // Room for 8 x 6 pixels of 6 bytes, 288 in all, so the largest pixmap of the cases, 8 x 5,
    // stays inside it. The pixmaps only borrow this memory, which therefore has to outlive them.
    std::vector<uint8_t> buffer(8 * 6 * 6);
    struct Case
    {
        unsigned image;
        // A factory instead of a pixmap, because the cases need different template types and
        // FPixmap is their common base. It is called once per case, inside the loop.
        std::function<std::unique_ptr<FPixmap>()> pixmap;
        const char* message;
    } cases[] = {
        {0, [&] { return std::make_unique<FPixmapTemplate<FPixelClass48SRGB>>(buffer.data(), 3, 3, 0); },
         "GetImage() : pixmap too small to receive image"},
        {0, [&] { return std::make_unique<FPixmapTemplate<FPixelClass48SRGB>>(buffer.data(), 4, 2, 0); },
         "GetImage() : pixmap too small to receive image"},
        {0, [&] { return std::make_unique<FPixmapTemplate<FPixelClass48RGB>>(buffer.data(), 4, 3, 0); },
         "GetImage() : pixmap has incompatible pixel type"},
        // Format 14 spreads each stored sample over 2 x 2 pixels: a pixmap of
        // the header's size cannot hold it.
        {1, [&] { return std::make_unique<FPixmapTemplate<FPixelClass48RGB>>(buffer.data(), 4, 3, 0); },
         "GetImage() : pixmap too small to receive image"},
        {1, [&] { return std::make_unique<FPixmapTemplate<FPixelClass48RGB>>(buffer.data(), 8, 5, 0); },
         "GetImage() : pixmap too small to receive image"},
        // Format 7 has no pixmap type at all.
        {2, [&] { return std::make_unique<FPixmapTemplate<FPixelClass48RGB>>(buffer.data(), 4, 3, 0); },
         "GetImage() : pixmap has incompatible pixel type"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<FPixmap> pixmap = c.pixmap();
        try
        {
            reader->GetImage(c.image, *pixmap, nullptr, nullptr);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would end the
            // test at the first one.
            ADD_FAILURE() << "accepted: " << c.message;
        }
        catch (const FExceptionBrkbReader& e)
        {
            EXPECT_STREQ(e.Why(), c.message);
        }
    }
}

// --- cam-file blocks --------------------------------------------------------------

class BrkbCamFileTest : public BrkbFileTest, public ::testing::WithParamInterface<uint32_t>
{
};

// Blocks that need no decoding are copied as they are. The type is passed on as a number even when
// it has no meaning to the reader, such as 9, and a buffer smaller than the block receives its
// beginning, with the returned count telling how much was written.
TEST_P(BrkbCamFileTest, PlainBlocksKeepTheirTypeAndCutAtTheBuffer)
{
    const std::vector<uint8_t> data = RandomBytes(300, 1);
    B b;
    b.Version(GetParam());
    b.AddCamFile(B::PlainCamFile(data, 1));
    b.AddCamFile(B::PlainCamFile(data, 0));
    b.AddCamFile(B::PlainCamFile(data, 9));
    auto reader = Open(b);

    const unsigned types[] = {1, 0, 9};
    for (unsigned n = 0; n < 3; ++n)
    {
        unsigned size = 0;
        BrkbCamFileType type = BRKB_CAMFILE_CAMB_ENCRYPTED;
        reader->GetCamFileInfo(n, size, type);
        EXPECT_EQ(size, 300u);
        EXPECT_EQ(static_cast<unsigned>(type), types[n]);
    }
    for (unsigned bufferSize : {300u, 100u, 1u, 0u})
    {
        // The 16 bytes behind the offered size keep their fill value if the reader respects the
        // limit. Size 0 is a valid request: nothing is written and 0 is returned.
        std::vector<uint8_t> buffer(bufferSize + 16, 0xAB);
        EXPECT_EQ(reader->GetCamFile(0, buffer.data(), bufferSize, nullptr, nullptr), bufferSize);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + bufferSize, data.begin()));
        EXPECT_EQ(std::count(buffer.begin() + bufferSize, buffer.end(), 0xAB), 16) << "wrote beyond the buffer";
    }
}

// A scrambled block has a small header of its own in front of its contents. The reported size of
// 1000 leaves that header out and the type is given as BRKB_CAMFILE_CAMB, because callers receive
// the plain bytes and should not see that the block was stored differently.
TEST_P(BrkbCamFileTest, ScrambledBlocksAreDeliveredUnscrambled)
{
    const std::vector<uint8_t> plain = RandomBytes(1000, 2);
    B b;
    b.Version(GetParam());
    b.AddCamFile(B::ScrambledCamFile(plain, 0xDEADBEEF));
    // The inner header has its own version, here 1.5. A higher minor number is accepted, while
    // major version 2 is refused in the malformed cases.
    b.AddCamFile(B::ScrambledCamFile(plain, 7, 0x00010005));
    auto reader = Open(b);

    for (unsigned n = 0; n < 2; ++n)
    {
        unsigned size = 0;
        BrkbCamFileType type = BRKB_CAMFILE_CAMB_ENCRYPTED;
        reader->GetCamFileInfo(n, size, type);
        EXPECT_EQ(size, 1000u);
        EXPECT_EQ(type, BRKB_CAMFILE_CAMB);
        std::vector<uint8_t> buffer(1000);
        EXPECT_EQ(reader->GetCamFile(n, buffer.data(), 1000, nullptr, nullptr), 1000u);
        EXPECT_EQ(buffer, plain);
    }
    // A short request must still undo the scrambling from the start of the block, so the first 10
    // bytes equal those of the full read.
    std::vector<uint8_t> part(10);
    EXPECT_EQ(reader->GetCamFile(0, part.data(), 10, nullptr, nullptr), 10u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), plain.begin()));
}

// M4 blocks are compressed, so their size comes from the dimensions in the block and not from the
// section's length. GetCamFileInfo has to work it out without decoding, and GetCamFile must then
// return exactly that many bytes.
TEST_P(BrkbCamFileTest, M4BlocksDecodeToTheirPackedSamples)
{
    const M4TestEncoder::CamFileBlock block = M4TestEncoder::EncodeCamFile(RandomBytes(1500, 3), 64);
    B b;
    b.Version(GetParam());
    b.AddCamFile(B::M4CamFile(block));
    auto reader = Open(b);

    unsigned size = 0;
    BrkbCamFileType type = BRKB_CAMFILE_CAMB_ENCRYPTED;
    reader->GetCamFileInfo(0, size, type);
    EXPECT_EQ(size, block.decodedSize);
    EXPECT_EQ(type, BRKB_CAMFILE_CAMB);
    std::vector<uint8_t> buffer(size + 8, 0xCD);
    double progress = -1;
    EXPECT_EQ(reader->GetCamFile(0, buffer.data(), size, &progress, nullptr), size);
    EXPECT_TRUE(std::equal(block.expected.begin(), block.expected.end(), buffer.begin()));
    EXPECT_EQ(std::count(buffer.begin() + size, buffer.end(), 0xCD), 8);
    EXPECT_DOUBLE_EQ(progress, 1.0);

    // A smaller buffer receives the start of the block and nothing beyond.
    std::vector<uint8_t> small(100 + 8, 0xCD);
    // Rows of 64 samples at 12 bits take 96 bytes, so a limit of 100 falls 4 bytes into the second
    // row. The decoder has to stop in the middle of a row, not at the next row's end.
    EXPECT_EQ(reader->GetCamFile(0, small.data(), 100, nullptr, nullptr), 100u);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 100, block.expected.begin()));
    EXPECT_EQ(std::count(small.begin() + 100, small.end(), 0xCD), 8);
}

INSTANTIATE_TEST_SUITE_P(Versions, BrkbCamFileTest, ::testing::Values(B::kVersion2_3, B::kVersion1_0, B::kVersion3_0));

// The meaningful length of an M4 block tells where its real contents end. The reader zeroes what
// follows, but only in whole 32-bit words counted from that length, so up to 3 decoded bytes can
// remain at the end. The test pins this down because callers see those bytes.
TEST_F(BrkbFileTest, M4CamFileClearsTheBytesBeyondItsMeaningfulLengthInWords)
{
    // 6 x 3 samples decode to 27 bytes; a meaningful length of 10 clears
    // the four words at 10..25 and keeps byte 26.
    std::vector<uint16_t> samples(18);
    // The largest value is 37 + 229 x 17 = 3930, which still fits the 12 bits of a sample, so
    // packing loses nothing.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(37 + 229 * i);
    B::CamFileSection s = B::PlainCamFile(M4TestEncoder::EncodeCamFileSamples(samples, 6, 3), 4);
    // In a header before version 3 the data word carries the meaningful length of a type 4 block.
    s.dataWord = 10;
    B b;
    b.AddCamFile(s);
    auto reader = Open(b);

    unsigned size = 0;
    BrkbCamFileType type;
    reader->GetCamFileInfo(0, size, type);
    ASSERT_EQ(size, 27u);
    std::vector<uint8_t> expected = M4TestEncoder::PackSamples(samples);
    ASSERT_EQ(expected.size(), 27u);
    // 27 - 10 = 17 bytes follow the meaningful length. They hold 4 whole words, 16 bytes, so
    // positions 10 to 25 become zero and position 26 is left over.
    std::fill(expected.begin() + 10, expected.begin() + 26, 0);
    std::vector<uint8_t> buffer(27, 0x55);
    EXPECT_EQ(reader->GetCamFile(0, buffer.data(), 27, nullptr, nullptr), 27u);
    EXPECT_EQ(buffer, expected);
    // Makes sure the test can tell the difference: if the last decoded byte happened to be 0,
    // keeping it and clearing it would look alike.
    EXPECT_NE(buffer[26], 0);
}

// Five samples need 60 bits, which is not a whole number of bytes, and the size is rounded down.
// The decoder must neither write the half byte that is left nor let the clearing of words run past
// the 7 bytes.
TEST_F(BrkbFileTest, M4CamFileWithAnOddSampleCountWritesNoByteBeyondItsSize)
{
    // 5 samples: 5 x 12 / 8 = 7 bytes; the last sample's low bits are dropped.
    const std::vector<uint16_t> samples = {0xABC, 0x123, 0xFFF, 0x000, 0x987};
    const std::vector<uint8_t> data = M4TestEncoder::EncodeCamFileSamples(samples, 5, 1);
    struct
    {
        uint32_t meaningful;
        // Half-open range of the decoded bytes expected to be zero; equal ends mean that nothing
        // is cleared. The number of words is (7 - meaningful) / 4 rounded down, so a length of 3
        // clears bytes 3 to 6 and a length of 0 clears bytes 0 to 3.
        size_t clearedFrom, clearedTo;
    } cases[] = {
        {1000, 0, 0}, // beyond the size: nothing cleared
        {7, 0, 0},
        {4, 0, 0},    // 3 bytes short of the size: less than a word
        {3, 3, 7},    // one word
        {0, 0, 4},    // one word; the bytes after it keep what was decoded
    };
    B b;
    for (const auto& c : cases)
    {
        B::CamFileSection s = B::PlainCamFile(data, 4);
        s.dataWord = c.meaningful;
        b.AddCamFile(s);
    }
    auto reader = Open(b);
    for (unsigned n = 0; n < std::size(cases); ++n)
    {
        SCOPED_TRACE(cases[n].meaningful);
        unsigned size = 0;
        BrkbCamFileType type;
        reader->GetCamFileInfo(n, size, type);
        ASSERT_EQ(size, 7u);
        std::vector<uint8_t> buffer(7 + 4, 0x77);
        EXPECT_EQ(reader->GetCamFile(n, buffer.data(), 7, nullptr, nullptr), 7u);
        std::vector<uint8_t> expected = M4TestEncoder::PackSamples(samples);
        std::fill(expected.begin() + cases[n].clearedFrom, expected.begin() + cases[n].clearedTo, 0);
        // Extending the expected bytes with the fill value brings the 4 guard bytes into the same
        // comparison as the decoded ones.
        expected.resize(11, 0x77);
        EXPECT_EQ(buffer, expected);
    }
}

TEST_F(BrkbFileTest, M4CamFileRowsLongerThanTheReadBufferDecode)
{
    // Noisy samples take up to 21 bits each: a row of 2000 is about 4 KB,
    // four times the cam-file read buffer.
    std::mt19937 rng(4);
    std::vector<uint16_t> samples(2000 * 3);
    // Unrelated neighbouring samples give large differences and so long codes, which is what makes
    // a row outgrow the buffer. The remainder keeps each sample within 12 bits.
    for (uint16_t& s : samples)
        s = static_cast<uint16_t>(rng() % 4096);
    B b;
    b.AddCamFile(B::PlainCamFile(M4TestEncoder::EncodeCamFileSamples(samples, 2000, 3, 2000), 4));
    auto reader = Open(b);
    unsigned size = 0;
    BrkbCamFileType type;
    reader->GetCamFileInfo(0, size, type);
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(reader->GetCamFile(0, buffer.data(), size, nullptr, nullptr), size);
    EXPECT_EQ(buffer, M4TestEncoder::PackSamples(samples));
}

// Plain and scrambled blocks are read in pieces of 131072 bytes. After each piece the progress is
// updated and the cancel flag looked at, so 300000 bytes take three pieces: two full ones and one
// of 37856 bytes.
TEST_F(BrkbFileTest, CamFileProgressAndCancelGoByPieces)
{
    const std::vector<uint8_t> data = RandomBytes(300000, 5);
    B b;
    b.AddCamFile(B::PlainCamFile(data, 1));
    b.AddCamFile(B::ScrambledCamFile(data, 99));
    auto reader = Open(b);

    for (unsigned n = 0; n < 2; ++n)
    {
        std::vector<uint8_t> buffer(data.size(), 0);
        double progress = -1;
        EXPECT_EQ(reader->GetCamFile(n, buffer.data(), 300000, &progress, nullptr), 300000u);
        EXPECT_DOUBLE_EQ(progress, 1.0);
        // Matters most for the scrambled block: its unscrambling has to carry its state from one
        // piece to the next, or the bytes after position 131072 would differ.
        EXPECT_EQ(buffer, data);

        // A cancel flag set beforehand lets the first piece be read.
        std::fill(buffer.begin(), buffer.end(), 0);
        bool cancel = true;
        // A cancelled read returns 0 although the first piece is already in the buffer, so callers
        // must take 0 as a failure and not use what was written. The progress stays at the part
        // that was read.
        EXPECT_EQ(reader->GetCamFile(n, buffer.data(), 300000, &progress, &cancel), 0u);
        EXPECT_DOUBLE_EQ(progress, 131072.0 / 300000.0);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 131072, data.begin()));
        // The remaining bytes were zeroed beforehand and must all still be zero, which shows that
        // no second piece was started.
        EXPECT_EQ(std::count(buffer.begin() + 131072, buffer.end(), 0), 300000 - 131072);
    }
}

// M4 blocks are cancelled by rows instead of by pieces. The flag is looked at after a row has been
// decoded, so even a flag set in advance lets one row through, and the progress is then one row
// out of the block's height.
TEST_F(BrkbFileTest, CamFileM4CancelReturnsZero)
{
    const M4TestEncoder::CamFileBlock block = M4TestEncoder::EncodeCamFile(RandomBytes(3000, 6), 16);
    B b;
    b.AddCamFile(B::M4CamFile(block));
    auto reader = Open(b);
    std::vector<uint8_t> buffer(block.decodedSize);
    bool cancel = true;
    double progress = -1;
    EXPECT_EQ(reader->GetCamFile(0, buffer.data(), block.decodedSize, &progress, &cancel), 0u);
    EXPECT_DOUBLE_EQ(progress, 1.0 / block.height);
    // The first row was decoded: 16 samples, 24 bytes.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 24, block.expected.begin()));
}

// --- property lists -----------------------------------------------------------------

TEST_F(BrkbFileTest, PropertiesOfAllSectionsAreAppendedInOrder)
{
    B b;
    // Sections are read in directory order, so the nested one added last supplies the first pairs.
    // Keys may repeat: both values of ISO stay in the list, in file order. An empty value is a
    // pair too and is not dropped.
    b.AddProperties(B::Properties({{u"ISO", u"200"}, {u"SH_DESC", u"1/125"}, {u"ISO", u"400"}}));
    b.AddImage(Tagged(3));
    b.AddProperties(B::Properties({{u"CAM", u""}, {u"TIME", u"12:00"}}, B::kVersion1_0));
    const B::DirId nested = b.AddNestedDirectory();
    b.AddProperties(B::Properties({{u"FIRST", u"x\u00e9"}}), nested);
    auto reader = Open(b);

    FPropList list(nullptr, "props");
    // A pair that is already in the caller's list must stay, and stay first: GetProperties appends
    // and does not replace.
    list.AddPropPair("KEPT", "1");
    reader->GetProperties(&list);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"KEPT", "1"},  {"FIRST", "x?"}, {"ISO", "200"}, {"SH_DESC", "1/125"},
        {"ISO", "400"}, {"CAM", ""},     {"TIME", "12:00"}};
    EXPECT_EQ(ReaderPairs(list), expected);
    // The pair after KEPT is the first one read from the file. Its text is checked in Unicode
    // because the ASCII form, a question mark, can't show whether U+00E9 arrived intact.
    const FPropPair* first = list.m_pPropPairs->m_pNextPair;
    ASSERT_EQ(first->m_Value.GetLength(), 2u);
    EXPECT_EQ(first->m_Value.GetUnicodeString()[1], 0xE9);
}

TEST_F(BrkbFileTest, PropertyStringsEndAtTheDataEndWhenUnterminated)
{
    B::PropertySection s;
    // Pairs of name and value offsets, counted in characters. The text is ISO at 0, 200 at 4 and
    // ENDS at 8, so the second pair takes the name at 4, shared with the first pair's value, and a
    // value starting inside ENDS at 9, which gives NDS.
    s.entryWords = {0, 4, 4, 9};
    // The text is split into separate literals on purpose: written in one piece, the zero escape
    // followed by the digits 2 and 0 would be read as a single octal escape. The s suffix keeps
    // the embedded zeros, where a plain pointer would end the string at the first.
    s.chars = u"ISO\0" u"200\0" u"ENDS"s; // the last value has no terminator
    B b;
    b.AddProperties(s);
    // A section without pairs must add nothing and must not be an error, whatever else its header
    // contains.
    B::PropertySection none;
    none.entryCount = 0;
    none.charType = 0;
    b.AddProperties(none);
    auto reader = Open(b);
    FPropList list(nullptr, "p");
    reader->GetProperties(&list);
    const std::vector<std::pair<std::string, std::string>> expected = {{"ISO", "200"}, {"200", "NDS"}};
    EXPECT_EQ(ReaderPairs(list), expected);
}

// Version 1.0 stores three words per pair: an offset, the length of the name and the length of the
// value. The value's characters follow the name's directly and no terminators are stored.
TEST_F(BrkbFileTest, OldPropertyLayoutTakesLengthsWithoutTerminators)
{
    B::PropertySection s;
    s.version = B::kVersion1_0;
    // The first triple takes 3 characters at 0 for the name and none for the value. The second
    // starts at 3, takes 2 characters, EV, and the 3 after them, 1.0, which end exactly at the
    // eighth and last character.
    s.entryWords = {0, 3, 0, 3, 2, 3};
    s.chars = u"ISOEV1.0";
    B b;
    b.AddProperties(s);
    auto reader = Open(b);
    FPropList list(nullptr, "p");
    reader->GetProperties(&list);
    const std::vector<std::pair<std::string, std::string>> expected = {{"ISO", ""}, {"EV", "1.0"}};
    EXPECT_EQ(ReaderPairs(list), expected);
}

// --- malformed files -------------------------------------------------------------------

using Check = std::function<void(FBrkbImageReader&)>;

// One row of the table of bad files: how to make the file, which request must fail and what the
// exception has to look like. Files are built by a function, so each is made only when its turn
// comes.
struct MalformedCase
{
    std::string name;
    std::function<std::vector<uint8_t>()> file;
    Check action; // null: opening must fail
    // Decides whether the caught exception has the right class. It receives the base class,
    // because that is what the test catches.
    std::function<bool(const FExceptionBrkbReader&)> kind;
    const char* message;   // part of the message (null: not checked)
    bool namesTheFile = false; // the message holds the file's URL
    // The file's name among the committed regression inputs of the reader
    // (null: not one of them).
    const char* regression = nullptr;
};

// Builds the class check of a case. Whatever reaches it was caught as FExceptionBrkbReader, so
// asking for that base class accepts everything, and a derived class is tested with dynamic_cast.
// The case table uses the base where the exact subclass is not part of what is promised.
template <class E>
std::function<bool(const FExceptionBrkbReader&)> Is()
{
    return [](const FExceptionBrkbReader& e) {
        if constexpr (std::is_same_v<E, FExceptionBrkbReader>)
            return true;
        else
            return dynamic_cast<const E*>(&e) != nullptr;
    };
}

// The count itself is thrown away. The call is made because it forces the directory to be read,
// which opening the file doesn't do.
void CountImages(FBrkbImageReader& r) { r.CountImageSections(); }
void FirstImageSize(FBrkbImageReader& r)
{
    FSize size;
    FPixmap::Type type;
    BrkbImageType imageType;
    r.GetImageDimensions(0, size, type, imageType);
}
void DecodeFirstImage(FBrkbImageReader& r)
{
    // Larger than the 4 x 4 images it is used for, and of the pixel type that M4 images deliver.
    // The pixmap checks therefore pass and the refusal has to come from the image data.
    std::vector<uint8_t> buffer(64 * 64 * 6);
    FPixmapTemplate<FPixelClass48SRGB> pixmap(buffer.data(), 64, 64, 0);
    r.GetImage(0, pixmap, nullptr, nullptr);
}
// Decodes the first image into a pixmap of its format's pixel type (48RGB
// for a format without one), larger than any image of these cases.
void DecodeFirstImageInItsType(FBrkbImageReader& r)
{
    // A format without a pixmap type would give the canvas type 0, so 48RGB stands in for it. That
    // way GetImage is still called and its own checks get their turn.
    const FPixmap::Type type = BrkbGetPixelFormatInfo(static_cast<uint32_t>(r.GetImagePixelFormat(0))).type;
    K7RDecodeCanvas canvas(type != 0 ? type : FPixelClass48RGB::Type(), 16, 16);
    r.GetImage(0, canvas.Pixmap(), nullptr, nullptr);
}
void FirstCamFileInfo(FBrkbImageReader& r)
{
    unsigned size;
    BrkbCamFileType type;
    r.GetCamFileInfo(0, size, type);
}
void FirstCamFile(FBrkbImageReader& r)
{
    std::vector<uint8_t> buffer(4096);
    r.GetCamFile(0, buffer.data(), static_cast<unsigned>(buffer.size()), nullptr, nullptr);
}
void Properties(FBrkbImageReader& r)
{
    FPropList list(nullptr, "p");
    r.GetProperties(&list);
}

std::vector<uint8_t> WithImage(uint32_t version)
{
    B b;
    b.Version(version).AddImage(Tagged(2));
    return b.Build();
}

std::vector<uint8_t> WithProperties(B::PropertySection s, uint32_t version = B::kVersion2_3)
{
    B b;
    b.Version(version).AddProperties(s);
    return b.Build();
}

// The version is that of the property section, not of the file, and decides how the words are
// grouped: two offsets per pair in 2.0, an offset and two lengths in 1.0. For example, the old
// triple 2, 2, 1 over the four characters ABCD ends its name exactly at the end and leaves no
// character for the value, while an offset of 0xFFFFFFFF plus a length of 2 wraps to 1 in 32 bits.
B::PropertySection PropertyPairs(std::vector<uint32_t> words, std::u16string chars, uint32_t version = B::kVersion2_0)
{
    B::PropertySection s;
    s.version = version;
    s.entryWords = std::move(words);
    s.chars = std::move(chars);
    return s;
}

std::vector<uint8_t> WithCamFile(B::CamFileSection s, uint32_t version = B::kVersion2_3)
{
    B b;
    b.Version(version).AddCamFile(s);
    return b.Build();
}

std::vector<uint8_t> WithImageSection(B::ImageSection s, uint32_t version = B::kVersion2_3)
{
    B b;
    b.Version(version).AddImage(s);
    return b.Build();
}

// The cases follow the order in which a file is read: file header, directories, image headers, M4
// data, cam-file blocks, properties. Rows without an action must already fail in the constructor.
// The others must open and fail only at the named request, which fixes how late each fault is
// noticed.
std::vector<MalformedCase> MalformedCases()
{
    // 48 equal samples for a 4 x 4 image. The lambdas that use them capture a copy, since they are
    // called after this function has returned.
    const std::vector<uint16_t> grey(4 * 4 * 3, 100);
    return {
        {"empty file", [] { return std::vector<uint8_t>{}; }, nullptr, Is<FExceptionNotABrkb>(), nullptr},
        {"three bytes", [] { return std::vector<uint8_t>{'B', 'R', 'K'}; }, nullptr, Is<FExceptionNotABrkb>(),
         nullptr},
        {"signature only", [] { return std::vector<uint8_t>{'B', 'R', 'K', 'b', 3, 0}; }, nullptr,
         Is<FExceptionBrkbReader>(), nullptr},
        {"wrong signature", [] { return B().Signature("BRKB").Build(); }, nullptr, Is<FExceptionNotABrkb>(), nullptr},
        {"version 4.0", [] { return B().Version(B::kVersion4_0).Build(); }, nullptr,
         Is<FExceptionBrkbIncompatible>(), nullptr},
        {"version 1.1", [] { return B().Version(0x00312E31).Build(); }, nullptr, Is<FExceptionBrkbIncompatible>(),
         nullptr},
        {"truncated 2.3 header", [] { return B().TruncateAt(200).Build(); }, nullptr, Is<FExceptionBrkbReader>(),
         nullptr},
        {"truncated major-3 header", [] { return B().Version(B::kVersion3_0).TruncateAt(240).Build(); }, nullptr,
         Is<FExceptionBrkbReader>(), nullptr},
        {"major-3 header length below 272",
         [] { return B().Version(B::kVersion3_0).Layout(B::HeaderLayout::Bytes272).HeaderLength(100).Build(); },
         nullptr, Is<FExceptionBrkbReader>(), nullptr},
        {"major-3 header length beyond the file",
         [] {
             auto bytes = WithImage(B::kVersion3_0);
             // The word at offset 8 is the major-3 header length. It now claims 256 MB in a file
             // of a few hundred bytes, so the reader has to compare it with the file's size before
             // using it.
             B::PatchU32(bytes, 8, 0x10000000);
             return bytes;
         },
         nullptr, Is<FExceptionBrkbReader>(), nullptr},
        {"70000 columns in the file header", [] { return B().Size(70000, 10).Build(); }, nullptr,
         Is<FExceptionBrkbReader>(), nullptr},
        {"no directory", [] { return B().Trailer(B::TrailerKind::NoDirectory).Build(); }, CountImages,
         Is<FExceptionBrkbReader>(), nullptr},
        {"directory beyond the end",
         [] {
             B b;
             b.AddImage(Tagged(1));
             b.DirectoryOffset(1u << 30);
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"directory offset beyond the end",
         [] {
             B b;
             b.AddImage(Tagged(1));
             // Adding 16 to this offset already wraps to 0 in 32 bits, so a bounds check done by a
             // 32-bit addition would let it pass. The case before it uses 1 GB, which is beyond
             // the end without any wrapping.
             b.DirectoryOffset(0xFFFFFFF0u);
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"major-3 trailer with a high word",
         [] {
             B b;
             b.Version(B::kVersion3_0).AddImage(Tagged(1));
             B::FileMap map;
             // The file is built twice: the first time only to learn where the directory lies. The
             // second build keeps that offset in the low word and adds a high word of 1, so a
             // reader that looked at the low 32 bits alone would find a perfectly good directory
             // and not fail.
             b.Build(&map);
             b.DirectoryOffset((uint64_t(1) << 32) + map.directoryOffsets[0]);
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"directory pointing at the header",
         [] {
             B b;
             b.AddImage(Tagged(1));
             // Offset 0 lies within the file, so the bounds check has nothing to object to. The
             // refusal must come from the signature, which is that of the file header.
             b.DirectoryOffset(0);
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), "Expected a directory section but got something else."},
        {"directory signature",
         [] {
             B b;
             b.Directory(B::kTopDirectory).signature = "SECx";
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), "Expected a directory section but got something else."},
        {"directory version 4.0",
         [] {
             B b;
             b.Directory(B::kTopDirectory).version = B::kVersion4_0;
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbIncompatible>(), "Directory section version"},
        {"directory referring to itself",
         [] {
             B b;
             b.AddImage(Tagged(1));
             // The top directory lists itself as a nested directory. Following such links without
             // a limit would not end.
             b.LinkDirectory(B::kTopDirectory, B::kTopDirectory);
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"nested directory referring to an ancestor",
         [] {
             B b;
             const B::DirId child = b.AddNestedDirectory();
             const B::DirId grandchild = b.AddNestedDirectory(child);
             // The loop closes one level below the top: the grandchild points back to its parent
             // and the top directory isn't part of it. Comparing new directories with the top one
             // only would miss this.
             b.LinkDirectory(grandchild, child);
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"directories nested too deeply",
         [] {
             B b;
             // Forty levels, each inside the one before and none repeated. There is no loop to
             // detect, so it is the limit on depth that has to refuse the file.
             B::DirId dir = B::kTopDirectory;
             for (int i = 0; i < 40; ++i)
                 dir = b.AddNestedDirectory(dir);
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"huge entry count",
         [] {
             B b;
             b.AddImage(Tagged(1));
             b.Directory(B::kTopDirectory).entryCount = 0xFFFFFFFF;
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"huge major-3 entry count",
         [] {
             B b;
             b.Version(B::kVersion3_0).AddImage(Tagged(1));
             // At 20 bytes per entry, the least a major-3 entry may have, this count needs
             // 0x140000000 bytes. In 32 bits that shrinks to 0x40000000, so the product has to be
             // formed in a wider type or the count compared by division.
             b.Directory(B::kTopDirectory).entryCount = 0x10000000;
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"major-3 directory head shorter than 16",
         [] {
             B b;
             b.Version(B::kVersion3_0).AddImage(Tagged(1));
             b.Directory(B::kTopDirectory).headLength = 8;
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"major-3 entry shorter than 20",
         [] {
             B b;
             b.Version(B::kVersion3_0);
             b.OverrideEntry(b.AddImage(Tagged(1)), EntryLengthOverride(4));
             return b.Build();
         },
         CountImages, Is<FExceptionBrkbReader>(), nullptr},
        {"image section beyond the end",
         [] {
             B b;
             // Adds an entry without any section behind it. The directory itself is correct and
             // can be counted; only the attempt to read the image's header goes beyond the file.
             b.AddRawEntry(B::kTopDirectory, "IMAG", 1u << 30, 64);
             return b.Build();
         },
         FirstImageSize, Is<FExceptionBrkbReader>(), nullptr},
        {"image section longer than the file",
         [] {
             B b;
             // Offset plus length exceeds 32 bits here, so a wrapped sum would be a small number
             // that seems to lie within the file.
             b.OverrideEntry(b.AddImage(Tagged(1)), LengthOverride(0xFFFFFFFF));
             return b.Build();
         },
         FirstImageSize, Is<FExceptionBrkbReader>(), nullptr},
        {"image section length below its header",
         [] {
             B b;
             // The header before version 3 takes 28 bytes. With a section length of 20,
             // subtracting the header would go below zero and turn into a huge unsigned data size.
             b.OverrideEntry(b.AddImage(Tagged(1)), LengthOverride(20));
             return b.Build();
         },
         FirstImageSize, Is<FExceptionBrkbReader>(), nullptr},
        {"image section length below 8",
         [] {
             B b;
             b.OverrideEntry(b.AddImage(Tagged(1)), LengthOverride(4));
             return b.Build();
         },
         FirstImageSize, Is<FExceptionBrkbReader>(), nullptr},
        {"major-3 image header length below 36",
         [] {
             B::ImageSection s = Tagged(1);
             s.headerLength = 20;
             return WithImageSection(s, B::kVersion3_0);
         },
         FirstImageSize, Is<FExceptionBrkbReader>(), nullptr},
        {"major-3 image header length beyond the section",
         [] {
             B::ImageSection s = B::Image(0, 1, 1, 6, {});
             // The header length of 44 is acceptable by itself, being above 36. It is wrong only
             // against the entry, which gives the whole section 40 bytes, so the two have to be
             // compared with each other.
             s.headerLength = 44;
             B b;
             b.Version(B::kVersion3_0);
             b.OverrideEntry(b.AddImage(s), LengthOverride(40));
             return b.Build();
         },
         FirstImageSize, Is<FExceptionBrkbReader>(), nullptr},
        {"image signature",
         [] {
             B::ImageSection s = Tagged(1);
             s.signature = "SECI";
             return WithImageSection(s);
         },
         FirstImageSize, Is<FExceptionBrkbReader>(), "Expected an image section but got something else."},
        {"image version 4.0",
         [] {
             B::ImageSection s = Tagged(1);
             s.version = B::kVersion4_0;
             return WithImageSection(s);
         },
         FirstImageSize, Is<FExceptionBrkbIncompatible>(), "Image section version"},
        {"70000 x 70000 image", [] { return WithImageSection(B::Image(30, 70000, 70000, 0, {})); }, FirstImageSize,
         Is<FExceptionBrkbReader>(), nullptr},
        {"65535 x 65535 image", [] { return WithImageSection(B::Image(30, 65535, 65535, 0, {})); }, FirstImageSize,
         Is<FExceptionBrkbReader>(), nullptr},
        {"missing image", [] { return B().Build(); }, FirstImageSize, Is<FExceptionIndexOutOfRange>(),
         "FBrkbImageReaderImpl::FindSection type 843140425 index 0"},
        {"M4 image data shorter than its header", [] { return WithImageSection(B::Image(30, 4, 4, 0, {1, 2, 3})); },
         DecodeFirstImage, Is<FExceptionBrkbReader>(), nullptr},
        {"M4 plane lengths beyond the data",
         [grey] {
             B::ImageSection s = B::M4Image(4, 4, grey);
             // The word at offset 36 of the M4 data is the length of the first plane. This value
             // is just below the limit of signed 32-bit numbers, so it is still positive in either
             // reading and has to be caught by comparing it with the data that is there.
             K7RByteWriter::PutU32(s.data, 36, 0x7FFFFFF0);
             return WithImageSection(s);
         },
         DecodeFirstImage, Is<FExceptionBrkbReader>(), nullptr},
        {"M4 second plane length beyond the data",
         [grey] {
             B::ImageSection s = B::M4Image(4, 4, grey);
             // The next word, at offset 40, belongs to the second plane. The first plane stays
             // valid, so checking only the first length would not be enough; as a signed number
             // this one would be -1.
             K7RByteWriter::PutU32(s.data, 40, 0xFFFFFFFF);
             return WithImageSection(s);
         },
         DecodeFirstImage, Is<FExceptionBrkbReader>(), nullptr},
        {"cam-file signature",
         [] {
             B::CamFileSection s = B::PlainCamFile({1, 2});
             s.signature = "SECC";
             return WithCamFile(s);
         },
         FirstCamFileInfo, Is<FExceptionBrkbReader>(), "Expected a cam file section but got something else."},
        {"cam-file version 4.0",
         [] {
             B::CamFileSection s = B::PlainCamFile({1, 2});
             s.version = B::kVersion4_0;
             return WithCamFile(s);
         },
         FirstCamFile, Is<FExceptionBrkbIncompatible>(), "Cam file section version"},
        {"cam-file section below its header",
         [] {
             B b;
             b.OverrideEntry(b.AddCamFile(B::PlainCamFile({1, 2})), LengthOverride(12));
             return b.Build();
         },
         FirstCamFile, Is<FExceptionBrkbReader>(), nullptr},
        {"major-3 cam-file header length below 24",
         [] {
             B::CamFileSection s = B::PlainCamFile({1, 2});
             // 16 is the right length for a cam-file header before version 3 but too short for
             // major 3, which needs 24.
             s.headerLength = 16;
             return WithCamFile(s, B::kVersion3_0);
         },
         FirstCamFile, Is<FExceptionBrkbReader>(), nullptr},
        {"scrambled block shorter than its header", [] { return WithCamFile(B::PlainCamFile({'F', 'C', 'E'}, 2)); },
         FirstCamFileInfo, Is<FExceptionBrkbReader>(), nullptr},
        {"scrambled block shorter than its header, read", [] { return WithCamFile(B::PlainCamFile({'F'}, 2)); },
         FirstCamFile, Is<FExceptionBrkbReader>(), nullptr},
        {"scrambled block signature", [] { return WithCamFile(B::ScrambledCamFile({1, 2, 3}, 5, 0x00010000, "FCEB")); },
         FirstCamFile, Is<FExceptionBrkbReader>(), "Expected an encrypted CAMb section but got something else."},
        {"scrambled block version 2.0", [] { return WithCamFile(B::ScrambledCamFile({1, 2, 3}, 5, 0x00020000)); },
         FirstCamFile, Is<FExceptionBrkbIncompatible>(), "Encrypted CAMb file section version"},
        {"M4 cam-file block shorter than its header",
         [] { return WithCamFile(B::PlainCamFile(std::vector<uint8_t>(40, 0), 4)); }, FirstCamFileInfo,
         Is<FExceptionBrkbReader>(), nullptr},
        {"M4 cam-file block shorter than its header, read",
         [] { return WithCamFile(B::PlainCamFile(std::vector<uint8_t>(40, 0), 4)); }, FirstCamFile,
         Is<FExceptionBrkbReader>(), nullptr},
        {"oversize M4 cam-file block",
         [] {
             // 65535 x 65535 samples at 12 bits come to more than 6 billion bytes, which doesn't
             // fit the 32-bit size that GetCamFileInfo returns. The request for the size must fail
             // instead of delivering the wrapped number.
             return WithCamFile(B::PlainCamFile(
                 M4TestEncoder::AssembleCamFile(512, 65535, 65535, M4TestEncoder::DefaultTable(), 0, {0, 0, 0}), 4));
         },
         FirstCamFileInfo, Is<FExceptionBrkbReader>(), nullptr},
        {"oversize M4 cam-file block, read",
         [] {
             // 4000 x 4000 samples are 24,000,000 bytes, which fits 32 bits easily. With three
             // coded bytes behind the header the block must be refused all the same, so the check
             // can't rest on overflow alone.
             return WithCamFile(B::PlainCamFile(
                 M4TestEncoder::AssembleCamFile(512, 4000, 4000, M4TestEncoder::DefaultTable(), 0, {0, 0, 0}), 4),
                                B::kVersion3_0);
         },
         FirstCamFile, Is<FExceptionBrkbReader>(), nullptr},
        {"property signature",
         [] {
             B::PropertySection s = B::Properties({{u"A", u"B"}});
             s.signature = "SECP";
             return WithProperties(s);
         },
         Properties, Is<FExceptionBrkbReader>(), "Expected a property section but got something else."},
        {"property version 3.0", [] { return WithProperties(B::Properties({{u"A", u"B"}}, B::kVersion3_0)); },
         Properties, Is<FExceptionBrkbIncompatible>(), "Property list section version"},
        {"property character type",
         [] {
             B::PropertySection s = B::Properties({{u"A", u"B"}});
             s.charType = 1;
             return WithProperties(s);
         },
         Properties, Is<FExceptionBrkbReader>(), "Property list character type not unicode."},
        {"encrypted properties",
         [] {
             B::PropertySection s = B::Properties({});
             // The section has no pairs, so the flag in its header is all that can cause the
             // refusal.
             s.encryption = 1;
             return WithProperties(s);
         },
         Properties, Is<FExceptionBrkbReader>(), "Encrypted properties are not currently handled."},
        {"property section below its header",
         [] {
             B b;
             b.OverrideEntry(b.AddProperties(B::Properties({{u"A", u"B"}})), LengthOverride(20));
             return b.Build();
         },
         Properties, Is<FExceptionBrkbReader>(), nullptr},
        {"huge property count",
         [] {
             B::PropertySection s = B::Properties({{u"A", u"B"}});
             // A pair takes two words, 8 bytes, so this count needs 0x200000000 bytes, which is
             // exactly 0 in 32 bits: a wrapped product would seem to fit into any section.
             s.entryCount = 0x40000000;
             return WithProperties(s);
         },
         Properties, Is<FExceptionBrkbReader>(), nullptr},
        {"property characters beyond the section",
         [] {
             B::PropertySection s = B::Properties({{u"A", u"B"}});
             // At two bytes per character this is 0xFFFFFFFE bytes. The product still fits 32
             // bits, but adding the header or the pair words to it would wrap.
             s.charCount = 0x7FFFFFFF;
             return WithProperties(s);
         },
         Properties, Is<FExceptionBrkbReader>(), nullptr},
        {"property name offset beyond the characters", [] { return WithProperties(PropertyPairs({4, 0}, u"A\0B\0"s)); },
         Properties, Is<FExceptionBrkbReader>(), nullptr},
        {"property value offset beyond the characters",
         [] { return WithProperties(PropertyPairs({0, 0xFFFFFFFF}, u"A\0B\0"s)); }, Properties,
         Is<FExceptionBrkbReader>(), nullptr},
        {"old property lengths beyond the characters",
         [] { return WithProperties(PropertyPairs({2, 2, 1}, u"ABCD", B::kVersion1_0)); }, Properties,
         Is<FExceptionBrkbReader>(), nullptr},
        {"old property offset wrapping 32 bits",
         [] { return WithProperties(PropertyPairs({0xFFFFFFFF, 2, 0}, u"ABCD", B::kVersion1_0)); }, Properties,
         Is<FExceptionBrkbReader>(), nullptr},
    };
}

// --- image data that the decoders refuse ------------------------------------------------

using Packer = K7RPixelPacker;

// Image data of format 11 (Huffman-coded rows of 8-bit codes, every code 8
// bits long) for `cols` x `rows` pixels, spoiled by `spoil` after the rows
// were coded.
std::vector<uint8_t> ByteHuffmanData(uint32_t cols, uint32_t rows,
                                     const std::function<void(Packer::HuffmanRows&)>& spoil = nullptr)
{
    Packer::HuffmanRows coded;
    // 256 codes of 8 bits each fill the code space exactly, since 256 / 2^8 = 1. Shortening a
    // single code therefore overfills it, which one of the cases relies on.
    coded.codeTable = Packer::CanonicalCodeTable(std::vector<uint8_t>(256, 8));
    for (uint32_t r = 0; r < rows; ++r)
    {
        std::vector<uint16_t> samples(3 * static_cast<size_t>(cols));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>((17 * i + r) & 0xFF);
        // Nine samples of a row 3 pixels wide become nine codes of 8 bits, so 9 bytes, which
        // padding to whole words extends to 12. The rows of a 3 x 3 image thus start at 0, 12 and
        // 24.
        coded.codedRows.push_back(Packer::EncodeHuffmanRow(coded.codeTable, Packer::ByteDpcmCodes(samples)));
    }
    // The damage is done after the rows were coded and before they are packed. The coded rows
    // still belong to the original table, so only the field that was changed is inconsistent.
    if (spoil)
        spoil(coded);
    return Packer::PackHuffmanImage(11, coded);
}

// Image data of format 6 (10-bit codes through the difference table), every
// difference 0.
std::vector<uint8_t> TableHuffmanData(uint32_t cols, uint32_t rows)
{
    Packer::HuffmanRows coded;
    coded.valueTable = Packer::DifferenceTable();
    // 1024 codes of 10 bits again fill the code space exactly. The rows hold code 0 throughout,
    // which keeps the data valid for any size, including zero columns or rows.
    coded.codeTable = Packer::CanonicalCodeTable(std::vector<uint8_t>(1024, 10));
    for (uint32_t r = 0; r < rows; ++r)
        coded.codedRows.push_back(
            Packer::EncodeHuffmanRow(coded.codeTable, std::vector<uint16_t>(3 * static_cast<size_t>(cols), 0)));
    return Packer::PackHuffmanImage(6, coded);
}

std::vector<uint8_t> SpoiledByteHuffmanFile(const std::function<void(Packer::HuffmanRows&)>& spoil)
{
    return WithImageSection(B::Image(11, 3, 3, 0, ByteHuffmanData(3, 3, spoil)));
}

// A JPEG stream of our own writer: 24RGB or 8Mono pixels of a gradient.
std::vector<uint8_t> OurJpegOfSize(int width, int height, FPixmap::Type type)
{
    // Only two pixel types are meant to be passed: one byte per pixel for 8Mono and three for
    // anything else. The row buffer is sized from this, so a type with wider pixels would make the
    // writer read past it.
    const int components = type == FPixelClass8Mono::Type() ? 1 : 3;
    std::vector<unsigned char> stream;
    FJPEGLineWriter writer(stream, 10, false);
    writer.SetDimensions(width, height, type);
    std::vector<uint8_t> row(static_cast<size_t>(width) * components);
    for (int y = 0; y < height; ++y)
    {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(16 * y + 5 * i);
        writer.WriteLine(row.data(), type);
    }
    // The stream is complete only after this call, so it has to come before the return. The writer
    // fills the vector that was handed to its constructor.
    writer.Finish();
    return stream;
}

// One image section of each family of layouts, of any size.
struct LayoutFamily
{
    const char* name;
    std::function<B::ImageSection(uint32_t cols, uint32_t rows)> image;
};

std::vector<LayoutFamily> LayoutFamilies()
{
    // Makes a builder for a format with a fixed row size. The data length depends on the rows
    // alone, so an image of 0 columns still has data and one of 0 rows has none. The inner lambda
    // copies both numbers because it lives on in the returned table.
    const auto fixed = [](uint32_t format, uint32_t rowSize) {
        return [format, rowSize](uint32_t cols, uint32_t rows) {
            return B::Image(format, cols, rows, rowSize, std::vector<uint8_t>(size_t(rowSize) * rows, 0x11));
        };
    };
    return {
        {"direct rows", fixed(3, 8)},
        {"2 x 2 blocks of 12-bit planes", fixed(16, Packer::RowSizeFor(16, 2))},
        {"two output rows per stored row", fixed(22, Packer::RowSizeFor(22, 2))},
        {"Huffman rows of 8-bit codes",
         [](uint32_t cols, uint32_t rows) { return B::Image(11, cols, rows, 0, ByteHuffmanData(cols, rows)); }},
        {"Huffman rows of 10-bit codes",
         [](uint32_t cols, uint32_t rows) { return B::Image(6, cols, rows, 0, TableHuffmanData(cols, rows)); }},
        {"M4",
         [](uint32_t cols, uint32_t rows) {
             return B::M4Image(cols, rows, std::vector<uint16_t>(3 * size_t(cols) * rows, 100));
         }},
        {"embedded JPEG",
         [](uint32_t cols, uint32_t rows) { return B::JpegImage(cols, rows, OurJpegOfSize(8, 8, FPixelClass24RGB::Type())); }},
        {"format without pixmap type", fixed(7, 8)},
    };
}

std::vector<MalformedCase> DecoderMalformedCases()
{
    std::vector<MalformedCase> cases;
    // Images without pixels, refused before anything is sized from them.
    struct Size
    {
        uint32_t cols, rows;
    };
    struct Request
    {
        const char* name;
        Check action;
    };
    // Eight families, two empty sizes and two requests make 32 cases. Each must end in the same
    // message with the file's URL, so the emptiness has to be noticed before the code for a
    // particular layout takes over, and already when only the size is asked for.
    for (const LayoutFamily& family : LayoutFamilies())
        for (const Size size : {Size{0, 2}, Size{2, 0}})
            for (const Request& request : {Request{"size", FirstImageSize}, Request{"decode", DecodeFirstImageInItsType}})
            {
                // The file that once reached the decoder with no columns.
                const bool regression = std::string(family.name) == "Huffman rows of 8-bit codes" && size.cols == 0 &&
                                        std::string(request.name) == "decode";
                // The builder function is copied into the lambda, because the table of families is
                // a temporary that is gone when the case runs.
                cases.push_back({std::string(family.name) + ", " + std::to_string(size.cols) + " x " +
                                     std::to_string(size.rows) + ", " + request.name,
                                 [image = family.image, size] { return WithImageSection(image(size.cols, size.rows)); },
                                 request.action, Is<FExceptionBrkbReader>(), "empty image", true,
                                 regression ? "huffman-rows-zero-columns" : nullptr});
            }

    // Each case spoils one property of a valid 3 x 3 image whose rows start at 0, 12 and 24. Table
    // entries hold the code's length from bit 27 up and the code below. Length 1 with code 2 can't
    // work, since 2 needs two bits. Length 1 with code 0 fits, but takes half the code space, and
    // the 255 other codes need 255/256 of it.
    const std::vector<MalformedCase> more = {
        {"Huffman coded data not a multiple of 4",
         [] {
             return SpoiledByteHuffmanFile([](Packer::HuffmanRows& c) {
                 // Without padding the rows have 9 bytes each. Two more on the first row give 11 +
                 // 9 + 9 = 29, the number in the expected message. Left padded, the total would be
                 // rounded up to a multiple of 4 and the fault would vanish.
                 c.padRowsToWords = false;
                 c.codedRows[0].resize(c.codedRows[0].size() + 2, 0);
             });
         },
         DecodeFirstImageInItsType, Is<FExceptionBrkbReader>(), "coded data of 29 bytes is not a multiple of 4", false,
         "huffman-rows-coded-size-not-a-multiple-of-4"},
        {"Huffman row not a multiple of 4",
         [] { return SpoiledByteHuffmanFile([](Packer::HuffmanRows& c) { c.rowPointers = {0, 6, 24}; }); },
         DecodeFirstImageInItsType, Is<FExceptionBrkbReader>(), "row 0 is 6 bytes long, not a multiple of 4", false,
         "huffman-rows-row-not-a-multiple-of-4"},
        {"Huffman rows not starting at the coded data",
         [] { return SpoiledByteHuffmanFile([](Packer::HuffmanRows& c) { c.rowPointers = {4, 12, 24}; }); },
         DecodeFirstImageInItsType, Is<FExceptionBrkbReader>(), "the first row starts at 4", false,
         "huffman-rows-first-row-not-at-the-start"},
        {"Huffman code longer than its length",
         [] { return SpoiledByteHuffmanFile([](Packer::HuffmanRows& c) { c.codeTable[0] = 1u << 27 | 2; }); },
         DecodeFirstImageInItsType, Is<FExceptionBrkbReader>(), "code does not fit its length", false,
         "huffman-rows-code-longer-than-its-length"},
        {"Huffman code lengths beyond the code space",
         [] { return SpoiledByteHuffmanFile([](Packer::HuffmanRows& c) { c.codeTable[0] = 1u << 27; }); },
         DecodeFirstImageInItsType, Is<FExceptionBrkbReader>(), "code lengths exceed the code space", false,
         "huffman-rows-code-lengths-beyond-the-code-space"},
        {"greyscale embedded JPEG",
         [] { return WithImageSection(B::JpegImage(8, 8, OurJpegOfSize(8, 8, FPixelClass8Mono::Type()))); },
         DecodeFirstImageInItsType, Is<FExceptionBrkbReader>(), "(Unknown pixel type)", false,
         "embedded-jpeg-greyscale"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// The folder of the committed regression inputs of the reader.
std::filesystem::path RegressionFolder()
{
    return std::filesystem::path(LV_SOURCE_DIR) / "fuzz" / "regressions" / "k7r_reader";
}

// Runs both tables through the same steps. Only exceptions derived from FExceptionBrkbReader are
// caught; anything else, such as a failed allocation from an unchecked size, leaves the test body
// and fails the test.
TEST_F(BrkbFileTest, MalformedFilesEndInTheReadersExceptions)
{
    // With LV_K7R_REGRESSION_DIR set, the cases that are regression inputs
    // are also written there, which is how the committed ones were made.
    const char* regressionOut = std::getenv("LV_K7R_REGRESSION_DIR");
    std::vector<MalformedCase> cases = MalformedCases();
    const std::vector<MalformedCase> decoderCases = DecoderMalformedCases();
    cases.insert(cases.end(), decoderCases.begin(), decoderCases.end());
    for (const MalformedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.file();
        // Written before the reader sees the file, so the input is on disk even if the case then
        // ends the process.
        if (regressionOut != nullptr && c.regression != nullptr)
            WriteFileBytes((std::filesystem::path(regressionOut) / c.regression).string(), bytes);
        const FUnicodeStr url = Write(bytes);
        try
        {
            // The constructor stands inside the try block because it is the one expected to throw
            // for cases without an action. Getting past it is a failure for those and the normal
            // path for the rest.
            FBrkbImageReader reader(url.GetUnicodeString());
            if (!c.action)
            {
                ADD_FAILURE() << "opened";
                continue;
            }
            c.action(reader);
            ADD_FAILURE() << "no exception";
        }
        catch (const FExceptionBrkbReader& e)
        {
            EXPECT_TRUE(c.kind(e)) << "thrown: " << e.What() << " / " << e.Why();
            const std::string why = e.Why();
            if (c.message != nullptr)
            {
                EXPECT_NE(why.find(c.message), std::string::npos) << why;
            }
            if (c.namesTheFile)
            {
                EXPECT_NE(why.find(url.GetASCIIString()), std::string::npos) << why;
            }
        }
    }
}

// Asks the reader for everything a caller can: the header's values, each
// image's size and pixels (into a packed pixmap of the reported type and
// size), each cam-file block (into a buffer of the reported size) and the
// properties. A request refused with the reader's exception is counted and
// the next one is made; any other exception passes on. Returns the refusals.
unsigned ReadEverything(FBrkbImageReader& r)
{
    // A damaged header can claim sizes that are within the format's limits and yet cost a lot of
    // memory and time in every round. Images above 262144 pixels, the area of 512 x 512, and
    // blocks above 4 MB are therefore passed over, which does not count as a refusal.
    constexpr int64_t kLargestImage = 1 << 18;  // pixels
    constexpr unsigned kLargestBlock = 1 << 22; // bytes
    unsigned refusals = 0;
    const auto attempt = [&refusals](const std::function<void()>& request) {
        try
        {
            request();
        }
        catch (const FExceptionBrkbReader&)
        {
            ++refusals;
        }
    };
    r.GetUniqueID();
    r.GetExpectedImageSize();
    r.GetMarkBits();
    r.GetRotation();
    r.GetWhiteBalance();
    r.GetColorMode();
    const unsigned slots = r.GetExtendedDataCount();
    for (unsigned slot = 0; slot < slots; ++slot)
    {
        r.GetExtendedDataType(slot);
        r.GetExtendedData(slot);
    }
    // The first slot beyond the count must answer 0 for both type and value; the OR is zero only
    // if both are. In a layout without slots this is slot 0.
    EXPECT_EQ(r.GetExtendedDataType(slots) | r.GetExtendedData(slots), 0u);

    // The counts stay 0 if their request is refused, so the loops below simply don't run for a
    // file with a broken directory.
    unsigned images = 0, camFiles = 0;
    attempt([&] { images = r.CountImageSections(); });
    attempt([&] { camFiles = r.CountCamFileSections(); });
    for (unsigned n = 0; n < images; ++n)
        attempt([&] {
            r.GetImagePixelFormat(n);
            FSize size;
            FPixmap::Type type = 0;
            BrkbImageType imageType = 0;
            r.GetImageDimensions(n, size, type, imageType);
            // Type 0 has no pixel class to make a canvas of. The product is formed in 64 bits,
            // since two large dimensions could overflow an int before the comparison.
            if (type == 0 || int64_t(size.m_h) * size.m_v > kLargestImage)
                return;
            // The row stride is the width times the pixel size, with no padding, so the canvas has
            // no spare bytes between rows to absorb pixels written too far to the right.
            K7RDecodeCanvas canvas(type, size.m_h, size.m_v, size.m_h * K7RDecodeCanvas::PixelBytes(type));
            r.GetImage(n, canvas.Pixmap(), nullptr, nullptr);
        });
    for (unsigned n = 0; n < camFiles; ++n)
        attempt([&] {
            unsigned size = 0;
            BrkbCamFileType type = BRKB_CAMFILE_CAMB;
            r.GetCamFileInfo(n, size, type);
            if (size > kLargestBlock)
                return;
            std::vector<uint8_t> block(size);
            EXPECT_LE(r.GetCamFile(n, block.data(), size, nullptr, nullptr), size);
        });
    attempt([&] {
        FPropList list(nullptr, "p");
        r.GetProperties(&list);
    });
    return refusals;
}

// Opens the bytes as a raw file and reads everything; the number of refusals
// (an unopened file counts as one).
unsigned OpenAndReadEverything(const std::vector<uint8_t>& bytes)
{
    const FUnicodeStr url = K7RMemoryStorage::Instance().Put("hostile.k7r", bytes);
    // Declared outside the try block so that reading happens after it. A refusal on opening ends
    // here as 1, while ReadEverything catches and counts the later ones by itself.
    std::unique_ptr<FBrkbImageReader> reader;
    try
    {
        reader = std::make_unique<FBrkbImageReader>(url.GetUnicodeString());
    }
    catch (const FExceptionBrkbReader&)
    {
        return 1;
    }
    return ReadEverything(*reader);
}

// Replays all files in the folder, including any that were added by hand and have no row in the
// table. It also works the other way round: a row that names a file which isn't in the folder
// fails, so the two can't drift apart unnoticed.
TEST(BrkbRegressionInputs, EveryCommittedInputEndsInTheReadersExceptions)
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(RegressionFolder()))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    // Every case of the table that is a regression input is committed.
    for (const MalformedCase& c : DecoderMalformedCases())
        if (c.regression != nullptr)
        {
            EXPECT_TRUE(std::filesystem::is_regular_file(RegressionFolder() / c.regression)) << c.regression;
        }
    for (const std::filesystem::path& input : inputs)
    {
        SCOPED_TRACE(input.filename().string());
        // Reading such a file must cause at least one refusal. An input that is suddenly read
        // without complaint points to a check that is gone, even though nothing crashed.
        EXPECT_GT(OpenAndReadEverything(ReadFileBytes(input.string())), 0u);
    }
}

// Small files of every kind of section, damaged at random places: a byte
// or a 32-bit field set to another value, or the file cut short. Whatever
// the damage, the reader refuses with its own exception or delivers.
TEST(BrkbRegressionInputs, DamagedFilesEndOnlyInTheReadersExceptions)
{
    // Together the seeds cover plain, block-wise, Huffman, M4 and JPEG images, the three storage
    // forms of cam files and both property layouts. They are kept small so that a random position
    // has a fair chance of hitting a header or table and not just pixel data.
    std::vector<std::pair<const char*, std::vector<uint8_t>>> seeds;
    {
        B b;
        b.Size(3, 2).WhiteBalance("Daylight").ExtendedSlot(0, 1, 7);
        b.AddImage(B::Image(3, 3, 2, 12, std::vector<uint8_t>(24, 0x40)));
        B::ImageSection blocks = B::Image(16, 2, 1, Packer::RowSizeFor(16, 2),
                                          std::vector<uint8_t>(Packer::RowSizeFor(16, 2), 0x21));
        blocks.entryType = "IMA2";
        // The nested directory is created within the call, so the IMA2 image becomes its only
        // entry and damage can also strike the link between directories.
        b.AddImage(blocks, b.AddNestedDirectory());
        b.AddCamFile(B::PlainCamFile({1, 2, 3, 4, 5}));
        b.AddCamFile(B::ScrambledCamFile(std::vector<uint8_t>(20, 9), 77));
        b.AddProperties(B::Properties({{u"ISO", u"200"}, {u"WB", u"Auto"}}));
        seeds.emplace_back("sections of every kind", b.Build());
    }
    seeds.emplace_back("Huffman rows of 8-bit codes", WithImageSection(B::Image(11, 3, 3, 0, ByteHuffmanData(3, 3))));
    seeds.emplace_back("Huffman rows of 10-bit codes", WithImageSection(B::Image(6, 2, 2, 0, TableHuffmanData(2, 2))));
    {
        std::vector<uint16_t> rgb(4 * 3 * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint16_t>(300 + 37 * i);
        B b;
        b.Version(B::kVersion3_0).Size(4, 3);
        b.AddImage(B::M4Image(4, 3, rgb));
        b.AddCamFile(B::M4CamFile(M4TestEncoder::EncodeCamFile(std::vector<uint8_t>(30, 0x5C), 8)));
        // A property list of version 1.0 inside a 3.0 file is valid, as each section is read by
        // its own version. This brings the old layout into the major-3 seed.
        b.AddProperties(B::Properties({{u"A", u"B"}}, B::kVersion1_0));
        seeds.emplace_back("M4 in a major-3 file", b.Build());
    }
    seeds.emplace_back("embedded JPEG",
                       WithImageSection(B::JpegImage(8, 8, OurJpegOfSize(8, 8, FPixelClass24RGB::Type()))));
    {
        B b;
        b.Version(B::kVersion1_0);
        b.AddImage(B::Image(9, 8, 2, 12, std::vector<uint8_t>(24, 0x35)));
        b.AddProperties(B::Properties({{u"ISO", u""}}, B::kVersion1_0));
        seeds.emplace_back("version 1.0", b.Build());
    }

    // One generator with a fixed seed runs through all rounds, so the whole test repeats exactly.
    // A single round can't be repeated alone: its damage depends on the draws of the rounds before
    // it, also on those for earlier seeds.
    std::mt19937 rng(34);
    // Values on which size arithmetic tends to break: small counts, single high bits, both sides
    // of the signed limit, and the top of the range, where adding a few bytes wraps.
    const uint32_t fieldValues[] = {0, 1, 2, 3, 4, 0x7F, 0x100, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFC};
    for (const auto& [name, seed] : seeds)
    {
        SCOPED_TRACE(name);
        // The undamaged file must be readable without a single refusal. Otherwise the seed would
        // be stopped at its own fault each time and the damage further on would not be reached.
        ASSERT_EQ(OpenAndReadEverything(seed), 0u);
        for (int i = 0; i < 1000; ++i)
        {
            std::vector<uint8_t> bytes = seed;
            const size_t at = rng() % bytes.size();
            switch (rng() % 4)
            {
            case 0:
                bytes[at] = static_cast<uint8_t>(rng());
                break;
            case 1:
                bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 2:
                // The position is rounded down to a multiple of 4, since the fields are mostly
                // aligned words: position 10 changes bytes 8 to 11. If the file ends within that
                // word, the round leaves the bytes as they are.
                if (at / 4 * 4 + 4 <= bytes.size())
                    PutLE32(bytes, at / 4 * 4, fieldValues[rng() % std::size(fieldValues)]);
                break;
            default:
                // Position 0 is possible and makes an empty file, which has to be refused like any
                // other.
                bytes.resize(at);
                break;
            }
            SCOPED_TRACE("damage " + std::to_string(i));
            // The number of refusals is ignored, because damage to pixel data may well go
            // unnoticed. What matters is that no other exception leaves the call and that the
            // process survives.
            OpenAndReadEverything(bytes);
        }
    }
}

TEST_F(BrkbFileTest, AMajor3SectionWhoseHeaderFillsItHasNoData)
{
    B b;
    b.Version(B::kVersion3_0);
    // 36 bytes is exactly the major-3 header, so the data size is 0 and the subtraction stays
    // valid. This is the boundary next to the refused lengths: equal is allowed, shorter is not.
    // The size of the image is still known, as it comes from the header.
    b.OverrideEntry(b.AddImage(Tagged(1)), LengthOverride(36));
    auto reader = Open(b);
    FSize size;
    FPixmap::Type type;
    BrkbImageType imageType;
    reader->GetImageDimensions(0, size, type, imageType);
    EXPECT_EQ(size.m_h, 1);
}

// After a failure the reader may not keep the entries it had collected so far and treat the
// directory as read. If it did, the second round would quietly return a count that lacks the
// broken part.
TEST_F(BrkbFileTest, ABrokenDirectoryFailsAgainOnEveryCall)
{
    B b;
    b.AddImage(Tagged(1));
    const B::DirId nested = b.AddNestedDirectory();
    b.Directory(nested).signature = "XXXX";
    auto reader = Open(b);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_THROW(reader->CountImageSections(), FExceptionBrkbReader);
        EXPECT_THROW(Properties(*reader), FExceptionBrkbReader);
    }
}

TEST_F(BrkbFileTest, BadPropertiesAddNoPairOfTheirSection)
{
    B b;
    b.AddProperties(B::Properties({{u"GOOD", u"1"}}));
    // Four characters and two pairs: the first, at 0 and 2, is valid and would give A and B; the
    // second has its name at 9, beyond the end. The whole section must be checked before the first
    // pair is added, so A does not appear either, while the pair from the earlier section stays.
    b.AddProperties(PropertyPairs({0, 2, 9, 0}, u"A\0B\0"s));
    auto reader = Open(b);
    FPropList list(nullptr, "p");
    EXPECT_THROW(reader->GetProperties(&list), FExceptionBrkbReader);
    const std::vector<std::pair<std::string, std::string>> expected = {{"GOOD", "1"}};
    EXPECT_EQ(ReaderPairs(list), expected);
}


// --- progress and cancel shared with another thread -------------------------------

TEST_F(BrkbFileTest, SharedProgressAndCancelFieldsWorkLikeThePlainOnes)
{
    const uint32_t columns = 4, rows = 8;
    const std::vector<uint8_t> data = RandomBytes(6 * columns * rows, 7);
    const std::vector<uint8_t> block = RandomBytes(300000, 8);
    B b;
    b.AddImage(B::Image(0, columns, rows, 6 * columns, data));
    b.AddCamFile(B::ScrambledCamFile(block, 5));
    auto reader = Open(b);

    std::atomic<double> progress{-1.0};
    std::atomic<bool> cancel{false};
    // Type 15 is the 48RGB pixmap type, and the stride of 24 bytes equals the stored row size.
    // With no padding on either side the canvas can be compared with the stored data byte for
    // byte.
    K7RDecodeCanvas canvas(15, columns, rows, 6 * columns);
    ASSERT_TRUE(reader->GetImage(0, canvas.Pixmap(), &progress, &cancel));
    // Images report the index of the row just finished, so the last value is 7/8 = 0.875 and not
    // 1. Cam-file blocks do end at 1.0, so a caller can't use one test of completeness for both
    // and should go by the return value.
    EXPECT_DOUBLE_EQ(progress.load(), (rows - 1.0) / rows);  // row index over rows, after each row
    EXPECT_TRUE(std::equal(data.begin(), data.end(), canvas.Bytes().begin()));

    cancel = true;
    EXPECT_FALSE(reader->GetImage(0, canvas.Pixmap(), &progress, &cancel));
    EXPECT_DOUBLE_EQ(progress.load(), 0.0);  // stopped after the first row

    std::vector<uint8_t> buffer(block.size());
    // The cancel flag is still set from the image read above, so this call stops after its first
    // piece as well.
    EXPECT_EQ(reader->GetCamFile(0, buffer.data(), 300000, &progress, &cancel), 0u);
    EXPECT_DOUBLE_EQ(progress.load(), 131072.0 / 300000.0);
    cancel = false;
    // The same reader delivers the complete block after a cancelled attempt: the read starts again
    // from the beginning, and neither the file position nor the state of the unscrambling is
    // carried over.
    EXPECT_EQ(reader->GetCamFile(0, buffer.data(), 300000, &progress, &cancel), 300000u);
    EXPECT_DOUBLE_EQ(progress.load(), 1.0);
    EXPECT_EQ(buffer, block);
    // Either field may be left out.
    EXPECT_TRUE(reader->GetImage(0, canvas.Pixmap(), static_cast<std::atomic<double>*>(nullptr), &cancel));
    EXPECT_EQ(reader->GetCamFile(0, buffer.data(), 10, &progress, nullptr), 10u);
}

} // namespace
} // namespace lvtest
