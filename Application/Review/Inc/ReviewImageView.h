// The image view of the review window, inside the window's scroll area. It
// shows a developed raw image as the picture the window hands it
// (setImage), or a JPEG or TIFF image as a filter image that it renders
// itself into an sRGB picture, counting red, green, blue and luminance
// histograms on the way. Over the image it draws the loupe (a 150 × 150
// point magnifier that follows the mouse, with a colour readout), shows the
// clipping warning, turns clicks into gray-point picks, scrolls the image by
// dragging, sets the cursor and offers the context menu (marking, locking).
//
// Its arithmetic (ReviewImageViewGeometry) runs in the y-up coordinates of
// the view's bounds (origin at the bottom-left corner); the drawing flips
// once. Everything it needs of the window it asks of its delegate.
//
// The JPEG/TIFF buffers hold width × height 32-bit words 0xAARRGGBB (alpha
// premultiplied, sRGB), rows from the top: the picture (never painted
// over), the clean copy of the last rendering that updated the histograms
// (the readout's source) and the copy of the unadjusted image (gray-point
// picks, automatic adjustment). Main thread only.
#pragma once

#include <utility>
#include <QImage>
#include <QMenu>
#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "FFilterImage.h"
#include "FGeometryF.h"
#include "FImageView.h"
#include "FModeTimer.h"
#include "FPropList.h"
#include "JTAutoAdjustment.h"
#include "ReviewImageViewGeometry.h"

class FIPSettings;
class QAbstractScrollArea;
class ReviewImageViewDelegate;

class ReviewImageView : public FImageView
{
public:
    // A window's size that stays still this long ends a live resize.
    static constexpr double kLiveResizeEndSeconds = 0.25;

    explicit ReviewImageView(QWidget* parent = nullptr, const QRect& frame = QRect(0, 0, 400, 300));
    ~ReviewImageView() override;

    // Set-up as the window's builder leaves it (loupe and gray-point modes
    // off, ratio 1, no images, no tracking).
    void awakeFromNib();
    void setDelegate(ReviewImageViewDelegate* delegate) { m_pDelegate = delegate; }
    ReviewImageViewDelegate* delegate() const { return m_pDelegate; }
    // The context menu of six items (the window's builder fills it).
    void setContextMenu(QMenu* menu) { m_pMenu = menu; }

    // The image-scaling mode: 0 fitted (centred), else placed at the offset.
    void setImageScaling(int mode);
    int imageScaling() const { return m_iImageScaling; }

    // --- What the window sets ---
    // Keeps the image (shared) and renders it; null draws the picture again.
    void setJTImage(std::shared_ptr<const FFilterImage> image, bool updateHistogram, bool nonFilteredImage);
    void makeWarningImageWithHVal(int hVal, int sVal, FUiColor hColor, FUiColor sColor);
    void setWarningVisible(bool visible);
    const std::int32_t* histRed() const { return _histR.data(); }
    const std::int32_t* histGreen() const { return _histG.data(); }
    const std::int32_t* histBlue() const { return _histB.data(); }
    const std::int32_t* histLuminance() const { return _histLumi.data(); }
    // The shown raw image without warning colours (the readout's source).
    void setNonWarningK7RImage(const QImage& image);
    const QImage& nonWarningK7RImage() const { return _k7rNonWarningImageRep; }
    // Hands the readout's source over (see takeImage).
    QImage takeNonWarningK7RImage() { return std::exchange(_k7rNonWarningImageRep, QImage()); }
    void setNonWarningK7RLoupeImage(const QImage& image);
    void setK7RLoupeImage(const QImage& image);
    void setK7RLoupeImageRect(FRectF rect) { _k7rLoupeImageRect = rect; }
    void setTrackingPoint(FPointF point) { _trackPoint = point; }
    void setOriginalImageSize(FSizeF size) { _originalImageSize = size; }
    void setLoupeMode(bool on);
    void setGrayPointMode(bool on);
    void setLoupeRatio(int ratio) { _loupeRatio = ratio; }
    void setOffsetPt(FPointF offset) { _offsetPt = offset; }

    // --- What the window reads ---
    FRectF imageDrawRect() const { return _drRect; }
    // The extent size of the JPEG/TIFF image, else the raw image's full size.
    FSizeF imageSize() const;
    // The gray-point colour of the unadjusted pixel at `point` (row from
    // the top): the gains that make it neutral, divided by the largest;
    // none without an unadjusted copy, off the image, or with a channel of 0.
    std::optional<std::array<double, 3>> colorOnJTImageAtPoint(FPointF point) const;
    bool isCursorOnImage() const;
    void startDrawLoupeIfCursorOnImage();
    void resetTrackingRect();
    void updateDocumentCursor();
    void stopTrackingTimer();
    // The end of a live resize of the window.
    void viewDidEndLiveResize();
    // The loupe timer's tick.
    void trackMouseForLoupeDrawing();
    // The context menu set up for the shown file (items enabled and titled).
    QMenu* menuForEvent();

    // --- Automatic values of a JPEG or TIFF image, from the unadjusted copy
    // (rendered with both flags of setJTImage); JTAutoAdjustment computes
    // them (ReviewImageViewAutoAdjust.cpp) ---
    // Fills the exposure, contrast, shadow, highlight, saturation and colour
    // adjust of `settings`; neutral values without an unadjusted copy.
    void calcAutoAdjustSettingsForJT(FIPSettings* settings) const;
    // The sub-image of the unadjusted copy and its maxima; null without one.
    std::unique_ptr<JTAutoAdjustment::SubImage> getSubImage(FColorInt& maxRGB) const;
    static void autoAdjustSliders(const double* cdf, std::size_t bins, const FPixelProc2::FLUTTemplate<short>& rootLUT,
                                  const FPixelProc2::FLUTTemplate<short>& expLUT, double retinex, double& exposure,
                                  double& contrast, double& shadow, double& highlight);
    static bool autoAdjustColor(unsigned int* histogram, const FColorInt& maxRGB, FColorFloat& rgbGain,
                                double& saturation);
    static std::unique_ptr<double[]> arrayLookup(const FPixelProc2::FLUTTemplate<short>& table, const double* values,
                                                 std::size_t count);
    static double computeLuminance(const FColorFloat& color);
    static double clampSliderValue(double value, double min, double max);

    // --- State, for the window and the tests ---
    bool isLoupeMode() const { return _isLoupeMode; }
    bool isGrayPointModeOn() const { return _isGrayPointMode; }
    bool needDrawLoupe() const { return _needDrawLoupe; }
    int trackingRectTag() const { return _trackingRectTag; }
    int loupeRatio() const { return _loupeRatio; }
    int mouseDownMode() const { return _mouseDownMode; }
    bool hasTrackTimer() const { return _trackTimer != nullptr; }
    double trackTimerInterval() const { return _trackTimer ? _trackTimer->TimeInterval() : 0.0; }
    bool k7rLoupeImageRequested() const { return _k7rLoupeImageReqResult; }
    bool isWarningVisible() const { return _isWarningVisible; }
    const std::shared_ptr<const FFilterImage>& jtImage() const { return _jtImage; }
    const QImage& jtPicture() const { return m_jtPicture; }
    const QImage& warningImage() const { return _cgWarningImage; }
    const std::uint32_t* jtImgNonWaringBuf() const { return _jtImgNonWaringBuf.get(); }
    const std::uint32_t* jtImgNonFilteredBuf() const { return _jtImgNonFilteredBuf.get(); }
    // The image the unadjusted copy was rendered from (null without one).
    const std::shared_ptr<const FFilterImage>& nonFilteredSource() const { return m_nonFilteredSource; }
    ReviewImageViewGeometry::Cursor documentCursor() const { return m_eCursor; }
    // The colour the readout shows for the mouse at `mouse` (view, y up).
    ReviewImageViewGeometry::Rgb readoutColour(FPointF mouse) const;
    // The layout of the image now, as the drawing uses it.
    ReviewImageViewGeometry::Layout currentLayout() const;

    void drawRect(QPainter& painter, const QRectF& dirty) override;

protected:
    // The mouse in the view's coordinates, y up, read outside the event
    // stream. Tests put their own mouse in.
    virtual FPointF mouseLocation() const;
    // The view's window is the key window.
    virtual bool isWindowKey() const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // The tracking area's events (public for the window's own calls).
    void mouseEntered();
    void mouseExited();

private:
    QAbstractScrollArea* scrollArea() const;
    QWidget* documentCursorTarget();
    // The visible part of the view (its bounds and the scroll area's
    // viewport), y up.
    FRectF visibleRect() const;
    FSizeF drawnImageSize() const;
    void priAddTrackingRect();
    void priRemoveTrackingRect();
    void priStartTrackTimer(double seconds);
    void priDrawLoupe(QPainter& painter, const ReviewImageViewGeometry::Layout& layout);
    QRectF toQt(const FRectF& rect) const;
    static QRectF imageRectToQt(const FRectF& rect, double imageHeight);

    ReviewImageViewDelegate* m_pDelegate = nullptr;
    QMenu* m_pMenu = nullptr;
    int m_iImageScaling = 0;
    ReviewImageViewGeometry::Cursor m_eCursor = ReviewImageViewGeometry::Cursor::Arrow;
    QPointF m_lastDragPoint;
    // The window whose resizes end in viewDidEndLiveResize.
    QWidget* m_pWatchedWindow = nullptr;
    std::shared_ptr<FModeTimer> m_pResizeTimer;

    bool _isLoupeMode = false;
    bool _isGrayPointMode = false;
    int _trackingRectTag = 0;
    bool _needDrawLoupe = false;
    std::shared_ptr<FModeTimer> _trackTimer;
    FPointF _trackPoint;
    int _loupeRatio = 1;
    FRectF _drRect;
    FPointF _offsetPt;
    int _mouseDownMode = 0;
    // Shared: the view keeps drawing it after the window lets it go.
    std::shared_ptr<const FFilterImage> _jtImage;
    // The last rendering of _jtImage (_jtImgBuf), never painted over.
    QImage m_jtPicture;
    std::unique_ptr<std::uint32_t[]> _jtImgNonWaringBuf;
    std::unique_ptr<std::uint32_t[]> _jtImgNonFilteredBuf;
    // The sizes the two copies were made at (the image may have changed
    // since without them).
    int m_iNonWarningWidth = 0;
    int m_iNonWarningHeight = 0;
    std::shared_ptr<const FFilterImage> m_nonFilteredSource;
    int m_iNonFilteredWidth = 0;
    int m_iNonFilteredHeight = 0;
    std::array<std::int32_t, 256> _histR{};
    std::array<std::int32_t, 256> _histG{};
    std::array<std::int32_t, 256> _histB{};
    std::array<std::int32_t, 256> _histLumi{};
    QImage _cgWarningImage;
    bool _isWarningVisible = false;
    QImage _k7rNonWarningImageRep;
    FSizeF _originalImageSize;
    QImage _k7rNonWarningLoupeImageRep;
    QImage _k7rLoupeImage;
    bool _k7rLoupeImageReqResult = false;
    FRectF _k7rLoupeImageRect;
};
