// The mean of a 16-bit mono image as the local-tone code takes it (the mean
// of the row means, each row mean and the final mean truncated toward zero)
// and its extremes, gathered row by row by a banded pass, so that a pass
// that writes an image also yields its mean without reading it again.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "DoThreadedPix.h"

namespace FPixelProc2
{
// Sum, minimum and maximum of n samples (n > 0).
inline void RowSumAndExtremes(const int16_t* row, int n, int64_t& sum, int& lo, int& hi)
{
    int16_t rowLo = row[0];
    int16_t rowHi = row[0];
    sum = 0;
    // Runs of 32768 samples keep the partial sums within 32 bits.
    for (int x0 = 0; x0 < n; x0 += 32768)
    {
        const int x1 = std::min(n, x0 + 32768);
        int32_t part = 0;
        for (int x = x0; x < x1; ++x)
        {
            part += row[x];
            rowLo = std::min(rowLo, row[x]);
            rowHi = std::max(rowHi, row[x]);
        }
        sum += part;
    }
    lo = rowLo;
    hi = rowHi;
}

class FImageMeanParts
{
public:
    FImageMeanParts(int cols, int rows) : m_iCols(cols), m_RowSums(static_cast<std::size_t>(std::max(rows, 0)), 0)
    {
        m_Lo.fill(2000000000);
        m_Hi.fill(-2000000000);
    }

    // Row y, written by band `band` (each band keeps its own extremes).
    void AddRow(unsigned int band, int y, const int16_t* row)
    {
        int64_t sum = 0;
        int lo = 0;
        int hi = 0;
        RowSumAndExtremes(row, m_iCols, sum, lo, hi);
        m_RowSums[static_cast<std::size_t>(y)] = sum;
        m_Lo[band] = std::min(m_Lo[band], lo);
        m_Hi[band] = std::max(m_Hi[band], hi);
    }

    // The mean; iMin and iMax receive the extremes (2000000000 and
    // −2000000000 when no row was added).
    int Mean(int& iMin, int& iMax) const
    {
        iMin = *std::min_element(m_Lo.begin(), m_Lo.end());
        iMax = *std::max_element(m_Hi.begin(), m_Hi.end());
        return MeanLess(0);
    }

    // The mean of the image with every sample less `offset`, as Mean takes
    // it (each row mean truncated from the row's exact sum), without the
    // image of the differences being written.
    int MeanLess(int offset) const
    {
        int64_t total = 0;
        const int64_t rowOffset = int64_t(m_iCols) * offset;
        for (int64_t sum : m_RowSums)
            total += (sum - rowOffset) / m_iCols;
        return m_RowSums.empty() ? 0 : static_cast<int>(total / static_cast<int64_t>(m_RowSums.size()));
    }

private:
    int m_iCols;
    std::vector<int64_t> m_RowSums;
    std::array<int, kFineBands> m_Lo;
    std::array<int, kFineBands> m_Hi;
};
} // namespace FPixelProc2
