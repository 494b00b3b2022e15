// A two-dimensional table that borrows its entries, row-major: entry (row r,
// column c) is at r·columns + c. Tables over calibration data point into the
// calibration buffer, which must outlive them.
#pragma once

#include <cstddef>

namespace FPixelProc2
{
template <class T>
struct F2DTable
{
    const T* m_pData = nullptr;
    unsigned int m_uiCols = 0;
    unsigned int m_uiRows = 0;

    const T& At(unsigned int row, unsigned int col) const
    {
        return m_pData[static_cast<std::size_t>(row) * m_uiCols + col];
    }
};
} // namespace FPixelProc2
