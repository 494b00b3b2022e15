// The saving road's threads on the real manager pool: workers saving raw
// fixtures while the main thread's timers watch them, the save worker going
// on to the file set up beside a save, and a road destroyed while its
// worker saves. Runs under ThreadSanitizer too, so it drives the
// road without any window or QApplication.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FAsync.h"
#include "FIPManagerRequest.h"
#include "FPlatformFileFaults.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "Support/FakeMainWindow.h"
#include "Support/FileTestSupport.h"
#include "Support/SavingRoadTestSupport.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace
{
class ImageSavingConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::EnsureDiskRegistered();
        mkdir(Out("").c_str(), 0755);
        lvtest::K7RRecipe recipe = lvtest::K7RRecipe::ByName("F-basic");
        recipe.rawSize = {lvtest::K7RRecipe::kMinRawSide, lvtest::K7RRecipe::kMinRawSide};
        recipe.headerSize = {320, 240};
        recipe.previews = {{160, 120}};
        for (int i = 1; i <= 3; ++i)
        {
            const std::string path = folder.Path() + "/RAW_" + std::to_string(i) + ".K7R";
            lvtest::K7RFixtureGenerator::Write(recipe, path);
            sources.push_back(path);
        }
    }
    std::string Out(const std::string& name) const { return folder.Path() + "/out/" + name; }
    void Start(lvtest::NotingSavingRoad& road)
    {
        road.setSharedEngine(&mainWindow.engine);
        road.setSaveImageList(sources);
        road.setSaveFormat(0);
        road.setOUtputDirPath(Out(""));
        road.startSavingAsync();
    }

    lvtest::TempFolder folder;
    lvtest::ManualClock clock;
    lvtest::AlertResponder alerts;
    lvtest::FakeMainWindow mainWindow;
    lvtest::SavingNotes notes;
    std::vector<std::string> sources;
};

TEST_F(ImageSavingConcurrency, ThreeRawFilesAreSavedOneWorkerAtATimeOnTheRealPool)
{
    lvtest::NotingSavingRoad road;
    Start(road);
    ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return notes.completed > 0; }, 300.0));
    EXPECT_TRUE(road.failedFiles().empty());
    EXPECT_EQ(alerts.Count(), 0u);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(lvtest::Exists(Out("RAW_" + std::to_string(i) + ".jpg"))) << i;
    EXPECT_EQ(lvtest::ListNames(Out("")).size(), 3u) << "no temporary file is left";
    EXPECT_EQ(road.indexTexts.size(), 4u);
    EXPECT_EQ(road.closes, 1);
    EXPECT_EQ(mainWindow.curIPReq(), &road.saveRequest());
}

// The first file's sync waits until the second file's temporary output is
// made beside it (or, when the run is cancelled, for the cancel): the
// worker then goes on to the second file; cancelled, the first file is
// saved or not as its save had got on, and the second one's temporary
// output is removed.
TEST_F(ImageSavingConcurrency, TheWorkerGoesOnToTheFileSetUpBesideTheSaveOrCancelRemovesIt)
{
    using Op = FPlatformFileOps::Operation;
    for (const bool cancel : {false, true})
    {
        SCOPED_TRACE(cancel ? "cancelled" : "saved");
        for (const std::string& name : lvtest::ListNames(Out("")))
            std::remove(Out(name).c_str());
        notes.completed = 0;
        lvtest::NotingSavingRoad road;
        const auto temporaries = [&] {
            std::size_t count = 0;
            for (const std::string& name : lvtest::ListNames(Out("")))
                count += name[0] == '.';
            return count;
        };
        std::atomic<bool> opened{false};
        FPlatformFileOps::ScopedFaultForTesting gate([&](Op op, const std::string& path) {
            if (op != Op::kSync || path != Out("RAW_1.jpg"))
                return 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!(cancel ? road._canceled.load() : temporaries() >= 2) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            opened.store(true);
            return 0;
        });
        Start(road);
        ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return temporaries() >= 2; }, 300.0));
        if (cancel)
            road.canceled(nullptr);
        ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return notes.completed > 0; }, 300.0));
        EXPECT_TRUE(road.failedFiles().empty());
        EXPECT_EQ(alerts.Count(), 0u);
        const std::vector<std::string> outputs = lvtest::ListNames(Out(""));
        EXPECT_EQ(road.savedCount(), static_cast<int>(outputs.size()));
        if (cancel)
        {
            EXPECT_EQ(outputs, std::vector<std::string>(opened.load() ? 1 : 0, "RAW_1.jpg"))
                << "no temporary file is left, and no file after the first is saved";
            continue;
        }
        EXPECT_EQ(outputs, (std::vector<std::string>{"RAW_1.jpg", "RAW_2.jpg", "RAW_3.jpg"})) << "no temporary file is left";
        EXPECT_EQ(road.indexTexts, (std::vector<std::string>{"1 / 3", "2 / 3", "3 / 3", ""}));
    }
}

TEST_F(ImageSavingConcurrency, ARoadDestroyedWhileItsWorkerSavesCancelsAndWaitsForIt)
{
    {
        lvtest::NotingSavingRoad road;
        Start(road);
        ASSERT_TRUE(lvtest::RunClockUntil(clock, [&] { return road._aFileSaving.load(); }, 300.0));
        // The worker is in its request now (or about to be): going away
        // cancels it and waits for the thread.
    }
    EXPECT_EQ(mainWindow.curIPReq(), nullptr) << "the slot does not name a record that is gone";
    // Nothing half-written stays: the output is complete or absent, and no
    // temporary file is left.
    for (const std::string& name : lvtest::ListNames(Out("")))
        EXPECT_EQ(name.find(".lvtmp-"), std::string::npos) << name;
    clock.Advance(1.0);
    EXPECT_EQ(notes.completed, 0) << "no timer of the road outlives it";
}
} // namespace
