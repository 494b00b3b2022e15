// How the main window presents its grid: the selection summary and the
// command buttons, the bitmaps made at the read size, the size controls,
// the view kinds and modes with their texts, the sort order, the selection
// commands and the state copied into the camera's list.
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QSlider>
#include <QVariant>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DefaultsKeys.h"
#include "FFileSpace.h"
#include "FICache.h"
#include "FIPManagerRequest.h"
#include "FIStorageClass.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FPlatformPath.h"
#include "FUserDefaults.h"
#include "ImageButton.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "ManagerFactory.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "SelectionSummary.h"
#include "SCDiskPosix.h"
#include "ThumbnailView.h"
#include "ThumbnailViewOptions.h"
#include "VbnPathAddition.h"
#include "Support/JPEGTestSupport.h"
#include "Support/FolderCameraTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "DebugCapture.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace gridpresentation
{
using Item = ThumbnailView::Item;
using ItemArray = ThumbnailView::ItemArray;
using lvtest::K7RFixtureGenerator;
using lvtest::K7RRecipe;

// Expected strings are built from the same localized table that the window reads, so the checks do
// not depend on the language in use.
std::u16string Text(const char* key)
{
    return FLocalizedString::Get(key);
}

// Each byte becomes one UTF-16 unit with no decoding, so this is right for ASCII alone. The names
// and keys in these tests keep to that.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Builds an item in memory with no file behind it: the path and URL are made up, and no image
// size, capture date or bitmap is set. A test that has to read pixels must replace the URL with
// that of a real file.
Item MakeItem(const std::string& name, std::uint64_t size = 1000, bool locked = false, bool marked = false)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->setFileName(Wide(name));
    item->SetPath("/photos/" + name);
    item->setFileURl(u"disk://photos/" + Wide(name));
    item->SetFileSize(size);
    item->SetLock(locked);
    item->SetMark(marked);
    return item;
}

// Narrows the names back unit by unit, the reverse of Wide and also for ASCII alone. A null array
// gives an empty list just as an empty array does, so a test that cares about the difference must
// look at the array itself.
std::vector<std::string> Names(const ThumbnailView::ItemArrayPtr& items)
{
    std::vector<std::string> names;
    if (items)
        for (const Item& item : *items)
        {
            const std::u16string& name = item->mFilename();
            names.emplace_back(name.begin(), name.end());
        }
    return names;
}

// A raw fixture of a small image whose header reports `columns` x `rows`.
void WriteRaw(const std::string& path, std::uint32_t columns, std::uint32_t rows)
{
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    // The stored raw stays at the smallest allowed side while the header claims the asked size.
    // That way a test gets a 6000 x 4000 picture by its properties without writing that many
    // pixels.
    recipe.rawSize = {K7RRecipe::kMinRawSide, K7RRecipe::kMinRawSide};
    recipe.headerSize = {columns, rows};
    recipe.darkFrame = false;
    // The single preview is 3:2. The bitmap test relies on this when it works out how the picture
    // fits a square and a 160 x 106 box.
    recipe.previews = {{48, 32}};
    K7RFixtureGenerator::Write(recipe, path);
}

// The main manager, recording the output size and crop of each request it
// takes before it works on them.
class SizeRecordingManager : public FIPManager
{
public:
    // Holds a reference to the caller's list, not a copy, so the list must outlive the manager.
    explicit SizeRecordingManager(std::vector<std::pair<FSize, FRect>>& asked) : m_asked(asked) {}
    // The inner manager came from FIPManager::Create and goes back through the matching Destroy
    // rather than a plain delete.
    ~SizeRecordingManager() override { FIPManager::Destroy(m_inner); }
    bool IsBusy() override { return m_inner->IsBusy(); }
    void Idle() override { m_inner->Idle(); }
    void Request(FIPManagerRequest* request) override
    {
        // Requests of other types are passed on without being recorded, so the number of entries
        // is the number of preview requests.
        if (request->m_eType == FIPManagerRequest::kRequestPreview)
            m_asked.emplace_back(request->m_OutputSize, request->m_CropRect);
        m_inner->Request(request);
    }

private:
    std::vector<std::pair<FSize, FRect>>& m_asked;
    FIPManager* m_inner = FIPManager::Create();
};

// A sort-menu item as the menus make it: an object with its tag.
class MenuItem : public QObject
{
public:
    // The tag is a dynamic Qt property. An item made with the default constructor lacks it
    // altogether, which lets a test send a command from a sender that names no sort key.
    explicit MenuItem(int tag) { setProperty("tag", tag); }
    MenuItem() = default;
};

// --- Texts and rules as functions ---

TEST(SelectionSummary, CountAndSizeTexts)
{
    // LC_ALL outranks LC_NUMERIC, which outranks LANG. All three are cleared so that the first
    // cases get the plain number format and the German setting further down is not overruled.
    lvtest::ScopedEnv all("LC_ALL", nullptr);
    lvtest::ScopedEnv numeric("LC_NUMERIC", nullptr);
    lvtest::ScopedEnv lang("LANG", nullptr);
    const std::u16string one = Text("Image_Selected");
    const std::u16string many = Text("Images_Selected");
    constexpr std::uint64_t MiB = 1048576;
    struct Case
    {
        std::size_t count;
        std::uint64_t bytes;
        std::u16string expected;
    };
    // The unit is chosen from the exact byte count and the number is rounded afterwards: 1048575
    // bytes is still below 1MB, and its 1023.999KB rounds to 1,024KB. The next boundary differs,
    // since exactly 1024MB stays in MB and 1536MB becomes 1.5GB. 2000000 / 1048576 is 1.907, shown
    // as 1.91.
    const Case cases[] = {
        {0, 0, u""},
        {1, 2048, u"1 " + one + u" (2KB)"},
        {1, 2000000, u"1 " + one + u" (1.91MB)"},
        {2, MiB, u"2 " + many + u" (1MB)"},  // not 1,024KB
        {2, MiB - 1, u"2 " + many + u" (1,024KB)"},
        {3, 1024 * MiB, u"3 " + many + u" (1,024MB)"},
        {3, 1536 * MiB, u"3 " + many + u" (1.5GB)"},
        {1234, 3 * MiB, u"1,234 " + many + u" (3MB)"},
        // Sizes beyond what 32 bits hold add up exactly.
        {2, (5ull << 30) + 3 * (1ull << 29), u"2 " + many + u" (6.5GB)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectionSummary::CountText(c.count, c.bytes), c.expected) << c.count << " " << c.bytes;

    // The numeric locale changes only the decimal mark of the size. The count keeps its comma as
    // the thousands separator, as the 1,234 case shows.
    lvtest::ScopedEnv german("LC_NUMERIC", "de_DE.UTF-8");
    EXPECT_EQ(SelectionSummary::CountText(1, 2000000), u"1 " + one + u" (1,91MB)");
    EXPECT_EQ(SelectionSummary::CountText(1234, 2048), u"1,234 " + many + u" (2KB)");
}

// Facts are joined in a fixed order with single spaces, and those not set leave no gap. The bare
// item has a size of 1000 bytes yet shows none, because the text takes the formatted size string
// and not the byte count.
TEST(SelectionSummary, FactsOfOneItem)
{
    const Item bare = MakeItem("a.jpg");
    EXPECT_EQ(SelectionSummary::InfoText(*bare), u"a.jpg ");

    const Item full = MakeItem("IMG_1.K7R");
    // The date and the size string begin with a space of their own, which is why the expected text
    // has two spaces in front of each.
    full->SetCaptureDateStr(u" 2026/01/02 10:11");
    full->SetFValue(u"5.6");
    full->SetShutterSpeed(u"1/250s");
    full->SetISOSpeed(u"200");
    full->SetExTime(u"P(+0.3)");
    full->SetFocalLength(u"50 mm");
    full->SetResolution(u"6000 x 4000");
    full->SetFileSizeStr(u" 9.50MB");
    // Aperture, ISO and exposure are read back through the getters, so the expectation holds in
    // whatever form the setters store them.
    EXPECT_EQ(SelectionSummary::InfoText(*full),
              u"IMG_1.K7R  2026/01/02 10:11 " + full->mFValue() + u" 1/250s " + full->mISOSpeed() + u" " +
                  full->mExpousreTime() + u" 50 mm 6000 x 4000  9.50MB");
}

// Checks the pure lookup functions without a window. Kinds and modes are passed as plain integers
// here, the same form in which the defaults store them.
TEST(ThumbnailViewOptions, DisplayKeysReadSizesAndCameraCodes)
{
    struct KeyCase
    {
        int kind, mode;
        const char* key;
    };
    // Kinds 0 and 5 share the texts without a file type; 6, 7 and 8 stand for K7R, JPEG and TIFF.
    // Modes 0 to 4 are all, marked, unmarked, locked and unlocked. Pairs outside the table, such
    // as kind 1, mode 5 or mode -1, must give an empty key.
    const KeyCase keys[] = {
        {0, 0, "DisplayAll"},      {5, 0, "DisplayAll"},       {5, 1, "DisplayMark"},    {0, 4, "DisplayNoLock"},
        {6, 0, "DisplayK7R"},      {6, 2, "DisplayNoMarkK7R"}, {7, 0, "DisplayJPEG"},    {7, 1, "DisplayMarkJPEG"},
        {8, 3, "DisplayLockTIFF"}, {8, 4, "DisplayNoLockTIFF"}, {1, 0, ""},              {7, 5, ""},
        {6, -1, ""},               {9, 0, ""},
    };
    for (const KeyCase& c : keys)
    {
        EXPECT_EQ(ThumbnailViewOptions::ModeKindTextKey(c.kind, c.mode), c.key) << c.kind << "/" << c.mode;
        // Every key of the table has its text.
        if (*c.key != '\0')
        {
            // A text equal to its own key counts as missing from the table.
            EXPECT_NE(Text(c.key), Wide(c.key)) << c.key;
        }
    }

    struct SizeCase
    {
        int slider, readSize;
        std::optional<int> next;
    };
    // The read size climbs through 160, 256 and 384, to the first step that covers the slider.
    // Slider 300 at 160 therefore skips 256 and goes straight to 384, while 256 at 160 stops at
    // 256. No value means that the present size is enough, and a small slider never asks for a
    // smaller one.
    const SizeCase sizes[] = {
        {200, 160, 256}, {200, 256, std::nullopt}, {300, 160, 384}, {300, 256, 384}, {300, 384, std::nullopt},
        {150, 160, std::nullopt}, {161, 160, 256}, {257, 256, 384}, {256, 160, 256},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(ThumbnailViewOptions::NextThumbnailReadSize(c.slider, c.readSize), c.next)
            << c.slider << " at " << c.readSize;

    // Listed in the order of the view modes, so that the index is the mode.
    const FImageFileList::etFilter filters[] = {FImageFileList::kFilterAll, FImageFileList::kFilterMarked,
                                                FImageFileList::kFilterUnmarked, FImageFileList::kFilterLocked,
                                                FImageFileList::kFilterUnlocked};
    for (int mode = 0; mode < 5; ++mode)
        EXPECT_EQ(ThumbnailViewOptions::CameraFilterForMode(mode), filters[mode]) << mode;
    // An unknown mode falls back to showing everything, whereas an unknown sort key gives no value
    // and leaves the decision to the caller.
    EXPECT_EQ(ThumbnailViewOptions::CameraFilterForMode(7), FImageFileList::kFilterAll);
    EXPECT_EQ(ThumbnailViewOptions::CameraSortMethodForKey(0), FImageFileListEntry::kSortByName);
    EXPECT_EQ(ThumbnailViewOptions::CameraSortMethodForKey(1), FImageFileListEntry::kSortByType);
    EXPECT_EQ(ThumbnailViewOptions::CameraSortMethodForKey(2), FImageFileListEntry::kSortBySize);
    EXPECT_EQ(ThumbnailViewOptions::CameraSortMethodForKey(3), FImageFileListEntry::kSortByDate);
    EXPECT_EQ(ThumbnailViewOptions::CameraSortMethodForKey(4), std::nullopt);
}

// --- The controller with its window ---

class GridPresentationTest : public lvtest::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Held as members instead of locals so that the neutral number format lasts through the
        // test body, where the window formats its texts.
        m_all = std::make_unique<lvtest::ScopedEnv>("LC_ALL", nullptr);
        m_numeric = std::make_unique<lvtest::ScopedEnv>("LC_NUMERIC", nullptr);
        m_lang = std::make_unique<lvtest::ScopedEnv>("LANG", nullptr);
    }
    void TearDown() override
    {
        // The camera list is a static of the controller class and would carry its entries into the
        // next test. The loop ends because removing the first entry moves m_pFirst on.
        if (FImageFileList* list = MainWindowController::_cameraImageList)
            while (list->m_pFirst != nullptr)
                list->RemoveEntry(list->m_pFirst);
        FICache* cache = FICache::Create();
        const unsigned limit = cache->GetCacheMaxSize();
        // A limit of zero leaves the cache no room for any image. The old limit is then put back
        // so that the next test starts with the usual one.
        cache->SetCacheMaxSize(0);
        cache->SetCacheMaxSize(limit);
        // One test points this preference at its temporary folder, which is gone afterwards, so
        // the entry is cleared here.
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        MainWindowTest::TearDown();
    }
    // The controller's window, shown, with these items in its grid.
    MainWindowController& Controller(const std::vector<Item>& items = {})
    {
        // The controller is made on the first call and kept after that. A test must therefore
        // write its defaults, files or manager factory before it first calls this.
        if (!m_controller)
        {
            m_controller = std::make_unique<MainWindowController>();
            m_controller->window();
        }
        // An empty list leaves the grid as it is. To show an empty grid, a test sets an empty
        // array on the grid itself.
        if (!items.empty())
            m_controller->mThumbnailView->SetThumbnailArray(std::make_shared<const ItemArray>(items));
        return *m_controller;
    }
    // Dereferences the controller without a check, so Controller() must have been called before
    // this or Select().
    ThumbnailView& Grid() { return *m_controller->mThumbnailView; }
    // Sets the indexes first and posts the notice second, because whoever handles the notice reads
    // the selection from the grid at that moment. Indexes count in the shown, filtered and sorted
    // array.
    void Select(const std::vector<int>& indexes)
    {
        Grid().setSelIndexes(indexes);
        FNotificationCenter::Default().Post(kNote_SelectThumbnail, m_controller.get());
    }
    std::string Path(const std::string& name) const { return m_folder / name; }

    lvtest::ManualClock m_clock;
    lvtest::TempFolder m_folder;
    std::unique_ptr<lvtest::ScopedEnv> m_all, m_numeric, m_lang;
    // Declared last, so it is destroyed first, while the clock, the folder and the environment
    // settings that it may still use are alive.
    std::unique_ptr<MainWindowController> m_controller;
};

// Goes through the whole chain from a selection notice to the enabled buttons and the two summary
// labels, then checks that thumbnail work in the grid holds back rotation.
TEST_F(GridPresentationTest, TheSummaryAndTheButtonsFollowTheSelection)
{
    const Item jpeg = MakeItem("a.jpg", 2048);
    const Item tiff = MakeItem("b.tif", 4096, true);
    const Item raw = MakeItem("c.K7R", 8192, true);
    MainWindowController& controller = Controller({jpeg, tiff, raw});
    // MakeItem leaves the image size unset. This gives the raw item sides well above the 100
    // pixels that isSafeSizeForAuto asks for.
    raw->setOrgImgWidth(6000);
    raw->setOrgImgHeight(4000);

    struct Case
    {
        std::vector<int> selection;
        bool rotate, mark, lock, trash;
    };
    // A single fitting item is enough to enable a command for a mixed selection: with the JPEG and
    // the locked raw selected, the raw allows turning and marking, and the unlocked JPEG allows
    // the trash.
    const Case cases[] = {
        {{}, false, false, false, false},
        {{0}, false, false, true, true},   // a JPEG file: nothing to mark or turn
        {{1}, false, false, true, false},  // locked: not to the trash
        {{2}, true, true, true, false},
        {{0, 2}, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        Select(c.selection);
        const std::string which = ::testing::PrintToString(c.selection);
        EXPECT_EQ(controller.mRotaLeftButton->isEnabled(), c.rotate) << which;
        EXPECT_EQ(controller.mRotaRightButton->isEnabled(), c.rotate) << which;
        EXPECT_EQ(controller.mMarkButton->isEnabled(), c.mark) << which;
        EXPECT_EQ(controller.mLockButton->isEnabled(), c.lock) << which;
        EXPECT_EQ(controller.mTrashButton->isEnabled(), c.trash) << which;
        // For a real selection "all locked" is the exact opposite of the trash button. An empty
        // selection counts as not all locked, although its trash button is off too.
        EXPECT_EQ(controller.isAllThumbLocked(), !c.selection.empty() && !c.trash) << which;
    }

    // The texts: one item shows its facts, two only their count and size.
    Select({0});
    EXPECT_EQ(controller.mSelectedThumbCount->text().toStdU16String(), u"1 " + Text("Image_Selected") + u" (2KB)");
    EXPECT_EQ(controller.mSelectedThumbInfo->text().toStdU16String(), u"a.jpg ");
    // 2048 and 4096 bytes add up to 6144, which is 6KB.
    Select({0, 1});
    EXPECT_EQ(controller.mSelectedThumbCount->text().toStdU16String(), u"2 " + Text("Images_Selected") + u" (6KB)");
    EXPECT_TRUE(controller.mSelectedThumbInfo->text().isEmpty());
    Select({});
    EXPECT_TRUE(controller.mSelectedThumbCount->text().isEmpty());
    EXPECT_TRUE(controller.mSelectedThumbInfo->text().isEmpty());

    // Turning waits while the grid makes thumbnails.
    Select({2});
    EXPECT_TRUE(controller.enableRotate());
    Grid().scheduleVisibleLargeThumbnails();
    // The steps below mean nothing unless the grid is really busy, so the test stops here if it is
    // not.
    ASSERT_TRUE(Grid().isMakingThumbnail());
    EXPECT_FALSE(controller.enableRotate());
    // The predicate changes as soon as the grid is busy, but the button is brought up to date by a
    // selection notice. The same selection is therefore posted again here, and once more after the
    // work stops.
    Select({2});
    EXPECT_FALSE(controller.mRotaLeftButton->isEnabled());
    Grid().stopMakingThumbnail();
    Select({2});
    EXPECT_TRUE(controller.mRotaLeftButton->isEnabled());
}

// These predicates read the grid when they are called, so the test sets indexes directly and posts
// no notice.
TEST_F(GridPresentationTest, PredicatesOfTheSelection)
{
    const Item lower = MakeItem("x.k7r");
    const Item upper = MakeItem("y.K7R");
    // Holds the raw extension in the middle of its name. Only the ending may count, in either case
    // of letters.
    const Item fake = MakeItem("z.K7R.jpg");
    MainWindowController& controller = Controller({lower, upper, fake});
    struct SizeCase
    {
        std::uint32_t width, height;
        bool safe;
    };
    // Both sides must reach 100: 100 x 100 passes, while 99 on either side fails however long the
    // other one is. An item with no known size, 0 x 0, fails as well.
    for (const SizeCase& c : {SizeCase{100, 100, true}, SizeCase{99, 200, false}, SizeCase{200, 99, false},
                              SizeCase{0, 0, false}, SizeCase{6000, 4000, true}})
    {
        lower->setOrgImgWidth(c.width);
        lower->setOrgImgHeight(c.height);
        EXPECT_EQ(controller.isSafeSizeForAuto(*lower), c.safe) << c.width << " x " << c.height;
    }
    Grid().setSelIndexes({2});
    EXPECT_FALSE(controller.isExistsBrenikFileInSelectedThumb());
    // One raw file among others is enough.
    Grid().setSelIndexes({2, 0});
    EXPECT_TRUE(controller.isExistsBrenikFileInSelectedThumb());
    Grid().setSelIndexes({1});
    EXPECT_TRUE(controller.isExistsBrenikFileInSelectedThumb());
    Grid().setSelIndexes({});
    EXPECT_FALSE(controller.isExistsBrenikFileInSelectedThumb());
    EXPECT_FALSE(controller.isAllThumbLocked());
}

// Follows one item through two requests, so that the size learned by the first shapes the second,
// then feeds a broken file to the same path. The recording manager shows what the controller asked
// for, apart from what came back.
TEST_F(GridPresentationTest, BitmapsComeFromTheMainManagerAtTheReadSize)
{
    WriteRaw(Path("big.k7r"), 6000, 4000);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // anything reads the file.
    std::ofstream(Path("garbage.k7r")) << "this is no raw file at all";
    const Item raw = MakeItem("big.k7r");
    // Replaces the made-up URL from MakeItem with that of the file just written.
    raw->setFileURl(convertPathToBrenikURLString(std::string_view(Path("big.k7r"))));
    const Item garbage = MakeItem("garbage.k7r");
    garbage->setFileURl(convertPathToBrenikURLString(std::string_view(Path("garbage.k7r"))));
    std::vector<std::pair<FSize, FRect>> asked;
    // The recording manager stays the factory's until the controller went.
    struct FactoryScope
    {
        std::unique_ptr<MainWindowController>& controller;
        MainManagerFactory::Factory previous;
        ~FactoryScope()
        {
            // The controller must go first, so that its manager is released by the deleter that
            // matches the new above. Restoring the old factory earlier would hand that manager to
            // the wrong one. As a destructor, this also runs when an ASSERT leaves the test early.
            controller.reset();
            MainManagerFactory::SetFactory(std::move(previous));
        }
    } scope{m_controller, MainManagerFactory::SetFactory(
                              {[&asked] { return new SizeRecordingManager(asked); },
                               [](FIPManager*& manager) {
                                   // Deleting through the base class runs the recording manager's
                                   // destructor, which in turn destroys the inner manager. The
                                   // pointer comes by reference, so the holder is left with null.
                                   delete manager;
                                   manager = nullptr;
                               },
                               {}})};
    MainWindowController& controller = Controller({raw, garbage});
    ASSERT_EQ(controller.thumbnailReadSize(), 160);

    // A record without properties asks for a square; the properties read
    // with it give the proportions of the next one. (The preview keeps its
    // own proportions inside the size asked.)
    controller.MakeThumbnailImageRep(*raw);
    NSThumbnailItem::Picture square = raw->mThumbnailImageRep();
    ASSERT_TRUE(square);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, (FSize{160, 160}));
    EXPECT_EQ(asked[0].second, (FRect{0, 0, 160, 160}));
    EXPECT_EQ(raw->IPReq()->m_eOutputFormat, FIPManagerRequest::kDisplay);
    // A 3:2 preview inside a 160 x 160 square is limited by its width, so it fills all 160
    // columns.
    EXPECT_EQ(square->Columns(), 160u);
    EXPECT_EQ(raw->getOrgImgWidth(), 6000u);
    EXPECT_EQ(raw->getOrgImgHeight(), 4000u);
    // Nothing happens while the item has its bitmap.
    controller.MakeThumbnailImageRep(*raw);
    // That this call sent no request shows further down, where the list holds two entries and not
    // three.
    EXPECT_EQ(raw->mThumbnailImageRep(), square);

    // Drops the bitmap but keeps the width and height read with it, which is what makes the next
    // request use the proportions.
    raw->SetThumbImageRep(nullptr, nullptr);
    controller.MakeThumbnailImageRep(*raw);
    const NSThumbnailItem::Picture wide = raw->mThumbnailImageRep();
    ASSERT_TRUE(wide);
    EXPECT_NE(wide, square);
    ASSERT_EQ(asked.size(), 2u);
    // 160 * 4000 / 6000 is 106.67, cut to 106 and not rounded up.
    EXPECT_EQ(asked[1].first, (FSize{160, 106}));
    EXPECT_EQ(asked[1].second, (FRect{0, 0, 160, 106}));
    // The height now limits the preview: 3:2 at 106 rows comes to 159 columns, so the width is
    // checked only as an upper bound while the rows must match exactly.
    EXPECT_LE(wide->Columns(), 160u);
    EXPECT_EQ(wide->Rows(), 106u);

    // The bitmap owns its pixels: clearing the record frees nothing of it.
    const std::vector<std::uint32_t> before(wide->Pixels(), wide->Pixels() + wide->Columns() * wide->Rows());
    // The pixel in the middle has a full top byte, so the comparison below is not between two
    // bitmaps left at zero.
    EXPECT_EQ(wide->Pixel(80, 53) >> 24, 0xFFu);
    raw->IPReq()->Clear();
    const std::vector<std::uint32_t> after(wide->Pixels(), wide->Pixels() + wide->Columns() * wide->Rows());
    EXPECT_EQ(after, before);

    // Capturing has to start before the failing call, whose line would be missed otherwise.
    lvtest::DebugCapture debug;
    controller.MakeThumbnailImageRep(*garbage);
    EXPECT_FALSE(garbage->mThumbnailImageRep());
    bool diagnosed = false;
    // Searching backwards from position 0 matches only at the start of the line, which makes this
    // a prefix test. Whatever follows "returned " is left open.
    for (const std::string& line : debug.Lines())
        diagnosed |= line.rfind("[MainWindowController MakeThumbnailImageRep2]: IPManager returned ", 0) == 0;
    EXPECT_TRUE(diagnosed);
}

TEST_F(GridPresentationTest, TheReadSizeGrowsWithTheSlider)
{
    const Item item = MakeItem("a.jpg");
    MainWindowController& controller = Controller({item});
    // Gives the item a one-pixel bitmap, so that the test can see whether a step threw it away.
    auto keep = [&] { item->SetThumbImageRep(ThumbPicture::FromWords(1, 1, {0xFF000000u}), nullptr); };

    struct Step
    {
        int slider;
        bool grew;
        int readSize;
    };
    controller.clearThumbnailReadSize();
    // Each step starts from the read size the one before left: 150 stays within 160, 200 raises it
    // to 256 and then changes nothing when repeated, 300 raises it to 384, and 120 does not bring
    // it down again.
    for (const Step& step : {Step{150, false, 160}, Step{200, true, 256}, Step{200, false, 256}, Step{300, true, 384},
                             Step{384, false, 384}, Step{120, false, 384}})
    {
        keep();
        // Moving the slider must not raise the read size by itself; otherwise the call below would
        // find nothing left to do and return false.
        controller.mThumbnailSizeSlider->setValue(step.slider);
        EXPECT_EQ(controller.setThumbnailReadSize(), step.grew) << step.slider;
        EXPECT_EQ(controller.thumbnailReadSize(), step.readSize) << step.slider;
        // The grid's bitmaps go when the size grew, and only then.
        EXPECT_EQ(!item->mThumbnailImageRep(), step.grew) << step.slider;
    }
    // Going back to 160 takes this explicit reset, since a lower slider value leaves the read size
    // alone.
    controller.clearThumbnailReadSize();
    EXPECT_EQ(controller.thumbnailReadSize(), 160);
}

// Checks that the buttons, the slider, the menu commands and the grid agree on one thumbnail size,
// and that the info layout can be entered and left without losing it.
TEST_F(GridPresentationTest, SizeButtonsStepTheSliderOrSwitchTheLayout)
{
    MainWindowController& controller = Controller({MakeItem("a.jpg")});
    QSlider& slider = *controller.mThumbnailSizeSlider;

    slider.setValue(120);
    controller.mSmallTnButton->click();
    EXPECT_EQ(slider.value(), 119);
    EXPECT_EQ(Grid().mThumbnailSize().width(), 119);
    // Each click moves the slider by one, so two clicks take 119 to 121.
    controller.mLargeTnButton->click();
    controller.mLargeTnButton->click();
    EXPECT_EQ(slider.value(), 121);
    EXPECT_EQ(Grid().mThumbnailSize().width(), 121);

    // The detailed button turns the others off and switches layouts.
    controller.mSmallTnButton->setState(1);
    controller.mDetailedTnButton->click();
    EXPECT_EQ(controller.mDetailedTnButton->state(), 1);
    EXPECT_EQ(controller.mSmallTnButton->state(), 0);
    EXPECT_EQ(controller.mLargeTnButton->state(), 0);
    EXPECT_TRUE(Grid().mIsInfoView());
    controller.mDetailedTnButton->click();
    EXPECT_EQ(controller.mDetailedTnButton->state(), 0);
    EXPECT_FALSE(Grid().mIsInfoView());
    // The size from before the info layout is still in force after leaving it.
    EXPECT_EQ(Grid().mThumbnailSize().width(), 121);

    controller.setThumbnailWithInfo(nullptr);
    EXPECT_EQ(controller.mDetailedTnButton->state(), 1);
    EXPECT_TRUE(Grid().mIsInfoView());
    // Choosing a size also leaves the info layout that the command above entered.
    controller.setThumbnailSizeMid(nullptr);
    EXPECT_EQ(slider.value(), slider.minimum() + (slider.maximum() - slider.minimum()) / 2);
    EXPECT_EQ(controller.mDetailedTnButton->state(), 0);
    EXPECT_FALSE(Grid().mIsInfoView());
    EXPECT_EQ(Grid().mThumbnailSize().width(), slider.value());
    controller.setThumbnailSizeMax(nullptr);
    EXPECT_EQ(Grid().mThumbnailSize().width(), slider.maximum());
    controller.setThumbnailSizeMin(nullptr);
    EXPECT_EQ(Grid().mThumbnailSize().width(), slider.minimum());

    // The slider's own move gives the grid its value.
    slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The slider was just put at its minimum, so one single step gives exactly this width.
    // triggerAction moves it as a user's key press would, without going through a controller
    // command.
    EXPECT_EQ(Grid().mThumbnailSize().width(), slider.minimum() + slider.singleStep());
}

// Kind and mode are two separate filters that combine. The three items differ in type, and one is
// marked, one locked and one neither, so each combination shows a distinct set.
TEST_F(GridPresentationTest, KindsAndModesFilterTheGridAndNameIt)
{
    const Item jpeg = MakeItem("a.jpg", 10, false, true);
    const Item raw = MakeItem("b.K7R", 20);
    const Item tiff = MakeItem("c.tif", 30, true);
    MainWindowController& controller = Controller({jpeg, raw, tiff});
    auto display = [&] { return controller.mDisplayText->text().toStdU16String(); };

    controller.showK7ROnly(nullptr);
    EXPECT_EQ(Grid().mViewKind(), ThumbnailView::kKindK7R);
    EXPECT_EQ(Names(Grid().mViewArray()), std::vector<std::string>{"b.K7R"});
    EXPECT_EQ(display(), Text("DisplayK7R"));
    // Choosing the kind already shown switches it off and returns to all kinds.
    controller.showK7ROnly(nullptr);
    EXPECT_EQ(Grid().mViewKind(), ThumbnailView::kKindAll);
    EXPECT_EQ(Names(Grid().mViewArray()).size(), 3u);

    controller.showK7ROnly(nullptr);
    // Choosing a different kind replaces the current one directly, with no need to switch it off
    // first.
    controller.showJPEGOnly(nullptr);
    EXPECT_EQ(Grid().mViewKind(), ThumbnailView::kKindJPEG);
    controller.showMarkedImages(nullptr);
    EXPECT_EQ(display(), Text("DisplayMarkJPEG"));
    // This resets the mode alone; the kind stays at JPEG, and so does its text.
    controller.showAll(nullptr);
    EXPECT_EQ(Grid().mViewKind(), ThumbnailView::kKindJPEG);
    EXPECT_EQ(Grid().mViewMode(), ThumbnailView::kModeAll);
    EXPECT_EQ(display(), Text("DisplayJPEG"));

    controller.showTIFFOnly(nullptr);
    controller.showLockedImages(nullptr);
    EXPECT_EQ(display(), Text("DisplayLockTIFF"));
    EXPECT_EQ(Names(Grid().mViewArray()), std::vector<std::string>{"c.tif"});
    // A second call switches the TIFF kind off, which is why the text after the next command names
    // no file type.
    controller.showTIFFOnly(nullptr);
    controller.showUnlockedImages(nullptr);
    EXPECT_EQ(display(), Text("DisplayNoLock"));
    EXPECT_EQ(Names(Grid().mViewArray()), (std::vector<std::string>{"a.jpg", "b.K7R"}));
    controller.showUnmarkedImages(nullptr);
    EXPECT_EQ(Names(Grid().mViewArray()), (std::vector<std::string>{"b.K7R", "c.tif"}));

    // A pair outside the table names nothing.
    Grid().SetViewKind(3);
    controller.setModeKindText();
    EXPECT_TRUE(display().empty());

    // The selection survives a toggle, on the items still shown.
    Grid().SetViewKind(ThumbnailView::kKindAll);
    controller.showAll(nullptr);
    // Selects a.jpg and b.K7R. The filter drops the first and moves the second from index 1 to 0,
    // so the selection has to follow the item and not the index. When all kinds return, a.jpg does
    // not become selected again.
    Grid().setSelIndexes({0, 1});
    controller.showK7ROnly(nullptr);
    EXPECT_EQ(Grid().selectedFiles(), std::vector<std::string>{"/photos/b.K7R"});
    controller.showK7ROnly(nullptr);
    EXPECT_EQ(Grid().selectedFiles(), std::vector<std::string>{"/photos/b.K7R"});
    EXPECT_TRUE(controller.mSlideShowButton->isEnabled());
    // The only marked item is the JPEG, so adding the raw kind leaves nothing to show, and with
    // nothing shown the slide show is off.
    controller.showMarkedImages(nullptr);
    controller.showK7ROnly(nullptr);
    EXPECT_TRUE(Grid().mViewArray()->empty());
    EXPECT_FALSE(controller.mSlideShowButton->isEnabled());
}

// Keeps one set of items through successive sorts, because each order starts from the one before
// and ties can only be judged against it.
TEST_F(GridPresentationTest, SortingOrdersTheShownItemsAndKeepsTheSelection)
{
    const Item big = MakeItem("IMG_10.jpg", 300);
    const Item small = MakeItem("img_11.jpg", 100);
    const Item mid = MakeItem("IMG_2.jpg", 200);
    const Item same = MakeItem("a.tif", 200);
    MainWindowController& controller = Controller({big, small, mid, same});
    // Tags 172 to 175 stand for the sort keys 0 to 3.
    MenuItem byName(172), byType(173), bySize(174), byDate(175), untagged;

    controller.sortThumbnail(&byName);
    EXPECT_EQ(controller.sortedBy(), 0);
    // Letter case is ignored and digits compare as numbers: 2 comes before 10, and img_11 follows
    // IMG_10 despite its small letters.
    EXPECT_EQ(Names(Grid().mViewArray()), (std::vector<std::string>{"a.tif", "IMG_2.jpg", "IMG_10.jpg", "img_11.jpg"}));

    // By size: the array a worker took keeps its order; equal sizes keep
    // theirs; the selected item stays selected where it went.
    Grid().setSelIndexes({2});
    // Holds on to the array from before the sort. Sorting must put a new array in place, since
    // reordering this one would change it under anyone still reading it.
    const ThumbnailView::ItemArrayPtr taken = Grid().mViewArray();
    lvtest::NotificationRecorder updated(kNote_ThumbnailViewArrayUpdated);
    controller.sortThumbnail(&bySize);
    EXPECT_EQ(controller.sortedBy(), 2);
    // a.tif and IMG_2.jpg are both 200 bytes and stay in the order the name sort gave them.
    EXPECT_EQ(Names(Grid().mViewArray()), (std::vector<std::string>{"img_11.jpg", "a.tif", "IMG_2.jpg", "IMG_10.jpg"}));
    EXPECT_EQ(Names(taken), (std::vector<std::string>{"a.tif", "IMG_2.jpg", "IMG_10.jpg", "img_11.jpg"}));
    EXPECT_EQ(Grid().selectedFiles(), std::vector<std::string>{"/photos/IMG_10.jpg"});
    EXPECT_FALSE(updated.Seen().empty());

    // Descending: the largest first, equal sizes still in their order; a
    // notice of the new selection goes out.
    lvtest::NotificationRecorder selected(kNote_SelectThumbnail);
    controller.reverseOrder(nullptr);
    EXPECT_FALSE(controller.isAscending());
    // This is not the ascending list turned around, which would put IMG_2.jpg before a.tif.
    EXPECT_EQ(Names(Grid().mViewArray()), (std::vector<std::string>{"IMG_10.jpg", "a.tif", "IMG_2.jpg", "img_11.jpg"}));
    EXPECT_EQ(Grid().selectedFiles(), std::vector<std::string>{"/photos/IMG_10.jpg"});
    // One notice naming this controller as its sender is enough; notices from other senders may be
    // among those recorded.
    bool fromController = false;
    for (const FNotification& n : selected.Seen())
        fromController |= n.object.Sender() == static_cast<void*>(&controller);
    EXPECT_TRUE(fromController);
    controller.reverseOrder(nullptr);

    // Another sender keeps the key and still sorts.
    controller.sortThumbnail(&untagged);
    EXPECT_EQ(controller.sortedBy(), 2);
    controller.sortThumbnail(&byType);
    EXPECT_EQ(controller.sortedBy(), 1);
    // Only the last place is checked, as the three JPEG files are equal by type.
    EXPECT_EQ(Names(Grid().mViewArray()).back(), "a.tif");
    controller.sortThumbnail(&byDate);
    // The items carry no capture dates, so only the chosen key is checked and not an order.
    EXPECT_EQ(controller.sortedBy(), 3);

    // Nothing shown: nothing sorted, nothing posted.
    Grid().SetThumbnailArray(std::make_shared<const ItemArray>());
    lvtest::NotificationRecorder none(kNote_ThumbnailViewArrayUpdated);
    controller.sortUsingDescriptorsThumbnailArray();
    EXPECT_TRUE(none.Seen().empty());
}

// One item is marked, one locked and one neither, which gives each command a different result. The
// test posts no notice itself, so the label changes must come from the commands.
TEST_F(GridPresentationTest, SelectionCommandsSelectAndTell)
{
    const Item a = MakeItem("a.jpg", 1, false, true);
    const Item b = MakeItem("b.jpg", 1, true);
    const Item c = MakeItem("c.jpg", 1);
    MainWindowController& controller = Controller({a, b, c});
    lvtest::NotificationRecorder told(kNote_SelectThumbnail);
    controller.selectAll(nullptr);
    EXPECT_EQ(Grid().selectCount(), 3);
    controller.selectMarkedImages(nullptr);
    EXPECT_EQ(Grid().selectedFiles(), std::vector<std::string>{"/photos/a.jpg"});
    // Inverts the selection of the step before, where a.jpg alone was selected.
    controller.reverseSelection(nullptr);
    EXPECT_EQ(Grid().selectedFiles(), (std::vector<std::string>{"/photos/b.jpg", "/photos/c.jpg"}));
    controller.selectLockedImages(nullptr);
    EXPECT_EQ(Grid().selectedFiles(), std::vector<std::string>{"/photos/b.jpg"});
    EXPECT_EQ(controller.mSelectedThumbCount->text().left(2), "1 ");
    controller.clearSelection(nullptr);
    EXPECT_EQ(Grid().selectCount(), 0);
    EXPECT_TRUE(controller.mSelectedThumbCount->text().isEmpty());
    // Five commands were given. More notices are accepted, fewer are not.
    EXPECT_GE(told.Seen().size(), 5u);
}

// Reads a folder laid out like a camera card, changes the view of the grid, and checks that a
// single call copies filter, sort order and selection into the static camera list.
TEST_F(GridPresentationTest, TheCameraListTakesTheGridsState)
{
    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cf/images";
    // mkdir makes one level at a time, so the parent folder has to come first.
    ASSERT_EQ(mkdir((m_folder / "cf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
    for (const char* name : {"a.k7r", "b.k7r", "c.k7r"})
        WriteRaw(images + "/" + name, 320, 240);
    MainWindowController& controller = Controller();
    controller.setCameraForTesting(true, cameraClass.URL(m_folder.Path()), true);
    // This fills both the grid and the camera list from the folder. The list is taken by reference
    // only after it.
    controller.refreshThumbnailView(nullptr);
    ASSERT_EQ(Names(Grid().mViewArray()), (std::vector<std::string>{"a.k7r", "b.k7r", "c.k7r"}));
    FImageFileList& list = *MainWindowController::_cameraImageList;
    // A stale selection of the list goes too.
    list.m_pFirst->m_bSelected = true;

    Grid().SetViewKind(ThumbnailView::kKindK7R);
    Grid().SetViewMode(ThumbnailView::kModeNotMarked);
    MenuItem byType(173);
    controller.sortThumbnail(&byType);
    controller.reverseOrder(nullptr);
    // The selection comes last, because its indexes refer to the array as filtered and sorted by
    // the lines above.
    Grid().setSelIndexes({0, 2});
    const std::vector<std::string> paths = Grid().selectedFiles();
    controller.applyThumbnailViewStateToCameraImageList();

    EXPECT_TRUE(list.m_bShowOnlyRaw);
    EXPECT_EQ(list.m_eFilter, FImageFileList::kFilterUnmarked);
    EXPECT_EQ(list.m_eSortMethod, FImageFileListEntry::kSortByType);
    EXPECT_TRUE(list.m_bSortDescending);
    EXPECT_EQ(list.m_iNumSelected, 2);
    std::vector<std::string> selectedURLs;
    for (const FImageFileListEntry* entry = list.m_pFirst; entry != nullptr; entry = entry->m_pNext)
        if (entry->m_bSelected)
            selectedURLs.push_back(entry->m_usURL.GetASCIIString());
    std::vector<std::string> want;
    for (const Item& item : Grid().selectedThumbnail())
        want.emplace_back(item->mFileUrlStr().begin(), item->mFileUrlStr().end());
    // The list and the grid may hold the items in different orders, so both sides are sorted
    // before they are compared.
    std::sort(selectedURLs.begin(), selectedURLs.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(selectedURLs, want);
    // Makes sure the match above was not between two empty lists.
    EXPECT_EQ(paths.size(), 2u);

    // The JPEG and TIFF kinds are not carried over.
    Grid().SetViewKind(ThumbnailView::kKindJPEG);
    // The list has only a flag for raw files, so with the JPEG kind the flag set by the earlier
    // call must be cleared again.
    controller.applyThumbnailViewStateToCameraImageList();
    EXPECT_FALSE(list.m_bShowOnlyRaw);
}

// Puts the settings in place before the controller exists, as a previous run would have left them,
// and checks that the new window starts from them.
TEST_F(GridPresentationTest, ARestartShowsTheStoredKindModeAndOrder)
{
    lvtest::WriteFileBytes(Path("small.jpg"), lvtest::EncodeDirect(lvtest::GradientRGB(16, 12), 16, 12, 3, 2, 85));
    lvtest::WriteFileBytes(Path("large.jpg"), lvtest::EncodeDirect(lvtest::GradientRGB(64, 48), 64, 48, 3, 2, 85));
    FUserDefaults& defaults = FUserDefaults::Standard();
    // By the tables checked earlier, kind 7 with mode 1 is marked JPEG files, and sort key 2 is by
    // size.
    defaults.SetInteger(kDefault_ThumbnailViewKind, 7);
    defaults.SetInteger(kDefault_ThumbnailViewMode, 1);
    defaults.SetInteger(kDefault_ThumbnailSortBy, 2);
    defaults.SetBool(kDefault_ThumbnailSortDescent, true);
    defaults.Synchronize();

    MainWindowController& controller = Controller();
    EXPECT_EQ(controller.mDisplayText->text().toStdU16String(), Text("DisplayMarkJPEG"));
    EXPECT_EQ(controller.sortedBy(), 2);
    EXPECT_FALSE(controller.isAscending());

    // The folder's items come sorted by size, largest first.
    Grid().SetViewKind(ThumbnailView::kKindAll);
    Grid().SetViewMode_withoutSuperViewDisplay(ThumbnailView::kModeAll);
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(m_folder.Path())));
    controller.MakeSelectFolderImageArray();
    // The read has to be finished before the names are compared, and a read that fails to finish
    // ends the test here.
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    EXPECT_EQ(Names(Grid().mViewArray()), (std::vector<std::string>{"large.jpg", "small.jpg"}));
}
}
