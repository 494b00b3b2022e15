#include "FIHistogram.h"

#include <algorithm>

FIHistogram::FIHistogram()
    : m_pColorCounts(new FColorInt[kLevels]), m_pLumaCounts(new int32_t[kLevels]()), m_uiPixelCount(0)
{
}

FIHistogram::~FIHistogram() = default;

void FIHistogram::SetData(const FPixmap* pixmap)
{
    std::fill_n(m_pColorCounts.get(), kLevels, FColorInt{});
    std::fill_n(m_pLumaCounts.get(), kLevels, 0);
    m_uiPixelCount = 0;
    // Reading another layout as four bytes per pixel would run past its rows.
    if (pixmap == nullptr || pixmap->GetPixelType() != FPixelClass32ARGB::Type())
        return;

    const auto* display = static_cast<const FPixmapTemplate<FPixelClass32ARGB>*>(pixmap);
    const int columns = display->GetCols();
    const int rows = display->GetRows();
    for (int row = 0; row < rows; ++row)
    {
        const FPixelClass32ARGB* pixel = display->GetPixelRow(row);
        for (int column = 0; column < columns; ++column, ++pixel)
        {
            ++m_pColorCounts[pixel->R].R;
            ++m_pColorCounts[pixel->G].G;
            ++m_pColorCounts[pixel->B].B;
            const int luma = static_cast<int>(0.3 * pixel->R + 0.55 * pixel->G + 0.15 * pixel->B + 0.5);
            ++m_pLumaCounts[std::min(luma, kLevels - 1)];
        }
    }
    if (columns > 0 && rows > 0)
        m_uiPixelCount = static_cast<unsigned>(columns) * static_cast<unsigned>(rows);
}
