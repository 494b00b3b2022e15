// The review window's gallery page under Xvfb: the window at its nib's size
// with the picture in its view between the two bars.
#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>

#include "XvfbProgram.h"

namespace
{
TEST(ReviewWindowScreenshot, ShowsThePictureBetweenTheBars)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "reviewwindow.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=reviewwindow", "--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(800, 560));

    // Sky above the hills, both within the scroll area (below the top bar,
    // above the bottom bar).
    // The bars hold small blue controls of their own (the file-kind badge,
    // the progress indicator); a picture reaching into a bar would cover
    // most of one of its rows.
    int sky = 0, field = 0, widestBarRow = 0;
    for (int y = 0; y < shot.height(); ++y)
    {
        int inRow = 0;
        for (int x = 0; x < shot.width(); ++x)
        {
            const QColor c = shot.pixelColor(x, y);
            const bool isSky = c.blue() > c.red() + 40 && c.blue() > 150;
            const bool isField = c.green() > c.red() + 20 && c.green() > c.blue() + 20;
            sky += isSky;
            field += isField;
            inRow += isSky || isField;
        }
        if (y < 36 || y > shot.height() - 56)
            widestBarRow = std::max(widestBarRow, inRow);
    }
    EXPECT_GT(sky, 60000);
    EXPECT_GT(field, 40000);
    EXPECT_LT(widestBarRow, 200) << "the bars stay clear of the picture";
}
}
