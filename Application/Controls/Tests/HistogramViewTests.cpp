// The adjustment panel's histogram: its cap, the heights of the counts, the
// paths when there is nothing to measure by, and the limit bands.
#include <QImage>
#include <QTest>

#include <cmath>

#include "HistogramView.h"
#include "HistogramViewGeometry.h"
#include "Support/WidgetTestSupport.h"

namespace
{
using HistogramViewGeometry::Counts;

struct FourCounts
{
    Counts red{}, green{}, blue{}, bright{};
    double Cap() { return HistogramViewGeometry::CapCounts(red, green, blue, bright); }
};

TEST(HistogramViewGeometry, TheCapLowersAllFourArraysInPlaceAndTheMaxIsItsWholePart)
{
    FourCounts c;
    c.red[0] = 1000.0f;
    c.green[3] = 500.0f;
    c.blue[4] = 39.0f;
    c.bright[200] = 40.0f;
    const double cap = c.Cap();
    EXPECT_DOUBLE_EQ(cap, 39.0625);
    EXPECT_FLOAT_EQ(c.red[0], 39.0625f);
    EXPECT_FLOAT_EQ(c.green[3], 39.0625f);
    EXPECT_FLOAT_EQ(c.blue[4], 39.0f) << "below the cap: kept";
    EXPECT_FLOAT_EQ(c.bright[200], 39.0625f);
    const int m = HistogramViewGeometry::CapMax(cap);
    EXPECT_EQ(m, 39);
    // Level 0 is drawn slightly above the top: r = 39.0625 / 39.
    const double r = 39.0625 / 39.0;
    EXPECT_NEAR(r, 1.0016, 1e-4);
    const double h = 102.0;
    EXPECT_DOUBLE_EQ(HistogramViewGeometry::HeightPoint(c.red[0], m, h), 100.0 * r + 1.0 + 0.2 * (1.0 - r) * 100.0);
    EXPECT_GT(HistogramViewGeometry::HeightPoint(c.red[0], m, h), h - 1.0);

    // A second drawing caps the values the first one lowered.
    EXPECT_DOUBLE_EQ(c.Cap(), 10.0 * 39.0625 / 256.0);
    EXPECT_FLOAT_EQ(c.red[0], static_cast<float>(10.0 * 39.0625 / 256.0));
}

TEST(HistogramViewGeometry, CountsUpToFivePercentAreDrawnToScaleLargerOnesLifted)
{
    // H = 102: 100 points between the bottom (1) and the top (101), max 100.
    struct Case
    {
        double value;
        double height;
    };
    for (const Case c : {Case{0.0, 1.0}, Case{1.0, 2.0}, Case{5.0, 6.0}, Case{5.01, 1.0 + 100.0 * (0.2 + 0.8 * 0.0501)},
                         Case{50.0, 1.0 + 100.0 * (0.2 + 0.8 * 0.5)}, Case{100.0, 101.0}})
    {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(HistogramViewGeometry::HeightPoint(c.value, 100, 102.0), c.height, 1e-9);
    }
    // Just above 5 %: about a quarter of the height.
    EXPECT_NEAR((HistogramViewGeometry::HeightPoint(5.0001, 100, 102.0) - 1.0) / 100.0, 0.24, 1e-4);
}

TEST(HistogramViewGeometry, NothingToMeasureByDrawsEveryLevelFlat)
{
    // An all-zero red histogram (cap 0), and one whose cap is below 1, which
    // truncates to a max of 0 too.
    for (const float redCount : {0.0f, 10.0f})
    {
        SCOPED_TRACE(redCount);
        FourCounts c;
        c.red[7] = redCount;
        c.green.fill(300.0f);
        c.bright.fill(1000.0f);
        const int m = HistogramViewGeometry::CapMax(c.Cap());
        ASSERT_EQ(m, 0);
        const FSizeF bounds{258.0, 100.0};
        for (const FPointF p : HistogramViewGeometry::LuminanceArea(c.bright, m, bounds))
        {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            EXPECT_EQ(p.y, 1.0);
        }
        for (const Counts* counts : {&c.red, &c.green, &c.blue})
            for (const FPointF p : HistogramViewGeometry::ColourOutline(*counts, m, bounds))
            {
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
                EXPECT_TRUE(p.y == 1.0 || p.y == -2.0) << p.y;
            }
    }
}

TEST(HistogramViewGeometry, PathsRunFromTheLeftEdgeAcrossTheLevels)
{
    Counts values{};
    values[1] = 100.0f;
    const FSizeF bounds{258.0, 102.0};
    const std::vector<FPointF> area = HistogramViewGeometry::LuminanceArea(values, 100, bounds);
    ASSERT_EQ(area.size(), 258u);
    EXPECT_DOUBLE_EQ(area[0].x, 1.0);
    EXPECT_DOUBLE_EQ(area[1].x, 2.0);
    EXPECT_DOUBLE_EQ(area[1].y, 101.0);
    EXPECT_DOUBLE_EQ(area[255].x, 256.0);
    EXPECT_DOUBLE_EQ(area[256].x, 257.0);
    EXPECT_DOUBLE_EQ(area[256].y, 1.0);
    EXPECT_DOUBLE_EQ(area[257].x, 1.0);

    // The outline: level 1 adds its height and a point 3 below it; every
    // further level of count 0 (height 1) does the same at the bottom.
    const std::vector<FPointF> outline = HistogramViewGeometry::ColourOutline(values, 100, bounds);
    ASSERT_EQ(outline.size(), 1u + 2u * 255u);
    EXPECT_DOUBLE_EQ(outline[1].y, 101.0);
    EXPECT_DOUBLE_EQ(outline[2].y, 98.0);
    EXPECT_DOUBLE_EQ(outline[2].x, 2.0);
}

TEST(HistogramViewGeometry, LimitsAreDrawnAtTheirLevels)
{
    EXPECT_DOUBLE_EQ(HistogramViewGeometry::LimitX(0, 200.0), 1.0);
    EXPECT_DOUBLE_EQ(HistogramViewGeometry::LimitX(255, 200.0), 1.0 + 255.0 * 198.0 / 256.0);
}

TEST(HistogramView, SettersFillTheArraysByChannelAndEachDrawingCapsThem)
{
    HistogramView view(nullptr, QRect(0, 0, 258, 102));
    EXPECT_EQ(view.getRedLimit(), 250);
    EXPECT_EQ(view.getBlueLimit(), 10);

    FColorInt colours[256] = {};
    std::int32_t luma[256] = {};
    colours[9] = {1, 2, 3};
    luma[9] = 4;
    view.setColors(colours, luma);
    EXPECT_EQ(view.redCounts()[9], 1.0f);
    EXPECT_EQ(view.greenCounts()[9], 2.0f);
    EXPECT_EQ(view.blueCounts()[9], 3.0f);
    EXPECT_EQ(view.brightCounts()[9], 4.0f);

    int r[256] = {}, g[256] = {}, b[256] = {}, l[256] = {};
    r[0] = 1000;
    g[1] = 7;
    b[2] = 8;
    l[3] = 900;
    view.setHistogram(r, g, b, l);
    EXPECT_EQ(view.redCounts()[0], 1000.0f);
    EXPECT_EQ(view.greenCounts()[1], 7.0f);
    EXPECT_EQ(view.blueCounts()[2], 8.0f);
    EXPECT_EQ(view.brightCounts()[3], 900.0f);

    // Shown, each setter redraws at once, and each drawing caps again from
    // the values the drawing before lowered.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setHistogram(r, g, b, l);
    EXPECT_FLOAT_EQ(view.redCounts()[0], 39.0625f);
    EXPECT_FLOAT_EQ(view.brightCounts()[3], 39.0625f);
    const float second = static_cast<float>(10.0 * 39.0625 / 256.0);
    view.setRedLimit(200);
    EXPECT_FLOAT_EQ(view.redCounts()[0], second);
    view.setBlueLimit(20);
    EXPECT_FLOAT_EQ(view.redCounts()[0], static_cast<float>(10.0 * second / 256.0));
    EXPECT_EQ(view.getRedLimit(), 200);
    EXPECT_EQ(view.getBlueLimit(), 20);
}

TEST(HistogramView, DrawsTheBackgroundAndBothBandsEvenWithoutCounts)
{
    HistogramView view(nullptr, QRect(0, 0, 258, 102));
    view.setBlueLimit(64);
    view.setRedLimit(192);
    const QImage drawn = lvtest::Render(view);
    // Rows are from the top; the counts are all 0, so the middle row holds
    // the background and the bands only.
    const QColor middle = drawn.pixelColor(128, 50);
    EXPECT_NEAR(middle.red(), 219, 2);
    EXPECT_EQ(middle.red(), middle.green());
    EXPECT_EQ(middle.green(), middle.blue());
    const QColor shadow = drawn.pixelColor(30, 50);
    EXPECT_GT(shadow.blue(), shadow.red() + 10) << "the shadow band, left of level 64";
    const QColor highlight = drawn.pixelColor(230, 50);
    EXPECT_GT(highlight.red(), highlight.blue() + 10) << "the highlight band, right of level 192";
    // The area at height 1 is a flat line on the bottom edge: nothing dark
    // above it.
    EXPECT_GT(drawn.pixelColor(128, 90).red(), 200);
}
}
