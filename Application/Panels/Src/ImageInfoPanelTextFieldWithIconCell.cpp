/*
 * Draws and measures a table cell that shows a text with an icon to its right, as a Qt item
 * delegate. Both paint and sizeHint first call prepare, which loads the row's text into this one
 * shared object and lets an optional hook adjust it, and then pass on to the drawing or measuring
 * code. The fields therefore describe the row prepared last.
 */
#include "ImageInfoPanelTextFieldWithIconCell.h"

#include <QPainter>

#include <cmath>

#include "FBundleImage.h"
#include "FQtDrawing.h"

namespace
{
// The text cell's inset on the left and on the right of its text.
constexpr double kIconCellTextInset = 2.0;
}

ImageInfoPanelTextFieldWithIconCell::ImageInfoPanelTextFieldWithIconCell(QObject* parent)
    : QStyledItemDelegate(parent),
      m_font(FQtDrawing::SansFont(11)),
      m_textColour(0, 0, 0),
      m_backgroundColour(255, 255, 255)
{
}

// QObject cannot be copied, so the fields are carried over one by one; a new field that affects
// drawing has to be added here too.
std::unique_ptr<ImageInfoPanelTextFieldWithIconCell> ImageInfoPanelTextFieldWithIconCell::copyWithZone() const
{
    auto copy = std::make_unique<ImageInfoPanelTextFieldWithIconCell>();
    copy->m_image = m_image;
    copy->_ImagePadding_width = _ImagePadding_width;
    copy->m_text = m_text;
    copy->m_font = m_font;
    copy->m_textColour = m_textColour;
    copy->m_drawsBackground = m_drawsBackground;
    copy->m_backgroundColour = m_backgroundColour;
    copy->m_willDisplay = m_willDisplay;
    return copy;
}

void ImageInfoPanelTextFieldWithIconCell::setImage(const QImage& image)
{
    m_image = image;
}

QSizeF ImageInfoPanelTextFieldWithIconCell::textCellSize() const
{
    // Rounding up leaves room for fractional widths: a text 40.3 wide gives 41 + 2 * 2 = 45.
    const QSizeF text = FQtDrawing::TextSize(m_text, m_font);
    return {std::ceil(text.width()) + 2 * kIconCellTextInset, std::ceil(text.height())};
}

QSizeF ImageInfoPanelTextFieldWithIconCell::cellSize() const
{
    QSizeF size = textCellSize();
    if (!m_image.isNull())
        size.setWidth(size.width() + FBundleImage::PointSize(m_image).width());
    size.setWidth(size.width() + _ImagePadding_width);
    return size;
}

// Besides returning the frame, this sets the padding to 2, which later cellSize and drawWithFrame
// calls then use. Without an image the padding stays as it was and the frame is empty.
QRectF ImageInfoPanelTextFieldWithIconCell::imageFrameForCellFrame(const QRectF& cellFrame)
{
    if (m_image.isNull())
        return {};
    _ImagePadding_width = 2;
    const QSize icon = FBundleImage::PointSize(m_image);
    return {cellFrame.x() + _ImagePadding_width, cellFrame.y() + std::ceil((cellFrame.height() - icon.height()) / 2.0),
            static_cast<double>(icon.width()), static_cast<double>(icon.height())};
}

void ImageInfoPanelTextFieldWithIconCell::drawText(QPainter& painter, const QRectF& frame) const
{
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setFont(m_font);
    painter.setPen(m_textColour);
    painter.drawText(frame.adjusted(kIconCellTextInset, 0, -kIconCellTextInset, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    painter.restore();
}

void ImageInfoPanelTextFieldWithIconCell::drawWithFrame(QPainter& painter, const QRectF& cellFrame) const
{
    if (m_image.isNull())
    {
        drawText(painter, cellFrame);
        return;
    }
    // The text slice holds the gap and the text; the icon area is the rest.
    const double sliceWidth = std::min(cellFrame.width(), _ImagePadding_width + textCellSize().width());
    // With a cell 100 wide, padding 2 and a text cell 45 wide, the slice takes 47 and the icon
    // area 53. The cap at the cell's width keeps the icon area from going negative.
    const QRectF textSlice(cellFrame.x(), cellFrame.y(), sliceWidth, cellFrame.height());
    const QRectF iconArea(cellFrame.x() + sliceWidth, cellFrame.y(), cellFrame.width() - sliceWidth, cellFrame.height());
    if (m_drawsBackground)
        painter.fillRect(iconArea, m_backgroundColour);
    // In a view whose y grows downwards the icon's point is its bottom edge.
    const int iconHeight = FBundleImage::PointSize(m_image).height();
    // A cell 17 high and an icon 12 high give ceil(14.5) = 15, so the icon's top lies 3 below the
    // cell's top.
    const double bottom = iconArea.y() + std::ceil((cellFrame.height() + iconHeight) / 2.0);
    painter.drawImage(QPointF(iconArea.x() + _ImagePadding_width, bottom - iconHeight), m_image);
    drawText(painter, textSlice);
}

// Only the text is reset for each row: an image or colour set by the hook stays for later rows
// until it is changed again. The hook runs after the text is set, so it may replace it.
void ImageInfoPanelTextFieldWithIconCell::prepare(const QModelIndex& index) const
{
    m_text = index.data(Qt::DisplayRole).toString();
    if (m_willDisplay)
    {
        // The table's delegate sets up the one shared cell for each row, as
        // a table does before it draws a row.
        m_willDisplay(const_cast<ImageInfoPanelTextFieldWithIconCell&>(*this), index);
    }
}

void ImageInfoPanelTextFieldWithIconCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    prepare(index);
    drawWithFrame(*painter, option.rect);
}

QSize ImageInfoPanelTextFieldWithIconCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    prepare(index);
    return cellSize().toSize();
}
