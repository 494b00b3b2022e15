/*
 * Opens photos in a review window and checks what it asks of the engine, shows and reports: raw
 * files against scripted managers, JPEG and TIFF pictures that the window reads itself, and two
 * raw files with the real engine. The recorded request types are 1 for properties, 2 for the
 * preview, 7 for the automatic values and 3 for the development. Tests remember the length of that
 * record before a step and compare what was added. Open asks the first requests at once; what
 * follows needs the clock to be moved, by RunPollers or by hand.
 */
#include <QApplication>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "AlertResponder.h"
#include "ManualClock.h"
#include "TestFolders.h"
#include "ThumbnailFixtures.h"
#include "DefaultsKeys.h"
#include "FAsyncSignal.h"
#include "FTiffLineWriter.h"
#include "FPlatformThumbnail.h"
#include "PrintController.h"
#include "Support/OrientationFixtures.h"
#include "ICCProfiles.h"
#include "FIPManagerRequest.h"
#include "FIPSettings.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FSleep.h"
#include "FUserDefaults.h"
#include "ImageLoadIndicator.h"
#include "NSThumbnailItem.h"
#include "ReviewImageView.h"
#include "ReviewOpeningRules.h"
#include "ReviewWindowController.h"
#include "RulerScrollArea.h"
#include "SCCamera.h"
#include "SCDiskPosix.h"
#include "FIHistogram.h"
#include "FIPMImage.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "ManagerFactory.h"
#include "VirtualCamera.h"
#include "Support/FakeMainWindow.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/ScriptedManager.h"
#include "Support/ThumbnailItemsTestSupport.h"

namespace review_window_opening_image_tests
{
using lvtest::RequestScript;
using Req = FIPManagerRequest;

// The real window with what the opening does around it recorded.
class OpeningWindow : public ReviewWindowController
{
public:
    // Each progress level shown, with the type of the opening's record then.
    std::vector<std::pair<int, double>> levels;
    // The arguments in order of call. The override does not pass them on, so the controls keep
    // their state in these tests.
    std::vector<bool> safeImageCalls;
    int liveUpdates = 0;

    void setProgressLevel(double level) override
    {
        // The type is read at the moment the level is shown. The automatic request and the
        // development use the same record, so afterwards the record could no longer tell which of
        // them a level belonged to.
        levels.emplace_back(static_cast<int>(_processIPReq->m_eType), level);
        ReviewWindowController::setProgressLevel(level);
    }
    void enableButtons_forSafeImage(bool safe) override { safeImageCalls.push_back(safe); }
    // Counted and not carried out, so the request lists of these tests hold no live developments.
    void updateCurrentImage() override { ++liveUpdates; }

    // Marks the running development as cancelled to make way for another opening, without having
    // to start that other opening.
    void setCancelRequested() { _cancelRequested = true; }
    const FIPSettings& autoSettings() const { return *_autoSettings; }
    int imageWidth() const { return _imgWidth; }
};

// The pairs are the complete answer, not an addition to the fixture's. A test that changes one
// property must give COLS and ROWS again.
RequestScript Props(std::vector<std::pair<std::u16string, std::u16string>> pairs)
{
    RequestScript script;
    script.imageProps = std::move(pairs);
    return script;
}

// A result of one colour.
RequestScript Picture(int columns, int rows, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                      std::vector<double> progress = {})
{
    RequestScript script;
    script.progress = std::move(progress);
    // Captures by value, because the script is called long after the arguments of this function
    // are gone.
    script.result = [=](const Req&) -> FIPMImage* { return new lvtest::ScriptedImage(columns, rows, r, g, b); };
    return script;
}

// A request that ends in the failed state with this error and without a picture.
RequestScript Failing(FAsync::ErrorCode error)
{
    RequestScript script;
    script.endState = FAsync::kStateFailed;
    script.error = error;
    return script;
}

class ReviewOpeningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ClearDefaults();
        RegisterStorageClassDisk();
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        review.window();
        review._imageView->resize(800, 600);
        // The visible area holds the fitted view at 800 x 600 (a fit sizes
        // the view to the visible area less 2 points).
        const QSize visible = review._scrollView->maximumViewportSize();
        // The targets are 802 and 602 because a fit takes 2 points off. The test of output sizes
        // relies on the exact 800 x 600.
        review._scrollView->resize(review._scrollView->width() + 802 - visible.width(),
                                   review._scrollView->height() + 602 - visible.height());
        managers.Script(Req::kRequestProperties, Props({{u"COLS", u"640"}, {u"ROWS", u"480"}, {u"ISO", u"400"}}));
        managers.Script(Req::kRequestPreview, Picture(64, 48, 10, 20, 30));
        // The two progress values keep the development working until the clock moves, while the
        // preview above has none and is shown during Open.
        managers.Script(Req::kRequestDevelop, Picture(64, 48, 200, 100, 50, {0.25, 0.5}));
    }
    void TearDown() override { lvtest::ClearDefaults(); }

    // The list goes in first, since an index outside the list is ignored. With one path and index
    // 0, the same call also opens a photo again.
    void Open(const std::vector<std::string>& paths, int index = 0)
    {
        review.setThumbnailArray(lvtest::ItemsOf(paths));
        review.setCurrentIndex(index);
    }
    // Ticks the pollers until the opening's timers are done (at most `ticks`).
    void RunPollers(int ticks = 200)
    {
        // Three timers are watched: the development's, the automatic values' and the loupe's.
        // Tests that wait for the engine's slot or for a repeated opening move the clock for those
        // timers themselves.
        for (int i = 0; i < ticks && (review.processCompleteTimer() || review.autoAdjustProcessTimer() ||
                                      review.loupeImageCompleteTimer());
             ++i)
            clock.Advance(0.01);
    }
    // The types of the requests recorded from a given position on, so that each case of a loop can
    // look at its own requests alone.
    std::vector<int> Types(std::size_t from = 0) const
    {
        std::vector<int> types;
        for (std::size_t i = from; i < managers.Snapshots().size(); ++i)
            types.push_back(managers.Snapshots()[i].type);
        return types;
    }
    FAsync::State StateOfProcess() const { return review.processRequest()->m_Async.m_eState.load(); }
    // Sets the adjustment mode for raw files in the shared defaults. It takes effect at the next
    // opening.
    static void SetMode(int mode) { FUserDefaults::Standard().SetInteger(kDefault_K7RAdjustmentMode, mode); }

    lvtest::ManualClock clock;
    lvtest::ScriptedManagers managers;
    lvtest::FakeMainWindow main;
    OpeningWindow review;
};

// The stored mode decides both the requests and the settings: 0 develops with the file's settings,
// 2 with the custom ones, and 1 first asks for automatic values and then develops with them.
TEST_F(ReviewOpeningTest, RawFilesAskPropertiesPreviewThenTheDevelopmentOfTheirMode)
{
    struct Case
    {
        int mode;
        std::vector<int> types;
        int settingMode;
    };
    const Case cases[] = {
        {0, {1, 2, 3}, Req::kSettingModeFile},
        {2, {1, 2, 3}, Req::kSettingModeCustom},
        {1, {1, 2, 7, 3}, Req::kSettingModeAuto},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        SetMode(c.mode);
        const std::size_t from = managers.Snapshots().size();
        Open({lvtest::Photo("a.k7r")});
        // What the pollers show.
        review.levels.clear();
        RunPollers();
        ASSERT_EQ(Types(from), c.types);
        const auto& preview = managers.Snapshots()[from + 1];
        EXPECT_EQ(preview.outputFormat, Req::kDisplay);
        // The image is smaller than the 800 x 600 view, so it is asked for at its own size and not
        // enlarged.
        EXPECT_EQ(preview.outputSize, (FSize{640, 480}));
        EXPECT_EQ(preview.crop, (FRect{0, 0, 640, 480}));
        const auto& develop = managers.Snapshots().back();
        EXPECT_EQ(develop.settingMode, c.settingMode);
        EXPECT_EQ(develop.outputFormat, Req::kDisplay);
        EXPECT_EQ(develop.outputSize, (FSize{640, 480}));
        EXPECT_EQ(develop.crop, (FRect{0, 0, 640, 480}));
        // The manager works on the window's own record and not on a copy, which lets the window
        // follow the state and cancel through it.
        EXPECT_EQ(develop.record, review.processRequest());
        if (c.mode == 1)
        {
            EXPECT_EQ(managers.Snapshots()[from + 2].record, review.processRequest()) << "the same record";
            // 0 to 80 while the values are computed, never below 80 after.
            bool developing = false;
            // One progress bar serves two requests: the automatic values fill it up to 80 and the
            // development goes on from there, so the bar must not jump back between them.
            for (const auto& [type, level] : review.levels)
            {
                if (type == Req::kRequestDevelop)
                    developing = true;
                if (developing)
                    EXPECT_GE(level, 80.0) << type;
                else
                    EXPECT_LE(level, 80.0) << type;
            }
            // Guards the loop above, which would pass without having tested the second stretch if
            // no level of the development had been shown.
            EXPECT_TRUE(developing);
        }
        EXPECT_NE(review.shownResultImage(), nullptr);
        EXPECT_FALSE(review.isLoading());
    }
}

TEST_F(ReviewOpeningTest, OutputSizeFollowsTheViewAndSidesOutsideTheLimitEndInTheSheet)
{
    lvtest::AlertResponder alerts;
    struct Case
    {
        const char16_t* cols;
        const char16_t* rows;
        bool opens;
        FSize size;
    };
    // A large image asks for the whole view, 800 x 600, and not for the 800 x 533 of its own
    // shape. A side of 0 or of 40000 is refused.
    const Case cases[] = {
        {u"640", u"480", true, {640, 480}},
        {u"3000", u"2000", true, {800, 600}},
        {u"0", u"480", false, {}},
        {u"40000", u"480", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.cols, c.cols + std::char_traits<char16_t>::length(c.cols)));
        // One responder serves the four cases, so alerts of the case before must go before they
        // are counted.
        alerts.Clear();
        managers.Script(Req::kRequestProperties, Props({{u"COLS", c.cols}, {u"ROWS", c.rows}}));
        const std::size_t from = managers.Snapshots().size();
        Open({lvtest::Photo("a.k7r")});
        RunPollers();
        if (c.opens)
        {
            ASSERT_EQ(Types(from), (std::vector<int>{1, 2, 3}));
            EXPECT_EQ(managers.Snapshots().back().outputSize, c.size);
            EXPECT_TRUE(alerts.Alerts().empty());
        }
        else
        {
            // The sizes come with the properties, so that is where a bad one must stop the
            // opening: no preview and no development.
            EXPECT_EQ(Types(from), (std::vector<int>{1})) << "nothing asked after the properties";
            ASSERT_EQ(alerts.Alerts().size(), 1u);
            EXPECT_EQ(alerts.Alerts().front().request.informative, FLocalizedString::Get("ErrorBadRequest"));
            EXPECT_FALSE(review.isLoading());
        }
    }
}

TEST_F(ReviewOpeningTest, NoiseReductionIsEnabledInThePanelFromIso400)
{
    // Makes this the window that the edit panel works for. Without it the panel is not told about
    // the photo.
    main.panelWindow = &review;
    struct Case
    {
        std::string path;
        std::vector<std::pair<std::u16string, std::u16string>> props;
        bool disabled;
    };
    // The limit itself counts as enabled: 400 is, 399 is not. A raw file without an ISO value is
    // disabled, and so is a JPEG, even at 800.
    const Case cases[] = {
        {lvtest::Photo("a.k7r"), {{u"ISO", u"400"}}, false},
        {lvtest::Photo("a.k7r"), {{u"ISO", u"399"}}, true},
        {lvtest::Photo("a.k7r"), {{u"ISO", u"200"}}, true},
        {lvtest::Photo("a.k7r"), {}, true},
        {lvtest::Photo("missing.jpg"), {{u"ISO", u"800"}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        main.calls.clear();
        // A copy, because the case is constant and each answer still needs the image's sides.
        auto props = c.props;
        props.push_back({u"COLS", u"640"});
        props.push_back({u"ROWS", u"480"});
        managers.Script(Req::kRequestProperties, Props(props));
        Open({c.path});
        RunPollers();
        // An opening may tell the panel more than once, and the last call is the state the user is
        // left with. rfind with position 0 tests for the prefix.
        std::string last;
        for (const std::string& call : main.calls)
            if (call.rfind("setDisableNoiseReductionOfEditPanel", 0) == 0)
                last = call;
        EXPECT_EQ(last, std::string("setDisableNoiseReductionOfEditPanel ") + (c.disabled ? "on" : "off"));
    }
}

TEST_F(ReviewOpeningTest, SmallRawFilesOpenInFileModeUnlessTheOpeningModeSaysAutomatic)
{
    managers.Script(Req::kRequestProperties, Props({{u"COLS", u"90"}, {u"ROWS", u"60"}}));
    // Limits that would paint the preview's colour.
    main.warningOn = true;
    // The preview's 10, 20 and 30 all lie below this limit, so a preview that was warned would
    // visibly change colour.
    main.shadowLimit = 100;
    const std::uint8_t argb[4] = {255, 10, 20, 30};
    std::vector<std::uint32_t> plain;
    // The expected pixel goes through the same conversion as the shown image, so the comparison
    // does not depend on how the screen words are laid out.
    ReviewOpeningRules::ScreenWords(argb, 1, 1, 4, plain);
    struct Case
    {
        const char* name;
        std::optional<int> openingMode;
        std::vector<int> types;
    };
    const Case cases[] = {
        {"no opening mode", std::nullopt, {1, 2, 3}},
        {"opening mode 2", 2, {1, 2, 3}},
        {"opening mode 1", 1, {1, 2, 7, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Needed in every round, because opening a small file writes mode 0 into the defaults, as
        // is checked below.
        SetMode(2);
        if (c.openingMode)
            FUserDefaults::Standard().SetInteger(kDefault_OpeningAdjustmentMode, *c.openingMode);
        review.safeImageCalls.clear();
        const std::size_t from = managers.Snapshots().size();
        Open({lvtest::Photo("small.k7r")});
        EXPECT_EQ(FUserDefaults::Standard().GetInteger(kDefault_K7RAdjustmentMode), 0);
        EXPECT_EQ(review.safeImageCalls, std::vector<bool>{false});
        // Checked before the pollers run, while the preview is still what the view shows.
        EXPECT_EQ(review._imageView->image().pixel(5, 5), plain[0]) << "the preview of a small image is not warned";
        RunPollers();
        EXPECT_EQ(Types(from), c.types);
        // The defaults outlive the round, and the case without an opening mode must not inherit
        // one.
        FUserDefaults::Standard().Remove(kDefault_OpeningAdjustmentMode);
    }
}

TEST_F(ReviewOpeningTest, OpeningModeOneAutomatesAFileStoredInModeZeroAndTwoKeepsIt)
{
    struct Case
    {
        std::optional<int> openingMode;
        std::vector<int> types;
    };
    // The stored mode is 0 in each case. Opening mode 1 adds the request for automatic values; 2
    // and no opening mode leave the three usual requests.
    const Case cases[] = {{1, {1, 2, 7, 3}}, {2, {1, 2, 3}}, {std::nullopt, {1, 2, 3}}};
    for (const Case& c : cases)
    {
        SetMode(0);
        if (c.openingMode)
            FUserDefaults::Standard().SetInteger(kDefault_OpeningAdjustmentMode, *c.openingMode);
        else
            FUserDefaults::Standard().Remove(kDefault_OpeningAdjustmentMode);
        const std::size_t from = managers.Snapshots().size();
        Open({lvtest::Photo("a.k7r")});
        RunPollers();
        // -1 stands for no opening mode in the failure text.
        EXPECT_EQ(Types(from), c.types) << (c.openingMode ? *c.openingMode : -1);
    }
}

TEST_F(ReviewOpeningTest, EveryEndedDevelopmentReplacesTheManagerAndTheShownResultSurvives)
{
    // The number of scripted pictures alive before the test, compared at the end to see that the
    // window still holds one.
    const int aliveBefore = lvtest::ScriptedImage::sAlive;
    Open({lvtest::Photo("a.k7r")});
    // Read between the opening and the end of the development, so the one manager added below is
    // the one that replaces the finished manager.
    const int madeBeforeEnd = managers.Made();
    RunPollers();
    EXPECT_EQ(managers.Made(), madeBeforeEnd + 1);
    ASSERT_NE(review.shownResultImage(), nullptr);
    ASSERT_NE(review.shownResultImage()->GetPixmapPtr(), nullptr);
    // Reads the pixels after the manager that made them was replaced: the result must belong to
    // the window by then.
    EXPECT_EQ(review.shownResultImage()->GetPixmapPtr()->GetCols(), 64);
    EXPECT_EQ(main.processingReviewWindow, nullptr) << "the slot's window is let go";
    EXPECT_EQ(main.curIPReq(), review.processRequest()) << "the record stays in the slot";

    // A failed development: the sheet with its name, the indicator
    // stopped, a new manager, the preview still shown.
    lvtest::AlertResponder alerts;
    managers.Script(Req::kRequestDevelop, Failing(FAsync::kErrOutOfMemory));
    Open({lvtest::Photo("b.k7r")});
    const int madeBeforeFailure = managers.Made();
    // Taken while the second development still runs. If that fails, the view must go on showing
    // this preview and not fall back to the first photo's result.
    const QImage preview = review._imageView->image();
    RunPollers();
    EXPECT_EQ(managers.Made(), madeBeforeFailure + 1);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts().front().request.informative, FLocalizedString::Get("ErrorOutOfMemory"));
    EXPECT_FALSE(review._progressIndicator->isWorking());
    EXPECT_EQ(review._imageView->image(), preview);
    EXPECT_FALSE(review.isLoading());
    EXPECT_GT(lvtest::ScriptedImage::sAlive, aliveBefore) << "the shown result is held";
}

TEST_F(ReviewOpeningTest, FailedPropertiesOrPreviewShowTheSheetAndKeepWhatIsShown)
{
    struct Case
    {
        int type;
        FAsync::ErrorCode error;
        const char* sentence;
        std::vector<int> types;
    };
    // A failure ends the chain where it happens: after the properties no preview is asked, after
    // the preview no development.
    const Case cases[] = {
        {Req::kRequestProperties, FAsync::kErrFileNotFound, "ErrorFileGone", {1}},
        {Req::kRequestPreview, FAsync::kErrMissingPreview, "ErrorNoPreview", {1, 2}},
    };
    for (const Case& c : cases)
    {
        lvtest::AlertResponder alerts;
        managers.Script(c.type, Failing(c.error));
        const std::size_t from = managers.Snapshots().size();
        // Read before Open, because a scripted failure without progress can be dealt with before
        // Open returns.
        const int made = managers.Made();
        Open({lvtest::Photo("a.k7r")});
        RunPollers();
        EXPECT_EQ(Types(from), c.types);
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts().front().request.informative, FLocalizedString::Get(c.sentence));
        EXPECT_EQ(managers.Made(), made + 1);
        EXPECT_FALSE(review._progressIndicator->isWorking());
        EXPECT_FALSE(review.isLoading());
        // Restores both answers; otherwise the second case would already fail at its properties.
        managers.Script(Req::kRequestProperties, Props({{u"COLS", u"640"}, {u"ROWS", u"480"}}));
        managers.Script(Req::kRequestPreview, Picture(64, 48, 10, 20, 30));
    }
}

// An item whose folder is gone has no URL: nothing is asked of the engine,
// and the window says the file is missing as it says a failed read.
TEST_F(ReviewOpeningTest, AnItemWhoseFolderIsGoneIsMissingWithoutARequest)
{
    lvtest::AlertResponder alerts;
    const std::size_t from = managers.Snapshots().size();
    const int made = managers.Made();
    // The folder named here does not exist, which is what leaves the item without a URL.
    Open({lvtest::Photo("gone/a.k7r")});
    RunPollers();
    EXPECT_EQ(Types(from), std::vector<int>{}) << "a request without a URL";
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts().front().request.informative, FLocalizedString::Get("ErrorFileGone"));
    // The manager is replaced here too, although it was asked nothing: this path ends like a
    // failed read.
    EXPECT_EQ(managers.Made(), made + 1);
    EXPECT_FALSE(review._progressIndicator->isWorking());
    EXPECT_FALSE(review.isLoading());
    // The main window's news of a changed lock or mark reads nothing either.
    review.handleImageStatusUpdated(FNotification{"ImageStatusIsUpdated", {}, {}});
    EXPECT_EQ(Types(from), std::vector<int>{});
    EXPECT_EQ(alerts.Alerts().size(), 1u);
}

TEST_F(ReviewOpeningTest, TheWarningCopyIsWhatShowsAndRedrawMakesANewOneWithoutARequest)
{
    main.panelWindow = &review;
    main.warningOn = true;
    // The developed colour is 200, 100, 50. Its red is above 150, which marks a highlight, and its
    // smallest channel is well above the shadow limit of 5.
    main.highlightLimit = 150;
    main.shadowLimit = 5;
    Open({lvtest::Photo("a.k7r")});
    RunPollers();
    ASSERT_NE(review.warningPixmap(), nullptr);
    EXPECT_TRUE(main.Saw("setHistogramOnEditPanel"));
    // 200, 100, 50 has a channel at the limit: the highlight colour.
    auto screen = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::uint8_t argb[4] = {255, r, g, b};
        std::vector<std::uint32_t> words;
        ReviewOpeningRules::ScreenWords(argb, 1, 1, 4, words);
        return words[0];
    };
    EXPECT_EQ(review._imageView->image().pixel(3, 3), screen(220, 0, 0));

    // New limits: the plain colour, no request.
    const std::size_t requests = managers.Snapshots().size();
    // 200 is below 250, so the mark must vanish. The stored result is enough for that, and the
    // number of requests stays the same.
    main.highlightLimit = 250;
    review.redrawImage();
    EXPECT_EQ(review._imageView->image().pixel(3, 3), screen(200, 100, 50));
    main.warningOn = false;
    main.highlightLimit = 150;
    review.redrawImage();
    EXPECT_EQ(review._imageView->image().pixel(3, 3), screen(200, 100, 50)) << "warnings off";
    EXPECT_EQ(managers.Snapshots().size(), requests);

    // While the opening's development runs, nothing is redrawn.
    main.warningOn = true;
    // Fifty progress values keep the development working while the test changes the limit.
    managers.Script(Req::kRequestDevelop, Picture(64, 48, 200, 100, 50, std::vector<double>(50, 0.5)));
    Open({lvtest::Photo("b.k7r")});
    const QImage shown = review._imageView->image();
    // The preview's blue of 30 is above 20, so a redraw at this moment would mark it and the
    // comparison below would fail.
    main.highlightLimit = 20;
    review.redrawImage();
    EXPECT_EQ(review._imageView->image(), shown);

    // The histogram goes to the panel only when the panel drives this window.
    RunPollers();
    main.panelWindow = nullptr;
    main.calls.clear();
    Open({lvtest::Photo("c.k7r")});
    RunPollers();
    EXPECT_FALSE(main.Saw("setHistogramOnEditPanel"));
}

TEST_F(ReviewOpeningTest, ZoomChangedDuringADevelopmentGivesOneLiveUpdateAndACancelReopens)
{
    managers.Script(Req::kRequestDevelop, Picture(64, 48, 1, 2, 3, {0.1, 0.2, 0.3}));
    Open({lvtest::Photo("a.k7r")});
    // Stands for a zoom change in the middle of the development. The poller must find it at the
    // end and ask for one live update.
    review.setZoomUpdated(true);
    RunPollers();
    EXPECT_EQ(review.liveUpdates, 1);

    // A development cancelled to make way: its poller opens again 0.03 s
    // later.
    Open({lvtest::Photo("a.k7r")});
    review.setCancelRequested();
    // Counted after Open, so the first request found from here on belongs to the repeated opening.
    const std::size_t from = managers.Snapshots().size();
    clock.Advance(0.01);
    clock.Advance(0.01);
    // The development's poller has ended and left a timer for the new opening. The gap between the
    // two is where both the cancelled state and the timer can be seen.
    ASSERT_NE(review.loadAgainTimer(), nullptr);
    EXPECT_FALSE(review.processCompleteTimer());
    EXPECT_EQ(StateOfProcess(), FAsync::kStateCancelled);
    clock.Advance(0.03);
    EXPECT_EQ(Types(from).front(), Req::kRequestProperties) << "opened again";
    RunPollers();
    // Neither the cancelled development nor the one after it adds a live update, because the noted
    // zoom change was used up by the first.
    EXPECT_EQ(review.liveUpdates, 1);
}
} // namespace review_window_opening_image_tests

namespace review_window_opening_image_tests
{
TEST_F(ReviewOpeningTest, LoupeCropsAreCutAtTheImageAndRefusedWhileOthersWork)
{
    managers.Script(Req::kRequestProperties, Props({{u"COLS", u"1000"}, {u"ROWS", u"800"}}));
    managers.Script(Req::kRequestDevelop, Picture(8, 8, 250, 250, 250));
    SetMode(0);
    Open({lvtest::Photo("a.k7r")});
    RunPollers();
    struct Case
    {
        FRectF rect;
        bool asked;
        FRect crop;
        FRectF loupeRect;
    };
    // The rectangle is cut at the 1000 x 800 image. From -10 for 300 leaves 0 to 290. The crop
    // holds edges from the top, the loupe's rectangle an origin from the bottom and a size, so its
    // y is 800 - 290 = 510. Starting at 700, the cut ends at 800 and y is 0. Starting at column
    // 1000 nothing is left, and the request is refused.
    const Case cases[] = {
        {{-10, -10, 300, 300}, true, {0, 0, 290, 290}, {0, 510, 290, 290}},
        {{900, 700, 300, 300}, true, {900, 700, 1000, 800}, {900, 0, 100, 100}},
        {{1000, 100, 300, 300}, false, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rect.x);
        const std::size_t from = managers.Snapshots().size();
        const bool asked = review.makeK7RLoupeImageRep(c.rect, FPointF{12, 34});
        ASSERT_EQ(asked, c.asked);
        if (!asked)
        {
            EXPECT_EQ(managers.Snapshots().size(), from);
            continue;
        }
        const auto& loupe = managers.Snapshots().back();
        EXPECT_EQ(loupe.record, review.loupeRequest());
        EXPECT_EQ(loupe.type, Req::kRequestDevelop);
        EXPECT_EQ(loupe.settingMode, Req::kSettingModeFile);
        // The loupe asks for the full size of the image, whatever the view's size is, and takes
        // the crop out of that.
        EXPECT_EQ(loupe.outputSize, (FSize{1000, 800}));
        EXPECT_EQ(loupe.crop, c.crop);
        ASSERT_TRUE(review.loupeImageCompleteTimer());
        // The rectangle and the point travel with the timer, so the loupe can be placed when its
        // picture is ready. A cast to another type than the stored one would throw.
        const auto& info = std::any_cast<const ReviewWindowController::TimerUserInfo&>(
            review.loupeImageCompleteTimer()->UserInfo());
        const FRectF rect = std::any_cast<FRectF>(info.at("LoupeImageRect"));
        EXPECT_EQ(rect.x, c.loupeRect.x);
        EXPECT_EQ(rect.y, c.loupeRect.y);
        EXPECT_EQ(rect.width, c.loupeRect.width);
        EXPECT_EQ(rect.height, c.loupeRect.height);
        EXPECT_EQ(std::any_cast<FPointF>(info.at("LoupePoint")).y, 34);
        // A second request while one is pending is refused.
        EXPECT_FALSE(review.makeK7RLoupeImageRep(c.rect, FPointF{}));
        // Ends this request before the next case, which would be refused while it is pending.
        RunPollers();
        EXPECT_FALSE(review.loupeImageCompleteTimer());
    }

    // A failed loupe clears the loupe image; a cancelled one only stops.
    managers.Script(Req::kRequestDevelop, Failing(FAsync::kErrFileReadError));
    ASSERT_TRUE(review.makeK7RLoupeImageRep({10, 10, 50, 50}, FPointF{}));
    RunPollers();
    EXPECT_FALSE(review.loupeImageCompleteTimer());
    managers.Script(Req::kRequestDevelop, Picture(8, 8, 1, 1, 1, std::vector<double>(10, 0.5)));
    ASSERT_TRUE(review.makeK7RLoupeImageRep({10, 10, 50, 50}, FPointF{}));
    // Sets the flag on the record itself, as a cancel from outside would. The request reaches the
    // cancelled state when the clock next moves.
    review.loupeRequest()->m_Async.m_bCancel.store(true);
    RunPollers();
    EXPECT_FALSE(review.loupeImageCompleteTimer());
    EXPECT_EQ(review.loupeRequest()->m_Async.m_eState.load(), FAsync::kStateCancelled);

    // Refused while the opening's development works.
    managers.Script(Req::kRequestDevelop, Picture(8, 8, 1, 1, 1, std::vector<double>(10, 0.5)));
    // The ten progress values of the script above keep this development working while the loupe is
    // asked for.
    Open({lvtest::Photo("b.k7r")});
    ASSERT_EQ(StateOfProcess(), FAsync::kStateWorking);
    EXPECT_FALSE(review.makeK7RLoupeImageRep({10, 10, 50, 50}, FPointF{}));
    RunPollers();
    // The same call is accepted once the development has ended, so the refusal came from the
    // running work and not from the rectangle.
    EXPECT_TRUE(review.makeK7RLoupeImageRep({10, 10, 50, 50}, FPointF{}));
    RunPollers();
}

// Whether anything listens to the requests' changes: a listener posts a turn
// to the main thread at each change of any request of the program.
bool SomeoneListensToRequests()
{
    // SetListener hands back the listener it replaces, so the question is answered by taking it
    // out and putting it back. It has to be tested before the move. A change signalled between the
    // two calls would reach nobody, so no request should be running meanwhile.
    FAsyncSignal::Listener listener = FAsyncSignal::SetListener({});
    const bool listens = static_cast<bool>(listener);
    FAsyncSignal::SetListener(std::move(listener));
    return listens;
}

TEST_F(ReviewOpeningTest, ABatchSaveInTheSlotHoldsThePreviewOtherwiseOnlyTheDevelopmentWaits)
{
    // Stands for the work of someone else in the one slot of the shared engine. The window may
    // only watch its state.
    FIPManagerRequest other;
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    main.setCurIPReq(&other);
    main.imageSaving = true;
    SetMode(0);
    const std::size_t from = managers.Snapshots().size();
    Open({lvtest::Photo("a.k7r")});
    // With a batch save in the slot the opening stops after the properties; without one, as in the
    // second half, it also gets its preview.
    EXPECT_EQ(Types(from), std::vector<int>{1}) << "the preview waits too";
    ASSERT_TRUE(review.waitingPreviewTimer());
    EXPECT_DOUBLE_EQ(review.waitingPreviewTimer()->TimeInterval(), ReviewWindowController::kOpeningSlotRetrySeconds);
    EXPECT_TRUE(SomeoneListensToRequests()) << "the waiting window is woken by the requests";
    // Time alone does not end the wait: however often the window tries again, the other record is
    // still working.
    clock.Advance(0.3);
    clock.Advance(0.3);
    EXPECT_EQ(Types(from), std::vector<int>{1});
    // The other record's end wakes the window: no tick of the clock is needed.
    other.m_Async.m_eState.store(FAsync::kStateDone);
    // Runs what was posted to the main thread without moving the clock, so the opening can only go
    // on because the change of state was signalled.
    clock.Clock().RunPending();
    EXPECT_FALSE(review.waitingPreviewTimer());
    // The listener must go with the wait, since otherwise each change of a request would go on
    // posting turns to the main thread.
    EXPECT_FALSE(SomeoneListensToRequests()) << "nothing waits any more";
    RunPollers();
    EXPECT_EQ(Types(from), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(managers.Snapshots().back().outputSize, (FSize{640, 480})) << "prepared at the image's size";
    EXPECT_NE(review.shownResultImage(), nullptr);

    // Without a batch save the preview shows at once and the development waits.
    main.imageSaving = false;
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    // Put into the slot again, because the first half ended with the window's own record there.
    main.setCurIPReq(&other);
    const std::size_t second = managers.Snapshots().size();
    Open({lvtest::Photo("b.k7r")});
    EXPECT_EQ(Types(second), (std::vector<int>{1, 2}));
    ASSERT_TRUE(review.waitingProcessTimer());
    EXPECT_TRUE(SomeoneListensToRequests());
    clock.Advance(0.3);
    EXPECT_EQ(Types(second), (std::vector<int>{1, 2}));
    // A cancelled record frees the slot just as a finished one does.
    other.m_Async.m_eState.store(FAsync::kStateCancelled);
    clock.Clock().RunPending();
    EXPECT_FALSE(review.waitingProcessTimer());
    EXPECT_FALSE(SomeoneListensToRequests());
    RunPollers();
    EXPECT_EQ(Types(second), (std::vector<int>{1, 2, 3}));
    // Having waited its turn, the window has taken the slot with its own record.
    EXPECT_EQ(main.curIPReq(), review.processRequest());
}

TEST_F(ReviewOpeningTest, OpeningDuringADevelopmentStopsItBeforeTheNewProperties)
{
    // Twenty progress values, so that a.k7r is still being developed when index 1 is set.
    managers.Script(Req::kRequestDevelop, Picture(8, 8, 1, 1, 1, std::vector<double>(20, 0.5)));
    lvtest::TempFolder folder;
    for (const char* name : {"a.k7r", "b.k7r"})
        ASSERT_TRUE(lvtest::WriteFile(folder / name, "raw"));
    Open({folder / "a.k7r", folder / "b.k7r"});
    ASSERT_EQ(StateOfProcess(), FAsync::kStateWorking);
    // The next properties request finds the development out of state 1.
    managers.Script(Req::kRequestProperties,
                    [&] {
                        RequestScript script = Props({{u"COLS", u"640"}, {u"ROWS", u"480"}});
                        // The callback runs when the properties request is served and so looks at
                        // the development at exactly that moment. It must be cancelled already,
                        // not just later. Properties carry no picture, hence the null.
                        script.result = [&](const Req&) -> FIPMImage* {
                            EXPECT_EQ(StateOfProcess(), FAsync::kStateCancelled);
                            return nullptr;
                        };
                        return script;
                    }());
    const std::size_t from = managers.Snapshots().size();
    review.setCurrentIndex(1);
    ASSERT_FALSE(Types(from).empty());
    EXPECT_EQ(Types(from).front(), Req::kRequestProperties);
    // The request for properties must name the new photo and not the one whose development was
    // stopped.
    EXPECT_NE(managers.Snapshots()[from].url.find(u"b.k7r"), std::u16string::npos);
    RunPollers();
    // The cancelled development's poller opens the new index again.
    for (int i = 0; i < 100 && review.loadAgainTimer(); ++i)
        clock.Advance(0.01);
    RunPollers();
    // At least three and not exactly three: the cancelled development's poller can open the new
    // index once more after setCurrentIndex has done so.
    ASSERT_GE(Types(from).size(), 3u);
    EXPECT_EQ(Types(from).back(), Req::kRequestDevelop);
    EXPECT_NE(managers.Snapshots().back().url.find(u"b.k7r"), std::u16string::npos);
    EXPECT_NE(review.shownResultImage(), nullptr);
}
} // namespace review_window_opening_image_tests

namespace review_window_opening_image_tests
{
// For JPEG and TIFF files. The engine supplies the properties alone, so the tests write real files
// into a temporary folder for the window to read.
class ReviewOpeningJTTest : public ReviewOpeningTest
{
protected:
    void SetUp() override
    {
        ReviewOpeningTest::SetUp();
        // The size of the JPEG and TIFF files that the tests make. The fixture's 640 x 480 would
        // contradict the files.
        managers.Script(Req::kRequestProperties, Props({{u"COLS", u"160"}, {u"ROWS", u"120"}}));
        FUserDefaults::Standard().SetInteger(kDefault_JTAdjustmentMode, 0);
    }
    std::string Put(const std::string& name, const lvtest::Bytes& bytes)
    {
        const std::string path = folder / name;
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has
        // one to return.
        EXPECT_TRUE(lvtest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    static QRgb Centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

    lvtest::TempFolder folder;
};

TEST_F(ReviewOpeningJTTest, ExifColourSpaceOneShowsTheBytesAsSrgbOtherValuesKeepTheProfile)
{
    using namespace thumbfixtures;
    // Both files carry the same profile and the same pixels and differ only in the EXIF value, so
    // a difference in colour comes from that value.
    const lvtest::Bytes adobe(ICCProfile_AdobeRGB.begin(), ICCProfile_AdobeRGB.end());
    const PixelFn green = [](int, int) { return Rgb{60, 180, 60}; };
    // rpColorSpace 2 writes EXIF colour space 1, 3 writes 65535.
    Open({Put("srgb.jpg", MakeProfiledJpeg(160, 120, 2, adobe, green))});
    ASSERT_NE(review.jtImage(), nullptr);
    const QRgb asSRGB = Centre(review._imageView->jtPicture());
    // Untouched bytes come back within 4 of the original, which leaves room for the loss of JPEG
    // compression. With the profile applied, the colour must lie more than 8 away in the second
    // check.
    EXPECT_TRUE(Near(Rgb{std::uint8_t(qRed(asSRGB)), std::uint8_t(qGreen(asSRGB)), std::uint8_t(qBlue(asSRGB))},
                     {60, 180, 60}, 4))
        << std::hex << asSRGB;
    Open({Put("other.jpg", MakeProfiledJpeg(160, 120, 3, adobe, green))});
    ASSERT_NE(review.jtImage(), nullptr);
    const QRgb inProfile = Centre(review._imageView->jtPicture());
    EXPECT_FALSE(Near(Rgb{std::uint8_t(qRed(inProfile)), std::uint8_t(qGreen(inProfile)), std::uint8_t(qBlue(inProfile))},
                      {60, 180, 60}, 8))
        << std::hex << inProfile;
    // One properties request for each of the two files. No preview and no development is asked for
    // pictures of this kind.
    EXPECT_EQ(Types(), (std::vector<int>{1, 1})) << "only the properties go to the engine";
    EXPECT_FALSE(review.isLoading());
    EXPECT_FALSE(review._k7rButton->isVisible());
}

TEST_F(ReviewOpeningJTTest, SixteenBitTiffOpensAndATextFileNamedJpgGivesNoImage)
{
    const std::string tiff = folder / "deep.tif";
    {
        // The braces end the writer's life before the window opens the file.
        FTiffLineWriter writer(lvtest::DiskURL(tiff).GetUnicodeString(), false);
        writer.SetDimensions(160, 120, FPixelClass48RGB::Type());
        // One row of 160 pixels with three 16-bit channels, written 120 times.
        std::vector<std::uint16_t> row(160 * 3, 30000);
        for (int y = 0; y < 120; ++y)
            writer.WriteLine(row.data(), FPixelClass48RGB::Type());
        writer.Finish();
    }
    Open({tiff});
    ASSERT_NE(review.jtImage(), nullptr);
    ASSERT_NE(review.jtImage()->StoredPixels(), nullptr);
    // The picture must keep its 16 bits for the adjustments and not be reduced to 8 on reading.
    EXPECT_EQ(review.jtImage()->StoredPixels()->depth, FFilterImage::Depth::k16);
    EXPECT_FALSE(review._imageView->jtPicture().isNull());

    Open({Put("x.jpg", lvtest::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'})});
    EXPECT_EQ(review.jtImage(), nullptr);
    // The view has its own pointer to the picture. The TIFF image of the step before is no longer
    // held by the window, so the view must have dropped it as well.
    EXPECT_EQ(review._imageView->jtImage(), nullptr) << "nothing released is drawn";
    EXPECT_FALSE(review.isLoading());
    review._imageView->repaint();
}

TEST_F(ReviewOpeningJTTest, AutomaticModeFillsTheAutomaticSetAndTellsThePanelValuesOnly)
{
    using namespace thumbfixtures;
    main.panelWindow = &review;
    FUserDefaults::Standard().SetInteger(kDefault_JTAdjustmentMode, 1);
    // A dull picture: the automatic values stretch it.
    const PixelFn dull = [](int x, int y) {
        const auto v = static_cast<std::uint8_t>(90 + (x + y) % 40);
        return Rgb{v, std::uint8_t(v + 5), v};
    };
    Open({Put("dull.jpg", MakeProfiledJpeg(160, 120, 2, {}, dull))});
    ASSERT_NE(review.jtImage(), nullptr);
    EXPECT_EQ(review.adjustMode(), 1);
    const FIPSettings& autoSet = review.autoSettings();
    // A sum other than 0 proves that at least one of the four was set, without fixing the values
    // that the computation gives.
    EXPECT_NE(autoSet.m_fExposure + autoSet.m_fContrast + autoSet.m_fBlackness + autoSet.m_fHighlight, 0.0);
    EXPECT_TRUE(main.Saw("setAdjustSettingsToEditPanel settings -1"));
    EXPECT_TRUE(main.Saw("setK7RModeOnEditPanel not-raw jpeg"));
}
} // namespace review_window_opening_image_tests

namespace review_window_opening_image_tests
{
// Every JPEG and TIFF picture stored turned shows upright in the review
// window, the grid and the printed page, whatever its orientation; the
// window's image (what its rulers, zoom, loupe, navigation window,
// histogram and pixel readout measure) has the upright size.
TEST_F(ReviewOpeningJTTest, PicturesStoredTurnedShowUprightInTheWindowTheGridAndPrint)
{
    using namespace orientationfixtures;
    // Unequal sides, so that a picture left unturned is noticed by its size as well as by its
    // corners.
    constexpr int kWidth = 48, kHeight = 32;
    const auto qtColour = [](QRgb c) { return Colour{qRed(c), qGreen(c), qBlue(c)}; };
    for (const bool tiff : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation)
        {
            SCOPED_TRACE(std::string(tiff ? "TIFF " : "JPEG ") + std::to_string(orientation));
            const std::string name = std::string("o") + std::to_string(orientation) + (tiff ? ".tif" : ".jpg");
            const std::string path = folder / name;
            if (tiff)
                ASSERT_TRUE(WriteQuarterTiff(path, kWidth, kHeight, orientation));
            else
                Put(name, QuarterJpeg(kWidth, kHeight, orientation));
            // EXIF orientations 5 to 8 include a quarter turn, so the sides change places: 48 x 32
            // stored is 32 x 48 shown. Values 1 to 4 keep them.
            const bool swapped = orientation >= 5;
            const int width = swapped ? kHeight : kWidth, height = swapped ? kWidth : kHeight;

            // The review window.
            Open({path});
            ASSERT_NE(review.jtImage(), nullptr);
            EXPECT_EQ(review.jtImage()->StoredPixels()->columns, width);
            EXPECT_EQ(review.jtImage()->StoredPixels()->rows, height);
            const QImage shown = review._imageView->jtPicture();
            ASSERT_EQ(shown.size(), QSize(width, height));
            // The check gives an empty text when the corners are right, so on failure the test
            // prints what was wrong.
            EXPECT_EQ(CheckUprightCorners(orientation, width, height,
                                          [&](int x, int y) { return qtColour(shown.pixel(x, y)); }, 8),
                      "");

            // The grid.
            const FUnicodeStr diskURL = lvtest::DiskURL(path);
            const std::u16string url(reinterpret_cast<const char16_t*>(diskURL.GetUnicodeString()),
                                     diskURL.GetLength());
            // The limit of 160 is above both sides, so the thumbnail is not scaled down and can be
            // compared pixel by pixel.
            const FPlatformThumbnail::Picture cell =
                FPlatformThumbnail::Create(url, 160, FPlatformThumbnail::Source::ThumbnailIfPresent);
            ASSERT_EQ(cell.columns, std::uint32_t(width));
            ASSERT_EQ(cell.rows, std::uint32_t(height));
            // The thumbnail's pixels are a flat array, row after row, hence y * width + x with the
            // turned width.
            EXPECT_EQ(CheckUprightCorners(orientation, width, height,
                                          [&](int x, int y) { return qtColour(cell.pixels[y * width + x]); }, 8),
                      "");

            // The printed page's picture.
            const QImage printed = PrintController::ReadImageByNSImage(path, 0, nullptr, FPrintSize{1, 1});
            // The printing code reads the file by a path of its own, so it has to apply the
            // orientation too.
            ASSERT_EQ(printed.size(), QSize(width, height));
            EXPECT_EQ(CheckUprightCorners(orientation, width, height,
                                          [&](int x, int y) { return qtColour(printed.pixel(x, y)); }, 8),
                      "");
        }
}

TEST_F(ReviewOpeningJTTest, AQuarterTurnInTheWindowComposesWithTheFilesOrientation)
{
    using namespace orientationfixtures;
    for (const bool tiff : {false, true})
    {
        SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
        // A portrait stored on its side (6): 48 x 32 stored, 32 x 48 shown.
        const std::string name = tiff ? "portrait.tif" : "portrait.jpg";
        const std::string path = folder / name;
        if (tiff)
            ASSERT_TRUE(WriteQuarterTiff(path, 48, 32, 6));
        else
            Put(name, QuarterJpeg(48, 32, 6));
        Open({path});
        ASSERT_NE(review.jtImage(), nullptr);
        // The file's own turn has been applied before the window turns anything: 32 columns out of
        // 48 stored.
        EXPECT_EQ(review.jtImage()->StoredPixels()->columns, 32);
        // Turned right once more, the portrait stands on its head.
        review.rotateRight(nullptr);
        // Asked for again after the turn and not taken from a pointer kept from before it.
        ASSERT_NE(review.jtImage(), nullptr);
        const FFilterImage::Pixels* pixels = review.jtImage()->StoredPixels();
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->columns, 48);
        EXPECT_EQ(pixels->rows, 32);
        const QImage shown = review._imageView->jtPicture();
        ASSERT_EQ(shown.size(), QSize(48, 32));
        // The quarter turn of orientation 6 and the one made here add up to a half turn, which is
        // orientation 3. The sides are therefore back at 48 x 32.
        EXPECT_EQ(CheckUprightCorners(3, 48, 32,
                                      [&](int x, int y) {
                                          const QRgb c = shown.pixel(x, y);
                                          return Colour{qRed(c), qGreen(c), qBlue(c)};
                                      },
                                      8),
                  "");
    }
}

TEST_F(ReviewOpeningJTTest, AJpegOfTheVirtualCameraOpensThroughTheFileSpace)
{
    using namespace thumbfixtures;
    // Points the virtual camera at the temporary folder for the length of this test.
    lvtest::ScopedEnv env{kFakeCameraFolderVariable, folder.Path().c_str()};
    ASSERT_EQ(mkdir((folder / "VirtualCamera").c_str(), 0755), 0);
    ASSERT_TRUE(lvtest::WriteFile(folder / ("VirtualCamera/" + std::string(kVirtualCameraMarker)), ""));
    const lvtest::Bytes jpeg = MakeProfiledJpeg(160, 120, 2, {});
    // The backslashes are part of one flat file name on disk, so no folders are made for them. The
    // address used below names the same file with slashes.
    ASSERT_TRUE(lvtest::WriteFile(folder / "VirtualCamera/cf\\images\\p.jpg", std::string(jpeg.begin(), jpeg.end())));
    RegisterStorageClassCamera();
    Open({"camera://%003C%003C%003CVirtualCamera%003E%003E%003E/cf/images/p.jpg"});
    EXPECT_TRUE(review.isCameraImage());
    ASSERT_NE(review.jtImage(), nullptr);
    // The 160 columns show that the JPEG itself was read through the camera's storage and not just
    // recognised by its address.
    EXPECT_EQ(review.jtImage()->StoredPixels()->columns, 160);
}

// The real engine on a raw file the fixture generator wrote: the preview
// the file carries, then the developed picture and its histogram.
TEST(ReviewOpeningEngine, ARawFileShowsItsPreviewThenItsDevelopedPicture)
{
    // These tests have no fixture, so they clear the shared defaults themselves at the start and
    // at the end.
    lvtest::ClearDefaults();
    RegisterStorageClassDisk();
    lvtest::TempFolder folder;
    const std::string path = folder / "basic.k7r";
    lvtest::K7RFixtureGenerator::Write(lvtest::K7RRecipe::ByName("F-basic"), path);
    lvtest::ManualClock clock;
    lvtest::FakeMainWindow main;
    main.panelWindow = nullptr;
    OpeningWindow review;
    review.setMainWindowController(&main);
    review.setReviewWindows(&main);
    review.setSharedEngine(&main.engine);
    review.window();
    review._imageView->resize(800, 600);
    review.setThumbnailArray(lvtest::ItemsOf({path}));
    review.setCurrentIndex(0);
    // The properties are read during setCurrentIndex, so the width is known before the clock has
    // moved.
    EXPECT_EQ(review.imageWidth(), 320);
    const QImage preview = review._imageView->image();
    ASSERT_FALSE(preview.isNull()) << "the preview at once";
    // The real engine needs real time, which the manual clock does not give it. Each tenth turn
    // therefore sleeps, and 3000 turns are the limit if the development does not end.
    for (int i = 0; i < 3000 && review.processCompleteTimer(); ++i)
    {
        clock.Advance(0.01);
        if (i % 10 == 9)
            FSleep(1);
    }
    ASSERT_NE(review.shownResultImage(), nullptr);
    FPixmap* pixmap = review.shownResultImage()->GetPixmapPtr();
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->GetCols(), 320);
    EXPECT_EQ(pixmap->GetRows(), 240);
    const FIHistogram* histogram = review.shownResultImage()->GetHistogram();
    ASSERT_NE(histogram, nullptr);
    long total = 0;
    for (int level = 0; level < FIHistogram::kLevels; ++level)
        total += histogram->GetLumaCounts()[level];
    // 320 x 240 = 76800: each pixel of the developed picture is counted once in the luma
    // histogram.
    EXPECT_EQ(total, 76800);
    EXPECT_EQ(review._imageView->image().size(), QSize(320, 240));
    lvtest::ClearDefaults();
}

// A raw the engine refuses (no dark frame to develop it with) after one it
// developed: the panel's histogram, the developed picture's, goes with the
// failure instead of standing for the refused file.
TEST(ReviewOpeningEngine, ARawTheEngineRefusesLeavesNoHistogramOfThePreviousPicture)
{
    lvtest::ClearDefaults();
    RegisterStorageClassDisk();
    lvtest::TempFolder folder;
    const std::string good = folder / "basic.k7r";
    const std::string refused = folder / "nodark.k7r";
    lvtest::K7RFixtureGenerator::Write(lvtest::K7RRecipe::ByName("F-basic"), good);
    // The same recipe except for the dark frame, so the refusal of the second file has just this
    // one cause.
    lvtest::K7RRecipe noDark = lvtest::K7RRecipe::ByName("F-basic");
    noDark.darkFrame = false;
    lvtest::K7RFixtureGenerator::Write(noDark, refused);
    lvtest::ManualClock clock;
    lvtest::AlertResponder alerts;
    lvtest::FakeMainWindow main;
    OpeningWindow review;
    // The panel must work for this window, since otherwise no histogram would be handed over and
    // the checks would have nothing to see.
    main.panelWindow = &review;
    review.setMainWindowController(&main);
    review.setReviewWindows(&main);
    review.setSharedEngine(&main.engine);
    review.window();
    review._imageView->resize(800, 600);
    review.setThumbnailArray(lvtest::ItemsOf({good, refused}));
    const auto develop = [&] {
        for (int i = 0; i < 3000 && review.processCompleteTimer(); ++i)
        {
            clock.Advance(0.01);
            if (i % 10 == 9)
                FSleep(1);
        }
    };
    // The histograms the panel was handed since the last look.
    const auto histograms = [&main] {
        // Picks the histogram calls out of the record and then empties it, so each look covers
        // what happened since the one before.
        std::vector<std::string> handed;
        for (const std::string& call : main.calls)
            if (call.rfind("setHistogramOnEditPanel ", 0) == 0)
                handed.push_back(call);
        main.calls.clear();
        return handed;
    };
    review.setCurrentIndex(0);
    develop();
    ASSERT_NE(review.shownResultImage(), nullptr);
    // This part must succeed first: it puts a histogram into the panel that the refused file could
    // leave standing.
    ASSERT_EQ(histograms(), std::vector<std::string>{"setHistogramOnEditPanel histogram"});

    review.setCurrentIndex(1);
    develop();
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].request.informative, FLocalizedString::Get("ErrorRawNotDevelopable"));
    EXPECT_EQ(review.shownResultImage(), nullptr);
    // Exactly one call, which takes the histogram away. An empty list would mean that the panel
    // still shows the first photo's.
    EXPECT_EQ(histograms(), std::vector<std::string>{"setHistogramOnEditPanel nil"});
    lvtest::ClearDefaults();
}
} // namespace review_window_opening_image_tests
