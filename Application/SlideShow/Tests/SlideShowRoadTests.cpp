// The slide show's road without windows: the slide list, one slide's
// loading and facts, the order of the loads, the still phases and
// transitions on manual time, stopping, failures and marks. The slide
// thread's body runs on the test's thread; its sleeps move the time, run the
// main queue's work and draw a frame.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FIPManagerRequest.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "NotificationNames.h"
#include "SlideShowClock.h"
#include "SlideShowRoad.h"
#include "Support/FileTestSupport.h"
#include "Support/ScriptedManager.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace slideroadtest
{
using Image = SlideShowRoad::Image;
using Req = FIPManagerRequest;

// Stands in for the controller's side of a show: the hooks that would store defaults, close
// windows or switch the cursor only add their name to one log. One log for all three lets a test
// compare the order across them.
class RecordingRoad : public SlideShowRoad
{
public:
    std::vector<std::string> calls;
    // Raises the stop flag and returns at once. The sleep hook runs inside the slide loop on the
    // same thread, so a stop that waited for the loop to end could not be used there.
    void Break() { _break_loop.store(true); }

protected:
    void writeDefaults() override { calls.push_back("writeDefaults"); }
    void closeWindows() override { calls.push_back("closeWindows"); }
    void setCursorHidden(bool flag) override { calls.push_back(flag ? "hideCursor" : "showCursor"); }
};

// The state at the start of one sleep of the slide loop, before the hook moves the time on.
struct Moment
{
    double time;
    bool showTrans;
};

// Runs a whole show on one thread. Time stands still except in the sleep hook, which also does the
// main thread's part, so the same list and durations give the same moments on each run.
class SlideShowRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::EnsureDiskRegistered();
        previousNow = SlideShowClock::SetNowHook([this] { return clock.Now(); });
        // The order matters: queued work first, so the recorded state includes what the loop has
        // just handed to the view, then the test's own hook, then the time step, then a frame at
        // the new time.
        previousSleep = SlideShowClock::SetSleepHook([this](double seconds) {
            clock.RunPending();
            moments.push_back({clock.Now(), road.slideView()->showTrans()});
            // The moment was added just above, so the count passed is 1 at the first sleep after
            // the log was empty.
            if (onSleep)
                onSleep(moments.size());
            clock.Advance(seconds);
            // Drawing is what ends a transition whose time is up; without this call showTrans
            // would stay true however far the clock moved.
            road.slideView()->currentFrame();
        });
        pool.SetSnapshotLog(&snapshots);
        Script(0, 0, 0);
        road.setPool(&pool);
        // At 40 by 30, row 15 and byte 20 * 4 used by the tests below lie at the middle of a
        // four-channel picture.
        road.setViewSize(40, 30);
        road.slideView()->setupView(40, 30);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            paths.push_back(File(name));
    }
    // Both hooks capture the fixture and are set process-wide, so the previous ones go back before
    // it is destroyed.
    void TearDown() override
    {
        SlideShowClock::SetNowHook(std::move(previousNow));
        SlideShowClock::SetSleepHook(std::move(previousSleep));
    }

    // Creates a file that exists and can be read, which the slide list asks for. One byte is
    // enough, since the scripted pool supplies the pictures.
    std::string File(const std::string& name, const std::string& bytes = "x")
    {
        const std::string path = folder.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Every request answers: properties with `marked`, previews a
    // `columns` × `rows` picture (0: the view's size).
    void Script(int marked, int columns, int rows)
    {
        lvtest::RequestScript properties;
        properties.imageProps = {{u"MARKBITS", marked ? u"1" : u"0"}};
        pool.Script(Req::kRequestProperties, properties);
        lvtest::RequestScript preview;
        // The sizes are captured by value because the pool calls this long after Script has
        // returned.
        preview.result = [columns, rows](const Req& r) -> FIPMImage* {
            return new lvtest::ScriptedImage(columns ? columns : r.m_OutputSize.m_h,
                                             rows ? rows : r.m_OutputSize.m_v, 200, 100, 50);
        };
        pool.Script(Req::kRequestPreview, preview);
    }
    // The index in `paths` of each properties request, in order.
    std::vector<int> Loads() const
    {
        std::vector<int> loads;
        // Each picture is asked for its properties and then its preview; counting the properties
        // alone gives one entry per load. The paths are decoded to UTF-16 before they are looked
        // for in the URL.
        for (const lvtest::RequestSnapshot& s : snapshots)
            if (s.type == Req::kRequestProperties)
                for (std::size_t i = 0; i < paths.size(); ++i)
                    if (s.url.find(FPlatformPath::DecodeName(paths[i])) != std::u16string::npos)
                        loads.push_back(static_cast<int>(i));
        return loads;
    }
    // Runs a show to its end and the main queue's work after it.
    void Run(std::vector<std::string> list, float duration = 1.0f, bool loop = false)
    {
        road.setFilePath(list);
        road.setShowValues(duration, loop, 0);
        road.resetShow();
        // Called directly, the thread's body runs here and returns when the show's loop is over.
        // The closing steps are then still in the main queue, hence the RunPending after it.
        road.startSlideThread();
        clock.RunPending();
    }

    lvtest::TempFolder folder;
    lvtest::ManualClock clock;
    lvtest::ScriptedManager pool;
    std::vector<lvtest::RequestSnapshot> snapshots;
    RecordingRoad road;
    std::vector<std::string> paths;
    std::vector<Moment> moments;
    // Called with the number of moments logged so far. Run does not clear that log, so the count
    // goes on over several runs of one test unless the test clears it.
    std::function<void(std::size_t)> onSleep;
    SlideShowClock::NowHook previousNow;
    SlideShowClock::SleepHook previousSleep;
};

TEST_F(SlideShowRoadTest, TheListKeepsReadableFilesAndCameraPathsInTheirOrder)
{
    // The missing file is dropped, while the camera path stays although no such file is on the
    // disk.
    road.setFilePath({paths[1], folder.Path() + "/gone.jpg", "camera://0/DCIM/IMG_0001.K7R", paths[0]});
    EXPECT_EQ(road.filePaths(), (std::vector<std::string>{paths[1], "camera://0/DCIM/IMG_0001.K7R", paths[0]}));
}

TEST_F(SlideShowRoadTest, ThreeImagesWithoutLoopLoadInPairsThenEndAfterTheBlank)
{
    Run(paths);
    // Each round loads its current picture and the next one: 0 and 1, then 1 and 2, then 2 alone,
    // because the last picture goes to the blank, which needs no load.
    EXPECT_EQ(Loads(), (std::vector<int>{0, 1, 1, 2, 2}));
    EXPECT_FALSE(road.isSlideThreadWorking());
    // The cursor was hidden once 3 s had passed; the ending thread stops the
    // show, which writes the defaults, closes the windows and shows it.
    ASSERT_GE(road.calls.size(), 4u);
    EXPECT_EQ(road.calls.front(), "hideCursor");
    EXPECT_EQ(std::vector<std::string>(road.calls.end() - 3, road.calls.end()),
              (std::vector<std::string>{"writeDefaults", "closeWindows", "showCursor"}));
    // The last transition went to black.
    const Image last = road.slideView()->targetImage();
    ASSERT_TRUE(last && last->StoredPixels());
    // The first channel at the middle is 0 here, where a scripted picture would have 200.
    EXPECT_EQ(last->StoredPixels()->Row(15)[20 * 4], 0);
}

TEST_F(SlideShowRoadTest, WithLoopTheListStartsAgainAndOneImageGoesToItself)
{
    // A looping show has no end of its own, so the hook stops it at the fortieth sleep.
    onSleep = [this](std::size_t sleeps) {
        if (sleeps == 40)
            road.Break();
    };
    Run(paths, 1.0f, true);
    const std::vector<int> loads = Loads();
    ASSERT_GE(loads.size(), 8u);
    // The pairs are 0-1, 1-2, 2-0 and 0-1: the last picture is followed by the first instead of
    // the blank.
    EXPECT_EQ(std::vector<int>(loads.begin(), loads.begin() + 8), (std::vector<int>{0, 1, 1, 2, 2, 0, 0, 1}));

    snapshots.clear();
    // Needed for the second run to end: the hook compares for equality with 30, and the log
    // already holds at least 40 moments, so an uncleared count would never match.
    moments.clear();
    road.calls.clear();
    onSleep = [this](std::size_t sleeps) {
        if (sleeps == 30)
            road.Break();
    };
    Run({paths[0]}, 1.0f, true);
    const std::vector<int> one = Loads();
    // Four loads make two full rounds, in which the only picture is both the current and the next
    // one.
    ASSERT_GE(one.size(), 4u);
    for (int load : one)
        EXPECT_EQ(load, 0);
}

TEST_F(SlideShowRoadTest, StillPhasesLastTheDurationLessAHalfSecondInStepsThenTheTransitionTwoAndAHalf)
{
    // The still time is the duration less 0.5 s, rounded up to whole sleeps of 0.3 s: 0.5 becomes
    // 0.6, while 1.5 and 4.5 are already 5 and 15 sleeps.
    const struct
    {
        float duration;
        double still;
    } cases[] = {{1.0f, 0.6}, {2.0f, 1.5}, {5.0f, 4.5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.duration);
        moments.clear();
        // The clock runs on from case to case, so times are taken relative to the start of each
        // one.
        const double start = clock.Now();
        Run({paths[0]}, c.duration, false);
        // No moment can lie before the start, so -1 means that no transition was seen, and the
        // first check below then fails.
        double firstTransition = -1.0;
        double lastTransition = -1.0;
        for (const Moment& m : moments)
            if (m.showTrans)
            {
                if (firstTransition < 0.0)
                    firstTransition = m.time - start;
                lastTransition = m.time - start;
            }
        EXPECT_NEAR(firstTransition, c.still, 1e-6);
        // Drawn every 0.3 s: still running 2.4 s in, over at the draw after 2.5 s.
        EXPECT_NEAR(lastTransition - firstTransition, 2.4, 1e-6);
    }
}

TEST_F(SlideShowRoadTest, AnEmptyListEndsAtOnceAndAStopInTheStillPhaseAfterOneMoreLoad)
{
    Run({});
    EXPECT_EQ(moments.size(), 1u) << "only the end's own pause";
    // No hideCursor comes first here: the show ends long before the 3 s after which the cursor is
    // hidden.
    EXPECT_EQ(road.calls, (std::vector<std::string>{"writeDefaults", "closeWindows", "showCursor"}));

    road.calls.clear();
    std::size_t loadsAtStop = 0;
    std::size_t sleepsAtStop = 0;
    onSleep = [&](std::size_t sleeps) {
        // The empty show above left one moment in the log, so a count of 2 is the first sleep of
        // the next run. With a duration of 5 s that is well inside the still phase of 4.5 s.
        if (sleeps == 2)
        {
            road.Break();
            loadsAtStop = Loads().size();
            sleepsAtStop = sleeps;
        }
    };
    Run(paths, 5.0f, false);
    EXPECT_EQ(moments.size(), sleepsAtStop + 1) << "no sleep after the stop but the end's own pause";
    // The first slide is loaded before the first sleep; the loop may still finish the load of the
    // next one before it looks at the flag.
    EXPECT_LE(Loads().size(), loadsAtStop + 1);
    EXPECT_EQ(road.calls.back(), "showCursor") << "the show ended";
    // Nothing was handed over after the stop: the first slide stays at rest.
    ASSERT_TRUE(road.slideView()->sourceImage());
    EXPECT_EQ(road.slideView()->targetImage(), road.slideView()->sourceImage());
    EXPECT_FALSE(road.slideView()->showTrans());
}

TEST_F(SlideShowRoadTest, AFailedPropertiesReadEndsTheShowAFailedPreviewShowsBlank)
{
    lvtest::RequestScript failed;
    failed.endState = FAsync::kStateFailed;
    failed.error = FAsync::kErrDataNotAvailable;
    pool.Script(Req::kRequestPreview, failed);
    Run(paths);
    // Loads counts the properties requests, which still succeed, so the list is walked exactly as
    // with good previews.
    EXPECT_EQ(Loads(), (std::vector<int>{0, 1, 1, 2, 2})) << "the show goes on";
    const Image shown = road.slideView()->sourceImage();
    ASSERT_TRUE(shown && shown->StoredPixels());
    EXPECT_EQ(shown->StoredPixels()->Row(15)[20 * 4], 0) << "blank";

    snapshots.clear();
    road.calls.clear();
    pool.Script(Req::kRequestProperties, failed);
    Run(paths);
    // One request and no more: without its properties the first picture stops the loop before the
    // second is asked for.
    EXPECT_EQ(Loads(), (std::vector<int>{0}));
    EXPECT_EQ(road.calls, (std::vector<std::string>{"writeDefaults", "closeWindows", "showCursor"}))
        << "the show ended";
}

TEST_F(SlideShowRoadTest, ASmallerPictureSitsCentredOnBlack)
{
    Script(0, 300, 200);
    // A picture of 300 by 200 in 400 by 300 leaves (400 - 300) / 2 = 50 columns and (300 - 200) /
    // 2 = 50 rows on each side. It covers x from 50 to 349 and y from 50 to 249, and the points
    // below lie on both sides of those edges.
    road.setFilePath(paths);
    const Image slide = road.createCIImage(paths[0], 400, 300);
    ASSERT_TRUE(slide && slide->StoredPixels());
    const FFilterImage::Pixels& p = *slide->StoredPixels();
    ASSERT_EQ(p.columns, 400);
    ASSERT_EQ(p.rows, 300);
    const auto rgb = [&](int x, int y) {
        const std::uint8_t* q = p.Row(y) + std::size_t(x) * p.channels;
        return std::vector<int>{q[0], q[1], q[2]};
    };
    EXPECT_EQ(rgb(50, 50), (std::vector<int>{200, 100, 50}));
    EXPECT_EQ(rgb(349, 249), (std::vector<int>{200, 100, 50}));
    EXPECT_EQ(rgb(49, 50), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(rgb(50, 49), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(rgb(350, 250), (std::vector<int>{0, 0, 0}));
    // The request asked for the view's size and the display format.
    ASSERT_GE(snapshots.size(), 2u);
    EXPECT_EQ(snapshots.back().type, Req::kRequestPreview);
    EXPECT_EQ(snapshots.back().outputSize.m_h, 400);
    EXPECT_EQ(snapshots.back().outputSize.m_v, 300);
    EXPECT_EQ(snapshots.back().outputFormat, int(Req::kDisplay));
}

TEST_F(SlideShowRoadTest, TheFactsOfASlideComeFromItsNameItsFileAndItsMark)
{
    // The extension is matched without regard to case but kept as written and without its dot.
    // Whatever is neither JPEG nor TIFF counts as transferred, even a name with no extension.
    const struct
    {
        std::string name;
        int marked;
        bool jpeg, tiff, transferred;
        std::u16string ext;
    } cases[] = {
        {"a.JPG", 1, true, false, false, u"JPG"},
        {"b.Tiff", 0, false, true, false, u"Tiff"},
        {"c.K7R", 0, false, false, true, u"K7R"},
        {"noextension", 1, false, false, true, u""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The mark is scripted anew before each load, since it is read from the answer to the
        // properties request.
        Script(c.marked, 0, 0);
        const std::string path = File(c.name);
        ASSERT_TRUE(road.createCIImage(path, 40, 30));
        const SlideShowRoad::ImageFacts& f = road.imageFacts();
        EXPECT_EQ(f.m_bMarked_slideshow, c.marked != 0);
        EXPECT_EQ(f.m_bJpgFile_slideshow, c.jpeg);
        EXPECT_EQ(f.m_bTifFile_slideshow, c.tiff);
        EXPECT_EQ(f.m_bTransferred_slideshow, c.transferred);
        EXPECT_FALSE(f.m_bIsCameraImage_slideshow);
        EXPECT_EQ(f.m_Filename_slideshowExt, c.ext);
        EXPECT_EQ(f.m_ImageURL_slideshow.substr(0, 7), u"disk://");
    }
}

TEST_F(SlideShowRoadTest, TheSpaceKeyAsksForTheMarkOfTheImageOnScreenAndTheAnswerSetsTheBadge)
{
    road.setFilePath(paths);
    std::vector<FNotification> asked;
    // The observer is known by the address of the vector it fills, and is removed by that address
    // while the vector still exists.
    FNotificationCenter::Default().AddObserver(&asked, kNote_VBN_SET_MARK_FROM_SLIDESHOW,
                                               [&](const FNotification& n) { asked.push_back(n); });
    road.slideshow_toggle_markIcon(FNotification{});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Text(kInfo_filepathStr), FPlatformPath::DecodeName(paths[0]));
    // The fallback of -1 tells a missing index from the real index 0.
    EXPECT_EQ(asked[0].Integer(kInfo_indexNumber, -1), 0);
    EXPECT_EQ(asked[0].object.Sender(), static_cast<const void*>(&road));
    FNotificationCenter::Default().RemoveObserver(&asked);

    const auto answer = [&](std::u16string state, const std::string& path) {
        FNotification n;
        n.userInfo = {{kInfo_markState, std::move(state)}, {kInfo_filePath, FPlatformPath::DecodeName(path)}};
        road.slideshow_didset_markIcon(n);
        return road.slideView()->hasMarkIcon();
    };
    // The badge keeps its state from call to call, so the order counts: lower-case "on" proves to
    // be ignored because the badge was set before it, and the mark for another picture because it
    // was cleared.
    EXPECT_TRUE(answer(u"ON", paths[0]));
    EXPECT_TRUE(answer(u"on", paths[0])) << "anything else changes nothing";
    EXPECT_FALSE(answer(u"OFF", paths[0]));
    EXPECT_FALSE(answer(u"", paths[0]));
    EXPECT_FALSE(answer(u"ON", paths[1])) << "a mark of another picture is not this one's";
}

// A space pressed once the transition to the next picture has ended is
// meant for that picture, though the slide thread is still reading it again
// for its next round; and that picture's badge shows from then on.
TEST_F(SlideShowRoadTest, SpaceMarksThePictureOnScreenFromTheEndOfItsTransition)
{
    std::vector<std::u16string> asked;
    FNotificationCenter::Default().AddObserver(&asked, kNote_VBN_SET_MARK_FROM_SLIDESHOW,
                                               [&](const FNotification& n) { asked.push_back(n.Text(kInfo_filepathStr)); });
    // Pictures read: a (on screen first), b (next), then b again as the
    // current picture of the second round: the space comes while it is read.
    int previews = 0;
    bool badgeWhileRead = false;
    lvtest::RequestScript preview;
    preview.result = [&](const Req& r) -> FIPMImage* {
        // Two pictures without a loop make three previews: a and b in the first round, b alone in
        // the second. Acting inside the third answer places the key press while that read is still
        // under way.
        if (++previews == 3)
        {
            road.slideshow_toggle_markIcon(FNotification{});
            badgeWhileRead = road.slideView()->hasMarkIcon();
        }
        return new lvtest::ScriptedImage(r.m_OutputSize.m_h, r.m_OutputSize.m_v, 200, 100, 50);
    };
    pool.Script(Req::kRequestPreview, preview);
    lvtest::RequestScript marked;
    // All pictures carry the mark, so the badge is expected whichever picture's facts are in use.
    marked.imageProps = {{u"MARKBITS", u"1"}};
    pool.Script(Req::kRequestProperties, marked);
    Run({paths[0], paths[1]});
    FNotificationCenter::Default().RemoveObserver(&asked);
    ASSERT_EQ(previews, 3);
    ASSERT_EQ(asked.size(), 1u);
    // The second path proves that the road already took b for the current picture; a late switch
    // would have sent the first.
    EXPECT_EQ(asked[0], FPlatformPath::DecodeName(paths[1]));
    EXPECT_TRUE(badgeWhileRead) << "the marked picture on screen shows its badge";
}
} // namespace slideroadtest
