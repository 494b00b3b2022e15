// An image view that draws its picture with a drop shadow: offset (4, -6)
// with y growing upwards (4 right, 6 down), blur radius 4, grey at alpha 0.8.
#pragma once

#include "FImageView.h"

class ImageViewWithShadow : public FImageView
{
public:
    using FImageView::FImageView;

    void drawRect(QPainter& painter, const QRectF& dirty) override;
};
