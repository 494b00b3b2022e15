// The adjustment panel's controls under Xvfb: the histogram's highlight
// band at its right end, the wheel's marker on the chosen colour, the noise
// controls' knobs, and the two pick dialogs beside them.
#include <QColor>
#include <QImage>
#include <QString>

#include "PanelControlsLayout.h"
#include "XvfbProgram.h"

namespace
{
using namespace gallery;

TEST(PanelControlsScreenshot, ShowsTheHistogramBandsAndTheWheelMarker)
{
    lvtest::XvfbProgram program;
    const std::string png = program.Home() / "panelcontrols.png";
    ASSERT_EQ(program.Run(LV_GALLERY_PROGRAM, {"--window=panelcontrols", "--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(kPanelControlsWidth, kPanelControlsHeight));

    // The histogram's background is grey 0.86; right of level 250 the red
    // band tints it, left of level 10 the blue one. No count lies there, so
    // the rows near the top show the bands alone.
    const QColor plain = shot.pixelColor(kHistogramX + 200, kHistogramY + 8);
    EXPECT_NEAR(plain.red(), 219, 3);
    EXPECT_EQ(plain.red(), plain.blue());
    const QColor highlight = shot.pixelColor(kHistogramX + 252, kHistogramY + 8);
    EXPECT_GT(highlight.red(), highlight.green() + 15);
    EXPECT_NEAR(highlight.green(), highlight.blue(), 2);
    const QColor shadow = shot.pixelColor(kHistogramX + 5, kHistogramY + 8);
    EXPECT_GT(shadow.blue(), shadow.red() + 15);

    // The marker's dark edge on the warm part of the field.
    int dark = 0;
    for (int y = kWheelMarkerY; y < kWheelMarkerY + 12; ++y)
        for (int x = kWheelMarkerX; x < kWheelMarkerX + 12; ++x)
        {
            const QColor c = shot.pixelColor(x, y);
            dark += c.red() < 90 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(dark, 10);
    // The field around it: warm (more red than blue), not grey.
    const QColor field = shot.pixelColor(kWheelMarkerX - 12, kWheelMarkerY + 6);
    EXPECT_GT(field.red(), field.blue() + 20);
}
}
