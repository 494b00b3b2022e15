// The slide view's state without its widget: the transitions it builds,
// the time of a transition, the badge's place and the keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FFilterImage.h"
#include "FImagingColorSpace.h"
#include "FNotificationCenter.h"
#include "NotificationNames.h"
#include "SlideShowClock.h"
#include "SlideViewState.h"

namespace slideviewtest
{
using Image = SlideViewState::Image;

// A grey picture of one level with tightly packed rows of w * 3 bytes. The size is widened before
// the product, so the multiplication is not done in int.
Image Plain(int w, int h, std::uint8_t level)
{
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * 3, level);
    return FFilterImage::FromPixels8(w, h, 3, bytes.data(), std::size_t(w) * 3, FImagingColorSpace::SRGB());
}

// Manual time for the view while it lives.
class SlideTime
{
public:
    // The hook reads the member through this, so the object has to stay where it is while the hook
    // is set; the destructor puts the previous one back.
    SlideTime()
    {
        m_previous = SlideShowClock::SetNowHook([this] { return now; });
    }
    ~SlideTime() { SlideShowClock::SetNowHook(std::move(m_previous)); }
    double now = 1000.0;

private:
    SlideShowClock::NowHook m_previous;
};

// A view of 40 by 30 with its transitions built. The three pictures differ in level, and shading
// also in size, so a mix-up between them would show.
class SlideViewStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pictures are set before setupView, as it hands them to the inputs of the transitions
        // it builds.
        state.setShadingImage(shading);
        state.setBlankImage(blank);
        state.setMaskImage(mask);
        state.setupView(40, 30);
    }
    // Declared before the state, and so destroyed after it: the manual time covers the state's
    // whole life.
    SlideTime time;
    Image shading = Plain(30, 30, 200);
    Image blank = Plain(40, 30, 0);
    Image mask = Plain(40, 30, 128);
    SlideViewState state;
};

TEST_F(SlideViewStateTest, BuildsTheTransitionsLastNameFirstSetUpForTheView)
{
    const std::vector<std::string> names = SlideViewState::foundTransitions();
    ASSERT_EQ(names.size(), 9u);
    ASSERT_EQ(state.transitions().size(), names.size());
    // With nine names, item 0 is names[8] and item 8 is names[0].
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(state.transitions()[i]->Name(), names[names.size() - 1 - i]) << "item " << i;
    EXPECT_EQ(state.thumbnailWidth(), 40.0f);
    EXPECT_EQ(state.thumbnailHeight(), 30.0f);
    // Both pictures start as the blank, so a view with no slides yet has something to draw.
    EXPECT_EQ(state.sourceImage(), blank);
    EXPECT_EQ(state.targetImage(), blank);
    for (const auto& filter : state.transitions())
    {
        SCOPED_TRACE(filter->Name());
        // The filters do not share one set of inputs, so each input is checked just where the
        // filter declares it. The extent is the view's whole area, 0, 0, 40, 30, and the centre
        // half of that, 20 and 15.
        if (filter->Attributes().Input("inputExtent"))
        {
            EXPECT_EQ(std::get<FFilterVector>(filter->Value("inputExtent")), FFilterVector(0, 0, 40, 30));
        }
        if (filter->Attributes().Input("inputCenter"))
        {
            EXPECT_EQ(std::get<FFilterVector>(filter->Value("inputCenter")), FFilterVector(20, 15));
        }
        if (filter->Attributes().Input("inputMaskImage"))
        {
            EXPECT_EQ(std::get<Image>(filter->Value("inputMaskImage")), mask);
        }
        if (filter->Attributes().Input("inputShadingImage"))
        {
            EXPECT_EQ(std::get<Image>(filter->Value("inputShadingImage")), shading);
        }
        if (filter->Name() == "CIPageCurlTransition")
        {
            EXPECT_EQ(std::get<Image>(filter->Value("inputBacksideImage")), blank);
            EXPECT_DOUBLE_EQ(std::get<double>(filter->Value("inputRadius")), 100.0);
            EXPECT_DOUBLE_EQ(std::get<double>(filter->Value("inputAngle")), 5.890486);
        }
    }
}

TEST_F(SlideViewStateTest, ATransitionEasesOverTwoAndAHalfSecondsThenShowsTheTarget)
{
    const Image source = Plain(40, 30, 30);
    const Image target = Plain(40, 30, 220);
    state.setSourceImage(source);
    state.setTargetImage(target);
    state.set_transIndex(2);
    // The time base is reset before the transition is switched on, since progress is measured from
    // it; an old base could make the transition look finished at its first frame.
    state.resetTimeBase();
    state.set_showTrans(true);
    const struct
    {
        double seconds;
        double inputTime;
    } times[] = {{1.25, 0.5}, {0.625, 0.1464466}, {0.0, 0.0}, {2.4, 0.9960574}};
    for (const auto& t : times)
    {
        time.now = state.base() + t.seconds;
        const Image frame = state.currentFrame();
        ASSERT_TRUE(frame);
        EXPECT_NE(frame, target) << t.seconds;
        EXPECT_NEAR(state.lastInputTime(), t.inputTime, 1e-6) << t.seconds;
        EXPECT_TRUE(state.showTrans());
    }
    // The end belongs to the rest phase: at exactly 2.5 s the target itself is returned, not a
    // filtered picture, and drawing that frame clears the flag.
    time.now = state.base() + 2.5;
    EXPECT_EQ(state.currentFrame(), target);
    EXPECT_FALSE(state.showTrans()) << "the transition is over";

    // At rest the target shows whatever time has passed, also right after a
    // reset of the time base without a transition.
    state.resetTimeBase();
    for (const double seconds : {0.0, 1.25, 7.0})
    {
        time.now = state.base() + seconds;
        EXPECT_EQ(state.currentFrame(), target) << seconds;
    }
}

TEST(SlideViewState, WithoutTransitionsShowsTheTarget)
{
    // Without setupView the list of transitions is empty, so index 0 names no filter. The target
    // is returned and the flag cleared, or the view would stay in a transition that cannot run.
    SlideViewState state;
    const Image target = Plain(8, 8, 100);
    state.setTargetImage(target);
    state.set_showTrans(true);
    EXPECT_EQ(state.imageForTransition(0, 0.5f), target);
    EXPECT_FALSE(state.showTrans());
}

TEST(SlideViewState, TheMarkBadgeSitsInTheRowOfTheSetBadges)
{
    // The set badges form a row centred on 400 / 2 = 200, each 32 wide, in the order lock, mark,
    // transfer. All three start at 200 - 48 = 152, which puts the mark at 184; with the lock alone
    // beside it the row starts at 168 and the mark is at 200; with the transfer badge it comes
    // first, at 168. Without a mark there is no position.
    const struct
    {
        bool mark, lock, transfer;
        std::optional<double> x;
    } cases[] = {
        {true, false, false, 200.0 - 16},  {true, true, false, 200.0},      {true, true, true, 200.0 - 16},
        {true, false, true, 200.0 - 32},   {false, true, true, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SlideViewState state;
        state.setHasMarkIcon(c.mark);
        state.setHasLockIcon(c.lock);
        state.setHasTransferIcon(c.transfer);
        EXPECT_EQ(state.markBadgeX(400.0), c.x) << c.mark << c.lock << c.transfer;
    }
}

TEST(SlideViewState, SpaceHeldTogglesOnceAndEscapeEndsTheTransition)
{
    int sender = 0;
    // The address given here comes back as the sender of the notification, which tells a receiver
    // whose view was used.
    SlideViewState state(&sender);
    int toggles = 0;
    const void* from = nullptr;
    FNotificationCenter::Default().AddObserver(&toggles, kNote_VBN_SLIDESHOW_TOGGLE_MARKICON,
                                               [&](const FNotification& n) {
                                                   ++toggles;
                                                   from = n.object.Sender();
                                               });
    using Action = SlideViewState::KeyAction;
    EXPECT_EQ(state.keyDown(SlideViewState::kKeySpace), Action::kToggleMark);
    // The toolkit repeats a held key as release and press pairs.
    for (int i = 0; i < 5; ++i)
    {
        state.keyUp(SlideViewState::kKeySpace, true);
        // A release flagged as a repeat does not end the hold, so the press after it is ignored.
        // The plain release further down does end it, and the next press toggles again.
        EXPECT_EQ(state.keyDown(SlideViewState::kKeySpace, true), Action::kNone);
    }
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(from, &sender);
    state.keyUp(SlideViewState::kKeySpace);
    EXPECT_EQ(state.keyDown(SlideViewState::kKeySpace), Action::kToggleMark);
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(state.keyDown(7), Action::kNone);

    // Escape has to clear a running transition in the state as well as report the stop, so the
    // flag is set first.
    state.set_showTrans(true);
    EXPECT_EQ(state.keyDown(SlideViewState::kKeyEscape), Action::kStop);
    EXPECT_FALSE(state.showTrans());
    // The observer writes to locals of this test, so it is removed before they go.
    FNotificationCenter::Default().RemoveObserver(&toggles);
}

TEST_F(SlideViewStateTest, AFrameIsDrawnFromTheBottomLeftWithBlackBeyondThePicture)
{
    const Image target = Plain(40, 30, 255);
    state.setTargetImage(target);
    // A drawing larger than the view's pictures: black beyond them.
    const int w = 50, h = 36;
    // Filled with 0x77 so that a 0 in the result proves that the frame wrote the black and did not
    // just leave the buffer alone.
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4, 0x77);
    ASSERT_TRUE(state.renderFrame(w, h, out.data(), std::size_t(w) * 4));
    const auto pixel = [&](int x, int y) {
        const std::uint8_t* p = out.data() + (std::size_t(y) * w + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, h - 1), (std::vector<int>{255, 255, 255, 255})) << "bottom left: the picture";
    // Row 0 of the buffer is the top, so a picture 30 high in a drawing 36 high covers the rows 6
    // to 35. This is its top right corner, and row 5 below is the first one above it.
    EXPECT_EQ(pixel(39, 6), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(0, 5), (std::vector<int>{0, 0, 0, 0})) << "above the picture";
    EXPECT_EQ(pixel(45, h - 1), (std::vector<int>{0, 0, 0, 0})) << "right of the picture";
}
} // namespace slideviewtest
