// Self-tests of the K7R fixture tools: hand-computed byte layouts for small
// cases. The readers' own tests are the real proof that fixtures decode.
#include "Support/FileTestSupport.h"
#include "Support/K7RByteWriter.h"
#include "Support/K7RCamFileScrambler.h"
#include "Support/K7RFixtureBuilder.h"
#include "Support/K7RPixelPacker.h"
#include "Support/M4TestEncoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace lvtest {
namespace {

using B = K7RFixtureBuilder;

// Expectations read built files through the byte writer's own getters, which take a plain byte
// offset. Multi-byte values are stored low byte first, so the four characters IMAG read back as
// the number 0x47414D49.
uint32_t BuiltU32At(const std::vector<uint8_t>& bytes, size_t at) { return K7RByteWriter::GetU32(bytes, at); }
uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at) { return K7RByteWriter::GetU16(bytes, at); }
// Copies exactly n bytes, zeros included, so a comparison can cover a label's terminator. There is
// no bounds check: at + n must not pass the end of the vector.
std::string TextAt(const std::vector<uint8_t>& bytes, size_t at, size_t n)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
}
uint32_t Code(const char* fourcc) { return K7RByteWriter::FourCCValue(fourcc); }

// --- file header ---------------------------------------------------------

struct BuilderHeaderCase {
    // Becomes the suffix of the generated test name, so it must be unique within the suite and use
    // only characters that GoogleTest accepts in names.
    const char* name;
    uint32_t version;
    // Header length in bytes, which is also where the directory starts when the file has no
    // sections.
    size_t size;
    // Byte offsets from the start of the file, not field values.
    size_t uid, mark, cols, rows, rot, wb;
    // Signed, unlike its neighbours, so that -1 can stand for an absent field. It must be tested
    // before it is cast to size_t.
    long cm;  // -1: no colour-mode label in this layout
    // The extended slots are split into two arrays: 32 one-byte types, then 32 four-byte values.
    // So values is types + 32, and the header ends 128 bytes after values: 104 + 32 = 136 and 136
    // + 128 = 264 for version 2.3.
    size_t types, values;
};

class K7RFixtureHeaderTest : public ::testing::TestWithParam<BuilderHeaderCase> {};

// Builds one file with a distinct value in each field, then reads every field at the offset listed
// for that version. A field that shifted would show up as a wrong value at a known place.
TEST_P(K7RFixtureHeaderTest, FieldsAtTheirOffsets)
{
    const BuilderHeaderCase& c = GetParam();
    std::array<uint8_t, 16> uid{};
    // Gives every id byte its own value, A0 to AF, so that checking the first and the last byte
    // also proves the position and length of the field.
    for (size_t i = 0; i < uid.size(); ++i)
        uid[i] = static_cast<uint8_t>(0xA0 + i);
    B b;
    b.Version(c.version).UniqueId(uid).MarkBits(0x11).Size(640, 480).Rotation(270);
    // Slots 0 and 31 are the two ends of the slot arrays, so together they pin down where both
    // arrays start and stop.
    b.WhiteBalance("Daylight").ColorMode("Vivid").ExtendedSlot(0, 1, 0x01020304).ExtendedSlotFloat(31, 13, 1.5f);
    B::FileMap map;
    const std::vector<uint8_t> f = b.Build(&map);

    EXPECT_EQ(map.headerBytes, c.size);
    EXPECT_EQ(TextAt(f, 0, 4), "BRKb");
    EXPECT_EQ(BuiltU32At(f, 4), c.version);
    EXPECT_EQ(f[c.uid], 0xA0);
    EXPECT_EQ(f[c.uid + 15], 0xAF);
    EXPECT_EQ(BuiltU32At(f, c.mark), 0x11u);
    EXPECT_EQ(BuiltU32At(f, c.cols), 640u);
    EXPECT_EQ(BuiltU32At(f, c.rows), 480u);
    EXPECT_EQ(BuiltU32At(f, c.rot), 270u);
    // The explicit length 9 keeps the terminator in the expected string; building it from the bare
    // literal would stop at the zero and compare eight characters with nine.
    EXPECT_EQ(TextAt(f, c.wb, 9), std::string("Daylight\0", 9));
    if (c.cm >= 0) {
        EXPECT_EQ(TextAt(f, static_cast<size_t>(c.cm), 6), std::string("Vivid\0", 6));
    }
    EXPECT_EQ(f[c.types], 1);
    EXPECT_EQ(f[c.types + 31], 13);
    EXPECT_EQ(BuiltU32At(f, c.values), 0x01020304u);
    // A float slot holds the raw IEEE 754 bits. Slot 31 is the last value: in version 2.3 it lies
    // at 136 + 124 = 260 and fills the final four bytes of the 264-byte header.
    EXPECT_EQ(BuiltU32At(f, c.values + 4 * 31), 0x3FC00000u);  // 1.5f
    // The (empty) directory follows the header directly.
    EXPECT_EQ(map.directoryOffsets[0], c.size);
    EXPECT_EQ(TextAt(f, c.size, 4), "SECd");
}

// Three layouts cover five versions. 2.0, 2.2 and 1.0 share one; 2.3 inserts a 32-byte colour-mode
// label at 72 and moves the slots from 72 to 104; 3.0 moves everything from the id onwards by
// eight more bytes, giving 264 + 8 = 272.
INSTANTIATE_TEST_SUITE_P(Versions, K7RFixtureHeaderTest,
                         ::testing::Values(BuilderHeaderCase{"v2_0", B::kVersion2_0, 232, 8, 24, 28, 32, 36, 40, -1, 72, 104},
                                           BuilderHeaderCase{"v2_2", B::kVersion2_2, 232, 8, 24, 28, 32, 36, 40, -1, 72, 104},
                                           BuilderHeaderCase{"v1_0", B::kVersion1_0, 232, 8, 24, 28, 32, 36, 40, -1, 72, 104},
                                           BuilderHeaderCase{"v2_3", B::kVersion2_3, 264, 8, 24, 28, 32, 36, 40, 72, 104, 136},
                                           BuilderHeaderCase{"v3_0", B::kVersion3_0, 272, 16, 32, 36, 40, 44, 48, 80, 112,
                                                      144}),
                         [](const ::testing::TestParamInfo<BuilderHeaderCase>& info) { return info.param.name; });

// In version 1.0 the version word holds characters rather than a number. Read as a little-endian
// number it is 0x00302E31, larger than the word for 4.0 (0x00040000), so versions can't be ordered
// by comparing these words.
TEST(K7RFixtureBuilderTest, VersionOneIsTheTextOneDotZero)
{
    const std::vector<uint8_t> f = B().Version(B::kVersion1_0).Build();
    EXPECT_EQ(TextAt(f, 4, 4), std::string("1.0\0", 4));
}

TEST(K7RFixtureBuilderTest, Major3HeaderLengthWordAndExtraBytes)
{
    B b;
    // The normal 3.0 header is 272 bytes, so asking for 280 adds eight filler bytes at 272 to 279.
    // The first section must then start at 280, which makes a reader use the stored length instead
    // of a fixed one.
    b.Version(B::kVersion3_0).HeaderLength(280);
    b.AddRawSection({"XTRA", {1, 2, 3, 4}});
    B::FileMap map;
    const std::vector<uint8_t> f = b.Build(&map);
    EXPECT_EQ(BuiltU32At(f, 8), 280u);
    EXPECT_EQ(map.headerBytes, 280u);
    EXPECT_EQ(f[272], B::kFiller);
    EXPECT_EQ(f[279], B::kFiller);
    EXPECT_EQ(map.blockOffsets[0], 280u);
}

// A label field is 32 bytes wide. 31 characters leave room for a terminator, 32 fill the field
// with none, and 33 are refused rather than cut short. Slot indices likewise end at 31.
TEST(K7RFixtureBuilderTest, LabelsTerminatedOrFullWidth)
{
    EXPECT_EQ(B::Label(std::string(31, 'x'))[31], 0);
    EXPECT_EQ(B::Label(std::string(32, 'x'))[31], 'x');  // unterminated field
    EXPECT_THROW(B::Label(std::string(33, 'x')), std::length_error);
    EXPECT_THROW(B().ExtendedSlot(32, 1, 0), std::out_of_range);
}

// --- trailer and directories --------------------------------------------

TEST(K7RFixtureBuilderTest, TrailerOfMajor2IsOneWordAndOfMajor3HighThenLow)
{
    B::FileMap map;
    const std::vector<uint8_t> f2 = B().Version(B::kVersion2_3).Build(&map);
    // Fatal on purpose: the next line reads at an offset derived from this size.
    ASSERT_EQ(f2.size(), map.trailerOffset + 4);
    EXPECT_EQ(BuiltU32At(f2, f2.size() - 4), map.directoryOffsets[0]);

    // The explicit offset replaces the real one in the trailer. Its upper half, 5, comes first and
    // its lower half, 0x10, second, although the bytes inside each word are still low byte first.
    const std::vector<uint8_t> f3 = B().Version(B::kVersion3_0).DirectoryOffset(0x0000000500000010ull).Build(&map);
    ASSERT_EQ(f3.size(), map.trailerOffset + 8);
    EXPECT_EQ(BuiltU32At(f3, f3.size() - 8), 5u);
    EXPECT_EQ(BuiltU32At(f3, f3.size() - 4), 0x10u);

    // Without a directory the file has no trailer either, so only the 264 header bytes of the
    // default version remain.
    const std::vector<uint8_t> none = B().Trailer(B::TrailerKind::NoDirectory).Build();
    EXPECT_EQ(none.size(), 264u);
}

TEST(K7RFixtureBuilderTest, Version2DirectoryHasTwelveByteEntries)
{
    B b;  // 2.3: sections of version 2.0
    // Two pixels of three bytes take six bytes; the row size of 8 leaves two bytes of padding,
    // which the caller supplies as part of the data.
    b.AddImage(B::Image(3, 2, 1, 8, {1, 2, 3, 4, 5, 6, 0, 0}));
    B::FileMap map;
    const std::vector<uint8_t> f = b.Build(&map);

    const size_t image = 264;
    EXPECT_EQ(TextAt(f, image, 4), "SECi");
    EXPECT_EQ(BuiltU32At(f, image + 4), B::kVersion2_0);
    EXPECT_EQ(BuiltU32At(f, image + 12), 3u);  // pixel format
    EXPECT_EQ(BuiltU32At(f, image + 16), 2u);
    EXPECT_EQ(BuiltU32At(f, image + 20), 1u);
    EXPECT_EQ(BuiltU32At(f, image + 24), 8u);  // row size
    EXPECT_EQ(f[image + 28], 1);

    // Finds the directory as a reader would, through the last word of the file. It lies at 264 +
    // 28 + 8 = 300, right behind the image's 28-byte section header and 8 data bytes.
    const size_t dir = BuiltU32At(f, f.size() - 4);
    EXPECT_EQ(dir, image + 28 + 8);
    EXPECT_EQ(TextAt(f, dir, 4), "SECd");
    EXPECT_EQ(BuiltU32At(f, dir + 4), B::kVersion2_0);
    EXPECT_EQ(BuiltU32At(f, dir + 8), 1u);
    EXPECT_EQ(BuiltU32At(f, dir + 12), image);
    // The entry's length covers the section header as well as the data: 28 + 8 = 36.
    EXPECT_EQ(BuiltU32At(f, dir + 16), 36u);
    EXPECT_EQ(BuiltU32At(f, dir + 20), 0x47414D49u);  // "IMAG"
    // A 12-byte directory head, one 12-byte entry and the 4-byte trailer end the file exactly,
    // with no padding between them.
    EXPECT_EQ(dir + 24 + 4, f.size());
}

// Major version 3 stores a length in section headers, in the directory head and in each entry. The
// test makes the image header and the entries longer than their fields need, so that readers have
// to step by the stored lengths.
TEST(K7RFixtureBuilderTest, Major3DirectoryAndSectionHeaders)
{
    B b;
    b.Version(B::kVersion3_0);
    B::ImageSection img = B::Image(0, 1, 1, 6, {0, 0, 0, 0, 0, 0});
    img.headerLength = 40;  // four extra bytes to skip
    b.AddImage(img);
    B::CamFileSection cam = B::PlainCamFile({9, 9});
    cam.word12 = 7;
    b.AddCamFile(cam);
    // The five words of an entry need 20 bytes; 24 leaves four filler bytes at the end of each.
    b.Directory(B::kTopDirectory).entryLength = 24;
    B::FileMap map;
    const std::vector<uint8_t> f = b.Build(&map);

    const size_t image = map.blockOffsets[0];
    EXPECT_EQ(BuiltU32At(f, image + 4), B::kVersion3_0);
    EXPECT_EQ(BuiltU32At(f, image + 8), 40u);
    // The header length word at 8 pushes the image fields back by four bytes compared with version
    // 2.0, where the pixel format is at 12 and the row size at 24.
    EXPECT_EQ(BuiltU32At(f, image + 16), 0u);  // pixel format at 16
    EXPECT_EQ(BuiltU32At(f, image + 28), 6u);  // row size at 28
    EXPECT_EQ(f[image + 36], B::kFiller);
    EXPECT_EQ(map.blockSizes[0], 40u + 6u);

    const size_t camAt = map.blockOffsets[1];
    EXPECT_EQ(BuiltU32At(f, camAt + 8), 24u);
    EXPECT_EQ(BuiltU32At(f, camAt + 12), 7u);
    EXPECT_EQ(BuiltU32At(f, camAt + 20), 1u);  // cam-file type at 20
    EXPECT_EQ(f[camAt + 24], 9);

    const size_t dir = map.directoryOffsets[0];
    EXPECT_EQ(BuiltU32At(f, dir + 8), 16u);  // head length
    EXPECT_EQ(BuiltU32At(f, dir + 12), 2u);
    // This word is already part of the first entry, which starts at 16 and opens with its own
    // length. The rest follow as offset high, offset low, section length and type.
    EXPECT_EQ(BuiltU32At(f, dir + 16), 24u);  // entry length
    EXPECT_EQ(BuiltU32At(f, dir + 20), 0u);   // offset high
    EXPECT_EQ(BuiltU32At(f, dir + 24), image);
    EXPECT_EQ(BuiltU32At(f, dir + 28), 46u);
    EXPECT_EQ(BuiltU32At(f, dir + 32), Code("IMAG"));
    EXPECT_EQ(f[dir + 36], B::kFiller);
    // The second entry starts at 16 + 24 = 40, one stored entry length after the first, and its
    // type is 16 bytes into it.
    EXPECT_EQ(BuiltU32At(f, dir + 40 + 16), Code("CAMF"));
    EXPECT_EQ(map.directorySizes[0], 16u + 2 * 24u);
}

// Links that point to the directory itself or to its parent form cycles, so a reader that followed
// every link without a limit would never finish. Directory offsets must be known before the
// entries that refer to them can be filled in.
TEST(K7RFixtureBuilderTest, NestedSelfAndAncestorDirectoryLinks)
{
    B b;
    b.AddImage(B::Image(0, 0, 0, 0, {}));
    const B::DirId child = b.AddNestedDirectory();
    b.AddCamFile(B::PlainCamFile({1}), child);
    b.LinkDirectory(child, child);                // self
    b.LinkDirectory(child, B::kTopDirectory);     // ancestor
    B::FileMap map;
    const std::vector<uint8_t> f = b.Build(&map);

    const size_t top = map.directoryOffsets[0];
    const size_t nested = map.directoryOffsets[child];
    EXPECT_EQ(BuiltU32At(f, top + 8), 2u);
    EXPECT_EQ(BuiltU32At(f, top + 24), nested);  // the "DIRP" entry
    // The length in a directory link is the child's full size: a 12-byte head and three 12-byte
    // entries for the cam file, the self link and the ancestor link.
    EXPECT_EQ(BuiltU32At(f, top + 28), 12u + 3 * 12u);
    EXPECT_EQ(BuiltU32At(f, top + 32), Code("DIRP"));
    EXPECT_EQ(TextAt(f, nested, 4), "SECd");
    EXPECT_EQ(BuiltU32At(f, nested + 12), map.blockOffsets[1]);
    EXPECT_EQ(BuiltU32At(f, nested + 24), nested);
    EXPECT_EQ(BuiltU32At(f, nested + 36), top);
}

// The builder writes what it is told even when the file contradicts itself. Here the signature and
// version are unusual, the image has no data for its claimed size, one entry points past the end
// and the entry count is far too large.
TEST(K7RFixtureBuilderTest, MalformedVariants)
{
    B b;
    b.Signature("BRKx").Version(B::kVersion4_0);
    const B::EntryRef ref = b.AddImage(B::Image(0, 70000, 70000, 420000, {}));
    B::EntryOverrides lie;
    lie.offset = 1u << 30;
    lie.length = 10;
    lie.type = "IMA2";
    // Changes only what the directory says about the image. The section itself is still written
    // where it belongs, as the column check at 232 + 16 shows.
    b.OverrideEntry(ref, lie);
    b.AddRawEntry(B::kTopDirectory, "PROP", 99999, 24);
    b.Directory(B::kTopDirectory).entryCount = 0xFFFFFFFFu;
    B::FileMap map;
    std::vector<uint8_t> f = b.Build(&map);
    EXPECT_EQ(TextAt(f, 0, 4), "BRKx");
    EXPECT_EQ(BuiltU32At(f, 4), 0x00040000u);
    // Version 4.0 gets the 232-byte header, and its sections and directory follow the major 2
    // layout.
    EXPECT_EQ(map.headerBytes, 232u);
    EXPECT_EQ(BuiltU32At(f, 232 + 16), 70000u);
    const size_t dir = map.directoryOffsets[0];
    EXPECT_EQ(BuiltU32At(f, dir + 8), 0xFFFFFFFFu);
    EXPECT_EQ(BuiltU32At(f, dir + 12), 1u << 30);
    EXPECT_EQ(BuiltU32At(f, dir + 16), 10u);
    EXPECT_EQ(BuiltU32At(f, dir + 20), Code("IMA2"));
    EXPECT_EQ(BuiltU32At(f, dir + 24), 99999u);
    EXPECT_EQ(f.size(), dir + 12 + 2 * 12 + 4);  // only the real entries

    // Truncation is set on a copy, so b keeps building the full file. The cut file must match the
    // start of f, which also shows that building twice from the same settings gives the same
    // bytes.
    const std::vector<uint8_t> cut = B(b).TruncateAt(100).Build();
    EXPECT_EQ(cut.size(), 100u);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), f.begin()));

    const std::vector<uint8_t> beyond = B().DirectoryOffset(1u << 20).Build();
    EXPECT_EQ(BuiltU32At(beyond, beyond.size() - 4), 1u << 20);
    EXPECT_THROW(b.AddRawEntry(B::kTopDirectory, "TOOLONG", 0, 0), std::invalid_argument);
}

// --- sections --------------------------------------------------------------

TEST(K7RFixtureBuilderTest, PropertySectionVersion2)
{
    const B::PropertySection s = B::Properties({{u"A", u"bc"}});
    // Names and values end in a zero, and one more zero closes the text. The explicit length 6 is
    // needed because the literal contains zeros.
    EXPECT_EQ(s.chars, std::u16string(u"A\0bc\0\0", 6));
    B b;
    b.AddProperties(s);
    const std::vector<uint8_t> f = b.Build();
    const size_t p = 264;
    EXPECT_EQ(TextAt(f, p, 4), "SECp");
    EXPECT_EQ(BuiltU32At(f, p + 4), B::kVersion2_0);
    EXPECT_EQ(BuiltU32At(f, p + 8), 1u);   // pairs
    EXPECT_EQ(BuiltU32At(f, p + 12), 0u);  // UTF-16
    EXPECT_EQ(BuiltU32At(f, p + 16), 0u);  // plain
    EXPECT_EQ(BuiltU32At(f, p + 20), 6u);  // characters
    EXPECT_EQ(BuiltU32At(f, p + 24), 0u);  // name at 0
    // Name and value positions count characters from the start of the text, not bytes: A and its
    // terminator take 0 and 1, so the value starts at 2.
    EXPECT_EQ(BuiltU32At(f, p + 28), 2u);  // value at 2
    const uint16_t chars[] = {'A', 0, 'b', 'c', 0, 0};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(U16At(f, p + 32 + 2 * i), chars[i]) << i;
    EXPECT_EQ(BuiltU32At(f, f.size() - 4), p + 32 + 12);
}

TEST(K7RFixtureBuilderTest, PropertySectionVersionOneDotZero)
{
    const B::PropertySection s = B::Properties({{u"abc", u""}, {u"N", u"vw"}}, B::kVersion1_0);
    // Version 1.0 uses three words per property: the start of the name, the name length and the
    // value length. The value follows its name directly with no terminators: N is at 3 with length
    // 1, so vw starts at 3 + 1 = 4.
    EXPECT_EQ(s.entryWords, (std::vector<uint32_t>{0, 3, 0, 3, 1, 2}));
    EXPECT_EQ(s.chars, u"abcNvw");
    B b;
    b.Version(B::kVersion1_0);
    b.AddProperties(s);
    const std::vector<uint8_t> f = b.Build();
    EXPECT_EQ(TextAt(f, 232 + 4, 4), std::string("1.0\0", 4));
    EXPECT_EQ(BuiltU32At(f, 232 + 8), 2u);
    EXPECT_EQ(BuiltU32At(f, 232 + 20), 6u);
    // The text begins after the 24-byte section header and two entries of 12 bytes each.
    EXPECT_EQ(U16At(f, 232 + 24 + 24), 'a');
}

TEST(K7RFixtureBuilderTest, ScrambledCamFileSection)
{
    std::vector<uint8_t> plain(100);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i);
    B b;
    b.AddCamFile(B::ScrambledCamFile(plain, 12345));
    B::FileMap map;
    const std::vector<uint8_t> f = b.Build(&map);
    const size_t c = map.blockOffsets[0];
    // A 16-byte section header, a 12-byte inner header (tag, version, seed) and 100 data bytes.
    // The length word checked below counts from the inner header on: 12 + 100 = 112.
    EXPECT_EQ(map.blockSizes[0], 128u);
    EXPECT_EQ(TextAt(f, c, 4), "SECc");
    EXPECT_EQ(BuiltU32At(f, c + 8), 2u);
    EXPECT_EQ(BuiltU32At(f, c + 12), 112u);
    EXPECT_EQ(TextAt(f, c + 16, 4), "FCEb");
    EXPECT_EQ(BuiltU32At(f, c + 20), 0x00010000u);
    EXPECT_EQ(BuiltU32At(f, c + 24), 12345u);
    const uint8_t keys[] = {10, 8, 22, 69};  // first key bytes for seed 12345
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(f[c + 28 + i], plain[i] ^ keys[i]) << i;
    std::vector<uint8_t> back(f.begin() + static_cast<std::ptrdiff_t>(c + 28),
                              f.begin() + static_cast<std::ptrdiff_t>(c + 128));
    // Scrambling is an XOR with a key stream that depends only on the seed, so applying it again
    // with the same seed gives back the plain bytes.
    EXPECT_EQ(K7RCamFileScrambler::Scramble(back, 12345), plain);
}

// The largest 32-bit seed makes the key arithmetic overflow at once; wider arithmetic without the
// wrap would give other bytes. Each call advances the state, so the expected keys hold only in
// this order.
TEST(K7RFixtureBuilderTest, ScramblerKeySequenceWrapsIn32Bits)
{
    K7RCamFileScrambler s(0xFFFFFFFFu);
    const uint8_t expected[] = {120, 96, 69, 66};
    for (uint8_t e : expected)
        EXPECT_EQ(s.NextKeyByte(), e);
}

// The helpers store encoded data as it is and only choose the matching pixel format. For an M4 cam
// file the data word carries the meaningful length, 5, and not the six bytes that the block
// decodes to.
TEST(K7RFixtureBuilderTest, JpegAndM4ImageSections)
{
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    const B::ImageSection j = B::JpegImage(4, 3, jpeg);
    EXPECT_EQ(j.pixelFormat, 18u);
    EXPECT_EQ(j.data, jpeg);
    const B::ImageSection m = B::M4Image(1, 1, {1, 2, 3});
    EXPECT_EQ(m.pixelFormat, 30u);
    EXPECT_EQ(m.columns, 1u);

    const M4TestEncoder::CamFileBlock block = M4TestEncoder::EncodeCamFile({1, 2, 3, 4, 5}, 4);
    const B::CamFileSection cam = B::M4CamFile(block);
    EXPECT_EQ(cam.camFileType, 4u);
    EXPECT_EQ(cam.dataWord.value_or(0), 5u);
}

TEST(K7RFixtureBuilderTest, WriteToFolderWritesTheBytes)
{
    const TempFolder folder;
    const std::vector<uint8_t> bytes = B().Size(2, 2).Build();
    const std::filesystem::path path = B::WriteToFolder(bytes, folder.Path(), "a.k7r");
    EXPECT_EQ(ReadFileBytes(path), bytes);
    // A missing folder is an error; it is not created on the way.
    EXPECT_THROW(B::WriteToFolder(bytes, folder / "missing", "a.k7r"), std::runtime_error);
}

// --- pixel packer ----------------------------------------------------------

TEST(K7RPixelPackerTest, TwelveBitStreamReadsAsLittleEndianWords)
{
    // Bytes 00 01 .. 0B as words 0x03020100, 0x07060504, 0x0B0A0908.
    const std::vector<uint16_t> fields = {0x030, 0x201, 0x000, 0x706, 0x050, 0x40B, 0x0A0, 0x908};
    // Fields are taken from the top of each word and run on into the next. The third, 0x000, uses
    // the last two hex digits of 0x03020100 and the first of 0x07060504; eight fields fill three
    // words exactly.
    std::vector<uint8_t> expected(12);
    for (size_t i = 0; i < 12; ++i)
        expected[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(K7RPixelPacker::Pack12BitStream(fields), expected);
    EXPECT_EQ(K7RPixelPacker::PackRow(9, 12, {fields}), expected);
    // One field sits in the top bits of a word: bytes 2 and 3.
    EXPECT_EQ(K7RPixelPacker::Pack12BitStream({0xABC}), (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0xAB}));
}

// In format 1 the samples keep their top 11, 11 and 10 bits, the first in the lowest bits: 0x7FF +
// (0x400 << 11) + (1 << 22) = 0x006007FF. Format 5 goes the other way, with the first sample
// highest: (1 << 20) + (2 << 10) + 3 = 0x00100803.
TEST(K7RPixelPackerTest, RowPerLayoutFamily)
{
    // 16-bit planes (format 12, q = 2): R at 0, G at 4, B at 8.
    EXPECT_EQ(K7RPixelPacker::PackRow(12, 12, {{1, 2}, {3, 4}, {5, 6}}),
              (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}));
    // 30RGB word, big-endian.
    EXPECT_EQ(K7RPixelPacker::PackRow(1, 4, {{0xFFFF, 0x8000, 0x0040}}), (std::vector<uint8_t>{0x00, 0x60, 0x07, 0xFF}));
    // Format 5: three 10-bit codes in one little-endian word.
    EXPECT_EQ(K7RPixelPacker::PackRow(5, 4, {{1, 2, 3}}), (std::vector<uint8_t>{0x03, 0x08, 0x10, 0x00}));
    // 8-bit YCbCr pairs, padded to the row size.
    EXPECT_EQ(K7RPixelPacker::PackRow(26, 6, {{16, 128, 235, 128}}), (std::vector<uint8_t>{16, 128, 235, 128, 0, 0}));
    // 12-bit planes (format 22, stride 12): G bottom's first field at byte 12 + 2.
    const std::vector<uint8_t> row22 = K7RPixelPacker::PackRow(22, 48, {{1}, {0x123}, {3}, {4}});
    EXPECT_EQ(row22[14], 0x30);
    EXPECT_EQ(row22[15], 0x12);
}

TEST(K7RPixelPackerTest, PlaneOffsetsOfSubsampledLayouts)
{
    struct Case {
        int format;
        uint32_t rowSize;
        std::vector<uint32_t> offsets;
    };
    // Offsets come from the row size, not the column count. Format 17 rounds a quarter of the row
    // down to a multiple of 4, so 44 / 4 = 11 becomes 8. Format 20 takes thirds and then a sixth
    // without such rounding: for 100 these are 33, 66 and 66 + 16 = 82.
    const Case cases[] = {
        {13, 36, {0, 12, 24}}, {24, 36, {0, 12, 24}},         {14, 24, {0, 4, 8, 12, 16, 20}},
        {17, 48, {0, 12, 24, 36}}, {17, 44, {0, 8, 16, 24}},  {20, 72, {0, 24, 48, 60}},
        {20, 100, {0, 33, 66, 82}}, {21, 48, {0, 24, 36}},    {22, 48, {0, 12, 24, 36}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> offsets;
        for (const K7RPixelPacker::Plane& p : K7RPixelPacker::Planes(c.format, c.rowSize))
            offsets.push_back(p.offset);
        EXPECT_EQ(offsets, c.offsets) << "format " << c.format << " row size " << c.rowSize;
    }
}

TEST(K7RPixelPackerTest, RowSizeForFitsEveryLayout)
{
    const int formats[] = {0, 1, 3, 4, 5, 6, 8, 9, 11, 12, 13, 14, 16, 17, 20, 21, 22, 24, 25, 26, 27, 28, 29};
    for (int format : formats) {
        // Odd widths and widths just beside 8 and 16 are where rounding up to whole pairs, words
        // or groups would go wrong.
        for (uint32_t cols : {1u, 2u, 7u, 8u, 9u, 16u, 17u, 33u}) {
            const uint32_t rs = K7RPixelPacker::RowSizeFor(format, cols);
            // Fills every plane with the sample count the layout asks for, using a value that the
            // format can hold, so an exception can only mean that the computed row size is too
            // small.
            K7RPixelPacker::RowPlanes planes;
            for (size_t n : K7RPixelPacker::PlaneSampleCounts(format, cols))
                planes.emplace_back(n, uint16_t(format == 1 ? 0xFFFF : format == 5 ? 1023 : 0xFF));
            EXPECT_NO_THROW(K7RPixelPacker::PackRow(format, rs, planes)) << format << " x " << cols;
        }
    }
    EXPECT_EQ(K7RPixelPacker::RowSizeFor(0, 5), 30u);  // direct: exact pixel bytes
    EXPECT_EQ(K7RPixelPacker::RowSizeFor(16, 8), 72u);
}

TEST(K7RPixelPackerTest, RefusesWhatTheLayoutCannotHold)
{
    // Four 12-bit fields need 8 bytes; six planes of 6 bytes cannot hold them.
    const K7RPixelPacker::RowPlanes four(6, std::vector<uint16_t>(4, 1));
    // Four fields are 48 bits, which would seem to fit in six bytes. The packer writes whole
    // little-endian words, though, and the last 16 bits belong at the top of the second word, in
    // bytes 6 and 7.
    EXPECT_THROW(K7RPixelPacker::PackRow(16, 36, four), std::length_error);
    // The exception type tells the cause: out_of_range for a sample too wide for its field,
    // invalid_argument for a wrong number of planes or a format without a plane layout.
    EXPECT_THROW(K7RPixelPacker::PackRow(9, 12, {{0x1000}}), std::out_of_range);
    EXPECT_THROW(K7RPixelPacker::PackRow(3, 3, {{256, 0, 0}}), std::out_of_range);
    EXPECT_THROW(K7RPixelPacker::PackRow(12, 12, {{1}}), std::invalid_argument);
    EXPECT_THROW(K7RPixelPacker::Planes(2, 12), std::invalid_argument);
    EXPECT_THROW(K7RPixelPacker::Planes(30, 12), std::invalid_argument);
}

TEST(K7RPixelPackerTest, DpcmCodesRebuildTheRow)
{
    const std::vector<uint16_t> table = K7RPixelPacker::DifferenceTable();
    const std::vector<uint16_t> row = {10, 20, 30, 5, 25, 541};
    const std::vector<uint16_t> codes = K7RPixelPacker::TableDpcmCodes(row, table);
    // Codes are indices into the difference table, taken per channel against the pixel before; the
    // first pixel is predicted from 0. Negative differences use the upper half: 5 - 10 = -5 gives
    // 1024 - 5 = 1019, and 541 - 30 = 511 is still positive.
    EXPECT_EQ(codes, (std::vector<uint16_t>{10, 20, 30, 1019, 5, 511}));
    // The first sample is coded against 0, so it needs a difference of 600, which the table
    // doesn't contain.
    EXPECT_THROW(K7RPixelPacker::TableDpcmCodes({600, 0, 0}, table), std::out_of_range);
    // Byte differences wrap modulo 256 and therefore always have a code: 5 - 10 gives 251 and 0 -
    // 255 gives 1.
    EXPECT_EQ(K7RPixelPacker::ByteDpcmCodes({10, 0, 255, 5, 1, 0}), (std::vector<uint16_t>{10, 0, 255, 251, 1, 1}));
}

TEST(K7RPixelPackerTest, HuffmanRowsLayout)
{
    // Symbols 0, 1, 2 with lengths 1, 2, 2: codes 0, 10, 11.
    std::vector<uint8_t> lengths(256, 0);
    lengths[0] = 1;
    lengths[1] = 2;
    lengths[2] = 2;
    const std::vector<uint32_t> codeTable = K7RPixelPacker::CanonicalCodeTable(lengths);
    // A table word holds the code length in its top five bits and the code itself, right-aligned,
    // in the low bits. A length of 0 means that the symbol has no code, which is why encoding
    // symbol 3 throws below.
    EXPECT_EQ(codeTable[0], 1u << 27);
    EXPECT_EQ(codeTable[1], (2u << 27) | 2u);
    EXPECT_EQ(codeTable[2], (2u << 27) | 3u);
    const std::vector<uint8_t> coded = K7RPixelPacker::EncodeHuffmanRow(codeTable, {0, 1, 2, 0});
    EXPECT_EQ(coded, std::vector<uint8_t>{0x58});  // 0 10 11 0, zero-padded
    EXPECT_THROW(K7RPixelPacker::EncodeHuffmanRow(codeTable, {3}), std::invalid_argument);

    K7RPixelPacker::HuffmanRows rows;
    rows.codeTable = codeTable;
    rows.codedRows = {coded, {1, 2, 3, 4, 5}};
    const std::vector<uint8_t> data = K7RPixelPacker::PackHuffmanImage(11, rows);
    // 256 code words take 1024 bytes. The coded rows are padded to multiples of four, 1 to 4 and 5
    // to 8, and two row pointers come last.
    ASSERT_EQ(data.size(), 1024u + 4 + 8 + 2 * 4);
    EXPECT_EQ(BuiltU32At(data, 4), codeTable[1]);
    EXPECT_EQ(data[1024], 0x58);
    EXPECT_EQ(data[1024 + 4], 1);
    EXPECT_EQ(BuiltU32At(data, 1036), 0u);  // row pointers
    // Row pointers count from the start of the coded rows, not of the data: the second row is 4
    // bytes in, at 1028.
    EXPECT_EQ(BuiltU32At(data, 1040), 4u);

    rows.valueTable = K7RPixelPacker::DifferenceTable();
    // Format 11 has no place for a value table, so passing one is an error. Format 6 takes the
    // same rows once the code table has 1024 entries.
    EXPECT_THROW(K7RPixelPacker::PackHuffmanImage(11, rows), std::invalid_argument);
    rows.codeTable.resize(1024);
    const std::vector<uint8_t> six = K7RPixelPacker::PackHuffmanImage(6, rows);
    EXPECT_EQ(U16At(six, 2 * 1023), 0xFFFF);  // value table first
    // The rows start after 1024 two-byte values and 1024 four-byte codes: 2048 + 4096 = 6144.
    EXPECT_EQ(six[6144], 0x58);
}

// --- M4 ----------------------------------------------------------------------

TEST(M4TestEncoderTest, DefaultTableIsACanonicalPrefixCode)
{
    // An entry keeps its code left-aligned in 16 bits and the code length in the low bits: 010
    // with length 3 is 0x4000 + 3. Entry 13, after the thirteen categories 0 to 12, is zero.
    const M4TestEncoder::CodeTable t = M4TestEncoder::DefaultTable();
    EXPECT_EQ(t[3], 0x0002);   // 00, length 2
    EXPECT_EQ(t[0], 0x4003);   // 010
    EXPECT_EQ(t[5], 0xC003);   // 110
    EXPECT_EQ(t[6], 0xE004);   // 1110
    EXPECT_EQ(t[12], 0xFF89);  // 111111111
    EXPECT_EQ(t[13], 0);
    // Only two codes of length 1 exist, so three of them can't form a prefix code. The lengths 13
    // and 1 on the next line could, so there it is the length of 13 itself that is refused.
    EXPECT_THROW(M4TestEncoder::TableFromLengths({1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), std::invalid_argument);
    EXPECT_THROW(M4TestEncoder::TableFromLengths({13, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), std::invalid_argument);
}

// Lists bits from the top of each byte downwards and stops at the bit count, so the padding of the
// last byte never appears in the text.
std::string BitString(const K7RBitWriter& bits)
{
    std::string text;
    for (uint64_t i = 0; i < bits.BitCount(); ++i)
        text += ((bits.Bytes()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return text;
}

TEST(M4TestEncoderTest, DifferenceBits)
{
    struct Case {
        int difference;
        const char* bits;  // code of the category, then the extra bits
    };
    // The category is the bit length of the absolute difference, and that many extra bits follow
    // its code. Positive values are written as they are, negative ones with 2^n - 1 added: -5 has
    // three bits and gives -5 + 7 = 2, or 010. Zero has no extra bits.
    const Case cases[] = {
        {0, "010"},     {1, "011" "1"},  {-1, "011" "0"},      {-5, "00" "010"},
        {5, "00" "101"}, {-2, "100" "01"}, {4095, "111111111" "111111111111"},
        {-4095, "111111111" "000000000000"},
    };
    for (const Case& c : cases) {
        K7RBitWriter bits;
        M4TestEncoder::PutDifference(bits, c.difference, M4TestEncoder::DefaultTable());
        EXPECT_EQ(BitString(bits), c.bits) << c.difference;
    }
    EXPECT_EQ(M4TestEncoder::Category(-5), 3u);
    EXPECT_EQ(M4TestEncoder::Category(4095), 12u);
    EXPECT_THROW(M4TestEncoder::Category(4096), std::out_of_range);
}

TEST(M4TestEncoderTest, CamFileBlockOfTwoSamples)
{
    // Samples 100, 95 with predictor 100: both predicted from the initial
    // predictor (x < 2): 0 -> 010; -5 -> 00 010. Bits 01000010.
    const std::vector<uint8_t> d = M4TestEncoder::EncodeCamFileSamples({100, 95}, 2, 1, 100);
    // Three header words, a table of 14 two-byte entries and one more word make 12 + 28 + 4 = 44
    // bytes, followed by a single byte of coded data.
    ASSERT_EQ(d.size(), 45u);
    EXPECT_EQ(BuiltU32At(d, 0), 100u);
    EXPECT_EQ(BuiltU32At(d, 4), 2u);
    EXPECT_EQ(BuiltU32At(d, 8), 1u);
    EXPECT_EQ(U16At(d, 12 + 2 * 3), 0x0002);  // table entry 3
    EXPECT_EQ(BuiltU32At(d, 40), 0u);
    EXPECT_EQ(d[44], 0x42);
}

TEST(M4TestEncoderTest, PredictionFromTwoRowsUpAndTwoColumnsLeft)
{
    // One column, three rows, predictor word 2000 (acts as 976):
    // y0: 976 -> 0: 010; y1: 1076 -> +100: 11110 1100100; y2 (from y0): 979 -> +3: 100 11.
    const M4TestEncoder::Plane column =
        M4TestEncoder::EncodePlane({976, 1076, 979}, 1, 3, 2000, M4TestEncoder::DefaultTable());
    // 3 + 12 + 5 bits. The four bits left in the third byte are zero.
    EXPECT_EQ(column.bitCount, 20u);
    EXPECT_EQ(column.bytes, (std::vector<uint8_t>{0x5E, 0xC9, 0x30}));
    // One row: x2 is predicted from x0: 976 (010), 976 (010), 975 from 976 (-1: 011 0).
    const M4TestEncoder::Plane row = M4TestEncoder::EncodePlane({976, 976, 975}, 3, 1, 976, M4TestEncoder::DefaultTable());
    EXPECT_EQ(row.bytes, (std::vector<uint8_t>{0x49, 0x80}));  // 010 010 01 | 10
    EXPECT_EQ(row.largestRowSpan, 2u);
}

TEST(M4TestEncoderTest, ImageLayoutRoundsPlaneLengthsTo16)
{
    const std::array<std::vector<uint8_t>, 3> planes = {std::vector<uint8_t>(100, 0x11),
                                                        std::vector<uint8_t>(1, 0x22), std::vector<uint8_t>(3, 0x33)};
    const std::vector<uint8_t> d =
        M4TestEncoder::AssembleImage({2000, 1, 2}, 0, M4TestEncoder::DefaultTable(), planes, {100, 1, 3});
    EXPECT_EQ(U16At(d, 0), 2000);
    EXPECT_EQ(U16At(d, 8 + 2 * 3), 0x0002);
    EXPECT_EQ(BuiltU32At(d, 36), 100u);
    EXPECT_EQ(BuiltU32At(d, 40), 1u);
    // Data starts at 48: 8 bytes with the predictors, 28 of table and three length words. The
    // stored lengths stay unrounded; only the plane positions are rounded, so a reader has to
    // round 100 up to 112 itself.
    EXPECT_EQ(d[48], 0x11);
    EXPECT_EQ(d[48 + 112], 0x22);       // plane 1: 112 bytes after plane 0
    EXPECT_EQ(d[48 + 112 + 16], 0x33);  // plane 2
    EXPECT_EQ(d.size(), 48u + 112 + 16 + 16);
    // The stated length 10 is shorter than the 100-byte plane. Rounded to 16, it would make a
    // reader look for plane 1 in the middle of plane 0.
    EXPECT_THROW(M4TestEncoder::AssembleImage({0, 0, 0}, 0, M4TestEncoder::DefaultTable(), planes, {10, 1, 3}),
                 std::invalid_argument);

    const std::vector<uint8_t> image = M4TestEncoder::EncodeImage(1, 1, {512, 513, 0});
    EXPECT_EQ(BuiltU32At(image, 36), 1u);  // R: 010
    EXPECT_EQ(BuiltU32At(image, 40), 1u);  // G: +1: 011 1
    // 8 + 10 = 18 bits, so the plane needs three bytes.
    EXPECT_EQ(BuiltU32At(image, 44), 3u);  // B: -512: 8-bit code and 10 extra bits
    EXPECT_EQ(image[48], 0x40);
    EXPECT_EQ(image[64], 0x70);
}

TEST(M4TestEncoderTest, RefusesWhatADecoderCouldNotRead)
{
    M4TestEncoder::CodeTable t = M4TestEncoder::DefaultTable();
    t[2] = 0;  // ends the decoder's search: categories 2 and above unreachable
    // The differences 0 and +1 are in categories 0 and 1, before the zero entry. 520 differs from
    // the predictor by 8, which is category 4 and lies behind it.
    EXPECT_NO_THROW(M4TestEncoder::EncodePlane({512, 513}, 2, 1, 512, t));
    EXPECT_THROW(M4TestEncoder::EncodePlane({512, 520}, 2, 1, 512, t), std::invalid_argument);
    M4TestEncoder::CodeTable ambiguous = M4TestEncoder::DefaultTable();
    ambiguous[1] = M4TestEncoder::TableEntry(0, 1);  // 0 is a prefix of 00 (category 3)
    // 517 - 512 = 5 is category 3 with code 00, but a decoder would already match the one-bit code
    // of category 1, so the encoder refuses to write it.
    EXPECT_THROW(M4TestEncoder::EncodePlane({517}, 1, 1, 512, ambiguous), std::invalid_argument);
    EXPECT_THROW(M4TestEncoder::EncodePlane({4096}, 1, 1, 512, M4TestEncoder::DefaultTable()), std::out_of_range);
    EXPECT_THROW(M4TestEncoder::EncodePlane({1}, 2, 1, 512, M4TestEncoder::DefaultTable()), std::invalid_argument);
}

TEST(M4TestEncoderTest, RowsLongerThanTheDecoderBufferAreReported)
{
    // Pairs of 0 and 4095: every difference from two columns left is +-4095,
    // 21 bits each, so one row of 1,000 samples spans far more than 996 bytes.
    std::vector<uint16_t> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 2) % 2 ? 4095 : 0;
    const M4TestEncoder::Plane plane =
        M4TestEncoder::EncodePlane(samples, 1000, 1, 0, M4TestEncoder::DefaultTable());
    // The first two samples cost 3 bits each and the other 998 cost 21, together 20,964 bits or
    // 2,621 bytes. The encoder reports this span instead of failing, so tests can build such rows
    // on purpose.
    EXPECT_GT(plane.largestRowSpan, M4TestEncoder::kCamFileBufferBytes - 4);
    EXPECT_EQ(plane.largestRowSpan, plane.bytes.size());
    // A header may claim any size, e.g. 65535 x 65535 samples over a tiny plane.
    const std::vector<uint8_t> huge =
        M4TestEncoder::AssembleCamFile(0, 0xFFFF, 0xFFFF, M4TestEncoder::DefaultTable(), 0, {0x40});
    EXPECT_EQ(BuiltU32At(huge, 4), 0xFFFFu);
    // Two 12-bit samples take three bytes: 65535 x 65535 x 3 / 2, rounded down. The result doesn't
    // fit in 32 bits, so the product must be computed in 64.
    EXPECT_EQ(M4TestEncoder::CamFileDecodedSize(0xFFFF, 0xFFFF), 6442254337ull);
}

TEST(M4TestEncoderTest, CamFilePackingAndPadding)
{
    std::vector<uint16_t> samples(18);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(0x101 * (i % 16));
    const std::vector<uint8_t> packed = M4TestEncoder::PackSamples(samples);
    ASSERT_EQ(packed.size(), 27u);  // 6 x 3 samples
    EXPECT_EQ(packed[0], 0x00);
    EXPECT_EQ(packed[1], 0x01);  // a & 0xF = 0, b >> 8 = 1
    EXPECT_EQ(packed[2], 0x01);
    EXPECT_EQ(M4TestEncoder::UnpackSamples(packed, 18), samples);
    // A single sample packs to one byte and its low four bits are lost, because only whole bytes
    // are kept. Unpacking can't restore such a sample.
    EXPECT_EQ(M4TestEncoder::PackSamples({0xABC}), std::vector<uint8_t>{0xAB});

    const M4TestEncoder::CamFileBlock block = M4TestEncoder::EncodeCamFile({1, 2, 3, 4, 5}, 4);
    EXPECT_EQ(block.width, 4u);
    EXPECT_EQ(block.height, 1u);
    // Five bytes are 40 bits, so they need four 12-bit samples, one full row of width 4. Those
    // decode to six bytes; the sixth is a zero added as padding, and the meaningful length tells
    // it apart from real data.
    EXPECT_EQ(block.decodedSize, 6u);
    EXPECT_EQ(block.meaningfulLength, 5u);
    EXPECT_EQ(block.expected, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(BuiltU32At(block.data, 4), 4u);
    EXPECT_EQ(BuiltU32At(block.data, 8), 1u);
}

}  // namespace
}  // namespace lvtest
