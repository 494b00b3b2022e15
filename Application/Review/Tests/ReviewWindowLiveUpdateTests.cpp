/*
 * Drives a real review window through changes of its adjustment values and checks when they are
 * developed, put off, cancelled or shown. The fixture connects it to a fake main window, scripted
 * managers and a manual clock, so a development lasts a scripted number of Idle calls and time
 * moves when a test advances it. A test typically opens a picture, notes how many requests are
 * recorded, makes a change, steps the clock until the timers are gone and examines the requests
 * recorded since.
 */
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AlertResponder.h"
#include "ManualClock.h"
#include "DefaultsKeys.h"
#include "FEventState.h"
#include "FEventStateFilter.h"
#include "FIPManagerRequest.h"
#include "FIPSettings.h"
#include "FNotificationCenter.h"
#include "FUserDefaults.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "ReviewImageView.h"
#include "ReviewOpeningRules.h"
#include "ReviewWindowController.h"
#include "SCDiskPosix.h"
#include "Support/FakeMainWindow.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/ScriptedManager.h"
#include "Support/ThumbnailItemsTestSupport.h"

namespace review_window_live_update_tests
{
using lvtest::RequestScript;
using Req = FIPManagerRequest;

// The real window, its timers' ticks counted and the pollers of the live
// update kept (weakly) to find two that poll at once.
class LiveWindow : public ReviewWindowController
{
public:
    std::vector<double> levels;
    int checkTicks = 0;
    int slotWaitTicks = 0;
    int infoRebuilds = 0;
    // One entry per tick, so the same timer can appear many times. Weak pointers keep this record
    // from prolonging a timer's life after the window has dropped it.
    std::vector<std::weak_ptr<FModeTimer>> pollers;

    void setProgressLevel(double level) override
    {
        levels.push_back(level);
        ReviewWindowController::setProgressLevel(level);
    }
    // Counted without being passed on to the base class, unlike the other overrides here.
    void setPropToControls(const FPropList&, const std::string&) override { ++infoRebuilds; }
    void checkIfUpdateProcessInEventTrackingRunLoopModeIsCompleted() override
    {
        ++checkTicks;
        ReviewWindowController::checkIfUpdateProcessInEventTrackingRunLoopModeIsCompleted();
    }
    void retryWaitingUpdate() override
    {
        ++slotWaitTicks;
        ReviewWindowController::retryWaitingUpdate();
    }
    void showImageIfUpdateProcessCompleted(FModeTimer& timer) override
    {
        pollers.push_back(timer.weak_from_this());
        ReviewWindowController::showImageIfUpdateProcessCompleted(timer);
    }
    // Pollers still valid now.
    int validPollers() const
    {
        // A timer that ticked five times has five entries but counts once, through `seen`; expired
        // and stopped timers are left out.
        int valid = 0;
        std::vector<const FModeTimer*> seen;
        for (const auto& weak : pollers)
            if (auto timer = weak.lock(); timer && timer->IsValid() &&
                                          std::find(seen.begin(), seen.end(), timer.get()) == seen.end())
            {
                seen.push_back(timer.get());
                ++valid;
            }
        return valid;
    }
    const FIPSettings& customSettings() const { return *_customSettings; }
    const FIPSettings& zeroSettings() const { return *_zeroSettings; }
    void setNeedInfoUpdate() { _needInfoUpdate = true; }
};

RequestScript LiveProps(const std::u16string& columns, const std::u16string& rows)
{
    RequestScript script;
    script.imageProps = {{u"COLS", columns}, {u"ROWS", rows}, {u"ISO", u"100"}};
    return script;
}

// A development that ends after `ticks` calls of Idle.
RequestScript LivePicture(int ticks, std::uint8_t shade)
{
    RequestScript script;
    // The call that ends the development has no level of its own: 3 ticks give two levels of 0.5,
    // 1 tick gives none. The max keeps 0 ticks from becoming -1 and then a huge unsigned size.
    script.progress = std::vector<double>(static_cast<std::size_t>(std::max(0, ticks - 1)), 0.5);
    // The shade is captured by value because the script runs after this function has returned.
    script.result = [shade](const Req&) -> FIPMImage* { return new lvtest::ScriptedImage(32, 24, shade, shade, shade); };
    return script;
}

class ReviewLiveUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ClearDefaults();
        RegisterStorageClassDisk();
        FEventState::Reset();
        FUserDefaults::Standard().SetInteger(kDefault_K7RAdjustmentMode, 0);
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        review.window();
        review._imageView->resize(800, 600);
        managers.Script(Req::kRequestProperties, LiveProps(u"640", u"480"));
        managers.Script(Req::kRequestPreview, LivePicture(1, 10));
        // Three ticks leave a development working after its submission, so a poller is needed;
        // tests that want it to end at once script a single tick.
        managers.Script(Req::kRequestDevelop, LivePicture(3, 200));
    }
    void TearDown() override
    {
        FEventState::Reset();
        lvtest::ClearDefaults();
    }

    // Opens `path` and runs the opening to its end.
    void OpenAndDevelop(const std::string& path = lvtest::Photo("a.k7r"))
    {
        review.setThumbnailArray(lvtest::ItemsOf({path}));
        review.setCurrentIndex(0);
        // At most 100 steps, 1 s of manual time, so a stuck opening fails the assertion below
        // instead of looping forever. That assertion leaves this helper, not the calling test.
        for (int i = 0; i < 100 && review.processCompleteTimer(); ++i)
            clock.Advance(0.01);
        ASSERT_FALSE(review.processCompleteTimer());
    }
    // Advances in 0.01 s steps, checking that no two pollers ever run.
    void Step(double seconds)
    {
        // The tolerance absorbs rounding in the summed t: 0.12 s must give 12 steps, and a sum
        // just short of 0.12 would otherwise add a thirteenth.
        for (double t = 0; t < seconds - 1e-9; t += 0.01)
        {
            clock.Advance(0.01);
            ASSERT_LE(review.validPollers(), 1) << "two pollers of the live update at once";
        }
    }
    // Runs until the window's live-update timers are all gone.
    void Settle()
    {
        // Gives up after 500 steps, 5 s of manual time, without reporting it, so callers check the
        // outcome themselves. The opening's own timers are not among those waited for.
        for (int i = 0; i < 500 && (review.updateCompleteTimer() || review.keepRetryTimer() ||
                                    review.updateAgainTimer() || review.checkTimer() ||
                                    review.waitingUpdatingTimer());
             ++i)
            Step(0.01);
    }
    // Picks out the live update's developments by the identity of their request record, which
    // leaves out those of the opening and the loupe. `from` is a snapshot count taken earlier, so
    // older requests are skipped.
    std::vector<lvtest::RequestSnapshot> Developments(std::size_t from = 0) const
    {
        std::vector<lvtest::RequestSnapshot> developments;
        for (std::size_t i = from; i < managers.Snapshots().size(); ++i)
            if (managers.Snapshots()[i].type == Req::kRequestDevelop &&
                managers.Snapshots()[i].record == review.updateRequest())
                developments.push_back(managers.Snapshots()[i]);
        return developments;
    }
    // The cast is unchecked and relies on the manager coming from `managers`. Not for use after
    // closing, when ipManager() is null.
    lvtest::ScriptedManager& Manager() { return *static_cast<lvtest::ScriptedManager*>(review.ipManager()); }

    // The window is declared last and so destroyed first, while the clock, the managers and the
    // main window it was connected to still exist. Keep that order.
    lvtest::ManualClock clock;
    lvtest::ScriptedManagers managers;
    lvtest::FakeMainWindow main;
    lvtest::AlertResponder alerts;
    LiveWindow review;
};

TEST_F(ReviewLiveUpdateTest, ADragKeepsThePollerGoingAndTheFinalValueIsDevelopedAfterTheRelease)
{
    OpenAndDevelop();
    // Turns the slider's mouse events into the FEventState kinds asserted below. The button must
    // count as held before the first change, so that it starts a poller in Tracking mode and a
    // check timer.
    FEventStateFilter::Install();
    QSlider slider(Qt::Horizontal);
    slider.resize(200, 20);
    slider.show();
    const std::size_t from = managers.Snapshots().size();

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::LeftMouseDown);
    review.updateExposure(0.1);
    ASSERT_TRUE(review.updateCompleteTimer());
    EXPECT_EQ(review.updateCompleteTimer()->RunMode(), FModeTimer::Mode::Tracking);
    ASSERT_TRUE(review.checkTimer());
    const double values[] = {0.2, 0.3, 0.4, 0.5, 0.6};
    int x = 10;
    for (double value : values)
    {
        // Each value's development ends before the next move, but the last.
        Step(0.12);
        // Moves to 30, 50, 70, 90 and 110, inside the 200-wide slider. The move comes before the
        // value, so the state is a drag when the value is set.
        x += 20;
        QTest::mouseMove(&slider, QPoint(x, 10));
        ASSERT_EQ(FEventState::CurrentEventKind(), FEventState::Kind::LeftMouseDragged);
        review.updateExposure(value);
    }
    ASSERT_TRUE(review.updateCompleteTimer());
    // Results reach the screen while the button is held; the check timer
    // waits for the release.
    EXPECT_EQ(review.checkTicks, 0);
    EXPECT_GE(Developments(from).size(), 2u);
    EXPECT_NE(review.shownResultImage(), nullptr);

    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x, 10));
    clock.RunPending();
    // Counted after the release but before the clock is advanced, so the update brought by the
    // check shows up as the difference.
    const std::size_t beforeCheck = Developments(from).size();
    Settle();
    EXPECT_GE(review.checkTicks, 1);
    // One more update after the release, 0.1 s after the check.
    ASSERT_GT(Developments(from).size(), beforeCheck);
    EXPECT_DOUBLE_EQ(Developments(from).back().exposure, 0.6);
    EXPECT_DOUBLE_EQ(review.updateRequest()->m_fExposure, 0.6);
    EXPECT_FALSE(review.isUpdateRequestRemain());
    EXPECT_FALSE(review.checkTimer());
    EXPECT_EQ(alerts.Count(), 0u);
    FEventStateFilter::Uninstall();
}

TEST_F(ReviewLiveUpdateTest, AChangeDuringTheOpeningsDevelopmentCancelsItAndDevelopsTheNewValues)
{
    // Four ticks, so the opening's development is still working after the single 0.01 s step
    // below.
    managers.Script(Req::kRequestDevelop, LivePicture(4, 90));
    review.setThumbnailArray(lvtest::ItemsOf({lvtest::Photo("a.k7r")}));
    review.setCurrentIndex(0);
    clock.Advance(0.01);
    ASSERT_TRUE(review.processCompleteTimer());
    ASSERT_EQ(review.processRequest()->m_Async.m_eState.load(), FAsync::kStateWorking);
    const std::size_t from = managers.Snapshots().size();
    review.levels.clear();

    review.updateExposure(0.7);
    EXPECT_FALSE(review.processCompleteTimer()) << "the opening's poller stops";
    ASSERT_FALSE(review.levels.empty());
    EXPECT_EQ(review.levels.back(), 0.0);
    EXPECT_TRUE(review.isUpdateRequestRemain());
    Settle();
    // The opening's picture is given up, and the one development recorded after `from` belongs to
    // the update's own record.
    EXPECT_EQ(review.processRequest()->m_Async.m_eState.load(), FAsync::kStateCancelled);
    ASSERT_EQ(Developments(from).size(), 1u);
    EXPECT_DOUBLE_EQ(Developments(from).back().exposure, 0.7);
    // The update replaces the opening's development, so it has to ask for the size an opening
    // would choose for 640 x 480 in this view.
    const auto size = ReviewOpeningRules::OpeningOutputSize(640, 480, review._imageView->width(),
                                                            review._imageView->height());
    EXPECT_EQ(Developments(from).back().outputSize, (FSize{size.width, size.height}));
    EXPECT_NE(review.shownResultImage(), nullptr);
    EXPECT_FALSE(review.isUpdateRequestRemain());
}

TEST_F(ReviewLiveUpdateTest, APendingLoupeOrAnOpeningWaitingForTheSlotPutTheUpdateOff)
{
    OpenAndDevelop();
    // A loupe request pending: the update is put off by 0.1 s, again and
    // again, until the loupe is through.
    managers.Pool().SetHolding(true);
    // The pool is holding, so this request stays pending until SetHolding(false), however far the
    // clock moves.
    ASSERT_TRUE(review.makeK7RLoupeImageRep({10, 10, 50, 50}, FPointF{}));
    const std::size_t from = managers.Snapshots().size();
    review.updateExposure(0.4);
    ASSERT_TRUE(review.updateAgainTimer());
    // Each 0.1 s is one postponement: the timer fires, the loupe is still pending and the timer is
    // set again, so it exists after every step.
    for (int i = 0; i < 3; ++i)
    {
        clock.Advance(0.1);
        EXPECT_TRUE(review.updateAgainTimer());
    }
    EXPECT_TRUE(Developments(from).empty());
    managers.Pool().SetHolding(false);
    Settle();
    ASSERT_EQ(Developments(from).size(), 1u);
    EXPECT_DOUBLE_EQ(Developments(from).back().exposure, 0.4);

    // Another caller's record works in the slot: the update tries again at
    // each tick and goes as soon as the slot is free, woken by the other
    // record's end.
    FIPManagerRequest other;
    // No manager runs this record; the test sets its state by hand to occupy the slot and later to
    // free it.
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    main.setCurIPReq(&other);
    const std::size_t waiting = managers.Snapshots().size();
    review.updateExposure(0.5);
    ASSERT_TRUE(review.waitingUpdatingTimer());
    clock.Advance(ReviewWindowController::kUpdateSlotRetrySeconds);
    clock.Advance(ReviewWindowController::kUpdateSlotRetrySeconds);
    EXPECT_EQ(review.slotWaitTicks, 2);
    EXPECT_TRUE(Developments(waiting).empty());
    other.m_Async.m_eState.store(FAsync::kStateDone);
    // No time is advanced here: the wake comes from pending work, not from a third retry interval.
    clock.Clock().RunPending();
    EXPECT_FALSE(review.waitingUpdatingTimer()) << "the end of the other record wakes the update";
    Settle();
    ASSERT_EQ(Developments(waiting).size(), 1u);
    EXPECT_DOUBLE_EQ(Developments(waiting).back().exposure, 0.5);

    // An opening that waits for the slot: the update does nothing at all.
    other.m_Async.m_eState.store(FAsync::kStateWorking);
    main.setCurIPReq(&other);
    review.setThumbnailArray(lvtest::ItemsOf({lvtest::Photo("b.k7r")}));
    review.setCurrentIndex(0);
    ASSERT_TRUE(review.waitingProcessTimer());
    // Counted once the opening is already waiting, so an unchanged count shows that the change
    // sent no request; the two missing timers show that it was not put off either.
    const std::size_t opening = managers.Snapshots().size();
    review.updateExposure(0.9);
    EXPECT_EQ(managers.Snapshots().size(), opening);
    EXPECT_FALSE(review.updateAgainTimer());
    EXPECT_FALSE(review.waitingUpdatingTimer());
    // `main` outlives the local record, so its pointer is taken back before `other` goes out of
    // scope.
    main.setCurIPReq(nullptr);
}

// A development whose stages were cached ends inside its submission: its
// picture reaches the view at once, without a poller's tick; one that still
// works is left to the poller.
TEST_F(ReviewLiveUpdateTest, ADevelopmentEndedInsideItsSubmissionIsShownAtOnce)
{
    OpenAndDevelop();
    // Reads the view's image afresh at each call. The shades go 200, 90, 200, so each new picture
    // differs from the one before it.
    auto shownPixel = [this]() { return review._imageView->image().pixel(0, 0); };
    const QRgb opened = shownPixel();
    managers.Script(Req::kRequestDevelop, LivePicture(1, 90));
    const std::size_t from = managers.Snapshots().size();
    review.updateExposure(0.4);
    EXPECT_FALSE(review.updateCompleteTimer());
    EXPECT_NE(shownPixel(), opened);
    EXPECT_FALSE(review.isUpdateRequestRemain());
    ASSERT_EQ(Developments(from).size(), 1u);
    EXPECT_DOUBLE_EQ(Developments(from).back().exposure, 0.4);

    managers.Script(Req::kRequestDevelop, LivePicture(2, 200));
    const QRgb before = shownPixel();
    review.updateExposure(0.5);
    ASSERT_TRUE(review.updateCompleteTimer());
    EXPECT_EQ(shownPixel(), before);
    Settle();
    EXPECT_NE(shownPixel(), before);
    EXPECT_DOUBLE_EQ(Developments(from).back().exposure, 0.5);
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(ReviewLiveUpdateTest, TheNextPicturesReuseTheirMemoryUnlessSomeoneElseHoldsThem)
{
    OpenAndDevelop();
    // Sends one opaque grey pixel through the screen conversion to get the word that the view's
    // image should hold for that shade.
    auto screenOf = [](std::uint8_t shade) {
        const std::uint8_t argb[4] = {0xFF, shade, shade, shade};
        std::vector<std::uint32_t> words;
        ReviewOpeningRules::ScreenWords(argb, 1, 1, 4, words);
        return words.at(0);
    };
    // constBits() does not detach shared pixels, so equal addresses mean the same memory; bits()
    // on a shared image would make a copy and spoil the comparison.
    const uchar* shownMemory = review._imageView->image().constBits();
    const uchar* plainMemory = review._imageView->nonWarningK7RImage().constBits();

    // Nobody else holds the pictures: the next ones are written over them.
    managers.Script(Req::kRequestDevelop, LivePicture(1, 90));
    review.updateExposure(0.4);
    EXPECT_EQ(review._imageView->image().constBits(), shownMemory);
    EXPECT_EQ(review._imageView->nonWarningK7RImage().constBits(), plainMemory);
    // (31, 23) is the last pixel of the 32 x 24 picture, so the new content reached its end.
    EXPECT_EQ(review._imageView->image().pixel(31, 23), screenOf(90));
    // The plain picture holds the shade unconverted: 90 is 0x5A, with full alpha.
    EXPECT_EQ(review._imageView->nonWarningK7RImage().pixel(31, 23), 0xFF5A5A5Au);

    // A copy held elsewhere keeps its pixels; the view gets new memory.
    const QImage held = review._imageView->image();
    const QImage heldPlain = review._imageView->nonWarningK7RImage();
    managers.Script(Req::kRequestDevelop, LivePicture(1, 150));
    review.updateExposure(0.5);
    EXPECT_EQ(held.pixel(31, 23), screenOf(90));
    EXPECT_EQ(heldPlain.pixel(31, 23), 0xFF5A5A5Au);
    EXPECT_NE(review._imageView->image().constBits(), held.constBits());
    EXPECT_EQ(review._imageView->image().pixel(31, 23), screenOf(150));
    EXPECT_EQ(review._imageView->nonWarningK7RImage().pixel(31, 23), 0xFF969696u);
}

TEST_F(ReviewLiveUpdateTest, AThousandPostponementsEndTheOwedUpdateAndTheCheckStillAsksOneMore)
{
    OpenAndDevelop();
    FEventState::LeftButtonPressed();
    review.updateExposure(0.2);
    ASSERT_TRUE(review.updateCompleteTimer());
    ASSERT_TRUE(review.checkTimer());
    // The development ends before its poller looks: each change meanwhile
    // is put off.
    Manager().End();
    // The clock stands still, so the poller cannot collect the ended development. Each of these
    // kMaxPostponements calls leaves an update owed; the call after the loop goes over the limit
    // and drops it.
    for (int i = 0; i < ReviewWindowController::kMaxPostponements; ++i)
    {
        review.updateCurrentImage();
        ASSERT_TRUE(review.isUpdateRequestRemain()) << i;
    }
    review.updateCurrentImage();
    EXPECT_FALSE(review.isUpdateRequestRemain());
    EXPECT_GT(review.retryCount(), ReviewWindowController::kMaxPostponements);

    FEventState::LeftButtonReleased();
    clock.RunPending();
    const std::size_t from = managers.Snapshots().size();
    // Called directly in place of its timer. With the button up it clears the retry count, stops
    // the poller and sets the timer for another update, which is how the last value still gets
    // developed.
    review.checkIfUpdateProcessInEventTrackingRunLoopModeIsCompleted();
    EXPECT_EQ(review.retryCount(), 0);
    EXPECT_FALSE(review.updateCompleteTimer());
    ASSERT_TRUE(review.updateAgainTimer());
    Settle();
    ASSERT_EQ(Developments(from).size(), 1u);
    EXPECT_DOUBLE_EQ(Developments(from).back().exposure, 0.2);
}

TEST_F(ReviewLiveUpdateTest, PropertiesRefusedAsBusyShowNoSheetOtherFailuresDo)
{
    OpenAndDevelop();
    Manager().SetBusy(true);
    review.updateExposure(0.3);
    EXPECT_EQ(alerts.Count(), 0u);
    Manager().SetBusy(false);

    RequestScript failing;
    failing.endState = FAsync::kStateFailed;
    failing.error = FAsync::kErrFileReadError;
    managers.Script(Req::kRequestProperties, failing);
    // A failed read, unlike a busy refusal, costs the manager: a new one is made, so the count
    // rises by one.
    const int made = managers.Made();
    review.updateExposure(0.4);
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(managers.Made(), made + 1) << "the manager is replaced";
    EXPECT_FALSE(review.updateCompleteTimer());
}

TEST_F(ReviewLiveUpdateTest, AChangedWhiteBalanceIsWrittenBeforeTheReadAndTheInformationLineRebuiltOnce)
{
    OpenAndDevelop();
    const std::size_t from = managers.Snapshots().size();
    review.infoRebuilds = 0;
    review.updateWhiteBalanceIndex(3);
    std::vector<int> types;
    for (std::size_t i = from; i < managers.Snapshots().size(); ++i)
        types.push_back(managers.Snapshots()[i].type);
    ASSERT_GE(types.size(), 3u);
    // The order matters: properties read before the write would not reflect the new white balance.
    EXPECT_EQ(types[0], Req::kRequestModify);
    EXPECT_EQ(types[1], Req::kRequestProperties);
    EXPECT_EQ(types[2], Req::kRequestDevelop);
    EXPECT_EQ(review.infoRebuilds, 1);
    Settle();
    review.updateExposure(0.1);
    EXPECT_EQ(review.infoRebuilds, 1);
    Settle();
}

TEST_F(ReviewLiveUpdateTest, AJpegInCustomModeKeepsTheWorkingValuesAsItsCustomSet)
{
    FUserDefaults::Standard().SetInteger(kDefault_JTAdjustmentMode, 2);
    OpenAndDevelop(lvtest::Photo("a.jpg"));
    ASSERT_EQ(review.adjustMode(), 2);
    const std::size_t from = managers.Snapshots().size();
    review.updateExposure(0.8);
    review.updateContrast(0.3);
    review.updateRetinex(0.6);
    const FColorFloat gains{0.9, 1.0, 1.1};
    review.updateColorAdjust(&gains);
    const FIPSettings& custom = review.customSettings();
    EXPECT_DOUBLE_EQ(custom.m_fExposure, 0.8);
    EXPECT_DOUBLE_EQ(custom.m_fContrast, 0.3);
    // Retinex is the exception: the 0.6 just set is not kept here, and the custom set holds the
    // zero settings' value instead.
    EXPECT_DOUBLE_EQ(custom.m_fRetinex, review.zeroSettings().m_fRetinex);
    EXPECT_DOUBLE_EQ(custom.m_cfColorAdjust.B, 1.1);
    EXPECT_EQ(custom.m_ColorSpace, kColorSpaceAppleRGB);
    // The chain runs on the window; the engine develops nothing.
    for (std::size_t i = from; i < managers.Snapshots().size(); ++i)
        EXPECT_NE(managers.Snapshots()[i].type, Req::kRequestDevelop);
    EXPECT_TRUE(review._k7rButton->isEnabled());
}

TEST_F(ReviewLiveUpdateTest, ClosingDuringADevelopmentAndALoupeRequestEndsBothBeforeTheManagerGoes)
{
    // Fifty ticks keep the update working until the close, yet let the opening, which uses the
    // same script, end within OpenAndDevelop's 100 steps.
    managers.Script(Req::kRequestDevelop, LivePicture(50, 90));
    OpenAndDevelop();
    review.updateExposure(0.3);
    ASSERT_EQ(review.updateRequest()->m_Async.m_eState.load(), FAsync::kStateWorking);
    managers.Pool().SetHolding(true);
    // The loupe of the shown picture: refused while the update works, so
    // it is asked first through the pool directly.
    FIPManagerRequest* loupe = review.loupeRequest();
    loupe->Clear();
    loupe->m_eType = Req::kRequestDevelop;
    managers.Pool().Request(loupe);
    ASSERT_EQ(loupe->m_Async.m_eState.load(), FAsync::kStateWorking);

    int closings = 0;
    // The handler changes a local by reference, so the observer is removed before the test
    // returns.
    FNotificationCenter::Default().AddObserver(this, kNote_AReviewWindowWillClose,
                                               [&](const FNotification&) { ++closings; });
    const int destroyed = managers.Destroyed();
    review.windowWillClose();
    FNotificationCenter::Default().RemoveObserver(this);
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(managers.Destroyed(), destroyed + 1);
    EXPECT_EQ(review.ipManager(), nullptr);
    EXPECT_EQ(review.updateRequest()->m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(loupe->m_Async.m_eState.load(), FAsync::kStateCancelled);
    for (const auto* timer : {&review.updateCompleteTimer(), &review.keepRetryTimer(), &review.checkTimer(),
                              &review.updateAgainTimer(), &review.processCompleteTimer()})
        EXPECT_FALSE(*timer);
    // Nothing fires afterwards.
    const std::size_t after = managers.Snapshots().size();
    // One second is well beyond the 0.1 s of a postponed update, so a timer that had survived the
    // close would have fired by then.
    clock.Advance(1.0);
    EXPECT_EQ(managers.Snapshots().size(), after);
    EXPECT_EQ(review.validPollers(), 0);
}
} // namespace review_window_live_update_tests
