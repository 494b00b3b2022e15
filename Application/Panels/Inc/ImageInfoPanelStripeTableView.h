// A table whose rows alternate between grey 0.9 (even rows, from 0) and grey
// 0.95 (odd rows). It shows only: it never takes the keyboard, and clicks
// neither select nor edit.
#pragma once

#include <QTableView>

class ImageInfoPanelStripeTableView : public QTableView
{
public:
    explicit ImageInfoPanelStripeTableView(QWidget* parent = nullptr);
    ImageInfoPanelStripeTableView(QWidget* parent, const QRect& frame);

    bool acceptsFirstResponder() const { return false; }
    // Ignores the click.
    void mouseDown(QMouseEvent* event);
    // Fills row `row` with its stripe; the table draws the row's cells over it.
    void drawRow(QPainter& painter, int row, const QRect& clipRect);

    // The grey of a row's stripe.
    static double StripeGrey(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};
