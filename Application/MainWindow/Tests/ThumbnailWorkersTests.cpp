// The grid's three thumbnail workers over recording pictures: which cells
// each covers, how they hand over to one another and pause for the visible
// cells, stopping, and the cap on kept pictures.
#include <algorithm>
#include <thread>

#include "Support/WorkerTestSupport.h"
#include "ThumbPicture.h"

namespace
{
using lvtest::Join;
using lvtest::Cells;

class ThumbnailWorkersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grid.publishViewArray(lvtest::NumberedItems(100));
        grid.publishGeometry(lvtest::Layout(40, 20, 160));
    }

    lvtest::ManualClock clock;
    lvtest::WorkerGrid grid;
    lvtest::WorkerRecorder recorder{grid};
};

TEST_F(ThumbnailWorkersTest, AtSize160OnlyTheSmallWorkerRunsOverThirtyCellsEachSide)
{
    grid.startMakingSmallThumbnails();
    EXPECT_TRUE(grid.isMakingThumbnail()) << "running from its start";
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return !grid.isMakingThumbnail() && recorder.notified == 1; }));
    clock.RunPending();
    EXPECT_EQ(grid.mFirstThumbnailIndex(), 40);
    EXPECT_EQ(grid.mVisibleThumbnailCount(), 20);
    EXPECT_EQ(recorder.Made(), Cells(false, 10, 90));
    EXPECT_EQ(grid.drawnWithInfo, 81) << "each item handed over to be drawn with its caption";
    EXPECT_EQ(recorder.notified, 1);
    // One pause of 0.01 s after each item.
    const std::vector<double> sleeps = recorder.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 0.01), 81);
}

TEST_F(ThumbnailWorkersTest, AtSize192TheVisibleLargeWorkerTakesOverFromTheAllLargeOne)
{
    grid.publishGeometry(lvtest::Layout(40, 20, 192));
    // The all-large worker is held at its first item.
    lvtest::Gate gate;
    std::atomic<bool> held{false};
    recorder.gate = [&](bool large, int) {
        if (large && !held.exchange(true))
            gate.Wait();
    };
    grid.startMakingSmallThumbnails();
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return gate.Waiting(); }));
    EXPECT_FALSE(grid.mMakingSmallThumbnailThread);
    EXPECT_TRUE(grid.mMakingAllLargeThumbnailThread);

    // The last visible small picture was drawn: 0.3 s later the
    // visible-large worker is due, but waits for the all-large one to end.
    grid.scheduleVisibleLargeThumbnails();
    EXPECT_TRUE(grid.isMakingThumbnail());
    clock.Advance(0.3);
    EXPECT_FALSE(grid.mMakingVisibleLargeThumbnailThread);
    EXPECT_TRUE(grid.isMakingThumbnail()) << "the start is pending again";
    gate.Open();
    // The cancelled all-large worker and the last one report (each just
    // after it ended); the visible-large one hands over instead.
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return !grid.isMakingThumbnail() && recorder.notified == 2; }, 0.05));
    clock.RunPending();

    const std::vector<lvtest::MadePicture> made = recorder.Made();
    EXPECT_EQ(made, Join({Cells(false, 10, 90), Cells(true, 20, 20), Cells(true, 40, 59), Cells(true, 20, 80)}));
    ASSERT_EQ(made.size(), 81u + 1 + 20 + 61);
    // The visible cells came while the visible-large worker ran, the others
    // from the all-large worker before and after it.
    for (std::size_t i = 81; i < made.size(); ++i)
        EXPECT_EQ(made[i].visibleWorkerRan, i >= 82 && i < 102) << i;
    EXPECT_EQ(recorder.notified, 2);
}

TEST_F(ThumbnailWorkersTest, TheSmallWorkerPausesForTheVisibleLargeOne)
{
    grid.publishGeometry(lvtest::Layout(40, 20, 192));
    lvtest::Gate gate;
    recorder.gate = [&](bool large, int index) {
        if (!large && index == 45)
            gate.Wait();
    };
    grid.startMakingSmallThumbnails();
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return gate.Waiting(); }));
    grid.scheduleVisibleLargeThumbnails();
    clock.Advance(0.3);
    // The visible-large worker runs and asks the small one to pause.
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return grid.mRequestVisibleLarge.load(); }));
    EXPECT_TRUE(grid.mMakingVisibleLargeThumbnailThread);
    gate.Open();
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return !grid.isMakingThumbnail(); }));
    EXPECT_EQ(recorder.Made(),
              Join({Cells(false, 10, 45), Cells(true, 40, 59), Cells(false, 46, 90), Cells(true, 20, 80)}));
    const std::vector<double> sleeps = recorder.Sleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 0.05), sleeps.end()) << "the pause polls every 0.05 s";
}

TEST_F(ThumbnailWorkersTest, AFullStopLeavesEveryWorkerStoppedUntilTheNextPass)
{
    grid.publishGeometry(lvtest::Layout(40, 20, 192));
    lvtest::Gate gate;
    recorder.gate = [&](bool large, int index) {
        if (!large && index == 12)
            gate.Wait();
    };
    grid.startMakingSmallThumbnails();
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return gate.Waiting(); }));
    grid.scheduleVisibleLargeThumbnails();
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Open();
    });
    grid.stopMakingThumbnail();
    opener.join();
    EXPECT_FALSE(grid.isMakingThumbnail()) << "workers ended and the pending start dropped";
    clock.Advance(1.0);
    EXPECT_FALSE(grid.isMakingThumbnail());

    // Started directly or by a pending path, a worker now ends at once.
    const std::size_t before = recorder.Made().size();
    grid.makeAllLargeThumbnails();
    grid.makeVisibleLargeThumbnails();
    grid.startMakingSmallThumbnails();
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return !grid.isMakingThumbnail(); }));
    EXPECT_EQ(recorder.Made().size(), before);
    EXPECT_FALSE(grid.mRequestVisibleLarge) << "the visible cells asked for nothing";

    // The next drawing pass allows starting again.
    grid.mDisableStartMakingThumbnail = false;
    grid.startMakingSmallThumbnails();
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return !grid.isMakingThumbnail(); }));
    EXPECT_GT(recorder.Made().size(), before);
}

// A stop that meets a started worker before its thread has begun asks it to
// stop; the worker then ends at once (starting is disabled) without taking
// the request back. The next pass's start still makes every picture: the
// grid stayed empty when that worker ended before its first.
TEST_F(ThumbnailWorkersTest, AStopOfAWorkerNotYetBegunLeavesTheNextStartWhole)
{
    grid.mMakingSmallThumbnailThread = true;  // claimed by a start; its thread has not run
    std::thread stopper([&] { grid.stopMakingThumbnail(); });
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] {
        const std::vector<double> sleeps = recorder.Sleeps();
        return std::find(sleeps.begin(), sleeps.end(), 0.02) != sleeps.end();
    })) << "the stop waits for the worker";
    grid.makeSmallThumbnails();  // its thread runs now
    stopper.join();
    EXPECT_TRUE(recorder.Made().empty());

    // The next drawing pass.
    grid.mDisableStartMakingThumbnail = false;
    grid.startMakingSmallThumbnails();
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return !grid.isMakingThumbnail(); }));
    EXPECT_EQ(recorder.Made(), Cells(false, 10, 90));
}

TEST_F(ThumbnailWorkersTest, TheLargeStopEndsOnlyTheLargeWorkers)
{
    grid.publishGeometry(lvtest::Layout(40, 20, 192));
    grid.scheduleVisibleLargeThumbnails();
    EXPECT_TRUE(grid.isMakingThumbnail()) << "while the delayed start is pending";
    grid.stopMakingLargeThumbnail();
    EXPECT_FALSE(grid.isMakingThumbnail());
    clock.Advance(1.0);
    EXPECT_FALSE(grid.mMakingVisibleLargeThumbnailThread);
    // Starting stays allowed.
    grid.startMakingSmallThumbnails();
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return !grid.isMakingThumbnail(); }));
    EXPECT_FALSE(recorder.Made().empty());
}

TEST(ThumbnailWorkersCap, PicturesFarFromTheVisibleRowsAreReleasedBeyondThreeHundred)
{
    struct Case
    {
        int withImages;
        int releasedBelow, releasedAbove;  // released: [0, below) and (above, 1000)
    };
    // Visible from 500 with 20 cells: kept from 500 - 280 / 2 = 360 to 660.
    for (const Case c : {Case{400, 360, 660}, Case{300, 0, 999}})
    {
        SCOPED_TRACE(c.withImages);
        lvtest::WorkerGrid grid;
        lvtest::WorkerRecorder recorder(grid);
        recorder.NoRealSleep();
        const auto items = lvtest::NumberedItems(1000);
        const auto picture = ThumbPicture::FromWords(2, 2, std::vector<std::uint32_t>(4, 0xFF000000u));
        for (int i = 0; i < 1000; ++i)
        {
            (*items)[i]->setSmallThumbCGImage(picture);
            if (i < c.withImages)
                (*items)[i]->SetThumbImage(picture);
        }
        grid.publishViewArray(items);
        grid.publishGeometry(lvtest::Layout(500, 20, 160));
        grid.recomputeVisibleRange();
        ASSERT_EQ(grid.mFirstThumbnailIndex(), 500);
        ASSERT_EQ(grid.mVisibleThumbnailCount(), 20);
        grid.releaseThumbnailImageOverAll();
        for (int i = 0; i < 1000; ++i)
        {
            const bool released = i < c.releasedBelow || i > c.releasedAbove;
            EXPECT_EQ(!(*items)[i]->smallThumbCGImage(), released) << i;
            if (released)
            {
                EXPECT_FALSE((*items)[i]->mThumbnailImage()) << i;
            }
        }
        const std::vector<double> sleeps = recorder.Sleeps();
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 0.01), c.withImages) << "a pause per counted picture";
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 0.02), c.withImages > 300 ? 360 + 339 : 0);
    }
}
}
