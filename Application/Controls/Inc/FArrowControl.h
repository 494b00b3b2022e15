// The common part of the controls that show a value between a left and a
// right arrow (CounterWithArrows, TextWithArrows): the six arrow pictures,
// which arrow is held, the frame that takes the arrows' height, and the
// drawing of the arrows and the value box. The controls draw themselves
// completely and take the mouse themselves.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>
#include <string_view>

#include "FControlAction.h"

class QPainter;

class FArrowControl : public QWidget, public FControlAction
{
public:
    // Picture names: left, right, left pressed, right pressed, left
    // disabled, right disabled.
    using PictureNames = std::array<std::string_view, 6>;

    bool isLeftArrowHeld() const { return mPrevClicked; }
    bool isRightArrowHeld() const { return mNextClicked; }

    virtual void mouseDown(QMouseEvent* event) = 0;
    virtual void mouseUp(QMouseEvent* event) = 0;
    virtual void drawRect(QPainter& painter, const QRectF& dirty) = 0;

    // The box between the arrows: (L, 1, W - L - R, h - 2), L and R the
    // arrows' widths, h the right arrow's height.
    QRectF valueBox() const;

protected:
    // The nib's frame (x, y, w, h) becomes (x, y, max(w, minWidth), a), a the
    // left arrow's height: the control keeps its top edge.
    FArrowControl(QWidget* parent, const QRect& frame, int minWidth, const PictureNames& pictures);

    // Whether a press at `x` hits the left or the right arrow.
    bool hitsLeftArrow(double x) const;
    bool hitsRightArrow(double x) const;

    // Draws both arrows (pressed while held, else disabled as asked, else
    // normal) and the value box.
    void drawArrowsAndBox(QPainter& painter, bool leftDisabled, bool rightDisabled);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    QImage mLeftArrowImage;
    QImage mRightArrowImage;
    QImage mLeftArrowDownImage;
    QImage mRightArrowDownImage;
    QImage mLeftArrowDisabledImage;
    QImage mRightArrowDisabledImage;
    bool mPrevClicked = false;
    bool mNextClicked = false;
};
