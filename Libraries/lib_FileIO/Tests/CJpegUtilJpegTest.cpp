// Lossless quarter turns of JPEG files: pixels, markers, the EXIF block
// after the turn (thumbnail gone, sizes and mirrored orientations
// following the turn) and the edges a turn has to cut.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <regex>
#include <string>
#include <vector>

#include "CJpegUtil.h"
#include "Exif.h"
#include "ExifCarriedEntries.h"
#include "ExifTestBlock.h"
#include "FJPEGImageReader.h"
#include "FPropList.h"
#include "Support/JPEGTestSupport.h"
#include "Support/TurnTestSupport.h"

using namespace turntest;

namespace
{
// The zero sizes cannot match a real picture, so a stream whose header can't be read also fails
// the size checks that follow.
struct Size
{
    int width = 0;
    int height = 0;
    int sampling = -1;
};

// Parses the header alone and decodes no pixels. A read error is recorded with ADD_FAILURE, which
// doesn't return, so the handle is still destroyed and the caller gets whatever was filled in.
Size HeaderOf(const Bytes& stream)
{
    Size size;
    tjhandle handle = tjInitDecompress();
    int colorspace = 0;
    if (tjDecompressHeader3(handle, stream.data(), stream.size(), &size.width, &size.height, &size.sampling,
                            &colorspace) != 0)
        ADD_FAILURE() << tjGetErrorStr2(handle);
    tjDestroy(handle);
    return size;
}

// The EXIF pairs the program reads from a stream.
std::vector<std::pair<std::string, std::string>> ExifPairs(const Bytes& stream)
{
    // The reader is given a pointer into the caller's bytes, so the stream has to stay alive and
    // unchanged until the properties are read.
    FJPEGImageReader reader(reinterpret_cast<const char*>(stream.data()), static_cast<unsigned int>(stream.size()));
    FPropList props(nullptr, "exif");
    reader.ReadEXIFData(&props);
    return exif_test::Pairs(props);
}

// Takes the pairs by value, so the caller's list keeps its entries. Each pair whose key is listed
// goes, duplicates included, and the rest keep their order, which the vector comparison in the
// tests depends on.
std::vector<std::pair<std::string, std::string>> Without(std::vector<std::pair<std::string, std::string>> pairs,
                                                         std::initializer_list<const char*> keys)
{
    std::erase_if(pairs, [&](const auto& pair) {
        for (const char* key : keys)
            if (pair.first == key)
                return true;
        return false;
    });
    return pairs;
}

// An APP1 payload: the EXIF identifier, then the block.
Bytes WithIdentifier(const Bytes& block)
{
    // The written \0 and the literal's own terminator give the two zero bytes after the four
    // letters, six bytes in all; hence the 6 here and in the other helpers.
    static const char kIdentifier[] = "Exif\0";
    Bytes payload(kIdentifier, kIdentifier + 6);
    payload.resize(6 + block.size());
    std::copy(block.begin(), block.end(), payload.begin() + 6);
    return payload;
}

// The thumbnail GetExifThumbnailInfo finds in an APP1 payload.
std::pair<unsigned int, unsigned int> ThumbnailOf(const Bytes& payload)
{
    // The block starts behind the six identifier bytes, and the payload must be at least that long
    // because the subtraction is unsigned. Both results start at zero, so the tests read {0, 0} as
    // no thumbnail.
    unsigned int offset = 0, length = 0;
    GetExifThumbnailInfo(payload.data() + 6, static_cast<unsigned int>(payload.size() - 6), offset, length);
    return {offset, length};
}

} // namespace

// Maps short names to native paths in the test's folder. Write returns the path that rotateImage
// and the outside tools take, while Read goes by the short name again.
class CJpegUtilJpegTest : public lvtest::DiskFolderTest
{
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        lvtest::WriteFileBytes(Native(name), bytes);
        return Native(name);
    }
    Bytes Read(const std::string& name) { return lvtest::ReadFileBytes(Native(name)); }
};

TEST(CJpegUtil, IsJpegByExtensionInAnyCase)
{
    // Beyond upper and lower case, the table fixes the edges: just the last extension counts
    // ("a.jpg.txt"), a dot in a folder name is none ("/x.jpg/b"), and a name that is nothing but
    // ".jpg" has no extension.
    const struct
    {
        const char* path;
        bool jpeg;
    } cases[] = {
        {"a.JPG", true},  {"a.Jpeg", true},     {"a.jpg", true},    {"/x/y/b.jPeG", true},
        {"a.tiff", false}, {"a", false},        {"a.jpg.txt", false}, {"jpg", false},
        {"/x.jpg/b", false}, {".jpg", false},  {"a.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CJpegUtil::IsJpeg(c.path), c.jpeg) << c.path;
}

TEST_F(CJpegUtilJpegTest, TurnKeepsMarkersDropsTheThumbnailAndTurnsBackToTheSamePixels)
{
    const Bytes original = MakeJpeg({});
    // With 4:2:0 sampling a coded block covers 16 x 16 pixels. The default picture is 64 x 48,
    // exactly 4 x 3 blocks, so the turn cuts nothing and the turn back can restore every pixel.
    ASSERT_EQ(HeaderOf(original).sampling, TJSAMP_420);
    const std::string path = Write("a.jpg", original);
    Bytes before;
    ExifPayloadAt(original, &before);
    // The source must hold a thumbnail, or finding none after the turn would prove nothing.
    ASSERT_NE(ThumbnailOf(before).second, 0u);

    ASSERT_TRUE(CJpegUtil::rotateImage(1, path));
    const Bytes turned = Read("a.jpg");
    const Size size = HeaderOf(turned);
    EXPECT_EQ(size.width, 48);
    EXPECT_EQ(size.height, 64);
    EXPECT_EQ(lvtest::MarkersWithCode(turned, 0xE2), lvtest::MarkersWithCode(original, 0xE2)); // ICC profile
    EXPECT_EQ(lvtest::MarkersWithCode(turned, 0xFE), lvtest::MarkersWithCode(original, 0xFE)); // comment
    ASSERT_EQ(lvtest::MarkersWithCode(turned, 0xFE).size(), 1u);

    // Our writer puts the EXIF sub-IFD behind the thumbnail: IFD1 and the
    // thumbnail are zeroed in place, nothing moves. Everything else is as
    // it was but the link to IFD1 and the pixel dimensions.
    Bytes after;
    ExifPayloadAt(turned, &after);
    ASSERT_EQ(after.size(), before.size());
    // The expected payload is the old one with the permitted edits applied by hand, so comparing
    // whole blocks also catches a byte changed anywhere else.
    Bytes expected = before;
    std::uint8_t* tiff = expected.data() + 6;
    // Offsets inside the block count from its TIFF header, which starts after the identifier; the
    // header keeps the place of IFD0 at byte 4.
    const std::uint32_t ifd0 = exif_test::LE32(tiff + 4);
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link to the next directory.
    // With IFD0 at 8 and five entries, for example, the link would be at 8 + 2 + 60 = 70.
    const std::uint32_t link = ifd0 + 2 + 12 * exif_test::LE16(tiff + ifd0);
    const std::uint32_t ifd1 = exif_test::LE32(tiff + link);
    const auto ifd1Entries = exif_test::ParseDirectory(tiff, ifd1);
    // The place and length of the thumbnail must be taken before the directory that holds them is
    // zeroed below.
    const auto thumbAt = exif_test::FindEntry(ifd1Entries, 513).value;
    const auto thumbLength = exif_test::FindEntry(ifd1Entries, 514).value;
    // A rational takes 8 bytes and doesn't fit the 4-byte value field, so its value lies elsewhere
    // in the block and has to be cleared apart from the directory.
    for (const auto& entry : ifd1Entries)
        if (entry.type == kExifRational)
            std::fill_n(tiff + entry.value, 8, 0);
    std::fill_n(tiff + ifd1, 2 + 12 * ifd1Entries.size() + 4, 0);
    std::fill_n(tiff + thumbAt, thumbLength, 0);
    // A zero link ends the chain of directories, so readers no longer reach IFD1.
    std::fill_n(tiff + link, 4, 0);
    const auto ifd0Entries = exif_test::ParseDirectory(tiff, ifd0);
    const auto exifEntries = exif_test::ParseDirectory(tiff, exif_test::FindEntry(ifd0Entries, 34665).value);
    // The field offsets count from the TIFF header, so 6 is added to index the payload. Width and
    // height trade places: 64 x 48 becomes 48 x 64.
    lvtest::PutLE32(expected, 6 + exif_test::FindEntry(exifEntries, 40962).field, 48);
    lvtest::PutLE32(expected, 6 + exif_test::FindEntry(exifEntries, 40963).field, 64);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(ThumbnailOf(after), std::make_pair(0u, 0u));

    const auto pairsBefore = ExifPairs(original);
    const auto pairsAfter = ExifPairs(turned);
    // The EXIF directory kept whole holds the dimensions too; its bytes are
    // compared above.
    EXPECT_EQ(Without(pairsAfter, {"COLS", "ROWS", ExifCarriedEntries::kExifKey}),
              Without(pairsBefore, {"COLS", "ROWS", ExifCarriedEntries::kExifKey}));
    // Looks for key and value together, so a right number under the wrong key doesn't pass.
    const auto has = [&pairsAfter](const char* key, const char* value) {
        return std::find(pairsAfter.begin(), pairsAfter.end(), std::make_pair(std::string(key), std::string(value))) !=
               pairsAfter.end();
    };
    EXPECT_TRUE(has("COLS", "48"));
    EXPECT_TRUE(has("ROWS", "64"));

    // Direction 0 is counter-clockwise and undoes the first turn. Decoded pixels are compared, not
    // file bytes, because the thumbnail doesn't come back.
    ASSERT_TRUE(CJpegUtil::rotateImage(0, path));
    const Bytes back = Read("a.jpg");
    EXPECT_EQ(DecodeJpeg(back), DecodeJpeg(original));
}

TEST_F(CJpegUtilJpegTest, PartialBlocksThatWouldLeadTheTurnedPictureAreCut)
{
    // 65 x 49 in 16 x 16 blocks: clockwise, the partial bottom row becomes
    // the left edge and goes; counter-clockwise the partial right column
    // becomes the top edge and goes.
    const struct
    {
        int direction;
        int width;
        int height;
    } cases[] = {{1, 48, 65}, {0, 49, 64}, {-3, 49, 64}};
    // 65 is 4 * 16 + 1 and 49 is 3 * 16 + 1, so each side has one pixel over. Clockwise cuts the
    // height to 48, which becomes the width; counter-clockwise cuts the width to 64, which becomes
    // the height. The other side keeps its odd pixel. Direction -3 gives the result of 0, so the
    // number is not a count of quarter turns, by which -3 would be clockwise.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.direction);
        JpegSpec spec;
        spec.width = 65;
        spec.height = 49;
        // The file is written anew for each case, since the turn replaces it in place.
        const std::string path = Write("odd.jpg", MakeJpeg(spec));
        ASSERT_TRUE(CJpegUtil::rotateImage(c.direction, path));
        const Bytes turned = Read("odd.jpg");
        const Size size = HeaderOf(turned);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        const auto pairs = ExifPairs(turned);
        // The EXIF sizes must be those after the cut: a mere swap would give 49 instead of 48 for
        // the clockwise case.
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(std::string("COLS"), std::to_string(c.width))),
                  pairs.end());
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(std::string("ROWS"), std::to_string(c.height))),
                  pairs.end());
    }
}

TEST_F(CJpegUtilJpegTest, ThumbnailAtTheEndOfTheBlockIsCutInEitherByteOrder)
{
    const Bytes plain = lvtest::EncodeDirect(lvtest::GradientRGB(64, 48), 64, 48, 3, JCS_RGB, 90);
    const Bytes thumbnail = lvtest::EncodeDirect(lvtest::GradientRGB(16, 12), 16, 12, 3, JCS_RGB, 70);
    for (const bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        // The cameras' layout: IFD0, the EXIF sub-IFD (its sizes SHORT in one
        // order, LONG in the other), then IFD1 and the thumbnail last.
        exif_test::TestBlock block(bigEndian);
        // The sub-IFD pointer starts as 0 because the place of that directory is known only once
        // it has been appended; the Patch below fills it in.
        const std::size_t ifd0 = block.Directory({exif_test::Ascii(271, "Maker"), exif_test::Short(274, 1),
                                                  exif_test::Long(34665, 0)});
        const auto size = [&](unsigned int tag, int value) {
            return bigEndian ? exif_test::Short(tag, value) : exif_test::Long(tag, value);
        };
        const std::size_t exif = block.Directory({exif_test::Rational(33434, 1, 250), size(40962, 64),
                                                  size(40963, 48)});
        block.Patch(ifd0, 2, 1, static_cast<std::uint32_t>(exif));
        // The resolution is stored outside the entries, so IFD1 has data of its own between its
        // directory and the thumbnail, which must go as well.
        const std::size_t ifd1 = block.Directory({exif_test::Short(259, 6), exif_test::Rational(282, 72, 1),
                                                  exif_test::Long(513, 0),
                                                  exif_test::Long(514, static_cast<std::int64_t>(thumbnail.size()))});
        // IFD0 has three entries, so its link lies 2 + 36 bytes past its start.
        block.Put32(ifd0 + 2 + 12 * 3, static_cast<std::uint32_t>(ifd1));
        // Must run before the thumbnail is appended: the block's size at this moment is the offset
        // where the thumbnail will begin.
        block.Patch(ifd1, 2, 1, static_cast<std::uint32_t>(block.Size()));
        block.Data().insert(block.Data().end(), thumbnail.begin(), thumbnail.end());

        const Bytes payload = WithIdentifier(block.Data());
        Bytes stream = lvtest::InsertMarkerAfterSOI(plain, 0xE1, payload);
        // This marker also goes directly after the start marker, so it lands in front of the EXIF
        // segment, which is then not the first one. The zero at its end must survive the turn.
        stream = lvtest::InsertMarkerAfterSOI(stream, 0xFE, {'h', 'i', 0});
        const std::string path = Write("cam.jpg", stream);
        ASSERT_NE(ThumbnailOf(payload).second, 0u);

        ASSERT_TRUE(CJpegUtil::rotateImage(1, path));
        const Bytes turned = Read("cam.jpg");
        Bytes after;
        ExifPayloadAt(turned, &after);
        // The block ends where IFD1 began; before it only the link and the
        // sizes changed.
        exif_test::TestBlock expected = block;
        expected.Put32(ifd0 + 2 + 12 * 3, 0);
        if (bigEndian)
        {
            // A SHORT occupies the first two bytes of its value field, so a 16-bit write is needed
            // here; a 32-bit one in big-endian order would put the number in the last two.
            expected.Put16(expected.ValueField(exif, 1), 48);
            expected.Put16(expected.ValueField(exif, 2), 64);
        }
        else
        {
            expected.Put32(expected.ValueField(exif, 1), 48);
            expected.Put32(expected.ValueField(exif, 2), 64);
        }
        // Cutting at the start of IFD1 removes the directory, its resolution value and the
        // thumbnail together, as all of them were appended after that point.
        expected.Data().resize(ifd1);
        EXPECT_EQ(after, WithIdentifier(expected.Data()));
        EXPECT_EQ(ThumbnailOf(after), std::make_pair(0u, 0u));
        EXPECT_EQ(lvtest::MarkersWithCode(turned, 0xFE), std::vector<Bytes>{Bytes({'h', 'i', 0})});
        EXPECT_EQ(HeaderOf(turned).width, 48);
    }
}

TEST_F(CJpegUtilJpegTest, TheDisplayedPictureTurnsTheChosenWayUnderEveryOrientation)
{
    // White, a red block in the top-left corner and a blue one in the
    // top-right corner of the stored pixels: two adjacent corners tell
    // every turn and mirror apart.
    JpegSpec spec;
    spec.width = 32;
    spec.height = 16;
    spec.level = 12;
    spec.thumbnail = false;
    spec.pixel = [](int x, int y) -> std::uint32_t {
        if (y < 8 && x < 8)
            return 0xFF0000;
        if (y < 8 && x >= 24)
            return 0x0000FF;
        return 0xFFFFFF;
    };
    const Bytes source = MakeJpeg(spec);
    // The colour of the 8 x 8 block in each corner of a shown picture
    // (top left, top right, bottom right, bottom left).
    const auto corners = [](const Picture& p) {
        std::string out;
        // The two arrays give the top-left pixel of each corner block, going clockwise from the
        // top left.
        const int xs[] = {0, p.width - 8, p.width - 8, 0};
        const int ys[] = {0, 0, p.height - 8, p.height - 8};
        for (int i = 0; i < 4; ++i)
        {
            long r = 0, b = 0;
            for (int y = ys[i]; y < ys[i] + 8; ++y)
                for (int x = xs[i]; x < xs[i] + 8; ++x)
                {
                    r += p.At(x, y, 0);
                    b += p.At(x, y, 2);
                }
            // The sums cover 64 pixels, so the limits are averages of 200 and 100, wide enough for
            // JPEG loss. Pure red sums to 64 * 255 = 16320 in red and about 0 in blue, giving 'R'.
            // White is high in both, fails both tests and gives 'W'.
            out += r > 64 * 200 && b < 64 * 100 ? 'R' : (b > 64 * 200 && r < 64 * 100 ? 'B' : 'W');
        }
        return out;
    };
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const int direction : {1, 0})
        {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", direction " << direction);
            Bytes file = source;
            PatchOrientation(file, orientation);
            const std::string path = Write("o.jpg", file);
            ASSERT_TRUE(CJpegUtil::rotateImage(direction, path));
            const Bytes turned = Read("o.jpg");
            // Both pictures are compared as a viewer shows them, the second by the orientation
            // read from the turned file. The test thus holds however the turn is split between
            // stored pixels and orientation tag, and it catches a mirrored file turned the wrong
            // way.
            const Picture shownBefore = Displayed(DecodeJpeg(file), orientation);
            const Picture shownAfter = Displayed(DecodeJpeg(turned), ReadOrientation(turned));
            const Picture wanted = Turned(shownBefore, direction);
            ASSERT_EQ(shownAfter.width, wanted.width);
            ASSERT_EQ(shownAfter.height, wanted.height);
            EXPECT_EQ(corners(shownAfter), corners(wanted));
            // Makes sure the red block is recognised at all; otherwise four equal 'W's would pass
            // for a correct turn.
            EXPECT_NE(corners(wanted).find('R'), std::string::npos);
        }
}

TEST_F(CJpegUtilJpegTest, ToolsFromOutsideReadTheTurnedFile)
{
    const std::string path = Write("tool.jpg", MakeJpeg({}));
    ASSERT_TRUE(CJpegUtil::rotateImage(1, path));
    // Error output is joined to the normal output so that a failed check shows what the tool said.
    const lvtest::ToolResult check = lvtest::RunTool("jpeginfo -c " + lvtest::Quote(path) + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(std::regex_search(check.out, std::regex(" 48 x +64 .* OK"))) << check.out;
    const lvtest::ToolResult exif =
        lvtest::RunTool("exiftool -s -s -ExifImageWidth -ExifImageHeight -ThumbnailLength -Make -ProfileDescription " +
                        lvtest::Quote(path) + " 2>&1");
    EXPECT_NE(exif.out.find("ExifImageWidth: 48"), std::string::npos) << exif.out;
    EXPECT_NE(exif.out.find("ExifImageHeight: 64"), std::string::npos) << exif.out;
    EXPECT_NE(exif.out.find("Make: Maker"), std::string::npos) << exif.out;
    EXPECT_NE(exif.out.find("ProfileDescription: turn test profile"), std::string::npos) << exif.out;
    // An absent name would also fit empty output, but the checks above already fail if the tool
    // printed nothing useful.
    EXPECT_EQ(exif.out.find("ThumbnailLength"), std::string::npos) << exif.out;
}
