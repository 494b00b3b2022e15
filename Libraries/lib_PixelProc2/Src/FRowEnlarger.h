// The rows of an enlargement by 2 or 4, one at a time: a band of an
// enlargement, or a pass that uses each enlarged row right away instead of
// keeping the whole enlarged image.
//
// Output position p lies at reduced position (p − (f − 1)/2) / f. With
// p + f/2 = f·j + k, positions with j = 0 repeat pixel 0, those with j ≥ n
// repeat pixel n − 1, and the others mix pixels j − 1 and j with the
// weights 1 − w and w, w = (2k + 1) / 2f: rows first, then columns.
#pragma once

#include <vector>

#include "FPixelClassFlt32.h"
#include "FPixmap.h"

namespace FPixelProc2
{
class FRowEnlarger
{
public:
    // An enlargement of `src` (not empty) by `factor` (2 or 4) to `cols`
    // columns.
    FRowEnlarger(const FPixmapTemplate<FPixelClassFlt32RGB>* src, int factor, int cols);

    // Writes output row `row` (cols pixels). Each source row is interpolated
    // across once as long as the rows asked for do not go back.
    void Row(int row, FPixelClassFlt32RGB* out);

private:
    const float* Across(int sourceRow);

    const FPixmapTemplate<FPixelClassFlt32RGB>* m_pSource;
    int m_iFactor;
    int m_iCols;
    std::vector<float> m_Pair;  // two interpolated source rows, row i in slot i AND 1
    int m_iHeld[2] = {-1, -1};
};
} // namespace FPixelProc2
