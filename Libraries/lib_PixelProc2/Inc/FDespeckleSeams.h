// The seam rows of a banded despeckle: copies, taken before the bands
// start, of the rows on both sides of each boundary between two bands.
// A band reads the row just outside it from here, as it was before the pass,
// while the neighbouring band rewrites it.
#pragma once

#include <vector>

#include "FPixmap.h"

namespace FPixelProc2
{
class FDespeckleSeams
{
public:
    // Copies the seam rows of `image` for a pass of `threads` bands split as
    // DoThreadedPix splits them.
    FDespeckleSeams(const FPixmapTemplate<FPixelClass48SRGB>& image, unsigned int threads);

    // The copy of image row `row`, or null when the row is no seam row.
    const FPixelClass48SRGB* Find(int row) const;

private:
    int m_iCols = 0;
    std::vector<int> m_Rows;                  // ascending
    std::vector<FPixelClass48SRGB> m_Pixels;  // m_iCols per row of m_Rows
};
} // namespace FPixelProc2
