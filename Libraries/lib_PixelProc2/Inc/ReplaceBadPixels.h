// Repair of the defective pixels that the calibration data lists.
#pragma once

#include "ColorTypes.h"
#include "FBadPixel.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// Replaces each listed pixel, in list order, by the mean (truncated toward
// zero) of the current values of the neighbours its record flags, per
// channel; a neighbour that an earlier record replaced contributes its new
// value. The record's row and column are shifted by `origin`. A record is
// applied only when its mask is not 0 and its pixel lies at least two rows
// and columns inside the image (2 ≤ row ≤ rows − 2, 2 ≤ column ≤ cols − 2);
// any other record changes nothing.
void ReplaceBadPixels(FPixmapTemplate<FPixelClass48SRGB>* image, const FBadPixel* records, unsigned int count,
                      const FPoint& origin = FPoint{});
} // namespace FPixelProc2
