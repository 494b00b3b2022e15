/*
 * Lets the user pick a colour correction on a wheel and passes the resulting gains to the
 * delegate. A mouse point is turned into a view point with y up, then a pixel, then a wheel point,
 * which updateAuxX rounds to a filter (_CMY) and its gains (_RGB). The pan offset in _centerX and
 * _centerY is shared by picking and drawing, so the wheel shifts under the mouse as it is dragged.
 * Each paint cuts the visible window out of a larger field image that is built once, and then
 * draws the marker and ring over it.
 */
#include "ColorAdjustView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ColorAdjustViewDelegate.h"
#include "ColorCompensation.h"
#include "FBundleImage.h"
#include "ReviewImageViewDelegate.h"

namespace
{
// A rectangle of view points (y up) in the widget's coordinates (y down).
QRectF WheelRectToWidget(const FRectF& r, double viewHeight)
{
    // The upper edge in y-up terms becomes Qt's top: in a view 100 high, a rectangle at y 10 with
    // height 20 gets top 100 - 30 = 70.
    return {r.x, viewHeight - r.MaxY(), r.width, r.height};
}
}

ColorAdjustView::ColorAdjustView(QWidget* parent, const QRect& frame) : QWidget(parent)
{
    setGeometry(frame);
    awakeFromNib();
}

void ColorAdjustView::awakeFromNib()
{
    // The filter and the gains have to start as a matching pair, because updateAuxX leaves _RGB
    // alone while the new filter equals _CMY.
    _scale = ColorAdjustGeometry::kScale;
    _centerX = 0;
    _centerY = 0;
    _RGB = FColorFloat{1.0, 1.0, 1.0};
    _CMY = FColorInt{0, 0, 0};
    _uiPmO = FBundleImage::Named("ColorAdjustO");
    _uiRing = FBundleImage::Named("ColorWheelRing");
}

void ColorAdjustView::setNeedsDisplay()
{
    // Counts requests, not paints: Qt may merge several update() calls into one paint event.
    ++m_redrawRequests;
    update();
}

void ColorAdjustView::pointX(double X, double andY, FColorFloat* toRGB) const
{
    if (toRGB != nullptr)
        *toRGB = ColorAdjustGeometry::PointToRGB(X, andY);
}

void ColorAdjustView::convertRGB(const FColorFloat& gains, double* toX, double* andY) const
{
    const FPointF p = ColorAdjustGeometry::ConvertRGB(gains);
    // Either output may be null, so a caller can ask for one coordinate only.
    if (toX != nullptr)
        *toX = p.x;
    if (andY != nullptr)
        *andY = p.y;
}

void ColorAdjustView::updateAuxX(double X, double y)
{
    // Comparing rounded filters means that small moves landing on the same filter cost no new
    // gains and no redraw request.
    const FColorInt filter = ColorAdjustGeometry::QuantizedFilter(X, y);
    if (filter == _CMY)
        return;
    _CMY = filter;
    // The gains come from the rounded filter, not from the exact point, so _RGB and _CMY describe
    // the same correction.
    _RGB = CMYFilterToRGBGains(_CMY);
    setNeedsDisplay();
}

void ColorAdjustView::updateFromRGBGains(const FColorFloat& gains)
{
    // Runs the picking path backwards: gains give a wheel point, and the point gives the pan
    // offset. updateAuxX then rounds that point, so _RGB may end up slightly different from the
    // gains passed in.
    double X = 0.0, Y = 0.0;
    convertRGB(gains, &X, &Y);
    const ColorAdjustGeometry::Offset offset = ColorAdjustGeometry::OffsetForPoint({X, Y}, _scale);
    _centerX = offset.x;
    _centerY = offset.y;
    updateAuxX(X, Y);
}

void ColorAdjustView::reset()
{
    updateFromRGBGains(FColorFloat{1.0, 1.0, 1.0});
    // updateAuxX asks for a redraw only when the filter changes, but the pan may have moved under
    // an unchanged filter.
    setNeedsDisplay();
}

int ColorAdjustView::windowWidth() const
{
    // Pixels are converted against the picture last rendered; until there is one, the widget's own
    // size stands in.
    return _image.isNull() ? static_cast<int>(std::trunc(width())) : _image.width();
}

int ColorAdjustView::windowHeight() const
{
    return _image.isNull() ? static_cast<int>(std::trunc(height())) : _image.height();
}

bool ColorAdjustView::reviewAllowsInput() const
{
    // A true result also guarantees a non-null m_delegate, which the mouse handlers rely on when
    // they call it without a check of their own.
    if (m_delegate == nullptr)
        return false;
    ReviewImageViewDelegate* review = m_delegate->getCurrentReviewWindowController();
    return review != nullptr && review->isSafeSizeForAuto();
}

void ColorAdjustView::updateFromX(int x, int y)
{
    if (!reviewAllowsInput())
        return;
    // Both coordinates are read with the offset that was in force when the user clicked. Calling
    // setCenterX first would convert the same pixel to another wheel point.
    const double X = ColorAdjustGeometry::ConvertWndCoordToScaledFloat(x, _scale, _centerX, windowWidth());
    const double Y = ColorAdjustGeometry::ConvertWndCoordToScaledFloat(y, _scale, _centerY, windowHeight());
    updateAuxX(X, Y);
    setCenterX(x, y);
}

void ColorAdjustView::setCenterX(int x, int y)
{
    const ColorAdjustGeometry::Offset offset =
        ColorAdjustGeometry::PanToward({_centerX, _centerY}, x, y, _scale, windowWidth(), windowHeight());
    _centerX = offset.x;
    _centerY = offset.y;
}

bool ColorAdjustView::inCircle(FPointF viewPoint) const
{
    return ColorAdjustGeometry::InCircle(viewPoint);
}

FPointF ColorAdjustView::inscribedPoint(FPointF viewPoint) const
{
    return ColorAdjustGeometry::InscribedPoint(viewPoint);
}

void ColorAdjustView::makeBigColorSpaceImage()
{
    // The field is kept after its first use, since later paints need only another window of it.
    if (!_bigImage.isNull())
        return;
    const int W = ColorAdjustGeometry::FieldSide(width());
    const int H = ColorAdjustGeometry::FieldSide(height());
    QImage field(W, H, QImage::Format_RGBA8888);
    if (field.isNull())
        return;
    ColorAdjustGeometry::MakeField(field.bits(), W, H, static_cast<int>(field.bytesPerLine()), _scale);
    // Stored only once it is filled, so after a failed allocation _bigImage stays null and the
    // next paint tries again.
    _bigImage = std::move(field);
}

void ColorAdjustView::drawCMYFilterDot(FColorInt filter, int inWidth, int height)
{
    // The extent passed on must fit inside the field's buffer, so a larger one is refused. The dot
    // goes into the cached field itself and therefore stays there for later paints.
    if (_bigImage.isNull() || inWidth > _bigImage.width() || height > _bigImage.height())
        return;
    ColorAdjustGeometry::DrawCMYFilterDot(filter, _bigImage.bits(), inWidth, height,
                                          static_cast<int>(_bigImage.bytesPerLine()), _scale);
}

void ColorAdjustView::makeColorSpaceImage()
{
    makeBigColorSpaceImage();
    const int w = static_cast<int>(std::trunc(width()));
    const int h = static_cast<int>(std::trunc(height()));
    QImage window(w, h, QImage::Format_RGBA8888);
    // A widget without width or height gives a null window; _image then keeps the previous
    // picture.
    if (window.isNull() || _bigImage.isNull())
        return;
    ColorAdjustGeometry::MakeWindow(_bigImage.constBits(), _bigImage.width(), _bigImage.height(),
                                    static_cast<int>(_bigImage.bytesPerLine()), {_centerX, _centerY}, window.bits(),
                                    w, h, static_cast<int>(window.bytesPerLine()));
    _image = std::move(window);
}

FRectF ColorAdjustView::viewBounds() const
{
    return {0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())};
}

FPointF ColorAdjustView::viewPointOf(QPointF qtPoint) const
{
    // Flips y: in a view 100 high, Qt's y 30 becomes 70.
    return {qtPoint.x(), height() - qtPoint.y()};
}

void ColorAdjustView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}

void ColorAdjustView::drawRect(QPainter& painter, const QRectF&)
{
    // Rendered anew on each paint because the pan offset may have changed since the last one.
    makeColorSpaceImage();
    if (_image.isNull())
        return;
    const FRectF bounds = viewBounds();
    const double viewHeight = bounds.height;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath oval;
    // The oval leaves 1 free at the left and bottom but 2 at the right and top: in a width of 100
    // it runs from 1 to 98. The clip lasts until restore(), so it also cuts the marker and the
    // ring.
    oval.addEllipse(WheelRectToWidget({bounds.x + 1.0, bounds.y + 1.0, bounds.width - 3.0, bounds.height - 3.0}, viewHeight));
    painter.setClipPath(oval);
    painter.drawImage(WheelRectToWidget(bounds, viewHeight), _image);

    if (!_uiPmO.isNull())
    {
        // The marker is placed from the gains, not from the mouse, so it shows the rounded
        // correction. Without a value there is nothing to draw.
        const std::optional<FRectF> marker =
            ColorAdjustGeometry::MarkerRect(_RGB, {_centerX, _centerY}, _scale, _image.width(), _image.height(),
                                            bounds, FBundleImage::PointSize(_uiPmO).width(),
                                            FBundleImage::PointSize(_uiPmO).height());
        if (marker)
            painter.drawImage(WheelRectToWidget(*marker, viewHeight), _uiPmO);
    }
    if (!_uiRing.isNull())
    {
        const QSize ring = FBundleImage::PointSize(_uiRing);
        painter.drawImage(WheelRectToWidget({bounds.x + 1.0, bounds.y + 1.0, double(ring.width()), double(ring.height())},
                                   viewHeight),
                          _uiRing);
    }
    painter.restore();

    // Sending the text from here keeps it in step with the drawn wheel, also when the gains were
    // set by code and not by the mouse.
    if (m_delegate != nullptr)
        m_delegate->setColorAdjustText(ColorAdjustGeometry::CCText(_RGB));
}

void ColorAdjustView::mouseDown(FPointF viewPoint)
{
    // updateFromX checks the review again, but the test is needed here as well because m_delegate
    // is used afterwards.
    if (!reviewAllowsInput() || !inCircle(viewPoint))
        return;
    int x = 0, y = 0;
    ColorAdjustGeometry::WindowPixel(viewPoint, viewBounds(), x, y);
    updateFromX(x, y);
    m_delegate->updateReviewByNewColorAdjust(_RGB);
}

void ColorAdjustView::mouseDragged(FPointF viewPoint)
{
    if (!reviewAllowsInput())
        return;
    int x = 0, y = 0;
    // Unlike a press, a drag beyond the circle is not refused: the point goes through
    // inscribedPoint and the correction keeps following the mouse.
    ColorAdjustGeometry::WindowPixel(inscribedPoint(viewPoint), viewBounds(), x, y);
    updateFromX(x, y);
    m_delegate->updateReviewByNewColorAdjustInDragging(_RGB);
}

void ColorAdjustView::mousePressEvent(QMouseEvent* event)
{
    // The press stays with the view: it never reaches (and moves) the window.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Set whatever mouseDown decides, so a press outside the circle changes nothing itself but
    // still starts a drag.
    m_dragging = true;
    mouseDown(viewPointOf(event->position()));
}

void ColorAdjustView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        mouseDragged(viewPointOf(event->position()));
}

void ColorAdjustView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
