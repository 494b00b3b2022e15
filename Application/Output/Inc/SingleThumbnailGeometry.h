// Where the single-file thumbnail view of the saving and import windows draws
// its parts, apart from the widget: the white frame, the thumbnail and the
// file name's band. Coordinates are the view's, y up (origin at the
// bottom-left corner); the widget flips once.
#pragma once

#include "FGeometryF.h"

namespace SingleThumbnailGeometry
{
// The frame: the bounds inset by 2 points on each side.
FRectF FrameRect(FRectF bounds);
// How far from each corner the frame's cut begins.
inline constexpr double kCornerCut = 10.0;

// The rectangle the thumbnail of `columns` × `rows` pixels is drawn into:
// scaled to fit a room 24 points narrower and 44 points lower than the
// bounds; a landscape thumbnail 10 points from the frame's left edge and
// centred vertically in the room, any other 20 points under the frame's top
// edge and centred horizontally. Empty when either side is not positive or
// the room is empty.
FRectF ThumbnailRect(FRectF bounds, int columns, int rows);

// The band of the file name along the bottom: 16 points high inside the frame.
FRectF NameRect(FRectF bounds);
} // namespace SingleThumbnailGeometry
