/*
 * Follows a review window from its set-up to its closing: the item it shows, the requests it
 * makes, the error sheet, and the slot in the main window that holds the current request. Most
 * tests drive it by posting notifications to the default centre, while scripted managers give the
 * answers, so a script has to be set before the post that uses it. The window must be built with
 * window() before its controls can be checked. The last test runs the real main window and opens
 * the review window with mouse events.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "AlertResponder.h"
#include "ManualClock.h"
#include "TestFolders.h"
#include "FIPManagerRequest.h"
#include "FImageView.h"
#include "FApplication.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"
#include "ImageLoadIndicator.h"
#include "ModeChanger.h"
#include "ReviewVirticalRulerView.h"
#include "RulerScrollArea.h"
#include <QComboBox>
#include <QLabel>
#include "SCDiskPosix.h"
#include "TextWithArrows.h"
#include "ThumbnailView.h"
#include "UnicodeTextConversion.h"
#include "Support/FakeMainWindow.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/RecordingReviewWindowController.h"
#include "Support/ScriptedManager.h"
#include "Support/ThumbnailItemsTestSupport.h"

namespace review_window_controller_tests
{

// A properties answer with the mark the file carries.
lvtest::RequestScript MarkScript(const char16_t* mark, FAsync::State end = FAsync::kStateDone)
{
    // The error is filled in for each end state, so the same helper serves successful, failed and
    // cancelled reads.
    lvtest::RequestScript script;
    script.imageProps = {{u"MARKBITS", mark}};
    script.endState = end;
    script.error = FAsync::kErrFileReadError;
    return script;
}

// The real window with its notification handlers recorded and a few
// fields in reach.
class TestReviewWindow : public ReviewWindowController
{
public:
    // Handler names in the order of arrival. Tests compare the whole list, so a second or an
    // unexpected handler fails them too.
    std::vector<std::string> handled;
    std::vector<int> sheetEnds;

    // Records first, then passes the note to the real handler unless a test has switched that off.
    void handleImageStatusUpdated(const FNotification& note) override
    {
        handled.push_back("handleImageStatusUpdated");
        if (passStatusThrough)
            ReviewWindowController::handleImageStatusUpdated(note);
    }
    // This handler and those below record without calling the base class, so the posted note does
    // not change the window.
    void handleImageSavingWillStart(const FNotification&) override { handled.push_back("handleImageSavingWillStart"); }
    void handleImageSaveingComplete(const FNotification&) override { handled.push_back("handleImageSaveingComplete"); }
    void handleFolderDelete(const FNotification&) override { handled.push_back("handleFolderDelete"); }
    void handleImageDelete(const FNotification&) override { handled.push_back("handleImageDelete"); }
    void handleMarkIcon(const FNotification&) override { handled.push_back("handleMarkIcon"); }
    void handleUpdateThumbnailView(const FNotification&) override { handled.push_back("handleUpdateThumbnailView"); }
    void handleFolderRenamed(const FNotification&) override { handled.push_back("handleFolderRenamed"); }
    void handleEditPanelGrayPointButtonStateChanged(const FNotification&) override
    {
        handled.push_back("handleEditPanelGrayPointButtonStateChanged");
    }
    void handleImagePropertyUpdated(const FNotification&) override { handled.push_back("handleImagePropertyUpdated"); }
    void handleModeChangerSetModeValue(const FNotification&) override
    {
        handled.push_back("handleModeChangerSetModeValue");
    }
    void handleSettingComboBoxSetTitleUnTitled(const FNotification&) override
    {
        handled.push_back("handleSettingComboBoxSetTitleUnTitled");
    }
    void handleSettingComboBox(const FNotification&) override { handled.push_back("handleSettingComboBox"); }
    void handleClipViewBoundsDidChange() override { handled.push_back("handleClipViewBoundsDidChange"); }
    // Keeps the code the sheet ended with; the base class is not called.
    void alertSheedDidEnd(int returnCode) override { sheetEnds.push_back(returnCode); }

    // On by default, because the tests of lock, mark and camera items need the real status
    // refresh.
    bool passStatusThrough = true;

    // The window keeps ownership of what these pointers show; they end with it.
    const FIPSettings* adjSettings() const { return _adjSettings.get(); }
    const FNoiseSettings* customNoise() const { return _customNoiseSettings.get(); }
    FUiColor shadowColor() const { return _shadowColor; }
    FUiColor highlightColor() const { return _highlightColor; }
    bool isFit() const { return _isFit; }
    float contrast() const { return filterChain()._contrastValue; }
    FFilterColor whitePoint() const { return filterChain()._whitePointColor; }
};

class ReviewWindowControllerTest : public ::testing::Test
{
protected:
    // The main window, the list of review windows and the engine are set before window() builds
    // the window.
    void SetUp() override
    {
        lvtest::ClearDefaults();
        RegisterStorageClassDisk();
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        review.window();
    }
    void TearDown() override { lvtest::ClearDefaults(); }

    // The list goes in before the index, because the index picks an item of that list. Setting it
    // also opens the item, which adds to the managers' log.
    void Show(const std::vector<std::string>& paths, int index = 0)
    {
        review.setThumbnailArray(lvtest::ItemsOf(paths));
        review.setCurrentIndex(index);
    }

    // The order of these members matters. The window is destroyed first, and its destructor still
    // reaches into the main window to clear the request slot.
    lvtest::ManualClock clock;
    lvtest::ScriptedManagers managers;
    lvtest::FakeMainWindow main;
    TestReviewWindow review;
};

TEST_F(ReviewWindowControllerTest, SetUpMakesTheManagersRecordsListsAndRulers)
{
    // The window makes one manager of its own. The loupe uses the shared pool instead, so it does
    // not add to the count.
    EXPECT_EQ(managers.Made(), 1);
    ASSERT_FALSE(managers.Alive().empty());
    EXPECT_EQ(review.ipManager(), managers.Alive().front());
    EXPECT_EQ(review.loupeManager(), &managers.Pool());
    // The four records exist from the start and are idle, so code may look at their state before
    // anything has been requested.
    for (FIPManagerRequest* record :
         {review.processRequest(), review.previewRequest(), review.updateRequest(), review.loupeRequest()})
    {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_eType, FIPManagerRequest::kRequestNothing);
    }
    // The starting values: noise settings at one half, no exposure change, a contrast of 1 and a
    // white point of white.
    EXPECT_EQ(review.customNoise()->m_fChroma, 0.5);
    EXPECT_EQ(review.customNoise()->m_fLuma, 0.5);
    EXPECT_EQ(review.adjSettings()->m_fExposure, 0.0);
    EXPECT_EQ(review.shadowColor(), (FUiColor{100, 130, 255, 255}));
    EXPECT_EQ(review.highlightColor(), (FUiColor{220, 0, 0, 255}));
    EXPECT_TRUE(review.isFit());
    EXPECT_EQ(review.contrast(), 1.0f);
    EXPECT_EQ(review.whitePoint(), FFilterColor::White());

    // The nib's frame holds every control of the bars.
    EXPECT_EQ(review.window()->size(), QSize(800, 560));
    // The controls must fit into 800 pixels; a larger minimum would make the window grow beyond
    // its frame.
    EXPECT_GE(800, review.window()->minimumSizeHint().width());

    // The outlets: the badge sits where the save button is; the lists.
    EXPECT_EQ(review._JPEGImage->geometry(), review._k7rButton->geometry());
    ASSERT_EQ(review._loupeRatioBt->itemCount(), 8);
    EXPECT_EQ(review._loupeRatioBt->items().front(), "100%");
    EXPECT_EQ(review._loupeRatioBt->items().back(), "800%");
    ASSERT_EQ(review._zoomRatioBt->itemCount(), 27);
    EXPECT_EQ(review.baseZoomRatioArray().size(), 27u);
    // Entry 11 of the 27 is 100%, so eleven ratios come before it and fifteen after it.
    EXPECT_EQ(review._zoomRatioBt->items().at(11), "100%");
    EXPECT_FALSE(review.jpegBadge().isNull());
    EXPECT_FALSE(review.tiffBadge().isNull());

    // The scroll view around the view carries both rulers, shown.
    ASSERT_NE(review._scrollView, nullptr);
    EXPECT_EQ(review._scrollView->widget(), review._imageView);
    EXPECT_NE(review._scrollView->horizontalRulerView(), nullptr);
    // The cast brings both sides to the base type, so the pointers can be compared.
    EXPECT_EQ(review._scrollView->verticalRulerView(), static_cast<RulerView*>(review._verticalRuler));
    EXPECT_TRUE(review._scrollView->rulersVisible());
    // The view reports back to this window.
    EXPECT_EQ(review._imageView->delegate(), &review);
    // The list is typed as QWidget pointers, so controls of different classes can share one loop.
    for (QWidget* outlet : std::initializer_list<QWidget*>{
             review._modeChanger, review._progressIndicator, review._markImageView, review._lockImageView,
             review._trashBtn, review._markBtn, review._indexChangeBt, review._loupeBt, review._fitBt,
             review._settingText, review._settingComboBox, review._imagePropText})
        EXPECT_NE(outlet, nullptr);
}

TEST_F(ReviewWindowControllerTest, TheFourteenNotificationsReachTheirHandlers)
{
    // The real status handler would start a request; here it is enough that the note arrives.
    review.passStatusThrough = false;
    // Thirteen of the fourteen are posted by name. The last one comes from the scroll bars and is
    // checked after the loop.
    const std::vector<std::pair<const char*, const char*>> table = {
        {kNote_ImageStatusIsUpdated, "handleImageStatusUpdated"},
        {kNote_SavingWillStart, "handleImageSavingWillStart"},
        {kNote_ImageSaveingCompleteNotification, "handleImageSaveingComplete"},
        {kNote_FolderDeleteNc, "handleFolderDelete"},
        {kNote_ImageDeleteNc, "handleImageDelete"},
        {kNote_VBN_DIDSET_MARK_FROM_MAINWINDOW, "handleMarkIcon"},
        {kNote_ThumbnailViewArrayUpdated, "handleUpdateThumbnailView"},
        {kNote_FolderRenamedNotification, "handleFolderRenamed"},
        {kNote_EditPanelGrayPointButtonStateChanged, "handleEditPanelGrayPointButtonStateChanged"},
        {kNote_ImagePropertyUpdatedNotification, "handleImagePropertyUpdated"},
        {kNote_ModeChangerSetModeValue, "handleModeChangerSetModeValue"},
        {kNote_SettingComboBoxSetTitleUnTitled, "handleSettingComboBoxSetTitleUnTitled"},
        {kNote_SettingComboBoxSetTitleNotification, "handleSettingComboBox"},
    };
    for (const auto& [name, handler] : table)
    {
        // Emptied in each round, so the comparison proves that one handler ran, once, and no
        // other.
        review.handled.clear();
        FNotificationCenter::Default().Post(name, &main);
        EXPECT_EQ(review.handled, std::vector<std::string>{handler}) << name;
    }
    // The fourteenth: the visible part of the image moves.
    review._imageView->resize(3000, 2000);
    // Cleared after the resize, so that a move of the visible part caused by the resize itself is
    // not counted.
    review.handled.clear();
    // The view is 3000 x 2000 in a window of 800 x 560, so both bars have room for these values.
    // Each bar reports once, which gives two entries.
    review._scrollView->verticalScrollBar()->setValue(40);
    review._scrollView->horizontalScrollBar()->setValue(30);
    EXPECT_EQ(review.handled,
              (std::vector<std::string>{"handleClipViewBoundsDidChange", "handleClipViewBoundsDidChange"}));

    // A window that went hears nothing more.
    {
        // Destroyed at the end of this block. If its observers stayed registered, the post below
        // would call into an object that no longer exists.
        TestReviewWindow gone;
        gone.window();
    }
    FNotificationCenter::Default().Post(kNote_FolderDeleteNc, &main);
}

TEST_F(ReviewWindowControllerTest, KindsAndEngineURLsOfTheShownItem)
{
    FIPManagerRequest request;
    // An old URL is put in first, to show that without a list setImageURL empties the field and
    // does not leave it as it was.
    request.m_usURL = FUnicodeStr("disk://old");
    review.setImageURL(request);
    EXPECT_EQ(request.m_usURL.GetLength(), 0u) << "no list, no URL";
    EXPECT_FALSE(review.isK7RFile());
    EXPECT_FALSE(review.isJPEGFile());

    struct Case
    {
        const char* path;
        bool raw;
        bool jpeg;
    };
    // The ending decides, and its letter case does not matter for raw files. The .jpeg ending is
    // not taken for a JPEG here, and k7r in a folder name does not make the file raw.
    const Case cases[] = {
        {"/p/a.K7R", true, false}, {"/p/a.k7r", true, false}, {"/p/a.JPG", false, true},
        {"/p/a.jpeg", false, false}, {"/p/a.TIF", false, false}, {"/p.k7r/a", false, false},
    };
    for (const Case& c : cases)
    {
        Show({c.path});
        EXPECT_EQ(review.isK7RFile(), c.raw) << c.path;
        EXPECT_EQ(review.isJPEGFile(), c.jpeg) << c.path;
    }

    // A camera item is named as it is; the window learns it is a camera's
    // from the status refresh.
    managers.Script(FIPManagerRequest::kRequestProperties, lvtest::RequestScript());
    Show({"camera://Cam/DCIM/IMG_0001.K7R"});
    // The refresh has to come before isCameraImage is asked.
    FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, &main);
    EXPECT_TRUE(review.isCameraImage());
    review.setImageURL(request);
    EXPECT_EQ(ToU16(request.m_usURL), u"camera://Cam/DCIM/IMG_0001.K7R");

    // The second item of the list is the shown one.
    Show({"camera://Cam/a.JPG", "camera://Cam/b.K7R"}, 1);
    review.setImageURL(request);
    EXPECT_EQ(ToU16(request.m_usURL), u"camera://Cam/b.K7R");
    // The path, the info panel and the title all follow the index, so each of them names the
    // second item.
    EXPECT_EQ(review.get_reviewShowingFilePath(), "camera://Cam/b.K7R");
    EXPECT_TRUE(main.Saw("refreshImageInfoPanel"));
    // Just the end is compared, since the title may have more in front of the file name.
    EXPECT_TRUE(review.window()->windowTitle().endsWith("b.K7R"));
}

TEST_F(ReviewWindowControllerTest, AFailedRequestShowsTheErrorSheetInWords)
{
    // Answers the sheets in place of a user, so it has to exist before the first one opens.
    lvtest::AlertResponder alerts;
    struct Case
    {
        const char* path;
        int code;
        const char* sentence;
    };
    // Codes 3, 6 and 15 have sentences of their own, while 0, 16 and -1 fall back to the unknown
    // error. Code 6 depends on the path as well: a disk file is gone, but for a camera item it is
    // the camera.
    const Case cases[] = {
        {"/p/IMG_1.K7R", 0, "ErrorUnknown"},
        {"/p/IMG_1.K7R", 3, "ErrorRawNotDevelopable"},
        {"/p/IMG_1.K7R", 6, "ErrorFileGone"},
        {"/p/IMG_1.K7R", 15, "ErrorSystem"},
        {"/p/IMG_1.K7R", 16, "ErrorUnknown"},
        {"/p/IMG_1.K7R", -1, "ErrorUnknown"},
        // A camera's file that cannot be found: the camera went.
        {"camera://Cam/DCIM/IMG_2.K7R", 6, "ErrorCameraGone"},
    };
    managers.Script(FIPManagerRequest::kRequestProperties, lvtest::RequestScript());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.code);
        Show({c.path});
        // The window learns from this refresh whether the item belongs to a camera. Without it,
        // the last case could not tell a lost camera from a lost file.
        FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, &main);
        // Drops the sheet of the round before, so the count below is 1 for each case.
        alerts.Clear();
        alerts.Answer(FAlert::kFirstButton);
        // The list of ends keeps growing over the rounds, so the test compares with its size from
        // before.
        const std::size_t ends = review.sheetEnds.size();
        review.brenikAsyncAlertSheet(c.code);
        ASSERT_EQ(alerts.Count(), 1u);
        EXPECT_EQ(review.sheetEnds.size(), ends + 1);
        const lvtest::AlertResponder::Seen seen = alerts.Alerts().front();
        EXPECT_TRUE(seen.sheet);
        EXPECT_EQ(seen.request.window, static_cast<void*>(review.window()));
        EXPECT_EQ(seen.request.style, FAlert::kWarningStyle);
        // The file and the reason, with no internal name.
        const std::u16string name = c.path[0] == 'c' ? u"IMG_2.K7R" : u"IMG_1.K7R";
        // Just the file name stands between the quotation marks, without its folder.
        EXPECT_EQ(seen.request.message, u"\u201C" + name + u"\u201D could not be processed.");
        EXPECT_EQ(seen.request.informative, FLocalizedString::Get(c.sentence));
        EXPECT_EQ(seen.request.informative.find(u"kErr"), std::u16string::npos);
        // One button, so the sheet informs and offers no choice.
        EXPECT_EQ(seen.request.buttons, std::vector<std::u16string>{FLocalizedString::Get("OK")});
    }

    // A failed request's manager is replaced.
    FIPManager* before = review.ipManager();
    const int destroyed = managers.Destroyed();
    review.replaceManager();
    // The old pointer is compared but not followed, because its manager has been destroyed.
    EXPECT_NE(review.ipManager(), before);
    EXPECT_EQ(managers.Destroyed(), destroyed + 1);
    // One manager alive means that the old one went and a single new one took its place.
    EXPECT_EQ(managers.Alive().size(), 1u);
}

TEST_F(ReviewWindowControllerTest, LockAndMarkFollowTheFileAndFailedReadsChangeNothing)
{
    lvtest::TempFolder folder;
    const std::string path = folder / "a.K7R";
    // The temporary stream closes at the end of this statement, so the file is written before its
    // permissions change.
    std::ofstream(path) << "raw";
    // Mode 0444 takes the write permission away, which the window is to show as locked.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    // Without a list nothing is asked.
    FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, &main);
    // An empty log shows that the refresh ends early when there is no item to ask about.
    EXPECT_TRUE(managers.Log().empty());

    Show({path});
    // Showing the file opened it; the status read is one request more.
    const std::size_t opened = managers.Log().size();
    managers.Script(FIPManagerRequest::kRequestProperties, MarkScript(u"1"));
    FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, &main);
    ASSERT_EQ(managers.Log().size(), opened + 1);
    // The lock comes from the file's permissions, the mark from the scripted answer. A locked file
    // also disables the trash button.
    EXPECT_TRUE(review.isShownLocked());
    EXPECT_TRUE(review.isShownMarked());
    EXPECT_FALSE(review._trashBtn->isEnabled());
    EXPECT_FALSE(review._lockImageView->isHidden());
    EXPECT_FALSE(review._markImageView->isHidden());

    // A failed or cancelled read changes nothing, even with the file
    // unlocked and unmarked meanwhile.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // The file is writable by now and the answer says 0, so a window that used either of them
    // after a bad end would lose its lock or its mark here.
    for (FAsync::State end : {FAsync::kStateFailed, FAsync::kStateCancelled})
    {
        managers.Script(FIPManagerRequest::kRequestProperties, MarkScript(u"0", end));
        FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, &main);
        EXPECT_TRUE(review.isShownLocked()) << end;
        EXPECT_TRUE(review.isShownMarked()) << end;
        EXPECT_FALSE(review._trashBtn->isEnabled()) << end;
        EXPECT_FALSE(review._lockImageView->isHidden()) << end;
    }

    // A busy manager answers busy: nothing changes either.
    managers.Script(FIPManagerRequest::kRequestProperties, MarkScript(u"0"));
    // The one manager alive is the window's own, so this makes the window's next request meet a
    // busy manager.
    managers.Alive().front()->SetBusy(true);
    FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, &main);
    EXPECT_TRUE(review.isShownLocked());
    managers.Alive().front()->SetBusy(false);

    // Since the last post just the busy state has changed. The same file and the same script now
    // take effect, and lock, mark and trash button change together.
    FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, &main);
    EXPECT_FALSE(review.isShownLocked());
    EXPECT_FALSE(review.isShownMarked());
    EXPECT_TRUE(review._trashBtn->isEnabled());
    EXPECT_TRUE(review._lockImageView->isHidden());
    EXPECT_TRUE(review._markImageView->isHidden());

}

TEST_F(ReviewWindowControllerTest, TheSlotMakesOthersWaitOnlyWhileTheirRecordWorks)
{
    FIPManagerRequest other;
    EXPECT_FALSE(review.mustWaitForSlot()) << "an empty slot";
    // The slot holds a pointer to a record owned elsewhere; here it is a local of the test.
    main.setCurIPReq(&other);
    // The state is stored by hand, without a manager, since mustWaitForSlot looks at nothing but
    // the record in the slot and its state.
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    EXPECT_TRUE(review.mustWaitForSlot());
    // A finished record may stay in the slot. Done, cancelled and failed all free it for others.
    for (FAsync::State end : {FAsync::kStateDone, FAsync::kStateCancelled, FAsync::kStateFailed})
    {
        other.m_Async.m_eState.store(end);
        EXPECT_FALSE(review.mustWaitForSlot()) << end;
    }

    // Its own working record never blocks it.
    review.processRequest()->m_Async.m_eState.store(FAsync::kStateWorking);
    // Enters the record into the slot and names this window as the one that is processing.
    review.takeSlot(review.processRequest());
    EXPECT_EQ(main.curIPReq(), review.processRequest());
    EXPECT_EQ(main.processingReviewWindow, &review);
    EXPECT_FALSE(review.mustWaitForSlot());
    // The work ends before the slot is left, and leaving takes back the window but not the record.
    review.processRequest()->m_Async.m_eState.store(FAsync::kStateDone);
    review.leaveSlot();
    EXPECT_EQ(main.processingReviewWindow, nullptr);
    EXPECT_EQ(main.curIPReq(), review.processRequest()) << "the finished record stays in the slot";
}

TEST_F(ReviewWindowControllerTest, AWindowThatGoesClearsTheSlotOnlyWhenItHoldsIt)
{
    // One round for each of the three records the window may have put into the slot: process,
    // update and preview.
    for (int own = 0; own < 3; ++own)
    {
        // Held by a pointer, so the test can destroy it at a chosen moment. Each round needs a new
        // window.
        auto gone = std::make_unique<ReviewWindowController>();
        gone->setMainWindowController(&main);
        gone->setReviewWindows(&main);
        gone->setSharedEngine(&main.engine);
        gone->window();
        FIPManagerRequest* records[] = {gone->processRequest(), gone->updateRequest(), gone->previewRequest()};
        main.setCurIPReq(records[own]);
        // The records go with their window. If the destructor did not clear the slot, the main
        // window would be left with a pointer to freed memory.
        gone.reset();
        EXPECT_EQ(main.curIPReq(), nullptr) << own;
    }
    // Another window's record, or the loupe's, stays.
    FIPManagerRequest other;
    main.setCurIPReq(&other);
    {
        // Destroyed at the end of the block with a foreign record in the slot, which it must not
        // touch.
        ReviewWindowController gone;
        gone.setMainWindowController(&main);
        gone.setReviewWindows(&main);
        gone.setSharedEngine(&main.engine);
        gone.window();
    }
    EXPECT_EQ(main.curIPReq(), &other);
}

TEST_F(ReviewWindowControllerTest, ClosingCancelsTheRequestsAndPostsButLeavesTheWindowToItsOwner)
{
    std::vector<const void*> closing;
    // The handler refers to a local list, so the observer has to be removed before the test
    // returns.
    FNotificationCenter::Default().AddObserver(this, kNote_AReviewWindowWillClose,
                                               [&](const FNotification& note) { closing.push_back(note.object.Sender()); });
    // Valid until the window closes, because closing destroys this manager.
    lvtest::ScriptedManager& manager = *managers.Alive().front();
    // A holding manager does not finish the request, so it is still at work when the window
    // closes.
    manager.SetHolding(true);
    review.processRequest()->m_eType = FIPManagerRequest::kRequestDevelop;
    manager.Request(review.processRequest());
    ASSERT_EQ(review.processRequest()->m_Async.m_eState.load(), FAsync::kStateWorking);

    review.showWindow();
    review.window()->close();
    // Closing sets the cancel flag and leaves the record cancelled. The record belongs to the
    // window and can still be read after the manager has gone.
    EXPECT_TRUE(review.processRequest()->m_Async.m_bCancel.load());
    EXPECT_EQ(review.processRequest()->m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(managers.Destroyed(), 1);
    EXPECT_EQ(review.ipManager(), nullptr);
    // One entry with the window as sender: the note is posted once.
    EXPECT_EQ(closing, std::vector<const void*>{&review});
    FNotificationCenter::Default().RemoveObserver(this);
    // Still whole: its owner lets it go.
    EXPECT_EQ(review.mainWindowController(), &main);
}

TEST_F(ReviewWindowControllerTest, TheFactoryIsReplaceable)
{
    auto previous = ReviewWindowController::SetFactory([] { return std::make_unique<TestReviewWindow>(); });
    // SetFactory returns the factory it replaces. An empty one stands for the default.
    EXPECT_FALSE(previous) << "the default";
    auto made = ReviewWindowController::Make();
    EXPECT_NE(dynamic_cast<TestReviewWindow*>(made.get()), nullptr);
    EXPECT_FALSE(made->isWindowLoaded()) << "the factory's product as it made it";
    // Handing the empty function back restores the default. Without this, later tests would get
    // the test's window from Make.
    auto mine = ReviewWindowController::SetFactory(std::move(previous));
    EXPECT_TRUE(mine);
    made = ReviewWindowController::Make();
    // A null result of the cast shows that the product is not the test's class any more.
    EXPECT_EQ(dynamic_cast<TestReviewWindow*>(made.get()), nullptr);
    EXPECT_TRUE(made->isWindowLoaded()) << "the default builds the nib and sets it up";
    EXPECT_NE(made->ipManager(), nullptr);
}

// With the default factory, a double click in the grid opens a real review
// window on the item.
TEST(ReviewWindowCreationTest, ADoubleClickInTheGridOpensARealReviewWindow)
{
    lvtest::ClearDefaults();
    // Clock and managers are declared outside the inner block, so they outlive the main window and
    // the review window that use them.
    lvtest::ManualClock clock;
    lvtest::ScriptedManagers reviewManagers;
    {
        lvtest::FakeManagers managers;
        MainWindowController controller;
        controller.window();
        auto items = std::make_shared<ThumbnailView::ItemArray>();
        for (const char* name : {"a.jpg", "b.K7R"})
        {
            auto item = std::make_shared<NSThumbnailItem>();
            item->SetPath(lvtest::Photo(name));
            // Widens each char to a char16_t, which gives the right text because the names are
            // plain ASCII.
            item->setFileName(std::u16string(name, name + std::char_traits<char>::length(name)));
            item->setOrgImgWidth(200);
            item->setOrgImgHeight(100);
            items->push_back(item);
        }
        ThumbnailView& grid = *controller.mThumbnailView;
        grid.SetThumbnailArray(items);
        // The list and the size are set before a cell is read, so its rectangle belongs to this
        // layout.
        grid.ChangeThumbnailSize(100);
        // The second cell is clicked, so a window that always opened the first item would fail the
        // check of the index.
        const ThumbRect cell = (*grid.mViewArray())[1]->mThumbnailDisps().backRect;
        const QPointF at(cell.x + cell.width / 2, cell.y + cell.height / 2);
        // Qt sends a double click as press, release, double click and release; the double click
        // takes the place of the second press.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease})
        {
            // On a release, the button that went up is no longer among the held ones, so the state
            // is empty then.
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
            QMouseEvent event(type, at, grid.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            // Delivered directly and not queued, so the review window is already there when the
            // loop ends.
            QApplication::sendEvent(&grid, &event);
        }

        // The result is optional: it has no value when no review window is open, as the end of the
        // test shows.
        const auto reviews = controller.reviewWindows().getReviewWindowControllers();
        ASSERT_TRUE(reviews.has_value());
        ASSERT_EQ(reviews->size(), 1u);
        ReviewWindowController* review = reviews->front();
        // Null shows that this is not the recording window other tests work with.
        EXPECT_EQ(dynamic_cast<lvtest::RecordingReviewWindowController*>(review), nullptr);
        EXPECT_TRUE(review->window()->isVisible());
        EXPECT_EQ(review->window()->objectName(), "ReviewWindow");
        // The cast gives the address of the interface part, which is what the review window holds.
        EXPECT_EQ(review->mainWindowController(), static_cast<MainWindowServices*>(&controller));
        // The window holds the grid's own array and not a copy of it.
        EXPECT_EQ(review->thumbnailArray(), grid.mViewArray());
        EXPECT_EQ(review->currentIndex(), 1);
        EXPECT_EQ(review->get_reviewShowingFilePath(), lvtest::Photo("b.K7R"));
        EXPECT_TRUE(review->isK7RFile());
        EXPECT_TRUE(review->window()->windowTitle().endsWith("b.K7R"));
        EXPECT_EQ(reviewManagers.Made(), 1);

        // Closed, it is let go on the next turn, its manager with it.
        review->window()->close();
        // The manager goes during the close itself. The window follows when the clock runs what is
        // pending, so the pointer must not be used after that.
        EXPECT_EQ(reviewManagers.Destroyed(), 1);
        clock.RunPending();
        EXPECT_FALSE(controller.reviewWindows().getReviewWindowControllers().has_value());
    }
    // The shared application object is let go after the block, when the main window no longer
    // exists.
    FApplication::Shared().reset();
    lvtest::ClearDefaults();
}
} // namespace review_window_controller_tests
