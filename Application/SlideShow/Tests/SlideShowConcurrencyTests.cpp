// The slide thread against the main thread: a looping show of three
// pictures stopped in the middle of a transition, the main thread handing
// the images to the view, drawing its frames and stopping the show as the
// Escape key does. Runs under ThreadSanitizer too, so it drives the road and
// the view's state without any widget or QApplication.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FIPManagerRequest.h"
#include "SlideShowClock.h"
#include "SlideShowRoad.h"
#include "Support/FileTestSupport.h"
#include "Support/ScriptedManager.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace slideconcurrencytest
{
class EndingRoad : public SlideShowRoad
{
public:
    std::atomic<int> ends{0};

protected:
    void closeWindows() override { ends.fetch_add(1); }
};

TEST(SlideShowConcurrency, ALoopingShowStoppedMidTransitionFromTheMainThread)
{
    lvtest::EnsureDiskRegistered();
    lvtest::TempFolder folder;
    lvtest::ManualClock clock;
    // The show's time moves as the main thread draws; the sleeps are short.
    std::atomic<double> now{100.0};
    auto previousNow = SlideShowClock::SetNowHook([&now] { return now.load(); });
    auto previousSleep = SlideShowClock::SetSleepHook(
        [](double) { std::this_thread::sleep_for(std::chrono::microseconds(300)); });

    std::vector<int> types;
    lvtest::ScriptedManager pool;
    pool.SetTypeLog(&types);
    lvtest::RequestScript preview;
    preview.result = [](const FIPManagerRequest& r) -> FIPMImage* {
        return new lvtest::ScriptedImage(r.m_OutputSize.m_h, r.m_OutputSize.m_v, 90, 160, 30);
    };
    pool.Script(FIPManagerRequest::kRequestPreview, preview);

    std::vector<std::string> paths;
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
    {
        paths.push_back(folder.Path() + "/" + name);
        std::ofstream(paths.back()) << "x";
    }
    {
        EndingRoad road;
        road.setPool(&pool);
        road.setFilePath(paths);
        road.setShowValues(1.0f, true, 4);
        road.setViewSize(48, 32);
        road.slideView()->setupView(48, 32);
        road.resetShow();
        ASSERT_TRUE(road.startThread());

        std::vector<std::uint8_t> frame(48 * 32 * 4);
        int transitionsSeen = 0;
        bool wasInTransition = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Plays until the fifth transition is half way, then stops.
        while (std::chrono::steady_clock::now() < deadline)
        {
            clock.RunPending();
            road.slideView()->renderFrame(48, 32, frame.data(), 48 * 4);
            const bool inTransition = road.slideView()->showTrans();
            if (inTransition && !wasInTransition)
                ++transitionsSeen;
            wasInTransition = inTransition;
            if (transitionsSeen >= 5 && inTransition && now.load() - road.slideView()->base() > 1.0)
                break;
            now.store(now.load() + 0.05);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_GE(transitionsSeen, 5) << "the show looped";
        road.stopButtonPushed(road.slideView().get());
        EXPECT_FALSE(road.isSlideThreadWorking());
        EXPECT_FALSE(road.slideView()->showTrans());
        EXPECT_EQ(road.ends.load(), 0) << "Escape waits for the thread, whose own stop ends the show";
        clock.RunPending();
        EXPECT_EQ(road.ends.load(), 1);
        // The loop went round: more loads than pictures.
        EXPECT_GT(types.size(), 2 * paths.size());
    }
    clock.RunPending();
    SlideShowClock::SetNowHook(std::move(previousNow));
    SlideShowClock::SetSleepHook(std::move(previousSleep));
}
} // namespace slideconcurrencytest
