// The image information panel under Xvfb, showing a JPEG file and a raw
// fixture: its boxes at their places, the thumbnail drawn, and both tables
// filled with text.
#include <QColor>
#include <QImage>
#include <QString>

#include <cmath>

#include "ImageInfoPanelLayout.h"
#include "XvfbProgram.h"

namespace
{
using namespace ImageInfoPanelLayout;

QImage PanelScreenshot(const std::string& page)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "shot.png";
    const int status = program.Run(LV_GALLERY_PROGRAM, {"--window=" + page, "--screenshot=" + png});
    EXPECT_EQ(status, 0) << "lv_gallery --window=" << page;
    return QImage(QString::fromStdString(png));
}

int PanelLevel(double level)
{
    return static_cast<int>(std::lround(level * 255.0));
}

::testing::AssertionResult PanelIsColour(const QImage& image, int x, int y, double r, double g, double b)
{
    const QColor c = image.pixelColor(x, y);
    if (std::abs(c.red() - PanelLevel(r)) <= 1 && std::abs(c.green() - PanelLevel(g)) <= 1 && std::abs(c.blue() - PanelLevel(b)) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << c.red() << "," << c.green() << ","
                                         << c.blue();
}

// Pixels of text (dark) in a rectangle.
int PanelDarkPixels(const QImage& image, const QRect& rect)
{
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                ++dark;
    return dark;
}

// What both pages share: the boxes, their header bands and the tables'
// text.
void ExpectFilledPanel(const QImage& shot)
{
    ASSERT_EQ(shot.size(), QSize(kPanelWidth, kPanelHeight));
    // Body colours, just inside each box's border.
    EXPECT_TRUE(PanelIsColour(shot, kFileBox.x() + 2, kFileBox.center().y(), 0.9, 0.9, 0.9));
    EXPECT_TRUE(PanelIsColour(shot, kCaptureBox.x() + 3, kCaptureBox.y() + 60, 0.9, 0.9, 0.9));
    EXPECT_TRUE(PanelIsColour(shot, kSettingsBox.x() + 3, kSettingsBox.y() + 60, 0.95, 0.95, 0.95));
    // The header bands, right of their texts.
    for (const QRect& box : {kCaptureBox, kSettingsBox})
        EXPECT_TRUE(PanelIsColour(shot, box.right() - 8, box.y() + 10, 0.433, 0.437, 0.632));
    // Labels and values in every table column.
    const int captureTop = kCaptureBox.y() + 28;
    const QRect captureLabels(kCaptureBox.x() + 6, captureTop, kCaptureKeyWidth, 15 * kRowHeight);
    const QRect captureValues(kCaptureBox.x() + 6 + kCaptureKeyWidth, captureTop, kCaptureBox.width() - 12 - kCaptureKeyWidth,
                              15 * kRowHeight);
    EXPECT_GT(PanelDarkPixels(shot, captureLabels), 300);
    EXPECT_GT(PanelDarkPixels(shot, captureValues), 200);
    const QRect settings(kSettingsBox.x() + 6, kSettingsBox.y() + 28, kSettingsBox.width() - 12, 5 * kRowHeight);
    EXPECT_GT(PanelDarkPixels(shot, settings), 200);
    // The file facts below the thumbnail.
    const QRect facts(kFileBox.x() + 4, kFileBox.y() + 4 + kFactsTop, kFileBox.width() - 8, 4 * kRowHeight);
    EXPECT_GT(PanelDarkPixels(shot, facts), 150);
}

// The middle of the thumbnail's view.
QPoint PanelThumbnailCentre()
{
    return {kFileBox.x() + 4 + kImageView.center().x(), kFileBox.y() + 4 + kImageView.center().y()};
}
}

TEST(InfoPanelScreenshot, JpegPageShowsThumbnailAndBothBoxes)
{
    const QImage shot = PanelScreenshot("infopanel-jpeg");
    ASSERT_FALSE(shot.isNull());
    ExpectFilledPanel(shot);
    // The thumbnail's sky: blue over red.
    const QColor sky = shot.pixelColor(PanelThumbnailCentre() - QPoint(0, 30));
    EXPECT_GT(sky.blue(), 200);
    EXPECT_LT(sky.red(), 180);
}

TEST(InfoPanelScreenshot, RawPageShowsThumbnailAndBothBoxes)
{
    const QImage shot = PanelScreenshot("infopanel-raw");
    ASSERT_FALSE(shot.isNull());
    ExpectFilledPanel(shot);
    // The preview the raw file carries, not the grey placeholder.
    EXPECT_FALSE(PanelIsColour(shot, PanelThumbnailCentre().x(), PanelThumbnailCentre().y(), 0.9, 0.9, 0.9));
}
