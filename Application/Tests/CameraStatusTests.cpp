// The camera status of the main window over the virtual camera: the battery
// and card words, the card sizes, the 1.5 s check that switches the grid to
// the camera and back, the camera's clock, deleting all unlocked images and
// the import commands.
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
#include "FPlatformPath.h"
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
#include "Support/JPEGTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "../../Platform/Tests/Support/AlertResponder.h"
#include "../../Platform/Tests/Support/ManualClock.h"
#include "../../Platform/Tests/Support/TestFolders.h"

namespace
{
using lvtest::K7RFixtureGenerator;
using lvtest::K7RRecipe;

// The virtual camera's URL: its name escaped as one URL component.
const std::u16string kCamVirtualURL = u"camera://%003C%003C%003CVirtualCamera%003E%003E%003E";

// Puts the lowest byte first, whatever the byte order of the host: 250000 is 0x0003D090 and
// becomes the bytes 90 D0 03 00. The tests build the contents of the battery, card and time files
// from such words.
std::string CamWord(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with four expected bytes
// fails instead of passing by accident.
std::string CamReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Cuts the recipe down to the smallest raw side, with no dark frame and a single 32 x 24 preview,
// so that writing several images for each case stays cheap. The header size is 16 less than the
// raw size on both sides.
K7RRecipe CamSmallRaw()
{
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    recipe.rawSize = {K7RRecipe::kMinRawSide, K7RRecipe::kMinRawSide};
    recipe.headerSize = {K7RRecipe::kMinRawSide - 16, K7RRecipe::kMinRawSide - 16};
    recipe.darkFrame = false;
    recipe.previews = {{32, 24}};
    return recipe;
}

// A controller that counts its camera grid builds and where they ran.
class CameraCountingController : public MainWindowController
{
public:
    int cameraBuilds = 0;
    std::thread::id builtOn;
    void getCameraImageList() override
    {
        // Counted before the base class builds the list, so the call and its thread are on record
        // even when the build finds nothing to show.
        ++cameraBuilds;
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
        ASSERT_EQ(mkdir(Host("").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_folder / "shown").c_str(), 0755), 0);
        lvtest::WriteFileBytes(m_folder / "shown/one.jpg",
                               lvtest::EncodeDirect(lvtest::GradientRGB(32, 24), 32, 24, 3, 2 /* JCS_RGB */, 85));
        Preferences::setPreferenceKey(kPref_CurrentDir,
                                      FDefaultsValue(FPlatformPath::DecodeName(m_folder / "shown")));
    }
    void TearDown() override
    {
        // Each pass removes the head, so the loop ends once the list is empty. The list is a
        // static member that outlives the controllers, and entries left in it would reach the next
        // test.
        if (FImageFileList* list = MainWindowController::_cameraImageList)
            while (list->m_pFirst != nullptr)
                list->RemoveEntry(list->m_pFirst);
        FICache* cache = FICache::Create();
        // Read before the limit drops to 0, so that the last of the three cache calls puts the
        // same limit back for later tests.
        const unsigned limit = cache->GetCacheMaxSize();
        cache->SetCacheMaxSize(0);
        cache->SetCacheMaxSize(limit);
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        MainWindowTest::TearDown();
    }

    // A backslash is an ordinary character in a POSIX file name, so "dev\\CF" and
    // "cf\\images\\A.K7R" are single files directly inside VirtualCamera/, and no subfolders have
    // to be made for them.
    std::string Host(const std::string& name) const { return m_folder / ("VirtualCamera/" + name); }
    // The camera counts as attached while the marker file exists; its contents do not matter.
    // Detach() fails the test when there was no marker to remove.
    void Attach() { ASSERT_TRUE(lvtest::WriteFile(Host(kVirtualCameraMarker), "")); }
    void Detach() { ASSERT_EQ(unlink(Host(kVirtualCameraMarker).c_str()), 0); }
    // Eight bytes: the capacity word first, then the free space, both in KiB.
    void Card(std::uint32_t capacityKiB, std::uint32_t freeKiB)
    {
        ASSERT_TRUE(lvtest::WriteFile(Host("dev\\CF"), CamWord(capacityKiB) + CamWord(freeKiB)));
    }
    // Raw images on the card and their listing.
    void Images(const std::vector<std::string>& names)
    {
        // The listing is written anew on each call and names just the images passed in. Files of
        // an earlier call stay on disk but are no longer listed, and an empty vector gives an
        // empty listing.
        std::string listing;
        for (const std::string& name : names)
        {
            K7RFixtureGenerator::Write(CamSmallRaw(), Host("cf\\images\\" + name));
            listing += "/cf/images/" + name + "\tA\n";
        }
        ASSERT_TRUE(lvtest::WriteFile(Host("cf\\images\\*"), listing));
    }
    // A locked image is one without write permission, so the lock is set on the host file itself
    // and not in the listing.
    void Lock(const std::string& name) { ASSERT_EQ(chmod(Host("cf\\images\\" + name).c_str(), 0444), 0); }
    std::size_t GridCount(MainWindowController& controller)
    {
        // The array pointer may be null, which counts as an empty grid.
        const auto items = controller.mThumbnailView->mThumbnailArray();
        return items ? items->size() : 0;
    }

    lvtest::TempFolder m_folder;
    // Declared after m_folder because its initializer uses the folder's path. Members are
    // destroyed in reverse order, so the variable is given up before the folder goes.
    lvtest::ScopedEnv m_env{kFakeCameraFolderVariable, m_folder.Path().c_str()};
    lvtest::ManualClock m_clock;
    std::vector<double> m_sleeps;
    std::function<void(std::size_t)> m_onSleep;
    std::function<void(double)> m_previousSleep;
};

TEST(CameraStatusValues, BatteryWordsAndCardSizes)
{
    // The single bits 0x80 and 0x08 share the value 225, and 0x10, 0x20 and 0x40 have their own. A
    // word that is none of these comes back unchanged: 0x30 combines two known bits, yet gives 48,
    // which is 0x30 itself.
    const std::pair<std::uint32_t, int> battery[] = {{0, 0},      {0x80, 225}, {0x08, 225}, {0x10, 216},
                                                     {0x20, 180}, {0x40, 90},  {0x05, 5},   {0x30, 48}};
    for (const auto& [word, value] : battery)
        EXPECT_EQ(MainWindowController::BatteryValueOfWord(word), value) << std::hex << word;

    constexpr unsigned MiB = 1024;
    // Input is in KiB, the result in MiB as a power of two: 250000 KiB is about 244 MiB and gives
    // 256, and 1025 MiB gives 2048. Above 2048 the step comes later: 3000 MiB still gives 2048,
    // while 3072 gives 4096. The last row is the largest 32-bit value and must not overflow.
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
    // The checks below read through the connected camera, so the connection has to be made first.
    ASSERT_TRUE(controller.checkCameraConnection());
    EXPECT_EQ(controller.cameraURL(), kCamVirtualURL);

    // No battery file: 0, nothing logged.
    EXPECT_EQ(controller.checkBattery(), 0);
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\Battery"), CamWord(0x40)));
    EXPECT_EQ(controller.checkBattery(), 90);
    // The length is given explicitly because the text holds a zero byte; without it the string
    // would end after one byte. Two bytes are too few for a word, so the result is 0 and, unlike
    // with a missing file, a message is logged.
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\Battery"), std::string("\x40\x00", 2)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(controller.checkBattery(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Read camera battery failed.\n"), std::string::npos);

    Card(250000, 1000);
    EXPECT_EQ(controller.checkCFCard(), 256u);
    EXPECT_TRUE(controller.isCFCardPresent());
    EXPECT_EQ(controller.cfStorageFree(), 1000u);
    // Six bytes: 0, and the card as it was.
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\CF"), CamWord(0) + std::string(2, '\0')));
    EXPECT_EQ(controller.checkCFCard(), 0u);
    EXPECT_TRUE(controller.isCFCardPresent());
    // The return value and the stored state differ here: the short read returned 0, but capacity
    // and free space still hold the values of the last complete read.
    EXPECT_EQ(controller.cfCapacityMB(), 256u);
    EXPECT_EQ(controller.cfStorageFree(), 1000u);
    // Less free space is taken; a capacity of 0 takes the card away.
    Card(4096 * 1024, 77);
    EXPECT_EQ(controller.checkCFCard(), 4096u);
    Card(0, 5);
    EXPECT_EQ(controller.checkCFCard(), 0u);
    EXPECT_FALSE(controller.isCFCardPresent());
    // The free space is stored even when the capacity of 0 has just removed the card.
    EXPECT_EQ(controller.cfStorageFree(), 5u);
}

TEST_F(CameraStatusTest, TheClockIsTheLocalTimeInFourBytes)
{
    // POSIX zone strings count westwards, so "JST-9" lies nine hours ahead of UTC. tzset() makes
    // the C library take up the changed variable.
    lvtest::ScopedEnv zone("TZ", "JST-9");
    tzset();
    ASSERT_TRUE(lvtest::WriteFile(Host("dev\\Time"), CamWord(0)));
    Attach();
    MainWindowController controller;
    controller.window();
    lvtest::AlertResponder alerts;
    // Without a camera the confirmed sheet writes nothing.
    alerts.Answer(FAlert::kFirstButton);
    controller.setCameraTime(nullptr);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.style, FAlert::kInformationalStyle);
    EXPECT_TRUE(alerts.Alerts()[0].sheet);
    EXPECT_EQ(CamReadFile(Host("dev\\Time")), CamWord(0));

    ASSERT_TRUE(controller.checkCameraConnection());
    // The second button cancels, and the four zero bytes must survive it even though a camera is
    // now connected.
    alerts.Answer(FAlert::kFirstButton + 1);
    controller.setCameraTime(nullptr);
    EXPECT_EQ(CamReadFile(Host("dev\\Time")), CamWord(0)) << "cancelled";
    alerts.Answer(FAlert::kFirstButton);
    controller.setCameraTime(nullptr);
    const std::string written = CamReadFile(Host("dev\\Time"));
    ASSERT_EQ(written.size(), 4u);
    // Rebuilds the word from the last byte down, the reverse of CamWord().
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | static_cast<unsigned char>(written[i]);
    // The camera holds local time as seconds, so the nine hours, 9 * 3600 = 32400, are added to
    // UTC. Two seconds of tolerance cover a clock that moves on between the write and this line.
    const auto expected = static_cast<std::int64_t>(time(nullptr)) + 32400;
    EXPECT_LE(std::llabs(static_cast<std::int64_t>(word) - expected), 2);
    controller.setCameraTime();
    EXPECT_EQ(CamReadFile(Host("dev\\Time")).size(), 4u);
    tzset();
}

// Answers the delete sheet after running `whileOpen`.
class CamSheetPresenter : public FAlert::Presenter
{
public:
    std::vector<FAlert::Request> requests;
    // The second button, Cancel, unless a test changes it, so nothing is deleted by default.
    int answer = FAlert::kFirstButton + 1;
    std::function<void()> whileOpen;
    int Run(const FAlert::Request& request) override
    {
        requests.push_back(request);
        return answer;
    }
    // Runs `whileOpen` between recording the request and answering it, which lets a test change
    // the files while the sheet is up. `done` is called before returning, so the caller can check
    // the outcome at once.
    void RunSheet(const FAlert::Request& request, std::function<void(int)> done) override
    {
        requests.push_back(request);
        if (whileOpen)
            whileOpen();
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
    // The text follows from which kinds of image are present, and the sheet has a disabled button
    // when there is nothing unlocked to delete.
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
    const auto previous = FAlert::SetPresenter(presenter);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Images(c.images);
        for (const std::string& name : c.locked)
            Lock(name);
        controller.setCameraForTesting(true, kCamVirtualURL, false);
        // Rebuilt after the locks are set, so that the list matches this case's files and
        // permissions.
        controller.getCameraImageList();
        presenter->requests.clear();
        controller.deleteAllFilesInCamera(nullptr);
        ASSERT_EQ(presenter->requests.size(), 1u);
        const FAlert::Request& request = presenter->requests[0];
        EXPECT_EQ(request.message, FLocalizedString::Get("DeleteAllCameraImagesTitle"));
        EXPECT_EQ(request.informative, c.text);
        EXPECT_EQ(request.style, FAlert::kWarningStyle);
        // Delete comes first and Cancel second, which is what the presenter's answers kFirstButton
        // and kFirstButton + 1 rely on.
        EXPECT_EQ(request.buttons, (std::vector<std::u16string>{FLocalizedString::Get("DeleteAllCameraImagesDeleteButton"),
                                                                FLocalizedString::Get("DeleteAllCameraImagesCancel")}));
        EXPECT_EQ(request.disabledButtons.empty(), c.enabled);
        EXPECT_EQ(request.window, controller.mWindow);
        for (const std::string& name : c.images)
            EXPECT_TRUE(lvtest::Exists(Host("cf\\images\\" + name))) << "cancelled";
        // Makes the files writable again, because the next case writes images under the same
        // names.
        for (const std::string& name : c.images)
            chmod(Host("cf\\images\\" + name).c_str(), 0644);
    }

    // Confirmed with both kinds: exactly the unlocked files go, and one
    // locked while the sheet was open stays.
    Images({"A.K7R", "B.K7R", "C.K7R", "D.K7R"});
    Lock("A.K7R");
    controller.getCameraImageList();
    presenter->answer = FAlert::kFirstButton;
    // C.K7R is still unlocked when the list is built and gets its lock only while the sheet is
    // open. It survives only if the lock is looked at again after the answer.
    presenter->whileOpen = [this] { Lock("C.K7R"); };
    controller.deleteAllFilesInCamera(nullptr);
    EXPECT_TRUE(lvtest::Exists(Host("cf\\images\\A.K7R")));
    EXPECT_FALSE(lvtest::Exists(Host("cf\\images\\B.K7R")));
    EXPECT_TRUE(lvtest::Exists(Host("cf\\images\\C.K7R"))) << "locked after the sheet opened";
    EXPECT_FALSE(lvtest::Exists(Host("cf\\images\\D.K7R")));
    // The presenter is process-wide, so the earlier one goes back for the tests that follow.
    FAlert::SetPresenter(previous);
}

}
