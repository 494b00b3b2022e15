// The main window's commands on the selected images: locking, marking (also
// from the slide show), moving to the Trash and turning, with the grid's
// flags following the files.
#include <QAction>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "DefaultsKeys.h"
#include "FAsync.h"
#include "FICache.h"
#include "FIFile.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FQtText.h"
#include "FUnicodeStr.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "ManagerFactory.h"
#include "MainMenus.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "RawFileWrites.h"
#include "ReviewWindowController.h"
#include "Support/RecordingReviewWindowController.h"
#include "ThumbnailView.h"
#include "VbnPathAddition.h"
#include "Support/FileTestSupport.h"
#include "Support/FolderCameraTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "DebugCapture.h"
#include "TestFolders.h"

namespace
{
using lvtest::K7RFixtureGenerator;
using lvtest::K7RRecipe;

// Copies the URL string code unit by code unit, because the request's m_usURL is an FUnicodeStr
// and the converter yields a char16_t string.
FUnicodeStr CmdTestURL(const std::string& path)
{
    FUnicodeStr out;
    for (char16_t c : convertPathToBrenikURLString(std::string_view(path)))
        out.Append(c);
    return out;
}

// "MARKBITS" of a raw file as a fresh manager reads it; -1 when unreadable.
int CmdMarkBitsOf(const std::string& path)
{
    // A manager made just for this read, so the result comes from the file and not from what the
    // controller's own manager holds.
    FIPManager* manager = FIPManager::Create();
    int value = -1;
    {
        // The inner scope ends the request, and the properties it points to, before the manager is
        // destroyed below.
        FIPManagerRequest request;
        request.m_usURL = CmdTestURL(path);
        request.m_eType = FIPManagerRequest::kRequestProperties;
        RawFileWrites::RunRequest(*manager, request);
        // A request that does not end in kStateDone, or ends without properties, leaves value at
        // -1. The tests expect 0, 1 or -1, so the 99 passed to GetIntPropValue can never pass for
        // a real mark.
        if (request.m_Async.m_eState.load() == FAsync::kStateDone && request.m_pImageProps != nullptr)
            value = static_cast<int>(request.m_pImageProps->GetIntPropValue(FUnicodeStr("MARKBITS"), 99));
    }
    FIPManager::Destroy(manager);
    return value;
}

// Locked on disk: no write bit left.
bool CmdLockedOnDisk(const std::string& path)
{
    struct stat info{};
    // 0222 covers the write bits of owner, group and others: 0444 & 0222 is 0 and counts as
    // locked, while 0644 & 0222 is 0200 and does not. A file that cannot be stat'ed gives false as
    // well, so a false result alone does not prove that the file is there.
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

// A menu item as the menu bar makes it: titled with the localized `key`.
std::unique_ptr<QAction> CmdMenuItem(const char* key)
{
    // The title matters: the lock and mark commands tell their menu items apart by it. The action
    // has no parent, so the unique_ptr is its sole owner and must outlive the calls it is passed
    // to.
    return std::make_unique<QAction>(FQtText::Localized(key));
}

// Runs a real controller against files in a temporary folder. The helpers write files, show the
// folder in the grid and select by path, so that a test can compare the state on disk with the
// grid's flags.
class ImageCommandsTest : public lvtest::MainWindowTest
{
protected:
    // Clears the state that outlasts a test, then hands over to the base class. The loop relies on
    // RemoveEntry moving m_pFirst on; it ends when the list has no first entry.
    void TearDown() override
    {
        // The camera list and the cache live for the process: emptied here.
        if (FImageFileList* list = MainWindowController::_cameraImageList)
            while (list->m_pFirst != nullptr)
                list->RemoveEntry(list->m_pFirst);
        // The old limit is read before it is set to 0, so that the cache shared by the process is
        // emptied and still has its former size for the next test.
        FICache* cache = FICache::Create();
        const unsigned limit = cache->GetCacheMaxSize();
        cache->SetCacheMaxSize(0);
        cache->SetCacheMaxSize(limit);
        // nullopt removes the value, so the next test does not start with the path of a folder
        // that goes away with this fixture.
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        lvtest::AttribCameraStorage::Flags().clear();
        MainWindowTest::TearDown();
    }
    std::string Path(const std::string& name) const { return m_folder / name; }
    // Returns the full path, which is also the string the grid finds its items by, so tests can
    // hand it straight to Select and Item.
    std::string Jpeg(const std::string& name, int width = 32, int height = 24)
    {
        const std::string path = Path(name);
        lvtest::WriteFileBytes(path, lvtest::EncodeDirect(lvtest::GradientRGB(width, height), width, height, 3,
                                                          2 /* JCS_RGB */, 85));
        return path;
    }
    // The basic recipe gives a file whose MARKBITS read 0, as the check on the hidden file in the
    // slide show test confirms. A 1 read later therefore comes from a command.
    std::string Raw(const std::string& name)
    {
        const std::string path = Path(name);
        K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), path);
        return path;
    }
    // The preference has to be set first, because MakeSelectFolderImageArray takes no path. The
    // grid is complete only after FinishFolderRead. A failed ASSERT returns from this helper
    // alone; the calling test goes on.
    void ShowFolder(MainWindowController& controller)
    {
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(m_folder.Path())));
        controller.MakeSelectFolderImageArray();
        ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    }
    static void Select(MainWindowController& controller, const std::vector<std::string>& paths)
    {
        controller.rebuildSelIndexesFromPaths(paths);
        // Paths that the grid does not show would leave the selection short, so comparing the
        // counts catches a wrong setup before the command under test runs.
        ASSERT_EQ(controller.selectedFiles().size(), paths.size());
    }
    static std::vector<std::string> Shown(const MainWindowController& controller)
    {
        std::vector<std::string> paths;
        // A grid without an array gives an empty list, the same as a grid with no items.
        if (const auto shown = controller.mThumbnailView->mViewArray())
            for (const auto& item : *shown)
                paths.push_back(item->mFilePath());
        // Sorted so that comparisons do not depend on the grid's own order; expected lists must be
        // in ascending path order.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // Tests dereference the result directly, so they must ask for a path that the grid shows at
    // that moment.
    static ThumbnailView::Item Item(const MainWindowController& controller, const std::string& path)
    {
        return controller.mThumbnailView->findThumbnailItem(path);
    }

    // Destroyed after TearDown and after the controllers local to a test body, so the files exist
    // for as long as a window may use them.
    lvtest::TempFolder m_folder;
};

// --- Lock ---

TEST_F(ImageCommandsTest, TheLockButtonLocksAMixedSelectionThenUnlocksIt)
{
    const std::string a = Jpeg("a.jpg");
    const std::string b = Jpeg("b.jpg");
    const std::string c = Jpeg("c.jpg");
    // Made read-only before the folder is read, so the grid starts with c locked and a and b
    // unlocked.
    ASSERT_EQ(chmod(c.c_str(), 0444), 0);
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    Select(controller, {a, b, c});
    lvtest::NotificationRecorder status(kNote_ImageStatusIsUpdated);

    // QAbstractButton::click does nothing on a disabled button, so the button is enabled by hand
    // to make sure the click reaches the command.
    controller.mLockButton->setEnabled(true);
    // With a mix of locked and unlocked files the button locks: c stays as it is, a and b follow.
    controller.mLockButton->click();
    for (const std::string& path : {a, b, c})
    {
        EXPECT_TRUE(CmdLockedOnDisk(path)) << path;
        EXPECT_TRUE(Item(controller, path)->mIsLock()) << path;
    }
    // One notification for the whole command, not one for each of the three files.
    ASSERT_EQ(status.Seen().size(), 1u);
    EXPECT_EQ(status.Seen()[0].object.Sender(), &controller);
    EXPECT_FALSE(controller.mTrashButton->isEnabled()) << "nothing unlocked to remove";

    // Now all three are locked, so the same button takes the other direction and also unlocks c,
    // which was locked before the test began.
    controller.mLockButton->click();
    for (const std::string& path : {a, b, c})
    {
        EXPECT_FALSE(CmdLockedOnDisk(path)) << path;
        EXPECT_FALSE(Item(controller, path)->mIsLock()) << path;
    }
    EXPECT_EQ(status.Seen().size(), 2u);
    EXPECT_TRUE(controller.mTrashButton->isEnabled());
}

// A selection whose items the grid no longer shows selects nothing: the
// lock changes no file and the trash is not offered.
TEST_F(ImageCommandsTest, ASelectionOfItemsNoLongerShownOffersNoTrash)
{
    // Keeps the grid from being empty once b has been taken out.
    Jpeg("a.jpg");
    const std::string b = Jpeg("b.jpg");
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    Select(controller, {b});
    // Removed after it was selected, so the selection was valid when made and has lost its item by
    // the time the lock button is clicked.
    controller.mThumbnailView->removeThumbnailObject(Item(controller, b));

    controller.mLockButton->setEnabled(true);
    controller.mLockButton->click();
    EXPECT_FALSE(CmdLockedOnDisk(b));
    EXPECT_FALSE(controller.mTrashButton->isEnabled());
}

// Runs setLock with a series of senders on one file. The sender alone decides the direction here,
// not the file's present state as with the lock button.
TEST_F(ImageCommandsTest, OnlyAMenuItemTitledLockLocks)
{
    const std::string a = Jpeg("a.jpg");
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    Select(controller, {a});

    const auto lock = CmdMenuItem("MainMenu_Lock");
    const auto unlock = CmdMenuItem("MainMenu_UnLock");
    const auto other = CmdMenuItem("MainMenu_Mark");
    // A push button that is not the controller's mLockButton, so it has to be treated like any
    // other sender.
    QPushButton button;
    struct Case
    {
        const char* what;
        QObject* sender;
        bool locks;
    };
    // Each sender that must not lock comes directly after a "Lock item" row. The file is locked at
    // that point, so an expected false shows that the call really unlocked it and did not merely
    // leave it alone.
    const Case cases[] = {
        {"Lock item", lock.get(), true},  {"Unlock item", unlock.get(), false}, {"Lock item again", lock.get(), true},
        {"another item", other.get(), false}, {"Lock item once more", lock.get(), true}, {"another button", &button, false},
        {"Lock item, last", lock.get(), true}, {"no sender", nullptr, false},
    };
    for (const Case& c : cases)
    {
        controller.setLock(c.sender);
        EXPECT_EQ(CmdLockedOnDisk(a), c.locks) << c.what;
        EXPECT_EQ(Item(controller, a)->mIsLock(), c.locks) << c.what;
    }
    // The menu bar's item reaches the command.
    ASSERT_TRUE(PerformMenuAction(controller, "setLock:", lock.get()));
    // The last table row left the file unlocked, so the lock seen here can only come from the
    // dispatched menu action.
    EXPECT_TRUE(CmdLockedOnDisk(a));
}

// Checks both directions: under a lock filter, a command that changes the lock also changes which
// files belong in the grid, so the item must leave it at once.
TEST_F(ImageCommandsTest, ALockFilterRebuildsTheFolderContents)
{
    const std::string a = Jpeg("a.jpg");
    const std::string b = Jpeg("b.jpg");
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    const auto lock = CmdMenuItem("MainMenu_Lock");

    // Unlocked only: a locked file leaves the grid.
    controller.showUnlockedImages(nullptr);
    // Selected after the filter is set, because the filter rebuilds the grid's contents.
    Select(controller, {a});
    controller.setLock(lock.get());
    EXPECT_EQ(Shown(controller), std::vector<std::string>{b});

    // Locked only: an unlocked file leaves it.
    controller.showLockedImages(nullptr);
    ASSERT_EQ(Shown(controller), std::vector<std::string>{a});
    Select(controller, {a});
    // Created after the filter change and the selection, so it counts the notification of the
    // unlock alone.
    lvtest::NotificationRecorder status(kNote_ImageStatusIsUpdated);
    // A null sender unlocks. File a then no longer fits the locked filter, and b never did, so the
    // grid ends up empty.
    controller.setLock(nullptr);
    EXPECT_TRUE(Shown(controller).empty());
    EXPECT_EQ(status.Seen().size(), 1u);
}

// The grid's flag has to follow what the camera reports after the command, not what the user asked
// for.
TEST_F(ImageCommandsTest, ACameraThatRefusesTheLockLeavesTheItemUnlocked)
{
    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cam/cf/images";
    // mkdir makes one level at a time, so the folders are listed from the outermost inwards.
    for (const std::string& folder : {m_folder / "cam", m_folder / "cam/cf", images})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/a.k7r");
    lvtest::AttribCameraStorage::Flags() = {{"a.k7r", 0}};
    MainWindowController controller;
    controller.window();
    controller.setCameraForTesting(true, cameraClass.URL(m_folder / "cam"), true);
    controller.getCameraImageList();
    // Holds the shared array, so the item can still be inspected through it after the command.
    const auto shown = controller.mThumbnailView->mViewArray();
    ASSERT_TRUE(shown && shown->size() == 1u);
    controller.mThumbnailView->setSelIndexes({0});

    const auto lock = CmdMenuItem("MainMenu_Lock");
    controller.setLock(lock.get());
    EXPECT_FALSE((*shown)[0]->mIsLock()) << "the camera kept its file unlocked";
    EXPECT_FALSE(CmdLockedOnDisk(images + "/a.k7r"));
}

// Both a lock and a mark command trigger a rebuild when a filter depends on them, and that rebuild
// must use the source now on show, camera or folder.
TEST_F(ImageCommandsTest, AFilterRebuildKeepsTheCameraShown)
{
    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cam/cf/images";
    for (const std::string& folder : {m_folder / "cam", m_folder / "cam/cf", images})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/a.k7r");
    Jpeg("folder.jpg");
    MainWindowController controller;
    controller.window();
    // The folder is shown first, so the current-directory preference names a folder with an image
    // of its own. A rebuild from the wrong source would then bring folder.jpg into the grid
    // instead of failing unnoticed.
    ShowFolder(controller);
    const std::u16string camera = cameraClass.URL(m_folder / "cam");
    controller.setCameraForTesting(true, camera, true);
    controller.getCameraImageList();
    controller.showUnlockedImages(nullptr);
    controller.mThumbnailView->setSelIndexes({0});

    // Locking and unmarking under filters that follow them read the camera
    // again; the grid never turns to the folder under the camera's bar.
    const auto lock = CmdMenuItem("MainMenu_Lock");
    controller.setLock(lock.get());
    controller.showUnmarkedImages(nullptr);
    // Selected again because the filter change has rebuilt the contents, and setMark needs a
    // selection to work on.
    controller.mThumbnailView->setSelIndexes({0});
    controller.setMark(nullptr);
    EXPECT_TRUE(controller.isTargetViewCamera());
    const auto shown = controller.mThumbnailView->mViewArray();
    ASSERT_TRUE(shown && shown->size() == 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the item's
    // URL begins with the camera's URL.
    EXPECT_EQ(shown->front()->mFileUrlStr().rfind(camera, 0), 0u);
}

// --- Mark ---

TEST_F(ImageCommandsTest, TheMarkButtonMarksTheRawFileOnlyThenUnmarks)
{
    const std::string raw = Raw("a.k7r");
    const std::string jpeg = Jpeg("b.jpg");
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    // The selection mixes both kinds on purpose: the JPEG file's failure must not stop the raw
    // file from being marked.
    Select(controller, {raw, jpeg});
    lvtest::NotificationRecorder status(kNote_ImageStatusIsUpdated);
    lvtest::DebugCapture debug;

    controller.mMarkButton->setEnabled(true);
    controller.mMarkButton->click();
    EXPECT_EQ(CmdMarkBitsOf(raw), 1);
    EXPECT_TRUE(Item(controller, raw)->mIsMark());
    EXPECT_FALSE(Item(controller, jpeg)->mIsMark());
    // Exactly one failure line: the raw file's write logs none, the JPEG file's logs one.
    EXPECT_EQ(debug.LinesStartingWith("FImageFileListEntry::MarkImage: IPManager returned ").size(), 1u)
        << "the JPEG file's write failed";
    ASSERT_EQ(status.Seen().size(), 1u);
    EXPECT_EQ(status.Seen()[0].object.Sender(), &controller);
    // Every selected raw file is marked: the button now unmarks.
    EXPECT_TRUE(controller.isAllK7RThumbMarked());
    // The JPEG file is still unmarked, yet the button unmarks. Its direction depends on the
    // selected raw files only, otherwise a mixed selection could never be unmarked.
    controller.mMarkButton->click();
    EXPECT_EQ(CmdMarkBitsOf(raw), 0);
    EXPECT_FALSE(Item(controller, raw)->mIsMark());

    // A menu item titled "Mark" marks, any other sender unmarks.
    const auto mark = CmdMenuItem("MainMenu_Mark");
    ASSERT_TRUE(PerformMenuAction(controller, "setMark:", mark.get()));
    EXPECT_EQ(CmdMarkBitsOf(raw), 1);
    controller.setMark(nullptr);
    EXPECT_EQ(CmdMarkBitsOf(raw), 0);
}

TEST_F(ImageCommandsTest, ALockedRawFileIsMarkedAndLockedAgainAlsoWhenTheWriteFails)
{
    const std::string good = Raw("a.k7r");
    const std::string cut = Raw("b.k7r");
    // Both files are locked before the folder is read, so the grid's items start out with their
    // lock flags set.
    for (const std::string& path : {good, cut})
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    ASSERT_TRUE(Item(controller, good) && Item(controller, cut));
    ASSERT_TRUE(Item(controller, good)->mIsLock());
    // The second file loses all but the start of its header after the grid
    // read it.
    ASSERT_EQ(truncate(cut.c_str(), 32), 0);
    // The grid read cut while it was whole, so its item is still there to be selected and the
    // failure comes from the write.
    Select(controller, {good, cut});

    lvtest::DebugCapture debug;
    const auto mark = CmdMenuItem("MainMenu_Mark");
    controller.setMark(mark.get());
    EXPECT_EQ(CmdMarkBitsOf(good), 1);
    EXPECT_TRUE(Item(controller, good)->mIsMark());
    EXPECT_FALSE(Item(controller, cut)->mIsMark());
    EXPECT_EQ(debug.LinesStartingWith("FImageFileListEntry::MarkImage: IPManager returned ").size(), 1u);
    // The lock must stand on disk and in the grid for both files, after the write that worked as
    // well as after the one that failed.
    for (const std::string& path : {good, cut})
    {
        EXPECT_TRUE(CmdLockedOnDisk(path)) << path;
        EXPECT_TRUE(Item(controller, path)->mIsLock()) << path;
    }
}

// A mark must not wait for, or fail because of, a request the main manager is already serving. The
// factory is replaced so that the test can count the managers made and see which one was used.
TEST_F(ImageCommandsTest, AMarkLandsThroughAPrivateManagerWhileTheMainOneIsBusy)
{
    const std::string raw = Raw("a.k7r");
    // The main manager is a fake that holds a request; the next is real.
    int made = 0;
    // made++ == 0 holds for the first call alone, which gives the controller its fake; later calls
    // return real managers. The lambda refers to the local made, so the previous factory has to be
    // put back before this test returns.
    const auto previous = MainManagerFactory::SetFactory(
        {[&made]() -> FIPManager* { return made++ == 0 ? static_cast<FIPManager*>(new FakeManager) : FIPManager::Create(); },
         [](FIPManager*& manager) {
             // The fake came from new and needs delete; the real ones came from FIPManager::Create
             // and go back through Destroy. Mixing the two would release a manager the wrong way.
             if (dynamic_cast<FakeManager*>(manager) != nullptr)
             {
                 delete manager;
                 manager = nullptr;
             }
             else
                 FIPManager::Destroy(manager);
         },
         {}});
    {
        // The scope ends the controller while this factory is still set, so its managers are
        // released by the function that matches how they were made.
        MainWindowController controller;
        controller.window();
        auto* fake = dynamic_cast<FakeManager*>(controller.mainManager());
        ASSERT_NE(fake, nullptr);
        // The grid is filled by hand instead of through ShowFolder, so no folder read depends on
        // the fake manager.
        auto items = std::make_shared<ThumbnailView::ItemArray>();
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath(raw);
        item->setFileName(u"a.k7r");
        item->setFileURl(convertPathToBrenikURLString(std::string_view(raw)));
        items->push_back(item);
        controller.mThumbnailView->SetThumbnailArray(items);
        controller.mThumbnailView->setSelIndexes({0});
        // Stays alive until Finish is called below, because the fake keeps the request in hand
        // until then.
        FIPManagerRequest holding;
        fake->Request(&holding);
        ASSERT_TRUE(fake->IsBusy());

        const auto mark = CmdMenuItem("MainMenu_Mark");
        controller.setMark(mark.get());
        EXPECT_TRUE(item->mIsMark());
        // The single served request is the holding one from above; the mark did not add a second.
        EXPECT_EQ(fake->Served().size(), 1u) << "the busy manager was not asked";
        // One call for the controller's fake and one for the private manager that wrote the mark.
        EXPECT_EQ(made, 2);
        fake->Finish();
    }
    MainManagerFactory::SetFactory(previous);
    EXPECT_EQ(CmdMarkBitsOf(raw), 1);
}

// --- Marking from the slide show ---

TEST_F(ImageCommandsTest, TheSlideShowTogglesTheMarkOfTheFileItNames)
{
    const std::string raw = Raw("a.k7r");
    const std::string jpeg = Jpeg("b.jpg");
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    lvtest::NotificationRecorder done(kNote_VBN_DIDSET_MARK_FROM_MAINWINDOW);
    // Posts what a slide show would, with the path in the decoded form that
    // FPlatformPath::DecodeName gives. Delivery is synchronous, since the answer is checked right
    // after the call.
    const auto fromSlideShow = [](const std::string& path, int index) {
        FNotificationCenter::Default().Post(kNote_VBN_SET_MARK_FROM_SLIDESHOW, nullptr,
                                            {{kInfo_filepathStr, FPlatformPath::DecodeName(path)},
                                             {kInfo_indexNumber, std::int64_t(index)}});
    };

    struct Case
    {
        const char* what;
        std::string path;
        int index;
        int markBits;
        const char16_t* state;
    };
    // The rows build on one another: the first turns the raw file's mark on, the second turns it
    // off again. Index 7 lies beyond the two items shown. The JPEG row expects "OFF" because its
    // mark cannot be written, and its -1 skips the read from disk.
    const Case cases[] = {
        // The index names the JPEG file (or nothing): the path decides.
        {"raw file, wrong index", raw, 1, 1, u"ON"},
        {"raw file again", raw, 7, 0, u"OFF"},
        {"JPEG file", jpeg, 0, -1, u"OFF"},
    };
    for (const Case& c : cases)
    {
        // Counted before the post, so the check asks for exactly one new answer in each row.
        const std::size_t before = done.Seen().size();
        fromSlideShow(c.path, c.index);
        ASSERT_EQ(done.Seen().size(), before + 1) << c.what;
        const FNotification& n = done.Seen().back();
        EXPECT_EQ(n.object.Sender(), &controller) << c.what;
        EXPECT_EQ(n.Text(kInfo_markState), c.state) << c.what;
        EXPECT_EQ(n.Text(kInfo_filePath), FPlatformPath::DecodeName(c.path)) << c.what;
        EXPECT_EQ(Item(controller, c.path)->mIsMark(), std::u16string(c.state) == u"ON") << c.what;
        if (c.markBits >= 0)
        {
            EXPECT_EQ(CmdMarkBitsOf(c.path), c.markBits) << c.what;
        }
    }

    // A file the grid does not show: nothing written, nothing posted.
    const std::string hidden = m_folder / "hidden.k7r";
    // Written after the folder was read, so the file exists on disk while the grid has no item for
    // it.
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), hidden);
    fromSlideShow(hidden, 0);
    fromSlideShow("", 0);
    // Still the three answers from the table; neither the hidden file nor the empty path added
    // one.
    EXPECT_EQ(done.Seen().size(), 3u);
    EXPECT_EQ(CmdMarkBitsOf(hidden), 0);
    EXPECT_FALSE(Item(controller, raw)->mIsMark());
}

// --- Trash ---

std::string CmdTrashFiles()
{
    // Trashed files lie in "files", and their .trashinfo records in the sibling folder "info", as
    // the freedesktop.org trash layout has it.
    return FPlatformFolders::Data() + "/Trash/files";
}

TEST_F(ImageCommandsTest, RemoveMovesTheUnlockedFilesToTheTrashAndKeepsTheLockedOneSelected)
{
    const std::string a = Jpeg("a.jpg");
    const std::string b = Jpeg("b.jpg");
    const std::string c = Jpeg("c.jpg");
    // Locks the middle file, so the removal has to skip an entry between two that go.
    ASSERT_EQ(chmod(b.c_str(), 0444), 0);
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    Select(controller, {a, b, c});
    // No answer is set here. The removals below show that the responder then picks the first
    // button, "Remove".
    lvtest::AlertResponder alerts;
    lvtest::NotificationRecorder deleted(kNote_ImageDeleteNc);

    controller.mTrashButton->setEnabled(true);
    controller.mTrashButton->click();
    const auto seen = alerts.Alerts();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].sheet);
    EXPECT_EQ(seen[0].request.window, controller.mWindow);
    EXPECT_EQ(seen[0].request.style, FAlert::kWarningStyle);
    // A selection that contains a locked file gets this two-line text; the next test, with no
    // locked file, gets "RemoveMessage".
    EXPECT_EQ(seen[0].request.informative,
              FLocalizedString::Get("DeleteFirstLineText3") + u"\n" + FLocalizedString::Get("DeleteSecondLineText3"));
    EXPECT_EQ(seen[0].request.buttons,
              (std::vector<std::u16string>{FLocalizedString::Get("Remove"), FLocalizedString::Get("Cancel")}));

    EXPECT_FALSE(lvtest::Exists(a));
    EXPECT_FALSE(lvtest::Exists(c));
    EXPECT_TRUE(lvtest::Exists(b));
    for (const char* name : {"a.jpg", "c.jpg"})
    {
        EXPECT_TRUE(lvtest::Exists(CmdTrashFiles() + "/" + name)) << name;
        // The record has to exist as well as the moved file, since it holds what is needed to
        // restore the file to its old place.
        EXPECT_TRUE(lvtest::Exists(FPlatformFolders::Data() + "/Trash/info/" + name + ".trashinfo")) << name;
    }
    EXPECT_EQ(Shown(controller), std::vector<std::string>{b});
    EXPECT_EQ(controller.selectedFiles(), std::vector<std::string>{b});
    // One notification covers both removed files.
    EXPECT_EQ(deleted.Seen().size(), 1u);
}

TEST_F(ImageCommandsTest, CancelChangesNothingAndAFailedTrashShowsTheFailure)
{
    const std::string a = Jpeg("a.jpg");
    const std::string b = Jpeg("b.jpg");
    MainWindowController controller;
    controller.window();
    ShowFolder(controller);
    Select(controller, {a});
    lvtest::AlertResponder alerts;
    lvtest::NotificationRecorder deleted(kNote_ImageDeleteNc);

    // The buttons count up from kFirstButton, so adding 1 picks the second one, "Cancel".
    alerts.Answer(FAlert::kFirstButton + 1);
    PerformMenuAction(controller, "moveToTrash:", nullptr);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.informative, FLocalizedString::Get("RemoveMessage"));
    EXPECT_TRUE(lvtest::Exists(a));
    EXPECT_EQ(Shown(controller), (std::vector<std::string>{a, b}));
    EXPECT_EQ(controller.selectedFiles(), std::vector<std::string>{a});
    EXPECT_TRUE(deleted.Seen().empty());

    // The Trash refuses: the failure is shown and the grid keeps the file.
    alerts.Clear();
    // Returns EIO for the recycle operation and 0, meaning no fault, for any other. The fault
    // stays in force until the end of the test.
    FPlatformFileOps::ScopedFaultForTesting fault([](FPlatformFileOps::Operation op, const std::string&) {
        return op == FPlatformFileOps::Operation::kRecycle ? EIO : 0;
    });
    controller.moveToTrash(nullptr);
    const auto seen = alerts.Alerts();
    // The first alert is the question, the second the report of the failure. The report is not a
    // sheet and offers just "OK".
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].sheet);
    EXPECT_EQ(seen[1].request.style, FAlert::kWarningStyle);
    EXPECT_EQ(seen[1].request.informative, FLocalizedString::Get("RemoveNGText"));
    EXPECT_EQ(seen[1].request.buttons, std::vector<std::u16string>{FLocalizedString::Get("OK")});
    EXPECT_TRUE(lvtest::Exists(a));
    EXPECT_EQ(Shown(controller), (std::vector<std::string>{a, b}));
    EXPECT_EQ(controller.selectedFiles(), std::vector<std::string>{a});

    // Nothing selected: no question.
    controller.mThumbnailView->setSelIndexes({});
    controller.moveToTrash(nullptr);
    // Still the two alerts from before, so an empty selection ends the command before it asks.
    EXPECT_EQ(alerts.Count(), 2u);
}

TEST_F(ImageCommandsTest, CameraImagesGoThroughTheCameraListWhateverTheGridsLock)
{
    lvtest::CameraStandIn cameraClass;
    const std::string images = m_folder / "cam/cf/images";
    for (const std::string& folder : {m_folder / "cam", m_folder / "cam/cf", images})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/a.k7r");
    K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), images + "/b.k7r");
    // The camera's own flags decide here: a.k7r may be deleted, b.k7r is read-only.
    lvtest::AttribCameraStorage::Flags() = {{"a.k7r", 0}, {"b.k7r", FIFile::kAttribReadOnly}};
    MainWindowController controller;
    controller.window();
    const std::u16string camera = cameraClass.URL(m_folder / "cam");
    controller.setCameraForTesting(true, camera, true);
    controller.getCameraImageList();
    ASSERT_EQ(controller.mThumbnailView->mViewArray()->size(), 2u);
    controller.mThumbnailView->setSelIndexes({0, 1});
    // The grid's flag does not keep an unlocked camera file.
    for (const auto& item : *controller.mThumbnailView->mViewArray())
        item->SetLock(true);
    // The grid now calls both items locked, while the camera calls only b.k7r so. A command that
    // went by the grid would delete nothing, and the checks on a.k7r below would fail.
    lvtest::AlertResponder alerts;

    controller.moveToTrash(nullptr);
    ASSERT_EQ(alerts.Count(), 1u);
    // The camera list is static and shared by the process; the fixture's TearDown empties it.
    FImageFileList& list = *MainWindowController::_cameraImageList;
    // Builds the URL under which the list knows a file: the camera's URL, the image folder, then
    // the name.
    const auto url = [&](const char* name) {
        FUnicodeStr text;
        for (char16_t c : camera + u"/cf/images/")
            text.Append(c);
        text += name;
        return text;
    };
    // The file must go from the list and from the disk alike; for b.k7r both must stay.
    EXPECT_EQ(list.FindByURL(url("a.k7r")), nullptr);
    EXPECT_FALSE(lvtest::Exists(images + "/a.k7r"));
    EXPECT_NE(list.FindByURL(url("b.k7r")), nullptr) << "a locked camera file stays";
    EXPECT_TRUE(lvtest::Exists(images + "/b.k7r"));
    EXPECT_TRUE(controller.isTargetViewCamera()) << "the camera stays shown";
    ASSERT_EQ(controller.mThumbnailView->mViewArray()->size(), 1u);
    EXPECT_EQ(controller.mThumbnailView->mViewArray()->front()->mFilename(), u"b.k7r");
}

// --- Turning ---

// Records the turning hooks, which the main manager's operations fill.
class TurnRecordingController : public MainWindowController
{
public:
    // Names are appended in call order, so comparing the whole vector checks the sequence and also
    // that no other hook ran.
    std::vector<std::string> calls;
    bool rotateAllowed = true;

    // Notes the direction, 1 for right and 0 for left, and returns false. No file is touched,
    // which is why the fixture can use paths that do not exist.
    bool rotateImageByIPManager(int direction) override
    {
        calls.push_back("rotateImageByIPManager " + std::to_string(direction));
        return false;
    }
    void updateK7RThumbnailImage() override { calls.push_back("updateK7RThumbnailImage"); }
    // Stands for the controller's check whether turning is possible now; a test sets rotateAllowed
    // to false to play the blocked state.
    bool enableRotate() override { return rotateAllowed; }
    void refreshImageInfoPanel() override { calls.push_back("refreshImageInfoPanel"); }
};

// Puts one raw and one JPEG item in the grid and opens three recording review windows, two on the
// raw file and one on the JPEG file, so a test can see which windows a turn reaches.
class ImageTurnTest : public lvtest::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        controller.window();
        auto items = std::make_shared<ThumbnailView::ItemArray>();
        // The order fixes the indexes the tests select by: 0 is the raw file, 1 the JPEG file.
        for (const char* path : {"/pictures/a.K7R", "/pictures/b.jpg"})
        {
            auto item = std::make_shared<NSThumbnailItem>();
            item->SetPath(path);
            items->push_back(item);
        }
        controller.mThumbnailView->SetThumbnailArray(items);
        for (lvtest::RecordingReviewWindowController* review : {&showingA, &showingB, &senderA})
            review->showWindow();
        showingA.setShowingFilePath("/pictures/a.K7R");
        senderA.setShowingFilePath("/pictures/a.K7R");
        showingB.setShowingFilePath("/pictures/b.jpg");
    }
    // Clears the controller's list and those of all three windows, so each step compares only its
    // own calls.
    void ClearCalls()
    {
        controller.calls.clear();
        for (lvtest::RecordingReviewWindowController* review : {&showingA, &showingB, &senderA})
            review->clearCalls();
    }

    // Declared before the controller, so it is constructed first and destroyed last, and the fake
    // managers are in place for the controller's whole life.
    lvtest::FakeManagers managers;
    TurnRecordingController controller;
    lvtest::RecordingReviewWindowController showingA;
    lvtest::RecordingReviewWindowController showingB;
    lvtest::RecordingReviewWindowController senderA;
};

TEST_F(ImageTurnTest, TheButtonsAndMenusTurnTheSelectionAndTheOtherReviewWindows)
{
    controller.mThumbnailView->setSelIndexes({0});
    using Calls = std::vector<std::string>;

    controller.mRotaRightButton->setEnabled(true);
    controller.mRotaRightButton->click();
    // The info panel is refreshed after the turn, even though the recorded turn returned false.
    EXPECT_EQ(controller.calls, (Calls{"rotateImageByIPManager 1", "refreshImageInfoPanel"}));
    EXPECT_EQ(showingA.calls(), Calls{"rotateRightReviewOnly"});
    // A turn that starts in the main window has no sending review window, so senderA turns like
    // any other window showing the file.
    EXPECT_EQ(senderA.calls(), Calls{"rotateRightReviewOnly"});
    EXPECT_TRUE(showingB.calls().empty());

    ClearCalls();
    const auto left = CmdMenuItem("MainMenu_RotateLeft");
    ASSERT_TRUE(PerformMenuAction(controller, "rotateLeft:", left.get()));
    EXPECT_EQ(controller.calls, (Calls{"rotateImageByIPManager 0", "refreshImageInfoPanel"}));
    EXPECT_EQ(showingA.calls(), Calls{"rotateLeftReviewOnly"});
    EXPECT_TRUE(showingB.calls().empty());

    // While thumbnails are made nothing turns, not even a review window.
    ClearCalls();
    // The handler is tried both by a direct call and by a click, as the block has to hold in the
    // command itself and not just through a disabled button.
    controller.rotateAllowed = false;
    controller.rotateRight(controller.mRotaRightButton);
    controller.mRotaLeftButton->setEnabled(true);
    controller.mRotaLeftButton->click();
    EXPECT_TRUE(controller.calls.empty());
    EXPECT_TRUE(showingA.calls().empty());
}

TEST_F(ImageTurnTest, OnlyOtherReviewWindowsShowingThePathTurn)
{
    using Calls = std::vector<std::string>;
    // The last argument is the window where the turn began. It is left out, since turning it here
    // would turn it a second time.
    controller.reviewWindows().rotateReviewIfShowing({"/pictures/a.K7R"}, true, &senderA);
    EXPECT_EQ(showingA.calls(), Calls{"rotateRightReviewOnly"});
    EXPECT_TRUE(senderA.calls().empty()) << "the sender turned itself";
    EXPECT_TRUE(showingB.calls().empty());

    ClearCalls();
    // Both paths are given and showingB shows one of them, yet it stays still because it is the
    // sender. The two windows on the raw file turn left.
    controller.reviewWindows().rotateReviewIfShowing({"/pictures/b.jpg", "/pictures/a.K7R"}, false, &showingB);
    EXPECT_EQ(showingA.calls(), Calls{"rotateLeftReviewOnly"});
    EXPECT_EQ(senderA.calls(), Calls{"rotateLeftReviewOnly"});
    EXPECT_TRUE(showingB.calls().empty());
    EXPECT_TRUE(controller.calls.empty()) << "files are not touched";
}

TEST_F(ImageTurnTest, AReviewWindowsTurnTurnsAJpegFileOrRemakesARawThumbnail)
{
    using Calls = std::vector<std::string>;
    struct Case
    {
        const char* what;
        std::vector<int> selection;
        bool clockwise;
        Calls expected;
    };
    // The first selected index decides: {0, 1} starts with the raw file and remakes its thumbnail,
    // {1, 0} starts with the JPEG file and turns it. For a raw file the direction makes no
    // difference to the call. With nothing selected no hook runs.
    const Case cases[] = {
        {"raw file, right", {0}, true, {"updateK7RThumbnailImage"}},
        {"raw file, left", {0, 1}, false, {"updateK7RThumbnailImage"}},
        {"JPEG file, right", {1}, true, {"rotateImageByIPManager 1"}},
        {"JPEG file, left", {1, 0}, false, {"rotateImageByIPManager 0"}},
        {"nothing selected", {}, true, {}},
        {"nothing selected, left", {}, false, {}},
    };
    for (const Case& c : cases)
    {
        ClearCalls();
        controller.mThumbnailView->setSelIndexes(c.selection);
        if (c.clockwise)
            controller.rotateRightByReviewWindow();
        else
            controller.rotateLeftByReviewWindow();
        EXPECT_EQ(controller.calls, c.expected) << c.what;
        // The review window has already turned itself, so this path must not send a turn back to
        // the windows.
        EXPECT_TRUE(showingA.calls().empty() && senderA.calls().empty()) << c.what;
    }
}
}
