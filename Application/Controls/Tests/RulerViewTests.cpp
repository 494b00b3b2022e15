#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "ReviewVirticalRulerView.h"
#include "RulerScrollArea.h"
#include "RulerView.h"
#include "Support/WidgetTestSupport.h"

namespace
{
struct RulerArea
{
    RulerScrollArea area;
    QWidget* document = new QWidget;
    ReviewVirticalRulerView* vertical = new ReviewVirticalRulerView;

    RulerArea()
    {
        area.resize(300, 250);
        document->resize(400, 300);
        area.setWidget(document);
        area.setHasHorizontalRuler(true);
        area.setVerticalRulerView(vertical);
        vertical->setScrollArea(&area);
        area.setRulersVisible(true);
        area.show();
        QApplication::processEvents();
    }
    // The ruler position of a document point.
    double AtX(double x) const
    {
        return area.horizontalRulerView()->mapFromGlobal(document->mapToGlobal(QPointF(x, 0))).x();
    }
    double AtY(double y) const { return vertical->mapFromGlobal(document->mapToGlobal(QPointF(0, y))).y(); }
};

TEST(RulerView, PixelsCountFromTheImageCornerAndTheVerticalRulerRunsDownward)
{
    RulerArea a;
    // The image drawn at (125, 50, 150, 200) of a 300-point-high document
    // (y up), 2 image pixels per point: 0.5 points per pixel.
    RulerView::registerUnitWithName("Pixels", "px", 0.5, {10}, {0.5});
    for (RulerView* ruler : {a.area.horizontalRulerView(), static_cast<RulerView*>(a.vertical)})
        ruler->setMeasurementUnits("Pixels");
    a.area.horizontalRulerView()->setOriginOffset(125);
    a.vertical->setOriginOffset(-(50 + 200));
    a.area.updateRulers();
    EXPECT_NEAR(a.area.horizontalRulerView()->valueAt(a.AtX(125)), 0, 1e-9);
    EXPECT_NEAR(a.area.horizontalRulerView()->valueAt(a.AtX(275)), 300, 1e-9);
    // Document row 50 from the top is the image's top edge: 0; 100 points
    // further down, 200 pixels.
    EXPECT_NEAR(a.vertical->valueAt(a.AtY(50)), 0, 1e-9);
    EXPECT_NEAR(a.vertical->valueAt(a.AtY(150)), 200, 1e-9);
    // Scrolling moves the document under the rulers, not the values.
    a.area.verticalScrollBar()->setValue(30);
    a.area.horizontalScrollBar()->setValue(40);
    EXPECT_NEAR(a.vertical->valueAt(a.AtY(150)), 200, 1e-9);
    EXPECT_NEAR(a.area.horizontalRulerView()->valueAt(a.AtX(275)), 300, 1e-9);
    EXPECT_EQ(a.vertical->measurementUnit().abbreviation, "px");
}

TEST(RulerView, StepsGrowByTheStepUpCycleAndSubdivideByTheStepDownCycle)
{
    RulerView ruler(RulerView::Orientation::Horizontal);
    struct Case
    {
        double factor;
        std::vector<double> up;
        double label;
        double mark;
    };
    const Case cases[] = {
        {60.0, {10}, 1, 0.125},        // a unit is 60 points: labelled, halved down to 7.5 points
        {2.0, {10}, 100, 3.125},        // 2 points: 10 is 20, 100 is 200 points
        {0.5, {10}, 100, 12.5},
        {0.5, {2, 5}, 100, 12.5},       // 1, 2, 10, 20, 100
        {4.0, {2, 5}, 20, 1.25},
    };
    for (const Case& c : cases)
    {
        RulerView::registerUnitWithName("Test", "t", c.factor, c.up, {0.5});
        ruler.setMeasurementUnits("Test");
        EXPECT_DOUBLE_EQ(ruler.labelStep(), c.label) << c.factor;
        EXPECT_DOUBLE_EQ(ruler.markStep(), c.mark) << c.factor;
        EXPECT_GE(ruler.labelStep() * c.factor, RulerView::kMinimumLabelSpacing);
    }
    // A factor of 0 would divide by zero: the unit is not registered.
    RulerView::registerUnitWithName("Broken", "b", 0.0, {10}, {0.5});
    EXPECT_EQ(RulerView::unitNamed("Broken"), nullptr);
    ruler.setMeasurementUnits("Broken");
    EXPECT_EQ(ruler.measurementUnit().name, "Test");
}

TEST(ReviewVirticalRulerView, DrawsOnlyAsFarDownAsTheContentReaches)
{
    RulerArea a;
    // A ruler taller than the viewport below it.
    a.vertical->resize(RulerView::kThickness, a.area.viewport()->height() + 60);
    const QImage drawn = lvtest::Render(*a.vertical);
    const int content = a.area.viewport()->height();
    EXPECT_NE(qAlpha(drawn.pixel(5, content - 5)), 0);
    EXPECT_EQ(qAlpha(drawn.pixel(5, content + 20)), 0);
    EXPECT_TRUE(a.vertical->isFlipped());
}
} // namespace
