/*
 * Paints a row of the camera table: an optional icon on the left, the text, and one frame of an
 * optional battery strip on the right. The same cell serves several rows, so paint() and
 * sizeHint() first have m_prepare load it with the row's content and then read the fields. The
 * rectangle methods work out each part from the frame and these fields, and drawWithFrame() draws
 * by them. A null image takes no room.
 */
#include "CameraConnectionCell.h"

#include <QPainter>
#include <QPalette>
#include <QStyle>

#include <cmath>

#include "FBundleImage.h"
#include "FQtDrawing.h"

namespace
{
// The text cell's inset on the left and on the right of its text.
constexpr double kTextInset = 2.0;
}

CameraConnectionCell::CameraConnectionCell(QObject* parent)
    : QStyledItemDelegate(parent), m_font(FQtDrawing::SansFont(11)), m_backgroundColour(255, 255, 255)
{
}

// Rounded up before the insets are added, so the text is not cut: a width of 40.3 gives 41 + 4 =
// 45.
QSizeF CameraConnectionCell::textCellSize() const
{
    const QSizeF text = FQtDrawing::TextSize(m_text, m_font);
    return {std::ceil(text.width()) + 2 * kTextInset, std::ceil(text.height())};
}

// The images add to the width only; the height is that of the text.
QSizeF CameraConnectionCell::cellSize() const
{
    QSizeF size = textCellSize();
    if (!_objectIcon.isNull())
        size.setWidth(size.width() + FBundleImage::PointSize(_objectIcon).width() + 3);
    if (!_batteryIcon.isNull())
        size.setWidth(size.width() + FBundleImage::PointSize(_batteryIcon).width() + 3);
    size.setWidth(size.width() + _indent);
    return size;
}

// The caller owns the copy. It takes over the images, the indent and the font; the text, the
// background colour and the prepare callback stay those of a new cell.
std::unique_ptr<CameraConnectionCell> CameraConnectionCell::copyWithZone() const
{
    auto copy = std::make_unique<CameraConnectionCell>();
    copy->_objectIcon = _objectIcon;
    copy->_batteryIcon = _batteryIcon;
    copy->_isAC = false;
    copy->_indent = _indent;
    copy->m_font = m_font;
    return copy;
}

QRectF CameraConnectionCell::iconRect(const QRectF& frame) const
{
    if (_objectIcon.isNull())
        return {};
    // The lower left corner lies ceil((h + icon height) / 2) below the top.
    const QSize icon = FBundleImage::PointSize(_objectIcon);
    // An icon 16 high in a frame 20 high at y 0 ends at 18 and starts at 2. In a frame 17 high it
    // ends at ceil(16.5) = 17, so the odd point goes above the icon.
    const double bottom = frame.y() + std::ceil((frame.height() + icon.height()) / 2.0);
    return {frame.x() + _indent, bottom - icon.height(), double(icon.width()), double(icon.height())};
}

QRectF CameraConnectionCell::batteryRect(const QRectF& frame) const
{
    if (_batteryIcon.isNull())
        return {};
    const QSize strip = FBundleImage::PointSize(_batteryIcon);
    // The division is done in whole numbers before the conversion, so the height agrees with the
    // one in batterySourceRect().
    const double frameHeight = double(strip.height() / kBatteryFrames);
    const double left = frame.x() + frame.width() - strip.width() - 5;
    const double bottom = frame.y() + std::ceil((frame.height() + frameHeight) / 2.0);
    return {left, bottom - frameHeight, double(strip.width()), frameHeight};
}

QRect CameraConnectionCell::batterySourceRect() const
{
    if (_batteryIcon.isNull())
        return {};
    // Origins count upwards from the strip's bottom edge; the image's rows
    // run top-down.
    const QSize strip = FBundleImage::PointSize(_batteryIcon);
    const int frameHeight = strip.height() / kBatteryFrames;
    // With frames 10 high in a strip 260 high, a drawn origin of 0 gives row 250, the lowest
    // frame, and an origin of 10 gives row 240.
    return {0, strip.height() - drawnOriginV() - frameHeight, strip.width(), frameHeight};
}

QRectF CameraConnectionCell::textRect(const QRectF& frame) const
{
    // In a narrow frame the width can fall to zero or below once the images are taken off;
    // drawWithFrame() then leaves the text out.
    QRectF text(frame.x() + _indent, frame.y(), frame.width() - _indent, frame.height());
    if (!_objectIcon.isNull())
        text.adjust(FBundleImage::PointSize(_objectIcon).width() + 6, 0, 0, 0);
    if (!_batteryIcon.isNull())
        text.adjust(0, 0, -(FBundleImage::PointSize(_batteryIcon).width() + 5), 0);
    return text;
}

void CameraConnectionCell::drawWithFrame(QPainter& painter, const QRectF& frame) const
{
    // Saved so that the composition mode set for the images does not reach the text or the next
    // row.
    painter.save();
    if (!_objectIcon.isNull())
    {
        const QRectF icon = iconRect(frame);
        if (m_drawsBackground)
            painter.fillRect(QRectF(icon.x(), frame.y(), icon.width(), icon.height()), m_backgroundColour);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(icon.topLeft(), _objectIcon);
    }
    if (!_batteryIcon.isNull())
    {
        const QRectF battery = batteryRect(frame);
        if (m_drawsBackground)
            painter.fillRect(QRectF(battery.x(), frame.y(), battery.width(), battery.height()), m_backgroundColour);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(battery, _batteryIcon, FBundleImage::PixelRect(_batteryIcon, batterySourceRect()));
    }
    painter.restore();

    const QRectF text = textRect(frame);
    if (text.width() <= 0)
        return;
    painter.save();
    // Intersecting keeps the clip the view has already set, so text cannot spill out of the part
    // being painted.
    painter.setClipRect(text, Qt::IntersectClip);
    painter.setFont(m_font);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(text.adjusted(kTextInset, 0, -kTextInset, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    painter.restore();
}

void CameraConnectionCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Painted before the row is prepared, so a selected row shows its highlight even when the
    // callback turns it down.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    // The callback fills this very cell for the row; false leaves the row without content. With no
    // callback the cell is drawn as it stands.
    if (m_prepare && !m_prepare(index.row()))
        return;
    drawWithFrame(*painter, option.rect);
}

QSize CameraConnectionCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The cell may still hold another row's content, so it has to be prepared before it is
    // measured.
    if (m_prepare && !m_prepare(index.row()))
        return {};
    const QSizeF size = cellSize();
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}
