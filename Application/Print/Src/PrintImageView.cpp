/*
 * Shows one picture in a print cell and lets the user drag the visible part of it. The rectangles
 * live in a record that is looked up by index at each use, while the widget keeps the pixels and
 * the state of the drag. Painting runs from paintEvent() through drawRect() to drawImage(), which
 * picks the screen or the off-screen rectangles. A left press saves the starting state, moves
 * compute a new source rectangle from it, and the release ends the drag. Rectangles and mouse
 * points are y-up and are flipped where they meet Qt.
 */
#include "PrintImageView.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "PrintPageLayout.h"
#include "PrintView.h"

namespace
{
// The smallest whole-unit rectangle around the frame: x 10.4 with width 20.3 ends at 30.7, so it
// becomes left 10 and width 21. A negative size becomes 0.
QRect PrintImageViewEnclosingRect(FPrintRect frame)
{
    const int left = static_cast<int>(std::floor(frame.x));
    const int top = static_cast<int>(std::floor(frame.y));
    const int right = static_cast<int>(std::ceil(frame.x + frame.width));
    const int bottom = static_cast<int>(std::ceil(frame.y + frame.height));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}
} // namespace

PrintImageView::PrintImageView(QWidget* parent, FPrintRect frame, bool onScreen)
    : QWidget(parent), m_frame(frame), m_onScreen(onScreen)
{
    setGeometry(PrintImageViewEnclosingRect(frame));
}

void PrintImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

// Null without an array, with an index outside it or with an empty entry. The getters then return
// an empty rectangle and the setters do nothing.
PrintImageInfo* PrintImageView::record() const
{
    if (imageFileInfoArray == nullptr || imageIndex < 0 ||
        static_cast<std::size_t>(imageIndex) >= imageFileInfoArray->size())
        return nullptr;
    return (*imageFileInfoArray)[static_cast<std::size_t>(imageIndex)].get();
}

FPrintRect PrintImageView::imageSourceRect() const
{
    const PrintImageInfo* r = record();
    return r ? r->imageSourceRect() : FPrintRect{};
}

FPrintRect PrintImageView::destinationRect() const
{
    const PrintImageInfo* r = record();
    return r ? r->destinationRect() : FPrintRect{};
}

FPrintRect PrintImageView::offScreen_destinationRect() const
{
    const PrintImageInfo* r = record();
    return r ? r->offScreen_destinationRect() : FPrintRect{};
}

void PrintImageView::setDestinationRect(FPrintRect rect)
{
    if (PrintImageInfo* r = record())
        r->setDestinationRect(rect);
}

void PrintImageView::setoffScreen_DestinationRect(FPrintRect rect)
{
    if (PrintImageInfo* r = record())
        r->setoffScreen_DestinationRect(rect);
}

void PrintImageView::setImageSourceRect(FPrintRect rect)
{
    std::optional<FPrintSize> size;
    // The picture's size is the limit for the clamping; without a picture no limit is passed.
    if (!m_image.isNull())
        size = FPrintSize{static_cast<float>(m_image.width()), static_cast<float>(m_image.height())};
    if (PrintImageInfo* r = record())
        r->setImageSourceRect(PrintPageLayout::ClampSource(rect, size));
}

void PrintImageView::setTrackRect()
{
    // A tag of -1 means that tracking is off.
    if (trackingRectTag != -1)
        removeTrackingRect();
    setMouseTracking(true);
    trackingRectTag = 1;
}

void PrintImageView::removeTrackingRect()
{
    setMouseTracking(false);
    trackingRectTag = -1;
}

void PrintImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawRect(painter, PrintView::DrawsToScreen(painter));
}

void PrintImageView::drawRect(QPainter& painter, bool toScreen)
{
    if (PrintView::s_isMouseWithIn && toScreen)
    {
        painter.save();
        painter.setPen(QPen(Qt::black, 1.0));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half a unit, so that the 1-unit pen lies inside the widget: at width 100 the
        // line's centre runs from 0.5 to 99.5.
        painter.drawRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
        painter.restore();
    }
    drawImage(painter, toScreen);
}

void PrintImageView::drawImage(QPainter& painter, bool toScreen)
{
    const PrintImageInfo* r = record();
    if (r == nullptr || m_image.isNull())
        return;
    const FPrintRect source = toScreen ? r->imageSourceRect() : r->sourceRectOfOffscreen();
    const FPrintRect destination = toScreen ? r->destinationRect() : r->offScreen_destinationRect();
    if (source.isEmpty() || destination.isEmpty())
        return;
    // Flip once: the box's y-up rectangles into the widget's y-down ones;
    // the float box sits at its offset inside the whole-unit widget.
    const double offsetX = m_frame.x - std::floor(m_frame.x);
    // With a frame height of 100, a destination at y 10 and 30 high gets its top at 100 - 10 - 30
    // = 60, plus the offset.
    const double offsetY = m_frame.y - std::floor(m_frame.y);
    const QRectF target(offsetX + destination.x, offsetY + m_frame.height - destination.y - destination.height,
                        destination.width, destination.height);
    // The same flip within the picture: in one 600 high, the source at y 0 and 200 high starts at
    // row 400.
    const QRectF from(source.x, m_image.height() - source.y - source.height, source.width, source.height);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    if (r->isAutoRotate())
    {
        // Kept for mouseDragged(), which needs to know how the picture was last drawn.
        m_Rotated = true;
        // A quarter counter-clockwise: the image's top edge along the
        // rectangle's left side, its top-left corner at the bottom left.
        painter.translate(target.left(), target.bottom());
        painter.rotate(-90.0);
        // Width and height change places because the axes are turned: a target 40 wide and 60 high
        // is filled as 60 x 40.
        painter.drawImage(QRectF(0.0, 0.0, target.height(), target.width()), m_image, from);
    }
    else
    {
        m_Rotated = false;
        painter.drawImage(target, m_image, from);
    }
    painter.restore();
}

void PrintImageView::mouseEntered()
{
    MouseCursor = isAutoCrop ? Qt::OpenHandCursor : Qt::ArrowCursor;
    setCursor(*MouseCursor);
}

void PrintImageView::mouseDown(QPointF windowPointUp)
{
    unsetCursor();
    if (isAutoCrop != 1)
    {
        MouseCursor = Qt::ArrowCursor;
        setCursor(*MouseCursor);
        return;
    }
    MouseCursor = Qt::ClosedHandCursor;
    setCursor(*MouseCursor);
    const PrintImageInfo* r = record();
    // Without a record the closed hand shows, but no drag begins.
    if (r == nullptr)
        return;
    m_dragging = true;
    m_down = windowPointUp;
    m_startSource = r->imageSourceRect();
    m_startScale = r->scaleRatio();
}

void PrintImageView::mouseDragged(QPointF windowPointUp)
{
    if (!m_dragging)
        return;
    // Computed from the state at the press, not from the last move, so clamping and rounding do
    // not add up over a drag.
    setImageSourceRect(PrintPageLayout::Dragged(m_startSource, static_cast<float>(m_down.x()),
                                                static_cast<float>(m_down.y()), static_cast<float>(windowPointUp.x()),
                                                static_cast<float>(windowPointUp.y()), m_startScale, m_Rotated));
    // Paints at once, where update() would wait for the event loop.
    repaint();
}

void PrintImageView::mouseUp()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    MouseCursor = Qt::OpenHandCursor;
    setCursor(*MouseCursor);
}

QPointF PrintImageView::windowPointUp(const QPointF& scenePosition) const
{
    // In a window 600 high, a point 150 below the top becomes y 450.
    return QPointF(scenePosition.x(), window()->height() - scenePosition.y());
}

void PrintImageView::enterEvent(QEnterEvent*)
{
    mouseEntered();
}

void PrintImageView::leaveEvent(QEvent*)
{
    mouseExited();
}

void PrintImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    mouseDown(windowPointUp(event->scenePosition()));
}

void PrintImageView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event has no button of its own, so the held buttons are tested.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        mouseDragged(windowPointUp(event->scenePosition()));
}

void PrintImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp();
}
