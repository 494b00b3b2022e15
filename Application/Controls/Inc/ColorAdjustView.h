// The colour-adjust wheel of the adjustment panel: a round field of colours
// in which a click or a drag chooses the colour-adjust gains of the current
// review picture. The centre is neutral, the direction the hue of the
// correction and the distance its strength; every chosen point is rounded
// to whole colour-compensation filter values, whose text (12M+29Y) the
// panel shows. The field is larger than the view, and the view shows a
// window of it that pans toward the chosen colour. Main thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include "ColorAdjustGeometry.h"
#include "ColorTypes.h"
#include "FGeometryF.h"

class ColorAdjustViewDelegate;
class QPainter;

class ColorAdjustView : public QWidget
{
public:
    // The nib's frame (100 x 100 points in the panel).
    ColorAdjustView(QWidget* parent, const QRect& frame);

    // The panel that receives the wheel's messages (its window's delegate).
    void setDelegate(ColorAdjustViewDelegate* delegate) { m_delegate = delegate; }
    ColorAdjustViewDelegate* delegate() const { return m_delegate; }

    // Moves the wheel to `gains` and pans halfway toward them; redraws only
    // when their filter triple differs from the wheel's.
    void updateFromRGBGains(const FColorFloat& gains);
    // Back to neutral, redrawn in any case.
    void reset();

    // Plane point to gains, gains to plane point.
    void pointX(double X, double andY, FColorFloat* toRGB) const;
    void convertRGB(const FColorFloat& gains, double* toX, double* andY) const;
    // Chooses a plane point: its filter triple becomes the wheel's when it
    // differs (and the view is marked for redrawing).
    void updateAuxX(double X, double y);
    // Chooses window pixel (x, y) and pans toward it; nothing without a
    // current review window whose picture is large enough.
    void updateFromX(int x, int y);
    // Pans toward window pixel (x, y).
    void setCenterX(int x, int y);
    bool inCircle(FPointF viewPoint) const;
    FPointF inscribedPoint(FPointF viewPoint) const;

    // The field (built once) and the window shown of it (at every drawing).
    void makeBigColorSpaceImage();
    void drawCMYFilterDot(FColorInt filter, int inWidth, int height);
    void makeColorSpaceImage();

    // Draws the window of the field clipped round, the marker, the ring, and
    // hands the panel the text of the gains.
    void drawRect(QPainter& painter, const QRectF& dirty);

    // The mouse, in view points (y up).
    void mouseDown(FPointF viewPoint);
    void mouseDragged(FPointF viewPoint);

    // The view takes the click that activates its window, and a click in it
    // never moves the window.
    bool acceptsFirstMouse() const { return true; }
    bool mouseDownCanMoveWindow() const { return false; }

    double scale() const { return _scale; }
    int centerX() const { return _centerX; }
    int centerY() const { return _centerY; }
    const FColorFloat& rgbGains() const { return _RGB; }
    const FColorInt& cmyFilter() const { return _CMY; }
    const QImage& image() const { return _image; }
    const QImage& bigImage() const { return _bigImage; }
    // How often the view was marked for redrawing.
    int redrawRequests() const { return m_redrawRequests; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void awakeFromNib();
    void setNeedsDisplay();
    // The review window allows input: one is current and its picture is at
    // least 100 pixels wide and high.
    bool reviewAllowsInput() const;
    FRectF viewBounds() const;
    FPointF viewPointOf(QPointF qtPoint) const;
    int windowWidth() const;
    int windowHeight() const;

    double _scale = ColorAdjustGeometry::kScale;
    int _centerX = 0;
    int _centerY = 0;
    FColorFloat _RGB{1.0, 1.0, 1.0};
    FColorInt _CMY{0, 0, 0};
    QImage _uiPmO;
    QImage _uiRing;
    QImage _image;
    QImage _bigImage;

    ColorAdjustViewDelegate* m_delegate = nullptr;
    int m_redrawRequests = 0;
    bool m_dragging = false;
};
