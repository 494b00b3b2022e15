// What the colour-adjust wheel asks of the adjustment panel that holds it:
// the review window whose picture the panel adjusts, and the three messages
// the wheel sends. The panel's controller implements it.
#pragma once

#include <string>

#include "ColorTypes.h"

class ReviewImageViewDelegate;

class ColorAdjustViewDelegate
{
public:
    virtual ~ColorAdjustViewDelegate() = default;

    // The current review window, as its views ask it (the wheel asks only
    // isSafeSizeForAuto); null when no review window is current.
    virtual ReviewImageViewDelegate* getCurrentReviewWindowController() = 0;
    // A click chose `gains`: the panel enters custom mode and passes them on.
    virtual void updateReviewByNewColorAdjust(const FColorFloat& gains) = 0;
    // A drag step chose `gains`: the review window updates as it does while
    // dragging.
    virtual void updateReviewByNewColorAdjustInDragging(const FColorFloat& gains) = 0;
    // After every drawing: the colour-compensation text of the wheel's
    // gains ("12M+29Y", "0").
    virtual void setColorAdjustText(const std::string& text) = 0;
};
