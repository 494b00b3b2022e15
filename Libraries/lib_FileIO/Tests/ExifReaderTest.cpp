/*
 * Builds small EXIF blocks in memory, runs the directory reader over them and compares the
 * resulting properties, in order, with expected name and value pairs. A TestBlock collects
 * directories, values and maker notes; ReadBlock copies its bytes to an exactly sized buffer,
 * calls the reader and hands back the return code with the filled list. Offsets known only after
 * later parts are appended are patched in afterwards, so the building order matters. The
 * parameterized tests run once per byte order, covering tag translation, damaged input, maker
 * notes, offsets counted from elsewhere in a file and the thumbnail lookup. The remaining tests
 * check number conversion and null arguments directly.
 */
#include "Exif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ExifCarriedEntries.h"
#include "ExifTestBlock.h"
#include "FPropList.h"
#include "Support/TiffTestSupport.h"

using namespace exif_test;

namespace
{

using PairList = std::vector<std::pair<std::string, std::string>>;

// The debug texts given while it lives.
class DebugTexts
{
public:
    bool Contains(const std::string& part) const { return m_capture.Text().find(part) != std::string::npos; }
    int Count(const std::string& part) const
    {
        const std::string text = m_capture.Text();
        // The search resumes behind the whole match, so matches do not overlap. The part must not
        // be empty, because the position would then stop advancing.
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }

private:
    lvtest::DebugCapture m_capture;
};

struct ReadResult
{
    // Starts at a value that no test expects, so a result that was not filled in cannot pass for 0
    // (directory abandoned) or 1 (directory read to its end).
    int result = -1;
    std::unique_ptr<FPropList> list = std::make_unique<FPropList>(nullptr, "exif");
    // The facts read; the directories kept whole for a later save
    // (ExifCarriedEntries) are tested on their own.
    PairList Pairs() const
    {
        // The namespace is spelled out because this member has the same name and would hide the
        // helper.
        PairList pairs = exif_test::Pairs(*list);
        std::erase_if(pairs, [](const auto& pair) {
            return pair.first == ExifCarriedEntries::kExifKey || pair.first == ExifCarriedEntries::kInteropKey;
        });
        return pairs;
    }
};

// Reads the block's directory at `dir` (default: the first one, behind the
// header) from an exactly sized heap copy, so that any read past the block's
// end is caught by the address sanitizer. `length` cuts the block.
ReadResult ReadBlock(const TestBlock& block, std::size_t dir = 8, std::size_t length = SIZE_MAX)
{
    const Bytes& bytes = block.Data();
    // The default length is handled apart because adding it to dir would wrap: 8 + SIZE_MAX gives
    // 7. A cut of 1 at directory 8 gives a 9-byte copy.
    const std::size_t size = std::min(length == SIZE_MAX ? bytes.size() : dir + length, bytes.size());
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
    ReadResult r;
    // The length passed counts from the directory, not from the block's start, while value offsets
    // count from the second argument. The copy is freed on return but the list lives on, so
    // nothing in the list may point into the block.
    r.result = ProcessExifDir(copy.get() + dir, copy.get(), static_cast<unsigned int>(size - dir), block.BigEndian(),
                              r.list.get());
    return r;
}

ReadResult ReadEntries(bool bigEndian, const std::vector<TestEntry>& entries)
{
    // The directory is the first thing appended, so it lands right behind the 8-byte header, where
    // ReadBlock looks by default.
    TestBlock block(bigEndian);
    block.Directory(entries);
    return ReadBlock(block);
}

// A block whose directory holds a maker note (made by `note`) and then ISO 100.
TestBlock WithMakerNote(bool bigEndian, const std::function<void(TestBlock&)>& note)
{
    TestBlock block(bigEndian);
    // The maker note is entry 0, so its properties come before ISO in every expected list. ISO 100
    // behind it shows that the outer directory is still read on after the note, whatever state the
    // note is in.
    const std::size_t dir = block.Directory({Raw(37500, kExifUndefined, 0, ""), Short(34855, 100)});
    // Taken before the note is appended: this is the note's offset, and the growth from here on is
    // its byte count. Both go into entry 0 once the note exists, replacing the empty placeholder.
    const std::size_t at = block.Size();
    note(block);
    block.Patch(dir, 0, static_cast<std::uint32_t>(block.Size() - at), static_cast<std::uint32_t>(at));
    return block;
}

// Gives the raw bits of a float in the integer form that Numbers takes; 1.5f becomes 0x3FC00000.
// Going through an unsigned 32-bit value keeps the upper half zero for negative floats too.
std::int64_t FloatBits(float f)
{
    return std::bit_cast<std::uint32_t>(f);
}

// The same for a double, whose 64 bits fill the whole integer; the sign bit of the double becomes
// the sign of the result.
std::int64_t DoubleBits(double d)
{
    return static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(d));
}

// Names the two runs of each test after the TIFF byte order marks, so a failure shows the order at
// once; true means big-endian.
std::string Order(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "MM" : "II";
}

// The parameter is the byte order in which the blocks are built and read: true for big-endian,
// false for little-endian.
class ExifReaderTest : public testing::TestWithParam<bool>
{
};

} // namespace

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifReaderTest, testing::Bool(), Order);

TEST_P(ExifReaderTest, TagsBecomeProperties)
{
    struct Case
    {
        TestEntry entry;
        PairList pairs;
    };
    // Some values are computed: tag 37377 holds a base-2 logarithm, so 8 gives 1/256 and -2 gives
    // 4 seconds, and for 37378 the value 3 gives 2 to the power 1.5, about 2.8. Exposure times
    // above 60 become BULB, and a denominator too large for an int stops at 2147483647. Flash
    // needs bit 0 set: 0x41 is REDEYE but 0x40 alone is OFF. Text ends at its first NUL, a
    // negative size becomes 0, and dates count as UTC seconds.
    const Case cases[] = {
        {Rational(33434, 1, 250), {{"SH_DESC", "1/250"}}},
        {Rational(33434, 1, 2), {{"SH_DESC", "0.5"}}},
        {Rational(33434, 2, 1), {{"SH_DESC", "2.0"}}},
        {Rational(33434, 8, 1), {{"SH_DESC", "8"}}},
        {Rational(33434, 60, 1), {{"SH_DESC", "60"}}},
        {Rational(33434, 61, 1), {{"SH_DESC", "BULB"}}},
        {Rational(33434, 3000000000, 1), {{"SH_DESC", "BULB"}}},
        {Rational(33434, 1, 3000000000), {{"SH_DESC", "1/2147483647"}}},
        {SRational(37377, 8, 1), {{"SH_DESC", "1/256"}}},
        {SRational(37377, -2, 1), {{"SH_DESC", "4"}}},
        {Rational(33437, 28, 10), {{"AP_DESC", "2.8"}}},
        {Rational(37378, 3, 1), {{"AP_DESC", "2.8"}}},
        {Numbers(33437, kExifFloat, {FloatBits(5.6f)}), {{"AP_DESC", "5.6"}}},
        {Numbers(33437, kExifDouble, {DoubleBits(11.0)}), {{"AP_DESC", "11.0"}}},
        {SRational(37380, 1, 3), {{"EXPCOMP", "0.3"}, {"EXPNET", "0.3"}}},
        {SRational(37380, 10, 10), {{"EXPCOMP", "1"}, {"EXPNET", "1"}}},
        {SRational(37380, 0, 1), {{"EXPCOMP", "0"}, {"EXPNET", "0"}}},
        {SRational(37380, -7, 10), {{"EXPCOMP", "-0.7"}, {"EXPNET", "-0.7"}}},
        {Short(34855, 2), {{"ISO", "400"}}},
        {Short(34855, 100), {{"ISO", "100"}}},
        {Short(37385, 0), {{"FLASH", "OFF"}}},
        {Short(37385, 1), {{"FLASH", "ON"}}},
        {Short(37385, 0x41), {{"FLASH", "REDEYE"}}},
        {Short(37385, 0x40), {{"FLASH", "OFF"}}},
        {Rational(37386, 50, 1), {{"FLENGTH", "50"}}},
        {Rational(37386, 186, 10), {{"FLENGTH", "18.6"}}},
        {Short(34850, 0), {{"PMODE", "U"}}},
        {Short(34850, 1), {{"PMODE", "M"}}},
        {Short(34850, 4), {{"PMODE", "S"}}},
        {Short(34850, 8), {{"PMODE", "L"}}},
        {Short(34850, 9), {{"PMODE", "U"}}},
        {Short(37383, 2), {{"AEMODE", "A"}}},
        {Short(37383, 3), {{"AEMODE", "S"}}},
        {Short(37383, 5), {{"AEMODE", "8"}}},
        {Short(37383, 6), {{"AEMODE", "C"}}},
        {Short(37383, 1), {{"AEMODE", "U"}}},
        {Long(40962, 4000), {{"COLS", "4000"}}},
        {Short(40963, 3000), {{"ROWS", "3000"}}},
        {Numbers(40962, kExifSLong, {-5}), {{"COLS", "0"}}},
        {Ascii(271, "TORVA"), {{"CAMMANUF", "TORVA"}}},
        {Ascii(272, "KR2"), {{"CAMMODEL", "KR2"}}},
        {Ascii(305, "LumiVane 1.0"), {{"rpSoftware", "LumiVane 1.0"}}},
        {Ascii(42016, "0123456789abcdef"), {{"rpUniqueID", "0123456789abcdef"}}},
        {Raw(271, kExifAscii, 8, std::string("AB\0CD\0\0\0", 8)), {{"CAMMANUF", "AB"}}},
        {Ascii(306, "2008:01:02 03:04:05"), {{"EXIF_DATETIME", "1199243045"}}},
        {Ascii(306, "2008:01:02"), {}},
        {Short(274, 1), {}},
        {Short(999, 1), {}},
    };
    for (const Case& c : cases) {
        // The first value is shown only if there is one, since indexing an empty list is
        // undefined; "-" marks the cases that expect no property.
        SCOPED_TRACE(testing::Message() << c.entry.tag << " " << (c.pairs.empty() ? "-" : c.pairs[0].second));
        const ReadResult r = ReadEntries(GetParam(), {c.entry});
        // A tag that yields no property, such as 999 or an incomplete date, still counts as read,
        // so the result is 1 for the whole table.
        EXPECT_EQ(r.result, 1);
        // Compares complete lists, so an extra property or a changed order fails as well as a
        // wrong value.
        EXPECT_EQ(r.Pairs(), c.pairs);
    }
}

TEST_P(ExifReaderTest, UnknownTagsAreNotedKnownOnesSkippedSilently)
{
    // Must exist before the read, since texts given earlier are not captured.
    DebugTexts debug;
    ReadEntries(GetParam(), {Short(274, 1), Short(41990, 0), Short(999, 1)});
    // The line end in the searched text makes sure the number is exactly 999 and not merely starts
    // with it. The count below then shows that 274 and 41990 gave no such text.
    EXPECT_TRUE(debug.Contains("Unknown Exif tag 999\n"));
    EXPECT_EQ(debug.Count("Unknown Exif tag"), 1);
}

TEST_P(ExifReaderTest, TimeComesFromTheOriginalDateElseTheDigitizedOne)
{
    struct Case
    {
        std::vector<TestEntry> entries;
        PairList pairs;
    };
    // TIME comes last, after the entries themselves. In the third case the original date is
    // present but unreadable: it gives no property of its own, yet it still takes precedence, so
    // TIME is 0 and not the digitized date.
    const Case cases[] = {
        {{Ascii(36867, "2008:01:02 03:04:05"), Ascii(36868, "2008:01:02 03:04:06")},
         {{"EXIF_DATETIME_ORIGINAL", "1199243045"}, {"EXIF_DATETIME_DIGITIZED", "1199243046"}, {"TIME", "1199243045"}}},
        {{Ascii(36868, "2008:01:02 03:04:06")}, {{"EXIF_DATETIME_DIGITIZED", "1199243046"}, {"TIME", "1199243046"}}},
        {{Ascii(36867, "not a date"), Ascii(36868, "2008:01:02 03:04:06")},
         {{"EXIF_DATETIME_DIGITIZED", "1199243046"}, {"TIME", "0"}}},
    };
    for (const Case& c : cases) {
        const ReadResult r = ReadEntries(GetParam(), c.entries);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.Pairs(), c.pairs);
    }

    // The dates of a sub-directory set TIME there; an abandoned directory sets none.
    TestBlock block(GetParam());
    // The text "AB" has a count of 2 and no closing NUL, which makes the reader give up the top
    // directory. By then entry 0 has already led it through the sub-directory.
    const std::size_t top = block.Directory({Long(34665, 0), Raw(271, kExifAscii, 2, "AB")});
    const std::size_t sub = block.Directory({Ascii(36867, "2008:01:02 03:04:05")});
    // The pointer can be filled in only now, because the sub-directory's offset is known once it
    // has been appended.
    block.Put32(block.ValueField(top, 0), static_cast<std::uint32_t>(sub));
    const ReadResult r = ReadBlock(block);
    // The result tells how the top directory ended, not whether anything was found: the facts of
    // the sub-directory stay in the list. TIME appears once, from the sub-directory alone.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.Pairs(), (PairList{{"EXIF_DATETIME_ORIGINAL", "1199243045"}, {"TIME", "1199243045"}}));
}

// Feeds damaged blocks and checks both the result and what survives. A bad type, count, offset or
// unterminated text in the top directory ends it with 0, keeping the facts read before. Damage
// inside a sub-directory or maker note costs only that part, and a number that is merely unusable
// costs only its tag; both leave the result at 1.
TEST_P(ExifReaderTest, MalformedBlocksEndInSkippedTags)
{
    const bool big = GetParam();
    struct Case
    {
        const char* name;
        // Run inside the loop, once per byte order and case. The functions capture the local byte
        // order by reference, so they must not outlive this test.
        std::function<TestBlock()> build;
        int result;
        PairList pairs;
        std::size_t length = SIZE_MAX; // bytes from the directory on, when cut
    };
    const Case cases[] = {
        {"directory that points at itself",
         [&] {
             TestBlock b(big);
             // Offset 8 is this very directory. The manufacturer must appear once, which shows
             // that the directory is not entered a second time.
             b.Directory({Ascii(271, "A"), Long(34665, 8)});
             return b;
         },
         1, {{"CAMMANUF", "A"}}},
        {"two directories in a loop",
         [&] {
             TestBlock b(big);
             const std::size_t top = b.Directory({Long(34665, 0)});
             // The sub-directory points back to the top one at 8, so the loop closes over two
             // steps; again each fact may appear only once.
             const std::size_t sub = b.Directory({Ascii(272, "M"), Long(40965, 8)});
             b.Put32(b.ValueField(top, 0), static_cast<std::uint32_t>(sub));
             return b;
         },
         1, {{"CAMMODEL", "M"}}},
        {"sub-directory that points at itself",
         [&] {
             TestBlock b(big);
             const std::size_t top = b.Directory({Long(34665, 0)});
             const std::size_t sub = b.Directory({Long(34665, 0), Short(34855, 100)});
             b.Put32(b.ValueField(top, 0), static_cast<std::uint32_t>(sub));
             b.Put32(b.ValueField(sub, 0), static_cast<std::uint32_t>(sub));
             return b;
         },
         1, {{"ISO", "100"}}},
        {"chain of sub-directories deeper than the limit",
         [&] {
             TestBlock b(big);
             // Eight directories are chained, with ISO 100 to 107 by depth. Only 100 to 103 are
             // expected, so the reader goes four directories deep and skips the fifth without
             // failing its parent.
             std::size_t previous = b.Directory({Long(34665, 0), Short(34855, 100)});
             for (int i = 1; i < 8; ++i) {
                 const std::size_t next = b.Directory({Long(34665, 0), Short(34855, 100 + i)});
                 b.Put32(b.ValueField(previous, 0), static_cast<std::uint32_t>(next));
                 previous = next;
             }
             return b;
         },
         // Each sub-directory is read before the rest of its parent.
         1, {{"ISO", "103"}, {"ISO", "102"}, {"ISO", "101"}, {"ISO", "100"}}},
        {"entry count past the block",
         [&] {
             TestBlock b(big);
             b.Directory({Ascii(271, "A")});
             // Overwrites the entry count, the first two bytes of the directory. A thousand
             // entries would need 12000 bytes, so the directory is refused as a whole and even its
             // intact first entry is not read.
             b.Put16(8, 1000);
             return b;
         },
         0, {}},
        {"next-directory offset cut off",
         [&] {
             TestBlock b(big);
             // Leaves out the four bytes behind the entries: the directory is 14 bytes long where
             // 18 are needed. The entry itself is complete, but the size is checked before any
             // entry is read.
             b.Directory({Short(34855, 100)}, false);
             return b;
         },
         0, {}},
        {"value offset past the block",
         [&] {
             TestBlock b(big);
             TestEntry far = Rational(33437, 28, 10);
             // A rational takes 8 bytes and does not fit the entry's 4-byte field, so the field
             // holds an offset, here one far outside. The entry before it is kept and the ISO
             // behind it is lost.
             far.storedOffset = 60000;
             b.Directory({Ascii(271, "A"), far, Short(34855, 100)});
             return b;
         },
         0, {{"CAMMANUF", "A"}}},
        {"value offset that wraps 32 bits",
         [&] {
             TestBlock b(big);
             TestEntry wrap = Rational(33437, 28, 10);
             // Adding the 8 bytes of the value in 32 bits would give 4, which looks like an end
             // inside the block. The check must not wrap.
             wrap.storedOffset = 0xFFFFFFFC;
             b.Directory({wrap});
             return b;
         },
         0, {}},
        {"huge count",
         [&] {
             TestBlock b(big);
             TestEntry huge = Raw(33434, kExifRational, 0xFFFFFFFF, "");
             // The offset itself is valid, so only the count can be refused. In 32 bits the size
             // would be 0xFFFFFFF8, and adding the offset 8 would wrap to 0.
             huge.storedOffset = 8;
             b.Directory({huge});
             return b;
         },
         0, {}},
        {"count whose size wraps 16 bits",
         [&] {
             TestBlock b(big);
             // 8193 values of 8 bytes make 65544, which cut to 16 bits is 8, exactly the number of
             // bytes stored here. Only a size kept in a wider type reveals the overrun.
             TestEntry wrap = Raw(33434, kExifRational, 8193, std::string(8, '\1'));
             b.Directory({wrap});
             return b;
         },
         0, {}},
        {"unterminated text",
         [&] {
             TestBlock b(big);
             // All six bytes are present but none is a NUL, so the directory ends at this entry;
             // the model before it stays and the ISO behind it is not reached.
             b.Directory({Ascii(272, "M"), Raw(271, kExifAscii, 6, "ABCDEF"), Short(34855, 100)});
             return b;
         },
         0, {{"CAMMODEL", "M"}}},
        {"text of no bytes",
         [&] {
             TestBlock b(big);
             // Without a single byte there can be no closing NUL, so this counts as unterminated
             // text. A number with no values, further down, only loses its own tag.
             b.Directory({Raw(271, kExifAscii, 0, "")});
             return b;
         },
         0, {}},
        {"type 0",
         [&] {
             TestBlock b(big);
             // The known value types run from 1 to 12, so 0 here and 13 in the next case sit just
             // outside either end. Without a known type the value's size cannot be worked out.
             b.Directory({Raw(271, 0, 1, "A")});
             return b;
         },
         0, {}},
        {"type 13",
         [&] {
             TestBlock b(big);
             b.Directory({Raw(271, 13, 1, "A")});
             return b;
         },
         0, {}},
        {"zero exposure time",
         [&] {
             TestBlock b(big);
             b.Directory({Rational(33434, 0, 1), Short(34855, 100)});
             return b;
         },
         1, {{"ISO", "100"}}},
        {"negative exposure time",
         [&] {
             TestBlock b(big);
             // Two unusable times: a negative one and one with denominator 0, which the conversion
             // turns into 0. Each is dropped alone and the ISO behind them is still read.
             b.Directory({SRational(33434, -1, 250), Rational(33434, 1, 0), Short(34855, 100)});
             return b;
         },
         1, {{"ISO", "100"}}},
        {"shutter speed beyond single precision",
         [&] {
             TestBlock b(big);
             // The exposure times would be 2 to the power -1000 and 2 to the power 1000. A float
             // turns the first into 0 and cannot hold the second, so neither yields a property.
             b.Directory({SRational(37377, 1000, 1), SRational(37377, -1000, 1), Short(34855, 100)});
             return b;
         },
         1, {{"ISO", "100"}}},
        {"number without values",
         [&] {
             TestBlock b(big);
             b.Directory({Raw(33437, kExifRational, 0, ""), Raw(33434, kExifDouble, 0, ""), Short(34855, 100)});
             return b;
         },
         1, {{"ISO", "100"}}},
        {"sub-directory outside the block",
         [&] {
             TestBlock b(big);
             // Pointers far past the end, at the largest 32-bit value and below zero. Each is
             // passed over like a tag without a use, so the directory still ends with 1.
             b.Directory({Long(34665, 1000000), Long(40965, 0xFFFFFFFF), Numbers(34665, kExifSLong, {-4}),
                          Short(34855, 100)});
             return b;
         },
         1, {{"ISO", "100"}}},
        {"sub-directory with entries past the block",
         [&] {
             TestBlock b(big);
             const std::size_t top = b.Directory({Long(34665, 0), Short(34855, 100)});
             const std::size_t sub = b.Directory({Ascii(272, "M")});
             b.Put32(b.ValueField(top, 0), static_cast<std::uint32_t>(sub));
             // Breaks the sub-directory after it was built. Its model is not read, because its
             // size is checked as a whole, and the parent goes on to its ISO.
             b.Put16(sub, 500);
             return b;
         },
         1, {{"ISO", "100"}}},
        {"sub-directory at the last byte",
         [&] {
             TestBlock b(big);
             const std::size_t top = b.Directory({Long(34665, 0), Short(34855, 100)});
             b.Data().push_back(0);
             // The offset itself lies inside the block, but only one byte is left there and the
             // entry count needs two.
             b.Put32(b.ValueField(top, 0), static_cast<std::uint32_t>(b.Size() - 1));
             return b;
         },
         1, {{"ISO", "100"}}},
        {"block of one byte",
         [&] {
             TestBlock b(big);
             b.Directory({Short(34855, 100)});
             return b;
         },
         0, {}, 1},
        {"block ending inside the entries",
         [&] {
             TestBlock b(big);
             // The full directory takes 2 + 24 + 4 = 30 bytes and the cut leaves 20, which ends
             // inside the second entry. The first entry is whole, yet it is not read either.
             b.Directory({Short(34855, 100), Short(34855, 200)});
             return b;
         },
         0, {}, 20},
        {"empty directory",
         [&] {
             TestBlock b(big);
             b.Directory({});
             return b;
         },
         1, {}},
        {"maker note past the block",
         [&] {
             TestBlock b(big);
             TestEntry note = Raw(37500, kExifUndefined, 100, "");
             // The block is 38 bytes long, so the note lies outside it. Here the entry of the
             // outer directory is itself at fault, which gives 0, unlike the damage inside a note
             // in the cases below.
             note.storedOffset = 40;
             b.Directory({Short(34855, 100), note});
             return b;
         },
         0, {{"ISO", "100"}}},
        {"maker note signature cut by the block's end",
         [&] {
             TestBlock b(big);
             // The five letters are the last bytes of the block. A signature comparison that
             // expects a closing NUL must stop here rather than read on.
             b.Directory({Short(34855, 100), Raw(37500, kExifUndefined, 5, "TORVA")});
             return b;
         },
         1, {{"ISO", "100"}}},
        {"maker note with its directory past the block",
         [&] {
             return WithMakerNote(big, [&](TestBlock& b) {
                 const std::size_t note = b.MakerNote("TORVA", 1, {Ascii(2, "SERIAL01")});
                 // The note's entry count stands 10 bytes into it. 200 entries would take 2400
                 // bytes, far more than the block has left.
                 b.Put16(note + 10, 200);
             });
         },
         1, {{"ISO", "100"}}},
        {"maker note value past the block",
         [&] {
             return WithMakerNote(big, [&](TestBlock& b) {
                 // The first text of the note is kept, the second claims 100 bytes and ends the
                 // note. The outer directory still finishes with 1 and its ISO.
                 b.MakerNote("TORVA", 1, {Ascii(3, "Single"), Raw(2, kExifAscii, 100, std::string("abc\0", 4))});
             });
         },
         1, {{"DRIVE", "Single"}, {"ISO", "100"}}},
        {"maker note with an unterminated text",
         [&] {
             return WithMakerNote(big, [&](TestBlock& b) {
                 // Tag 5 behind the bad text is intact but must not show up, since the note is
                 // given up at the first bad entry.
                 b.MakerNote("TORVA", 1, {Ascii(3, "Single"), Raw(4, kExifAscii, 6, "ABCDEF"), Ascii(5, "AF-S")});
             });
         },
         1, {{"DRIVE", "Single"}, {"ISO", "100"}}},
        {"maker note with a bad type",
         [&] {
             return WithMakerNote(big, [&](TestBlock& b) {
                 b.MakerNote("TORVA", 1, {Ascii(3, "Single"), Raw(4, 0, 1, "A"), Ascii(5, "AF-S")});
             });
         },
         1, {{"DRIVE", "Single"}, {"ISO", "100"}}},
        {"maker note count that cannot be fixed",
         [&] {
             return WithMakerNote(big, [&](TestBlock& b) {
                 const std::size_t note = b.MakerNote("TORVA", 1, {Ascii(3, "Single")});
                 // A count that does not fit is also tried with its bytes swapped. Here neither
                 // reading helps: 0x1234 is 4660 entries and 0x3412 is 13330, both too many for
                 // the block.
                 b.Put16(note + 10, 0x1234);
             });
         },
         1, {{"ISO", "100"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestBlock block = c.build();
        // The directory stays at its usual place, 8; it is spelled out only to reach the length
        // argument.
        const ReadResult r = ReadBlock(block, 8, c.length);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.Pairs(), c.pairs);
    }
}

TEST_P(ExifReaderTest, MakerNoteTextsBecomeSettings)
{
    // Covers the tags that carry a prefix such as "Expo:" as well as plain texts. Tag 44 is the
    // only number among them.
    const std::vector<TestEntry> entries = {
        Ascii(2, "SER12345"),      Ascii(3, "Single"),        Ascii(4, "L"),
        Ascii(5, "AF-S"),          Ascii(6, "MF"),            Ascii(7, "Daylight"),
        Ascii(8, "P"),             Ascii(9, "8"),             Ascii(10, "18-55mm"),
        Ascii(11, "AdobeRGB(1998)"), Ascii(12, "Expo:+0.3"),  Ascii(13, "Cont:-1.0"),
        Ascii(14, "Shad:+0.5"),    Ascii(15, "High:-0.5"),    Ascii(16, "Satu:+1.0"),
        Ascii(17, "Shar:+2.0"),    Ascii(18, "Fill:+0.7"),    Ascii(20, "CC:Warm tone"),
        Ascii(21, "Custom 1"),     Ascii(22, "Qual:12"),      Ascii(23, "1.02"),
        Ascii(24, "Editor 2"),     Ascii(25, "+-1.0"),        Ascii(26, "Chro:+0.250"),
        Ascii(27, "Luma:-0.125"),  Long(44, 2),
    };
    // Prefixed numbers lose prefix and plus sign and get four decimals: "Expo:+0.3" becomes
    // "0.3000". "CC:Warm tone" keeps only its first word, while the bracket text "+-1.0" is passed
    // on unchanged. The colour space becomes a number and tag 44 a name. ISO comes last, from the
    // outer directory.
    const PairList expected = {
        {"CAMSERIAL", "SER12345"},       {"DRIVE", "Single"},     {"RESOLUTION", "L"},
        {"AFMODE", "AF-S"},              {"FOCUS", "MF"},         {"WB_DESC", "Daylight"},
        {"PMODE", "P"},                  {"AEMODE", "8"},         {"LENSFRANGE", "18-55mm"},
        {"rpColorSpace", "3"},           {"rpExposureCompensation", "0.3000"},
        {"rpContrast", "-1.0000"},       {"rpShadow", "0.5000"},  {"rpHighlight", "-0.5000"},
        {"rpSaturation", "1.0000"},      {"rpSharpness", "2.0000"}, {"rpFillFlash", "0.7000"},
        {"rpColorAdjust", "Warm"},       {"rpSettingMode", "Custom 1"}, {"rpQuality", "12"},
        {"FIRMVERS", "1.02"},            {"rpMNSoftware", "Editor 2"}, {"BRACKET", "+-1.0"},
        {"rpChromaNoise", "0.2500"},     {"rpLumaNoise", "-0.1250"}, {"CM_DESC", "B&W"},
        {"ISO", "100"},
    };
    for (const char* signature : {"TORVA", "BRENIK"}) {
        SCOPED_TRACE(signature);
        DebugTexts debug;
        const ReadResult r = ReadBlock(WithMakerNote(GetParam(), [&](TestBlock& b) { b.MakerNote(signature, 1, entries); }));
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.Pairs(), expected);
        EXPECT_FALSE(debug.Contains("MakerNote")) << "offsets match the packed positions";
    }
    // Any other signature: the maker note is skipped.
    const ReadResult other = ReadBlock(WithMakerNote(GetParam(), [&](TestBlock& b) { b.MakerNote("TORVAX", 1, entries); }));
    EXPECT_EQ(other.Pairs(), (PairList{{"ISO", "100"}}));
}

TEST_P(ExifReaderTest, MakerNoteSettingsTable)
{
    struct Case
    {
        TestEntry entry;
        PairList pairs;
    };
    // A prefix has to match its tag: "Cont:" under tag 12 gives nothing, as does "Expo:" without a
    // number. Tag 20 without "CC:" still sets its property, but empty. For tag 22 the text behind
    // the prefix survives even if it is no number or exceeds 32 bits, with leading blanks removed.
    // An unlisted colour space name gives 0, and a number under the text tag 2 is ignored.
    const Case cases[] = {
        {Ascii(11, "Colormatch RGB"), {{"rpColorSpace", "8"}}},
        {Ascii(11, "sRGB"), {{"rpColorSpace", "2"}}},
        {Ascii(11, "AppleRGB"), {{"rpColorSpace", "4"}}},
        {Ascii(11, "ROMM RGB"), {{"rpColorSpace", "11"}}},
        {Ascii(11, "LCD"), {{"rpColorSpace", "0"}}},
        {Ascii(12, "Expo:abc"), {}},
        {Ascii(12, "Cont:+1.0"), {}},
        {Ascii(20, "CC:"), {{"rpColorAdjust", ""}}},
        {Ascii(20, "CC:  Cool"), {{"rpColorAdjust", "Cool"}}},
        {Ascii(20, "Cool"), {{"rpColorAdjust", ""}}},
        {Ascii(22, "Qual: 5"), {{"rpQuality", "5"}}},
        {Ascii(22, "Qual:High"), {{"rpQuality", "High"}}},
        {Ascii(22, "Qual:99999999999"), {{"rpQuality", "99999999999"}}},
        {Ascii(22, ""), {{"rpQuality", ""}}},
        {Long(44, 7), {{"CM_DESC", "LANDSCAPE"}}},
        {Long(44, 8), {{"CM_DESC", "NORMAL"}}},
        {Long(45, 1), {}},
        {Short(2, 1), {}},
        {Ascii(19, "nothing"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry.tag << " " << c.entry.bytes);
        const ReadResult r = ReadBlock(WithMakerNote(GetParam(), [&](TestBlock& b) { b.MakerNote("TORVA", 1, {c.entry}); }));
        PairList expected = c.pairs;
        // Added here so that the table can list the note's own properties only; the ISO of the
        // outer directory follows them in each case.
        expected.emplace_back("ISO", "100");
        EXPECT_EQ(r.Pairs(), expected);
    }
}

TEST_P(ExifReaderTest, MakerNoteOffsetsAreCheckedAgainstThePackedPositions)
{
    // Each text is longer than four bytes with its NUL, so each entry stores an offset that can be
    // compared with the position expected from packing the values one after another.
    const std::vector<TestEntry> entries = {Ascii(2, "SERIAL01"), Ascii(3, "Continuous"), Ascii(7, "Daylight"),
                                            Ascii(10, "18-55mm")};
    const PairList all = {{"CAMSERIAL", "SERIAL01"}, {"DRIVE", "Continuous"}, {"WB_DESC", "Daylight"},
                          {"LENSFRANGE", "18-55mm"}, {"ISO", "100"}};
    struct Case
    {
        const char* name;
        // Amounts added to the stored offsets, one per entry; empty means that the offsets are
        // exact.
        std::vector<int> errors;
        bool withNextOffset;
        bool swapOrder;
        unsigned int version;
        PairList pairs;
        const char* debugText; // expected among the debug texts, or null for none about the maker note
    };
    // Offsets wrong by a constant amount are repaired: 8 too small needs a correction of 8. Once a
    // correction is in use, a different error such as -12 ends the note, and the fourth entry is
    // lost although -8 would fit it. Offsets that were good and turn bad end it too. The other way
    // round, {-8, 0, 0, 0} keeps all texts, as the correction is dropped. A swapped entry count is
    // turned back, and an unexpected version only causes a debug text.
    const Case cases[] = {
        {"exact", {}, true, false, 1, all, nullptr},
        {"without the next-directory offset", {}, false, false, 1, all, nullptr},
        {"all smaller by the same amount", {-8, -8, -8, -8}, true, false, 1, all,
         "Fixing to use MakerNote offset correction 8"},
        {"all larger by the same amount", {20, 20, 20, 20}, true, false, 1, all,
         "Fixing to use MakerNote offset correction -20"},
        {"correction that changes", {-8, -8, -12, -8}, true, false, 1,
         {{"CAMSERIAL", "SERIAL01"}, {"DRIVE", "Continuous"}, {"ISO", "100"}},
         "Initial MakerNote offset correction not working out"},
        {"good offsets that turn bad", {0, 0, 16, 0}, true, false, 1,
         {{"CAMSERIAL", "SERIAL01"}, {"DRIVE", "Continuous"}, {"ISO", "100"}},
         "Initially good MakerNote offsets now seem bad"},
        {"bad offsets that turn good", {-8, 0, 0, 0}, true, false, 1, all,
         "Initially bad offsets in MakerNote now seem good"},
        {"the other byte order", {}, true, true, 1, all, "Swapped tag count 4 in MakerNote"},
        {"another version", {}, true, false, 2, all, " ---->>>> Bad MakerNote Version 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugTexts debug;
        const ReadResult r = ReadBlock(WithMakerNote(GetParam(), [&](TestBlock& b) {
            b.MakerNote("TORVA", c.version, entries, c.errors, c.withNextOffset, c.swapOrder);
        }));
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.Pairs(), c.pairs);
        if (c.debugText) {
            EXPECT_TRUE(debug.Contains(c.debugText));
        } else {
            EXPECT_FALSE(debug.Contains("MakerNote"));
        }
    }
}

TEST_P(ExifReaderTest, OffsetsMayCountFromOutsideTheBlock)
{
    // A TIFF reader reads the EXIF directory alone: its offsets are file
    // offsets, the block starts at the directory's file offset.
    TestBlock block(GetParam());
    // Both values exceed four bytes, so both entries hold offsets that the shift below has to
    // adjust.
    block.Directory({Ascii(271, "TORVA"), Rational(33434, 1, 250)});
    const Bytes& bytes = block.Data();
    // Without the 8-byte header: what is passed on starts at the directory itself.
    const std::size_t size = bytes.size() - 8;
    for (const std::uint64_t fileOffset : {std::uint64_t(1000), std::uint64_t(8), std::uint64_t(0x100000000)}) {
        SCOPED_TRACE(fileOffset);
        // Move the stored offsets of both values from the position the
        // directory was built at (8) to the file offset.
        Bytes shifted(bytes.begin() + 8, bytes.end());
        TestBlock view(GetParam());
        // The view serves only to write numbers in the tested byte order; its own header is
        // replaced by the bare directory.
        view.Data() = shifted;
        // The value field starts 8 bytes into a 12-byte entry, and the entries begin behind the
        // 2-byte count, which gives 10 and 22.
        for (std::size_t field : {std::size_t(2 + 8), std::size_t(2 + 12 + 8)}) {
            const std::uint32_t stored = Get32u(shifted.data() + field, GetParam());
            // With file offset 1000 a stored 38 becomes 1030. With 0x100000000 the cast drops the
            // upper half and leaves 30, a position far before the block's start, so the reader
            // must compare in 64 bits.
            view.Put32(field, static_cast<std::uint32_t>(stored - 8 + fileOffset));
        }
        std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
        std::copy(view.Data().begin(), view.Data().end(), copy.get());
        FPropList list(nullptr, "exif");
        const int result = ProcessExifDirAt(copy.get(), fileOffset, static_cast<unsigned int>(size), GetParam(), &list);
        if (fileOffset > 0xFFFFFFFFu) {
            // Stored offsets are 32-bit: nothing beyond lies in the block.
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Pairs(list), (PairList{{"CAMMANUF", "TORVA"}, {"SH_DESC", "1/250"}}));
        }
    }
}

TEST_P(ExifReaderTest, ThumbnailOfIfd1)
{
    const bool big = GetParam();
    // Header, IFD0 with one entry, IFD1 with the thumbnail entries, 16 thumbnail bytes.
    auto build = [&](unsigned int compression, std::uint32_t thumbOffset, std::uint32_t thumbLength) {
        TestBlock b(big);
        const std::size_t ifd0 = b.Directory({Short(274, 1)});
        const std::size_t ifd1 = b.Directory({Short(259, compression), Long(513, thumbOffset), Long(514, thumbLength)});
        // The link to the second directory stands behind the count and the single entry, 14 bytes
        // into the first one. It can be set only after the second directory has its place.
        b.Put32(ifd0 + 2 + 12, static_cast<std::uint32_t>(ifd1));
        // Sixteen filler bytes stand in for the image; only their position and number matter to
        // the lookup.
        b.Data().resize(b.Size() + 16, 0xD8);
        return b;
    };
    struct Case
    {
        const char* name;
        TestBlock block;
        std::size_t length;
        unsigned int offset, size;
    };
    // IFD0 at 8 (18 bytes), IFD1 at 26 (42 bytes), the thumbnail at 68.
    const TestBlock good = build(6, 68, 16);
    const TestBlock noIfd1 = [&] {
        TestBlock b(big);
        b.Directory({Short(274, 1)});
        return b;
    }();
    TestBlock badOrder = good;
    badOrder.Data()[0] = 'X';
    TestBlock ifd0PastEnd = good;
    // Header bytes 4 to 7 hold the first directory's offset. The block is 84 bytes long, so at 80
    // only four bytes remain, too few for a directory.
    ifd0PastEnd.Put32(4, 80);
    // The cases sit close to the limits: 68 + 17 is one byte past the end at 84, and 0xFFFFFFF8 +
    // 16 wraps to 8 in 32 bits. A cut at 40 falls into the second directory, which spans 26 to 67,
    // and 7 is one byte less than the header. Only compression 6 counts as a JPEG thumbnail.
    const Case cases[] = {
        {"JPEG thumbnail", good, good.Size(), 68, 16},
        {"uncompressed thumbnail", build(1, 68, 16), good.Size(), 0, 0},
        {"thumbnail past the block", build(6, 68, 17), good.Size(), 0, 0},
        {"thumbnail offset that wraps", build(6, 0xFFFFFFF8, 16), good.Size(), 0, 0},
        {"no IFD1", noIfd1, noIfd1.Size(), 0, 0},
        {"no byte order", badOrder, good.Size(), 0, 0},
        {"IFD0 past the block", ifd0PastEnd, good.Size(), 0, 0},
        {"block ending inside IFD1", good, 40, 0, 0},
        {"block shorter than a header", good, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<unsigned char[]> copy(new unsigned char[c.length]);
        std::copy(c.block.Data().begin(), c.block.Data().begin() + static_cast<std::ptrdiff_t>(c.length), copy.get());
        // Both start at a value that no case expects, so the zeros of the failing cases prove that
        // the function writes them itself.
        unsigned int offset = 99;
        unsigned int length = 99;
        GetExifThumbnailInfo(copy.get(), static_cast<unsigned int>(c.length), offset, length);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(length, c.size);
    }
}

TEST(ExifReaderNumbersTest, ByteOrderReadersAndConversions)
{
    // The fourth byte has its top bit set, which makes the little-endian 32-bit value negative
    // when read as signed; a missing sign conversion would show.
    const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x84, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(Get16u(bytes, false), 0x0201u);
    EXPECT_EQ(Get16u(bytes, true), 0x0102u);
    EXPECT_EQ(Get32u(bytes, false), 0x84030201u);
    EXPECT_EQ(Get32u(bytes, true), 0x01020384u);
    EXPECT_EQ(Get32s(bytes, false), static_cast<std::int32_t>(0x84030201u));
    EXPECT_LT(Get32s(bytes, false), 0);

    struct Case
    {
        int format;
        std::vector<unsigned char> le; // the value little-endian; the big-endian form is derived per unit
        double value;
    };
    // Equal bytes under signed and unsigned types show which sign rule applies: 0xFF is 255 or -1.
    // A rational with denominator 0 gives 0 instead of a division, and text, undefined data and
    // unknown types give 0 as well. The fractions are exact in binary, so they can be compared
    // without a tolerance.
    const Case cases[] = {
        {kExifByte, {0xFF}, 255},
        {kExifSByte, {0xFF}, -1},
        {kExifShort, {0xFE, 0xFF}, 65534},
        {kExifSShort, {0xFE, 0xFF}, -2},
        {kExifLong, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
        {kExifSLong, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {kExifRational, {1, 0, 0, 0, 4, 0, 0, 0}, 0.25},
        {kExifRational, {0, 0, 0, 0x80, 1, 0, 0, 0}, 2147483648.0},
        {kExifRational, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {kExifSRational, {0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0}, -0.25},
        {kExifSRational, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {kExifFloat, {0x00, 0x00, 0xC0, 0x3F}, 1.5},
        {kExifDouble, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, 1.5},
        {kExifAscii, {'1', 0}, 0},
        {kExifUndefined, {1}, 0},
        {0, {1}, 0},
        {13, {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.value);
        EXPECT_EQ(ConvertAnyFormat(c.le.data(), c.format, false), c.value);
        // Big-endian: each 32-bit half (or the whole of a shorter or 8-byte
        // float value) reversed.
        std::vector<unsigned char> be = c.le;
        // The two halves are reversed one by one. Reversing all eight bytes at once would also
        // swap numerator and denominator and turn 1/4 into 4.
        if (c.format == kExifRational || c.format == kExifSRational) {
            std::reverse(be.begin(), be.begin() + 4);
            std::reverse(be.begin() + 4, be.end());
        } else {
            std::reverse(be.begin(), be.end());
        }
        EXPECT_EQ(ConvertAnyFormat(be.data(), c.format, true), c.value);
    }
}

TEST(ExifReaderNumbersTest, NullArgumentsReadNothing)
{
    // Six zero bytes are the smallest complete directory: a count of 0 and a next-directory offset
    // of 0. The last call reads it with result 1, so the zeros before it come from the null
    // pointers and the length of 0, not from the block.
    const unsigned char block[6] = {0, 0, 0, 0, 0, 0};
    FPropList list(nullptr, "exif");
    EXPECT_EQ(ProcessExifDir(block, block, sizeof block, false, nullptr), 0);
    EXPECT_EQ(ProcessExifDir(nullptr, block, sizeof block, false, &list), 0);
    EXPECT_EQ(ProcessExifDirAt(block, 0, 0, false, &list), 0);
    EXPECT_EQ(ProcessExifDirAt(block, 0, sizeof block, false, &list), 1);
}
