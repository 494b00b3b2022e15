/*
 * Keeps copies of the image rows on both sides of each boundary between thread bands, as they were
 * at construction. The constructor collects the row numbers in ascending order and copies their
 * pixels back to back; Find relies on that order for its binary search and returns null for a row
 * that was not kept.
 */
#include "FDespeckleSeams.h"

#include <algorithm>
#include <cstring>

#include "DoThreadedPix.h"

namespace FPixelProc2
{
FDespeckleSeams::FDespeckleSeams(const FPixmapTemplate<FPixelClass48SRGB>& image, unsigned int threads)
    : m_iCols(std::max(image.GetCols(), 0))
{
    const unsigned int rows = static_cast<unsigned int>(std::max(image.GetRows(), 0));
    const unsigned int bands = CountThreadedPixBands(rows, threads);
    // Band 0 has no seam above it. Bands of one row share rows between seams: starts at 1 and 2
    // give the pairs 0, 1 and 1, 2, and the check against the last entry keeps row 1 once.
    for (unsigned int band = 1; band < bands; ++band)
    {
        unsigned int first = 0;
        unsigned int last = 0;
        GetThreadedPixBandRows(rows, threads, band, first, last);
        // The last row of the band above and the first row of this band.
        for (const unsigned int row : {first - 1, first})
            if (m_Rows.empty() || m_Rows.back() != static_cast<int>(row))
                m_Rows.push_back(static_cast<int>(row));
    }
    m_Pixels.resize(m_Rows.size() * static_cast<std::size_t>(m_iCols));
    for (std::size_t i = 0; i < m_Rows.size(); ++i)
        std::memcpy(m_Pixels.data() + i * m_iCols, image.GetPixelRow(m_Rows[i]),
                    static_cast<std::size_t>(m_iCols) * sizeof(FPixelClass48SRGB));
}

const FPixelClass48SRGB* FDespeckleSeams::Find(int row) const
{
    const auto it = std::lower_bound(m_Rows.begin(), m_Rows.end(), row);
    if (it == m_Rows.end() || *it != row)
        return nullptr;
    return m_Pixels.data() + static_cast<std::size_t>(it - m_Rows.begin()) * m_iCols;
}
} // namespace FPixelProc2
