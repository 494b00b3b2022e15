/*
 * Drives main window controllers through posted notifications, mouse clicks and direct command
 * calls, then checks widgets, stored defaults and recorded calls. Where a real rebuild is not
 * wanted, a small subclass overrides the virtual method and logs its name, so a test can tell
 * which source was rebuilt and how often. Modal dialogs, alerts, queued main-thread work, mounted
 * volumes and the desktop's opener go through test helpers, which must be in place before the
 * command that reaches them. The rules for the split between tree and grid are checked first as
 * plain arithmetic and then on a live splitter.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "AboutWindowController.h"
#include "DefaultsKeys.h"
#include "FUserDefaults.h"
#include "FWindowController.h"
#include "FWindowPlacement.h"
#include "FBundle.h"
#include "FileSystemBrowserOutlineView.h"
#include "FLocalizedString.h"
#include "FMainQueue.h"
#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FPlatformVolumes.h"
#include "FQtText.h"
#include "FileSystemItem.h"
#include "ImageButton.h"
#include "LicenseAgreementWindowController.h"
#include "ImageInfoPanelController.h"
#include "MonitorVerificationPanelController.h"
#include "NotificationNames.h"
#include "OneRenamePanelController.h"
#include "Preferences.h"
#include "RenamePanelController.h"
#include "ThumbnailView.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace main_window_handlers_tests
{
using lvtest::MainWindowTest;
using Items = ThumbnailView::ItemArray;

// Builds a grid item from a path alone; the file need not exist. The name is what follows the last
// slash, and a path without a slash is its own name, because npos + 1 wraps to 0. Each byte is
// widened to one UTF-16 unit, so use ASCII paths here. The default size of 100 by 100 is large
// enough to keep the rotate buttons enabled.
std::shared_ptr<NSThumbnailItem> Item(const std::string& path, unsigned width = 100, unsigned height = 100)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    item->setFileName(std::u16string(name.begin(), name.end()));
    item->setOrgImgWidth(width);
    item->setOrgImgHeight(height);
    return item;
}

// Fills the grid and selects in it without reading a folder. The indexes count from 0 into `items`
// and keep their given order, so the array goes in first, then the selection, then the view's own
// selection state. It posts nothing: a test that wants the controls updated must post the
// notification itself.
void Show(MainWindowController& controller, Items items, std::vector<int> selected)
{
    controller.mThumbnailView->SetThumbnailArray(std::make_shared<Items>(std::move(items)));
    controller.mThumbnailView->setSelIndexes(std::move(selected));
    controller.mThumbnailView->SetSelectState();
}

// Records the rebuilds of the grid and the size changes instead of doing them.
struct Recording : MainWindowController
{
    // Holds the overridden calls in the order they came. Tests clear it before an action, or
    // compare the whole list, so that an extra call fails as surely as a missing one.
    std::vector<std::string> calls;
    void refreshThumbnailView(void*) override { calls.push_back("refreshThumbnailView"); }
    // Notes whether the sender was the slider itself, because the size buttons are expected to
    // pass the slider on and not themselves.
    void ChangeThumbnailSize(void* sender) override
    {
        calls.push_back(sender == static_cast<void*>(mThumbnailSizeSlider) ? "ChangeThumbnailSize slider"
                                                                            : "ChangeThumbnailSize other");
    }
};

// The buttons are not clicked: the test posts the button-down notification with the button as
// sender, and the controller has to tell the buttons apart by that pointer.
TEST_F(MainWindowTest, SizeButtonsStepTheSliderByTen)
{
    // Declared before the controller, so it is destroyed after it and the controller has its
    // managers for its whole life.
    lvtest::FakeManagers managers;
    Recording controller;
    controller.window();
    QSlider* slider = controller.mThumbnailSizeSlider;
    // Clearing first drops whatever setting the slider by hand has recorded, so the list
    // afterwards belongs to this one press.
    const auto press = [&](const void* sender) {
        controller.calls.clear();
        FNotificationCenter::Default().Post(kNote_ImageButtonDown, sender);
    };
    slider->setValue(200);
    press(controller.mSmallTnButton);
    EXPECT_EQ(slider->value(), 190);
    // Exactly one size change for one step: 200 - 10 = 190, reported once with the slider as
    // sender.
    EXPECT_EQ(controller.calls, std::vector<std::string>{"ChangeThumbnailSize slider"});
    press(controller.mLargeTnButton);
    press(controller.mLargeTnButton);
    EXPECT_EQ(slider->value(), 210);
    // Only 4 above the minimum, less than one step of 10, so the press has to stop at the minimum
    // and not go past it. The next press starts on the minimum and must stay there.
    slider->setValue(slider->minimum() + 4);
    press(controller.mSmallTnButton);
    EXPECT_EQ(slider->value(), slider->minimum()) << "stops at the minimum";
    press(controller.mSmallTnButton);
    EXPECT_EQ(slider->value(), slider->minimum());
    slider->setValue(slider->maximum());
    press(controller.mLargeTnButton);
    EXPECT_EQ(slider->value(), slider->maximum());
    press(controller.mDetailedTnButton);
    press(nullptr);
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_TRUE(controller.calls.empty()) << "another object changes nothing";
}

// The button needs two things at once: a raw file among the items shown, here the .k7r one, and no
// batch save under way. The selection is empty throughout, so it plays no part.
TEST_F(MainWindowTest, TheSaveButtonFollowsRawFilesInViewAndTheBatchSave)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    QPushButton* save = controller.mSaveImageButton;
    Show(controller, {Item("/p/a.jpg")}, {});
    FNotificationCenter::Default().Post(kNote_ThumbnailViewArrayUpdated);
    EXPECT_FALSE(save->isEnabled()) << "no raw file in view";
    Show(controller, {Item("/p/a.jpg"), Item("/p/b.k7r")}, {});
    FNotificationCenter::Default().Post(kNote_ThumbnailViewArrayUpdated);
    EXPECT_TRUE(save->isEnabled());
    // The start of a save must disable the button and also set the state behind isImageSaving().
    // The array update posted next still finds the raw file in view, so without that state it
    // would enable the button again in the middle of the save.
    FNotificationCenter::Default().Post(kNote_SavingWillStart);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(controller.isImageSaving());
    FNotificationCenter::Default().Post(kNote_ThumbnailViewArrayUpdated);
    EXPECT_FALSE(save->isEnabled()) << "not while a save runs";
}

// Uses the same two items twice and changes only the selection, which shows that the selected item
// decides and not the whole grid. Item 1, 100 by 100, enables both buttons; item 0, 99 by 400,
// disables them, so a height of 400 does not make up for a width one below 100.
TEST_F(MainWindowTest, RotateButtonsFollowTheSelectionWhenThumbnailsEnd)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    QPushButton* left = controller.mRotaLeftButton;
    QPushButton* right = controller.mRotaRightButton;
    const auto post = [] { FNotificationCenter::Default().Post(kNote_UpdatingControlsAfterMakingThumbnail); };

    Show(controller, {Item("/p/a.jpg", 99, 400), Item("/p/b.jpg", 100, 100)}, {1});
    post();
    EXPECT_TRUE(left->isEnabled());
    EXPECT_TRUE(right->isEnabled());

    Show(controller, {Item("/p/a.jpg", 99, 400), Item("/p/b.jpg", 100, 100)}, {0});
    post();
    EXPECT_FALSE(left->isEnabled()) << "one item 99 wide";
    EXPECT_FALSE(right->isEnabled());

    // An empty selection leaves them as they were, enabled or not.
    Show(controller, {Item("/p/a.jpg"), Item("/p/b.jpg")}, {});
    post();
    EXPECT_FALSE(left->isEnabled());
    // Enabled by hand to check the other direction: after the disabled state survived an empty
    // selection, the enabled state must survive it as well. A handler that simply disabled the
    // buttons would pass the first check and fail this one.
    left->setEnabled(true);
    right->setEnabled(true);
    post();
    EXPECT_TRUE(left->isEnabled());
    EXPECT_TRUE(right->isEnabled());
}

// Both notifications must lead to exactly one rebuild each. A copy from a drive must leave the
// same array object in the view, so the pointer taken before the post is compared with the one
// after it, and the item must not be marked as transferred.
TEST_F(MainWindowTest, RenamesAndDeletedFoldersRebuildTheShownSourceAndDriveCopiesChangeNothing)
{
    lvtest::FakeManagers managers;
    Recording controller;
    controller.window();
    Show(controller, {Item("/p/a.jpg")}, {0});
    for (const char* name : {kNote_FileRenameNc, kNote_FolderDeleteNc})
    {
        controller.calls.clear();
        FNotificationCenter::Default().Post(name);
        EXPECT_EQ(controller.calls, std::vector<std::string>{"refreshThumbnailView"}) << name;
    }
    controller.calls.clear();
    const auto before = controller.mThumbnailView->mThumbnailArray();
    FNotificationCenter::Default().Post(kNote_FileCopiedFromDriveNotification,
                                        std::vector<std::u16string>{u"a.jpg"});
    EXPECT_TRUE(controller.calls.empty());
    EXPECT_EQ(controller.mThumbnailView->mThumbnailArray(), before);
    EXPECT_TRUE(controller.mThumbnailView->mThumbnailArray()->front()->mIsTransfered() == false);
}

// With the camera shown, a rename rebuilds the camera's grid, not the folder.
TEST_F(MainWindowTest, ARenameWithTheCameraShownKeepsTheCamera)
{
    // Replaces the two sources a rebuild can read from. refreshThumbnailView stays the real one
    // here, so the test sees which source it chooses.
    struct Camera : MainWindowController
    {
        std::vector<std::string> calls;
        void getCameraImageList() override { calls.push_back("camera"); }
        void MakeSelectFolderImageArray() override { calls.push_back("folder"); }
    };
    lvtest::FakeManagers managers;
    Camera controller;
    controller.window();
    controller.setCameraForTesting(true, u"camera://Cam", true);
    FNotificationCenter::Default().Post(kNote_FileRenameNc);
    FNotificationCenter::Default().Post(kNote_FolderDeleteNc);
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"camera", "camera"}));
    // With the camera switched off, the same rename must go to the folder again, so the choice is
    // made at each rebuild and not once.
    controller.setCameraForTesting(false, u"", false);
    FNotificationCenter::Default().Post(kNote_FileRenameNc);
    EXPECT_EQ(controller.calls.back(), "folder");
}

// Sets only the two fields these tests need; the others keep the defaults of the struct.
FPlatformVolume Volume(const std::string& name, const std::string& mountPoint)
{
    FPlatformVolume volume;
    volume.name = name;
    volume.mountPoint = mountPoint;
    return volume;
}

// Takes volumes away by replacing the list of volumes and posting the unmount notification, as
// nothing is really mounted. Temporary folders stand for the mount points, and the current folder
// lies inside the first, so removing that folder plays the part of its disk going away.
TEST_F(MainWindowTest, UnmountingTheCurrentFoldersVolumeEmptiesTheGrid)
{
    struct Camera : MainWindowController
    {
        std::vector<std::string> calls;
        void getCameraImageList() override { calls.push_back("camera"); }
        void MakeSelectFolderImageArray() override { calls.push_back("folder"); }
    };
    lvtest::FakeManagers managers;
    lvtest::TempFolder card;
    lvtest::TempFolder other;
    lvtest::TempFolder stays;
    const std::string folder = card / "DCIM";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Drops root items left by earlier tests, so that the tree is built from the volumes set next.
    FileSystemItem::releaseRootItems();
    FPlatformVolumes::OverrideForTesting(
        {Volume("Card", card.Path()), Volume("Other", other.Path()), Volume("Stays", stays.Path())});
    {
        // The first part only records the rebuild, which allows a check that it is asked for once
        // when the current folder goes, and not at all when another volume goes or one is mounted.
        Recording controller;
        controller.window();
        // The preference holds the folder as UTF-16 text, so the path from the file system is
        // decoded first.
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));

        // Another volume goes: the tree is read again, the grid stays.
        FPlatformVolumes::OverrideForTesting({Volume("Card", card.Path()), Volume("Stays", stays.Path())});
        FNotificationCenter::Default().Post(kNote_NSWorkspaceDidUnmountNotification);
        EXPECT_TRUE(controller.calls.empty());
        // Three volumes less the one called Other leaves two rows. The tree must follow the new
        // list even though the grid was left alone.
        EXPECT_EQ(controller.mFilesystemBrowserOutlineView->model()->rowCount(), 2);

        // The card goes with the current folder.
        ASSERT_EQ(rmdir(folder.c_str()), 0);
        // The folder has to be gone from disk and the volume from the list before the post, since
        // the handler runs during it and must find both already missing.
        FPlatformVolumes::OverrideForTesting({Volume("Stays", stays.Path())});
        FNotificationCenter::Default().Post(kNote_NSWorkspaceDidUnmountNotification);
        EXPECT_EQ(controller.calls, std::vector<std::string>{"refreshThumbnailView"});
        // The current folder is expected to be set to empty text, not removed, so the preference
        // must still have a value. The assertion stops the test before an empty optional would be
        // read.
        const auto current = Preferences::getPreferenceByKey(kPref_CurrentDir);
        ASSERT_TRUE(current.has_value());
        EXPECT_EQ(std::get<std::u16string>(*current), u"");
        EXPECT_EQ(controller.mFilesystemBrowserOutlineView->model()->rowCount(), 1);

        // A mount never touches the grid.
        controller.calls.clear();
        FNotificationCenter::Default().Post(kNote_NSWorkspaceDidMountNotification);
        EXPECT_TRUE(controller.calls.empty());
    }
    // The real rebuild: the folder's grid empties; with the camera shown it
    // stays on the camera.
    {
        // The first part removed the folder and emptied the preference, so both are set up again.
        // The same is done once more for the camera below.
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
        {
            // In a scope of its own, so that this controller is gone before the next one is made
            // and only one of them answers the later unmount.
            MainWindowController controller;
            controller.window();
            Show(controller, {Item(folder + "/a.jpg")}, {0});
            ASSERT_EQ(rmdir(folder.c_str()), 0);
            FNotificationCenter::Default().Post(kNote_NSWorkspaceDidUnmountNotification);
            EXPECT_EQ(controller.mThumbnailView->thumbnailCount(), 0);
        }

        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
        Camera camera;
        camera.window();
        camera.setCameraForTesting(true, u"camera://Cam", true);
        ASSERT_EQ(rmdir(folder.c_str()), 0);
        FNotificationCenter::Default().Post(kNote_NSWorkspaceDidUnmountNotification);
        // The folder is lost here too, but the rebuild must ask the camera and not the folder.
        EXPECT_EQ(camera.calls, std::vector<std::string>{"camera"});
    }
    // Root items, the volume list and the current folder are changed through static calls and
    // outlive the controllers, so they are reset here for the tests that follow.
    FileSystemItem::releaseRootItems();
    FPlatformVolumes::OverrideForTesting({});
    Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
}

// The notification arrives on whichever thread posted it, but widgets may be touched only on the
// main thread. The refresh therefore has to be queued, and it is queued even when the post comes
// from the main thread.
TEST_F(MainWindowTest, ADeleteInAReviewWindowRefreshesTheGridLaterOnTheMainThread)
{
    // Outlives the inner scope, so that it can still run the refresh queued by the second post
    // after the controller has been destroyed. That refresh must then do nothing with the dead
    // controller.
    lvtest::ManualClock clock;
    lvtest::FakeManagers managers;
    {
        Recording controller;
        controller.window();
        std::thread worker([] { FNotificationCenter::Default().Post(kNote_HandleDeleteInReviewSyncSameDir); });
        // Once the worker is joined, its post has returned and the list can be read here without a
        // race. It must still be empty until the pending work is run.
        worker.join();
        EXPECT_TRUE(controller.calls.empty()) << "not on the worker";
        clock.RunPending();
        EXPECT_EQ(controller.calls, std::vector<std::string>{"refreshThumbnailView"});

        FNotificationCenter::Default().Post(kNote_HandleDeleteInReviewSyncSameDir);
        // Still the one call from before: the second refresh is waiting in the queue.
        EXPECT_EQ(controller.calls.size(), 1u) << "queued, not run at once";
    }
    // The controller went before its queued refresh ran.
    clock.RunPending();
}

// --- The image information panel ---

TEST_F(MainWindowTest, ThePanelTogglesAndKeepsItsStateInTheDefaults)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    // The panel's controller exists before the panel is first opened, so its window can be checked
    // while it is still closed.
    ImageInfoPanelController* panel = controller.imageInfoPanelController();
    ASSERT_NE(panel, nullptr);
    QWidget* panelWindow = panel->window();

    // The same command opens and closes. After each call three things must agree: the controller's
    // flag, the visible window and the stored text, which is the word open or close and not a
    // boolean.
    controller.openImageInfoPanel(nullptr);
    EXPECT_TRUE(controller.isOpenImageInfoPanel());
    EXPECT_TRUE(panelWindow->isVisible());
    EXPECT_EQ(lvtest::StoredText(kDefault_IsOpenImageInfoPanel), u"open");
    controller.openImageInfoPanel(nullptr);
    EXPECT_FALSE(controller.isOpenImageInfoPanel());
    EXPECT_FALSE(panelWindow->isVisible());
    EXPECT_EQ(lvtest::StoredText(kDefault_IsOpenImageInfoPanel), u"close");

    // From a review window: opening it while it is open closes it.
    controller.openImageInfoPanelFromReviewWindow({"/p/a.jpg"});
    EXPECT_TRUE(panelWindow->isVisible());
    controller.openImageInfoPanelFromReviewWindow({"/p/a.jpg"});
    // The path is the same in both calls, yet the second one closes the panel: it toggles and does
    // not just show the picture again.
    EXPECT_FALSE(controller.isOpenImageInfoPanel());
    EXPECT_FALSE(panelWindow->isVisible());
    EXPECT_EQ(lvtest::StoredText(kDefault_IsOpenImageInfoPanel), u"close");

    // Closing the panel's window clears the flag; a refresh then shows nothing.
    controller.openImageInfoPanel(nullptr);
    // Closes the window directly, as its title bar would, without going through the command. If
    // the flag stayed set, the refresh below would bring the panel back.
    panelWindow->close();
    EXPECT_FALSE(controller.isOpenImageInfoPanel());
    controller.refreshImageInfoPanel();
    EXPECT_FALSE(panelWindow->isVisible());

    // The Info button under the grid toggles it too.
    QTest::mouseClick(controller.mInfoButton, Qt::LeftButton);
    EXPECT_TRUE(controller.isOpenImageInfoPanel());
    EXPECT_TRUE(panelWindow->isVisible());
    QTest::mouseClick(controller.mInfoButton, Qt::LeftButton);
    EXPECT_FALSE(controller.isOpenImageInfoPanel());
    EXPECT_FALSE(panelWindow->isVisible());
}

// The information panel is a window of the main window: the window manager
// keeps it above the main window (a click in the grid no longer sends it
// behind), and it closes when the main window is closed.
TEST_F(MainWindowTest, TheInformationPanelIsAWindowOfTheMainWindow)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    QWidget* main = controller.window();
    // Shown first, because a widget has no window handle until its native window has been made,
    // and the transient parent below is compared by handle.
    main->show();
    QWidget* panel = controller.imageInfoPanelController()->window();
    EXPECT_EQ(panel->parentWidget(), main);
    // With a parent a widget is normally drawn inside it; this one must have the parent and still
    // be a window of its own.
    EXPECT_TRUE(panel->isWindow());
    controller.openImageInfoPanel(nullptr);
    ASSERT_TRUE(panel->isVisible());
    ASSERT_NE(panel->windowHandle(), nullptr);
    EXPECT_EQ(panel->windowHandle()->transientParent(), main->windowHandle());
    // Hiding the main window must take the panel along and clear the flag too, or the next open
    // command would be taken for a close.
    main->hide();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(controller.isOpenImageInfoPanel());
}

// Hides the open panel behind the controller's back and lets the main window become key. One
// refresh must follow, and it must show the panel again because its flag is still set.
TEST_F(MainWindowTest, BecomingKeyRefreshesTheOpenPanel)
{
    struct Refreshes : MainWindowController
    {
        int refreshed = 0;
        void refreshImageInfoPanel() override
        {
            // Counts and then passes the call on, since the test also needs the real refresh to
            // show the panel.
            ++refreshed;
            MainWindowController::refreshImageInfoPanel();
        }
    };
    lvtest::FakeManagers managers;
    Refreshes controller;
    controller.window();
    controller.openImageInfoPanel(nullptr);
    controller.imageInfoPanelController()->window()->hide();
    // Taken after opening, so that any refresh done by the opening itself is not counted.
    const int before = controller.refreshed;
    controller.windowDidBecomeKey();
    EXPECT_EQ(controller.refreshed, before + 1);
    EXPECT_TRUE(controller.imageInfoPanelController()->window()->isVisible()) << "shown again while open";
    controller.openImageInfoPanel(nullptr);
}

// --- Small windows and documents ---

TEST_F(MainWindowTest, AboutShowsTheVersionAndPreferencesRunModalEachTimeAnew)
{
    // The about and monitor windows are made once and shown again on a second call, so the same
    // pointer must come back. The preferences run as a modal dialog on each call, which the
    // responder answers.
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    controller.openAboutWindow(nullptr);
    AboutWindowController* about = controller.aboutWindowController();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->window()->isVisible());
    EXPECT_EQ(about->versionTextField->text(), "v" + QString::fromStdString(FBundle::Version()));
    controller.openAboutWindow(nullptr);
    EXPECT_EQ(controller.aboutWindowController(), about) << "made once";
    about->close();

    controller.openMonitorVerificationPanel(nullptr);
    MonitorVerificationPanelController* monitor = controller.monitorVerificationPanelController();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->window()->isVisible());
    controller.openMonitorVerificationPanel(nullptr);
    EXPECT_EQ(controller.monitorVerificationPanelController(), monitor);
    monitor->close();

    // The dialogs are only counted through these pointers and not followed, as a dialog may be
    // gone once its run has ended.
    std::vector<const QDialog*> runs;
    {
        // Answers each modal dialog at once with 0; without it the call would wait for a user. A
        // find result of 0 means that the dialog's name begins with the word.
        const lvtest::ModalResponder responder([&](QDialog& dialog) {
            runs.push_back(&dialog);
            EXPECT_EQ(dialog.objectName().toStdString().find("Preferences"), 0u) << dialog.objectName().toStdString();
            return 0;
        });
        controller.showPreferencesPanel(nullptr);
        controller.showPreferencesPanel(nullptr);
    }
    EXPECT_EQ(runs.size(), 2u);
}

// Each small window opens centred over the window it serves, the main
// window for its commands and the about window for the terms, not where the
// window manager puts a new window (Monitor Check opened at the screen's
// corner). A window the user moved keeps its place when it opens again.
TEST_F(MainWindowTest, TheSmallWindowsOpenCentredOverTheWindowTheyServe)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    // A stored frame would be used in place of centring, so frames left by earlier runs are
    // removed first.
    for (const char* name : {"MonitorVerificationPanel", "LicenseAgreementWindow", "RenamePanel", "OneRenamePanel"})
        FUserDefaults::Standard().Remove(FWindowController::FrameKey(name));
    // The main window in the screen's top-left quarter, so that a window
    // at the corner or in the screen's middle is not centred over it.
    const QRect screen = FWindowPlacement::ScreenArea(nullptr);
    ASSERT_FALSE(screen.isEmpty());
    // On a screen of 1920 by 1080 at the origin this gives 960 by 540 at (10, 30). Its middle is
    // near (490, 300), far from the screen's (960, 540), so a window centred on the screen fails
    // the check.
    controller.mWindow->setGeometry(screen.left() + 10, screen.top() + 30, screen.width() / 2, screen.height() / 2);
    controller.mWindow->show();
    // The rename panels work on selected items, so one is selected.
    Show(controller, {Item("/p/a.jpg"), Item("/p/b.jpg")}, {0});
    QApplication::setActiveWindow(controller.mWindow);

    // Where the window lies against where it would lie centred over `owner`.
    const auto centredOver = [](const QWidget* window, const QWidget* owner) {
        // Compares outer frames, using the window's own size and the screen's limits, so a window
        // that had to be kept on the screen still counts as correctly placed. A failure prints
        // both frames.
        const QRect frame = FWindowPlacement::OuterFrame(window, owner);
        const QRect wanted = FWindowPlacement::CentredOver(FWindowPlacement::OuterFrame(owner), frame.size(),
                                                           FWindowPlacement::ScreenArea(owner));
        return testing::AssertionResult(frame == wanted)
               << FWindowController::FrameText(frame) << " instead of " << FWindowController::FrameText(wanted);
    };
    // A modal dialog is only up while its run lasts, so its place is checked inside the responder.
    // Only the names of misplaced dialogs are kept, and the list must be empty at the end.
    std::vector<std::string> modal;
    const lvtest::ModalResponder responder([&](QDialog& dialog) {
        if (!centredOver(&dialog, controller.mWindow))
            modal.push_back(dialog.objectName().toStdString());
        return 0;
    });

    controller.openMonitorVerificationPanel(nullptr);
    QWidget* monitor = controller.monitorVerificationPanelController()->window();
    EXPECT_TRUE(centredOver(monitor, controller.mWindow)) << "Monitor Check";
    controller.openAboutWindow(nullptr);
    AboutWindowController* about = controller.aboutWindowController();
    EXPECT_TRUE(centredOver(about->window(), controller.mWindow)) << "About";
    about->openSubPanel(nullptr);
    ASSERT_NE(about->licenseAgreementWindowController(), nullptr);
    // The owner here is the about window, not the main one.
    EXPECT_TRUE(centredOver(about->licenseAgreementWindowController()->window(), about->window())) << "the terms";
    about->licenseAgreementWindowController()->close();
    controller.showPreferencesPanel(nullptr);
    controller.doShowRenamePanel(nullptr);
    controller.doShowOneRenamePanel(nullptr);
    EXPECT_TRUE(modal.empty()) << "not centred: " << testing::PrintToString(modal);

    // Moved by the user and opened again: where it was left.
    monitor->close();
    monitor->move(monitor->pos() + QPoint(15, 25));
    // Read back after the move and not calculated, so that an adjustment made by the window system
    // does not count as an error.
    const QPoint left = monitor->pos();
    controller.openMonitorVerificationPanel(nullptr);
    EXPECT_EQ(monitor->pos(), left);
    monitor->close();
    about->close();
}

TEST_F(MainWindowTest, TheRenamePanelsGetTheSelectedPathsAndRunModal)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    // Selected in the order 2, 0 on purpose. The panel for many files must list c.tif before
    // a.jpg, following the selection and not the grid, and the panel for one file must take the
    // first selected, c.tif.
    Show(controller, {Item("/p/a.jpg"), Item("/p/b.K7R"), Item("/p/c.tif")}, {2, 0});
    int runs = 0;
    const lvtest::ModalResponder responder([&](QDialog&) {
        ++runs;
        return 0;
    });
    controller.doShowRenamePanel(nullptr);
    ASSERT_NE(controller.renamePanelController(), nullptr);
    std::vector<std::u16string> rows;
    for (const RenameFile& row : controller.renamePanelController()->selectFiles())
        rows.push_back(row.filePath());
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"/p/c.tif", u"/p/a.jpg"}));
    controller.doShowOneRenamePanel(nullptr);
    ASSERT_NE(controller.oneRenamePanelController(), nullptr);
    EXPECT_EQ(controller.oneRenamePanelController()->filePath(), u"/p/c.tif");
    RenamePanelController* first = controller.renamePanelController();
    controller.doShowRenamePanel(nullptr);
    EXPECT_EQ(controller.renamePanelController(), first) << "made once";
    // Two runs of the panel for many files and one of the panel for a single file.
    EXPECT_EQ(runs, 3);
}

// A stand-in for the desktop's opener on PATH records what it was given and
// ends with the status in LV_OPENER_STATUS (0 when unset).
class Opener
{
public:
    // PATH is replaced by the one folder with the script, so a real opener on the machine cannot
    // be found instead. The members are set before the body runs, but PATH is only searched when
    // something is opened, so the script may be written afterwards.
    explicit Opener(const lvtest::TempFolder& root)
        : m_root(root), m_path("PATH", (root / "bin").c_str()), m_record("LV_RECORD", (root / "record").c_str())
    {
        mkdir((root / "bin").c_str(), 0755);
        const std::string script = root / "bin/xdg-open";
        // The argument goes to a temporary name first and is then renamed, so a reader never finds
        // a half-written record. mv is called by its full path because PATH no longer leads to it.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$LV_RECORD.tmp\"\n/bin/mv \"$LV_RECORD.tmp\" \"$LV_RECORD\"\n"
                                 "exit ${LV_OPENER_STATUS:-0}\n";
        chmod(script.c_str(), 0755);
    }
    // What was opened, waiting up to 5 s; "" when nothing was.
    std::string Opened(int waitMs = 5000)
    {
        const std::string record = m_root / "record";
        // Looks every 10 ms: 500 times for the default of 5000 ms, 30 times for 300 ms.
        for (int i = 0; i < waitMs / 10; ++i)
        {
            std::ifstream in(record);
            if (in)
            {
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // Removed once read, so the next call waits for the next opening and cannot return
                // the old one.
                unlink(record.c_str());
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    // Held by reference, so the folder must outlive this object; declare it first.
    const lvtest::TempFolder& m_root;
    lvtest::ScopedEnv m_path;
    lvtest::ScopedEnv m_record;
};

TEST_F(MainWindowTest, WebPagesAndTheManualOpenWithTheDesktopsOpener)
{
    lvtest::FakeManagers managers;
    lvtest::TempFolder root;
    MainWindowController controller;
    Opener opener(root);
    controller.openWorldWideNetwork(nullptr);
    EXPECT_EQ(opener.Opened(), QString::fromStdU16String(FLocalizedString::Get("TORVAWorldWideNetworkURL")).toStdString());
    controller.openAboutK7R(nullptr);
    EXPECT_EQ(opener.Opened(), QString::fromStdU16String(FLocalizedString::Get("AboutK7R_URL")).toStdString());
    // A search from the end limited to position 0 matches only at the start, so this checks the
    // prefix.
    EXPECT_EQ(FLocalizedString::Get("AboutK7R_URL").rfind(u"https://", 0), 0u);

    // The manual: its path with one; without one, nothing opens and an
    // alert names where it should be.
    lvtest::ManualClock clock;
    lvtest::AlertResponder alerts;
    lvtest::TempFolder resources;
    {
        // Points the resources at an empty folder, so the manual is missing at first. The file
        // written further down must be found by the next call, which means that the lookup is made
        // anew each time.
        lvtest::ScopedEnv folder("LUMIVANE_RESOURCES", resources.Path().c_str());
        controller.showHelp(nullptr);
        // Nothing is expected, so the full wait of this call is spent; 300 ms keeps the test
        // short.
        EXPECT_EQ(opener.Opened(300), "");
        ASSERT_EQ(alerts.Count(), 1u);
        EXPECT_EQ(alerts.Alerts().front().request.message, FLocalizedString::Get("DocumentCannotOpen"));
        EXPECT_EQ(alerts.Alerts().front().request.informative, FPlatformPath::DecodeName(resources / "Manual.pdf"));
        std::ofstream(resources / "Manual.pdf") << "%PDF-1.4\n";
        controller.showHelp(nullptr);
        EXPECT_EQ(opener.Opened(), resources / "Manual.pdf");
    }
    // The program's own guide ships beside it.
    controller.showHelp(nullptr);
    EXPECT_EQ(opener.Opened(), FBundle::ResourcePath("Manual", "pdf"));
    // An opener that ends with a failure (no viewer, no browser): one alert
    // once it has ended; the one that succeeded said nothing.
    EXPECT_EQ(alerts.Count(), 1u);
    {
        // The script still records its argument and then exits with 3, so the page counts as
        // handed over although the opener failed.
        lvtest::ScopedEnv failing("LV_OPENER_STATUS", "3");
        controller.openAboutK7R(nullptr);
        EXPECT_FALSE(opener.Opened().empty());
        // The failure is known only after the opener has ended, and the alert waits in the main
        // queue. Each turn sleeps 10 ms and runs the pending work, for 5 s at most.
        for (int i = 0; i < 500 && alerts.Count() < 2; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            clock.RunPending();
        }
        ASSERT_EQ(alerts.Count(), 2u);
        EXPECT_EQ(alerts.Alerts().back().request.informative, FLocalizedString::Get("AboutK7R_URL"));
    }
    // No opener at all: the alert comes at once.
    {
        // The folder does not exist, so no opener can be started. The alert is checked with no
        // wait and no pending work run, and it is the third after the missing manual and the exit
        // with 3.
        lvtest::ScopedEnv nowhere("PATH", (root / "none").c_str());
        controller.openWorldWideNetwork(nullptr);
        EXPECT_EQ(alerts.Count(), 3u);
    }
}

// The user's guide is a real PDF that covers the windows and their commands.
TEST(UsersGuide, IsAPdfCoveringTheWindows)
{
    const std::string guide = FBundle::ResourcePath("Manual", "pdf");
    ASSERT_FALSE(guide.empty());
    // The quotes keep a path with spaces in one piece, and the final dash sends the text to the
    // pipe. pdftotext must be installed where the test runs.
    FILE* pipe = popen(("pdftotext -q '" + guide + "' -").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    // A status of 0 means that pdftotext ran and could read the file as a PDF; a missing program
    // or a broken file ends with another status.
    EXPECT_EQ(pclose(pipe), 0);
    // Each phrase must stand on one line of the extracted text, since a line break inside it would
    // prevent the match.
    for (const char* part : {"The main window", "The review window", "The adjustment panel", "Saving pictures",
                             "Printing", "Slide shows", "Importing from a camera"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// --- The split between tree and grid ---

TEST(MainWindowSplit, TheTreeKeepsItsWidthWhileTheGridCan)
{
    // Each case gives the new total width, the divider's width and the tree's wished width, then
    // the expected widths of tree and grid.
    struct Case
    {
        int width, handle, left;
        std::pair<int, int> widths;
    };
    // The grid's least width is 473. At 700 the tree gets 700 - 1 - 473 = 226 in place of 300; at
    // 1200 it keeps 300 and the grid takes 899. At 400 the sum would be -74, so the tree gets 0
    // and the grid the remaining 399, less than its least width.
    const Case cases[] = {
        {700, 1, 300, {226, 473}},   // narrowed: the tree gives way
        {1200, 1, 300, {300, 899}},  // widened: the grid takes it all
        {774, 1, 300, {300, 473}},   // exactly room for both
        {775, 1, 300, {300, 474}},
        {700, 6, 300, {221, 473}},
        {400, 1, 300, {0, 399}},     // never below nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowController::ResizedSplitWidths(c.width, c.handle, c.left), c.widths)
            << c.width << " " << c.handle << " " << c.left;
}

TEST(MainWindowSplit, AtTheFirstStartTheTreeIsWideEnoughForItsNames)
{
    struct Case
    {
        int width, needed, tree;
    };
    // With 1000, half the window is 500 and the grid's need leaves 1000 - 1 - 473 = 526, so the
    // half is the tighter limit for names 700 wide. With 700, half is 350 but the grid leaves only
    // 226, so 226 wins over the wanted 400.
    const Case cases[] = {
        {1000, 150, 210},  // never narrower than the nib's pane
        {1000, 320, 320},  // the names' width
        {1000, 700, 500},  // at most half the window
        {700, 400, 226},   // and the grid keeps its least width
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowController::FittedTreeWidth(c.width, 1, 210, c.needed), c.tree) << c.width << " " << c.needed;
}

TEST_F(MainWindowTest, TheSplitViewResizesByItsRuleAndItsPanesNeverCollapse)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    QSplitter* split = controller._mainWinSplitView;
    // Styles differ in the width of the divider; it is fixed at 1 because all the sums below count
    // on it.
    split->setHandleWidth(1);
    controller.showWindow();
    // Resizes the window by the split view's target plus the margin, then lets the events run so
    // that the layout has settled before anything is read. The assertion leaves only this lambda
    // and not the whole test.
    const auto resizeSplitTo = [&](int width) {
        // The window's width less the split view's is the layout's margin.
        const int extra = controller.mWindow->width() - split->width();
        controller.mWindow->resize(width + extra, controller.mWindow->height());
        QApplication::processEvents();
        ASSERT_EQ(split->width(), width);
    };
    resizeSplitTo(1000);
    // Setting sizes from code does not send splitterMoved, so this 300 is not remembered as the
    // user's choice. That is why, after narrowing to 700, the tree stays at 226 when the window is
    // widened again.
    split->setSizes({300, 1000 - 1 - 300});
    ASSERT_EQ(controller.splitLeftWidth(), 300);
    resizeSplitTo(1200);
    EXPECT_EQ(controller.splitLeftWidth(), 300);
    EXPECT_EQ(controller.splitRightWidth(), 899);
    resizeSplitTo(700);
    EXPECT_EQ(controller.splitLeftWidth(), 226);
    EXPECT_EQ(controller.splitRightWidth(), 473);
    resizeSplitTo(1000);
    EXPECT_EQ(controller.splitLeftWidth(), 226) << "the grid takes the new width";

    // A width the user sets by the divider is remembered: a window narrowed
    // and widened again gives it back to the tree.
    split->setSizes({320, 1000 - 1 - 320});
    // Sent by hand, as setSizes does not send it; this is what stores 320 as the user's width.
    emit split->splitterMoved(320, 1);
    EXPECT_EQ(FUserDefaults::Standard().GetDouble(kDefault_splitLeftWidthInMainWindow), 320.0);
    // The tree shrinks to 226 here, but that must not replace the remembered 320, or the next
    // widening would have nothing to go back to.
    resizeSplitTo(700);
    EXPECT_EQ(controller.splitLeftWidth(), 226);
    resizeSplitTo(1000);
    EXPECT_EQ(controller.splitLeftWidth(), 320) << "the user's width again";
    resizeSplitTo(1200);
    EXPECT_EQ(controller.splitLeftWidth(), 320) << "and no wider";
    resizeSplitTo(1000);

    // The divider dragged far to either side stops at the least widths.
    QSplitterHandle* handle = split->handle(1);
    // Positions are given relative to the divider, so its place is subtracted from the target:
    // with the divider at 320, a target of 10 becomes 310 to the left of the grip point. The move
    // event is built by hand to carry the held left button, without which the splitter's handle
    // ignores it.
    const auto drag = [&](int toX) {
        const QPoint start(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start.x() + toX - handle->x(), start.y()),
                         handle->mapToGlobal(QPointF(start.x() + toX - handle->x(), start.y())), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(start.x() + toX - handle->x(), start.y()));
        QApplication::processEvents();
    };
    drag(10);
    // Dragging stops at 170 for the tree, while narrowing the window may take it below that, as
    // the case with 400 shows.
    EXPECT_EQ(controller.splitLeftWidth(), 170);
    drag(990);
    // The other stop comes from the grid's least width: 1000 - 1 - 473 = 526 for the tree.
    EXPECT_EQ(controller.splitLeftWidth(), 1000 - 1 - 473);
    EXPECT_EQ(controller.splitRightWidth(), 473);
    EXPECT_FALSE(controller.canCollapseSubview(split->widget(0)));
    EXPECT_FALSE(split->childrenCollapsible());
    EXPECT_FLOAT_EQ(controller.constrainMinCoordinate(0), 170.0f);
    // The upper limit is the given coordinate less 473, so 999 gives 526, the same place where the
    // drag to the right stopped.
    EXPECT_FLOAT_EQ(controller.constrainMaxCoordinate(1000 - 1), 1000 - 1 - 473.0f);
}
}
