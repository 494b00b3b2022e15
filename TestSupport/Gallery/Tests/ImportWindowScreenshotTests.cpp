// The camera import window mid-run under Xvfb: the white frame with the
// picture's thumbnail, its number "2 / 3" and the bar filled part of the way.
#include <QColor>
#include <QImage>
#include <QString>

#include "XvfbProgram.h"

namespace
{
TEST(ImportWindowScreenshot, ShowsTheFrameTheNumberAndTheBar)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "import.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=import", "--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(420, 232));

    // The frame: white just inside its edge, beside and below the picture.
    EXPECT_EQ(shot.pixelColor(24, 40), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(200, 190), QColor(Qt::white));
    // The thumbnail: coloured pixels inside the frame.
    int coloured = 0;
    for (int y = 40; y < 190; ++y)
        for (int x = 28; x < 206; ++x)
            coloured += shot.pixelColor(x, y).hsvSaturation() > 40;
    EXPECT_GT(coloured, 4000);
    // The number: dark text centred over the bar, and only there.
    int dark = 0;
    int darkLeft = 0;
    for (int y = 60; y < 80; ++y)
        for (int x = 232; x < 404; ++x)
            if (shot.pixelColor(x, y).value() < 100)
                (x < 290 ? darkLeft : dark) += 1;
    EXPECT_GT(dark, 30) << "the text \"2 / 3\"";
    EXPECT_EQ(darkLeft, 0) << "a short text, centred";
    // The bar: its filled left part differs from its empty right part.
    const QColor filled = shot.pixelColor(250, 104);
    const QColor empty = shot.pixelColor(390, 104);
    EXPECT_NE(filled, empty);
    EXPECT_GT(filled.hsvSaturation(), 60) << "the filled part is coloured";
}
}
