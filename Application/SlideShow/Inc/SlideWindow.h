// The slide show's full-screen window: frameless, black, kept above the
// other windows and able to take the keyboard. Its one child is the slide
// view, which fills it.
#pragma once

#include <QWidget>

class SlideWindow : public QWidget
{
public:
    explicit SlideWindow(QWidget* parent = nullptr);

    // Covers the primary screen's available area.
    void setFrameToMainScreen();
    bool canBecomeKeyWindow() const { return true; }

protected:
    void resizeEvent(QResizeEvent* event) override;
};
