// The camera status page under Xvfb: the camera's bar in colour, the
// folder's in grey, and the battery frame at the right edge of the camera row.
#include <QColor>
#include <QImage>
#include <QString>

#include "XvfbProgram.h"

namespace
{
TEST(CameraScreenshot, BarsAndTableShowTheCamera)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "camera.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=camera", "--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(240, 200));

    // Layout: 4 margin; folder bar 14; folder area; 6; camera bar 14; the
    // table 42 (rows of 20 from its top + 1); the tab 24.
    const int tableTop = 200 - 4 - 24 - 42;
    const int cameraBarMiddle = tableTop - 7;
    const QColor folderBar = shot.pixelColor(120, 4 + 7);
    const QColor cameraBar = shot.pixelColor(120, cameraBarMiddle);
    EXPECT_GT(cameraBar.blue(), cameraBar.red() + 15) << "the camera bar is coloured";
    EXPECT_LE(std::abs(folderBar.blue() - folderBar.red()), 3) << "the folder bar is grey";
    EXPECT_LT(folderBar.lightness(), 230);

    // The battery frame: green pixels in the last 31 points of row 0.
    int green = 0;
    for (int y = tableTop + 1; y < tableTop + 21; ++y)
        for (int x = 240 - 4 - 31; x < 240 - 4; ++x)
        {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40)
                ++green;
        }
    EXPECT_GT(green, 20);
}
}
