/*
 * Renders small custom-drawn widgets into images and samples single pixels, since the geometry
 * getters alone would not show what is painted. The box views are compared with expected colours
 * or with one another, and the striped table also receives mouse events that must select nothing.
 * The icon cell is drawn directly through a painter and as a table's column delegate. It keeps
 * state from one call to the next, so the order of calls in its test matters.
 */
#include <QImage>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>

#include <cmath>

#include "AboutWindowRoudRectView.h"
#include "FImageView.h"
#include "FQtDrawing.h"
#include "ImageInfoPanelRoundRectView.h"
#include "ImageInfoPanelStripeTableView.h"
#include "ImageInfoPanelTextFieldWithIconCell.h"
#include "ImageViewWithShadow.h"
#include "MonitorVerificationPanelRoundRectView.h"
#include "Support/WidgetTestSupport.h"

namespace
{
const QColor kBand = FQtDrawing::Rgb(0.433, 0.437, 0.632);

bool SameColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
           std::abs(a.blue() - b.blue()) <= 1 && a.alpha() == b.alpha();
}

TEST(ImageInfoPanelRoundRectView, GrowsItsFrameAndDrawsBodyBorderAndBand)
{
    ImageInfoPanelRoundRectView box(nullptr, QRect(0, 0, 100, 50));
    // The frame grows by the line width of 2 on every side, so picture coordinates are the
    // requested box's coordinates plus 2.
    EXPECT_EQ(box.geometry(), QRect(-2, -2, 104, 54));
    EXPECT_FALSE(box.hasHeader());
    EXPECT_EQ(box.headerHeight(), 25.0F);
    EXPECT_EQ(box.lineWidth(), 2.0F);
    EXPECT_EQ(box.cornerRadius(), 10.0F);

    // Without a header: body and border only.
    QImage drawn = lvtest::Render(box);
    // Half of the grown width of 104, which keeps the samples clear of the rounded corners. Row 27
    // is likewise half of the grown height of 54.
    const int mid = 52;
    EXPECT_TRUE(lvtest::PixelIs(drawn, mid, 5, 1.0)) << "body under the top border";
    EXPECT_TRUE(lvtest::PixelIs(drawn, mid, 27, 1.0));
    EXPECT_TRUE(lvtest::PixelIs(drawn, 0, 27, 0.386)) << "left border";
    EXPECT_TRUE(lvtest::PixelIs(drawn, mid, 0, 0.386)) << "top border";
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "rounded corner";

    // With the band: 24 rows below the box's top edge, under the border.
    box.setHasHeader(true);
    // A rendered image is a snapshot, so the header change shows only in a new one.
    drawn = lvtest::Render(box);
    for (const int row : {2, 12, 23})
        EXPECT_TRUE(SameColour(drawn.pixelColor(mid, row), kBand)) << "row " << row;
    EXPECT_TRUE(lvtest::PixelIs(drawn, mid, 24, 1.0)) << "the band's lower edge";
    EXPECT_TRUE(lvtest::PixelIs(drawn, mid, 0, 0.386)) << "the border lies over the band";
    EXPECT_TRUE(SameColour(drawn.pixelColor(2, 12), kBand)) << "square lower corners reach the sides";
}

TEST(AboutWindowRoudRectView, DrawsAsTheInformationPanelBox)
{
    ImageInfoPanelRoundRectView info(nullptr, QRect(0, 0, 120, 70));
    AboutWindowRoudRectView about(nullptr, QRect(0, 0, 120, 70));
    EXPECT_EQ(about.geometry(), info.geometry());
    // Images compare equal only if their sizes match too, so the geometry is checked first.
    EXPECT_EQ(lvtest::Render(about), lvtest::Render(info));
    info.setHasHeader(true);
    about.setHasHeader(true);
    EXPECT_EQ(lvtest::Render(about), lvtest::Render(info));
}

TEST(MonitorVerificationPanelRoundRectView, GreyBoxWithItsBorderOutsideTheFrame)
{
    MonitorVerificationPanelRoundRectView view(nullptr, QRect(0, 0, 100, 60));
    // Unlike the information panel box, this view keeps the frame it was given.
    EXPECT_EQ(view.geometry(), QRect(0, 0, 100, 60));
    EXPECT_FALSE(view.acceptsFirstResponder());
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(view.lineWidth(), 1.5F);
    EXPECT_EQ(view.cornerRadius(), 6.0F);
    EXPECT_EQ(view.headerHeight(), 0.0F);
    EXPECT_TRUE(SameColour(view.lineColor(), FQtDrawing::Grey(0.2)));

    const QImage drawn = lvtest::Render(view);
    EXPECT_TRUE(lvtest::PixelIs(drawn, 50, 30, 0.39));
    // The box is grown by the line width on every side: the body reaches the
    // edges, only the corners are cut round.
    for (const QPoint p : {QPoint(0, 30), QPoint(99, 30), QPoint(50, 0), QPoint(50, 59)})
        EXPECT_TRUE(lvtest::PixelIs(drawn, p.x(), p.y(), 0.39)) << p.x() << "," << p.y();
    // The curve may cover part of the corner pixel, so the limit is half opacity and not zero.
    EXPECT_LT(qAlpha(drawn.pixel(0, 0)), 128);

    view.setBodyBGColor(FQtDrawing::Grey(0.6));
    EXPECT_TRUE(lvtest::PixelIs(lvtest::Render(view), 50, 30, 0.6));
}

TEST(ImageInfoPanelStripeTableView, StripesRowsAndIgnoresClicks)
{
    QStandardItemModel model(3, 1);
    ImageInfoPanelStripeTableView table(nullptr, QRect(0, 0, 200, 100));
    table.setModel(&model);
    table.horizontalHeader()->hide();
    table.verticalHeader()->hide();
    table.setShowGrid(false);
    for (int row = 0; row < 3; ++row)
        table.setRowHeight(row, 20);
    table.show();

    // Grabbing the viewport leaves out the table's own frame, so row 0 covers y 0 to 19, row 1 y
    // 20 to 39 and row 2 y 40 to 59. The samples lie at mid-row.
    const QImage drawn = table.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(lvtest::PixelIs(drawn, 100, 10, 0.9));
    EXPECT_TRUE(lvtest::PixelIs(drawn, 100, 30, 0.95));
    EXPECT_TRUE(lvtest::PixelIs(drawn, 100, 50, 0.9));

    EXPECT_FALSE(table.acceptsFirstResponder());
    EXPECT_EQ(table.focusPolicy(), Qt::NoFocus);
    // An item view gets its mouse input through the viewport, so the events go there; y 30 hits
    // row 1. Selection and current index are separate states, hence both checks below.
    lvtest::Press(*table.viewport(), QPointF(50, 30));
    lvtest::Release(*table.viewport(), QPointF(50, 30));
    lvtest::SendMouse(*table.viewport(), QEvent::MouseButtonDblClick, QPointF(50, 30));
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    EXPECT_FALSE(table.currentIndex().isValid());
}

// A red square icon of 6 x 6.
QImage RedIcon()
{
    QImage icon(6, 6, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(255, 0, 0));
    return icon;
}

// The leftmost column that holds red in a picture.
int FirstRedColumn(const QImage& image)
{
    // Columns form the outer loop, so the first hit has the smallest x. Only pure opaque red
    // counts; without any the result is -1.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == QColor(255, 0, 0))
                return x;
    return -1;
}

QImage DrawCell(const ImageInfoPanelTextFieldWithIconCell& cell, const QRectF& frame)
{
    QImage image(120, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    cell.drawWithFrame(painter, frame);
    // Drawing must be finished before the image is converted and handed back.
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(ImageInfoPanelTextFieldWithIconCell, IconFollowsTheText)
{
    ImageInfoPanelTextFieldWithIconCell cell;
    cell.setStringValue(QStringLiteral("Locked"));
    // Measured before an icon is set, as the base for the sizes expected below.
    const QSizeF text = cell.textCellSize();
    EXPECT_EQ(cell.cellSize(), text) << "without an icon, a plain text cell";
    EXPECT_EQ(cell.imageFrameForCellFrame(QRectF(0, 0, 120, 20)), QRectF());
    const QImage plain = DrawCell(cell, QRectF(0, 0, 120, 20));

    cell.setImage(RedIcon());
    EXPECT_EQ(cell.cellSize(), QSizeF(text.width() + 6, text.height()));
    // No gap before the icon until the cell frame places it.
    EXPECT_EQ(FirstRedColumn(DrawCell(cell, QRectF(0, 0, 120, 20))), static_cast<int>(text.width()));

    // This call also changes the cell: from here on its size includes the gap of 2. The checks
    // without the gap must therefore come first. The icon starts at 10 + 2 = 12, and 6 down is
    // half the spare height, (17 - 6) / 2 = 5.5, taken up to a whole pixel.
    EXPECT_EQ(cell.imageFrameForCellFrame(QRectF(10, 4, 120, 17)), QRectF(12, 4 + 6, 6, 6));
    EXPECT_EQ(cell.cellSize(), QSizeF(text.width() + 6 + 2, text.height()));
    // The gap widens the text slice and then parts the icon from it.
    const QImage drawn = DrawCell(cell, QRectF(0, 0, 120, 20));
    // The gap counts twice: for a text 40 wide the icon now starts at column 44, where it started
    // at 40 before.
    EXPECT_EQ(FirstRedColumn(drawn), static_cast<int>(text.width()) + 2 + 2);
    // The text itself is drawn as the plain cell draws it.
    EXPECT_EQ(drawn.copy(0, 0, static_cast<int>(text.width()), 20), plain.copy(0, 0, static_cast<int>(text.width()), 20));

    const auto copy = cell.copyWithZone();
    // Equal cache keys mean that both cells share the same image data.
    EXPECT_EQ(copy->image().cacheKey(), cell.image().cacheKey());
    cell.setImage(QImage());
    // Removing the icon does not take back the gap, so the cell stays 2 wider than its text.
    EXPECT_EQ(cell.cellSize(), QSizeF(text.width() + 2, text.height()));
}

TEST(ImageInfoPanelTextFieldWithIconCell, TableSetsTheCellUpForEachRow)
{
    QStandardItemModel model(2, 1);
    // The model takes ownership of the items.
    model.setItem(0, 0, new QStandardItem(QStringLiteral("Marked")));
    model.setItem(1, 0, new QStandardItem(QStringLiteral("Plain")));
    ImageInfoPanelStripeTableView table(nullptr, QRect(0, 0, 160, 40));
    table.setModel(&model);
    table.horizontalHeader()->hide();
    table.verticalHeader()->hide();
    table.setShowGrid(false);
    table.setColumnWidth(0, 160);
    table.setRowHeight(0, 20);
    table.setRowHeight(1, 20);
    ImageInfoPanelTextFieldWithIconCell cell;
    // One cell serves both rows, so the callback must also clear the icon; otherwise the one from
    // row 0 could remain for row 1.
    cell.setWillDisplayCell([](ImageInfoPanelTextFieldWithIconCell& c, const QModelIndex& index) {
        c.setImage(index.row() == 0 ? RedIcon() : QImage());
    });
    table.setItemDelegateForColumn(0, &cell);
    table.show();

    const QImage drawn = table.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(FirstRedColumn(drawn.copy(0, 0, 160, 20)), 10) << "row 0 has its icon after the text";
    EXPECT_EQ(FirstRedColumn(drawn.copy(0, 20, 160, 20)), -1) << "row 1 has none";
    // The table does not own its delegate, and the cell, declared later, is destroyed before the
    // table. Detaching it first leaves no reference to a dead object.
    table.setItemDelegateForColumn(0, nullptr);
}

TEST(ImageViewWithShadow, ShadowFallsRightAndDown)
{
    QImage white(30, 30, QImage::Format_ARGB32_Premultiplied);
    white.fill(QColor(255, 255, 255));
    FImageView plain(nullptr, QRect(0, 0, 60, 60));
    ImageViewWithShadow shadowed(nullptr, QRect(0, 0, 60, 60));
    plain.setImage(white);
    shadowed.setImage(white);
    const QImage a = lvtest::Render(plain);
    const QImage b = lvtest::Render(shadowed);

    // The picture is centred and covers pixels 15 to 44 both ways. Moved 4 right and 6 down, its
    // shadow covers x 19 to 48 and y 21 to 50, so (47, 48) lies in the shadow but outside the
    // picture.
    EXPECT_EQ(plain.imageRect(), QRectF(15, 15, 30, 30));
    EXPECT_EQ(qAlpha(a.pixel(47, 48)), 0);
    // Offset (4, -6) with y growing upwards: 4 right and 6 down, grey.
    const QColor shadow = b.pixelColor(47, 48);
    EXPECT_GT(shadow.alpha(), 60);
    EXPECT_NEAR(shadow.red(), 128, 3);
    EXPECT_LT(qAlpha(b.pixel(13, 13)), 10) << "none up and left";
    EXPECT_EQ(b.pixel(30, 30), a.pixel(30, 30)) << "the picture over its shadow";
}
}
