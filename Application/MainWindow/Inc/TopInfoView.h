// The tab-shaped bar over each of the main window's two sources (the folder
// tree and the camera table): its top corners are curved, and it is drawn in
// colour while the grid shows its source, grey otherwise.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class TopInfoView : public QWidget
{
public:
    explicit TopInfoView(QWidget* parent = nullptr);

    // Stores the flag and redraws the bar at once.
    void setEnabledColor(bool enabled);
    bool enabledColor() const { return _enable; }

    // The bar's outline on `bounds`, in coordinates whose y grows upwards
    // from the bounds' bottom edge: straight sides and bottom, the two top
    // corners curved over 15 points with their control points 5 points from
    // the corner.
    static QPainterPath BarPath(const QRectF& bounds);
    // The fill and outline colours of an enabled and a disabled bar.
    static QColor FillColour(bool enabled);
    static QColor StrokeColour(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _enable = true;
};
