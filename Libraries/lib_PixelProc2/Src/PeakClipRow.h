// One row of the peak clipping (OSFFilter), for passes that use the clipped
// luma row by row.
#pragma once

#include "FPixelClassFlt32.h"
#include "FPixmap.h"

namespace FPixelProc2
{
// Writes row `row` of the peak clipping of `src` into `out` (cols floats);
// `columnMax` is scratch of cols floats. Reads rows row − 1 .. row + 1.
void PeakClipRow(const FPixmapTemplate<FPixelClassFlt32Mono>* src, int row, float* out, float* columnMax);
} // namespace FPixelProc2
