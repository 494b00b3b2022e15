/*
 * Checks the bytes of the EXIF sub-IFD and its maker note. Most tests hand key and value pairs to
 * Write, which builds a property list, runs AppendExifIfdData on a prefilled buffer and parses
 * both directories, so that entries can be looked up by tag. The maker note is reached through
 * entry 37500 of the main directory, so that directory is parsed first. The last tests call the
 * WriteTag_ functions directly on small buffers. The filler bytes, 0xFF or 0xEE, show where
 * nothing was written.
 */
#include "Exif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ExifTestBlock.h"
#include "FPropList.h"

using namespace exif_test;

namespace
{

constexpr std::size_t kBufferBytes = 65535;
using Props = std::vector<std::pair<const char*, const char*>>;

std::unique_ptr<FPropList> MakeList(const Props& props)
{
    auto list = std::make_unique<FPropList>(nullptr, "props");
    for (const auto& [key, value] : props)
        list->AddPropPair(key, value);
    return list;
}

// The block written at `ifd` of a buffer filled with 0xFF, as the writers use it.
struct Written
{
    // The parentheses matter: braces would make a vector of two bytes.
    Bytes buffer = Bytes(kBufferBytes, 0xFF);
    // The end position of the block counted from the start of the buffer, or 0 when it was
    // refused.
    unsigned int result = 0;
    std::size_t ifd = 0;
    // Parsed copies, whose offsets count from the start of the buffer and not from the IFD.
    std::vector<ParsedEntry> entries;
    std::size_t note = 0; // position of the maker note
    std::vector<ParsedEntry> noteEntries;

    const unsigned char* Data() const { return buffer.data(); }
    ParsedEntry Entry(unsigned int tag) const { return FindEntry(entries, tag); }
    ParsedEntry NoteEntry(unsigned int tag) const { return FindEntry(noteEntries, tag); }
    std::string NoteText(unsigned int tag) const { return TextOf(Data(), NoteEntry(tag)); }
};

// Places the block at ifd and checks that the returned end agrees with the size ExifIfdDataBytes
// predicts for the same list. Without the Adobe RGB directory that size is 1259, so a block at 226
// ends at 1485.
Written Write(const Props& props, int ifd = 0, int width = 640, int height = 480)
{
    Written w;
    w.ifd = static_cast<std::size_t>(ifd);
    auto list = MakeList(props);
    w.result = AppendExifIfdData(w.buffer.data(), ifd, list.get(), width, height, kBufferBytes, ExifPictureData::kCompressed);
    EXPECT_EQ(w.result, w.ifd + ExifIfdDataBytes(*list, width, height, ExifPictureData::kCompressed));
    w.entries = ParseDirectory(w.Data(), w.ifd);
    // The entry's value is the note's offset in the buffer: 398 for a plain block at 0. Eight
    // signature bytes and two version bytes precede its directory.
    w.note = w.Entry(37500).value;
    // The maker note's directory has the layout of an IFD at note + 10.
    w.noteEntries = ParseDirectory(w.Data(), w.note + 10);
    return w;
}

} // namespace

TEST(ExifWriterTest, BlockLayoutHasFixedEntriesOffsetsAndSize)
{
    struct Expected
    {
        unsigned int tag, type, count;
        std::uint32_t value; // inline value, or offset from the IFD for values in the data area
        bool inDataArea;
    };
    // The count, 26 entries and the next-IFD offset take 2 + 312 + 4 = 318 bytes, where the values
    // begin. Rationals take 8 bytes, dates 20, the maker note 828 and the unique ID 33, which ends
    // the block at 1226 + 33 = 1259. Inline texts appear as little-endian numbers: 0x30323230 is
    // "0220". Adding an entry shifts the offsets by 12.
    const Expected expected[] = {
        {33434, 5, 1, 318, true},          {33437, 5, 1, 326, true},
        {34850, 3, 1, 0, false},           {34855, 3, 1, 0, false},
        {36864, 7, 4, 0x30323230, false},  {36867, 2, 20, 334, true},
        {36868, 2, 20, 354, true},         {37121, 7, 4, 0x00030201, false},
        {37380, 10, 1, 374, true},         {37381, 5, 1, 382, true},
        {37383, 3, 1, 0, false},           {37385, 3, 1, 0, false},
        {37386, 5, 1, 390, true},          {37500, 7, 828, 398, true},
        {40960, 7, 4, 0x30303130, false},  {40961, 3, 1, 65535, false},
        {40962, 4, 1, 640, false},         {40963, 4, 1, 480, false},
        {41495, 3, 1, 2, false},           {41728, 7, 1, 3, false},
        {41985, 3, 1, 1, false},           {41986, 3, 1, 0, false},
        {41987, 3, 1, 1, false},           {41989, 3, 1, 0, false},
        {41990, 3, 1, 0, false},           {42016, 2, 33, 1226, true},
    };
    // A second position tells offsets, which move with the IFD, from inline values, which do not.
    for (int ifd : {0, 226}) {
        SCOPED_TRACE(ifd);
        const Written w = Write({}, ifd);
        ASSERT_EQ(LE16(w.Data() + ifd), 26u);
        ASSERT_EQ(w.entries.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const Expected& e = expected[i];
            const ParsedEntry& got = w.entries[i];
            SCOPED_TRACE(e.tag);
            EXPECT_EQ(got.tag, e.tag);
            EXPECT_EQ(got.type, e.type);
            EXPECT_EQ(got.count, e.count);
            EXPECT_EQ(got.value, e.inDataArea ? e.value + ifd : e.value);
        }
        // The next-IFD offset follows the count and the entries: 2 + 26 * 12 = 314.
        EXPECT_EQ(LE32(w.Data() + ifd + 314), 0u) << "next IFD";
        // Nothing outside the block is touched.
        for (std::size_t i = 0; i < kBufferBytes; ++i) {
            if (i < w.ifd || i >= w.result) {
                ASSERT_EQ(w.buffer[i], 0xFF) << i;
            }
        }
        // The maker note: signature, version, count, 25 entries, next IFD 0.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Data() + w.note), 8), std::string("BRENIK\0\0", 8));
        EXPECT_EQ(LE16(w.Data() + w.note + 8), 1u);
        ASSERT_EQ(w.noteEntries.size(), 25u);
        // Tags run from 2 to 18 and from 20 to 27, which makes 17 + 8 = 25 entries.
        unsigned int tag = 2;
        for (const ParsedEntry& e : w.noteEntries) {
            EXPECT_EQ(e.tag, tag);
            EXPECT_EQ(e.type, 2u);
            tag += tag == 18 ? 2 : 1; // there is no tag 19
        }
        // Signature and version take 10 bytes, the count 2 and the entries 300, so this offset is
        // at 312 and the text area starts at 316.
        EXPECT_EQ(LE32(w.Data() + w.note + 312), 0u);
        // Long texts are packed into the text area from note + 316 on, in order.
        std::uint32_t next = static_cast<std::uint32_t>(w.note + 316);
        for (const ParsedEntry& e : w.noteEntries) {
            // Texts of up to 4 bytes, terminator included, sit in the entry itself and take no
            // room in the text area.
            if (e.count > 4) {
                EXPECT_EQ(e.value, next) << e.tag;
                next += e.count;
            }
        }
        EXPECT_LE(next, w.note + 828);
        EXPECT_EQ(w.buffer[next], 0xFF) << "the unused text area keeps the buffer's bytes";
        // Without rpUniqueID a single blank is padded with zeros to 32 characters.
        EXPECT_EQ(TextOf(w.Data(), w.Entry(42016)), " 0000000000000000000000000000000");
    }
}

// A picture in Adobe RGB says so as cameras do: ColorSpace uncalibrated and
// the interoperability index "R03", in a directory behind the block's
// values; no other colour space gets one.
TEST(ExifWriterTest, AnAdobeRgbPictureGetsTheInteroperabilityIndexR03)
{
    for (const char* space : {"0", "2", "3", "4"})
        for (int ifd : {0, 226})
        {
            SCOPED_TRACE(testing::Message() << "colour space " << space << " at " << ifd);
            const Written w = Write({{"rpColorSpace", space}}, ifd);
            const bool adobe = std::string(space) == "3";
            // Only colour space 2 is reported as sRGB (1); the other three give 65535, but of
            // these only 3 adds the extra directory.
            EXPECT_EQ(w.Entry(40961).value, std::string(space) == "2" ? 1u : 65535u);
            ASSERT_EQ(w.entries.size(), adobe ? 27u : 26u);
            if (!adobe)
            {
                EXPECT_EQ(w.result, w.ifd + kExifIfdBlockBytes);
                continue;
            }
            // The entries stay in ascending order, the values where they were
            // but 12 bytes on.
            for (std::size_t i = 1; i < w.entries.size(); ++i)
                EXPECT_LT(w.entries[i - 1].tag, w.entries[i].tag);
            // The 27th entry lengthens the directory by 12 bytes, which moves the first value from
            // 318 to 330.
            EXPECT_EQ(w.Entry(33434).value, w.ifd + 330);
            EXPECT_EQ(TextOf(w.Data(), w.Entry(42016)), " 0000000000000000000000000000000");
            const ParsedEntry pointer = w.Entry(40965);
            EXPECT_EQ(pointer.type, 4u);
            EXPECT_EQ(pointer.value % 2, 0u) << "at an even offset";
            // The unique ID takes 33 bytes, and one more byte makes the offset even. For a block
            // at 0 the ID starts at 1238 and the directory at 1272; for one at 226 they are at
            // 1464 and 1498.
            EXPECT_EQ(pointer.value, w.Entry(42016).value + 33 + 1);
            const std::vector<ParsedEntry> interop = ParseDirectory(w.Data(), pointer.value);
            ASSERT_EQ(interop.size(), 1u);
            EXPECT_EQ(interop[0].tag, 1u);
            EXPECT_EQ(interop[0].type, 2u);
            EXPECT_EQ(interop[0].count, 4u);
            // The value field lies 8 bytes into the entry, behind the 2-byte count. "R03" and its
            // terminator fill its 4 bytes, so no offset is needed.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Data() + pointer.value + 2 + 8), 4),
                      std::string("R03\0", 4));
            EXPECT_EQ(LE32(w.Data() + pointer.value + 2 + 12), 0u) << "next IFD";
            // A count, one entry and a next-IFD offset: 18 bytes, so a block at 0 ends at 1290.
            EXPECT_EQ(w.result, pointer.value + 2 + 12 + 4);
        }
}

TEST(ExifWriterTest, RationalValuesFromProperties)
{
    struct Case
    {
        Props props;
        unsigned int tag;
        std::int64_t numerator, denominator;
    };
    // The fractions are not reduced: 0.5 is 5/10. EXPNET rounds to tenths, 0.25 giving 3/10, while
    // FLENGTH is cut, 17.99 giving 179/10. The aperture range uses its second number as 2 *
    // log2(f): 4.5 gives 4.34, stored as 43/10. A range without a second number gives 0/10, and an
    // exposure time that cannot be read gives 0/1.
    const Case cases[] = {
        {{}, 33434, 1, 1},
        {{{"SH_DESC", "1/250"}}, 33434, 1, 250},
        {{{"SH_DESC", "0.5"}}, 33434, 5, 10},
        {{{"SH_DESC", "2"}}, 33434, 2, 1},
        {{{"SH_DESC", "BULB"}}, 33434, 0, 1},
        {{{"SH_DESC", "1/"}}, 33434, 0, 1},
        {{{"AP_DESC", "5.6"}}, 33437, 56, 10},
        {{}, 33437, 0, 10},
        {{{"EXPNET", "0.3"}}, 37380, 3, 10},
        {{{"EXPNET", "-0.7"}}, 37380, -7, 10},
        {{{"EXPNET", "0.25"}}, 37380, 3, 10},
        {{{"EXPNET", "2.0"}}, 37380, 20, 10},
        {{}, 37380, 0, 10},
        {{{"LENSARANGE", "2.8 to 4.5"}}, 37381, 43, 10},
        {{{"LENSARANGE", "5.6"}}, 37381, 0, 10},
        {{}, 37381, 0, 10},
        {{{"FLENGTH", "50"}}, 37386, 50, 1},
        {{{"FLENGTH", "17.99"}}, 37386, 179, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << (c.props.empty() ? "-" : c.props[0].second));
        const Written w = Write(c.props);
        // Only 37380 is signed: its -7 is stored as 0xFFFFFFF9 and would read as 4294967289 if
        // taken as unsigned.
        const auto [n, d] = RationalOf(w.Data(), w.Entry(c.tag), c.tag == 37380);
        EXPECT_EQ(n, c.numerator);
        EXPECT_EQ(d, c.denominator);
    }
}

TEST(ExifWriterTest, ShortValuesFromProperties)
{
    struct Case
    {
        Props props;
        unsigned int tag;
        std::uint32_t value;
    };
    // BRACKET sets 41986 to 2 whatever PMODE says, even with an empty text. An ISO beyond 16 bits
    // keeps its low bits: 70000 becomes 4464. When FLEQ35MM is missing, 41989 depends on the
    // model: a 50 mm lens gives 85 on "TORVA KR2" and 0 on "TORVA KR3".
    const Case cases[] = {
        {{}, 37385, 0},
        {{{"FLASH", "ON"}}, 37385, 1},
        {{{"FLASH", "OFF"}}, 37385, 0},
        {{{"PMODE", "M"}}, 34850, 1},
        {{{"PMODE", "M"}}, 41986, 1},
        {{{"PMODE", "P"}}, 34850, 2},
        {{{"PMODE", "P"}}, 41986, 0},
        {{{"PMODE", "A"}}, 34850, 3},
        {{{"PMODE", "S"}}, 34850, 4},
        {{{"PMODE", "X"}}, 34850, 0},
        {{{"PMODE", "P"}, {"BRACKET", ""}}, 41986, 2},
        {{{"rpColorSpace", "2"}}, 40961, 1},
        {{{"rpColorSpace", "3"}}, 40961, 65535},
        {{{"ISO", "400"}}, 34855, 400},
        {{{"ISO", "70000"}}, 34855, 70000 & 0xFFFF},
        {{{"AEMODE", "A"}}, 37383, 2},
        {{{"AEMODE", "C"}}, 37383, 3},
        {{{"AEMODE", "8"}}, 37383, 5},
        {{{"AEMODE", "S"}}, 37383, 0},
        {{{"WB_DESC", "Auto"}}, 41987, 0},
        {{{"WB_DESC", "Daylight"}}, 41987, 1},
        {{{"FLEQ35MM", "75"}}, 41989, 75},
        {{{"CAMMODEL", "TORVA KR2"}, {"FLENGTH", "50"}}, 41989, 85},
        {{{"CAMMODEL", "TORVA KR3"}, {"FLENGTH", "50"}}, 41989, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << (c.props.empty() ? "-" : c.props[0].second));
        // Entry returns a copy, so e stays valid after the temporary Written is gone.
        const ParsedEntry e = Write(c.props).Entry(c.tag);
        EXPECT_EQ(e.type, 3u);
        EXPECT_EQ(e.value, c.value);
    }
}

TEST(ExifWriterTest, TextsAndDates)
{
    // The table keeps a pointer to this text, so it has to outlive the cases.
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    struct Case
    {
        Props props;
        unsigned int tag;
        std::string text;
    };
    // The unique ID always fills 32 characters here: forty are cut, and "abc" gets 29 zeros behind
    // it. TIME is broken down as UTC, and a missing TIME counts as 0, which gives the first second
    // of 1970.
    const Case cases[] = {
        {{{"rpUniqueID", forty.c_str()}}, 42016, forty.substr(0, 32)},
        {{{"rpUniqueID", "abc"}}, 42016, "abc00000000000000000000000000000"},
        {{{"TIME", "1199243045"}}, 36867, "2008:01:02 03:04:05"},
        {{}, 36867, "1970:01:01 00:00:00"},
        {{{"TIME", "4107542400"}}, 36867, "2100:03:01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Written w = Write(c.props);
        EXPECT_EQ(TextOf(w.Data(), w.Entry(c.tag)), c.text);
    }

    // DateTimeDigitized is the local time of writing.
    char before[kExifTimeTextBytes];
    char after[kExifTimeTextBytes];
    // The clock is read on both sides of the write because a second may pass in between; the block
    // must carry one of the two texts.
    ASSERT_EQ(GetCurrentTimeForEXIF(before, sizeof before), 19);
    const Written w = Write({});
    ASSERT_EQ(GetCurrentTimeForEXIF(after, sizeof after), 19);
    const std::string digitized = TextOf(w.Data(), w.Entry(36868));
    EXPECT_TRUE(digitized == before || digitized == after) << digitized;
}

TEST(ExifWriterTest, MakerNoteSignatureAndTexts)
{
    struct Case
    {
        Props props;
        unsigned int tag; // 0: the signature
        std::string text;
    };
    // The manufacturer has to match exactly: "TORVA " with a blank at the end falls back to the
    // default signature. Settings get a sign and one decimal, the two noise values three decimals,
    // and quality is padded to two places, so 5 becomes "Qual: 5". Colour spaces 12 and -1 have no
    // name and still get a text.
    const Case cases[] = {
        {{{"CAMMANUF", "TORVA"}}, 0, std::string("TORVA\0\0\0", 8)},
        {{{"CAMMANUF", "TORVA "}}, 0, std::string("BRENIK\0\0", 8)},
        {{}, 0, std::string("BRENIK\0\0", 8)},
        {{}, 2, " "},
        {{{"CAMSERIAL", "1234567"}}, 2, "1234567"},
        {{{"LENSFRANGE", "18-55"}}, 10, "18-55"},
        {{{"rpColorSpace", "2"}}, 11, "sRGB"},
        {{{"rpColorSpace", "3"}}, 11, "AdobeRGB(1998)"},
        {{{"rpColorSpace", "11"}}, 11, "ROMM RGB"},
        {{{"rpColorSpace", "12"}}, 11, "Unknown ColorSpace"},
        {{{"rpColorSpace", "-1"}}, 11, "Unknown ColorSpace"},
        {{}, 11, "Identity"},
        {{{"rpExposureCompensation", "0.3"}}, 12, "Expo:+0.3"},
        {{{"rpContrast", "-1"}}, 13, "Cont:-1.0"},
        {{}, 18, "Fill:+0.0"},
        {{{"rpColorAdjust", "Warm"}}, 20, "CC:Warm"},
        {{}, 20, "CC: "},
        {{}, 22, ""},
        {{{"rpQuality", "12"}}, 22, "Qual:12"},
        {{{"rpQuality", "5"}}, 22, "Qual: 5"},
        {{{"rpChromaNoise", "0.5"}}, 26, "Chro:+0.500"},
        {{{"rpLumaNoise", "-0.25"}}, 27, "Luma:-0.250"},
        {{{"BRACKET", "+-1"}}, 25, "+-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Written w = Write(c.props);
        if (c.tag == 0)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Data() + w.note), 8), c.text);
        else
            EXPECT_EQ(w.NoteText(c.tag), c.text);
    }

    // A missing quality is the empty text, inline: count 1, value 0.
    const ParsedEntry quality = Write({}).NoteEntry(22);
    // The count includes the terminator, so even an empty text has count 1.
    EXPECT_EQ(quality.count, 1u);
    EXPECT_EQ(quality.value, 0u);
}

TEST(ExifWriterTest, LongPropertyTextsAreCutToTheMakerNoteTextArea)
{
    // The lists hold pointers into this text and into keys, so both must outlive them.
    const std::string longText(300, 'x');
    const std::string keys[] = {"CAMSERIAL", "DRIVE",        "RESOLUTION", "AFMODE",   "FOCUS",
                                "WB_DESC",   "PMODE",        "AEMODE",     "LENSFRANGE", "rpColorAdjust",
                                "FIRMVERS",  "rpMNSoftware", "BRACKET",    "rpSettingMode"};
    // Every text long, and one long text among short ones.
    std::vector<Props> lists(2);
    // Fourteen texts of 301 bytes need more than 4000 bytes, while the text area has 828 - 316 =
    // 512, so the writer has to share the room out.
    for (const std::string& key : keys)
        lists[0].emplace_back(key.c_str(), longText.c_str());
    lists[1] = {{"CAMSERIAL", longText.c_str()}, {"rpExposureCompensation", "0.3"}, {"DRIVE", "Single"}};
    for (Props& props : lists) {
        // The unique ID lies behind the maker note and must come through whole. rpLumaNoise fills
        // the last note entry, 27, which would be the first to suffer if earlier texts used up the
        // area.
        props.emplace_back("rpUniqueID", "0123456789abcdef0123456789abcdef");
        props.emplace_back("rpLumaNoise", "0.125");
        const Written w = Write(props);
        const std::size_t area = w.note + 316;
        std::size_t used = 0;
        for (const ParsedEntry& e : w.noteEntries) {
            if (e.count <= 4)
                continue;
            EXPECT_GE(e.value, area) << e.tag;
            EXPECT_LE(e.value + e.count, area + kExifMakerNoteTextBytes) << e.tag;
            used += e.count;
            const std::string text = TextOf(w.Data(), e);
            // A text that was cut still ends in a terminator, and its count gives the cut length
            // and not the original one.
            EXPECT_EQ(text.size() + 1, e.count);
        }
        EXPECT_LE(used, kExifMakerNoteTextBytes);
        // Short texts stay whole; long ones keep their beginning.
        EXPECT_EQ(w.NoteText(27), "Luma:+0.125");
        EXPECT_EQ(w.NoteText(2), longText.substr(0, w.NoteText(2).size()));
        // However many long texts compete, the serial number keeps at least 19 characters.
        EXPECT_GE(w.NoteText(2).size(), 19u);
        EXPECT_EQ(TextOf(w.Data(), w.Entry(42016)), "0123456789abcdef0123456789abcdef");
        for (std::size_t i = w.result; i < kBufferBytes; ++i)
            ASSERT_EQ(w.buffer[i], 0xFF) << i;
    }
    // With a single long text in the list, the short ones behind it must not be cut.
    EXPECT_EQ(Write(lists[1]).NoteText(12), "Expo:+0.3");
    EXPECT_EQ(Write(lists[1]).NoteText(3), "Single");
}

TEST(ExifWriterTest, BlockThatDoesNotFitWritesNothing)
{
    struct Case
    {
        int ifd;
        unsigned int capacity;
        unsigned int result;
    };
    // Capacity counts from the start of the buffer, not from the IFD: a block at 100 needs 100 +
    // 1259 = 1359 bytes, so 1358 is refused. The end may not pass 65536 even in a larger buffer,
    // which makes 64277 the last position that fits. A negative position is refused as well.
    const Case cases[] = {
        {0, 1258, 0},          {0, 1259, 1259},       {100, 1358, 0},  {-1, 65535, 0},
        {64277, 70000, 65536}, {64278, 70000, 0},     {0, 0, 0},
    };
    FPropList props(nullptr, "p");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ifd << " " << c.capacity);
        Bytes buffer(70000, 0xFF);
        EXPECT_EQ(AppendExifIfdData(buffer.data(), c.ifd, &props, 1, 1, c.capacity, ExifPictureData::kCompressed), c.result);
        if (c.result == 0) {
            // The comparison covers the whole buffer: a refused block must not leave even a
            // partial directory behind.
            EXPECT_EQ(buffer, Bytes(70000, 0xFF));
        }
    }
    Bytes buffer(2000, 0xFF);
    EXPECT_EQ(AppendExifIfdData(buffer.data(), 0, nullptr, 1, 1, 2000, ExifPictureData::kCompressed), 0u);
    EXPECT_EQ(AppendExifIfdData(nullptr, 0, &props, 1, 1, 2000, ExifPictureData::kCompressed), 0u);
}

TEST(ExifWriterTest, EntryWritersFillTheirEntry)
{
    struct Case
    {
        const char* name;
        // Plain function pointers are enough here, as these lambdas capture nothing.
        bool (*write)(tiff_header*&, const unsigned char*);
        unsigned int type, count;
        std::string field;
    };
    // The tag is 0x0102, whose two bytes differ, so a swapped byte order would show.
    // UndefinedString4 cuts "0220abc" to four characters and fills "ab" up with zeros; values
    // shorter than the field leave its remaining bytes 0.
    const Case cases[] = {
        {"UShort", [](tiff_header*& e, const unsigned char* end) { return WriteTag_UShort(e, 0x0102, 0xBEEF, end); },
         3, 1, std::string("\xEF\xBE\0\0", 4)},
        {"ULong",
         [](tiff_header*& e, const unsigned char* end) { return WriteTag_ULong(e, 0x0102, 0x11223344, end); }, 4, 1,
         "\x44\x33\x22\x11"},
        {"UndefinedString4",
         [](tiff_header*& e, const unsigned char* end) {
             return WriteTag_UndefinedString4(e, 0x0102, FUnicodeStr("0220abc"), end);
         },
         7, 4, "0220"},
        {"UndefinedString4 short",
         [](tiff_header*& e, const unsigned char* end) {
             return WriteTag_UndefinedString4(e, 0x0102, FUnicodeStr("ab"), end);
         },
         7, 4, std::string("ab\0\0", 4)},
        {"Undefined4Bytes",
         [](tiff_header*& e, const unsigned char* end) { return WriteTag_Undefined4Bytes(e, 0x0102, 1, 2, 3, 0, end); },
         7, 4, std::string("\1\2\3\0", 4)},
        {"UndefinedByte",
         [](tiff_header*& e, const unsigned char* end) { return WriteTag_UndefinedByte(e, 0x0102, 3, end); }, 7, 1,
         std::string("\3\0\0\0", 4)},
        {"WithOffset",
         [](tiff_header*& e, const unsigned char* end) { return WriteTagWithOffset(e, 0x0102, 7, 512, 0xABCD, end); },
         7, 512, std::string("\xCD\xAB\0\0", 4)},
        {"Immediate",
         [](tiff_header*& e, const unsigned char* end) {
             return WriteTagImmediate(e, 0x0102, 4, 1, tiff_value::FromULong(0x01020304), end);
         },
         4, 1, "\4\3\2\1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One entry of 12 bytes and a guard byte behind it.
        Bytes buffer(13, 0xEE);
        tiff_header* entry = reinterpret_cast<tiff_header*>(buffer.data());
        // One byte short of an entry: refused, nothing written.
        ASSERT_FALSE(c.write(entry, buffer.data() + 11));
        // A refused call must leave the entry pointer where it was, so the caller can tell how far
        // the directory got.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(entry), buffer.data());
        EXPECT_EQ(buffer, Bytes(13, 0xEE));

        ASSERT_TRUE(c.write(entry, buffer.data() + 12));
        // Success moves the caller's pointer to the next entry, which is how a run of calls fills
        // a directory.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(entry), buffer.data() + 12);
        EXPECT_EQ(LE16(buffer.data()), 0x0102u);
        EXPECT_EQ(LE16(buffer.data() + 2), c.type);
        EXPECT_EQ(LE32(buffer.data() + 4), c.count);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + 8), 4), c.field);
        EXPECT_EQ(buffer[12], 0xEE);
    }
}

TEST(ExifWriterTest, DataWritersPackValuesAndRefuseWhatDoesNotFit)
{
    // Buffer: two entries at 0, the data area at 24 (base 24).
    Bytes buffer(100, 0xEE);
    const unsigned char* end = buffer.data() + buffer.size();
    tiff_header* entry = reinterpret_cast<tiff_header*>(buffer.data());
    unsigned short fill = 0;
    // The lambdas below read this pointer by reference. It stays valid because buffer is refilled
    // in place and never resized.
    unsigned char* data = buffer.data() + 24;

    struct Case
    {
        const char* name;
        // These lambdas capture data, so they cannot become plain function pointers as in the test
        // above.
        std::function<bool(tiff_header*&, unsigned short&, const unsigned char*)> write;
        unsigned int type, count;
        std::string bytes; // inline field, or the bytes in the data area
        bool inDataArea;
    };
    // "abc" and its terminator just fit the 4-byte field, while "abcd" needs 5 bytes and goes to
    // the data area. Characters beyond ASCII become a question mark. A null time is written as
    // noon on 1 January 1970.
    const Case cases[] = {
        {"string of 3", [&](tiff_header*& e, unsigned short& f, const unsigned char* x) {
             return WriteTag_String(e, 1, FUnicodeStr("abc"), 24, f, data, x); },
         2, 4, std::string("abc\0", 4), false},
        {"empty string", [&](tiff_header*& e, unsigned short& f, const unsigned char* x) {
             return WriteTag_String(e, 1, FUnicodeStr(""), 24, f, data, x); },
         2, 1, std::string("\0\0\0\0", 4), false},
        {"string of 4", [&](tiff_header*& e, unsigned short& f, const unsigned char* x) {
             return WriteTag_String(e, 1, FUnicodeStr("abcd"), 24, f, data, x); },
         2, 5, std::string("abcd\0", 5), true},
        {"string beyond ASCII", [&](tiff_header*& e, unsigned short& f, const unsigned char* x) {
             const unsigned short text[] = {'c', 0xE9, 'l', 0x2122, 0};
             return WriteTag_String(e, 1, FUnicodeStr(text), 24, f, data, x); },
         2, 5, std::string("c?l?\0", 5), true},
        {"unsigned rational", [&](tiff_header*& e, unsigned short& f, const unsigned char* x) {
             return WriteTag_URational(e, 1, {180, 1}, 24, f, data, x); },
         5, 1, std::string("\xB4\0\0\0\1\0\0\0", 8), true},
        {"signed rational", [&](tiff_header*& e, unsigned short& f, const unsigned char* x) {
             return WriteTag_SRational(e, 1, {-7, 10}, 24, f, data, x); },
         10, 1, std::string("\xF9\xFF\xFF\xFF\x0A\0\0\0", 8), true},
        {"time", [&](tiff_header*& e, unsigned short& f, const unsigned char* x) {
             tm t{};
             t.tm_year = 108; t.tm_mon = 0; t.tm_mday = 2; t.tm_hour = 3; t.tm_min = 4; t.tm_sec = 5;
             return WriteTag_Time(e, 1, &t, 24, f, data, x); },
         2, 20, std::string("2008:01:02 03:04:05\0", 20), true},
        {"null time", [&](tiff_header*& e, unsigned short& f, const unsigned char* x) {
             return WriteTag_Time(e, 1, nullptr, 24, f, data, x); },
         2, 20, std::string("1970:01:01 12:00:00\0", 20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        // A fill that is neither 0 nor even shows that the offset is base plus fill, 24 + 3 = 27,
        // and that values are packed without padding.
        fill = 3;
        entry = reinterpret_cast<tiff_header*>(buffer.data());
        if (c.inDataArea) {
            // The value one byte short of room: refused, nothing written.
            const unsigned char* tight = data + fill + c.bytes.size() - 1;
            // The entry itself would fit here. The room for the value has to be checked before
            // either is written, or an entry would point at missing data.
            ASSERT_FALSE(c.write(entry, fill, tight));
            EXPECT_EQ(fill, 3);
            EXPECT_EQ(reinterpret_cast<unsigned char*>(entry), buffer.data());
            EXPECT_EQ(buffer, Bytes(100, 0xEE));
        }
        ASSERT_TRUE(c.write(entry, fill, end));
        EXPECT_EQ(reinterpret_cast<unsigned char*>(entry), buffer.data() + 12);
        EXPECT_EQ(LE16(buffer.data() + 2), c.type);
        EXPECT_EQ(LE32(buffer.data() + 4), c.count);
        if (c.inDataArea) {
            EXPECT_EQ(LE32(buffer.data() + 8), 24u + 3u);
            EXPECT_EQ(fill, 3 + c.bytes.size());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + 3), c.bytes.size()), c.bytes);
            EXPECT_EQ(data[3 + c.bytes.size()], 0xEE);
        } else {
            // An inline value takes nothing from the data area, so fill must not move.
            EXPECT_EQ(fill, 3);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + 8), 4), c.bytes);
        }
    }
}

TEST(ExifWriterTest, DataValuesStayInTheSixteenBitOffsetRange)
{
    Bytes buffer(64, 0);
    const unsigned char* end = buffer.data() + buffer.size();
    // The value's end, base + fill + 8, may reach 65536 but not pass it: 65528 fits and 65529 does
    // not. The base enters only into the stored offset; the bytes go to the pointer passed in, so
    // a 64-byte buffer is enough.
    for (const auto& [base, fits] : std::vector<std::pair<unsigned int, bool>>{{65528, true}, {65529, false},
                                                                                {70000, false}}) {
        SCOPED_TRACE(base);
        tiff_header* entry = reinterpret_cast<tiff_header*>(buffer.data());
        unsigned short fill = 0;
        EXPECT_EQ(WriteTag_URational(entry, 1, {1, 2}, base, fill, buffer.data() + 16, end), fits);
        EXPECT_EQ(fill, fits ? 8 : 0);
    }
    // A fill that would wrap its 16 bits.
    tiff_header* entry = reinterpret_cast<tiff_header*>(buffer.data());
    // 65530 + 8 would wrap to 2, and the next value would then overwrite data near the start of
    // the area. The call has to refuse and leave fill unchanged.
    unsigned short fill = 65530;
    EXPECT_FALSE(WriteTag_URational(entry, 1, {1, 2}, 0, fill, buffer.data() + 16, end));
    EXPECT_EQ(fill, 65530);
}
