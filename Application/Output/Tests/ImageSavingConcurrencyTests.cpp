// The saving road's threads on the real manager pool: workers saving raw
// fixtures while the main thread's timers watch them, and a road destroyed
// while its worker saves. Runs under ThreadSanitizer too, so it drives the
// road without any window or QApplication.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "FAsync.h"
#include "FIPManagerRequest.h"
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
