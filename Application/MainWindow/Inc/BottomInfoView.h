// A grey tab under the camera area, its two bottom corners curved: the
// closing piece of the bars drawn by TopInfoView.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class BottomInfoView : public QWidget
{
public:
    explicit BottomInfoView(QWidget* parent = nullptr);

    // The tab's outline on `bounds`, y growing upwards: straight top and
    // sides, the bottom corners curved over 15 points.
    static QPainterPath BarPath(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};
