/*
 * Shows one string of a list in a box between two arrows and lets presses on the arrows step
 * through the list. setItem() fills the list and goes back to the first entry, so a value has to
 * be set after it. A press changes mValue, sends the action and repaints; the release only clears
 * the held arrows. Drawing takes its text from shownText() and its font from textFont().
 */
#include "TextWithArrows.h"

#include <QMouseEvent>
#include <QPainter>

namespace
{
constexpr int kTextWithArrowsMinimumWidth = 64;

const FArrowControl::PictureNames kTextWithArrowsPictures = {
    "ReviewPrevUpButton",   "ReviewNextUpButton",         "ReviewPrevDownButton",
    "ReviewNextDownButton", "ReviewPrevUpDisabledButton", "ReviewNextUpDisabledButton"};
}

TextWithArrows::TextWithArrows(QWidget* parent, const QRect& frame)
    : FArrowControl(parent, frame, kTextWithArrowsMinimumWidth, kTextWithArrowsPictures),
      mAttributes{FQtDrawing::SansFont(12), QColor(255, 255, 255)},
      mAttributesForDisabled{FQtDrawing::SansFont(12), FQtDrawing::Grey(0.5)}
{
}

void TextWithArrows::setItem(const QStringList& items)
{
    mItemArray = items;
    mItemCount = static_cast<int>(items.size());
    mValue = 0;
    repaint();
}

// An index outside the list is ignored, which on an empty list is any index. No action is sent
// from here, unlike for a press.
void TextWithArrows::setValue(int value)
{
    if (value < 0 || value >= mItemCount)
        return;
    mValue = value;
    repaint();
}

void TextWithArrows::setLoop(bool loop)
{
    mLoop = loop;
}

void TextWithArrows::mouseDown(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    // Without items there is nothing to step to: stepping would leave an
    // index outside the list for the windows to use.
    if (mItemCount == 0)
        return;
    const double x = event->position().x();
    if (hitsLeftArrow(x))
    {
        // Marked as held before the end is checked, so a press that cannot step still counts as
        // held until the release, though it sends no action.
        mPrevClicked = true;
        if (mValue - 1 < 0)
        {
            if (!mLoop)
                return;
            // With three items a left press at 0 goes to 2; a right press at 2 goes back to 0.
            mValue = mItemCount - 1;
        }
        else
        {
            --mValue;
        }
    }
    if (hitsRightArrow(x))
    {
        mNextClicked = true;
        if (mValue + 1 >= mItemCount)
        {
            if (!mLoop)
                return;
            mValue = 0;
        }
        else
        {
            ++mValue;
        }
    }
    // A press that hits neither arrow also arrives here and sends the action with the value
    // unchanged.
    sendAction(this);
    repaint();
}

void TextWithArrows::mouseUp(QMouseEvent*)
{
    mPrevClicked = false;
    mNextClicked = false;
    repaint();
}

QString TextWithArrows::shownText() const
{
    if (mItemCount == 0 || mValue < 0 || mValue >= mItemCount)
        return {};
    return mItemArray[mValue];
}

void TextWithArrows::drawRect(QPainter& painter, const QRectF&)
{
    // The ends show disabled arrows, also when the list wraps around; so do
    // both arrows of an empty list, which do nothing.
    const bool disabled = !isEnabled() || mItemCount == 0;
    drawArrowsAndBox(painter, disabled || mValue == 0, disabled || mValue == mItemCount - 1);
    const QString text = shownText();
    if (text.isEmpty())
        return;
    const QRectF box = valueBox();
    FTextAttributes attributes = isEnabled() ? mAttributes : mAttributesForDisabled;
    // Measuring and drawing must use the same fitted font, or the text would sit off centre. A
    // text 40 wide in a box 60 wide starts 10 from its left edge.
    attributes.font = textFont(text);
    const QSizeF size = FQtDrawing::TextSize(text, attributes.font);
    const QPointF at(box.x() + (box.width() - size.width()) * 0.5, 1.0 + (box.height() - size.height()) * 0.5);
    FQtDrawing::DrawText(painter, at, text, attributes);
}

QFont TextWithArrows::textFont(const QString& text) const
{
    // A long text ("53700.0%") is set smaller rather than cut at the arrows.
    return FQtDrawing::FittedFont(text, mAttributes.font, valueBox().width() - 2.0);
}
