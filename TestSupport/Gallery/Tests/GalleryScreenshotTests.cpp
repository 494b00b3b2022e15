// The gallery's pages shown under Xvfb: the screenshots hold the colours the
// controls and windows draw at the places the gallery puts them.
#include <QColor>
#include <QImage>
#include <QString>

#include <cmath>
#include <utility>
#include <vector>

#include "GalleryLayout.h"
#include "XvfbProgram.h"

namespace
{
// Takes the screenshot of one page; a null image when it failed.
QImage Screenshot(const std::string& page)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "shot.png";
    const int status = program.Run(LV_GALLERY_PROGRAM, {"--window=" + page, "--screenshot=" + png});
    EXPECT_EQ(status, 0) << "lv_gallery --window=" << page;
    return QImage(QString::fromStdString(png));
}

// The 8-bit grey a level from 0 to 1 is written as.
int Level(double level)
{
    return static_cast<int>(std::lround(level * 255.0));
}

::testing::AssertionResult IsGrey(const QImage& image, int x, int y, double level)
{
    const QColor c = image.pixelColor(x, y);
    const int want = Level(level);
    if (std::abs(c.red() - want) <= 1 && std::abs(c.green() - want) <= 1 && std::abs(c.blue() - want) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << c.red() << "," << c.green() << ","
                                         << c.blue() << ", not grey " << want;
}

TEST(GalleryScreenshot, ControlsShowTheSliderTrack)
{
    const QImage shot = Screenshot("controls");
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(gallery::kControlsWidth, gallery::kControlsHeight));
    // Left of the knob, which sits right of the middle at 0.7 of -2 to 2.
    const int x = gallery::kEnabledColumn + 10;
    const int top = gallery::kSliderTop;
    EXPECT_TRUE(IsGrey(shot, x, top + 5, 0.212));
    for (int row = 6; row < 10; ++row)
        EXPECT_TRUE(IsGrey(shot, x, top + row, 0.157));
    EXPECT_TRUE(IsGrey(shot, x, top + 10, 0.521));
    // The disabled slider's track is drawn at opacity 0.2 over the page.
    const double blended = 0.2 * 0.157 + 0.8 * gallery::kControlsBackground;
    EXPECT_TRUE(IsGrey(shot, gallery::kDisabledColumn + gallery::kSliderWidth - 10, top + 7, blended));
}

TEST(GalleryScreenshot, MonitorPanelShowsItsGreyBackground)
{
    const QImage shot = Screenshot("monitor");
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(IsGrey(shot, gallery::kMonitorBackgroundX, gallery::kMonitorBackgroundY, 0.6));
}

TEST(GalleryScreenshot, AboutWindowShowsItsHeaderBand)
{
    const QImage shot = Screenshot("about");
    ASSERT_FALSE(shot.isNull());
    const QColor band = shot.pixelColor(gallery::kAboutBandX, gallery::kAboutBandY);
    EXPECT_NEAR(band.red(), Level(0.433), 1);
    EXPECT_NEAR(band.green(), Level(0.437), 1);
    EXPECT_NEAR(band.blue(), Level(0.632), 1);
}

// True when the pixel is within a few steps of `want` (badges are drawn
// with antialiased edges; their faces are solid).
::testing::AssertionResult IsNear(const QImage& image, int x, int y, const QColor& want, int tolerance = 12)
{
    const QColor c = image.pixelColor(x, y);
    if (std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
        std::abs(c.blue() - want.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << c.red() << "," << c.green() << ","
                                         << c.blue() << ", not " << want.red() << "," << want.green() << "," << want.blue();
}

TEST(GalleryScreenshot, GridShowsTheSelectionFrameAndBadges)
{
    const QImage shot = Screenshot("grid");
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.height(), gallery::kGridPageHeight);
    const int cell = gallery::kGrid160Cell;
    const int top = gallery::kGrid160Top;
    // The selected second cell's frame is orange, the first's light grey.
    EXPECT_TRUE(IsNear(shot, cell + 2, top + cell / 2, QColor(255, 128, 0), 2));
    EXPECT_TRUE(IsNear(shot, 2, top + cell / 2, QColor(170, 170, 170), 2));
    // The first cell: lock at (15, 0), mark at (38, 0), JPEG label at
    // (width - 28, 5).
    EXPECT_TRUE(IsNear(shot, 15 + 5, top + 12, QColor(230, 173, 31)));
    EXPECT_TRUE(IsNear(shot, 38 + 9, top + 4, QColor(219, 31, 31)));
    EXPECT_TRUE(IsNear(shot, cell - 28 + 1, top + 5 + 4, QColor(51, 102, 204)));
    // The third, a transferred raw file: the transferred badge at (17, 4).
    EXPECT_TRUE(IsNear(shot, 2 * cell + 17 + 2, top + 4 + 6, QColor(46, 168, 77)));
    EXPECT_TRUE(IsNear(shot, 3 * cell - 28 + 1, top + 5 + 4, QColor(191, 77, 31)));
    // Size 100 shows no badges: the locked second cell is white there.
    EXPECT_TRUE(IsNear(shot, 120 + 15 + 5, 12, QColor(255, 255, 255), 2));
    // The detailed layout: its selected third cell (240 wide) is framed in
    // orange, its text panel is light blue.
    EXPECT_TRUE(IsNear(shot, 2 * 240 + 2, gallery::kGridDetailedTop + 70, QColor(255, 128, 0), 2));
    EXPECT_TRUE(IsNear(shot, 240 - 10, gallery::kGridDetailedTop + 130, QColor(179, 199, 240), 3));
}

TEST(GalleryScreenshot, GridRubberBandIsDashedTenOnFourOff)
{
    const QImage shot = Screenshot("grid");
    ASSERT_FALSE(shot.isNull());
    // The band's right edge runs down the grid's grey margin (140): dashes
    // of 10 points with gaps of 4 (the runs cut by the corners aside). The
    // line is half a point wide, so a dash darkens its pixels by half.
    const int x = gallery::kGridBandFromX;
    std::vector<std::pair<bool, int>> runs;
    for (int y = gallery::kGridBandToY + 1; y < gallery::kGridBandFromY; ++y)
    {
        const bool dark = shot.pixelColor(x, y).lightness() < 105;
        if (runs.empty() || runs.back().first != dark)
            runs.emplace_back(dark, 0);
        ++runs.back().second;
    }
    ASSERT_GE(runs.size(), 6u) << "no dashed line at x " << x;
    for (std::size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_EQ(runs[i].second, runs[i].first ? 10 : 4) << "run " << i << (runs[i].first ? " (dark)" : " (gap)");
    // Left of the band's edge the margin keeps its grey.
    EXPECT_TRUE(IsNear(shot, x - 3, (gallery::kGridBandToY + gallery::kGridBandFromY) / 2, QColor(140, 140, 140), 2));
}
}

namespace
{
TEST(GalleryScreenshot, FolderTreeShowsItsSelectedRow)
{
    const QImage shot = Screenshot("folders");
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(gallery::kFolderTreeWidth, gallery::kFolderTreeHeight));
    // One band of rows, a row high, is drawn in the selection colour across
    // the name column: the folder the page selects.
    int selectedRows = 0;
    for (int y = 0; y < shot.height(); ++y)
    {
        int marked = 0;
        for (int x = 0; x < 190; ++x)
        {
            const QColor c = shot.pixelColor(x, y);
            marked += c.blue() > c.red() + 60 ? 1 : 0;
        }
        selectedRows += marked > 150 ? 1 : 0;
    }
    EXPECT_GE(selectedRows, 12);
    EXPECT_LE(selectedRows, 17);
}
}
