// A push button drawn from two pictures (the nib's image and alternate
// image), centred in its frame: the pressed picture while it is held, and,
// with the toggle look, while its state is on. With repeat on it posts
// "ImageButtonDown" (object: the button) every 0.5 seconds while held.
#pragma once

#include <QAbstractButton>
#include <QImage>

#include <string_view>

#include "FControlAction.h"
#include "FMainQueue.h"

class ImageButton : public QAbstractButton, public FControlAction
{
public:
    // How a click changes the state: a momentary button keeps it, a
    // push-on push-off button turns it over before the action goes out.
    enum ButtonType
    {
        kMomentaryPushButton,
        kPushOnPushOffButton,
    };

    // Made from the nib: its frame and the names of its pictures. The state
    // starts off, toggle look and repeat off.
    ImageButton(QWidget* parent, const QRect& frame, std::string_view image, std::string_view alternateImage);
    ~ImageButton() override;

    void setToggle(bool toggle);
    void setTimer(bool timer);
    void setButtonType(ButtonType type) { m_type = type; }

    // The button's state: 0 off, 1 on.
    int state() const { return m_state; }
    void setState(int state);

    void mouseDown(QMouseEvent* event);
    void mouseUp(QMouseEvent* event);
    // Posts "ImageButtonDown" with the button as object.
    void doButtonDown();
    void drawRect(QPainter& painter, const QRectF& dirty);

    bool isHeld() const { return mMouseDown; }
    // True when the pressed picture is the one drawn.
    bool showsPressedImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void stopTimer();

    QImage mButtonUpImage;
    QImage mButtonDownImade;
    bool mMouseDown = false;
    bool mToggle = false;
    bool mIsTimer = false;
    FMainQueue::TimerId mTimer = 0;
    ButtonType m_type = kMomentaryPushButton;
    int m_state = 0;
};
