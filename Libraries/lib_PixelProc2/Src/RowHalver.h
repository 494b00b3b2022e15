// Halves a 16-bit mono image as Downscale2x2 does while a banded pass makes
// its rows: each output row is made as soon as a band has finished both of
// its input rows, while they are in the cache, so that the halving needs no
// pass of its own over the image. Rows of a pair that two bands make are
// halved at the end.
//
// Private to the local-tone code; declared here so that the tests reach it.
#pragma once

#include <cstdint>
#include <vector>

#include "FPixmap.h"
#include "RetinexPyramid.h"

namespace FPixelProc2
{
class RowHalver
{
public:
    // `image` of at least 2 columns and rows into `half`, of (cols + 1) / 2
    // columns and (rows + 1) / 2 rows.
    RowHalver(const FPixmapTemplate<FPixelClass16SMono>& image, FPixmapTemplate<FPixelClass16SMono>& half);

    // Row y of the image is final. Each band (numbered below kFineBands)
    // gives its own rows in order; bands may call at the same time.
    void RowDone(unsigned int band, int y);

    // Halves the pairs no band finished alone, once every row is final,
    // takes `offset` from every sample of the half image (the caller keeps
    // the differences within 16 bits), and returns the half image with its
    // mean as Downscale2x2 gives it: Downscale2x2 of the image less the
    // offset, whose samples are those of the image's halving less it.
    FPyramidFirstLevel Finish(int offset = 0);

private:
    // Output row r from input rows 2r and 2r + 1 (the last row alone past
    // the end); returns the sum of its samples.
    int64_t Halve(int r);

    const FPixmapTemplate<FPixelClass16SMono>& m_Image;
    FPixmapTemplate<FPixelClass16SMono>& m_Half;
    std::vector<int> m_PreviousRow;  // per band, the row it gave last
    std::vector<int64_t> m_Sums;     // per band, the sum of the rows it halved
    std::vector<uint8_t> m_Done;     // per output row, made by a band
};
} // namespace FPixelProc2
