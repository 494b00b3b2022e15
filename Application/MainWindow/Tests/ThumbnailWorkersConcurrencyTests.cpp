// The three thumbnail workers making real pictures (K7R files through the
// manager pool, JPEG files through the imaging library) while the main
// thread changes folders, sorts and scrolls. Runs under ThreadSanitizer too,
// so it drives the grid's state without any widget or QApplication.
#include <algorithm>
#include <string>

#include "ThumbnailFixtures.h"
#include "K7RFixtureGenerator.h"
#include "Support/FileTestSupport.h"
#include "Support/WorkerTestSupport.h"
#include "VbnPathAddition.h"

namespace
{
// The workers' part of a grid that makes real pictures.
class RealGrid : public lvtest::WorkerGrid
{
public:
    // Every pause of the workers and stops takes 1 ms.
    RealGrid()
    {
        SetSleepFunction([](double) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }
    ~RealGrid() override
    {
        StopAndWait();
        SetSleepFunction(nullptr);
    }
};

class ThumbnailWorkersConcurrency : public lvtest::DiskFolderTest
{
protected:
    // A new set of items over the folder's files, as a folder change makes.
    ThumbnailViewWorkers::ItemArrayPtr Items(bool reversed) const
    {
        auto items = std::make_shared<ThumbnailViewWorkers::ItemArray>();
        for (const std::string& name : names)
        {
            auto item = std::make_shared<NSThumbnailItem>();
            item->SetPath(Native(name));
            item->setFileName(std::u16string(name.begin(), name.end()));
            item->setFileURl(convertPathToBrenikURLString(std::string_view(Native(name))));
            items->push_back(std::move(item));
        }
        if (reversed)
            std::reverse(items->begin(), items->end());
        return items;
    }

    std::vector<std::string> names;
};

TEST_F(ThumbnailWorkersConcurrency, FolderChangesSortsAndScrollsWhileAllThreeWorkersRun)
{
    const thumbfixtures::Bytes jpeg =
        thumbfixtures::MakeJpeg({.width = 320, .height = 240, .thumbnail = false});
    lvtest::K7RFixtureGenerator::Write("F-basic", Native("basic.k7r"));
    const thumbfixtures::Bytes raw = lvtest::ReadFileBytes(Native("basic.k7r"));
    for (int i = 0; i < 30; ++i)
    {
        const bool isRaw = i % 2 == 0;
        names.push_back("IMG_" + std::to_string(1000 + i) + (isRaw ? ".K7R" : ".JPG"));
        lvtest::WriteFileBytes(Native(names.back()), isRaw ? raw : jpeg);
    }
    lvtest::ManualClock clock;
    RealGrid grid;
    ThumbnailViewWorkers::ItemArrayPtr shown = Items(false);
    grid.publishViewArray(shown);
    // Three columns of 192-pixel thumbnails, two rows visible.
    ThumbnailViewWorkers::Geometry layout;
    layout.cellWidth = layout.cellHeight = 230;
    layout.visibleWidth = 700;
    layout.visibleHeight = 450;
    layout.thumbWidth = layout.thumbHeight = 192;
    grid.publishGeometry(layout);
    grid.startMakingSmallThumbnails();

    for (int step = 0; step < 20; ++step)
    {
        clock.RunPending();
        switch (step % 4)
        {
        case 0: // another folder: stop, new items
            grid.stopMakingThumbnail();
            shown = Items(false);
            grid.publishViewArray(shown);
            grid.mDisableStartMakingThumbnail = false;
            grid.startMakingSmallThumbnails();
            break;
        case 1: // a sort: the workers stop before the array changes
            grid.StopForNewArray();
            shown = std::make_shared<ThumbnailViewWorkers::ItemArray>(shown->rbegin(), shown->rend());
            grid.publishViewArray(shown);
            grid.startMakingSmallThumbnails();
            break;
        case 2: // a scroll, and the visible large pictures asked for
            layout.visibleY = (step % 8 == 2) ? 460 : 0;
            grid.publishGeometry(layout);
            grid.recomputeVisibleRange();
            grid.scheduleVisibleLargeThumbnails();
            clock.Advance(0.3);
            break;
        default: // the workers go on for a moment
            for (int i = 0; i < 20; ++i)
            {
                clock.Advance(0.05);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            break;
        }
    }
    // Let the last round finish, then check that pictures were made.
    ASSERT_TRUE(lvtest::ServeUntil(clock, [&] { return !grid.isMakingThumbnail(); }, 0.05));
    int small = 0, large = 0;
    for (const auto& item : *shown)
    {
        small += item->smallThumbCGImage() ? 1 : 0;
        large += item->largeThumbCGImage() ? 1 : 0;
    }
    EXPECT_EQ(small, 30);
    EXPECT_GT(large, 0);
    grid.stopMakingThumbnail();
}
}
