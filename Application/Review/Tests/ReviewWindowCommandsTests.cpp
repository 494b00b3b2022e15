// The review window's commands on the file it shows: quarter turns of raw,
// JPEG and TIFF files, mark and lock followed by the other windows on the
// same file, the slide show's mark notice, the move to the Trash, the small
// commands and the information line. Files are our fixtures in a private
// folder; the main window is the recording fake.

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlertResponder.h"
#include "ManualClock.h"
#include "TestFolders.h"
#include "FAlert.h"
#include "FModalRun.h"
#include "FUserDefaults.h"
#include "ImageSavingWindowController.h"
#include "CorrectionSlider.h"
#include "RawFileWrites.h"
#include "ReviewImageSaveOptionViewOwner.h"
#include "DefaultsKeys.h"
#include "CJpegUtil.h"
#include "FICache.h"
#include "FakeManager.h"
#include "FImageView.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "PrintController.h"
#include "ReviewWindowController.h"
#include "VbnPathAddition.h"
#include "Support/FakeMainWindow.h"
#include "Support/FileTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/RecordingImageSavingWindowController.h"
#include "Support/RecordingPrintController.h"
#include "Support/TurnTestSupport.h"

namespace review_window_commands_tests
{
using lvtest::K7RFixtureGenerator;
using lvtest::K7RRecipe;
using Items = std::vector<std::shared_ptr<NSThumbnailItem>>;

// A review window whose opening, filtering and zoom are recorded instead of
// run; the raw turn's write answers what the test says.
class CommandWindow : public ReviewWindowController
{
public:
    // The counters and lists below are the whole record of what the overridden methods were asked
    // to do; the tests compare them instead of watching a real picture open, zoom or save.
    int loads = 0;
    int updates = 0;
    int closes = 0;
    int savedDefaults = 0;
    // One entry per load, taken while the load runs. A test can so tell a turn that was reset
    // before the opening from one that was reset only afterwards.
    std::vector<int> rotationAtLoad;
    std::vector<bool> rawTurns;
    // The answer of rotateImageByIPManager. True stands for a turn that was written; a test sets
    // it false to play a failed write without touching a file.
    bool rawTurnWritten = true;

    // Stands in for the opening but still keeps the window's state in step: the shown path and the
    // kept item follow _curIndex. Without this a test that deletes an item could not see which
    // file the window moved on to.
    void loadCurrentImage() override
    {
        ++loads;
        rotationAtLoad.push_back(filterChain()._rotateValue);
        // A null array, a negative index or an index past the end is counted as a load but leaves
        // the shown path and the kept item as they were. The sign is tested before the cast, since
        // -1 as a size_t would be a huge number.
        if (_thumbnailArray && _curIndex >= 0 && static_cast<std::size_t>(_curIndex) < _thumbnailArray->size())
        {
            _reviewShowingFilePath = (*_thumbnailArray)[static_cast<std::size_t>(_curIndex)]->mFilePath();
            _nonVisibledTempThumbnailArray = {(*_thumbnailArray)[static_cast<std::size_t>(_curIndex)]};
        }
    }
    void updateCurrentImage() override { ++updates; }
    void fitIn() override {}
    void updateZoomRatio() override {}
    // Notes the direction, true for clockwise, before answering, so a turn whose write fails is in
    // the list as well.
    bool rotateImageByIPManager(bool clockwise) override
    {
        rawTurns.push_back(clockwise);
        return rawTurnWritten;
    }
    void saveAdjustSettingsToDefaults() override { ++savedDefaults; }
    void windowWillClose() override { ++closes; }
    // One entry per call, holding askFirst: false means the settings were to be written without a
    // question.
    std::vector<bool> settingsWrites;
    void saveK7RSettings(bool askFirst) override { settingsWrites.push_back(askFirst); }
    void setAdjMode(int mode) { _adjMode = mode; }
    // The window gets its own heap copy, so the caller's settings may go out of scope or change
    // afterwards.
    void setCustom(const FIPSettings& settings) { _customSettings = std::make_unique<FIPSettings>(settings); }
    QComboBox* settingCombo() const { return _settingComboBox; }
    JTFilterChain& chain() { return _filterChain; }
    bool modalSaving() const { return _isModalSaveingReview; }

    // Shows item `index` of `items` as an opening would, with its properties
    // read (the file's identity noted).
    void show(const Items& items, int index)
    {
        // The items go into a new vector, so the window's array is never the one the caller or the
        // grid holds, though the items themselves are shared. A test that needs the window on the
        // grid's own array has to set it again after this call.
        setThumbnailArray(std::make_shared<const Items>(items));
        _curIndex = index;
        _reviewShowingFilePath = items[static_cast<std::size_t>(index)]->mFilePath();
        _nonVisibledTempThumbnailArray = {items[static_cast<std::size_t>(index)]};
        _isLocked = items[static_cast<std::size_t>(index)]->mIsLock();
        // Both sides are large enough for a display turn; a picture with a side of 99 is left
        // unturned, as a test below shows.
        setImageSize(200, 150);
        FPropList none(nullptr, "ImageProps");
        setPropToControls(none, _reviewShowingFilePath);
    }
    int rotation() const { return filterChain()._rotateValue; }
    const std::vector<std::shared_ptr<NSThumbnailItem>>& kept() const { return _nonVisibledTempThumbnailArray; }
};

// Builds an item from a path alone. The path and the URL are both set because the commands use
// either one. `locked` marks only the item: the file's permissions stay as they are, and the file
// need not exist.
std::shared_ptr<NSThumbnailItem> Item(const std::string& path, bool locked = false)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath(path);
    item->setFileURl(convertPathToBrenikURLString(std::string_view(path)));
    item->SetLock(locked);
    return item;
}

bool LockedOnDisk(const std::string& path)
{
    struct stat info{};
    // Locked means that nobody may write, neither owner, group nor others. Mode 0444 & 0222 is 0
    // and counts as locked; 0644 & 0222 leaves 0200 and does not. A file that cannot be looked up
    // counts as not locked.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

// The inode tells a replaced file from an untouched one: a new file renamed over the path brings
// its own number, while a file left alone keeps its number. 0 stands for a file that could not be
// looked up.
ino_t InodeOf(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Counts a notification by name, with the senders it carried.
class Notes
{
public:
    explicit Notes(const char* name)
    {
        // The observer is registered under `this`, and the destructor removes it by the same key.
        // The callback writes into this object, so the registration must not outlive it.
        FNotificationCenter::Default().AddObserver(this, name,
                                                   [this](const FNotification& n) { senders.push_back(n.object.Sender()); });
    }
    ~Notes() { FNotificationCenter::Default().RemoveObserver(this); }
    // Senders are kept as bare addresses to compare with; they are never followed.
    std::vector<const void*> senders;
};

// Members are destroyed in reverse order, so the review window, declared last, goes first, while
// the main window and the engine it was given pointers to are still there. Keep `review` after
// `main` when adding members.
class ReviewWindowCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ClearDefaults();
        lvtest::EnsureDiskRegistered();
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        review.window();
        // The test folder is made the main window's current folder, so a file in it counts as one
        // the grid shows. Tests of turns on disk replace this value with another folder.
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder.Path())));
    }
    void TearDown() override
    {
        // The check is static and would outlive the test, along with a function that holds
        // references to the test's locals.
        ReviewWindowController::SetWritableCheckForTesting({});
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        FICache* cache = FICache::Create();
        // The limit is read before it is set to zero, so that the shared cache goes on to the next
        // test with the limit it had.
        const unsigned limit = cache->GetCacheMaxSize();
        cache->SetCacheMaxSize(0);
        cache->SetCacheMaxSize(limit);
        lvtest::ClearDefaults();
    }

    // Writes a real raw file, for the tests whose command has to change the file itself. The
    // smallest sides and no dark frame keep it small.
    std::string Raw(const std::string& name)
    {
        K7RRecipe recipe = K7RRecipe::ByName("F-basic");
        recipe.rawSize = {K7RRecipe::kMinRawSide, K7RRecipe::kMinRawSide};
        recipe.darkFrame = false;
        const std::string path = folder / name;
        K7RFixtureGenerator::Write(recipe, path);
        return path;
    }
    std::string Jpeg(const std::string& name)
    {
        const std::string path = folder / name;
        const turntest::Bytes bytes = turntest::MakeJpeg({});
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete on disk before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // The grid holds the shown file.
    void GridHolds(const Items& items) { main.gridItems = std::make_shared<const Items>(items); }

    lvtest::ManualClock clock;
    lvtest::TempFolder folder;
    lvtest::FakeMainWindow main;
    lvtest::AlertResponder alerts;
    CommandWindow review;
};

// --- Turns ---

TEST_F(ReviewWindowCommandsTest, RawTurnsWriteReopenAndUpdateTheGridUnlessTheWriteFailed)
{
    // No file is written for this item; the overridden raw turn never looks for one.
    const Items items{Item(folder / "IMG_1.K7R")};
    review.show(items, 0);
    review.rotateRight(nullptr);
    EXPECT_EQ(review.rawTurns, std::vector<bool>{true});
    EXPECT_EQ(review.savedDefaults, 1);
    EXPECT_EQ(review.loads, 1);
    EXPECT_TRUE(main.Saw("updateThumbnailView"));
    EXPECT_TRUE(main.Saw("rotateReviewIfShowing right " + items[0]->mFilePath()));

    // A failed write only shows its sheet: nothing opens, nothing follows.
    main.calls.clear();
    // From here the turn reports failure. The direction is still recorded, so rawTurns grows to
    // two entries while loads stays at 1.
    review.rawTurnWritten = false;
    review.rotateLeft(nullptr);
    EXPECT_EQ(review.rawTurns, (std::vector<bool>{true, false}));
    EXPECT_EQ(review.loads, 1);
    EXPECT_TRUE(main.calls.empty());
}

TEST_F(ReviewWindowCommandsTest, AJpegTurnedInTheGridKeepsItsDisplayTurnWhileTheFileStaysAsItWas)
{
    // The grid's main window turns nothing here (the fake): the display turn
    // is all there is, counter-clockwise degrees.
    const std::string path = Jpeg("a.jpg");
    const Items items{Item(path)};
    GridHolds(items);
    review.show(items, 0);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i)
    {
        review.rotateRight(nullptr);
        seen.push_back(review.rotation());
    }
    // A turn to the right takes 90 off, round the circle: 0 becomes 270, then 180, 90 and 0 again.
    // A turn to the left adds 90, so the next one goes from 0 to 90.
    EXPECT_EQ(seen, (std::vector<int>{270, 180, 90, 0}));
    review.rotateLeft(nullptr);
    EXPECT_EQ(review.rotation(), 90);
    EXPECT_EQ(review.loads, 0);
    // The grid's selection was the shown file alone while the main window
    // turned it, then what it was before.
    const std::vector<std::string> expectedOrder{"rebuildSelIndexesFromPaths " + path, "rotateRightByReviewWindow",
                                                 "rebuildSelIndexesFromPaths <kept>", "updateThumbnailView"};
    std::vector<std::string> order;
    // Other calls to the main window may come in between and are of no interest here; only the
    // four kinds whose order matters are kept.
    for (const std::string& call : main.calls)
        if (call.rfind("rebuildSel", 0) == 0 || call == "rotateRightByReviewWindow" || call == "updateThumbnailView")
            order.push_back(call);
    // Five turns were made, and the comparison below looks at the first one's calls alone. The
    // size has to be asserted first, because begin() + 4 is past the end of a shorter list.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4), expectedOrder);
}

TEST_F(ReviewWindowCommandsTest, AJpegTurnedOnDiskOpensAgainUpright)
{
    // Another folder than the main window's: the window turns the file.
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(std::u16string(u"/elsewhere")));
    const std::string path = Jpeg("b.jpg");
    const ino_t before = InodeOf(path);
    // The item says locked and the next line locks the file itself, so both agree before the turn.
    // The test then covers a turn that has to get past the lock and put it back.
    const Items items{Item(path, true)};
    ASSERT_TRUE(RawFileWrites::LockImage(true, items[0]->mFileUrlStr()));
    review.show(items, 0);

    review.rotateRight(nullptr);
    EXPECT_NE(InodeOf(path), before) << "the turned file was renamed into place";
    EXPECT_EQ(review.rotation(), 0);
    ASSERT_EQ(review.rotationAtLoad.size(), 1u);
    // The file already holds the turned picture when it opens. A display turn of 270 still in
    // place at that moment would turn it a second time.
    EXPECT_EQ(review.rotationAtLoad[0], 0);
    EXPECT_EQ(alerts.Count(), 0u);
    // The lock came back and the window says so.
    EXPECT_TRUE(LockedOnDisk(path));
    EXPECT_TRUE(items[0]->mIsLock());
    EXPECT_TRUE(review.isLocked());
    EXPECT_TRUE(main.Saw("rotateReviewIfShowing right " + path));
    EXPECT_TRUE(main.Saw("refreshImageInfoPanel " + path));
}

TEST_F(ReviewWindowCommandsTest, AJpegThatCannotBeTurnedWarnsAndKeepsItsPicture)
{
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(std::u16string(u"/elsewhere")));
    struct Case
    {
        const char* what;
        const char* name;
        bool writable;
    };
    // Not writable; writable, but no picture the turn can read.
    const Case cases[] = {{"read-only", "c.jpg", false}, {"turn fails", "d.jpg", true}};
    // Both cases share one window, so the recorded calls and alerts are cleared in each round;
    // otherwise the second round would count the first one's alert.
    for (const Case& c : cases)
    {
        const std::string path = folder / c.name;
        if (c.writable)
            std::ofstream(path) << "no picture";
        else
            Jpeg(c.name);
        // The answer is forced, not read from the file's permissions, so the read-only case does
        // not depend on the rights of the user who runs the tests. The JPEG in that case is in
        // fact an ordinary, readable picture.
        ReviewWindowController::SetWritableCheckForTesting([&](const std::string&) { return c.writable; });
        const ino_t before = InodeOf(path);
        review.show({Item(path)}, 0);
        main.calls.clear();
        alerts.Clear();
        review.rotateRight(nullptr);
        ASSERT_EQ(alerts.Count(), 1u) << c.what;
        EXPECT_EQ(alerts.Alerts()[0].request.informative, FLocalizedString::Get("ProcessingErrorMsg452S")) << c.what;
        EXPECT_FALSE(alerts.Alerts()[0].sheet) << c.what;
        EXPECT_EQ(review.rotation(), 0) << c.what;
        // The same inode shows that no turned copy was renamed over the file.
        EXPECT_EQ(InodeOf(path), before) << c.what;
        EXPECT_FALSE(main.Saw("rotateReviewIfShowing")) << c.what;
    }
}

TEST_F(ReviewWindowCommandsTest, TurnsSentByAnotherWindowFollowTheFile)
{
    const std::string path = Jpeg("e.jpg");
    review.show({Item(path)}, 0);
    // The file as it was read: the display turns.
    review.rotateRightReviewOnly();
    EXPECT_EQ(review.rotation(), 270);
    review.rotateLeftReviewOnly();
    EXPECT_EQ(review.rotation(), 0);
    review.rotateLeftReviewOnly();
    EXPECT_EQ(review.rotation(), 90);
    EXPECT_EQ(review.loads, 0);
    // The file replaced by a turned one: it opens again upright.
    ASSERT_TRUE(CJpegUtil::rotateImage(1, path));
    // The display stood at 90, so an ordinary turn to the right would give 0 as well. It is the
    // load count going to 1 that tells the reopening from a display turn.
    review.rotateRightReviewOnly();
    EXPECT_EQ(review.loads, 1);
    EXPECT_EQ(review.rotation(), 0);
    // A picture below the safe size is left alone.
    review.setImageSize(99, 400);
    // One short side is enough to stop the turn: 99 by 400 is refused although 400 is large. A
    // turn that was carried out would have shown 270 here.
    review.rotateRightReviewOnly();
    EXPECT_EQ(review.rotation(), 0);
    EXPECT_EQ(review.loads, 1);
}

// --- Mark and lock ---

TEST_F(ReviewWindowCommandsTest, MarkAndLockReachTheFileAndTheOtherWindowOnIt)
{
    const std::string path = Raw("IMG_2.K7R");
    // Both windows are given this one item, and the file behind it is real because the mark and
    // the lock are written to it.
    const Items items{Item(path)};
    CommandWindow other;
    other.setMainWindowController(&main);
    other.setReviewWindows(&main);
    other.setSharedEngine(&main.engine);
    other.window();
    review.show(items, 0);
    other.show(items, 0);
    // The commands find the other windows through this list. The sending window is in it too, so
    // it has to be passed over when the others are told.
    main.reviewWindows = std::vector<ReviewWindowController*>{&review, &other};

    review.markImage(nullptr);
    EXPECT_TRUE(items[0]->mIsMark());
    EXPECT_TRUE(review.isMarked());
    EXPECT_FALSE(review._markImageView->isHidden());
    EXPECT_TRUE(other.isMarked());
    EXPECT_FALSE(other._markImageView->isHidden());
    EXPECT_TRUE(main.Saw("setNeedsDisplayToThumbnailView"));

    review.lockImage(nullptr);
    EXPECT_TRUE(LockedOnDisk(path));
    // A lock shows in three ways in each window: the flag, the icon and a Trash button that cannot
    // be pressed.
    for (CommandWindow* window : {&review, &other})
    {
        EXPECT_TRUE(window->isLocked());
        EXPECT_FALSE(window->_lockImageView->isHidden());
        EXPECT_FALSE(window->_trashBtn->isEnabled());
    }
    // A mark of a locked file is written through the lock, which stays.
    review.markImage(nullptr);
    // The command is a toggle: the first call set the mark, this second one takes it away, in the
    // item and in both windows.
    EXPECT_FALSE(items[0]->mIsMark());
    EXPECT_FALSE(other.isMarked());
    EXPECT_TRUE(LockedOnDisk(path));

    // The sender itself is never told.
    review.setMarkFlagAndShowIcon(true, &review);
    // The call asked for a mark but named this very window as the sender, so the mark removed
    // above stays off.
    EXPECT_FALSE(review.isMarked());

    review.lockImage(nullptr);
    EXPECT_FALSE(LockedOnDisk(path));
    EXPECT_FALSE(other.isLocked());
    EXPECT_TRUE(other._trashBtn->isEnabled());
}

// A mark is written on the main window's manager while it is free, not on a
// manager of its own.
TEST_F(ReviewWindowCommandsTest, AMarkRunsOnTheMainWindowsManager)
{
    FakeManager manager(1);
    main.engine.setMainManagerForTesting(&manager);
    // There is no file at this path; the fake manager answers in place of real processing, and the
    // single request in its list shows that the mark went through it.
    const Items items{Item(folder / "IMG_5.K7R")};
    review.show(items, 0);
    review.markImage(nullptr);
    EXPECT_EQ(manager.Served().size(), 1u);
    EXPECT_TRUE(items[0]->mIsMark());
    EXPECT_TRUE(review.isMarked());
}

TEST_F(ReviewWindowCommandsTest, ALockTheFileSpaceRefusesShowsUnlocked)
{
    auto item = Item(folder / "IMG_3.K7R");
    // The path stays valid and only the URL is spoilt, with a scheme nothing handles. The lock
    // fails on it, and item and window must both show the file's real state, not the one asked
    // for.
    item->setFileURl(u"nosuchclass://nowhere/IMG_3.K7R");
    review.show({item}, 0);
    review.lockImage(nullptr);
    EXPECT_FALSE(item->mIsLock());
    EXPECT_FALSE(review.isLocked());
    EXPECT_TRUE(review._lockImageView->isHidden());
    EXPECT_TRUE(review._trashBtn->isEnabled());
}

TEST_F(ReviewWindowCommandsTest, TheSlideShowsMarkNoticeReachesOnlyTheShownPath)
{
    const std::string path = folder / "IMG_4.K7R";
    review.show({Item(path)}, 0);
    struct Case
    {
        std::string path;
        const char16_t* state;
        bool marked;
    };
    // The order matters, since each case starts from the mark the one before left. OFF for the
    // other file must leave the mark that the first case set; only OFF for the shown path clears
    // it.
    const Case cases[] = {{path, u"ON", true}, {folder / "other.K7R", u"OFF", true}, {path, u"OFF", false}};
    for (const Case& c : cases)
    {
        // The notice carries the path as decoded UTF-16 text and the state as a word, so the
        // receiver has to compare in that form.
        FNotificationCenter::Default().Post(kNote_VBN_DIDSET_MARK_FROM_MAINWINDOW, nullptr,
                                            {{kInfo_markState, std::u16string(c.state)},
                                             {kInfo_filePath, FPlatformPath::DecodeName(c.path)}});
        EXPECT_EQ(review.isMarked(), c.marked) << c.path;
        EXPECT_EQ(review._markImageView->isHidden(), !c.marked) << c.path;
    }
}

// --- The Trash ---

TEST_F(ReviewWindowCommandsTest, TheOnlyItemGoneClosesTheWindowAfterTheHandler)
{
    const std::string path = Jpeg("only.jpg");
    review.show({Item(path)}, 0);
    Notes sync(kNote_HandleDeleteInReviewSyncSameDir);

    // Cancel changes nothing.
    alerts.Answer(FAlert::kFirstButton + 1);
    // The second button is Cancel: the buttons checked further down are Remove, then Cancel, so
    // kFirstButton is the one that deletes.
    review.deleteImage(nullptr);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(sync.senders.empty());

    alerts.Answer(FAlert::kFirstButton);
    review.deleteImage(nullptr);
    // The count covers both deletions, the cancelled one and this one, so index 1 is the question
    // that was answered with Remove.
    ASSERT_EQ(alerts.Count(), 2u);
    EXPECT_TRUE(alerts.Alerts()[1].sheet);
    EXPECT_EQ(alerts.Alerts()[1].request.buttons,
              (std::vector<std::u16string>{FLocalizedString::Get("Remove"), FLocalizedString::Get("Cancel")}));
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(review.thumbnailArray()->empty());
    EXPECT_EQ(sync.senders, std::vector<const void*>{&review});
    EXPECT_EQ(review.closes, 0) << "the close waits for the main queue";
    clock.RunPending();
    EXPECT_EQ(review.closes, 1);
}

TEST_F(ReviewWindowCommandsTest, TheLastOfSeveralShowsTheNewLastAndTheGridsArrayStays)
{
    const Items items{Item(Jpeg("1.jpg")), Item(Jpeg("2.jpg")), Item(Jpeg("3.jpg"))};
    const auto grid = std::make_shared<const Items>(items);
    main.gridItems = grid;
    review.setThumbnailArray(grid);
    review.show(items, 2);
    // show() put a copy in the window, so the grid's own array is set again. Only with the window
    // on that very array does the size check after the deletion prove anything.
    review.setThumbnailArray(grid);

    alerts.Answer(FAlert::kFirstButton);
    review.deleteImage(nullptr);
    EXPECT_EQ(grid->size(), 3u) << "the grid's array is never changed in place";
    ASSERT_EQ(review.thumbnailArray()->size(), 2u);
    // Index 2 of three items is gone and two are left, so the index falls back to 1, the new last
    // one, and that file is loaded once.
    EXPECT_EQ(review.currentIndex(), 1);
    EXPECT_EQ(review.get_reviewShowingFilePath(), items[1]->mFilePath());
    EXPECT_EQ(review.loads, 1);
    EXPECT_TRUE(main.Saw("updateThumbnailView"));
    clock.RunPending();
    EXPECT_EQ(review.closes, 0);
}

TEST_F(ReviewWindowCommandsTest, AFailedMoveKeepsTheListAndStillTellsTheGrid)
{
    const std::string path = Jpeg("kept.jpg");
    review.show({Item(path)}, 0);
    Notes sync(kNote_HandleDeleteInReviewSyncSameDir);
    // Only the move to the Trash fails, with EIO; 0 lets other file operations run as usual. The
    // fault ends with this object's scope.
    FPlatformFileOps::ScopedFaultForTesting fault(
        [](FPlatformFileOps::Operation op, const std::string&) { return op == FPlatformFileOps::Operation::kRecycle ? EIO : 0; });

    alerts.Answer(FAlert::kFirstButton);
    review.deleteImage(nullptr);
    // The first alert is the question, the second the notice that the removal failed.
    ASSERT_EQ(alerts.Count(), 2u);
    EXPECT_EQ(alerts.Alerts()[1].request.informative, FLocalizedString::Get("RemoveNGText"));
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(review.thumbnailArray()->size(), 1u);
    EXPECT_EQ(sync.senders.size(), 1u);
    clock.RunPending();
    EXPECT_EQ(review.closes, 0);
}

// --- Small commands and the information line ---

TEST_F(ReviewWindowCommandsTest, SmallCommandsGoToTheMainWindow)
{
    const std::string path = folder / "IMG_5.K7R";
    review.show({Item(path)}, 0);
    review.showInfo(nullptr);
    review.toggleEditPanel(nullptr);
    review.showHideWarning(nullptr);
    // The whole list is compared, so it also proves that showing the item sent the main window
    // nothing.
    EXPECT_EQ(main.calls, (std::vector<std::string>{"openImageInfoPanelFromReviewWindow " + path, "toggleEditPanel",
                                                    "toggleWarningBtOnEditPanel"}));

    // Tab in the window takes the keyboard on to the adjustment panel.
    QWidget* window = review.window();
    window->show();
    window->activateWindow();
    // Qt gives keyboard focus only within an active window, so the key press has to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    main.calls.clear();
    // The key goes to the widget that has the focus, as a real one would, and to the window itself
    // when there is none.
    QTest::keyClick(window->focusWidget() != nullptr ? window->focusWidget() : window, Qt::Key_Tab);
    EXPECT_EQ(main.calls, (std::vector<std::string>{"focusEditPanel"}));
}

TEST_F(ReviewWindowCommandsTest, TheInformationLineAndTheMarkComeFromTheProperties)
{
    FPropList props(nullptr, "ImageProps");
    props.SetStrPropValue(FUnicodeStr("ISO"), FUnicodeStr("200"));
    props.SetBoolPropValue(FUnicodeStr("MARKBITS"), true);
    review.setPropToControls(props, "/nowhere/IMG_6.K7R");
    // The line is built from the file name without its folder, five spaces, and the ISO value with
    // its label in front. No file has to exist for it.
    EXPECT_EQ(review._imagePropText->text(), QString("IMG_6.K7R     ISO200"));
    EXPECT_TRUE(review.isMarked());
    EXPECT_FALSE(review._markImageView->isHidden());
}

// --- Printing ---

// Print hands the dialog the shown item alone, in the window's adjust mode
// with its custom values and the setting's title, runs it modally with mouse
// tracking and clears its views once after the run.
TEST_F(ReviewWindowCommandsTest, PrintShowsTheShownItemAloneInTheWindowsAdjustMode)
{
    const std::string first = Raw("IMG_7.K7R");
    const std::string second = Jpeg("IMG_8.JPG");
    // The second of two items is shown, so printing the first, or the whole list, would be
    // noticed.
    review.show({Item(first), Item(second)}, 1);
    review.setAdjMode(2);
    FIPSettings custom;
    custom.m_fExposure = 0.5;
    review.setCustom(custom);
    ASSERT_NE(review.settingCombo(), nullptr);
    review.settingCombo()->setEditText("Portrait");

    // The factory and the modal responder are shared by the whole program, so the earlier ones are
    // kept and put back.
    PrintController::Factory previous =
        PrintController::SetFactory([] { return std::make_unique<lvtest::RecordingPrintController>(); });
    std::vector<std::string> runs;
    // Takes the place of the dialog's event loop: it notes the dialog's state at the moment of the
    // run and returns 0 at once, so nothing waits for a user.
    FModalRun::Responder previousResponder = FModalRun::SetResponder([&](QDialog& dialog) {
        runs.push_back(dialog.objectName().toStdString() + (dialog.hasMouseTracking() ? " tracking" : "") +
                       (dialog.isModal() ? " modal" : ""));
        return 0;
    });
    // The history goes on growing from test to test, hence the count relative to what was there
    // before.
    const std::size_t before = lvtest::RecordingPrintController::History().size();
    review.print(nullptr);
    // Both are put back before the first check. An ASSERT leaves the test at once, and the
    // responder holds a reference to the local `runs`.
    FModalRun::SetResponder(std::move(previousResponder));
    PrintController::SetFactory(std::move(previous));

    EXPECT_EQ(runs, std::vector<std::string>{"PrintDialog tracking modal"});
    ASSERT_EQ(lvtest::RecordingPrintController::History().size(), before + 1) << "the controller goes after the run";
    const std::vector<std::string>& calls = lvtest::RecordingPrintController::History().back();
    ASSERT_EQ(calls.size(), 5u);
    // Only the start is compared because the address differs in each run. The 0x shows that a
    // pointer to the custom values was passed.
    EXPECT_EQ(calls[0].rfind("setIsReviewMode(2, 0x", 0), 0u) << calls[0] << ": the custom values go along";
    EXPECT_NE(calls[0].find(", \"Portrait\")"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1], "setImageFileInfoArrayAllImage(\"[" + second + "]\", \"[]\", \"[]\")");
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
              (std::vector<std::string>{"loadNib(\"Print\")", "printDialogWindow()", "clearPrintImageView()"}));
}

// --- Save under another name ---

class ReviewSaveAsTest : public ReviewWindowCommandsTest
{
protected:
    void SetUp() override
    {
        ReviewWindowCommandsTest::SetUp();
        m_previousOwner = ReviewImageSaveOptionViewOwner::SetFactory([this] {
            auto owner = std::make_unique<ReviewImageSaveOptionViewOwner>();
            // The window owns the view owner; this plain pointer is for reading its controls while
            // the dialog runs.
            shownOwner = owner.get();
            return owner;
        });
        m_previousSaving = ImageSavingWindowController::SetFactory([this] {
            auto saving = std::make_unique<lvtest::RecordingImageSavingWindowController>();
            // One entry per saving window made, so the size of the list tells whether a later save
            // used the same one again. The review window owns them.
            savingWindows.push_back(saving.get());
            return saving;
        });
    }
    void TearDown() override
    {
        // SaveAs leaves its responder installed, and that one refers to a local of a finished
        // call. It is taken out before anything else is put back.
        FModalRun::SetResponder({});
        ReviewImageSaveOptionViewOwner::SetFactory(std::move(m_previousOwner));
        ImageSavingWindowController::SetFactory(std::move(m_previousSaving));
        ReviewWindowCommandsTest::TearDown();
    }
    // What the dialog showed when it opened.
    struct Offer
    {
        QString selected;
        QString suffix;
        bool qualityShown = false;
        // The -1 values are ones no test expects, so a dialog that never opened fails the checks
        // and does not pass as a quality of 0.
        int quality = -1;
        bool writeBackEnabled = false;
        bool modalSaving = false;
        std::int64_t storedQuality = -1;
        std::u16string storedRule;
    };
    // Runs the save-as; the dialog is answered by `answer` after `choose`
    // (a file name in the test folder, or none).
    Offer SaveAs(int answer, const std::string& choose = {})
    {
        Offer offer;
        // This runs inside saveImage, while the dialog counts as open. What it reads from the
        // defaults was therefore stored before the user answered.
        FModalRun::SetResponder([&](QDialog& dialog) {
            // A cast to a reference throws when the dialog is of another type, so a wrong dialog
            // fails the test.
            auto& panel = dynamic_cast<QFileDialog&>(dialog);
            offer.selected = panel.selectedFiles().value(0);
            offer.suffix = panel.defaultSuffix();
            // isHidden is asked because the dialog is never really shown: isVisible would be false
            // for a slider that is merely waiting for its parent.
            offer.qualityShown = !shownOwner->_qualitySlider->isHidden();
            offer.quality = shownOwner->qualityValue();
            offer.writeBackEnabled = shownOwner->saveK7RSettingChBEnabled();
            offer.modalSaving = review.modalSaving();
            offer.storedQuality = FUserDefaults::Standard().GetInteger(kDefault_ReviewSaveQualityValue);
            offer.storedRule = FUserDefaults::Standard().GetText(kDefault_ReviewSaveQualityNeedSetZero);
            // The name is chosen only after the offer has been read, so the choice cannot change
            // what the test sees as offered.
            if (!choose.empty())
                panel.selectFile(QString::fromStdString(folder / choose));
            return answer;
        });
        review.saveImage(nullptr);
        return offer;
    }

    ReviewImageSaveOptionViewOwner* shownOwner = nullptr;
    std::vector<lvtest::RecordingImageSavingWindowController*> savingWindows;

private:
    ReviewImageSaveOptionViewOwner::Factory m_previousOwner;
    ImageSavingWindowController::Factory m_previousSaving;
};

TEST_F(ReviewSaveAsTest, TheDialogOffersWhatTheDefaultsAndTheSourceSay)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    struct Case
    {
        const char* what;
        const char* source;
        std::int64_t format;
        QString name;
        QString suffix;
        bool qualityShown;
        bool writeBack;
    };
    // Format 5 is unknown and falls back to JPEG, so IMG_1.K7R is offered as IMG_1.jpg with the
    // quality slider. Both TIFF formats give tif and hide it. Writing the settings back is
    // switched on in the defaults for all three but offered only for the raw source.
    const Case cases[] = {
        {"format out of range, raw source", "IMG_1.K7R", 5, "IMG_1.jpg", "jpg", true, true},
        {"8-bit TIFF, JPEG source", "IMG_2.jpg", 1, "IMG_2.tif", "tif", false, false},
        {"16-bit TIFF, TIFF source", "IMG_3.tif", 2, "IMG_3.tif", "tif", false, false},
    };
    for (const Case& c : cases)
    {
        defaults.SetInteger(kDefault_ReviewSaveFileFormat, c.format);
        // A stored 0 with the rule ToDefault means no quality was chosen yet, so it becomes 10 and
        // the rule changes to ToZero. Both are set again for each case, as the case before has
        // already used them up.
        defaults.SetInteger(kDefault_ReviewSaveQualityValue, 0);
        defaults.SetText(kDefault_ReviewSaveQualityNeedSetZero, u"ToDefault");
        defaults.SetBool(kDefault_ReviewSaveK7RSettingChBEnabled, true);
        review.show({Item(folder / c.source)}, 0);
        const Offer offer = SaveAs(0);
        EXPECT_TRUE(offer.selected.endsWith("/" + c.name)) << c.what << ": " << offer.selected.toStdString();
        EXPECT_EQ(offer.suffix, c.suffix) << c.what;
        EXPECT_EQ(offer.qualityShown, c.qualityShown) << c.what;
        EXPECT_EQ(offer.writeBackEnabled, c.writeBack) << c.what;
        // Quality 10 is offered, and stored before the dialog shows.
        EXPECT_EQ(offer.quality, 10) << c.what;
        EXPECT_EQ(offer.storedQuality, 10) << c.what;
        EXPECT_EQ(offer.storedRule, u"ToZero") << c.what;
        EXPECT_TRUE(offer.modalSaving) << c.what;
        EXPECT_FALSE(review.modalSaving()) << c.what;
        // Cancel stores nothing and saves nothing.
        EXPECT_EQ(defaults.GetInteger(kDefault_ReviewSaveFileFormat), c.format) << c.what;
        EXPECT_TRUE(savingWindows.empty()) << c.what;
    }
    // From then on a stored 0 is the user's.
    review.show({Item(folder / "IMG_4.K7R")}, 0);
    // The loop left the rule at ToZero, so this 0 is kept and offered as it is, where it became 10
    // before.
    defaults.SetInteger(kDefault_ReviewSaveQualityValue, 0);
    EXPECT_EQ(SaveAs(0).quality, 0);
    EXPECT_TRUE(main.Saw("adjustWindowLevel"));
}

TEST_F(ReviewSaveAsTest, OkStoresTheOptionsAndHandsTheSavingWindowItsCalls)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetInteger(kDefault_ReviewSaveFileFormat, 0);
    defaults.SetInteger(kDefault_ReviewSaveQualityValue, 7);
    defaults.SetInteger(kDefault_ReviewSaveColorSpace, 2);
    defaults.SetInteger(kDefault_ReviewSaveOutputSize, 1);
    defaults.SetBool(kDefault_ReviewSaveK7RSettingChBState, true);
    const std::string source = folder / "IMG_5.K7R";
    review.show({Item(source)}, 0);
    review.setAdjMode(2);
    // The values are put straight into the filter chain after show(), so they are what the window
    // holds when the save starts.
    review.chain()._rotateValue = 90;
    review.chain()._exposureValue = 0.5f;
    review.chain()._contrastValue = 1.5f;

    SaveAs(1, "out.jpg");
    // The box was on for a raw file: the settings went in first, unasked.
    EXPECT_EQ(review.settingsWrites, std::vector<bool>{false});
    // All options are stored on OK. They equal what the dialog was given, as the answer changed
    // only the file name.
    EXPECT_EQ(defaults.GetInteger(kDefault_ReviewSaveFileFormat), 0);
    EXPECT_EQ(defaults.GetInteger(kDefault_ReviewSaveQualityValue), 7);
    EXPECT_EQ(defaults.GetInteger(kDefault_ReviewSaveColorSpace), 2);
    EXPECT_EQ(defaults.GetInteger(kDefault_ReviewSaveOutputSize), 1);
    EXPECT_TRUE(defaults.GetBool(kDefault_ReviewSaveK7RSettingChBEnabled));
    EXPECT_EQ(defaults.GetInteger(kDefault_ReviewSaveK7RSettingChBState), 1);
    ASSERT_EQ(savingWindows.size(), 1u);
    lvtest::RecordingImageSavingWindowController& saving = *savingWindows[0];
    // Everything is handed over before startSavingAsync, which has to come last because the saving
    // works from these values.
    EXPECT_EQ(saving.calls(), (std::vector<std::string>{"setSharedEngine", "setSaveImageList", "setSaveFormat",
                                                        "setOutputImageSize", "setColorSpace", "setJPEGQuality",
                                                        "setOutputFilePath", "setAdjustMode", "setAdjustSettings",
                                                        "setAdjustNoiseSettings", "setFilterValues",
                                                        "setWhitePointColor", "startSavingAsync"}));
    // This list runs parallel to the names above: index 1 is setSaveImageList, 5 the quality, 6
    // the output path and 7 the adjust mode.
    const std::vector<std::string>& args = saving.callsWithArguments();
    EXPECT_EQ(args[1], "setSaveImageList(\"[" + source + "]\")");
    EXPECT_EQ(args[5], "setJPEGQuality(7)");
    EXPECT_EQ(args[6], "setOutputFilePath(\"" + (folder / "out.jpg") + "\")");
    EXPECT_EQ(args[7], "setAdjustMode(2)");
    const std::vector<float> values{saving._rotateValue,     saving._exposureValue,   saving._highlightValue,
                                    saving._contrastValue,   saving._shadowValue,     saving._saturationValue,
                                    saving._sharpnessValue,  saving._blurValue,       saving._saveScale};
    // Turn, exposure and contrast are the values set above; the rest are at rest, which is 1 for
    // saturation and scale and 0 for the others. The exact comparison holds because 90, 0.5 and
    // 1.5 have exact float forms.
    EXPECT_EQ(values, (std::vector<float>{90, 0.5f, 0, 1.5f, 0, 1, 0, 0, 1}));

    // The next save-as takes the same saving window.
    SaveAs(1, "out2.jpg");
    // A second window would have gone through the factory and added an entry here.
    EXPECT_EQ(savingWindows.size(), 1u);
    EXPECT_EQ(review.imageSavingWinController(), savingWindows[0]);
}
} // namespace review_window_commands_tests
