#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include "CorrectionSlider.h"
#include "FBundleImage.h"
#include "Support/WidgetTestSupport.h"
#include "TestFolders.h"

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CorrectionSlider, ValueTextIsCutToOneDecimalInTheLocale)
{
    struct Case
    {
        const char* locale;
        double value;
        bool integer;
        const char* text;
    };
    const Case cases[] = {
        {"C", 1.27, false, "1.2"},
        {"C", -0.37, false, "-0.3"},
        {"C", 85.0, true, "85"},
        {"C", 1.0, false, "1.0"},
        // Values whose product with 10 falls short of the whole number in
        // binary keep their last decimal, and a cut to zero shows no sign.
        {"C", 2.3, false, "2.3"},
        {"C", -0.05, false, "0.0"},
        {"de_DE.UTF-8", 1.27, false, "1,2"},
        {"de_DE.UTF-8", -2.0, false, "-2,0"},
        {"C", kNaN, false, ""},
    };
    lvtest::ScopedEnv all("LC_ALL", nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.locale) + " " + c.text);
        lvtest::ScopedEnv numeric("LC_NUMERIC", c.locale);
        EXPECT_EQ(CorrectionSlider::ValueText(c.value, c.integer).toStdString(), c.text);
    }
}

TEST(CorrectionSlider, KnobRunsFromTheLeftEdgeToTheRightEdge)
{
    const double knob = FBundleImage::Named("CorrectionSliderPoint").width();
    ASSERT_GT(knob, 0) << "the knob picture is missing";
    struct Case
    {
        double min, max, value, knobX;
        const char* text;
    };
    const Case cases[] = {
        {-2.0, 2.0, -2.0, 0.0, "-2.0"},
        {-2.0, 2.0, 2.0, 200.0 - knob, "2.0"},
        {-2.0, 2.0, 0.0, (200.0 - knob) / 2.0, "0.0"},
        // An empty range and a value that is not a number put the knob at the
        // left edge; the latter shows no text.
        {1.0, 1.0, 1.0, 0.0, "1.0"},
        {-2.0, 2.0, kNaN, 0.0, ""},
    };
    lvtest::ScopedEnv all("LC_ALL", "C");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        CorrectionSlider slider(nullptr, QRect(0, 0, 200, 14), c.min, c.max, c.value);
        EXPECT_DOUBLE_EQ(slider.knobX(), c.knobX);
        EXPECT_EQ(slider.valueText().toStdString(), c.text);
    }
}

TEST(CorrectionSlider, DrawsTrackKnobAndWhiteTextAtTheirOpacity)
{
    lvtest::ScopedEnv all("LC_ALL", "C");
    for (const bool enabled : {true, false})
    {
        SCOPED_TRACE(enabled);
        CorrectionSlider slider(nullptr, QRect(0, 0, 200, 14), -2.0, 2.0, 1.5);
        slider.setEnabled(enabled);
        const QImage drawn = lvtest::Render(slider);
        const double a = enabled ? 1.0 : 0.2;
        const int tolerance = enabled ? 1 : 5;
        // The track left of the knob, and the centre tick above it.
        EXPECT_TRUE(lvtest::PixelIs(drawn, 10, 5, 0.212, a, tolerance));
        EXPECT_TRUE(lvtest::PixelIs(drawn, 10, 7, 0.157, a, tolerance));
        EXPECT_TRUE(lvtest::PixelIs(drawn, 10, 10, 0.521, a, tolerance));
        EXPECT_TRUE(lvtest::PixelIs(drawn, 100, 2, 0.157, a, tolerance));
        EXPECT_EQ(qAlpha(drawn.pixel(10, 3)), 0);
        // The text on the knob stays white and opaque: light pixels where the
        // knob alone is dark grey.
        int light = 0;
        const int knobX = static_cast<int>(slider.knobX());
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = knobX; x < knobX + 34 && x < drawn.width(); ++x)
                light += qRed(drawn.pixel(x, y)) > 170 && qAlpha(drawn.pixel(x, y)) > 100 ? 1 : 0;
        EXPECT_GT(light, 10);
    }
}

TEST(CorrectionSlider, PartialRedrawDrawsTheWholeFace)
{
    CorrectionSlider slider(nullptr, QRect(0, 0, 200, 14), -2.0, 2.0, 2.0);
    QImage image(200, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        slider.drawRect(painter, QRectF(0, 0, 10, 14));
    }
    // The knob, at the right end, is drawn too.
    EXPECT_GT(qAlpha(image.pixel(190, 7)), 200);
}
}
