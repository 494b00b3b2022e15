#include "FIHistogram.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "DoThreadedPix.h"
#include "FException.h"

FIHistogram::FIHistogram()
    : m_pColorCounts(new FColorInt[kLevels]), m_pLumaCounts(new int32_t[kLevels]()), m_uiPixelCount(0)
{
}

FIHistogram::~FIHistogram() = default;

namespace
{
struct BandCounts
{
    std::array<std::int32_t, FIHistogram::kLevels> r{}, g{}, b{}, luma{};
};

struct CountJob
{
    const FPixmapTemplate<FPixelClass32ARGB>* display;
    std::vector<BandCounts>* bands;
    unsigned int threads;
};

void CountRows(const FPixmapTemplate<FPixelClass32ARGB>& display, int first, int last, BandCounts& counts)
{
    const int columns = display.GetCols();
    for (int row = first; row <= last; ++row)
    {
        const FPixelClass32ARGB* pixel = display.GetPixelRow(row);
        for (int column = 0; column < columns; ++column, ++pixel)
        {
            ++counts.r[pixel->R];
            ++counts.g[pixel->G];
            ++counts.b[pixel->B];
            const int luma = static_cast<int>(0.3 * pixel->R + 0.55 * pixel->G + 0.15 * pixel->B + 0.5);
            ++counts.luma[std::min(luma, FIHistogram::kLevels - 1)];
        }
    }
}

void CountBand(FThreadedPixBand* band)
{
    const auto& job = *static_cast<const CountJob*>(band->m_pArg1);
    // The band's index follows from its first row, as the split made it.
    const unsigned int rows = static_cast<unsigned int>(job.display->GetRows());
    const unsigned int index = band->m_uiFirstRow / std::max(rows / job.threads, 1u);
    CountRows(*job.display, static_cast<int>(band->m_uiFirstRow), static_cast<int>(band->m_uiLastRow),
              (*job.bands)[std::min<std::size_t>(index, job.bands->size() - 1)]);
}
} // namespace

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
    if (columns <= 0 || rows <= 0)
        return;
    // A large picture is counted on row bands, each into counts of its own,
    // added up afterwards (a sum does not depend on the order).
    constexpr int kRowsPerBandAtLeast = 64;
    const unsigned int threads =
        rows >= 2 * kRowsPerBandAtLeast
            ? std::min(FPixelProc2::kThreadedPixBands, static_cast<unsigned int>(rows / kRowsPerBandAtLeast))
            : 1u;
    std::vector<BandCounts> bands(FPixelProc2::CountThreadedPixBands(static_cast<unsigned int>(rows), threads));
    bool counted = false;
    if (bands.size() > 1)
    {
        CountJob job{display, &bands, threads};
        try
        {
            // The band threads are kept between pictures: a window shows a
            // new picture's histogram on every change of a slider, and
            // starting the threads each time cost more than the counting.
            static FPixelProc2::FThreadedPixCrew crew;
            crew.Run(&CountBand, &job, nullptr, static_cast<unsigned int>(rows), nullptr, threads);
            counted = true;
        }
        catch (const FException&)
        {
            // No band thread could be started: counted here instead.
            bands.assign(1, BandCounts{});
        }
    }
    if (!counted)
    {
        bands.resize(1);
        CountRows(*display, 0, rows - 1, bands[0]);
    }
    for (const BandCounts& band : bands)
        for (int level = 0; level < kLevels; ++level)
        {
            m_pColorCounts[level].R += band.r[level];
            m_pColorCounts[level].G += band.g[level];
            m_pColorCounts[level].B += band.b[level];
            m_pLumaCounts[level] += band.luma[level];
        }
    m_uiPixelCount = static_cast<unsigned>(columns) * static_cast<unsigned>(rows);
}
