/*
 * Paints one thumbnail cell: a white frame, the picture and its file name. Setting an entry builds
 * the picture, the name and the picture's rectangle, then asks for a repaint, which draws from
 * these stored values. The picture's rectangle is worked out for the size the view has at that
 * moment, while the frame and the name band are worked out at each paint. All geometry is y-up and
 * is flipped just before drawing.
 */
#include "SingleThumbnailView.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

#include "FIPMImage.h"
#include "FImageFileListEntry.h"
#include "FPixmap.h"
#include "SingleThumbnailGeometry.h"
#include "VisibleText.h"

namespace
{
// A y-up rectangle of a view `height` high in the widget's own frame.
QRectF Flipped(const FRectF& rect, double height)
{
    // In a view 144 high, a band at y 2 with height 16 lands at 144 - 2 - 16 = 126, near the
    // widget's lower edge.
    return QRectF(rect.x, height - rect.y - rect.height, rect.width, rect.height);
}
} // namespace

SingleThumbnailView::SingleThumbnailView(QWidget* parent, const QRect& frame) : QWidget(parent)
{
    setObjectName("SingleThumbnailView");
    setGeometry(frame);
    _fontAttribsCentering.font = FQtDrawing::SansFont(11, true);
}

FRectF SingleThumbnailView::boundsRect() const
{
    return FRectF{0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())};
}

void SingleThumbnailView::setImageEntry(const FImageFileListEntry* entry)
{
    _imageEntry = entry;
    // Everything from the previous entry is dropped first, so a null entry, or one without a
    // usable pixmap, leaves no old picture behind.
    _thumbImage.reset();
    _fileName.clear();
    _thumbnailRect = FRectF{};
    if (entry != nullptr)
    {
        _fileName = QString::fromStdU16String(
            VisibleText::Name(std::u16string_view(reinterpret_cast<const char16_t*>(entry->m_usFilename.GetUnicodeString()),
                                                  entry->m_usFilename.GetLength())));
        // Negative dimensions are raised to 0 before the unsigned casts, which would otherwise
        // turn -1 into a huge size.
        if (entry->m_pThumbnail != nullptr)
            if (const FPixmap* pixmap = entry->m_pThumbnail->GetPixmapPtr(); pixmap != nullptr && pixmap->GetBuffer())
                _thumbImage = ThumbPicture::FromARGBBytes(static_cast<std::uint32_t>(std::max(0, pixmap->GetCols())),
                                                          static_cast<std::uint32_t>(std::max(0, pixmap->GetRows())),
                                                          static_cast<std::size_t>(std::max(0, pixmap->GetRowBytes())),
                                                          pixmap->GetBuffer());
        if (_thumbImage != nullptr)
            _thumbnailRect = SingleThumbnailGeometry::ThumbnailRect(boundsRect(), static_cast<int>(_thumbImage->Columns()),
                                                                    static_cast<int>(_thumbImage->Rows()));
    }
    // Only schedules a paint; drawing happens later, from the event loop.
    update();
}

void SingleThumbnailView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawRect(painter);
}

void SingleThumbnailView::drawRect(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double h = height();
    // The frame: white, its corners cut by curves whose control points both
    // lie on the corner.
    const QRectF frame = Flipped(SingleThumbnailGeometry::FrameRect(boundsRect()), h);
    const double cut = SingleThumbnailGeometry::kCornerCut;
    QPainterPath path;
    path.moveTo(frame.left() + cut, frame.top());
    path.lineTo(frame.right() - cut, frame.top());
    // With both control points on the corner, the middle of the curve lies an eighth of the cut
    // from the corner along each axis.
    path.cubicTo(frame.topRight(), frame.topRight(), QPointF(frame.right(), frame.top() + cut));
    path.lineTo(frame.right(), frame.bottom() - cut);
    path.cubicTo(frame.bottomRight(), frame.bottomRight(), QPointF(frame.right() - cut, frame.bottom()));
    path.lineTo(frame.left() + cut, frame.bottom());
    path.cubicTo(frame.bottomLeft(), frame.bottomLeft(), QPointF(frame.left(), frame.bottom() - cut));
    path.lineTo(frame.left(), frame.top() + cut);
    path.cubicTo(frame.topLeft(), frame.topLeft(), QPointF(frame.left() + cut, frame.top()));
    path.closeSubpath();
    // The pen is centred on the path, so it reaches 1 beyond the frame, within the 2 that the
    // frame is inset.
    painter.setPen(QPen(Qt::white, 2.0));
    painter.setBrush(Qt::white);
    painter.drawPath(path);
    // Without a picture the name is not drawn either.
    if (_thumbImage == nullptr)
        return;

    // QImage wraps these pixels without copying them, so _thumbImage must stay alive and unchanged
    // until the drawing below is done.
    const QImage image(reinterpret_cast<const uchar*>(_thumbImage->Pixels()), static_cast<int>(_thumbImage->Columns()),
                       static_cast<int>(_thumbImage->Rows()), static_cast<qsizetype>(_thumbImage->RowBytes()),
                       QImage::Format_ARGB32);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(Flipped(_thumbnailRect, h), image);

    const QRectF band = Flipped(SingleThumbnailGeometry::NameRect(boundsRect()), h);
    const QFontMetricsF metrics(_fontAttribsCentering.font);
    // Measured with the same font that draws the text; with another one the shortened name could
    // overrun the band.
    const QString shown = metrics.elidedText(_fileName, Qt::ElideRight, band.width());
    painter.setFont(_fontAttribsCentering.font);
    painter.setPen(_fontAttribsCentering.colour);
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter, shown);
}
