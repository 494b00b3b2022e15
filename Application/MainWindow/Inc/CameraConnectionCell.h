// The cell of the camera table's "IconColumn": an icon after an indent, the
// row's text, and at the right edge one frame of the battery strip (26
// frames of 26 x 9 stacked vertically). The table's data source sets the one
// cell up for each row before it is drawn or measured.
//
// Qt's item views have y growing downwards, so the cell places its pictures
// as in a flipped view: a picture's given point is its lower left corner.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class CameraConnectionCell : public QStyledItemDelegate
{
public:
    // Frames in the battery strip, and the origin of the external-power one.
    static constexpr int kBatteryFrames = 26;
    static constexpr int kACOriginV = 225;

    explicit CameraConnectionCell(QObject* parent = nullptr);

    void setObjectImage(const QImage& image) { _objectIcon = image; }
    const QImage& objectImage() const { return _objectIcon; }
    void setBatteryImage(const QImage& image, bool isAC)
    {
        _batteryIcon = image;
        _isAC = isAC;
    }
    const QImage& batteryImage() const { return _batteryIcon; }
    bool isAC() const { return _isAC; }
    void setBatteryImageOriginV(int originV) { _batImageOriginV = originV; }
    int batteryImageOriginV() const { return _batImageOriginV; }
    void setIndent(int indent) { _indent = indent; }
    int indent() const { return _indent; }

    // The text cell's content and look.
    void setStringValue(const QString& text) { m_text = text; }
    const QString& stringValue() const { return m_text; }
    void setFont(const QFont& font) { m_font = font; }
    void setDrawsBackground(bool draws) { m_drawsBackground = draws; }
    void setBackgroundColor(const QColor& colour) { m_backgroundColour = colour; }

    // The text cell's own size; that size widened by the icon (+ 3), the
    // battery strip (+ 3) and the indent.
    QSizeF textCellSize() const;
    QSizeF cellSize() const;

    // A copy with the object image, the battery image (not on external
    // power) and the indent.
    std::unique_ptr<CameraConnectionCell> copyWithZone() const;

    // The origin of the battery frame drawn: 225 on external power.
    int drawnOriginV() const { return _isAC ? kACOriginV : _batImageOriginV; }
    // Where the icon, the battery frame and the text go in `frame`, and the
    // battery frame's rectangle in the strip (in points, top-down rows of
    // the image).
    QRectF iconRect(const QRectF& frame) const;
    QRectF batteryRect(const QRectF& frame) const;
    QRect batterySourceRect() const;
    QRectF textRect(const QRectF& frame) const;

    // Draws the cell in `frame`.
    void drawWithFrame(QPainter& painter, const QRectF& frame) const;

    // As a table's cell: `prepare(row)` sets the cell up for the row and
    // answers whether the row has a value to draw.
    void setPrepare(std::function<bool(int row)> prepare) { m_prepare = std::move(prepare); }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QImage _objectIcon;
    QImage _batteryIcon;
    int _indent = 0;
    bool _isAC = false;
    int _batImageOriginV = 0;
    QString m_text;
    QFont m_font;
    bool m_drawsBackground = false;
    QColor m_backgroundColour;
    std::function<bool(int row)> m_prepare;
};
