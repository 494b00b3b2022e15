// The slide window half way through a transition under Xvfb: black margins
// around the pictures and the mark badge at the top centre.
#include <QColor>
#include <QImage>
#include <QString>

#include "XvfbProgram.h"

namespace
{
TEST(SlideShowScreenshot, ShowsTheFoldingPageTheBadgeAtTheTopCentreAndBlackMargins)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "slideshow.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=slideshow", "--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(800, 500));

    // Black margins: the left and right edges beside both pictures.
    for (const int y : {120, 250, 380})
    {
        EXPECT_EQ(shot.pixelColor(3, y), QColor(Qt::black)) << y;
        EXPECT_EQ(shot.pixelColor(796, y), QColor(Qt::black)) << y;
    }
    // The badge: a 32 × 32 picture at the top centre, not black.
    int badge = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 384; x < 416; ++x)
            badge += shot.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_GT(badge, 100);
    // Left of the badge the top margin stays black (right of it the page's
    // back turns over the top edge).
    int beside = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 200; x < 300; ++x)
            beside += shot.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_EQ(beside, 0) << "only the badge above the pictures";
    // The page's back: the blank (black) picture under the shading's light,
    // grey and lighter towards the fold.
    const QColor farBack = shot.pixelColor(170, 225);
    const QColor nearBack = shot.pixelColor(400, 220);
    for (const QColor& back : {farBack, nearBack})
    {
        EXPECT_EQ(back.red(), back.green());
        EXPECT_EQ(back.green(), back.blue());
        EXPECT_GT(back.red(), 30) << "lit, not plain black";
    }
    EXPECT_GT(nearBack.red(), farBack.red() + 20);
    // Both pictures show: the sky of the first and the stripes of the second.
    int coloured = 0;
    for (int y = 40; y < 460; y += 4)
        for (int x = 80; x < 720; x += 4)
            coloured += shot.pixelColor(x, y).hsvSaturation() > 60;
    EXPECT_GT(coloured, 4000);
}
}
