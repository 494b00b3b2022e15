/*
 * Takes the main window's controller through a session: construction, making the window, the end
 * of launching, notifications, files opened from outside, and the ways the program ends. A typical
 * test stores defaults, makes the fake managers and then the controller, calls window() and after
 * it applicationDidFinishLaunching(), since each step restores a different part of the state. The
 * recording controller notes its handlers by name, so tests can compare the order of calls.
 * Defaults, notifications, volumes, the tree's root items and the application object are
 * program-wide, so what one test leaves in them can reach the next.
 */
#include <QAbstractItemModel>
#include <QLabel>
#include <QScrollArea>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "DefaultsKeys.h"
#include "FICache.h"
#include "FIPManagerRequest.h"
#include "FInFlightWrites.h"
#include "FNotificationCenter.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "FFileSpace.h"
#include "RawFileWrites.h"
#include "SCDiskPosix.h"
#include "FQtText.h"
#include "FWindowList.h"
#include "FPlatformVolumes.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemItem.h"
#include "ThumbnailView.h"
#include "ImageButton.h"
#include "MainWindowServices.h"
#include "ReviewWindows.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "ReviewWindowController.h"
#include "Support/FileTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/RecordingReviewWindowController.h"
#include "Support/WidgetTestSupport.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace
{
using lvtest::MainWindowTest;
using lvtest::RecordingController;

// The constructor fills two program-wide slots, the window's services and the shared engine, and
// the destructor empties them. The inner block ends the controller, so both halves can be checked
// in one test.
TEST_F(MainWindowTest, OneControllerOwnsTheMainManagerAndTheSlot)
{
    lvtest::FakeManagers managers;
    EXPECT_EQ(MainWindowServices::current(), nullptr) << "null before the nib";
    {
        MainWindowController controller;
        // The cast gives the address of the services base, which need not be the address of the
        // controller object itself.
        EXPECT_EQ(MainWindowServices::current(), static_cast<MainWindowServices*>(&controller));
        EXPECT_EQ(managers.made(), 1);
        EXPECT_EQ(SharedEngine::Current(), &controller.sharedEngine());
        EXPECT_NE(dynamic_cast<FakeManager*>(controller.mainManager()), nullptr);
        ASSERT_NE(MainWindowController::_cameraImageList, nullptr);
        // 314572800 is 300 x 1024 x 1024.
        EXPECT_EQ(FICache::Create()->GetCacheMaxSize(), 314572800u);

        SharedEngine& engine = controller.sharedEngine();
        EXPECT_EQ(engine.curIPReq(), nullptr);
        FIPManagerRequest request;
        // The slot is handed the address of a request on this test's stack, so it is set back to
        // null before the request goes out of scope.
        engine.setCurIPReq(&request);
        EXPECT_EQ(engine.curIPReq(), &request);
        engine.setCurIPReq(nullptr);
        EXPECT_EQ(engine.curIPReq(), nullptr);
        EXPECT_EQ(controller.processingReviewWinCont(), nullptr);
        EXPECT_EQ(controller.reviewWindows().editPanelController(), nullptr);
    }
    EXPECT_EQ(managers.destroyed(), 1);
    EXPECT_EQ(SharedEngine::Current(), nullptr);
    EXPECT_EQ(MainWindowServices::current(), nullptr);
    // The list is a static member, so it does not go with the controller, unlike the two slots
    // above.
    EXPECT_NE(MainWindowController::_cameraImageList, nullptr) << "the camera's list stays";
}

// With nothing stored, the window shows its built-in defaults: small thumbnails, ascending order,
// detailed view off. Nothing is selected yet, so the buttons that act on pictures are disabled
// while the info button stays usable.
TEST_F(MainWindowTest, FirstStartWithEmptyDefaults)
{
    lvtest::ManualClock clock;
    lvtest::FakeManagers managers;
    RecordingController controller;
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(800, 622));
    EXPECT_EQ(window->geometry().topLeft(), QPoint(80, 60)) << "the nib's top-left corner is kept";
    EXPECT_TRUE(window->isVisible());

    EXPECT_TRUE(controller.mInfoButton->isEnabled());
    for (QPushButton* off : {controller.mRotaLeftButton, controller.mRotaRightButton, controller.mMarkButton,
                             controller.mLockButton, controller.mTrashButton, controller._importButton})
        EXPECT_FALSE(off->isEnabled()) << off->text().toStdString();
    EXPECT_EQ(controller.mDisplayText->text(), FQtText::Localized("DisplayAll"));
    EXPECT_TRUE(controller.mFolderText->text().isEmpty());
    EXPECT_EQ(controller.mSmallTnButton->state(), 1);
    EXPECT_EQ(controller.mDetailedTnButton->state(), 0);
    EXPECT_EQ(controller.thumbnailReadSize(), 160);
    EXPECT_TRUE(controller.isAscending());
    EXPECT_EQ(controller.sortedBy(), 0);
    EXPECT_FALSE(controller.isTargetViewCamera());
    EXPECT_FALSE(controller.isOpenImageInfoPanel());

    struct stat info{};
    EXPECT_EQ(stat((FPlatformFolders::Config() + "/TORVA").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // The camera is looked at every 1.5 s.
    clock.Advance(1.4);
    // The timer runs on the manual clock: 1.4 s is just short of the first check, 1.5 s makes it,
    // and 4.5 s in all makes the third.
    EXPECT_EQ(controller.cameraChecks, 0);
    clock.Advance(0.1);
    EXPECT_EQ(controller.cameraChecks, 1);
    clock.Advance(3.0);
    EXPECT_EQ(controller.cameraChecks, 3);

    // Both size buttons repeat while held; the detailed button toggles.
    lvtest::NotificationRecorder held(kNote_ImageButtonDown);
    for (ImageButton* button : {controller.mSmallTnButton, controller.mLargeTnButton})
    {
        lvtest::Press(*button, QPointF(10, 10));
        clock.Advance(1.0);
        lvtest::Release(*button, QPointF(10, 10));
    }
    EXPECT_GE(held.Seen().size(), 4u);
    controller.mDetailedTnButton->click();
    EXPECT_EQ(controller.mDetailedTnButton->state(), 1);
}

// With a window of 800 and a handle of 6 the panes share 794. A stored 100 is raised to the left
// pane's least width, 170, leaving 624. A stored 500 would squeeze the right pane below its least
// width of 473, so the left gets 794 - 473 = 321. At 400 the panes share only 394, less than 473,
// so the left falls to 0 and the right keeps 473. Stored values of 0.9 and below, negative ones
// included, count as no width.
TEST(MainWindowSplit, StoredTreeWidths)
{
    struct Case
    {
        int width;
        double stored;
        bool restored;
        int left;
        int right;
    };
    // A handle of 6.
    const Case cases[] = {
        {800, 0.0, false, 0, 0},     {800, 0.9, false, 0, 0},    {800, -0.5, false, 0, 0},
        {800, 100.0, true, 170, 624}, {800, 250.0, true, 250, 544}, {800, 500.0, true, 321, 473},
        {800, 321.0, true, 321, 473}, {400, 300.0, true, 0, 473},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.stored);
        const auto widths = MainWindowController::SplitWidths(c.width, 6, c.stored);
        // Must be an ASSERT: the widths are read through the optional below, which is valid only
        // when it holds a value.
        ASSERT_EQ(widths.has_value(), c.restored);
        if (c.restored)
        {
            EXPECT_EQ(widths->first, c.left);
            EXPECT_EQ(widths->second, c.right);
        }
    }
}

TEST_F(MainWindowTest, TheWindowRestoresItsSplit)
{
    lvtest::ManualClock clock;
    lvtest::FakeManagers managers;
    const double stored[] = {0.0, 100.0, 500.0};
    for (double s : stored)
    {
        SCOPED_TRACE(s);
        // The width has to be stored before the controller is made, because the window lays out
        // its split from it when window() is called. Each round overwrites the value of the round
        // before.
        FUserDefaults::Standard().SetDouble(kDefault_splitLeftWidthInMainWindow, s);
        MainWindowController controller;
        controller.window();
        const int handle = controller._mainWinSplitView->handleWidth();
        // The two panes and the handle must fill the window's 800 exactly, whichever of the stored
        // widths was applied.
        EXPECT_EQ(controller.splitLeftWidth() + handle + controller.splitRightWidth(), 800);
        if (s == 0.0)
            EXPECT_EQ(controller.splitLeftWidth(), 210) << "the nib's layout";
        else if (s == 100.0)
            EXPECT_EQ(controller.splitLeftWidth(), 170);
        else
            EXPECT_EQ(controller.splitRightWidth(), 473) << "the grid's least width fits its controls";
    }
}

TEST_F(MainWindowTest, ClosingTheWindowStoresTheGridSettingsAndEndsTheProgram)
{
    lvtest::ManualClock clock;
    lvtest::FakeManagers managers;
    std::vector<int> ended;
    // The replaced loop ender only records the status, so closing the window does not end the test
    // program. It must be set before close().
    FApplication::Shared().setLoopEnder([&](int status) { ended.push_back(status); });
    // These values differ from those of a first start, so the test shows both directions: kind,
    // mode, sort key and panel state must come through unchanged, while size, order, divider and
    // detailed view are changed below and must be stored anew.
    FUserDefaults::Standard().SetInteger(kDefault_ThumbnailViewKind, 2);
    FUserDefaults::Standard().SetInteger(kDefault_ThumbnailViewMode, 3);
    FUserDefaults::Standard().SetBool(kDefault_ThumbnailSortDescent, true);
    FUserDefaults::Standard().SetInteger(kDefault_ThumbnailSortBy, 3);
    FUserDefaults::Standard().SetDouble(kDefault_ThumbnailSize, 200.0);
    FUserDefaults::Standard().SetText(kDefault_IsOpenImageInfoPanel, u"open");
    {
        RecordingController controller;
        controller.window();
        // The default holds "descending" and the controller holds "ascending", so the stored true
        // reads as false here, and setIsAscending(true) below must be stored as false.
        EXPECT_FALSE(controller.isAscending());
        EXPECT_EQ(controller.sortedBy(), 3);
        EXPECT_EQ(controller.mThumbnailSizeSlider->value(), 200);
        // The panel's state and the grid's size are applied when launching ends, so these checks
        // come after this call and not after window().
        controller.applicationDidFinishLaunching();
        EXPECT_TRUE(controller.isOpenImageInfoPanel());
        EXPECT_TRUE(controller.called("showImageInfoPanel"));
        EXPECT_TRUE(controller.called("ChangeThumbnailSize slider"));

        controller.mThumbnailSizeSlider->setValue(300);
        controller.setIsAscending(true);
        controller.mDetailedTnButton->click();
        // The user moves the divider.
        controller._mainWinSplitView->setSizes({260, 800 - controller._mainWinSplitView->handleWidth() - 260});
        // QSplitter::setSizes does not emit splitterMoved, so the signal of a real drag is sent by
        // hand. The sizes are 260 on the left and, beyond the handle, the rest of the 800.
        emit controller._mainWinSplitView->splitterMoved(260, 1);
        controller.mWindow->close();
        EXPECT_TRUE(controller.called("stopThumbnailThreads"));
        EXPECT_TRUE(controller.mWindow->isVisible()) << "it stays until the program ends";
    }
    // Checked after the controller is destroyed: the program was ended once, with status 0, and
    // the destructor did not end it again.
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_EQ(FDefaultsAsInteger(lvtest::Stored(kDefault_ThumbnailViewKind)), 2);
    EXPECT_EQ(FDefaultsAsInteger(lvtest::Stored(kDefault_ThumbnailViewMode)), 3);
    EXPECT_EQ(FDefaultsAsDouble(lvtest::Stored(kDefault_ThumbnailSize)), 300.0);
    EXPECT_EQ(FDefaultsAsBool(lvtest::Stored(kDefault_ThumbnailSortDescent)), false);
    EXPECT_EQ(FDefaultsAsInteger(lvtest::Stored(kDefault_ThumbnailSortBy)), 3);
    EXPECT_EQ(FDefaultsAsDouble(lvtest::Stored(kDefault_splitLeftWidthInMainWindow)), 260.0);
    EXPECT_EQ(FDefaultsAsInteger(lvtest::Stored(kDefault_ThumbnailViewDetailedButtonState)), 1);
    EXPECT_EQ(lvtest::StoredText(kDefault_IsOpenImageInfoPanel), u"open");
}

// Only the detailed button's state is stored. The panel has no stored text, which counts as
// closed, so launching must restore the one and leave the other shut.
TEST_F(MainWindowTest, LaunchingEndsTheSplashAndRestoresTheDetailedViewAndThePanelState)
{
    lvtest::ManualClock clock;
    lvtest::FakeManagers managers;
    FUserDefaults::Standard().SetInteger(kDefault_ThumbnailViewDetailedButtonState, 1);
    RecordingController controller;
    controller.window();
    // Made after window(), so only what launching itself posts is counted.
    lvtest::NotificationRecorder splashOff(kNote_VBN_SPLASH_OFF);
    controller.applicationDidFinishLaunching();
    ASSERT_EQ(splashOff.Seen().size(), 1u);
    EXPECT_EQ(splashOff.Seen()[0].object.Sender(), &controller);
    EXPECT_EQ(controller.mDetailedTnButton->state(), 1);
    EXPECT_TRUE(controller.called("ChangeThumbnailSize detailed"));
    EXPECT_FALSE(controller.isOpenImageInfoPanel()) << "the panel was not open at the last end";
    EXPECT_TRUE(controller.called("checkNewVersion"));
    // Selecting the folder in the tree must be the last recorded step, after the view settings
    // have been restored.
    EXPECT_EQ(controller.hooks.back(), "initSelect");

    // Ending through the application stores the panel's state.
    std::vector<int> ended;
    // Set before terminate(), which would otherwise run the application's own way of ending the
    // loop.
    FApplication::Shared().setLoopEnder([&](int status) { ended.push_back(status); });
    FApplication::Shared().terminate();
    EXPECT_EQ(lvtest::StoredText(kDefault_IsOpenImageInfoPanel), u"close");
    EXPECT_EQ(ended, std::vector<int>{0});
}

TEST_F(MainWindowTest, AQuitFromOutsideWaitsForWritesButStoresNothing)
{
    lvtest::ManualClock clock;
    lvtest::FakeManagers managers;
    FUserDefaults::Standard().SetText(kDefault_IsOpenImageInfoPanel, u"open");
    // Written out now because the quit under test stores nothing itself; the text read back at the
    // end has to come from here.
    FUserDefaults::Standard().Synchronize();
    std::vector<int> exited;
    // The replaced exit records the status and returns, so the test goes on after a quit that
    // would otherwise end the process.
    FApplication::Shared().setImmediateExit([&](int status) { exited.push_back(status); });
    bool stopped = false;
    FApplication::Shared().setStopRequests([&] { stopped = true; });
    RecordingController controller;
    controller.window();

    // A write released after 2 s: the quit returns only after it.
    FInFlightWrites::Begin();
    double releasedAt = -1;
    // Nothing here calls Advance(): the waiting inside the quit moves the manual clock, which
    // fires this timer at 2 s and ends the write. If the quit did not run timers while it waits,
    // it would hold until its time limit.
    FMainQueue::StartTimer(2.0, false, [&] {
        releasedAt = clock.Now();
        FInFlightWrites::End();
    });
    const double start = clock.Now();
    QuitAppleEventHandler();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(exited, std::vector<int>{0});
    EXPECT_GE(releasedAt, start + 2.0);
    EXPECT_GE(clock.Now(), releasedAt);
    // The quit has to notice the end of the write within 0.1 s and not sit out its full limit.
    EXPECT_LT(clock.Now(), releasedAt + 0.1);
    EXPECT_FALSE(controller.mWindow->isEnabled()) << "no new work is taken";
    EXPECT_FALSE(controller.called("stopThumbnailThreads")) << "no callbacks";
    // The panel is not open in this run, so an ordinary ending would have stored "close". The old
    // "open" shows that path was not taken.
    EXPECT_EQ(lvtest::StoredText(kDefault_IsOpenImageInfoPanel), u"open");

    // A write that never ends holds the quit for 10 s at most.
    FApplication::Shared().reset();
    FApplication::Shared().setImmediateExit([&](int status) { exited.push_back(status); });
    FInFlightWrites::Begin();
    const double second = clock.Now();
    QuitAppleEventHandler();
    EXPECT_NEAR(clock.Now() - second, 10.0, 0.1);
    EXPECT_EQ(exited.size(), 2u);
    // Balances the Begin() above, so later tests do not find a write still in flight.
    FInFlightWrites::End();
}

// The handlers in the table are registered by the constructor, so their notes arrive although no
// window has been made yet. Mount and unmount share one handler.
TEST_F(MainWindowTest, NotificationsReachTheirHandlers)
{
    lvtest::FakeManagers managers;
    RecordingController controller;
    const std::pair<const char*, const char*> cases[] = {
        {kNote_SelectThumbnail, "handleSelectThumbnail"},
        {kNote_ThumbnailViewArrayUpdated, "handleUpdateThumbnailView"},
        {kNote_ImageButtonDown, "handleImageButtonDown"},
        {kNote_FileRenameNc, "handleFileRename"},
        {kNote_FolderDeleteNc, "handleFolderDelete"},
        {kNote_VBN_SET_MARK_FROM_SLIDESHOW, "setMark_fromSlideShow"},
        {kNote_CameraListIsUpdated, "handleCameraListUpdated"},
        {kNote_SavingWillStart, "handleImageSavingWillStart"},
        {kNote_ImageSaveingCompleteNotification, "imageSaveingComplete"},
        {kNote_FileCopiedFromDriveNotification, "handleFileCopiedFromDrive"},
        {kNote_HandleDeleteInReviewSyncSameDir, "handleDeleteInReviewSyncSameDir"},
        {kNote_AReviewWindowWillClose, "handleCloseReviewWindow"},
        {kNote_NSWorkspaceDidMountNotification, "handleWorkspaceNotification"},
        {kNote_NSWorkspaceDidUnmountNotification, "handleWorkspaceNotification"},
    };
    for (const auto& [name, handler] : cases)
    {
        // The list is emptied before each post and then compared whole, so a note that reached a
        // second recorded handler would fail as well as one that reached none.
        controller.hooks.clear();
        FNotificationCenter::Default().Post(name);
        EXPECT_EQ(controller.hooks, std::vector<std::string>{handler}) << name;
    }
    // Registered when the window is made.
    controller.hooks.clear();
    // The one handler that needs the window is silent until window() has run. The same note is
    // posted before and after to show the difference.
    FNotificationCenter::Default().Post(kNote_UpdatingControlsAfterMakingThumbnail);
    EXPECT_TRUE(controller.hooks.empty());
    controller.window();
    FNotificationCenter::Default().Post(kNote_UpdatingControlsAfterMakingThumbnail);
    EXPECT_TRUE(controller.called("handleUpdatingControlsAfterMakingThumbnail"));
}

// Builds a picture folder, the user's Trash and three Trash folders as volumes carry them, then
// opens paths from each. A picture opens, a folder is only shown, and a missing path or anything
// from a Trash leaves both the current folder and the recorded calls untouched.
TEST_F(MainWindowTest, FilesOpenedFromOutside)
{
    lvtest::FakeManagers managers;
    lvtest::TempFolder folder;
    const std::string photos = folder / "photos";
    mkdir(photos.c_str(), 0700);
    std::ofstream(photos + "/a.jpg") << "x";
    std::ofstream(photos + "/b.jpg") << "x";
    const std::string trash = FPlatformFolders::Data() + "/Trash/files";
    mkdir((FPlatformFolders::Data() + "/Trash").c_str(), 0700);
    mkdir(trash.c_str(), 0700);
    std::ofstream(trash + "/t.jpg") << "x";
    // The Trash is the process's: the picture put there leaves with the test.
    struct TrashedPicture
    {
        std::string path;
        ~TrashedPicture() { unlink(path.c_str()); }
    } trashed{trash + "/t.jpg"};
    for (const char* other : {"/.Trash", "/.Trashes", "/.Trash-1000"})
    {
        mkdir((folder.Path() + other).c_str(), 0700);
        std::ofstream(folder.Path() + other + "/t.jpg") << "x";
    }
    // The link lies in the ordinary picture folder but leads into the Trash. It must be refused,
    // so the decision cannot rest on the path as it is written.
    symlink((trash + "/t.jpg").c_str(), (photos + "/link.jpg").c_str());

    // A folder is shown without opening a picture of it.
    enum Outcome
    {
        kNothing,
        kOpens,
        kShowsFolder
    };
    struct Case
    {
        std::vector<std::string> paths;
        Outcome outcome;
        std::string folder;
    };
    // Only the first path decides: b.jpg, a.jpg and a file elsewhere open b.jpg alone, and a
    // folder followed by a picture shows just the folder. Dots are resolved first, so
    // photos/../photos/./a.jpg has photos as its folder.
    const Case cases[] = {
        {{photos + "/a.jpg"}, kOpens, photos},
        {{photos + "/b.jpg", photos + "/a.jpg", "/elsewhere/c.jpg"}, kOpens, photos},
        {{photos + "/../photos/./a.jpg"}, kOpens, photos},
        {{photos + "/missing.jpg"}, kNothing, ""},
        {{photos}, kShowsFolder, photos},
        {{photos + "/../photos/", photos + "/a.jpg"}, kShowsFolder, photos},
        {{trash}, kNothing, ""},
        {{trash + "/t.jpg"}, kNothing, ""},
        {{folder.Path() + "/.Trash/t.jpg"}, kNothing, ""},
        {{folder.Path() + "/.Trashes/t.jpg"}, kNothing, ""},
        {{folder.Path() + "/.Trash-1000/t.jpg"}, kNothing, ""},
        {{photos + "/link.jpg"}, kNothing, ""},
        {{}, kNothing, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.paths.empty() ? std::string("none") : c.paths.front());
        // Each case starts without a current folder, so a refused path can be told by the
        // preference still being empty.
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        RecordingController controller;
        lvtest::NotificationRecorder selected(kNote_SelectThumbnail);
        // Drops whatever construction recorded, so the lists below hold only what opening the
        // paths caused.
        controller.hooks.clear();
        controller.application(nullptr, c.paths);
        if (c.outcome == kNothing)
        {
            EXPECT_FALSE(Preferences::getPreferenceByKey(kPref_CurrentDir).has_value());
            EXPECT_TRUE(controller.hooks.empty());
            continue;
        }
        // A path is bytes and the preference is text, so the expected folder goes through the same
        // decoding before the comparison.
        EXPECT_EQ(FDefaultsAsText(Preferences::getPreferenceByKey(kPref_CurrentDir)), FPlatformPath::DecodeName(c.folder));
        EXPECT_EQ(FDefaultsAsText(lvtest::Stored(kPref_CurrentDir)), FPlatformPath::DecodeName(c.folder)) << "on disk at once";
        if (c.outcome == kShowsFolder)
        {
            // A folder stops after these two steps: no thumbnail is selected, no note is posted
            // and no window opens.
            EXPECT_EQ(controller.hooks, (std::vector<std::string>{"initSelect", "UpdateFolderContents"}));
            EXPECT_TRUE(selected.Seen().empty());
            continue;
        }
        // The selection is rebuilt from the normalised path, so a path given with dots is expected
        // here without them.
        const std::string first = FPlatformPath::Normalize(c.paths.front(), "/");
        const std::vector<std::string> expected = {"initSelect", "UpdateFolderContents", "rebuildSelIndexesFromPaths " + first,
                                                   "handleSelectThumbnail", "openFileInNewWindow"};
        EXPECT_EQ(controller.hooks, expected);
        // The picture is announced through the same note that a click in the grid would be handled
        // by, with the controller as its sender.
        ASSERT_EQ(selected.Seen().size(), 1u);
        EXPECT_EQ(selected.Seen()[0].object.Sender(), &controller);
    }
}

// Launching without a folder chosen before shows the user's pictures folder
// (else home) in the tree and the grid; a folder chosen before stays.
TEST_F(MainWindowTest, TheFirstStartShowsThePicturesFolder)
{
    // Only the version check is switched off; the folder choice, the tree and the grid run as they
    // do in the program.
    class Launching : public MainWindowController
    {
    public:
        void checkNewVersion() override {}
    };
    lvtest::FakeManagers managers;
    lvtest::TempFolder home;
    // Replaces HOME for this test only, so the home and picture folders are those made here.
    lvtest::ScopedEnv homeVariable("HOME", home.Path().c_str());
    const std::string userDirs = FPlatformFolders::Config() + "/user-dirs.dirs";
    const std::string chosen = home / "chosen";
    ASSERT_EQ(mkdir(chosen.c_str(), 0700), 0);
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        bool storedBefore;
        std::string expected;
    };
    // The cases build on each other and their order matters: Pictures from the second case still
    // exists in the third, where the folder named in user-dirs must win over it, and the folder
    // chosen before must win over both.
    const Case cases[] = {
        {"no pictures folder", [] {}, false, home.Path()},
        {"~/Pictures", [&] { ASSERT_EQ(mkdir((home / "Pictures").c_str(), 0700), 0); }, false, home / "Pictures"},
        {"user-dirs",
         [&] {
             ASSERT_EQ(mkdir((home / "Photos").c_str(), 0700), 0);
             ASSERT_TRUE(lvtest::WriteFile(userDirs, "XDG_PICTURES_DIR=\"$HOME/Photos\"\n"));
         },
         false, home / "Photos"},
        {"chosen before", [] {}, true, chosen},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Each case is a new launch, which reads the folders afresh.
        FileSystemItem::releaseRootItems();
        // The start of the case before left its own folder in this preference, so it is cleared,
        // or set to the chosen folder, before the next controller reads it.
        Preferences::setPreferenceKey(kPref_CurrentDir,
                                      c.storedBefore ? std::optional<FDefaultsValue>(FPlatformPath::DecodeName(chosen))
                                                     : std::nullopt);
        Launching controller;
        controller.window();
        controller.applicationDidFinishLaunching();
        // The grid's folder is not read at once, so the read is finished here before the shown
        // path is compared.
        ASSERT_TRUE(lvtest::FinishFolderRead(controller));
        EXPECT_EQ(FDefaultsAsText(Preferences::getPreferenceByKey(kPref_CurrentDir)), FPlatformPath::DecodeName(c.expected));
        EXPECT_EQ(controller.thumbnailParentPath(), c.expected) << "the grid shows it";
        const FileSystemItem* selected = controller.mFilesystemBrowserOutlineView->selectedItem();
        ASSERT_NE(selected, nullptr) << "the tree shows it";
        EXPECT_EQ(selected->fullPath(), c.expected);
    }
    // The file lies in the configuration folder, outside the temporary home, so it is removed by
    // hand; otherwise later tests would still find this picture folder named.
    unlink(userDirs.c_str());
}

TEST_F(MainWindowTest, ReviewWindowsFrontToBackAndTheirLevels)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    // Without review windows the answer is an empty optional, not an empty list.
    EXPECT_FALSE(controller.reviewWindows().getReviewWindowControllers().has_value());

    lvtest::RecordingReviewWindowController first;
    lvtest::RecordingReviewWindowController second;
    first.showWindow();
    second.showWindow();
    // The second window was shown last, so putting the first in front shows that the order follows
    // activation and not the order of showing.
    FWindowList::Shared().activated(first.window());
    auto reviews = controller.reviewWindows().getReviewWindowControllers();
    ASSERT_TRUE(reviews.has_value());
    EXPECT_EQ(*reviews, (std::vector<ReviewWindowController*>{&first, &second})) << "last activated first";
    FWindowList::Shared().activated(second.window());
    EXPECT_EQ(controller.reviewWindows().getReviewWindowControllers()->front(), &second);

    FWindowList& list = FWindowList::Shared();
    controller.setIsModalSaveingMain(true);
    second.setModalSaveing(true);
    // A window that is saving with a modal panel is placed one level below the modal panels, so
    // the panel stays above it. The first review window is not saving and keeps the normal level.
    controller.applicationDidBecomeActive();
    EXPECT_EQ(list.level(controller.mWindow), FWindowList::kModalPanelWindowLevel - 1);
    EXPECT_EQ(list.level(second.window()), FWindowList::kModalPanelWindowLevel - 1);
    EXPECT_EQ(list.level(first.window()), FWindowList::kNormalWindowLevel);
    controller.setIsModalSaveingMain(false);
    second.setModalSaveing(false);
    // The levels are worked out again from the two flags, which are now both off, so both windows
    // return to normal.
    controller.adjustWindowLevel();
    EXPECT_EQ(list.level(controller.mWindow), FWindowList::kNormalWindowLevel);
    EXPECT_EQ(list.level(second.window()), FWindowList::kNormalWindowLevel);
}

// Review windows hold the main window as its services only, the owner of
// the review windows as theirs, and the program's engine: the state they
// reach the first way is the controller's own, the other windows and the
// panel the owner's, and the slot that of the engine the controller made.
TEST_F(MainWindowTest, ReviewWindowsReachTheControllerThroughItsServices)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    // The controller is used through the two interfaces alone from here on; the checks on the
    // controller itself show that both reach the same state.
    MainWindowServices& services = controller;
    ReviewWindowServices& reviews = controller.reviewWindows();

    FIPManagerRequest request;
    ASSERT_EQ(SharedEngine::Current(), &controller.sharedEngine());
    SharedEngine::Current()->setCurIPReq(&request);
    EXPECT_EQ(controller.sharedEngine().curIPReq(), &request);
    SharedEngine::Current()->setCurIPReq(nullptr);
    EXPECT_EQ(controller.sharedEngine().curIPReq(), nullptr);

    lvtest::RecordingReviewWindowController shower;
    lvtest::RecordingReviewWindowController sender;
    shower.showWindow();
    sender.showWindow();
    // Both windows show the same picture, so only the sender given to the call can explain why one
    // is turned and the other is not.
    shower.setShowingFilePath("/pictures/a.K7R");
    sender.setShowingFilePath("/pictures/a.K7R");
    services.setProcessingReviewWinCont(&sender);
    EXPECT_EQ(controller.processingReviewWinCont(), &sender);
    ASSERT_TRUE(reviews.getReviewWindowControllers().has_value());
    EXPECT_EQ(reviews.getReviewWindowControllers()->size(), 2u);

    // The window that turned its own picture is not turned again.
    reviews.rotateReviewIfShowing({"/pictures/a.K7R"}, true, &sender);
    EXPECT_EQ(shower.calls(), std::vector<std::string>{"rotateRightReviewOnly"});
    EXPECT_TRUE(sender.calls().empty());

    EXPECT_FALSE(services.isImageSaving());
    // The saving state follows the two notes: it begins with the first and ends with the second,
    // with no direct call between.
    FNotificationCenter::Default().Post(kNote_SavingWillStart, nullptr);
    EXPECT_TRUE(services.isImageSaving());
    FNotificationCenter::Default().Post(kNote_ImageSaveingCompleteNotification, nullptr);
    EXPECT_FALSE(services.isImageSaving());
    EXPECT_FALSE(services.isTargetViewCamera());

    // Without the panel the forwarders answer nothing.
    int highlight = -1, shadow = -1;
    EXPECT_FALSE(reviews.isEditPanelVisible());
    EXPECT_FALSE(reviews.getHighlightValue(&highlight, &shadow));
    EXPECT_EQ(reviews.settingList(), nullptr);
    EXPECT_EQ(reviews.getCurrentReviewWindowControllerForEditPanel(), nullptr);
    EXPECT_EQ(controller.reviewWindows().editPanelController(), nullptr);
}

// Fills in just the name and the mount point; the other fields keep their defaults.
FPlatformVolume TestVolume(const std::string& name, const std::string& mountPoint)
{
    FPlatformVolume volume;
    volume.name = name;
    volume.mountPoint = mountPoint;
    return volume;
}

TEST_F(MainWindowTest, TheTreeAndTheGridSitInTheWindowAndTheTreeFollowsTheVolumes)
{
    lvtest::FakeManagers managers;
    lvtest::TempFolder first;
    lvtest::TempFolder second;
    const std::string chosen = first / "photos";
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    // The root items are kept between controllers, so they are dropped first. The hidden-file
    // folder and the volumes are then set before the controller builds its tree from them.
    FileSystemItem::releaseRootItems();
    FileSystemItem::SetHiddenFileFolderForTesting(first.Path());
    FPlatformVolumes::OverrideForTesting({TestVolume("First", first.Path())});
    FUserDefaults::Standard().SetInteger(kDefault_ThumbnailViewKind, 2);
    FUserDefaults::Standard().SetInteger(kDefault_ThumbnailViewMode, 1);
    {
        MainWindowController controller;
        controller.window();
        ASSERT_NE(controller.mFilesystemBrowserOutlineView, nullptr);
        ASSERT_NE(controller.mThumbnailView, nullptr);
        EXPECT_TRUE(controller.mWindow->isAncestorOf(controller.mFilesystemBrowserOutlineView));
        EXPECT_EQ(controller.mFilesystemBrowserOutlineView->delegate(), &controller);
        QScrollArea* area = controller.mThumbnailView->scrollArea();
        EXPECT_TRUE(controller.mWindow->isAncestorOf(area));
        EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
        EXPECT_EQ(controller.mThumbnailView->mViewKind(), 2) << "restored from the defaults";
        EXPECT_EQ(controller.mThumbnailView->mViewMode(), 1);

        // The tree selects the current folder when launching ends.
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(chosen)));
        // The folder is set after the window was made, so it is this call, and not the making of
        // the window, that must select it.
        controller.initSelect();
        ASSERT_NE(controller.mFilesystemBrowserOutlineView->selectedItem(), nullptr);
        EXPECT_EQ(controller.mFilesystemBrowserOutlineView->selectedItem()->fullPath(), chosen);

        // A volume mounted, then unmounted: the roots are read again.
        const auto roots = [&] { return controller.mFilesystemBrowserOutlineView->model()->rowCount(); };
        EXPECT_EQ(roots(), 1);
        // Replacing the list alone tells the tree nothing; the note posted next makes it read the
        // volumes again. The count goes from 1 to 2, then back to 1 when only the second volume is
        // left.
        FPlatformVolumes::OverrideForTesting({TestVolume("First", first.Path()), TestVolume("Second", second.Path())});
        FNotificationCenter::Default().Post(kNote_NSWorkspaceDidMountNotification);
        EXPECT_EQ(roots(), 2);
        FPlatformVolumes::OverrideForTesting({TestVolume("Second", second.Path())});
        FNotificationCenter::Default().Post(kNote_NSWorkspaceDidUnmountNotification);
        EXPECT_EQ(roots(), 1);
        // A file operation does not change the volumes, so the number of roots must stay the same.
        FNotificationCenter::Default().Post(kNote_NSWorkspaceDidPerformFileOperationNotification);
        EXPECT_EQ(roots(), 1);

        // The grid's own kind and mode are what closing stores.
        std::vector<int> ended;
        FApplication::Shared().setLoopEnder([&](int status) { ended.push_back(status); });
        // Kind and mode are changed on the view directly, from the restored 2 and 1 to 1 and 3.
        // Storing the values read at the start would therefore fail the checks after the block.
        controller.mThumbnailView->SetViewKind(1);
        controller.mThumbnailView->SetViewMode(3);
        controller.mWindow->close();
        EXPECT_EQ(ended, std::vector<int>{0});
    }
    EXPECT_EQ(FDefaultsAsInteger(lvtest::Stored(kDefault_ThumbnailViewKind)), 1);
    EXPECT_EQ(FDefaultsAsInteger(lvtest::Stored(kDefault_ThumbnailViewMode)), 3);
    // The controller and its tree are gone by now, so the items can be released. The folder,
    // volumes and preference are program-wide and would otherwise still name the temporary folders
    // that go with this test.
    FileSystemItem::releaseRootItems();
    FileSystemItem::SetHiddenFileFolderForTesting("");
    FPlatformVolumes::OverrideForTesting({});
    Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
}

// At the first start (no width stored) the tree pane opens wide enough for
// the names it shows, within half the window.
TEST_F(MainWindowTest, AtTheFirstStartTheTreeShowsItsNamesWhole)
{
    lvtest::FakeManagers managers;
    lvtest::TempFolder root;
    // The name is long enough not to fit the pane's opening width, or the check that the pane grew
    // would have nothing to show.
    const std::string chosen = root / "Holiday pictures of 2026";
    ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    FileSystemItem::releaseRootItems();
    FileSystemItem::SetHiddenFileFolderForTesting(root.Path());
    FPlatformVolumes::OverrideForTesting({TestVolume("Pictures", root.Path())});
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(chosen)));
    {
        // The tree selects the folder as the program's own does.
        struct Controller : RecordingController
        {
            void initSelect() override { MainWindowController::initSelect(); }
        } controller;
        controller.window();
        // Taken after window() and before launching ends, since the widening belongs to the end of
        // launching, when the tree has its folder selected.
        const int before = controller.splitLeftWidth();
        controller.applicationDidFinishLaunching();
        // Lets pending layout events run, so the widths read below are the final ones.
        QApplication::processEvents();
        FileSystemBrowserOutlineView& tree = *controller.mFilesystemBrowserOutlineView;
        ASSERT_NE(tree.selectedItem(), nullptr);
        EXPECT_GT(controller.splitLeftWidth(), before);
        // Long names cannot push the grid aside: the tree may take half of the split view at most.
        EXPECT_LE(controller.splitLeftWidth(), controller._mainWinSplitView->width() / 2);
        EXPECT_LE(tree.shownNamesWidth(), tree.viewport()->width())
            << "the names fit beside the count";
    }
    FileSystemItem::releaseRootItems();
    FileSystemItem::SetHiddenFileFolderForTesting("");
    FPlatformVolumes::OverrideForTesting({});
    Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
}

// The lock is the file's write bits; the result is what the file says after
// the change, so a refused change (a missing file here) reports unlocked.
TEST(MainWindowLockImage, LocksAndUnlocksAFileAndReportsWhatTheFileSays)
{
    FUnicodeStr scratch;
    if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), scratch) == nullptr)
        RegisterStorageClassDisk();
    lvtest::TempFolder folder;
    const std::string path = folder / "IMG_0001.JPG";
    std::ofstream(path) << "x";
    // The mode is set outright because the one a new file gets depends on the umask, and the
    // checks below count on known bits.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const FUnicodeStr url = lvtest::DiskURL(path);
    // The length is passed along, so the copy takes exactly the URL's 16-bit units and does not
    // look for a terminator.
    const std::u16string url16(reinterpret_cast<const char16_t*>(url.GetUnicodeString()), url.GetLength());
    struct stat info{};

    EXPECT_TRUE(RawFileWrites::LockImage(true, url16));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Locking clears all three write bits, so 0644 becomes 0444 and only reading is left.
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_EQ(info.st_mode & 0444, 0444u) << "read bits stay";
    EXPECT_TRUE(RawFileWrites::LockImage(true, url16)) << "locking a locked file keeps it locked";

    // False means "not locked" here, which is what a successful unlock must report; it is no sign
    // of failure.
    EXPECT_FALSE(RawFileWrites::LockImage(false, url16));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner's write bit is required back; whether group and others may write is left
    // open.
    EXPECT_NE(info.st_mode & 0200, 0u);

    const FUnicodeStr gone = lvtest::DiskURL(folder / "missing.JPG");
    const std::u16string gone16(reinterpret_cast<const char16_t*>(gone.GetUnicodeString()), gone.GetLength());
    // Nothing can be locked at this path, so the answer is false although a lock was asked for. A
    // caller must go by the result and not by what it requested.
    EXPECT_FALSE(RawFileWrites::LockImage(true, gone16));
}
}
