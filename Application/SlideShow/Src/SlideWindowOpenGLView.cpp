/*
 * Shows the slide show's state on screen and passes the user's input on. A timer requests a
 * repaint about 30 times a second, and each paint has the state render a frame in device pixels,
 * then draws the mark badge over it. Keys go to the state, which decides what they mean; a stop
 * and mouse movement are reported through callbacks set by the owner.
 */
#include "SlideWindowOpenGLView.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

#include "FBundleImage.h"
#include "FDevicePixels.h"

SlideWindowOpenGLView::SlideWindowOpenGLView(std::shared_ptr<SlideViewState> state, QWidget* parent)
    : QWidget(parent), m_pState(state ? std::move(state) : std::make_shared<SlideViewState>(this))
{
    setObjectName("SlideWindowOpenGLView");
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports movement only while a button is held, and a hidden cursor would
    // not come back when the mouse is moved.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so drawRect has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    prepareOpenGL();
}

SlideWindowOpenGLView::~SlideWindowOpenGLView()
{
    stopTimer();
}

QSize SlideWindowOpenGLView::pixelSize() const
{
    return FDevicePixels::Size(*this);
}

void SlideWindowOpenGLView::setupView()
{
    const QSize pixels = pixelSize();
    m_pState->setupView(pixels.width(), pixels.height());
    auto* timer = new QTimer(this);
    // Integer division gives 33 milliseconds.
    timer->setInterval(1000 / 30);
    QObject::connect(timer, &QTimer::timeout, this, [this] { timerFired(); });
    // setTimer stops and discards the timer of an earlier call, so repeated setups never leave two
    // running.
    setTimer(timer);
    timer->start();
}

void SlideWindowOpenGLView::setTimer(QTimer* timer)
{
    // Setting the same timer again must not reach stopTimer, which would delete it.
    if (_timer == timer)
        return;
    stopTimer();
    _timer = timer;
}

void SlideWindowOpenGLView::stopTimer()
{
    if (_timer != nullptr)
    {
        _timer->stop();
        // Deletion waits for the event loop, so the timer can be stopped even while its own signal
        // is being handled.
        _timer->deleteLater();
        _timer = nullptr;
    }
}

bool SlideWindowOpenGLView::timerRunning() const
{
    return _timer != nullptr && _timer->isActive();
}

void SlideWindowOpenGLView::timerFired()
{
    // Only schedules a paint; Qt merges requests that arrive before it happens.
    update();
}

void SlideWindowOpenGLView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reshape();
}

void SlideWindowOpenGLView::paintEvent(QPaintEvent* event)
{
    drawRect(event->rect());
}

void SlideWindowOpenGLView::drawRect(const QRect& r)
{
    // The drawing maps the visible rectangle one to one.
    if (_needsReshape)
        _needsReshape = false;
    QPainter painter(this);
    painter.fillRect(r, Qt::black);
    // The frame is rendered in the screen's pixels, pixel for pixel.
    const QSize pixels = pixelSize();
    const int w = pixels.width();
    const int h = pixels.height();
    if (w <= 0 || h <= 0)
        return;
    // The buffer is reused from frame to frame and replaced only when the pixel size changes.
    if (m_Frame.size() != pixels)
        m_Frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    const double ratio = FDevicePixels::Ratio(this);
    m_Frame.setDevicePixelRatio(ratio);
    // On failure the black fill from above is what remains, and no badge is drawn.
    if (!m_pState->renderFrame(w, h, m_Frame.bits(), static_cast<std::size_t>(m_Frame.bytesPerLine())))
        return;
    painter.drawImage(QRectF(r), m_Frame, FBundleImage::PixelRect(m_Frame, QRectF(r)));
    // The mark badge over the picture, at the top centre of the drawn part
    // (in points).
    const int drawnWidth = static_cast<int>(std::min(w, static_cast<int>(m_pState->thumbnailWidth())) / ratio);
    // Back from pixels to points: 2160 drawn rows at a ratio of 2 are 1080 points. The picture is
    // aligned to the bottom, so its top edge, where the badge goes, lies this far above the
    // widget's lower edge.
    const int drawnHeight = static_cast<int>(std::min(h, static_cast<int>(m_pState->thumbnailHeight())) / ratio);
    if (const std::optional<double> x = m_pState->markBadgeX(drawnWidth); x && !markIconImage.isNull())
    {
        const int side = static_cast<int>(SlideViewState::kBadgeSide);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QRect(static_cast<int>(*x), height() - drawnHeight, side, side), markIconImage);
    }
}

void SlideWindowOpenGLView::keyPressEvent(QKeyEvent* event)
{
    // -1 stands for a key without a meaning here, so the state's own codes must not be negative.
    int code = -1;
    if (event->key() == Qt::Key_Space)
        code = SlideViewState::kKeySpace;
    else if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F11)
        code = SlideViewState::kKeyEscape; // F11 leaves full screen, as on every desktop here
    if (code < 0)
    {
        // An ignored event travels on to the parent widget.
        event->ignore();
        return;
    }
    if (m_pState->keyDown(code, event->isAutoRepeat()) == SlideViewState::KeyAction::kStop && onStop)
        onStop(this);
}

void SlideWindowOpenGLView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space)
        m_pState->keyUp(SlideViewState::kKeySpace, event->isAutoRepeat());
}

void SlideWindowOpenGLView::mousePressEvent(QMouseEvent*)
{
    // A click does nothing.
}

void SlideWindowOpenGLView::mouseMoveEvent(QMouseEvent*)
{
    if (onMouseMoved)
        onMouseMoved();
}
