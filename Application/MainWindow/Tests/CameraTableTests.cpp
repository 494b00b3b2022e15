// The camera table and the info bars: the bars' outlines and colours, the
// cell's geometry, the rows the data source prepares, the battery animation,
// clicks, row selection and the keyboard focus.
#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "BottomInfoView.h"
#include "CameraConnectionCell.h"
#include "CameraConnectionInfoDataSource.h"
#include "CameraView.h"
#include "FBundleImage.h"
#include "FQtText.h"
#include "NotificationNames.h"
#include "TopInfoView.h"
#include "Support/WidgetTestSupport.h"
#include "ManualClock.h"

namespace
{
// A camera table with its data source and cell, as the main window sets it up.
struct CamTable
{
    // The window is already there when this body runs, although it is declared further down:
    // default member initialisers come first. The view and the button get the window as their
    // parent, and the source and the cell get the view.
    CamTable()
    {
        window->resize(240, 120);
        auto* layout = new QVBoxLayout(window.get());
        view = new CameraView(window.get());
        layout->addWidget(view);
        other = new QPushButton("other", window.get());
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(other);
        source = new CameraConnectionInfoDataSource(view);
        source->setCameraView(view);
        cell = new CameraConnectionCell(view);
        view->setDataCell(CameraView::kIconColumn, cell);
        view->setDataSource(source);
        // Only the card's row may be selected, and only while a camera with a card is there. The
        // source is asked at each call, so later changes count without setting the rule again.
        view->setShouldSelectRow([this](int row) {
            return row == 1 && source->isCameraConnected() && source->isCFCardDetected();
        });
    }
    // Prepares the row and returns its cell. This has an effect beyond the returned value:
    // preparing the camera's row also starts or stops the battery animation, so some tests call it
    // and ignore the result.
    CameraConnectionCell* Row(int row) { return source->tableViewObjectValue(view, CameraView::kIconColumn, row); }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CameraView* view = nullptr;
    // A second place for the keyboard focus, which the focus test needs when the table turns it
    // down.
    QPushButton* other = nullptr;
    CameraConnectionInfoDataSource* source = nullptr;
    CameraConnectionCell* cell = nullptr;
};

TEST(InfoBars, OutlinesHaveCurvedCornersOnTheirSide)
{
    const QRectF bounds(0, 0, 100, 40);
    // y grows upwards: the top bar's curved corners are at y = 40.
    const QPainterPath top = TopInfoView::BarPath(bounds);
    EXPECT_EQ(top.boundingRect(), bounds);
    EXPECT_TRUE(top.contains(QPointF(50, 20)));
    EXPECT_TRUE(top.contains(QPointF(1, 1))) << "square bottom corner";
    // Halfway along, the curve passes (3.75, 36.25), which is 3.75 from both edges. A point 1.5
    // from both edges is therefore outside.
    EXPECT_FALSE(top.contains(QPointF(1.5, 38.5))) << "curved top corner";
    EXPECT_FALSE(top.contains(QPointF(98.5, 38.5)));
    // Its curves: to (15, 40) through (0, 35) and (5, 40).
    ASSERT_GE(top.elementCount(), 5);
    // A path stores a cubic as three elements, two control points and the end. After the move (0)
    // and the first line (1) they are elements 2, 3 and 4.
    EXPECT_EQ(QPointF(top.elementAt(2)), QPointF(0, 35));
    EXPECT_EQ(QPointF(top.elementAt(3)), QPointF(5, 40));
    EXPECT_EQ(QPointF(top.elementAt(4)), QPointF(15, 40));

    const QPainterPath bottom = BottomInfoView::BarPath(bounds);
    EXPECT_EQ(bottom.boundingRect(), bounds);
    EXPECT_TRUE(bottom.contains(QPointF(1, 39)));
    // The bottom bar is the mirror image: its curves are at y = 0 and its square corners at y =
    // 40.
    EXPECT_FALSE(bottom.contains(QPointF(1.5, 1.5)));
    EXPECT_FALSE(bottom.contains(QPointF(98.5, 1.5)));

    EXPECT_EQ(TopInfoView::FillColour(true), QColor::fromRgbF(0.433f, 0.437f, 0.632f, 0.4f));
    // Only the opacity is compared here; the stroke's 0.6 sets it apart from the fill's 0.4.
    EXPECT_EQ(TopInfoView::StrokeColour(true).alphaF(), QColor::fromRgbF(0, 0, 0, 0.6f).alphaF());
    EXPECT_EQ(TopInfoView::FillColour(false), QColor::fromRgbF(0.386f, 0.386f, 0.386f, 0.4f));

    // Drawn: the enabled bar is bluish in its middle, the disabled one grey;
    // the top corners stay clear.
    TopInfoView bar;
    bar.resize(100, 40);
    for (const bool enabled : {true, false})
    {
        bar.setEnabledColor(enabled);
        EXPECT_EQ(bar.enabledColor(), enabled);
        QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // The flags leave out the window background, which would otherwise cover the white that
        // the corner check looks for.
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Over white, the enabled fill gives about 197 for red and 217 for blue, a gap of 20. The
        // limit of 10 leaves room for rounding.
        const QColor middle = image.pixelColor(50, 20);
        if (enabled)
            EXPECT_GT(middle.blue(), middle.red() + 10);
        else
            EXPECT_LE(std::abs(middle.blue() - middle.red()), 2);
        // Image rows count downwards, so row 1 is the outline's y of about 38.5, where the corner
        // is curved. The square corner near row 38 is painted.
        EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white)) << "top-left corner";
        EXPECT_NE(image.pixelColor(1, 38), QColor(Qt::white)) << "bottom-left corner";
    }
}

TEST(CameraConnectionCell, SizesAndTheBatteryFrame)
{
    CameraConnectionCell cell;
    cell.setStringValue("Camera");
    const QSizeF text = cell.textCellSize();
    // With neither picture nor indent, the cell is as large as its text.
    EXPECT_EQ(cell.cellSize(), text);
    const QImage icon = FBundleImage::Named("CameraIcon");
    const QImage strip = FBundleImage::Named("AC_GlowingBatteryv2-26frame");
    ASSERT_FALSE(icon.isNull());
    // The strip is 26 frames of 9 pixels, 234 in all, each 26 wide.
    ASSERT_EQ(strip.size(), QSize(26, 234));
    cell.setObjectImage(icon);
    cell.setBatteryImage(strip, false);
    cell.setIndent(10);
    // Each picture adds its width and a gap of 3, and the indent adds 10; the height stays that of
    // the text.
    EXPECT_EQ(cell.cellSize(), QSizeF(text.width() + icon.width() + 3 + 26 + 3 + 10, text.height()));

    // Frames count upwards from the strip's bottom; external power is the top.
    const QRectF frame(0, 0, 200, 20);
    cell.setBatteryImageOriginV(0);
    // The source's top is 234 - 9 - origin: origin 0 gives 225, the lowest frame, and 216 gives 9.
    // The top frame at 0 is left for external power.
    EXPECT_EQ(cell.batterySourceRect(), QRect(0, 225, 26, 9));
    cell.setBatteryImageOriginV(216);
    EXPECT_EQ(cell.batterySourceRect(), QRect(0, 9, 26, 9));
    cell.setBatteryImage(strip, true);
    EXPECT_EQ(cell.batterySourceRect(), QRect(0, 0, 26, 9));
    // The left edge is 200 - 26 - 5 = 169. The lower edge is 14.5 rounded up to 15, and the
    // frame's height of 9 puts the top at 6.
    EXPECT_EQ(cell.batteryRect(frame), QRectF(200 - 26 - 5, 6, 26, 9)) << "lower edge at ceil((20 + 9) / 2)";
    EXPECT_EQ(cell.iconRect(frame).x(), 10);
    EXPECT_EQ(cell.iconRect(frame).bottom(), std::ceil((20 + icon.height()) / 2.0));
    // The text begins 6 after the icon and ends 31 before the right edge, which is the battery's
    // 26 and its margin of 5.
    EXPECT_EQ(cell.textRect(frame), QRectF(10 + icon.width() + 6, 0, 200 - 10 - icon.width() - 6 - 31, 20));

    // A copy has the pictures and the indent, not the external power.
    const auto copy = cell.copyWithZone();
    EXPECT_EQ(copy->objectImage(), icon);
    EXPECT_EQ(copy->batteryImage(), strip);
    // The original was set to external power just above, so false here shows that the flag was not
    // copied.
    EXPECT_FALSE(copy->isAC());
    EXPECT_EQ(copy->indent(), 10);

    // Drawn: the battery frame sits at the right edge.
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        cell.drawWithFrame(painter, frame);
    }
    // One pixel that is not white is enough. The row y = 9 lies within the battery's 6 to 15, and
    // the columns are its 169 to 194.
    bool drawn = false;
    for (int x = 200 - 31; x < 200 - 5; ++x)
        drawn = drawn || image.pixelColor(x, 9) != QColor(Qt::white);
    EXPECT_TRUE(drawn);
}

TEST(CameraTable, RowsShowTheCameraAndTheCard)
{
    CamTable table;
    EXPECT_EQ(table.source->numberOfRowsInTableView(table.view), 2);
    EXPECT_EQ(table.source->rowCount(), 2);
    // An unknown column or a row past the second gives a null cell instead of an empty one.
    EXPECT_EQ(table.source->tableViewObjectValue(table.view, "OtherColumn", 0), nullptr);
    EXPECT_EQ(table.Row(2), nullptr);
    EXPECT_FALSE(table.source->tableViewAcceptDrop(table.view, 0, 0));
    EXPECT_FALSE(table.source->tableViewNamesOfPromisedFilesDroppedAtDestination(table.view, {0}));

    EXPECT_EQ(table.Row(0)->stringValue(), FQtText::Localized("No_Camera_Connected"));
    EXPECT_TRUE(table.Row(0)->objectImage().isNull());
    EXPECT_TRUE(table.Row(1)->stringValue().isEmpty());

    // The tests go through the view's setters, as the main window would, and look for the result
    // in the source.
    table.view->cameraEnable(true);
    table.view->setBatteryValue(225);
    EXPECT_EQ(table.Row(0)->stringValue(), FQtText::Localized("Camera_Connected"));
    EXPECT_EQ(table.Row(0)->indent(), 10);
    EXPECT_FALSE(table.Row(0)->objectImage().isNull());
    EXPECT_EQ(table.Row(1)->stringValue(), FQtText::Localized("NoCard"));
    EXPECT_EQ(table.Row(1)->indent(), 20);
    // The battery belongs to the camera's row and must not show up in the card's.
    EXPECT_TRUE(table.Row(1)->batteryImage().isNull());

    table.view->setCardInfo(256);
    EXPECT_TRUE(table.source->isCFCardDetected());
    EXPECT_EQ(table.source->sizeOfCFCard(), 256);
    EXPECT_EQ(table.Row(1)->stringValue(),
              "256" + FQtText::Localized("MB_Unit") + " " + FQtText::Localized("CFCard"));
    EXPECT_FALSE(table.Row(1)->objectImage().isNull());
    // The model's data and the prepared cell have to agree on the text.
    EXPECT_EQ(table.source->data(table.source->index(1, 0)).toString(), table.Row(1)->stringValue());
    // A size of 0 means that there is no card, so it clears the detected flag as well.
    table.view->setCardInfo(0);
    EXPECT_FALSE(table.source->isCFCardDetected());
    EXPECT_EQ(table.source->sizeOfCFCard(), 0);
}

TEST(CameraTable, TheBatteryAnimatesOnlyOnBatteryPower)
{
    // Declared before the table, so it takes the animation's timer from the start and is still
    // there when the table is destroyed.
    lvtest::ManualClock clock;
    CamTable table;
    table.view->cameraEnable(true);
    table.view->setBatteryValue(225);
    CameraConnectionCell* cell = table.Row(0);
    EXPECT_TRUE(cell->isAC());
    // 225 is the strip's top frame, shown for external power without a timer.
    EXPECT_EQ(cell->drawnOriginV(), 225);
    EXPECT_FALSE(table.source->isBatteryAnimating());

    table.view->setBatteryValue(90);
    // The new value alone starts nothing; the animation begins when the row is prepared.
    table.Row(0);
    ASSERT_TRUE(table.source->isBatteryAnimating());
    EXPECT_EQ(cell->drawnOriginV(), 0);
    std::vector<int> origins;
    // One step more than a full round, so the list also shows the first frame after the wrap.
    for (int step = 0; step < 26; ++step)
    {
        clock.Advance(CameraConnectionInfoDataSource::kAnimationInterval);
        origins.push_back(cell->drawnOriginV());
        // Preparing the row again keeps the running timer and its frame.
        if (step == 3)
        {
            // The fourth tick has just run, so the frame is 4 * 9 = 36. A new timer would change
            // the count, and a restarted animation would be back at 0.
            const std::size_t timers = clock.Clock().TimerCount();
            table.Row(0);
            EXPECT_EQ(clock.Clock().TimerCount(), timers);
            EXPECT_EQ(cell->drawnOriginV(), 36);
        }
    }
    std::vector<int> expected;
    for (int step = 1; step <= 26; ++step)
        expected.push_back((step % 25) * 9);
    EXPECT_EQ(origins, expected) << "0, 9, ..., 216, then 0";

    // External power stops it; so does a camera that went.
    table.view->setBatteryValue(225);
    table.Row(0);
    EXPECT_FALSE(table.source->isBatteryAnimating());
    // The animation is started again, so that the stop below is due to the camera having gone.
    table.view->setBatteryValue(5);
    table.Row(0);
    EXPECT_TRUE(table.source->isBatteryAnimating());
    table.view->cameraEnable(false);
    table.Row(0);
    EXPECT_FALSE(table.source->isBatteryAnimating());
    EXPECT_TRUE(table.Row(0)->batteryImage().isNull());
}

TEST(CameraTable, ClicksPostAndOnlyTheCardRowIsSelected)
{
    CamTable table;
    // Shown before the rows are measured, so that their rectangles match the laid-out table.
    table.window->show();
    lvtest::NotificationRecorder clicks(kNote_kCameraViewClickedNotification);
    const QPoint row0 = table.view->visualRect(table.source->index(0, 0)).center();
    const QPoint row1 = table.view->visualRect(table.source->index(1, 0)).center();
    // No camera is connected here. The click is still posted, and it is for whoever receives it to
    // decide whether it means anything.
    QTest::mouseClick(table.view->viewport(), Qt::LeftButton, {}, row1);
    ASSERT_EQ(clicks.Seen().size(), 1u) << "posted though nothing could be selected";
    EXPECT_EQ(clicks.Seen()[0].object.Sender(), table.view);
    EXPECT_TRUE(table.view->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(table.view->becomeFirstResponder());

    table.view->cameraEnable(true);
    table.view->setCardInfo(512);
    EXPECT_TRUE(table.view->becomeFirstResponder());
    QTest::mouseClick(table.view->viewport(), Qt::LeftButton, {}, row0);
    EXPECT_TRUE(table.view->selectionModel()->selectedRows().isEmpty()) << "the camera row";
    QTest::mouseClick(table.view->viewport(), Qt::LeftButton, {}, row1);
    ASSERT_EQ(table.view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table.view->selectionModel()->selectedRows()[0].row(), 1);
    // Three clicks, three posts: posting depends on neither the row nor the selection.
    EXPECT_EQ(clicks.Seen().size(), 3u);
}

TEST(CameraTable, TheTableRefusesTheFocusWithoutACameraAndCard)
{
    CamTable table;
    table.window->show();
    table.window->activateWindow();
    // Widgets get the focus only in an active window, so without one the checks below would say
    // nothing about the table.
    if (!QTest::qWaitForWindowActive(table.window.get()))
        GTEST_SKIP() << "the platform activates no window";
    // Gives the focus a known owner, to which it has to return when the table turns it down.
    table.other->setFocus();
    table.view->setFocus();
    // Lets any queued change of focus finish before it is looked at.
    QApplication::processEvents();
    EXPECT_FALSE(table.view->hasFocus());
    EXPECT_TRUE(table.other->hasFocus()) << "passed on";

    table.view->cameraEnable(true);
    table.view->setCardInfo(2);
    table.view->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(table.view->hasFocus());
}
}
