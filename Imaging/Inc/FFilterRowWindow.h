// The input rows that a neighbourhood filter's reader needs around each
// output row, each read once while a band's rows go by: a ring of 2r + 1
// prepared rows over the output columns inside the input's extent. Rows and
// columns beyond the extent are those of its edge (edges clamped).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "FFilterRowImage.h"

class FFilterRowWindow
{
public:
    // Makes a slot from an input row: `padded` holds the row's pixels for
    // the window's columns with `radius` more on each side (linear RGBA
    // floats, premultiplied, edges repeated); the slot has `slotFloats`
    // floats per column.
    using Prepare = std::function<void(const float* padded, float* slot)>;

    // Output columns `count` from `x` of a filter over `input` whose extent
    // it keeps.
    FFilterRowWindow(const FFilterImage& input, long x, int count, int radius, int slotFloats, Prepare prepare);

    // Whether no output column lies inside the extent.
    bool Empty() const { return m_iColumns <= 0; }
    // The output columns inside the extent: from Offset() (counted from x)
    // on, Columns() of them.
    int Offset() const { return m_iOffset; }
    int Columns() const { return m_iColumns; }
    int Radius() const { return m_iRadius; }
    // Whether the y-up row `y` lies inside the extent.
    bool HasRow(long y) const { return y >= m_lBottom && y < m_lTop; }

    // The normalised weights of a Gaussian of standard deviation `sigma`
    // (above 0) for the offsets −r .. r, r = ceil(3 sigma).
    static std::vector<float> GaussianWeights(double sigma);

    // The slot of row `y` (clamped to the extent's rows), prepared on first
    // use. The 2r + 1 slots of rows y − r .. y + r are valid at once.
    const float* Slot(long y);

private:
    int m_iRadius;
    int m_iSlotFloats;
    Prepare m_Prepare;
    long m_lLeft = 0;    // the extent's columns
    long m_lRight = 0;   // exclusive
    long m_lBottom = 0;  // the extent's rows
    long m_lTop = 0;     // exclusive
    long m_lFirst = 0;  // the first output column inside the extent
    int m_iOffset = 0;
    int m_iColumns = 0;
    long m_lInputFirst = 0;  // the first column read from the input
    std::unique_ptr<FFilterRowImage::Reader> m_pInput;
    std::vector<float> m_Padded;
    std::vector<float> m_Slots;
    std::vector<long> m_Tags;
};
