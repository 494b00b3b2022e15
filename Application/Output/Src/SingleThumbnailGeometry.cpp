/*
 * Lays out one thumbnail cell in y-up coordinates, with the name band at the bottom and the
 * picture fitted above it.
 */
#include "SingleThumbnailGeometry.h"

#include <algorithm>

FRectF SingleThumbnailGeometry::FrameRect(FRectF bounds)
{
    return FRectF{bounds.x + 2.0, bounds.y + 2.0, bounds.width - 4.0, bounds.height - 4.0};
}

FRectF SingleThumbnailGeometry::ThumbnailRect(FRectF bounds, int columns, int rows)
{
    const double x0 = bounds.x + 2.0;
    const double y0 = bounds.y + 2.0;
    const double roomWidth = bounds.width - 4.0 - 20.0;
    const double roomHeight = bounds.height - 4.0 - 40.0;
    // Written as negated comparisons so that NaN is refused too, and placed before the divisions
    // by rows and columns.
    if (columns <= 0 || rows <= 0 || !(roomWidth > 0.0) || !(roomHeight > 0.0))
        return FRectF{};
    const double scale = std::min(roomHeight / rows, roomWidth / columns);
    const double dw = columns * scale;
    const double dh = rows * scale;
    const double top = y0 + (bounds.height - 4.0) - 20.0;
    // In bounds of 124 by 144 at the origin the room is 100 by 100: a 200 by 100 picture gets
    // scale 0.5 and y = 122 - 25 - 50 = 47.
    if (columns > rows)
        return FRectF{x0 + 10.0, top - (roomHeight - dh) / 2.0 - dh, dw, dh};
    return FRectF{x0 + 10.0 + (roomWidth - dw) / 2.0, top - dh, dw, dh};
}

FRectF SingleThumbnailGeometry::NameRect(FRectF bounds)
{
    return FRectF{bounds.x + 2.0, bounds.y + 2.0, bounds.width - 4.0, 16.0};
}
