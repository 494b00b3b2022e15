// The review view page under Xvfb: the clipping warning paints the sun in
// the highlight colour, and the loupe shows with its black frame.
#include <QColor>
#include <QImage>
#include <QString>

#include "XvfbProgram.h"

namespace
{
TEST(ReviewViewScreenshot, ShowsTheWarningAndTheLoupe)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "review.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=review", "--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(640, 480));

    int highlight = 0, shadow = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
        {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() == 220 && c.green() == 0 && c.blue() == 0)
                ++highlight;
            if (c.red() == 100 && c.green() == 130 && c.blue() == 255)
                ++shadow;
        }
    EXPECT_GT(highlight, 2000) << "the clipped sun";
    EXPECT_GT(shadow, 200) << "the darkest field";

    // The loupe: a 150-point square framed in black, somewhere on the
    // picture: a black run of at least 140 points in one row.
    int longest = 0;
    for (int y = 0; y < shot.height(); ++y)
    {
        int run = 0;
        for (int x = 0; x < shot.width(); ++x)
        {
            const QColor c = shot.pixelColor(x, y);
            run = c.red() < 10 && c.green() < 10 && c.blue() < 10 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_GE(longest, 140);
}
}
