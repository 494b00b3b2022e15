// The print dialog under Xvfb: the preview's dark-grey box, the white
// paper-shaped page and the red frame of the printable area.
#include <QColor>
#include <QImage>
#include <QString>

#include "XvfbProgram.h"

namespace
{
TEST(PrintScreenshot, ShowsTheDarkGreyBoxThePageAndTheRedPrintableArea)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "print.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=print", "--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(800, 580));

    // The box: dark grey inside its frame, beside the page.
    for (const int y : {100, 250, 400})
        EXPECT_EQ(shot.pixelColor(22, y), QColor(64, 64, 64)) << y;
    // The page: US Letter's shape fitted into the view's 352 × 452 frame
    // at (30, 30), white at its edge, the printable area framed in red 18
    // points (about 10 units) in.
    EXPECT_EQ(shot.pixelColor(34, 250), QColor(Qt::white));
    int red = 0;
    for (int x = 38; x <= 44; ++x)
    {
        const QColor c = shot.pixelColor(x, 250);
        red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
    EXPECT_GE(red, 1) << "the printable area's left edge";
    red = 0;
    for (int y = 38; y <= 44; ++y)
    {
        const QColor c = shot.pixelColor(200, y);
        red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
    EXPECT_GE(red, 1) << "its top edge";
}
}
