/*
 * Shows either a rendered filter image or the base class's plain image, with a magnifying loupe, a
 * colour readout and an exposure warning. setJTImage renders the picture and, on request, fills
 * the histograms and pixel copies that the readout and gray point methods read later. Geometry is
 * worked out with the origin at the bottom left and flipped to Qt's top left just before drawing.
 * While the mouse is tracked, a repeating timer decides whether the loupe shows and which cursor
 * applies, and painting follows that flag. Hit tests use the image rectangle stored by the last
 * paint.
 */
#include "ReviewImageView.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QShowEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "FBundleImage.h"
#include "FDevicePixels.h"
#include "FFilterContext.h"
#include "FImagingColorSpace.h"
#include "FLocalizedString.h"
#include "FQtText.h"
#include "ReviewImageViewDelegate.h"

namespace G = ReviewImageViewGeometry;

namespace
{
// The picture of a JPEG or TIFF image: sRGB, rendered on the bands of the
// pixel passes.
const FFilterContext& DisplayContext()
{
    // Built on first use and then shared by all views, so nothing that belongs to a single view
    // may be kept in it.
    static const FFilterContext context(FImagingColorSpace::SRGB(), 8);
    return context;
}

// Returns null instead of throwing when memory runs out, so callers must test the result. The
// words are not initialised and have to be written before they are read.
std::unique_ptr<std::uint32_t[]> NewWords(std::size_t count)
{
    return std::unique_ptr<std::uint32_t[]>(new (std::nothrow) std::uint32_t[count]);
}

// Splits a word laid out as alpha, red, green, blue from the top byte down and drops alpha:
// 0xFF102030 gives 16, 32, 48.
G::Rgb RgbOfWord(std::uint32_t word)
{
    return G::Rgb{static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                  static_cast<int>(word & 0xFF)};
}

QCursor CursorNamed(const char* name, int hotX, int hotY)
{
    // The picture for the screen's pixel ratio; the hot spot in points.
    const QImage picture = FBundleImage::Named(name);
    if (picture.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(QPixmap::fromImage(picture), hotX, hotY);
}
} // namespace

ReviewImageView::ReviewImageView(QWidget* parent, const QRect& frame) : FImageView(parent, frame)
{
    awakeFromNib();
}

// Both timers call back with a raw pointer to this view, so they have to be invalidated before it
// goes.
ReviewImageView::~ReviewImageView()
{
    stopTrackingTimer();
    if (m_pResizeTimer)
        m_pResizeTimer->Invalidate();
}

void ReviewImageView::awakeFromNib()
{
    _isLoupeMode = false;
    _isGrayPointMode = false;
    _needDrawLoupe = false;
    m_iImageScaling = 0;
    stopTrackingTimer();
    _loupeRatio = 1;
    _mouseDownMode = 0;
    _trackingRectTag = 0;
    setMouseTracking(true);
}

void ReviewImageView::setImageScaling(int mode)
{
    m_iImageScaling = mode;
    update();
}

// --- Rendering --------------------------------------------------------------

void ReviewImageView::setJTImage(std::shared_ptr<const FFilterImage> image, bool updateHistogram,
                                 bool nonFilteredImage)
{
    // The unadjusted copy belongs to an image again only once a rendering
    // has written it whole.
    if (updateHistogram && nonFilteredImage)
        m_nonFilteredSource.reset();
    // The image is stored before it is rendered. Until the last step succeeds m_jtPicture stays
    // null, and drawRect then paints no picture for it.
    _jtImage = std::move(image);
    // The previous rendering goes; its memory is reused when the new one has
    // its size (fresh pages of a large picture cost more than rendering it).
    QImage previous = std::move(m_jtPicture);
    m_jtPicture = QImage();
    update();
    // Without a filter image, drawing and sizes fall back to the base class's image.
    if (!_jtImage)
        return;
    // An extent may be fractional, so it is rounded to whole pixels: 99.6 becomes 100, while 0.4
    // becomes 0 and ends the call.
    const FRectF extent = _jtImage->Extent();
    const int w = static_cast<int>(std::lround(extent.width));
    const int h = static_cast<int>(std::lround(extent.height));
    if (w < 1 || h < 1)
        return;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (updateHistogram && !(_jtImgNonWaringBuf && m_iNonWarningWidth == w && m_iNonWarningHeight == h))
    {
        // The old block is freed before the new one is requested, so two large copies never exist
        // at once. If the request fails, the stored size becomes 0 by 0 to match the null buffer.
        _jtImgNonWaringBuf.reset();
        _jtImgNonWaringBuf = NewWords(count);
        m_iNonWarningWidth = _jtImgNonWaringBuf ? w : 0;
        m_iNonWarningHeight = _jtImgNonWaringBuf ? h : 0;
        if (!_jtImgNonWaringBuf)
            return;
    }
    if (nonFilteredImage && !(_jtImgNonFilteredBuf && m_iNonFilteredWidth == w && m_iNonFilteredHeight == h))
    {
        _jtImgNonFilteredBuf.reset();
        _jtImgNonFilteredBuf = NewWords(count);
        m_iNonFilteredWidth = _jtImgNonFilteredBuf ? w : 0;
        m_iNonFilteredHeight = _jtImgNonFilteredBuf ? h : 0;
        if (!_jtImgNonFilteredBuf)
            return;
    }
    QImage picture;
    // The old memory is taken over only if nobody else shares it; writing to a shared QImage would
    // first copy all its pixels.
    if (previous.size() == QSize(w, h) && previous.format() == QImage::Format_ARGB32_Premultiplied &&
        previous.isDetached())
        picture = std::move(previous);
    else
    {
        previous = QImage();
        picture = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    }
    if (picture.isNull())
        return;

    const FFilterContext& context = DisplayContext();
    struct Counts
    {
        std::array<std::int32_t, 256> r{}, g{}, b{}, l{};
    };
    // One set of counters per band, so that bands never write to the same counter whatever order
    // they run in. They are added up after rendering.
    std::vector<Counts> bands(updateHistogram ? context.BandCount(h) : 0);
    std::uint32_t* clean = updateHistogram ? _jtImgNonWaringBuf.get() : nullptr;
    std::uint32_t* unadjusted = updateHistogram && nonFilteredImage ? _jtImgNonFilteredBuf.get() : nullptr;
    FFilterContext::RowHook hook;
    if (updateHistogram)
    {
        // Handles one finished row: counts its pixels and copies its words to the matching place
        // in the packed buffers. With a width of 100, row 2 starts at word 200. The captured
        // references are to locals of this call, so the hook must not be kept beyond it.
        hook = [&, w](unsigned int band, int row, std::uint8_t* pixels) {
            Counts& counts = bands[band];
            const auto* words = reinterpret_cast<const std::uint32_t*>(pixels);
            for (int x = 0; x < w; ++x)
            {
                const std::uint32_t word = words[x];
                const int r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
                ++counts.r[r];
                ++counts.g[g];
                ++counts.b[b];
                ++counts.l[G::Luminance(r, g, b)];
            }
            const std::size_t offset = static_cast<std::size_t>(row) * w;
            std::copy(words, words + w, clean + offset);
            if (unadjusted != nullptr)
                std::copy(words, words + w, unadjusted + offset);
        };
    }
    // A failed rendering leaves before the band counts are merged, so the histograms keep their
    // earlier values.
    if (!context.Render(*_jtImage, extent, FFilterContext::Format::kBGRA8, picture.bits(),
                        static_cast<std::size_t>(picture.bytesPerLine()), hook))
        return;
    if (updateHistogram)
    {
        // Cleared first because the band counts are added on top. With each row counted once, each
        // table sums to the number of pixels: 20000 for a 200 by 100 picture.
        _histR.fill(0);
        _histG.fill(0);
        _histB.fill(0);
        _histLumi.fill(0);
        for (const Counts& counts : bands)
            for (int i = 0; i < 256; ++i)
            {
                _histR[i] += counts.r[i];
                _histG[i] += counts.g[i];
                _histB[i] += counts.b[i];
                _histLumi[i] += counts.l[i];
            }
    }
    if (unadjusted != nullptr)
        m_nonFilteredSource = _jtImage;
    // Handed over last, so a partly rendered picture is never drawn.
    m_jtPicture = std::move(picture);
    update();
}

// Builds the overlay from the current picture, so it has to be called again after setJTImage has
// rendered a new one; that method leaves the earlier overlay in place.
void ReviewImageView::makeWarningImageWithHVal(int hVal, int sVal, FUiColor hColor, FUiColor sColor)
{
    // Painted into a copy: the picture stays clean for the next warning. The
    // previous warning's memory is reused when the sizes agree.
    QImage warning = std::move(_cgWarningImage);
    _cgWarningImage = QImage();
    if (m_jtPicture.isNull())
        return;
    if (warning.size() != m_jtPicture.size() || warning.format() != m_jtPicture.format() || !warning.isDetached())
        warning = QImage(m_jtPicture.size(), m_jtPicture.format());
    if (warning.isNull())
        return;
    // Four bytes a pixel. Rows are copied one by one through each image's own row address, and the
    // const access keeps the source from being detached and copied.
    const std::size_t rowBytes = static_cast<std::size_t>(m_jtPicture.width()) * 4;
    for (int y = 0; y < warning.height(); ++y)
        std::memcpy(warning.scanLine(y), m_jtPicture.constScanLine(y), rowBytes);
    // Full alpha makes the warning colour opaque; 255, 0, 0 becomes 0xFFFF0000. Components have to
    // lie within 0 to 255, since a larger one would spill into the channel above it.
    const std::uint32_t highlight = 0xFF000000u | (hColor.R << 16) | (hColor.G << 8) | hColor.B;
    const std::uint32_t shadow = 0xFF000000u | (sColor.R << 16) | (sColor.G << 8) | sColor.B;
    for (int y = 0; y < warning.height(); ++y)
    {
        auto* words = reinterpret_cast<std::uint32_t*>(warning.scanLine(y));
        for (int x = 0; x < warning.width(); ++x)
        {
            const std::uint32_t word = words[x];
            switch (G::WarningOf((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF, hVal, sVal))
            {
            case G::Warning::Highlight:
                words[x] = highlight;
                break;
            case G::Warning::Shadow:
                words[x] = shadow;
                break;
            case G::Warning::None:
                break;
            }
        }
    }
    _cgWarningImage = std::move(warning);
    update();
}

void ReviewImageView::setWarningVisible(bool visible)
{
    _isWarningVisible = visible;
    update();
}

void ReviewImageView::setNonWarningK7RImage(const QImage& image)
{
    _k7rNonWarningImageRep = image;
}

void ReviewImageView::setNonWarningK7RLoupeImage(const QImage& image)
{
    _k7rNonWarningLoupeImageRep = image;
}

// Clearing the request flag lets the next tracking tick ask for another piece, which the loupe
// needs once the mouse has moved on.
void ReviewImageView::setK7RLoupeImage(const QImage& image)
{
    _k7rLoupeImage = image;
    _k7rLoupeImageReqResult = false;
}

// For a plain image this is the size of the original, which can differ from the pixels actually
// held. A 6000 wide original shown through a 1500 wide image gives 6000 here and 1500 from
// drawnImageSize.
FSizeF ReviewImageView::imageSize() const
{
    if (_jtImage)
        return FSizeF{_jtImage->Extent().width, _jtImage->Extent().height};
    return _originalImageSize;
}

FSizeF ReviewImageView::drawnImageSize() const
{
    if (_jtImage)
        return FSizeF{_jtImage->Extent().width, _jtImage->Extent().height};
    if (image().isNull())
        return FSizeF{};
    return FSizeF{static_cast<double>(image().width()), static_cast<double>(image().height())};
}

// Reads the unadjusted copy, so the result does not change with the adjustments shown on screen.
// Gives nothing if there is no copy or the point lies outside it.
std::optional<std::array<double, 3>> ReviewImageView::colorOnJTImageAtPoint(FPointF point) const
{
    // Written as negated comparisons so that NaN is rejected too; a plain test for less than zero
    // would let it through.
    if (!_jtImgNonFilteredBuf || !(point.x >= 0.0) || !(point.y >= 0.0))
        return std::nullopt;
    // The bounds are checked while the values are still doubles, so a huge coordinate is refused
    // before it is converted to an integer. At width 100, the point 3.7, 2.2 reads word 203.
    const double column = std::trunc(point.x), row = std::trunc(point.y);
    if (column >= m_iNonFilteredWidth || row >= m_iNonFilteredHeight)
        return std::nullopt;
    const std::uint32_t word =
        _jtImgNonFilteredBuf[static_cast<std::size_t>(row) * m_iNonFilteredWidth + static_cast<std::size_t>(column)];
    return G::GrayPointColour((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
}

// --- Geometry ---------------------------------------------------------------

G::Layout ReviewImageView::currentLayout() const
{
    // Worked out afresh from the current widget size, so it can be ahead of _drRect, which changes
    // only on painting.
    return G::ImageLayout(drawnImageSize(), FRectF{0, 0, static_cast<double>(width()), static_cast<double>(height())},
                          _offsetPt, m_iImageScaling);
}

// Flips a rectangle from bottom-left to top-left origin. In a view 100 high, one at y 10 with
// height 20 has its upper edge at 30 and so starts at 70 in Qt.
QRectF ReviewImageView::toQt(const FRectF& rect) const
{
    return QRectF(rect.x, height() - rect.MaxY(), rect.width, rect.height);
}

// The same flip for a source rectangle, measured against the height of the image it is cut from
// and not that of the view.
QRectF ReviewImageView::imageRectToQt(const FRectF& rect, double imageHeight)
{
    return QRectF(rect.x, imageHeight - rect.MaxY(), rect.width, rect.height);
}

// Asks for the global cursor position, so it also works from timer ticks, where there is no mouse
// event. Outside the view the result is negative or beyond the view's size.
FPointF ReviewImageView::mouseLocation() const
{
    const QPointF local = mapFromGlobal(QCursor::pos().toPointF());
    return FPointF{local.x(), height() - local.y()};
}

bool ReviewImageView::isWindowKey() const
{
    return window() != nullptr && window()->isActiveWindow();
}

// Finds the scroll area only when this view sits directly in its viewport. The last comparison
// rules out a view that is some other child of the area. Callers have to expect null.
QAbstractScrollArea* ReviewImageView::scrollArea() const
{
    QWidget* viewport = parentWidget();
    if (viewport == nullptr)
        return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(viewport->parentWidget());
    return area != nullptr && area->viewport() == viewport ? area : nullptr;
}

// A cursor set on the viewport also covers the space around the view, and the view inherits it as
// long as it sets none of its own.
QWidget* ReviewImageView::documentCursorTarget()
{
    QAbstractScrollArea* area = scrollArea();
    return area != nullptr ? area->viewport() : this;
}

// Without a scroll area this is the whole view. The result has a bottom-left origin: in a view
// 1000 high, a part that starts 100 from the top and is 400 high gets y 500.
FRectF ReviewImageView::visibleRect() const
{
    QRect visible = rect();
    if (QAbstractScrollArea* area = scrollArea())
    {
        const QRect viewport(mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
        visible = visible.intersected(viewport);
    }
    if (visible.isEmpty())
        return FRectF{};
    return FRectF{static_cast<double>(visible.x()), static_cast<double>(height() - visible.y() - visible.height()),
                  static_cast<double>(visible.width()), static_cast<double>(visible.height())};
}

// Relies on the rectangle from the last paint and is false while the window is inactive, which
// also keeps the loupe hidden then.
bool ReviewImageView::isCursorOnImage() const
{
    return _drRect.ContainsStrictly(mouseLocation()) && isWindowKey();
}

// Takes its values from the copies without warning colours, so the numbers stay those of the
// picture while a warning is painted over it. Missing copies read as black.
G::Rgb ReviewImageView::readoutColour(FPointF mouse) const
{
    const G::Layout layout = currentLayout();
    const FSizeF size = drawnImageSize();
    if (_jtImage)
    {
        if (!_jtImgNonWaringBuf)
            return G::Rgb{};
        const int w = m_iNonWarningWidth, h = m_iNonWarningHeight;
        const std::uint32_t* words = _jtImgNonWaringBuf.get();
        return G::ReadoutColour(mouse, layout, size, [&](int column, int row) {
            // A copy made at another size reads black where it has no pixel.
            if (column >= w || row >= h)
                return G::Rgb{};
            return RgbOfWord(words[static_cast<std::size_t>(row) * w + column]);
        });
    }
    const QImage& rep = _k7rNonWarningImageRep;
    if (rep.isNull())
        return G::Rgb{};
    // The stored copy may be smaller than the drawn image, so the bounds are checked again here
    // against its own size.
    return G::ReadoutColour(mouse, layout, size, [&](int column, int row) {
        if (column >= rep.width() || row >= rep.height())
            return G::Rgb{};
        const QRgb pixel = rep.pixel(column, row);
        return G::Rgb{qRed(pixel), qGreen(pixel), qBlue(pixel)};
    });
}

// --- Drawing ----------------------------------------------------------------

void ReviewImageView::drawRect(QPainter& painter, const QRectF&)
{
    const G::Layout layout = currentLayout();
    // Stored even when the layout is not valid, so that hit tests do not go on using the rectangle
    // of an earlier image.
    _drRect = layout.drRect;
    if (!layout.Valid())
        return;
    const QRectF target = toQt(_drRect);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (_jtImage)
    {
        const QImage& shown = _isWarningVisible && !_cgWarningImage.isNull() ? _cgWarningImage : m_jtPicture;
        if (!shown.isNull())
            painter.drawImage(target, shown);
    }
    else if (!image().isNull())
    {
        painter.drawImage(target, image());
    }
    painter.restore();
    // Drawn after the image so that it lies on top, within its own save and restore because it
    // changes the clip, pen, brush and font.
    if (_needDrawLoupe)
    {
        painter.save();
        priDrawLoupe(painter, layout);
        painter.restore();
    }
}

void ReviewImageView::priDrawLoupe(QPainter& painter, const G::Layout& layout)
{
    const FPointF p = mouseLocation();
    const FRectF loupe = G::LoupeRect(p);
    const QRectF loupeQt = toQt(loupe);
    const FSizeF size = drawnImageSize();
    // The loupe magnifies in the screen's pixels.
    const double pixelRatio = FDevicePixels::Ratio(this);
    // Pixels are magnified as they are.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setClipRect(loupeQt);
    if (_jtImage)
    {
        if (_isWarningVisible && !_cgWarningImage.isNull())
        {
            // Here the whole warning image is drawn enlarged and the clip cuts out the loupe. The
            // clean picture below goes the other way: a small source rectangle is stretched to
            // fill the loupe.
            const FRectF destination = G::JTWarningLoupeDestination(p, layout, size, _loupeRatio, pixelRatio);
            painter.drawImage(toQt(destination), _cgWarningImage);
        }
        else if (!m_jtPicture.isNull())
        {
            const FRectF source = G::JTLoupeSource(p, layout, _loupeRatio, pixelRatio);
            painter.drawImage(loupeQt, m_jtPicture, imageRectToQt(source, size.height));
        }
    }
    else if (!image().isNull())
    {
        const FRectF source =
            G::RawLoupeSource(p, layout, size, _originalImageSize.width, _loupeRatio, pixelRatio);
        painter.drawImage(loupeQt, image(), imageRectToQt(source, size.height));
        // The piece at full resolution goes over the enlarged image already drawn, so the loupe
        // has content before that piece arrives and wherever it does not reach.
        if (!_k7rLoupeImage.isNull())
        {
            const auto draw = G::RawFullResolutionLoupe(
                p, layout, _originalImageSize.width, width() * pixelRatio, _k7rLoupeImageRect,
                FSizeF{static_cast<double>(_k7rLoupeImage.width()), static_cast<double>(_k7rLoupeImage.height())},
                _loupeRatio, pixelRatio);
            if (draw)
                painter.drawImage(toQt(draw->destination), _k7rLoupeImage,
                                  imageRectToQt(draw->source, _k7rLoupeImage.height()));
        }
    }
    // The readout text may lie outside the loupe, so the clip has to be lifted before it is drawn.
    painter.setClipping(false);
    // The frame, one point in black.
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(Qt::NoBrush);
    // A pen one point wide straddles its path. Moving each edge in by half a point, from 0 and 10
    // to 0.5 and 9.5, keeps the line inside the loupe.
    painter.drawRect(loupeQt.adjusted(0.5, 0.5, -0.5, -0.5));

    const G::Rgb colour = readoutColour(p);
    // The marker is a box of 6 points centred on the mouse, in black or white depending on the
    // colour beneath it. At 50, 50 it spans 47 to 53 both ways.
    painter.setPen(QPen(G::MarkerIsBlack(colour) ? Qt::black : Qt::white, 1.0));
    painter.drawRect(toQt(FRectF{p.x - 3, p.y - 3, 6, 6}).adjusted(0.5, 0.5, -0.5, -0.5));

    // Past the image there is no pixel to report, so the three numbers are left out while the
    // frame and marker remain.
    if (!_drRect.Contains(p))
        return;
    FRectF visible = FRectF::Intersection(visibleRect(), _drRect);
    const auto rects = G::ReadoutRects(p, visible);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    const int values[3] = {colour.r, colour.g, colour.b};
    const QColor colours[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (int i = 0; i < 3; ++i)
    {
        const QString text = QString::fromStdString(G::ReadoutText(values[i]));
        const QRectF box = toQt(rects[static_cast<std::size_t>(i)]);
        // A shadow 2 points right and below.
        painter.setPen(QColor(0, 0, 0, 170));
        painter.drawText(box.translated(2, 2), Qt::AlignLeft | Qt::AlignTop, text);
        painter.setPen(colours[i]);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    }
}

// --- Loupe tracking ---------------------------------------------------------

void ReviewImageView::priAddTrackingRect()
{
    static int nextTag = 0;
    _trackingRectTag = ++nextTag;
}

void ReviewImageView::priRemoveTrackingRect()
{
    _trackingRectTag = 0;
}

// Switching on only arms the tracking; the loupe itself appears through mouseEntered or
// startDrawLoupeIfCursorOnImage. Switching off keeps the tag if gray point mode still needs enter
// and leave events.
void ReviewImageView::setLoupeMode(bool on)
{
    _isLoupeMode = on;
    if (on)
    {
        priRemoveTrackingRect();
        priAddTrackingRect();
    }
    else
    {
        _needDrawLoupe = false;
        if (!_isGrayPointMode)
            priRemoveTrackingRect();
        update();
    }
}

// The flag is stored before the early return because setLoupeMode reads it when the loupe is
// switched off later. While the loupe is on, its own tag already serves both modes.
void ReviewImageView::setGrayPointMode(bool on)
{
    _isGrayPointMode = on;
    if (_isLoupeMode)
        return;
    if (on)
        priAddTrackingRect();
    else
        priRemoveTrackingRect();
}

void ReviewImageView::resetTrackingRect()
{
    if (!_isLoupeMode)
        return;
    priRemoveTrackingRect();
    priAddTrackingRect();
}

void ReviewImageView::stopTrackingTimer()
{
    if (_trackTimer)
        _trackTimer->Invalidate();
    _trackTimer.reset();
}

// The running timer is stopped first, so there is at most one and a new interval replaces the old.
void ReviewImageView::priStartTrackTimer(double seconds)
{
    stopTrackingTimer();
    _trackTimer = FModeTimer::Scheduled(seconds, true, FModeTimer::Mode::Default, {},
                                        [this](FModeTimer&) { trackMouseForLoupeDrawing(); });
}

// The loupe starts hidden and the first tick decides whether to show it. The timer also runs in
// gray point mode, where its ticks keep the cursor up to date. An interval of 0.05 gives about 20
// ticks a second.
void ReviewImageView::mouseEntered()
{
    _needDrawLoupe = false;
    if (_isLoupeMode)
    {
        m_eCursor = G::Cursor::Clear;
        documentCursorTarget()->setCursor(CursorNamed("clearColorCursor", 7, 7));
        repaint();
    }
    stopTrackingTimer();
    _k7rLoupeImageReqResult = false;
    priStartTrackTimer(0.05);
}

void ReviewImageView::mouseExited()
{
    _needDrawLoupe = false;
    updateDocumentCursor();
    // Overrides whatever updateDocumentCursor has just chosen, so the pointer ends up as an arrow
    // once it has left.
    m_eCursor = G::Cursor::Arrow;
    documentCursorTarget()->setCursor(Qt::ArrowCursor);
    repaint();
    stopTrackingTimer();
}

// Brings the loupe back when the view has changed under a resting mouse and no enter event will
// come.
void ReviewImageView::startDrawLoupeIfCursorOnImage()
{
    if (_isLoupeMode)
    {
        bool knobDragged = false;
        // While a scroll bar's slider is held down the loupe is not switched on here.
        if (QAbstractScrollArea* area = scrollArea())
            knobDragged = area->horizontalScrollBar()->isSliderDown() || area->verticalScrollBar()->isSliderDown();
        const bool safe = m_pDelegate != nullptr && m_pDelegate->isSafeSizeForAuto();
        if (isCursorOnImage() && safe && !knobDragged)
            _needDrawLoupe = true;
    }
    updateDocumentCursor();
    // Ticks are wanted only where the mouse can use them: with a tag set and the pointer over the
    // visible part. The interval of 0.01 is five times shorter than the one used on entry.
    if (_isLoupeMode && _trackingRectTag != 0 && visibleRect().Contains(mouseLocation()))
        priStartTrackTimer(0.01);
}

// One tick: settles whether the loupe shows, asks for full-resolution pixels if they are needed,
// then updates the cursor and schedules a repaint.
void ReviewImageView::trackMouseForLoupeDrawing()
{
    if (_isLoupeMode)
    {
        const FPointF p = mouseLocation();
        _needDrawLoupe = isCursorOnImage() && visibleRect().Contains(p);
        // The flag holds the delegate's answer, so after a true no further request goes out until
        // setK7RLoupeImage or mouseEntered clears it, while a false is tried again on the next
        // tick.
        if (_needDrawLoupe && !image().isNull() && !_k7rLoupeImageReqResult && m_pDelegate != nullptr)
        {
            const FSizeF shown{static_cast<double>(image().width()), static_cast<double>(image().height())};
            const G::Layout platformLayout =
                G::ImageLayout(shown, FRectF{0, 0, static_cast<double>(width()), static_cast<double>(height())},
                               _offsetPt, m_iImageScaling);
            const auto rect = G::LoupeRequestRect(p, platformLayout, shown, _originalImageSize.width, _loupeRatio,
                                                  FDevicePixels::Ratio(this));
            if (rect)
            {
                // mapTo expects Qt's top-left origin, so the point is flipped for the call and
                // flipped back against the window's height. In a window 500 high, a Qt y of 120
                // becomes 380.
                const QPointF inWindow = mapTo(window(), QPointF(p.x, height() - p.y));
                const FPointF forPoint{inWindow.x(), window()->height() - inWindow.y()};
                _k7rLoupeImageReqResult = m_pDelegate->makeK7RLoupeImageRep(*rect, forPoint);
            }
        }
        // Comes after the request, so it hides the loupe without holding the request back. Having
        // no delegate hides it as well.
        if (m_pDelegate == nullptr || !m_pDelegate->isSafeSizeForAuto())
            _needDrawLoupe = false;
    }
    updateDocumentCursor();
    update();
}

void ReviewImageView::viewDidEndLiveResize()
{
    if (_isLoupeMode)
    {
        // The tag is renewed first because the next call starts its timer only when the tag is
        // nonzero.
        resetTrackingRect();
        startDrawLoupeIfCursorOnImage();
    }
    if (m_pDelegate != nullptr)
        m_pDelegate->updateCurrentImage();
}

// --- Cursor and menu --------------------------------------------------------

void ReviewImageView::updateDocumentCursor()
{
    // Without a delegate both answers count as false, and without a scroll area the scroll bars
    // count as hidden.
    const bool grayPoint = m_pDelegate != nullptr && m_pDelegate->isGrayPointMode();
    const bool safe = m_pDelegate != nullptr && m_pDelegate->isSafeSizeForAuto();
    bool scrollersHidden = true;
    // Visibility is asked relative to the area, so the answer is right even while the window
    // itself is not on screen.
    if (QAbstractScrollArea* area = scrollArea())
        scrollersHidden = !area->horizontalScrollBar()->isVisibleTo(area) && !area->verticalScrollBar()->isVisibleTo(area);
    m_eCursor = G::DocumentCursor(grayPoint, isCursorOnImage(), safe, scrollersHidden, _needDrawLoupe);
    QWidget* target = documentCursorTarget();
    switch (m_eCursor)
    {
    case G::Cursor::Arrow:
        target->setCursor(Qt::ArrowCursor);
        break;
    case G::Cursor::OpenHand:
        target->setCursor(Qt::OpenHandCursor);
        break;
    case G::Cursor::Clear:
        target->setCursor(CursorNamed("clearColorCursor", 7, 7));
        break;
    case G::Cursor::EyeDrop:
        target->setCursor(CursorNamed("EyeDropCursor", 0, 15));
        break;
    }
}

// Works on the first six actions by position, with the mark title at index 3 and the lock title at
// 4, so reordering the menu means changing this too. A shorter menu is returned as it is, and null
// means no menu.
QMenu* ReviewImageView::menuForEvent()
{
    if (m_pMenu == nullptr)
        return nullptr;
    const QList<QAction*> actions = m_pMenu->actions();
    if (actions.size() < 6)
        return m_pMenu;
    const bool safe = m_pDelegate != nullptr && m_pDelegate->isSafeSizeForAuto();
    const bool raw = m_pDelegate != nullptr && m_pDelegate->isK7RFile();
    const bool marked = m_pDelegate != nullptr && m_pDelegate->isMarked();
    const bool locked = m_pDelegate != nullptr && m_pDelegate->isLocked();
    const G::MenuState state = G::ContextMenu(safe, raw, marked, locked);
    for (int i = 0; i < 6; ++i)
        actions[i]->setEnabled(state.enabled[static_cast<std::size_t>(i)]);
    actions[3]->setText(FQtText::Localized(state.markTitleKey));
    actions[4]->setText(FQtText::Localized(state.lockTitleKey));
    return m_pMenu;
}

// --- Events -----------------------------------------------------------------

void ReviewImageView::mousePressEvent(QMouseEvent* event)
{
    // Recorded for each press, so the first drag step is measured from where the button went down.
    m_lastDragPoint = event->globalPosition();
    if (event->button() != Qt::LeftButton)
    {
        _mouseDownMode = 0;
        return;
    }
    if (m_pDelegate != nullptr && m_pDelegate->isGrayPointMode() && isCursorOnImage())
    {
        // Set even if the pick yields no point, so that a drag begun by a gray point click never
        // scrolls the image.
        _mouseDownMode = 1;
        const QPointF at = event->position();
        const FPointF p{at.x(), height() - at.y()};
        const auto point = G::GrayPointPick(p, currentLayout(), drawnImageSize(), !_jtImage, _originalImageSize.width);
        if (point)
            m_pDelegate->updateGrayPoint(*point);
        return;
    }
    _mouseDownMode = 0;
}

void ReviewImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || _mouseDownMode == 1)
        return;
    // The content follows the mouse (deltas on the screen, since the view
    // itself moves with the scroll).
    const QPointF global = event->globalPosition();
    const QPointF moved = global - m_lastDragPoint;
    m_lastDragPoint = global;
    if (QAbstractScrollArea* area = scrollArea())
    {
        QScrollBar* horizontal = area->horizontalScrollBar();
        QScrollBar* vertical = area->verticalScrollBar();
        // Subtracting makes the content go with the mouse: 10 to the right lowers the value by 10.
        // The scroll bar itself keeps the value within its range.
        horizontal->setValue(horizontal->value() - static_cast<int>(std::lround(moved.x())));
        vertical->setValue(vertical->value() - static_cast<int>(std::lround(moved.y())));
    }
    update();
}

void ReviewImageView::enterEvent(QEnterEvent*)
{
    if (_trackingRectTag != 0)
        mouseEntered();
}

void ReviewImageView::leaveEvent(QEvent*)
{
    if (_trackingRectTag != 0)
        mouseExited();
}

void ReviewImageView::contextMenuEvent(QContextMenuEvent* event)
{
    // popup returns at once, so the event handler does not wait for the menu to close.
    if (QMenu* menu = menuForEvent())
        menu->popup(event->globalPos());
}

void ReviewImageView::showEvent(QShowEvent* event)
{
    FImageView::showEvent(event);
    QWidget* top = window();
    // The top-level window may differ from one showing to the next, so the filter is moved to the
    // new one. A view that is its own window installs none.
    if (top != this && top != m_pWatchedWindow)
    {
        if (m_pWatchedWindow != nullptr)
            m_pWatchedWindow->removeEventFilter(this);
        top->installEventFilter(this);
        m_pWatchedWindow = top;
    }
}

bool ReviewImageView::eventFilter(QObject* watched, QEvent* event)
{
    // A live resize ends when the window's size has stayed still a moment.
    if (watched == m_pWatchedWindow && event->type() == QEvent::Resize && m_pWatchedWindow->isVisible())
    {
        // Each further resize cancels the pending timer and starts it anew, so the end is reported
        // once, after the last of them.
        if (m_pResizeTimer)
            m_pResizeTimer->Invalidate();
        m_pResizeTimer = FModeTimer::Scheduled(kLiveResizeEndSeconds, false, FModeTimer::Mode::Default, {},
                                               [this](FModeTimer&) {
                                                   // Dropped before the call below, so that a timer
                                                   // started by a resize during that call is not
                                                   // cleared with it.
                                                   m_pResizeTimer.reset();
                                                   viewDidEndLiveResize();
                                               });
    }
    // Returning false lets the window go on to handle its own events.
    return false;
}
