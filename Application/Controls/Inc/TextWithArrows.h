// A list of texts stepped through by a left and a right arrow, optionally
// wrapping around at the ends. The action goes out after every step, with
// the control as sender. Without items the arrows do nothing.
#pragma once

#include <QStringList>

#include "FArrowControl.h"
#include "FQtDrawing.h"

class TextWithArrows : public FArrowControl
{
public:
    // At least 64 units wide.
    TextWithArrows(QWidget* parent, const QRect& frame);

    // Takes the texts, goes to the first and redraws at once.
    void setItem(const QStringList& items);
    const QStringList& items() const { return mItemArray; }
    int itemCount() const { return mItemCount; }
    // Goes to item `value` and redraws, when there is one; else ignored.
    void setValue(int value);
    int getValue() const { return mValue; }
    void setLoop(bool loop);
    bool isLoop() const { return mLoop; }

    void mouseDown(QMouseEvent* event) override;
    void mouseUp(QMouseEvent* event) override;
    void drawRect(QPainter& painter, const QRectF& dirty) override;

    // The text drawn (empty without items).
    QString shownText() const;
    // The font `text` is drawn in: the control's, smaller where the text
    // would not fit between the arrows.
    QFont textFont(const QString& text) const;

private:
    FTextAttributes mAttributes;
    FTextAttributes mAttributesForDisabled;
    QStringList mItemArray;
    int mItemCount = 0;
    int mValue = 0;
    bool mLoop = false;
};
