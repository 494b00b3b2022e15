// The pictures of a grid item: JPEG and TIFF files through the imaging
// library (with the band cut out of a wide picture's thumbnail), K7R files
// through a manager with a properties and a preview request.
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeManager.h"
#include "ThumbnailFixtures.h"
#include "DebugCapture.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "K7RFixtureGenerator.h"
#include "NSThumbnailItem.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "ThumbPicture.h"
#include "VbnPathAddition.h"

namespace
{
using namespace thumbfixtures;

// A file of the test's folder as a grid item.
std::shared_ptr<NSThumbnailItem> ItemFor(const std::string& path, const std::string& name)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath(path);
    // The name is widened character by character, which is right for the plain ASCII names used in
    // these tests.
    item->setFileName(std::u16string(name.begin(), name.end()));
    item->setFileURl(convertPathToBrenikURLString(std::string_view(path)));
    return item;
}

Rgb PixelOf(const ThumbPicture& picture, std::uint32_t x, std::uint32_t y)
{
    return RgbOf(picture.Pixel(x, y));
}

class ItemPicturesTest : public lvtest::DiskFolderTest
{
protected:
    std::shared_ptr<NSThumbnailItem> Jpeg(const std::string& name, const JpegSpec& spec)
    {
        // Writing under a name used before replaces the file, so a loop can reuse one name as long
        // as it makes a new item each time.
        lvtest::WriteFileBytes(Native(name), MakeJpeg(spec));
        return ItemFor(Native(name), name);
    }
};

TEST_F(ItemPicturesTest, SmallJpegPicturesKeepTheBandOfAWidePicturesThumbnail)
{
    struct Case
    {
        const char* name;
        JpegSpec spec;
        // A 3:2 picture fills only 106 rows of a 160 x 120 thumbnail (160 * 2 / 3, cut down).
        // Seven rows go at the top and seven at the bottom, so the kept rows are 7 to 112. Without
        // a thumbnail the picture is scaled from the image itself and has 107 rows.
        std::uint32_t columns, rows;
        // Where the thumbnail's black band would be: black when uncut.
        bool cut;
        std::int32_t orientation;
    };
    const Case cases[] = {
        {"3:2", {}, 160, 106, true, 1},
        {"4:3", {.width = 800, .height = 600}, 160, 120, false, 1},
        {"no pixel size", {.pixelSize = false}, 160, 120, false, 1},
        // Upright the thumbnail is 120 wide: the band is cut from the sides.
        {"turned", {.orientation = 6}, 106, 160, true, 6},
        {"no thumbnail", {.thumbnail = false}, 160, 107, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new item each time, since an item keeps a picture once it is made.
        const auto item = Jpeg("small.jpg", c.spec);
        item->makeSmallThumbnail();
        const NSThumbnailItem::Picture picture = item->smallThumbCGImage();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Columns(), c.columns);
        EXPECT_EQ(picture->Rows(), c.rows);
        EXPECT_EQ(item->tiffOrientation(), c.orientation);
        EXPECT_FALSE(item->largeThumbCGImage()) << "only the small picture";
        // The colours checked below are those of the file's embedded thumbnail, which this case
        // does not have.
        if (!c.spec.thumbnail)
            continue;
        // The band lies along the top and bottom, or along the left and right once the picture is
        // turned upright. The samples are therefore taken in the middle of the first and last row,
        // or of the first and last column.
        const Rgb edge = c.orientation == 6 ? PixelOf(*picture, 0, 80) : PixelOf(*picture, 80, 0);
        const Rgb lastEdge = c.orientation == 6 ? PixelOf(*picture, picture->Columns() - 1, 80)
                                                : PixelOf(*picture, 80, picture->Rows() - 1);
        // Red is the thumbnail's picture area and black its band. Seeing red at both ends shows
        // that the band was cut off completely on each side; seeing black shows that nothing was
        // cut.
        EXPECT_EQ(Near(edge, {220, 30, 30}), c.cut) << "first row (column) is thumbnail row 7 when cut";
        EXPECT_EQ(Near(lastEdge, {220, 30, 30}), c.cut);
        EXPECT_EQ(Near(edge, {0, 0, 0}), !c.cut);
    }

    // Without an orientation in the file the field keeps its value.
    JpegSpec none;
    none.orientation = 0;
    const auto item = Jpeg("none.jpg", none);
    // A value the file cannot supply, set beforehand, so that an overwritten field would be
    // noticed. The cut to 106 rows still takes place.
    item->setTiffOrientation(3);
    item->makeSmallThumbnail();
    ASSERT_TRUE(item->smallThumbCGImage());
    EXPECT_EQ(item->tiffOrientation(), 3);
    EXPECT_EQ(item->smallThumbCGImage()->Rows(), 106u);
}

TEST_F(ItemPicturesTest, LargePicturesComeFromTheImageAndAreMadeOnce)
{
    const auto wide = Jpeg("wide.jpg", {});
    const auto turned = Jpeg("turned.jpg", {.orientation = 8});
    WriteTiff(Native("four.tif"), 500, 400, Green, 0);
    const auto tiff = ItemFor(Native("four.tif"), "four.tif");
    struct Case
    {
        std::shared_ptr<NSThumbnailItem> item;
        // The longer side becomes 384 and the other follows the proportions: the TIFF of 500 x 400
        // gives 400 * 384 / 500 = 307.2, so 307 rows. Orientation 8 swaps the sides of the turned
        // picture.
        std::uint32_t columns, rows;
    };
    for (const Case& c : {Case{wide, 384, 256}, Case{turned, 256, 384}, Case{tiff, 384, 307}})
    {
        SCOPED_TRACE(c.item->mFilePath());
        c.item->makeLargeThumbnail();
        const NSThumbnailItem::Picture picture = c.item->largeThumbCGImage();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Columns(), c.columns);
        EXPECT_EQ(picture->Rows(), c.rows);
        // Green is the colour of the image, while the embedded thumbnail has black or red near its
        // top. Sampling row 2 shows which of the two the large picture was made from.
        EXPECT_TRUE(Near(PixelOf(*picture, c.columns / 2, 2), {40, 200, 60})) << "the image, not the thumbnail";
        EXPECT_FALSE(c.item->smallThumbCGImage());
    }

    // Made pictures are kept: a second call reads nothing.
    const NSThumbnailItem::Picture large = wide->largeThumbCGImage();
    wide->makeSmallThumbnail();
    const NSThumbnailItem::Picture small = wide->smallThumbCGImage();
    ASSERT_TRUE(small);
    // With the file gone, a second attempt to read it could not give a picture. Getting the very
    // same pointers back shows that both calls stopped at the pictures already held.
    ASSERT_EQ(std::remove(Native("wide.jpg").c_str()), 0);
    wide->makeSmallThumbnail();
    wide->makeLargeThumbnail();
    EXPECT_EQ(wide->smallThumbCGImage(), small);
    EXPECT_EQ(wide->largeThumbCGImage(), large);
}

TEST_F(ItemPicturesTest, BrokenAndUnsupportedFilesLeaveTheItemWithoutPictures)
{
    // A complete JPEG, but with four CMYK channels: it fails for its colour space and not for
    // damage.
    lvtest::WriteFileBytes(Native("cmyk.jpg"),
                           lvtest::EncodeDirect(Bytes(32 * 16 * 4, 0x40), 32, 16, 4, JCS_CMYK, 90));
    lvtest::WriteFileBytes(Native("x.jpg"), Bytes{'t', 'e', 'x', 't', '\n'});
    WriteTiff(Native("cut.tif"), 64, 64, Green, 1);
    Bytes tiff = lvtest::ReadFileBytes(Native("cut.tif"));
    // Half of the file remains, so it still begins as a TIFF but ends before all of its content is
    // there.
    tiff.resize(tiff.size() / 2);
    lvtest::WriteFileBytes(Native("cut.tif"), tiff);
    // The last name is never written and stands for a file that does not exist.
    for (const char* name : {"cmyk.jpg", "x.jpg", "cut.tif", "missing.jpg"})
    {
        SCOPED_TRACE(name);
        const auto item = ItemFor(Native(name), name);
        item->makeSmallThumbnail();
        item->makeLargeThumbnail();
        EXPECT_FALSE(item->smallThumbCGImage());
        EXPECT_FALSE(item->largeThumbCGImage());
    }
}

// A display image (bytes A, R, G, B) that counts the images alive.
class DisplayImage : public FIPMImage
{
public:
    // The pixmap is given the vector's data pointer, so m_pixels has to be declared before
    // m_pixmap and must not be resized afterwards. The pixels are filled in only after the pixmap
    // has been set up on them.
    DisplayImage(int columns, int rows)
        : m_pixels(std::size_t(columns) * rows * 4), m_pixmap(m_pixels.data(), columns, rows, 0)
    {
        for (std::size_t i = 0; i < m_pixels.size(); i += 4)
        {
            m_pixels[i] = 0xFF;
            m_pixels[i + 1] = 10;
            m_pixels[i + 2] = 20;
            // The blue byte carries the pixel's number, wrapped at 200 to fit a byte, so that a
            // shifted or swapped pixel can be noticed: pixel 3 has the bytes FF, 0A, 14, 03.
            m_pixels[i + 3] = static_cast<std::uint8_t>(i / 4 % 200);
        }
        ++sAlive;
    }
    FPixmap* GetPixmapPtr() override { return &m_pixmap; }
    FPropList* GetPropList() override { return nullptr; }
    void SetPropList(FPropList*) override {}
    FIHistogram* GetHistogram() override { return nullptr; }
    void SetHistogram() override {}
    void AddRef() override { ++m_refs; }
    // The count begins at 1 for whoever receives the new image, and the RemoveRef that takes it to
    // 0 deletes the object. The destructor is private so that no other code can delete it or put
    // one on the stack.
    void RemoveRef() override
    {
        if (--m_refs == 0)
            delete this;
    }
    static inline std::atomic<int> sAlive{0};

private:
    ~DisplayImage() override { --sAlive; }
    std::vector<std::uint8_t> m_pixels;
    FPixmap_Display m_pixmap;
    std::atomic<int> m_refs{1};
};

// A manager that records what it is asked and answers as the case says:
// a properties request ends with the given list (or none) and state, a
// preview request with a display image of the asked size.
class RecordingManager : public FakeManager
{
public:
    struct Seen
    {
        int type;
        int format;
        FSize size;
        FRect crop;
        std::u16string url;
    };
    RecordingManager() : FakeManager(1) {}

    // Records the request first and puts the answer in place at once; the end state follows later
    // from Idle. A preview image is made only when the preview is to succeed, so a failing case
    // has none to release.
    void Request(FIPManagerRequest* r) override
    {
        // The text is copied by its length and not up to a terminator, so a shortened URL would
        // show in the comparison.
        seen.push_back({r->m_eType, r->m_eOutputFormat, r->m_OutputSize, r->m_CropRect,
                        std::u16string(reinterpret_cast<const char16_t*>(r->m_usURL.GetUnicodeString()),
                                       r->m_usURL.GetLength())});
        FakeManager::Request(r);
        if (r->m_eType == FIPManagerRequest::kRequestProperties)
        {
            // Stands for a properties request that ends well but brings no list.
            if (!withList)
                FPropList::DeleteFPropList(r->m_pImageProps);
            else
            {
                r->m_pImageProps->SetIntPropValue(FUnicodeStr("COLS"), columns);
                r->m_pImageProps->SetIntPropValue(FUnicodeStr("ROWS"), rows);
            }
        }
        else if (r->m_eType == FIPManagerRequest::kRequestPreview && previewEnd == FAsync::kStateDone)
            r->m_pResultImage = new DisplayImage(r->m_OutputSize.m_h, r->m_OutputSize.m_v);
    }

    // Ends the current request with the state chosen for its type. A successful end, or no current
    // request, is left to the base class.
    void Idle() override
    {
        FIPManagerRequest* r = Current();
        const FAsync::State end =
            r != nullptr && r->m_eType == FIPManagerRequest::kRequestProperties ? propertiesEnd : previewEnd;
        if (r != nullptr && end != FAsync::kStateDone)
        {
            // The error and its text are set before the request is finished, so that they are in
            // place for whoever sees the end state. They appear in the debug line as "8
            // (unreadable)".
            r->m_Async.m_eError.store(FAsync::kErrFileReadError);
            r->m_Async.m_sErrorStr = "unreadable";
            Finish(end);
            return;
        }
        FakeManager::Idle();
    }

    std::vector<Seen> seen;
    bool withList = true;
    unsigned columns = 2640;
    unsigned rows = 1760;
    FAsync::State propertiesEnd = FAsync::kStateDone;
    FAsync::State previewEnd = FAsync::kStateDone;
};
TEST_F(ItemPicturesTest, OnAScreenOfTwoPixelsToAPointPicturesAreMadeInItsPixels)
{
    // The large picture is 384 points: 768 pixels, from the image. The
    // small one is 160 points: 320 pixels from the image, whether or not the
    // file carries a thumbnail of 160 x 120, which would be drawn enlarged;
    // a file's thumbnail as large as the side asked for is taken as it is.
    struct Case
    {
        const char* name;
        JpegSpec spec;
        bool large;
        // At one pixel to a point the first file's small picture is 160 x 106, cut from its
        // thumbnail. At two it is scaled from the image, where 320 * 2 / 3 = 213.3 gives 213 rows
        // and no band has to be cut.
        std::uint32_t columns, rows;
    };
    const Case cases[] = {
        {"large", {}, true, 768, 512},
        {"large, turned", {.orientation = 8}, true, 512, 768},
        {"small, the file's thumbnail too small", {}, false, 320, 213},
        {"small without a thumbnail", {.thumbnail = false}, false, 320, 213},
        {"small, turned", {.orientation = 6}, false, 213, 320},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto item = Jpeg("two.jpg", c.spec);
        // The argument is the number of pixels to a point; the calls without it in the other tests
        // expect the sizes for one.
        if (c.large)
            item->makeLargeThumbnail(2.0);
        else
            item->makeSmallThumbnail(2.0);
        const NSThumbnailItem::Picture picture = c.large ? item->largeThumbCGImage() : item->smallThumbCGImage();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Columns(), c.columns);
        EXPECT_EQ(picture->Rows(), c.rows);
    }
}

// Puts the recording manager in the pool's place for one test.
class RawRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory hands out the fixture's own manager, so the requests of an item end up in a
        // record the test can read, and counts how often it is asked for one.
        NSThumbnailItem::SetRawManagerFactory([this] {
            ++factoryCalls;
            return &manager;
        });
    }
    // The factory holds a pointer to this fixture and has to be taken away before the fixture
    // goes; a later test would otherwise reach a destroyed manager.
    void TearDown() override { NSThumbnailItem::SetRawManagerFactory(nullptr); }

    std::shared_ptr<NSThumbnailItem> RawItem()
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->setFileName(u"IMG_0001.K7r");
        // No such file is needed: the extension, in mixed case here, sends the item down the raw
        // road, and the manager's answers take the place of the file.
        item->SetPath("/nowhere/IMG_0001.K7r");
        item->setFileURl(url);
        return item;
    }

    RecordingManager manager;
    int factoryCalls = 0;
    // Longer than the 511 units of the old fixed buffer: sent whole.
    const std::u16string url = u"disk://Computer/" + std::u16string(600, u'a') + u"/IMG_0001.K7r";
};

TEST_F(RawRoadTest, APropertiesRequestThenAPreviewOfTheFittingSize)
{
    struct Case
    {
        const char* name;
        bool large;
        bool withList;
        unsigned columns, rows;
        // For raw files 160 or 384 is the width, not the longer side: a portrait of 1760 x 2640 is
        // asked for as 160 x 240. The height is cut down to a whole number, as in 160 * 1760 /
        // 2640 = 106.7, which gives 106.
        int size, height;
        std::uint32_t storedColumns, storedRows;
    };
    const Case cases[] = {
        {"small", false, true, 2640, 1760, 160, 106, 2640, 1760},
        {"large", true, true, 2640, 1760, 384, 256, 2640, 1760},
        {"portrait", false, true, 1760, 2640, 160, 240, 1760, 2640},
        // No width: the proportions of 2640 x 1760, the width stored as read.
        {"no width", false, true, 0, 1760, 160, 106, 0, 1760},
        {"no list", false, false, 0, 0, 160, 106, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The manager is shared by all cases and its record would otherwise grow from one to the
        // next.
        manager.seen.clear();
        manager.withList = c.withList;
        manager.columns = c.columns;
        manager.rows = c.rows;
        const auto item = RawItem();
        if (c.large)
            item->makeLargeThumbnail();
        else
            item->makeSmallThumbnail();
        // The order matters: the preview's height can be worked out only from the dimensions that
        // the properties request brings.
        ASSERT_EQ(manager.seen.size(), 2u);
        EXPECT_EQ(manager.seen[0].type, FIPManagerRequest::kRequestProperties);
        EXPECT_EQ(manager.seen[0].url, url);
        const RecordingManager::Seen& preview = manager.seen[1];
        EXPECT_EQ(preview.type, FIPManagerRequest::kRequestPreview);
        EXPECT_EQ(preview.url, url);
        EXPECT_EQ(preview.format, FIPManagerRequest::kDisplay);
        EXPECT_EQ(preview.size, (FSize{c.size, c.height}));
        // The crop spans the whole preview, in the preview's own pixels and not in those of the
        // raw picture.
        EXPECT_EQ(preview.crop, (FRect{0, 0, c.size, c.height}));
        // The stored dimensions are the ones that were read, even where the request had to fall
        // back on other proportions: a width of 0 stays 0.
        EXPECT_EQ(item->getOrgImgWidth(), c.storedColumns);
        EXPECT_EQ(item->getOrgImgHeight(), c.storedRows);
        const NSThumbnailItem::Picture picture = c.large ? item->largeThumbCGImage() : item->smallThumbCGImage();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Columns(), static_cast<std::uint32_t>(c.size));
        EXPECT_EQ(picture->Rows(), static_cast<std::uint32_t>(c.height));
        // Bytes A, R, G, B of the result, as words.
        EXPECT_EQ(picture->Pixel(3, 0), 0xFF0A1403u);
    }
    EXPECT_EQ(DisplayImage::sAlive.load(), 0) << "every result image released";
}

TEST_F(RawRoadTest, OnAScreenOfTwoPixelsToAPointThePreviewIsAskedForInItsPixels)
{
    manager.withList = true;
    manager.columns = 2640;
    manager.rows = 1760;
    struct Case
    {
        bool large;
        // The height is worked out from the doubled width and not by doubling the small one: 320 *
        // 1760 / 2640 = 213.3 gives 213, where twice 106 would be 212.
        int size, height;
    };
    for (const Case c : {Case{false, 320, 213}, Case{true, 768, 512}})
    {
        manager.seen.clear();
        const auto item = RawItem();
        if (c.large)
            item->makeLargeThumbnail(2.0);
        else
            item->makeSmallThumbnail(2.0);
        ASSERT_EQ(manager.seen.size(), 2u);
        EXPECT_EQ(manager.seen[1].size, (FSize{c.size, c.height})) << (c.large ? "large" : "small");
        EXPECT_EQ(manager.seen[1].crop, (FRect{0, 0, c.size, c.height}));
    }
}

TEST_F(RawRoadTest, AFailedRequestEndsTheRoadWithItsDebugLine)
{
    struct Case
    {
        const char* name;
        bool large;
        FAsync::State propertiesEnd, previewEnd;
        // One request when the properties fail, since no preview is asked for after that; two when
        // the preview itself fails.
        std::size_t requests;
        // The whole line is compared, including the class name, which is spelled one way in the
        // lines of the properties step and another way in those of the preview step. Changing
        // either text in the item means changing it here.
        const char* line;
    };
    const Case cases[] = {
        {"small properties", false, FAsync::kStateFailed, FAsync::kStateDone, 1,
         "[NSThumbanilItem makeSmallThumbnail]: IPManager returned 8 (unreadable)\n"},
        {"large properties", true, FAsync::kStateFailed, FAsync::kStateDone, 1,
         "[NSThumbanilItem makeLargeThumbnail]: IPManager returned 8 (unreadable)\n"},
        // A cancelled request ends the loop too.
        {"cancelled", false, FAsync::kStateCancelled, FAsync::kStateDone, 1,
         "[NSThumbanilItem makeSmallThumbnail]: IPManager returned 8 (unreadable)\n"},
        {"small preview", false, FAsync::kStateDone, FAsync::kStateFailed, 2,
         "[NSThumbnailItem makeSmallThumbnail]: IPManager returned 8 (unreadable)\n"},
        {"large preview", true, FAsync::kStateDone, FAsync::kStateFailed, 2,
         "[NSThumbnailItem makeLargeThumbnail]: IPManager returned 8 (unreadable)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.seen.clear();
        // The manager is shared, so both end states are set anew for each case; a failure left
        // over from the case before would end the road too early.
        manager.propertiesEnd = c.propertiesEnd;
        manager.previewEnd = c.previewEnd;
        const auto item = RawItem();
        // Marker values that the manager never answers with, so a failed properties request that
        // wrote to them would be noticed.
        item->setOrgImgWidth(11);
        item->setOrgImgHeight(22);
        // Begun just before the call, so that the captured lines are those of this one attempt.
        // Exactly one line is expected, even though the request has failed and no picture follows.
        lvtest::DebugCapture capture;
        if (c.large)
            item->makeLargeThumbnail();
        else
            item->makeSmallThumbnail();
        EXPECT_EQ(manager.seen.size(), c.requests);
        EXPECT_FALSE(item->smallThumbCGImage());
        EXPECT_FALSE(item->largeThumbCGImage());
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{c.line});
        // Only the cases that stop at the properties are checked here. When the preview fails, the
        // properties have already been answered, and the marker values need not survive.
        if (c.requests == 1)
        {
            EXPECT_EQ(item->getOrgImgWidth(), 11u) << "the raw dimensions stay";
            EXPECT_EQ(item->getOrgImgHeight(), 22u);
        }
    }
}

TEST_F(RawRoadTest, ASecondCallAfterASuccessAsksNothing)
{
    const auto item = RawItem();
    item->makeSmallThumbnail();
    item->makeLargeThumbnail();
    // Two requests for each picture: the large one asks for the properties again and does not
    // reuse what the small one learned.
    ASSERT_EQ(manager.seen.size(), 4u);
    // Comparing the factory's count as well shows that the repeated calls do not even ask for a
    // manager.
    const int calls = factoryCalls;
    item->makeSmallThumbnail();
    item->makeLargeThumbnail();
    EXPECT_EQ(manager.seen.size(), 4u);
    EXPECT_EQ(factoryCalls, calls);
}

// This test uses the fixture without a recording manager, so a generated raw file goes through the
// real road from request to picture.
TEST_F(ItemPicturesTest, ARawPictureOfThePoolOutlivesEveryRequestRecord)
{
    lvtest::K7RFixtureGenerator::Write("F-basic", Native("IMG_0001.K7R"));
    auto item = ItemFor(Native("IMG_0001.K7R"), "IMG_0001.K7R");
    item->makeSmallThumbnail();
    NSThumbnailItem::Picture picture = item->smallThumbCGImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Columns(), 160u);
    EXPECT_GT(item->getOrgImgWidth(), 0u);
    // The request record is emptied and then the item dropped, and only after that are the pixels
    // read. A picture that merely pointed into the request's result would be left with memory that
    // is gone.
    item->IPReq()->Clear();
    item.reset();
    // The pixels are the picture's own.
    std::uint64_t sum = 0;
    // Visits each pixel and adds up its alpha, the top byte. As 255 is the most a byte can hold,
    // the sum reaches the expected total only if not one pixel falls short of it.
    for (std::uint32_t y = 0; y < picture->Rows(); ++y)
        for (std::uint32_t x = 0; x < picture->Columns(); ++x)
            sum += picture->Pixel(x, y) >> 24;
    EXPECT_EQ(sum, std::uint64_t{255} * picture->Columns() * picture->Rows()) << "opaque throughout";
}
}
