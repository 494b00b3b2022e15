// Runs a row range function over the rows of a pass on DoThreadedPix bands:
// the pass's own bands for large images, one band on the calling thread for
// small ones, where starting threads would cost more than the work.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include "DoThreadedPix.h"

namespace FPixelProc2
{
// Passes over fewer samples than this run as one band.
inline constexpr std::size_t kMinBandedSamples = std::size_t{1} << 16;

// The thread count of a pass over rows x samplesPerRow samples that runs
// on `bands` bands when it is large enough.
inline unsigned int RowBandThreads(int rows, std::size_t samplesPerRow, unsigned int bands = kThreadedPixBands)
{
    return static_cast<std::size_t>(std::max(rows, 0)) * samplesPerRow >= kMinBandedSamples ? bands : 1u;
}

// Calls rowRange(band, firstRow, lastRow) (rows inclusive, band from 0 to
// at most threads − 1, each band's own) once per band of `rows` rows on
// `threads` threads; returns when every band has finished and passes on
// the first exception of a band. `rows` of 0 or less calls nothing.
template <class RowRange>
void RunRowBandsOn(int rows, unsigned int threads, RowRange& rowRange)
{
    if (rows <= 0)
        return;
    struct Context
    {
        RowRange* rowRange;
        unsigned int rows;
        unsigned int threads;
    };
    Context context{std::addressof(rowRange), static_cast<unsigned int>(rows), threads};
    FThreadedPixFunction band = [](FThreadedPixBand* b) {
        const Context& c = *static_cast<const Context*>(b->m_pArg1);
        const unsigned int index = GetThreadedPixBandOf(c.rows, c.threads, b->m_uiFirstRow);
        (*c.rowRange)(index, static_cast<int>(b->m_uiFirstRow), static_cast<int>(b->m_uiLastRow));
    };
    DoThreadedPix(band, &context, nullptr, static_cast<unsigned int>(rows), nullptr, threads);
}

// The same with the thread count of RowBandThreads: `bands` is
// kFineBands for a pass whose rows are made each on its own.
template <class RowRange>
void RunRowBands(int rows, std::size_t samplesPerRow, RowRange& rowRange, unsigned int bands = kThreadedPixBands)
{
    RunRowBandsOn(rows, RowBandThreads(rows, samplesPerRow, bands), rowRange);
}

// Calls body(firstRow, lastRow) once per band of `rows` rows cut into
// `bands` bands, and returns when every band has finished.
template <class Body>
void RunRowBandsIn(unsigned int rows, unsigned int bands, const Body& body)
{
    auto rowRange = [&body](unsigned int, int first, int last) {
        body(static_cast<unsigned int>(first), static_cast<unsigned int>(last));
    };
    RunRowBandsOn(static_cast<int>(rows), bands, rowRange);
}

// On all bands whatever the image size.
template <class Body>
void RunRowBands(unsigned int rows, const Body& body)
{
    RunRowBandsIn(rows, kThreadedPixBands, body);
}

// The same on fine bands, for bodies that make each row on its own.
template <class Body>
void RunFineRowBands(unsigned int rows, const Body& body)
{
    RunRowBandsIn(rows, kFineBands, body);
}
} // namespace FPixelProc2
