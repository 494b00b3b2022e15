// The camera status of the main window over the virtual camera: the battery
// and card words, the card sizes, the 1.5 s check that switches the grid to
// the camera and back, the camera's clock, deleting all unlocked images and
// the import commands.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CameraConnectionInfoDataSource.h"
#include "CameraView.h"
#include "DefaultsKeys.h"
#include "FAlert.h"
#include "FICache.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FSCCamera.h"
#include "FFileSpace.h"
#include "SCCamera.h"
#include "SCDiskPosix.h"
#include "ImportCameraWindowController.h"
#include "ImportOptionView.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "MainWindowController.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "ThumbnailView.h"
#include "TopInfoView.h"
#include "VirtualCamera.h"
#include "Support/FileTestSupport.h"
#include "Support/FolderPanelTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/RecordingImportCameraWindowController.h"
#include "Support/RecordingImportOptionViewOwner.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace
{
using lvtest::K7RFixtureGenerator;
using lvtest::K7RRecipe;

// The virtual camera's URL: its name escaped as one URL component.
const std::u16string kCamVirtualURL = u"camera://%003C%003C%003CVirtualCamera%003E%003E%003E";

// Builds a camera word of four bytes, lowest byte first, whatever the host's byte order. For
// example 250000 is 0x0003D090 and gives the bytes 90 D0 03 00.
std::string CamWord(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A controller that counts its camera grid builds and where they ran.
class CameraCountingController : public MainWindowController
{
public:
    int cameraBuilds = 0;
    std::thread::id builtOn;
    void getCameraImageList() override
    {
        ++cameraBuilds;
        // Kept so that a test can tell whether a rebuild asked for on another thread ran on the
        // main one.
        builtOn = std::this_thread::get_id();
        MainWindowController::getCameraImageList();
    }
};

// A private virtual camera folder ("VirtualCamera/" in a folder named by
// LUMIVANE_FAKE_CAMERA_DIR), a folder shown in the grid, the main queue on a
// manual clock, and the retry waits recorded instead of slept.
class CameraStatusTest : public lvtest::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The check asks the program's own camera class, whatever class an
        // earlier test of the process registered.
        FUnicodeStr rest;
        // A failed cast means that the camera scheme resolves to something other than FSCCamera,
        // or to nothing. All classes are then dropped and the disk and camera registered again,
        // because the tests need both kinds of path.
        if (dynamic_cast<FSCCamera*>(GetSCFromURL(FUnicodeStr("camera://").GetUnicodeString(), rest)) == nullptr)
        {
            FFileSpace::UnRegisterAllStorageClasses();
            RegisterStorageClassDisk();
            RegisterStorageClassCamera();
        }
        // Host("") is the VirtualCamera folder itself, which must exist before Attach, Card or
        // Images can put files into it.
        ASSERT_EQ(mkdir(Host("").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_folder / "shown").c_str(), 0755), 0);
        // Exactly one picture, so that a grid count of 1 means the folder wherever a test gives
        // the camera two images.
        lvtest::WriteFileBytes(m_folder / "shown/one.jpg",
                               lvtest::EncodeDirect(lvtest::GradientRGB(32, 24), 32, 24, 3, 2 /* JCS_RGB */, 85));
        Preferences::setPreferenceKey(kPref_CurrentDir,
                                      FDefaultsValue(FPlatformPath::DecodeName(m_folder / "shown")));
        // The retry loop would otherwise really wait 0.5 s each time. The replacement notes the
        // wait first and then calls the hook with the number of waits so far, so a hook can change
        // the camera's state in the middle of a retry. The function it replaces is kept for
        // TearDown.
        m_previousSleep = MainWindowController::SetCameraRetrySleepForTesting([this](double seconds) {
            m_sleeps.push_back(seconds);
            if (m_onSleep)
                m_onSleep(m_sleeps.size());
        });
    }
    void TearDown() override
    {
        // The installed lambda captures this fixture, so it has to be taken out before the fixture
        // is destroyed.
        MainWindowController::SetCameraRetrySleepForTesting(m_previousSleep);
        // The camera list is a static member and outlives the test's controller. Its entries are
        // removed from the front until none is left, so the next test does not meet images of a
        // deleted folder.
        if (FImageFileList* list = MainWindowController::_cameraImageList)
            while (list->m_pFirst != nullptr)
                list->RemoveEntry(list->m_pFirst);
        FICache* cache = FICache::Create();
        // Read before the limit is set to zero, because the cache is shared and must get its own
        // limit back.
        const unsigned limit = cache->GetCacheMaxSize();
        cache->SetCacheMaxSize(0);
        cache->SetCacheMaxSize(limit);
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        MainWindowTest::TearDown();
    }

    // The camera's paths keep their backslashes, which are ordinary characters in a POSIX file
    // name. "dev\CF" is therefore one file directly in VirtualCamera, and no "dev" folder is
    // needed.
    std::string Host(const std::string& name) const { return m_folder / ("VirtualCamera/" + name); }
    // The marker's presence alone makes the camera answer; the file is empty.
    void Attach() { ASSERT_TRUE(lvtest::WriteFile(Host(kVirtualCameraMarker), "")); }
    // Takes away the marker and nothing else. The card, battery and image files stay, so a later
    // Attach brings back the same camera.
    void Detach() { ASSERT_EQ(unlink(Host(kVirtualCameraMarker).c_str()), 0); }
    // Writes the eight bytes the card check reads: capacity first, then free space, both in KiB.
    void Card(std::uint32_t capacityKiB, std::uint32_t freeKiB)
    {
        ASSERT_TRUE(lvtest::WriteFile(Host("dev\\CF"), CamWord(capacityKiB) + CamWord(freeKiB)));
    }
    // Raw images on the card and their listing.
    void Images(const std::vector<std::string>& names)
    {
        std::string listing;
        for (const std::string& name : names)
        {
            // The image is stored under its backslash name, while the listing line below names it
            // with slashes.
            K7RFixtureGenerator::Write(K7RRecipe::SmallBasic(), Host("cf\\images\\" + name));
            listing += "/cf/images/" + name + "\tA\n";
        }
        // The asterisk is part of the file's real name. An empty list of names gives an empty
        // listing; image files from an earlier call stay on the disk but are no longer listed.
        ASSERT_TRUE(lvtest::WriteFile(Host("cf\\images\\*"), listing));
    }
    // Clearing the write bits is what makes an image count as locked. The mode is what matters
    // here, not whether this process could write the file.
    void Lock(const std::string& name) { ASSERT_EQ(chmod(Host("cf\\images\\" + name).c_str(), 0444), 0); }
    std::size_t GridCount(MainWindowController& controller)
    {
        const auto items = controller.mThumbnailView->mThumbnailArray();
        // A view without an array counts as an empty grid.
        return items ? items->size() : 0;
    }

    lvtest::TempFolder m_folder;
    // Must be declared after m_folder, whose path it takes while the members are being
    // initialised. Destruction runs the other way, so the variable is restored before the folder
    // goes.
    lvtest::ScopedEnv m_env{kFakeCameraFolderVariable, m_folder.Path().c_str()};
    lvtest::ManualClock m_clock;
    std::vector<double> m_sleeps;
    // Called within a retry wait with the count of waits including the current one; empty means
    // that nothing happens during the wait.
    std::function<void(std::size_t)> m_onSleep;
    std::function<void(double)> m_previousSleep;
};

TEST(CameraStatusValues, BatteryWordsAndCardSizes)
{
    // Single bits map to positions in the battery strip, whose frames are 9 pixels high: 0x40
    // gives 90, frame 10, and 0x80 or 0x08 gives 225, frame 25. Other words pass through
    // unchanged, even one that combines known bits: 0x30 is 0x10 and 0x20 together and gives 48,
    // not 216 or 180.
    const std::pair<std::uint32_t, int> battery[] = {{0, 0},      {0x80, 225}, {0x08, 225}, {0x10, 216},
                                                     {0x20, 180}, {0x40, 90},  {0x05, 5},   {0x30, 48}};
    for (const auto& [word, value] : battery)
        EXPECT_EQ(MainWindowController::BatteryValueOfWord(word), value) << std::hex << word;

    constexpr unsigned MiB = 1024;
    // Sizes come in as KiB and go out as a power of two in MB, at least 2 for a card that is
    // there. 250000 KiB is about 244 MB and gives 256. 1025 MB goes up to 2048, but 3000 MB goes
    // down to 2048, and 4096 begins at the midpoint 3072. The last row is the largest 32-bit
    // value, which must not overflow on its way to 4194304.
    const std::pair<unsigned, unsigned> cards[] = {
        {0, 0},           {1024, 2},          {2048, 2},          {250000, 256},       {1000 * MiB, 1024},
        {1025 * MiB, 2048}, {2047 * MiB, 2048}, {2048 * MiB, 2048}, {3000 * MiB, 2048}, {3072 * MiB, 4096},
        {3800 * MiB, 4096}, {30000 * MiB, 32768}, {4294967295u, 4194304}};
    for (const auto& [kilobytes, size] : cards)
        EXPECT_EQ(MainWindowController::determineCFCardSize(kilobytes), size) << kilobytes;
}

TEST_F(CameraStatusTest, ShortPseudoFilesGiveZeroWithoutHarm)
{
    Attach();
    MainWindowController controller;
    controller.window();
    // The battery and card checks read through the connected camera's URL, so the connection is
    // made first.
    ASSERT_TRUE(controller.checkCameraConnection());
    EXPECT_EQ(controller.cameraURL(), kCamVirtualURL);

    // No battery file: 0, nothing logged.
    EXPECT_EQ(controller.checkBattery(), 0);
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\Battery"), CamWord(0x40)));
    EXPECT_EQ(controller.checkBattery(), 90);
    // The explicit length keeps the zero byte in the string. The first byte alone would mean 90,
    // so a result of 0 shows that two bytes are not taken for a word.
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\Battery"), std::string("\x40\x00", 2)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(controller.checkBattery(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Read camera battery failed.\n"), std::string::npos);

    Card(250000, 1000);
    // The capacity is rounded to a card size, while the free space below stays in KiB as read.
    EXPECT_EQ(controller.checkCFCard(), 256u);
    EXPECT_TRUE(controller.isCFCardPresent());
    EXPECT_EQ(controller.cfStorageFree(), 1000u);
    // Six bytes: 0, and the card as it was.
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\CF"), CamWord(0) + std::string(2, '\0')));
    // The returned 0 reports a failed read and leaves the stored card alone. A caller must ask
    // isCFCardPresent to learn whether the card has gone.
    EXPECT_EQ(controller.checkCFCard(), 0u);
    EXPECT_TRUE(controller.isCFCardPresent());
    EXPECT_EQ(controller.cfCapacityMB(), 256u);
    EXPECT_EQ(controller.cfStorageFree(), 1000u);
    // Less free space is taken; a capacity of 0 takes the card away.
    Card(4096 * 1024, 77);
    EXPECT_EQ(controller.checkCFCard(), 4096u);
    Card(0, 5);
    EXPECT_EQ(controller.checkCFCard(), 0u);
    EXPECT_FALSE(controller.isCFCardPresent());
    // The read itself succeeded, so the free space is taken over although the capacity says that
    // there is no card.
    EXPECT_EQ(controller.cfStorageFree(), 5u);
}

TEST_F(CameraStatusTest, TheCheckSwitchesToACameraWithACardAndBack)
{
    // The card is there before the camera appears, so that the check that first finds the camera
    // also finds a card; this is what makes it switch the grid.
    Card(250000, 1000);
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\Battery"), CamWord(0x80)));
    Images({"IMG_0001.K7R", "IMG_0002.K7R"});
    CameraCountingController controller;
    controller.window();
    controller.MakeSelectFolderImageArray();
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    ASSERT_EQ(GridCount(controller), 1u);

    // Without the marker the check runs and finds nothing. This gives the state that the later
    // steps must change.
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    EXPECT_FALSE(controller.isCameraConnected());
    EXPECT_FALSE(controller._importButton->isEnabled());
    EXPECT_EQ(controller.cameraBuilds, 0);

    Attach();
    lvtest::NotificationRecorder clicks(kNote_kCameraViewClickedNotification);
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    ASSERT_TRUE(controller.isCameraConnected());
    EXPECT_EQ(controller.cameraURL(), kCamVirtualURL);
    ASSERT_EQ(clicks.Seen().size(), 1u);
    // The automatic switch posts the same notification as a click on the table, with the table as
    // its sender, so both ways lead to the grid through one path.
    EXPECT_EQ(clicks.Seen()[0].object.Sender(), controller._cameraView);
    EXPECT_TRUE(controller.isTargetViewCamera());
    // One build shows that the switch and the notification it posts do not each read the card.
    EXPECT_EQ(controller.cameraBuilds, 1);
    EXPECT_EQ(GridCount(controller), 2u);
    const QModelIndexList selected = controller._cameraView->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // Row 1 is the card's row; row 0 is the camera itself and is never selected by the switch.
    EXPECT_EQ(selected[0].row(), 1);
    EXPECT_TRUE(controller._importButton->isEnabled());
    EXPECT_TRUE(controller._topInfoView_forCamera->enabledColor());
    EXPECT_FALSE(controller._topInfoView_forFolder->enabledColor());
    EXPECT_TRUE(controller.cameraDataSource()->isCameraConnected());
    EXPECT_EQ(controller.cameraDataSource()->sizeOfCFCard(), 256);
    EXPECT_EQ(controller.cameraDataSource()->batteryValue(), 225);

    // Later checks switch nothing.
    m_clock.Advance(2 * MainWindowController::kCameraCheckInterval);
    EXPECT_EQ(controller.cameraBuilds, 1);
    EXPECT_EQ(clicks.Seen().size(), 1u);
    // A camera that answers the first open costs no retry, so checks in normal use do not hold up
    // the main thread.
    EXPECT_TRUE(m_sleeps.empty());

    // A camera that answers again after three tries stays.
    Detach();
    // The marker returns during the third wait, so the fourth open succeeds. That makes exactly
    // three waits, and the connection is never reported as lost.
    m_onSleep = [this](std::size_t n) {
        if (n == 3)
            Attach();
    };
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    EXPECT_EQ(m_sleeps, std::vector<double>(3, 0.5));
    EXPECT_TRUE(controller.isCameraConnected());
    EXPECT_TRUE(controller.isTargetViewCamera());

    // Gone: seven opens with six waits, then the table is cleared at once
    // and the grid returns to the folder 0.5 s later.
    m_sleeps.clear();
    m_onSleep = nullptr;
    Detach();
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    // With real sleeps the loss of a camera would take six times 0.5 s, or 3 s, to be noticed.
    EXPECT_EQ(m_sleeps, std::vector<double>(6, 0.5));
    EXPECT_FALSE(controller.isCameraConnected());
    EXPECT_TRUE(controller.cameraURL().empty());
    EXPECT_FALSE(controller.isTargetViewCamera());
    EXPECT_FALSE(controller.cameraDataSource()->isCameraConnected());
    EXPECT_FALSE(controller.cameraDataSource()->isCFCardDetected());
    EXPECT_EQ(controller.cameraDataSource()->batteryValue(), 0);
    EXPECT_TRUE(controller._cameraView->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(controller._cameraText->text().isEmpty());
    EXPECT_FALSE(controller._importButton->isEnabled());
    EXPECT_FALSE(controller._topInfoView_forCamera->enabledColor());
    EXPECT_TRUE(controller._topInfoView_forFolder->enabledColor());
    // Two is still the camera's count, as the folder holds one picture. The grid is behind the
    // table until the delayed return runs.
    EXPECT_EQ(GridCount(controller), 2u) << "the folder comes back later";
    // Fires the delayed return, which starts a folder read; the count is valid only after
    // FinishFolderRead.
    m_clock.Advance(0.5);
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    EXPECT_EQ(GridCount(controller), 1u);
}

TEST_F(CameraStatusTest, ACameraWithoutACardLeavesTheGridOnTheFolder)
{
    // Images are listed but no card file is written. The grid has to follow the card's state, not
    // the presence of a listing.
    Images({"IMG_0001.K7R"});
    Attach();
    CameraCountingController controller;
    controller.window();
    controller.MakeSelectFolderImageArray();
    ASSERT_TRUE(lvtest::FinishFolderRead(controller));
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    ASSERT_TRUE(controller.isCameraConnected());
    EXPECT_TRUE(controller.cameraDataSource()->isCameraConnected());
    EXPECT_FALSE(controller.cameraDataSource()->isCFCardDetected());
    EXPECT_FALSE(controller.isTargetViewCamera());
    EXPECT_FALSE(controller._importButton->isEnabled());
    EXPECT_EQ(GridCount(controller), 1u);

    // A card that comes later is shown but does not switch the grid.
    Card(1000 * 1024, 10);
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    // The check goes on updating the card of a camera that is already connected: 1000 MB is shown
    // as 1024. The automatic switch belongs to the moment the camera is found, so a user looking
    // at the folder is not interrupted.
    EXPECT_TRUE(controller.isCFCardPresent());
    EXPECT_EQ(controller.cameraDataSource()->sizeOfCFCard(), 1024);
    EXPECT_FALSE(controller.isTargetViewCamera());
    EXPECT_FALSE(controller._importButton->isEnabled());
    EXPECT_EQ(controller.cameraBuilds, 0);
    // A click on the table shows it.
    FNotificationCenter::Default().Post(kNote_kCameraViewClickedNotification, controller._cameraView);
    EXPECT_TRUE(controller.isTargetViewCamera());
    EXPECT_EQ(controller.cameraBuilds, 1);
}

TEST_F(CameraStatusTest, TheCameraListUpdateRebuildsLaterOnTheMainThread)
{
    Card(250000, 1000);
    Images({"IMG_0001.K7R"});
    Attach();
    CameraCountingController controller;
    controller.window();
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    ASSERT_TRUE(controller.isTargetViewCamera());
    // The build made by the switch itself is the base for the counts below.
    ASSERT_EQ(controller.cameraBuilds, 1);
    std::thread poster([] { FNotificationCenter::Default().Post(kNote_CameraListIsUpdated); });
    // Joining first makes sure that the post has completely returned. A count that is still 1 then
    // proves that the rebuild was queued and not run on the posting thread.
    poster.join();
    EXPECT_EQ(controller.cameraBuilds, 1);
    // Runs the work already queued for the main thread without moving the time on, so no camera
    // check can add a build of its own.
    m_clock.RunPending();
    EXPECT_EQ(controller.cameraBuilds, 2);
    EXPECT_EQ(controller.builtOn, std::this_thread::get_id());
}

TEST_F(CameraStatusTest, TheClockIsTheLocalTimeInFourBytes)
{
    // POSIX counts zones westwards, so JST-9 lies nine hours east of UTC: local time is UTC plus 9
    // * 3600 = 32400 seconds.
    lvtest::ScopedEnv zone("TZ", "JST-9");
    // Makes the C library read the changed TZ before a local time is computed.
    tzset();
    // Four zero bytes stand in the clock file, so a write can be told from no write.
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\Time"), CamWord(0)));
    Attach();
    MainWindowController controller;
    controller.window();
    lvtest::AlertResponder alerts;
    // Without a camera the confirmed sheet writes nothing.
    alerts.Answer(FAlert::kFirstButton);
    // The form that takes an argument asks in a sheet first; the one without an argument, used
    // further down, sets the clock at once. The marker exists here, but no check has run yet, so
    // the controller knows of no camera.
    controller.setCameraTime(nullptr);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.style, FAlert::kInformationalStyle);
    EXPECT_TRUE(alerts.Alerts()[0].sheet);
    EXPECT_EQ(lvtest::ReadFile(Host("dev\\Time")), CamWord(0));

    ASSERT_TRUE(controller.checkCameraConnection());
    // The second button is the cancel button.
    alerts.Answer(FAlert::kFirstButton + 1);
    controller.setCameraTime(nullptr);
    EXPECT_EQ(lvtest::ReadFile(Host("dev\\Time")), CamWord(0)) << "cancelled";
    alerts.Answer(FAlert::kFirstButton);
    controller.setCameraTime(nullptr);
    const std::string written = lvtest::ReadFile(Host("dev\\Time"));
    ASSERT_EQ(written.size(), 4u);
    std::uint32_t word = 0;
    // Puts the word together from the highest byte down, the reverse of CamWord.
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | static_cast<unsigned char>(written[i]);
    const auto expected = static_cast<std::int64_t>(time(nullptr)) + 32400;
    // The seconds are compared with a tolerance of 2 because time passes between the write and
    // this line. Both sides are 64-bit signed, so the difference may be negative without wrapping.
    EXPECT_LE(std::llabs(static_cast<std::int64_t>(word) - expected), 2);
    controller.setCameraTime();
    EXPECT_EQ(lvtest::ReadFile(Host("dev\\Time")).size(), 4u);
    // Taken before the failure below, which must add exactly one alert.
    const std::size_t asked = alerts.Count();
    EXPECT_EQ(alerts.Alerts().back().request.message, FLocalizedString::Get("SetCameraTimeDialogTitle"))
        << "a clock the camera took is not reported";

    // A clock the camera does not take is said, on the main window.
    Detach();
    // No check has run since the camera went, so the controller still holds its URL and tries to
    // write. The failure is therefore found by the write itself.
    controller.setCameraTime();
    ASSERT_EQ(alerts.Count(), asked + 1);
    EXPECT_EQ(alerts.Alerts().back().request.message, FLocalizedString::Get("SetCameraTimeFailed"));
    EXPECT_TRUE(alerts.Alerts().back().sheet);
    tzset();
}

// Answers the delete sheet after running `whileOpen`.
class CamSheetPresenter : public FAlert::Presenter
{
public:
    std::vector<FAlert::Request> requests;
    // The second button, which cancels; a test that wants the deletion has to set the first one.
    int answer = FAlert::kFirstButton + 1;
    std::function<void()> whileOpen;
    int Run(const FAlert::Request& request) override
    {
        requests.push_back(request);
        return answer;
    }
    void RunSheet(const FAlert::Request& request, std::function<void(int)> done) override
    {
        requests.push_back(request);
        // Runs after the request has been built and before the answer is given, which is the time
        // in which a real user could change something on the card.
        if (whileOpen)
            whileOpen();
        // Answered within the call, so the deletion has finished when deleteAllFilesInCamera
        // returns.
        done(answer);
    }
};

TEST_F(CameraStatusTest, DeleteAllTellsWhatItWillDoAndKeepsLockedImages)
{
    const std::u16string unlockedText = FLocalizedString::Get("DeleteAllCameraImagesMessage3");
    struct Case
    {
        const char* what;
        std::vector<std::string> images;
        std::vector<std::string> locked;
        std::u16string text;
        bool enabled;
    };
    // The text depends on which kinds of image the list holds. Deleting is offered as soon as one
    // image is unlocked; with an empty list or only locked images the sheet still appears, but
    // with a disabled button.
    const Case cases[] = {
        {"no entries", {}, {}, FLocalizedString::Get("DeleteAllCameraImagesMessage2"), false},
        {"only locked", {"A.K7R"}, {"A.K7R"}, FLocalizedString::Get("DeleteAllCameraImagesMessage7"), false},
        {"both",
         {"A.K7R", "B.K7R"},
         {"A.K7R"},
         FLocalizedString::Get("DeleteAllCameraImagesSomeLocked") + u"\n\n" +
             FLocalizedString::Get("DeleteAllCameraImagesMessage4"),
         true},
        {"only unlocked", {"A.K7R"}, {}, unlockedText, true},
    };
    Card(250000, 1000);
    Attach();
    MainWindowController controller;
    controller.window();
    ASSERT_TRUE(controller.checkCameraConnection());
    auto presenter = std::make_shared<CamSheetPresenter>();
    const lvtest::ScopedAlertPresenter presenting(presenter);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Images(c.images);
        // Locking comes before the list is built, because the sheet's text is chosen from the
        // list's entries.
        for (const std::string& name : c.locked)
            Lock(name);
        controller.setCameraForTesting(true, kCamVirtualURL, false);
        controller.getCameraImageList();
        // The presenter is shared by all cases, so the count of one request below needs an empty
        // record.
        presenter->requests.clear();
        controller.deleteAllFilesInCamera(nullptr);
        ASSERT_EQ(presenter->requests.size(), 1u);
        const FAlert::Request& request = presenter->requests[0];
        EXPECT_EQ(request.message, FLocalizedString::Get("DeleteAllCameraImagesTitle"));
        EXPECT_EQ(request.informative, c.text);
        EXPECT_EQ(request.style, FAlert::kWarningStyle);
        EXPECT_EQ(request.buttons, (std::vector<std::u16string>{FLocalizedString::Get("DeleteAllCameraImagesDeleteButton"),
                                                                FLocalizedString::Get("DeleteAllCameraImagesCancel")}));
        // An empty set of disabled buttons means that Delete can be pressed.
        EXPECT_EQ(request.disabledButtons.empty(), c.enabled);
        EXPECT_EQ(request.window, controller.mWindow);
        for (const std::string& name : c.images)
            EXPECT_TRUE(lvtest::Exists(Host("cf\\images\\" + name))) << "cancelled";
        // The cases use the same names again. A.K7R is locked in two of them and has to be
        // unlocked for the last.
        for (const std::string& name : c.images)
            chmod(Host("cf\\images\\" + name).c_str(), 0644);
    }

    // Confirmed with both kinds: exactly the unlocked files go, and one
    // locked while the sheet was open stays.
    Images({"A.K7R", "B.K7R", "C.K7R", "D.K7R"});
    Lock("A.K7R");
    controller.getCameraImageList();
    presenter->answer = FAlert::kFirstButton;
    // The list built above still has C.K7R as unlocked. It survives only if the lock is looked at
    // again when the deletion runs, not just when the sheet is prepared.
    presenter->whileOpen = [this] { Lock("C.K7R"); };
    controller.deleteAllFilesInCamera(nullptr);
    EXPECT_TRUE(lvtest::Exists(Host("cf\\images\\A.K7R")));
    // B and D were unlocked both times, so they go; A was locked before the list was built and C
    // after it.
    EXPECT_FALSE(lvtest::Exists(Host("cf\\images\\B.K7R")));
    EXPECT_TRUE(lvtest::Exists(Host("cf\\images\\C.K7R"))) << "locked after the sheet opened";
    EXPECT_FALSE(lvtest::Exists(Host("cf\\images\\D.K7R")));
}

TEST_F(CameraStatusTest, ImportAndCopyHandTheImportWindowTheirOptions)
{
    Card(250000, 1000);
    Images({"IMG_0001.K7R"});
    lvtest::TempFolder destination;
    // Both recorders are in place before the controller exists, so the option view and import
    // window it creates are the recording kinds.
    lvtest::RecordingImportOptionViews owners;
    lvtest::RecordingImportWindows windows;
    MainWindowController controller;
    controller.window();
    int panels = 0;
    int answer = 1;
    // Takes the place of the user in each modal panel: it checks the panel, sets the options and
    // returns the panel's result, 0 for cancel and 1 for accept. The checks use EXPECT with an
    // explicit return because ASSERT cannot be used in a function that returns a value.
    const lvtest::ModalResponder responder([&](QDialog& dialog) {
        ++panels;
        auto* panel = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr)
            return 0;
        EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        // The panel starts in the folder the main window currently shows.
        EXPECT_EQ(panel->directory().absolutePath(), QString::fromStdString(m_folder / "shown"));
        auto* options = dynamic_cast<ImportOptionView*>(panel->findChild<QWidget*>("ImportOptionView"));
        EXPECT_NE(options, nullptr);
        if (options == nullptr)
            return 0;
        EXPECT_EQ(options->cameraImageList(), MainWindowController::_cameraImageList);
        // Only the list has been handed over at this point. Any other call would mean that the
        // options were touched before the user saw them.
        if (auto* recording = dynamic_cast<lvtest::RecordingImportOptionView*>(options))
            EXPECT_EQ(recording->calls(), std::vector<std::string>{"setCameraImageList"});
        else
            ADD_FAILURE() << "the recording option view";
        // Values set here must come out again at the import window, which shows that they are read
        // after the panel was accepted.
        options->setImportKindTag(1);
        options->setNeedDelete(true);
        panel->setDirectory(QString::fromStdString(destination.Path()));
        panel->selectFile(QString::fromStdString(destination.Path()));
        return answer;
    });

    // Without a camera: nothing.
    controller.importCameraImage(nullptr);
    EXPECT_EQ(panels, 0);

    Attach();
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    ASSERT_TRUE(controller.isTargetViewCamera());
    answer = 0;
    controller.importCameraImage(nullptr);
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(controller.importCameraWinController(), nullptr) << "cancelled";
    EXPECT_EQ(lvtest::RecordingImportOptionViewOwner::Log(), (std::vector<std::string>{"loadNib", "released"}))
        << "a cancelled panel reads no option";
    lvtest::RecordingImportOptionViewOwner::Log().clear();

    answer = 1;
    // Goes through the button this time, so its connection to the import is covered as well.
    controller._importButton->click();
    EXPECT_EQ(panels, 2);
    auto* window = dynamic_cast<lvtest::RecordingImportCameraWindowController*>(controller.importCameraWinController());
    ASSERT_NE(window, nullptr);
    // The order matters: startImport comes last, once the list, the options and the destination
    // are set.
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"setCameraImageList", "setNeedDeleteAfterImport",
                                                         "setImportKindTag", "setImportDestDirPath", "startImport"}));
    EXPECT_EQ(window->cameraImageList(), MainWindowController::_cameraImageList);
    EXPECT_TRUE(window->needDeleteAfterImport());
    EXPECT_EQ(window->importKindTag(), 1);
    EXPECT_EQ(window->importDestDirPath(), destination.Path());
    // Both options are read before the option view is released; afterwards there would be nothing
    // left to read them from.
    EXPECT_EQ(lvtest::RecordingImportOptionViewOwner::Log(),
              (std::vector<std::string>{"loadNib", "needDelete", "importKindTag", "released"}));

    // A second import and a direct copy reuse the same window.
    window->clearCalls();
    controller.importCameraImage(nullptr);
    EXPECT_EQ(controller.importCameraWinController(), window);
    EXPECT_EQ(std::count(window->calls().begin(), window->calls().end(), "startImport"), 1);
    window->clearCalls();
    // A direct copy opens no panel and brings fixed options: nothing is deleted afterwards and the
    // kind is 2. These must replace the values 1 and true left in the reused window by the import
    // before.
    controller.copyFromCamera({}, m_folder / "shown");
    EXPECT_EQ(controller.importCameraWinController(), window);
    EXPECT_EQ(std::count(window->calls().begin(), window->calls().end(), "startImport"), 1);
    EXPECT_FALSE(window->needDeleteAfterImport());
    EXPECT_EQ(window->importKindTag(), 2);
    EXPECT_EQ(window->importDestDirPath(), m_folder / "shown");
    // The cancelled, the clicked and the repeated import make three; the copy added none.
    EXPECT_EQ(panels, 3);

    // A copy while the grid shows the folder does nothing.
    controller.UpdateFolderContents();
    window->clearCalls();
    controller.copyFromCamera({}, destination.Path());
    EXPECT_TRUE(window->calls().empty());
}

// The import's folder panel looks at the chosen folder as the save's does: a
// folder that takes no file is refused with the reason and the panel stays
// for another choice; no import starts into it. (The tests run as root, so
// the refusal is injected.)
TEST_F(CameraStatusTest, TheImportPanelRefusesAFolderItCannotWriteTo)
{
    using Op = FPlatformFileOps::Operation;
    Card(250000, 1000);
    Images({"IMG_0001.K7R"});
    lvtest::TempFolder out;
    const std::string locked = out / "Locked";
    // The folder has normal rights; only the injected fault below makes it refuse files.
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out / "Open").c_str(), 0755), 0);
    // Fails only the creation of files whose path begins with the locked folder, with EACCES; 0
    // lets an operation go ahead. The rfind with position 0 is a prefix test, so "Open" beside it
    // is not affected.
    FPlatformFileOps::ScopedFaultForTesting fault(
        [&](Op op, const std::string& path) { return op == Op::kCreate && path.rfind(locked, 0) == 0 ? EACCES : 0; });
    lvtest::RecordingImportOptionViews owners;
    lvtest::RecordingImportWindows windows;
    lvtest::AlertResponder alerts;
    MainWindowController controller;
    controller.window();
    Attach();
    m_clock.Advance(MainWindowController::kCameraCheckInterval);
    ASSERT_TRUE(controller.isTargetViewCamera());
    bool stayedOpen = false;
    const lvtest::ModalResponder responder([&](QDialog& dialog) {
        auto* panel = qobject_cast<QFileDialog*>(&dialog);
        // Qt's own widget panel gives its button box this object name. The real Open button is
        // needed because the refusal happens when the choice is accepted.
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        QPushButton* choose = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
        EXPECT_TRUE(panel != nullptr && choose != nullptr);
        if (panel == nullptr || choose == nullptr)
            return 0;
        // Both folders are tried in one panel, the refused one first, so the second choice shows
        // that the panel is still usable.
        for (const std::string& folder : {locked, out / "Open"})
        {
            lvtest::TypeIntoFolderPanel(dialog, folder);
            choose->click();
            // Looked at before the second folder is typed, since accepting that one ends the
            // panel.
            if (folder == locked)
                stayedOpen = dialog.isVisible() && dialog.result() != QDialog::Accepted;
        }
        // The panel's own result is passed on instead of a fixed 1, so an import starts only if
        // the panel really accepted "Open".
        const int result = dialog.result();
        dialog.hide();
        return result;
    });
    controller.importCameraImage(nullptr);

    EXPECT_TRUE(stayedOpen);
    lvtest::ExpectFolderRefused(alerts, u"Locked");
    auto* window = dynamic_cast<lvtest::RecordingImportCameraWindowController*>(controller.importCameraWinController());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->importDestDirPath(), out / "Open");
    // One start, into "Open"; a second would mean that the refused folder had got through.
    EXPECT_EQ(std::count(window->calls().begin(), window->calls().end(), "startImport"), 1);
}
}
