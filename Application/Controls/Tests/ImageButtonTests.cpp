/*
 * Checks a picture button by sending it mouse presses and releases, then reading its state, its
 * drawn pixels and what it sends. Time moves on a clock advanced by hand, so the posts of a held
 * button are counted without waiting. Drawings are compared pixel by pixel with faces built here
 * from the same named pictures. Each test makes its own window and button, so no state passes
 * between them.
 */
#include <QImage>
#include <QPainter>

#include "FBundleImage.h"
#include "ImageButton.h"
#include "NotificationNames.h"
#include "Support/WidgetTestSupport.h"
#include "ManualClock.h"

namespace
{
ImageButton* MakeButton(QWidget* parent)
{
    return new ImageButton(parent, QRect(0, 0, 30, 26), "ThumbnailSizeSmallButton", "ThumbnailSizeSmallButtonDown");
}

// The picture drawn centred on a transparent 30 x 26 face.
QImage Face(const char* picture)
{
    const QImage image = FBundleImage::Named(picture);
    QImage face(30, 26, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    // Multiplying by 0.5 keeps half pixels: a picture 17 wide starts at 6.5, where integer
    // division would give 6.
    painter.drawImage(QPointF((30 - image.width()) * 0.5, (26 - image.height()) * 0.5), image);
    painter.end();
    // QImage equality also compares the pixel format, so the premultiplied face is converted
    // before it is returned.
    return face.convertToFormat(QImage::Format_ARGB32);
}

TEST(ImageButton, RepeatButtonPostsEveryHalfSecondWhileHeld)
{
    for (const bool repeat : {true, false})
    {
        SCOPED_TRACE(repeat);
        lvtest::ManualClock clock;
        QWidget window;
        ImageButton* button = MakeButton(&window);
        button->setTimer(repeat);
        lvtest::NotificationRecorder notes(kNote_ImageButtonDown);

        lvtest::Press(*button, QPointF(15, 13));
        EXPECT_TRUE(button->isHeld());
        // Twelve steps reach 1.2 s, past the posts at 0.5 and 1.0 and short of 1.5, so rounding in
        // the summed 0.1 steps cannot change the count of two.
        for (int step = 0; step < 12; ++step)
            clock.Advance(0.1);
        lvtest::Release(*button, QPointF(15, 13));
        // Two more seconds after the release would add four posts if the timer still ran.
        clock.Advance(2.0);

        ASSERT_EQ(notes.Seen().size(), repeat ? 2U : 0U);
        for (const FNotification& note : notes.Seen())
            EXPECT_EQ(note.object.Sender(), static_cast<const void*>(button));
        EXPECT_FALSE(button->isHeld());
    }
}

TEST(ImageButton, DrawsThePressedPictureWhileHeldOrToggledOn)
{
    lvtest::ManualClock clock;
    QWidget window;
    ImageButton* button = MakeButton(&window);
    const QImage up = Face("ThumbnailSizeSmallButton");
    const QImage down = Face("ThumbnailSizeSmallButtonDown");
    // If both pictures were equal, the comparisons below could not tell the two looks apart.
    ASSERT_NE(up, down);
    EXPECT_EQ(lvtest::Render(*button), up);

    button->setState(1);
    EXPECT_EQ(lvtest::Render(*button), up) << "state on without the toggle look";
    button->setToggle(true);
    EXPECT_EQ(lvtest::Render(*button), down) << "toggle look, state on, not held";
    button->setState(0);
    EXPECT_EQ(lvtest::Render(*button), up);

    // The state is 0 again here, so only the hold can bring up the pressed picture.
    lvtest::Press(*button, QPointF(15, 13));
    EXPECT_EQ(lvtest::Render(*button), down) << "held";
    button->setEnabled(false);
    EXPECT_EQ(lvtest::Render(*button), down) << "disabled looks the same";
}

TEST(ImageButton, ClickSendsTheActionAndTurnsAPushOnPushOffButton)
{
    lvtest::ManualClock clock;
    QWidget window;
    ImageButton* button = MakeButton(&window);
    int actions = 0;
    int stateInAction = -1;
    button->setAction([&](QWidget* sender) {
        EXPECT_EQ(sender, button);
        ++actions;
        stateInAction = button->state();
    });
    lvtest::Press(*button, QPointF(15, 13));
    lvtest::Release(*button, QPointF(15, 13));
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(stateInAction, 0) << "a momentary button keeps its state";

    button->setButtonType(ImageButton::kPushOnPushOffButton);
    lvtest::Press(*button, QPointF(15, 13));
    lvtest::Release(*button, QPointF(15, 13));
    // The action reads 1, so the state has already turned when the action is sent.
    EXPECT_EQ(stateInAction, 1);

    // Released outside: no action.
    lvtest::Press(*button, QPointF(15, 13));
    lvtest::Release(*button, QPointF(80, 80));
    EXPECT_EQ(actions, 2);
    EXPECT_FALSE(button->isHeld());
}
}
