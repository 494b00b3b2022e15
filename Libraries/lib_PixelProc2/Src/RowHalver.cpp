#include "RowHalver.h"

#include <algorithm>

#include "DoThreadedPix.h"
#include "FDebug.h"

namespace FPixelProc2
{
namespace
{
int16_t* RowOf(const FPixmapTemplate<FPixelClass16SMono>& image, int y)
{
    return reinterpret_cast<int16_t*>(image.GetRow(y));
}
} // namespace

RowHalver::RowHalver(const FPixmapTemplate<FPixelClass16SMono>& image, FPixmapTemplate<FPixelClass16SMono>& half)
    : m_Image(image), m_Half(half), m_PreviousRow(kFineBands, -2), m_Sums(kFineBands, 0),
      m_Done(static_cast<std::size_t>(std::max(half.GetRows(), 0)), 0)
{
    if (image.GetCols() < 2 || image.GetRows() < 2 || half.GetCols() != (image.GetCols() + 1) / 2 ||
        half.GetRows() != (image.GetRows() + 1) / 2)
        AssertError(__FILE__, __LINE__, "half is half of an image of at least 2 x 2", 0, 0);
}

int64_t RowHalver::Halve(int r)
{
    const int a = 2 * r;
    const int b = std::min(a + 1, m_Image.GetRows() - 1);
    return Downscale2x2Row(RowOf(m_Image, a), RowOf(m_Image, b), m_Image.GetCols(), RowOf(m_Half, r),
                           m_Half.GetCols());
}

void RowHalver::RowDone(unsigned int band, int y)
{
    // The second row of a pair whose first row the band gave just before,
    // or the image's last row where it has no second.
    if ((y % 2 == 1 && m_PreviousRow[band] == y - 1) || (y % 2 == 0 && y == m_Image.GetRows() - 1))
    {
        m_Sums[band] += Halve(y / 2);
        m_Done[static_cast<std::size_t>(y / 2)] = 1;
    }
    m_PreviousRow[band] = y;
}

FPyramidFirstLevel RowHalver::Finish(int offset)
{
    int64_t sum = 0;
    for (const int64_t s : m_Sums)
        sum += s;
    for (int r = 0; r < m_Half.GetRows(); ++r)
        if (m_Done[static_cast<std::size_t>(r)] == 0)
            sum += Halve(r);
    if (offset != 0)
    {
        // ((a + b + c + d) >> 2) − s is (a − s + b − s + c − s + d − s) >> 2.
        const int cols = m_Half.GetCols();
        for (int r = 0; r < m_Half.GetRows(); ++r)
        {
            int16_t* row = RowOf(m_Half, r);
            for (int x = 0; x < cols; ++x)
                row[x] = static_cast<int16_t>(row[x] - offset);
        }
        sum -= int64_t(offset) * cols * m_Half.GetRows();
    }
    return FPyramidFirstLevel{&m_Half, Downscale2x2Mean(sum, m_Image.GetCols(), m_Half)};
}
} // namespace FPixelProc2
