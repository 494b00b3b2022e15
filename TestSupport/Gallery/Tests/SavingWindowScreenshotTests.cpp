// The saving window mid-run under Xvfb: the white frame, a raw file's
// thumbnail in it and the bar filled part of the way.
#include <QColor>
#include <QImage>
#include <QString>

#include "XvfbProgram.h"

namespace
{
TEST(SavingWindowScreenshot, ShowsTheFrameTheThumbnailAndTheBar)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "saving.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=saving", "--screenshot=" + png}), 0);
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
    // The bar: its filled left part differs from its empty right part.
    const QColor filled = shot.pixelColor(250, 104);
    const QColor empty = shot.pixelColor(390, 104);
    EXPECT_NE(filled, empty);
    EXPECT_GT(filled.hsvSaturation(), 60) << "the filled part is coloured";
}
}
