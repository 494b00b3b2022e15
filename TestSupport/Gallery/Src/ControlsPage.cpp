// The controls page: every custom control of the program, enabled on the
// left and disabled on the right, and the drawn views below.
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QStandardItemModel>
#include <QWidget>

#include "AboutWindowRoudRectView.h"
#include "CorrectionSlider.h"
#include "CounterWithArrows.h"
#include "FBundleImage.h"
#include "FQtDrawing.h"
#include "GalleryLayout.h"
#include "GalleryPages.h"
#include "ImageButton.h"
#include "ImageInfoPanelRoundRectView.h"
#include "ImageInfoPanelStripeTableView.h"
#include "ImageInfoPanelTextFieldWithIconCell.h"
#include "ImageLoadIndicator.h"
#include "ImageViewWithShadow.h"
#include "ModeChanger.h"
#include "MonitorVerificationPanelRoundRectView.h"
#include "TextWithArrows.h"

namespace
{
// The parent owns the label, so callers may ignore the result. The white text relies on a darker
// background behind it.
QLabel* Caption(QWidget* parent, int x, int y, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, 260, 16);
    label->setFont(FQtDrawing::SansFont(11, true));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
    label->setPalette(palette);
    return label;
}

// One column of controls at `columnX`, enabled or not.
void AddControls(QWidget* page, int columnX, bool enabled)
{
    using gallery::kSliderTop;
    using gallery::kSliderWidth;
    // The container gives the controls a common origin and a common enabled state. Its height of
    // 280 ends just above the views that AddViews() places from 282 on.
    auto* column = new QWidget(page);
    column->setGeometry(columnX, 0, 290, 280);
    // Qt passes the disabled state on to children, including those created later, so no control
    // below needs its own call.
    column->setEnabled(enabled);
    // From here on `page` means the column, so the controls become its children and x counts from
    // its left edge, not the window's.
    page = column;
    const int x = 0;
    Caption(page, x, 16, enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));

    auto* mode = new ModeChanger(page, QRect(x, 44, 114, 16));
    mode->setDoubleValue(enabled ? 1.0 : 2.0);

    // On the range -2 to 2, 0.7 lies 67.5 percent along and -1.0 lies 25 percent along, so the two
    // columns show different knob positions.
    new CorrectionSlider(page, QRect(x, kSliderTop, kSliderWidth, 14), -2.0, 2.0, enabled ? 0.7 : -1.0);
    auto* quality = new CorrectionSlider(page, QRect(x, 108, kSliderWidth, 14), 0.0, 100.0, 85.0);
    quality->setInteger(true);

    auto* red = new CounterWithArrows(page, QRect(x, 140, 80, 30));
    red->setColorMode(1);
    red->setCounterValue(250);
    auto* blue = new CounterWithArrows(page, QRect(x + 100, 140, 80, 30));
    blue->setColorMode(2);
    blue->setCounterValue(10);

    auto* index = new TextWithArrows(page, QRect(x, 176, 120, 30));
    index->setItem({QStringLiteral("1 / 3"), QStringLiteral("2 / 3"), QStringLiteral("3 / 3")});
    index->setValue(1);
    // Gets no items, so the page also shows this control in its empty state.
    new TextWithArrows(page, QRect(x + 140, 176, 40, 30));

    new ImageButton(page, QRect(x, 212, 20, 20), "ThumbnailSizeSmallButton", "ThumbnailSizeSmallButtonDown");
    new ImageButton(page, QRect(x + 26, 212, 20, 20), "ThumbnailSizeLargeButton", "ThumbnailSizeLargeButtonDown");
    auto* detail = new ImageButton(page, QRect(x + 52, 212, 20, 20), "DetailedViewButton", "DetailedViewButtonDown");
    detail->setToggle(true);
    detail->setState(1);

    auto* indicator = new ImageLoadIndicator(page, QRect(x, 248, 150, 20));
    // The columns show two uses of the indicator: a set level on the left, a started one on the
    // right.
    if (enabled)
        indicator->setIndicatorLevel(60);
    else
        indicator->startIndicator(false);
}

// Places its views directly on the page, so they stay enabled and their coordinates are the
// window's own.
void AddViews(QWidget* page)
{
    Caption(page, 20, 282, QStringLiteral("Drawn views"));
    auto* shadowed = new ImageViewWithShadow(page, QRect(20, 300, 80, 80));
    shadowed->setImage(FBundleImage::Named("LumiVaneIcon"));

    auto* box = new ImageInfoPanelRoundRectView(page, QRect(122, 302, 176, 76));
    box->setHasHeader(true);
    new AboutWindowRoudRectView(page, QRect(322, 302, 116, 76));
    new MonitorVerificationPanelRoundRectView(page, QRect(460, 300, 140, 80));

    Caption(page, 20, 396, QStringLiteral("Striped table with icon cells"));
    // The height is four rows of 20 plus 2 pixels; it has to change together with the row count
    // and the row height set below.
    auto* table = new ImageInfoPanelStripeTableView(page, QRect(20, 416, 360, 4 * 20 + 2));
    // setModel() doesn't take ownership, so the table is made the model's parent to free it.
    auto* model = new QStandardItemModel(4, 2, table);
    const char* rows[4][2] = {{"Capture", "2024-05-18 14:02"}, {"Exposure", "1/250 F5.6"}, {"ISO", "200"}, {"Mark", "Marked"}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column)
            model->setItem(row, column, new QStandardItem(QString::fromUtf8(rows[row][column])));
    table->setModel(model);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    // 110 and 240 make 350, which stays within the table's width of 360.
    table->setColumnWidth(0, 110);
    table->setColumnWidth(1, 240);
    for (int row = 0; row < 4; ++row)
        table->setRowHeight(row, 20);
    auto* cell = new ImageInfoPanelTextFieldWithIconCell(table);
    // The last row carries an icon after its text.
    const QImage icon = FBundleImage::Named("ModeChangerPoint");
    // The icon is captured by value because the callback outlives this function. One cell object
    // serves all rows, so the others set an empty image; otherwise the icon of row 3 could remain
    // for them.
    cell->setWillDisplayCell([icon](ImageInfoPanelTextFieldWithIconCell& c, const QModelIndex& index) {
        c.setImage(index.row() == 3 ? icon : QImage());
    });
    // Only the value column uses the cell; column 0 keeps the table's default delegate.
    table->setItemDelegateForColumn(1, cell);
}

// Calls AddControls() once for each column, so both hold the same controls and differ only by
// position and the enabled flag.
class ControlsPage : public gallery::Page
{
public:
    ControlsPage() : m_window(new QWidget)
    {
        m_window->setWindowTitle(QStringLiteral("LumiVane controls"));
        m_window->setFixedSize(gallery::kControlsWidth, gallery::kControlsHeight);
        m_window->setAutoFillBackground(true);
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, FQtDrawing::Grey(gallery::kControlsBackground));
        m_window->setPalette(palette);
        AddControls(m_window.get(), gallery::kEnabledColumn, true);
        AddControls(m_window.get(), gallery::kDisabledColumn, false);
        AddViews(m_window.get());
    }
    QWidget* window() override { return m_window.get(); }

private:
    // Owns the window and, through Qt's parent links, the columns and views on it.
    std::unique_ptr<QWidget> m_window;
};

// The page is built when the lambda is called, not during static initialisation, because widgets
// need a running QApplication.
const gallery::PageRegistration kControlsPage("controls", [] { return std::make_unique<ControlsPage>(); });
}
