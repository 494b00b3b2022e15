// The slide show's view: draws the frame of its state (the slide, or the
// transition between two) on the CPU, with the mark badge at the top
// centre, 30 times a second; turns the space and Escape keys into the
// show's mark and stop commands. Its state (SlideViewState) is what the
// slide thread and the tests reach; the widget only draws and forwards.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

#include "FFilterContext.h"
#include "SlideViewState.h"

class QTimer;

class SlideWindowOpenGLView : public QWidget
{
public:
    explicit SlideWindowOpenGLView(std::shared_ptr<SlideViewState> state, QWidget* parent = nullptr);
    ~SlideWindowOpenGLView() override;

    const std::shared_ptr<SlideViewState>& state() const { return m_pState; }

    // The badges, drawn at 32 × 32.
    void setMarkIconImage(const QImage& image) { markIconImage = image; }
    void setLockIconImage(const QImage& image) { lockIconImage = image; }
    void setTransferIconImage(const QImage& image) { transferIconImage = image; }
    const QImage& markIconImage_() const { return markIconImage; }

    // The format every view draws in.
    static FFilterContext::Format defaultPixelFormat() { return SlideViewState::defaultPixelFormat(); }

    // The view's size in the screen's pixels, the size the slides are
    // rendered at.
    QSize pixelSize() const;
    // Sets up the state for the view's size in pixels and starts the 1/30 s
    // timer.
    void setupView();
    // Replaces the repaint timer (the old one is stopped and deleted).
    void setTimer(QTimer* timer);
    // Stops the timer.
    void stopTimer();
    bool timerRunning() const;
    void timerFired();

    void prepareOpenGL() { _needsReshape = true; }
    void reshape() { _needsReshape = true; }
    bool needsReshape() const { return _needsReshape; }
    // Draws the present frame into `r`.
    void drawRect(const QRect& r);

    // Escape: the show is to stop (stopButtonPushed with the view).
    std::function<void(const void* sender)> onStop;
    // The mouse moved (the hidden cursor shows again).
    std::function<void()> onMouseMoved;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<SlideViewState> m_pState;
    QImage markIconImage;
    QImage lockIconImage;
    QImage transferIconImage;
    QTimer* _timer = nullptr;
    bool _needsReshape = true;
    QImage m_Frame;
};
