// A whole number from 0 to 255 between a left and a right arrow. A press on
// an arrow steps it at once; held, the arrow steps it again 0.6 seconds
// later and then with every tick of 0.02 seconds. The action goes out after
// every press and every step, with the control as sender.
#pragma once

#include <QString>

#include "FArrowControl.h"
#include "FMainQueue.h"
#include "FQtDrawing.h"

class QLineEdit;

class CounterWithArrows : public FArrowControl
{
public:
    CounterWithArrows(QWidget* parent, const QRect& frame);
    ~CounterWithArrows() override;

    int getCounterValue() const { return mValue; }
    // Stores the value as it is, without a range check and without a redraw.
    void setCounterValue(int value);
    // 1 red text, 2 blue text; any other mode changes nothing. No redraw.
    void setColorMode(int mode);
    QColor textColour() const { return mAttributes.colour; }

    void mouseDown(QMouseEvent* event) override;
    void mouseUp(QMouseEvent* event) override;
    // A tick of the repeat timer while an arrow is held.
    void mouseDownContinue();
    void drawRect(QPainter& painter, const QRectF& dirty) override;

    // The value as drawn.
    QString valueText() const;
    bool isRepeating() const { return mTimer != 0; }

private:
    // Steps the value for the held arrows, within the range.
    void stepHeldArrows();
    void stopTimer();

    FTextAttributes mAttributes;
    [[maybe_unused]] QLineEdit* mTextFilde = nullptr;  // kept from the nib; not used
    FMainQueue::TimerId mTimer = 0;
    int mValue = 0;
    int mMinValue = 0;
    int mMaxValue = 255;
    int mTimerCount = 0;
};
