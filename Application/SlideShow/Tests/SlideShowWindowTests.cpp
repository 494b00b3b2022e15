// The slide show's windows: the choices built from the user defaults, a
// whole show through the control window on a scripted pool (the slide
// thread real, the show's time manual), Escape and the space key on the
// view, and the slide window's looks.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DefaultsKeys.h"
#include "FIPManagerRequest.h"
#include "FNotificationCenter.h"
#include "FUserDefaults.h"
#include "NotificationNames.h"
#include "SlideShowClock.h"
#include "SlideShowWindowController.h"
#include "SlideWindow.h"
#include "SlideWindowOpenGLView.h"
#include "Support/FileTestSupport.h"
#include "Support/ScriptedManager.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace slidewindowtest
{
// Drives the real controller and its widgets with a real slide thread. The show's time moves only
// in RunUntil, so a show makes progress just as long as a test turns the main loop.
class SlideShowWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::EnsureDiskRegistered();
        // The standard defaults are shared by the whole process, so choices stored by an earlier
        // test would otherwise decide what the popups show.
        for (const char* key : {kDefault_slideshow_selected_duration, kDefault_slideshow_selected_transition,
                                kDefault_slideshow_loop})
            FUserDefaults::Standard().Remove(key);
        previousNow = SlideShowClock::SetNowHook([this] { return now.load(); });
        // The requested length is ignored. The short real sleep only lets the main thread run,
        // while the show's time is moved by RunUntil.
        previousSleep = SlideShowClock::SetSleepHook(
            [](double) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
        lvtest::RequestScript preview;
        preview.result = [](const FIPManagerRequest& r) -> FIPMImage* {
            // Half the requested size, so each slide has to be placed on a larger background.
            return new lvtest::ScriptedImage(r.m_OutputSize.m_h / 2, r.m_OutputSize.m_v / 2, 30, 200, 90);
        };
        pool.Script(FIPManagerRequest::kRequestPreview, preview);
        pool.SetTypeLog(&types);
        for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        {
            paths.push_back(folder.Path() + "/" + name);
            std::ofstream(paths.back()) << "x";
        }
    }
    void TearDown() override
    {
        // The controller goes first, while the pool and the time hooks it works with still exist.
        // Work it left in the queue is run next, and the hooks are restored last.
        controller.reset();
        clock.RunPending();
        SlideShowClock::SetNowHook(std::move(previousNow));
        SlideShowClock::SetSleepHook(std::move(previousSleep));
    }
    // Gives a new controller on the scripted pool. An earlier one is destroyed by the assignment,
    // so references to it must not be kept across calls.
    SlideShowWindowController& Made()
    {
        controller = std::make_unique<SlideShowWindowController>();
        controller->setPool(&pool);
        controller->window();
        return *controller;
    }
    // Turns the main loop, moving the show's time, until `done` or 30 s.
    template <class Done>
    bool RunUntil(Done done)
    {
        // The limit is real time: the show's own time jumps by 0.05 s a turn and says nothing
        // about a thread that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            // Runs what the slide thread left for the main thread; Qt's own events are a separate
            // queue and follow in the next call.
            clock.RunPending();
            QCoreApplication::processEvents();
            // Drawing here lets a transition reach its end without waiting for the view's timer.
            // The checks allow a use with no controller or view.
            if (controller && controller->_slideView)
                controller->slideView()->currentFrame();
            // A separate load and store is enough, as this thread is the only one that writes the
            // time.
            now.store(now.load() + 0.05);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Asked once more, so a condition met in the last turn still counts and a timeout gives
        // false.
        return done();
    }

    lvtest::TempFolder folder;
    lvtest::ManualClock clock;
    // Atomic because the time hook may be called on the slide thread while the main thread moves
    // the time.
    std::atomic<double> now{50.0};
    lvtest::ScriptedManager pool;
    std::vector<int> types;
    std::vector<std::string> paths;
    std::unique_ptr<SlideShowWindowController> controller;
    SlideShowClock::NowHook previousNow;
    SlideShowClock::SleepHook previousSleep;
};

TEST_F(SlideShowWindowTest, TheChoicesComeFromTheDefaultsOrTheirFallbacks)
{
    // Empty texts and values that match no entry lead to the same choices: 5 s, the first
    // transition, no loop. An index of -1 stands for looking the name up in the popup, so the case
    // does not depend on its place in the list.
    const struct
    {
        std::u16string duration, transition, loop;
        std::string shownDuration;
        int transitionIndex;
        bool looped;
    } cases[] = {
        {u"", u"", u"", "5", 0, false},
        {u"12", u"No such transition", u"OFF", "5", 0, false},
        {u"3", u"Dissolve", u"ON", "3", -1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shownDuration);
        FUserDefaults& defaults = FUserDefaults::Standard();
        defaults.SetText(kDefault_slideshow_selected_duration, c.duration);
        defaults.SetText(kDefault_slideshow_selected_transition, c.transition);
        defaults.SetText(kDefault_slideshow_loop, c.loop);
        // Made after the defaults are stored, because the choices are read while the window is
        // being built.
        SlideShowWindowController& show = Made();
        ASSERT_EQ(show.duration_popup->count(), 10);
        EXPECT_EQ(show.duration_popup->itemText(0), "1");
        EXPECT_EQ(show.duration_popup->currentText().toStdString(), c.shownDuration);
        const std::vector<std::string> names = SlideShowWindowController::foundTransitions();
        ASSERT_EQ(show.transition_popup->count(), static_cast<int>(names.size()));
        EXPECT_EQ(show.transition_popup->itemText(0), "Wipe") << "the last name first";
        const int expected = c.transitionIndex >= 0 ? c.transitionIndex : show.transition_popup->findText("Dissolve");
        EXPECT_EQ(show.transition_popup->currentIndex(), expected);
        EXPECT_EQ(show.loopCheckBox->isChecked(), c.looped);
        // The view still has transition 0, even in the case where the popup shows Dissolve; the
        // popup's choice is not passed on before a start.
        EXPECT_EQ(show.slideView()->transIndex(), 0);
    }
    EXPECT_EQ(SlideShowWindowController::DurationOfTitle("7"), 7.0f);
    // A title that is no number gives 1 s, not the 5 s that the popup falls back to.
    EXPECT_EQ(SlideShowWindowController::DurationOfTitle("x"), 1.0f);
}

TEST_F(SlideShowWindowTest, AShowPlaysToTheEndClosesBothWindowsAndRemembersTheChoices)
{
    SlideShowWindowController& show = Made();
    // The first entry is "1", which keeps the still phases short.
    show.duration_popup->setCurrentIndex(0);
    show.transition_popup->setCurrentIndex(3);
    show.loopCheckBox->setChecked(false);
    show.showWindow();
    show.setFilePath(paths);
    show.startButton->click();
    EXPECT_TRUE(show._SlideWindowController->isVisible());
    EXPECT_TRUE(show._slideView->timerRunning());
    ASSERT_TRUE(RunUntil([&] { return !show._SlideWindowController->isVisible(); })) << "the show ended";
    EXPECT_FALSE(show.window()->isVisible());
    EXPECT_FALSE(show.isSlideThreadWorking());
    // Five loads of two requests each, properties and then preview, for the pictures 1, 2, 2, 3
    // and 3. The blank at the end asks the pool for nothing.
    EXPECT_EQ(types, (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
    FUserDefaults& defaults = FUserDefaults::Standard();
    EXPECT_EQ(defaults.GetText(kDefault_slideshow_selected_duration), u"1");
    EXPECT_EQ(defaults.GetText(kDefault_slideshow_loop), u"OFF");
    EXPECT_EQ(QString::fromStdU16String(defaults.GetText(kDefault_slideshow_selected_transition)),
              show.transition_popup->itemText(3));
    // The windows are closed before the cursor comes back, so the queue is emptied once more
    // before the cursor is checked.
    clock.RunPending();
    EXPECT_FALSE(show.cursorHidden()) << "the cursor shows again";
}

TEST_F(SlideShowWindowTest, EscapeOnTheViewEndsALoopingShowAndSpaceAsksForTheMark)
{
    SlideShowWindowController& show = Made();
    // With the loop on, the show cannot end by itself, so its end below can only come from the
    // key.
    show.loopCheckBox->setChecked(true);
    show.setFilePath(paths);
    std::vector<FNotification> asked;
    FNotificationCenter::Default().AddObserver(&asked, kNote_VBN_SET_MARK_FROM_SLIDESHOW,
                                               [&](const FNotification& n) { asked.push_back(n); });
    show.startButtonPushed(show.startButton);
    // Four requests are two complete loads, so the show is well under way when the key is pressed.
    ASSERT_TRUE(RunUntil([&] { return types.size() >= 4; }));
    QTest::keyPress(show._slideView, Qt::Key_Space);
    QTest::keyRelease(show._slideView, Qt::Key_Space);
    ASSERT_EQ(asked.size(), 1u);
    // Which picture is on screen depends on how the two threads ran, so the test asks for some
    // path and not for a certain one.
    EXPECT_FALSE(asked[0].Text(kInfo_filepathStr).empty());
    FNotificationCenter::Default().RemoveObserver(&asked);

    QTest::keyClick(show._slideView, Qt::Key_Escape);
    // Checked straight after the key, with no turn of the main loop between: the handler itself
    // waits for the thread. The windows close later through the queue, which is why RunUntil
    // follows.
    EXPECT_FALSE(show.isSlideThreadWorking()) << "Escape waits for the slide thread";
    EXPECT_FALSE(show._slideView->timerRunning());
    ASSERT_TRUE(RunUntil([&] { return !show._SlideWindowController->isVisible(); }));
    // A show left early stores its choices too.
    EXPECT_EQ(FUserDefaults::Standard().GetText(kDefault_slideshow_loop), u"ON");
}

TEST_F(SlideShowWindowTest, F11OnTheViewLeavesTheShowAsEscapeDoes)
{
    SlideShowWindowController& show = Made();
    show.loopCheckBox->setChecked(true);
    show.setFilePath(paths);
    show.startButtonPushed(show.startButton);
    ASSERT_TRUE(RunUntil([&] { return types.size() >= 2; }));
    QTest::keyClick(show._slideView, Qt::Key_F11);
    EXPECT_FALSE(show.isSlideThreadWorking());
    EXPECT_FALSE(show._slideView->timerRunning());
    ASSERT_TRUE(RunUntil([&] { return !show._SlideWindowController->isVisible(); }));
}

TEST_F(SlideShowWindowTest, TheSlideWindowIsFramelessBlackAndOnTop)
{
    // No show is started here: the slide window and its view exist as soon as the controller's
    // window is made.
    SlideShowWindowController& show = Made();
    SlideWindow* window = show._SlideWindowController;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(show._slideView->parentWidget(), window);
    EXPECT_EQ(SlideWindowOpenGLView::defaultPixelFormat(), FFilterContext::Format::kBGRA8);
    show._slideView->reshape();
    // A reshape is only noted at first; the flag is still set because no frame has been drawn
    // since.
    EXPECT_TRUE(show._slideView->needsReshape());
}
} // namespace slidewindowtest
