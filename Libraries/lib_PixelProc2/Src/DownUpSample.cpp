#include "DownUpSample.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DoThreadedPix.h"
#include "FRowEnlarger.h"
#include "PixmapChecks.h"
#include "RowBands.h"

namespace FPixelProc2
{
namespace
{
using RGBImage = FPixmapTemplate<FPixelClassFlt32RGB>;
using WorkImage = FPixmapTemplate<FPixelClass48SRGB>;

// The reduction taps, from the centre pair outwards. The four-digit taps of
// the reduction by 4 are used in their single-precision forms: a product of
// two floats is exact in double, so multiplying in float gives the same
// value as multiplying in double and narrowing.
template <int F>
struct ReduceTaps;
template <>
struct ReduceTaps<2>
{
    static constexpr float kTap[2] = {0.375f, 0.125f};
};
template <>
struct ReduceTaps<4>
{
    static constexpr float kTap[4] = {0.2188f, 0.1563f, 0.0938f, 0.0313f};
};

// One reduced value from F pairs of samples: pair k holds the samples k
// before and k after the centre of the output pixel. `at(i)` reads sample i,
// already clamped. Terms in order from the centre, summed in float.
template <int F, class At>
inline float ReduceAt(int j, At&& at)
{
    const int centre = F * j + F / 2;
    float sum = ReduceTaps<F>::kTap[0] * (at(centre - 1) + at(centre));
    for (int k = 1; k < F; ++k)
        sum = sum + ReduceTaps<F>::kTap[k] * (at(centre - 1 - k) + at(centre + k));
    return sum;
}

// Filters a line of `covered` = F·n float pixels (three channels each) into
// n pixels. Indices outside 0 .. covered − 1 read the nearest end.
template <int F>
void ReduceLine(const float* in, int covered, float* out, int n)
{
    for (int j = 0; j < n; ++j)
    {
        const int centre = F * j + F / 2;
        const bool interior = centre - F >= 0 && centre + F - 1 < covered;
        for (int c = 0; c < 3; ++c)
        {
            float v;
            if (interior)
                v = ReduceAt<F>(j, [&](int i) { return in[3 * i + c]; });
            else
                v = ReduceAt<F>(j, [&](int i) { return in[3 * std::clamp(i, 0, covered - 1) + c]; });
            out[3 * j + c] = v;
        }
    }
}

// The rows of a reduction band: each source row that the band needs is
// filtered horizontally once into a ring of 2F rows (the 2F consecutive
// rows around an output row never share a slot), and the output rows are
// combined from the ring with the same taps.
template <int F>
struct ReduceJob
{
    RGBImage* dst;
    const WorkImage* src;
};

template <int F>
void ReduceBand(FThreadedPixBand* band)
{
    const auto& job = *static_cast<const ReduceJob<F>*>(band->m_pArg1);
    const int n = job.dst->GetCols();
    const int covered = F * n;
    const int coveredRows = F * job.dst->GetRows();
    const std::size_t rowFloats = 3 * static_cast<std::size_t>(n);

    std::vector<float> converted(3 * static_cast<std::size_t>(covered));
    std::vector<float> ring(2 * F * rowFloats);
    int held[2 * F];
    std::fill(held, held + 2 * F, -1);

    const auto filtered = [&](int row) -> const float* {
        row = std::clamp(row, 0, coveredRows - 1);
        const int slot = row % (2 * F);
        float* out = ring.data() + slot * rowFloats;
        if (held[slot] != row)
        {
            const FPixelClass48SRGB* in = job.src->GetPixelRow(row);
            float* c = converted.data();
            for (int x = 0; x < covered; ++x)
            {
                c[3 * x] = in[x].R;
                c[3 * x + 1] = in[x].G;
                c[3 * x + 2] = in[x].B;
            }
            ReduceLine<F>(c, covered, out, n);
            held[slot] = row;
        }
        return out;
    };

    for (unsigned int j = band->m_uiFirstRow; j <= band->m_uiLastRow; ++j)
    {
        const int centre = F * static_cast<int>(j) + F / 2;
        const float* lo[F];
        const float* hi[F];
        for (int k = 0; k < F; ++k)
        {
            lo[k] = filtered(centre - 1 - k);
            hi[k] = filtered(centre + k);
        }
        float* out = reinterpret_cast<float*>(job.dst->GetPixelRow(static_cast<int>(j)));
        for (std::size_t i = 0; i < rowFloats; ++i)
        {
            float sum = ReduceTaps<F>::kTap[0] * (lo[0][i] + hi[0][i]);
            for (int k = 1; k < F; ++k)
                sum = sum + ReduceTaps<F>::kTap[k] * (lo[k][i] + hi[k][i]);
            out[i] = sum;
        }
    }
}

template <int F>
void Reduce(RGBImage* dst, const WorkImage* src, const char* name)
{
    CheckPixmap(dst, name);
    CheckPixmap(src, name);
    if (dst->GetCols() != src->GetCols() / F || dst->GetRows() != src->GetRows() / F)
        RefuseInput(name, "the destination is not the reduced size of the source.");
    if (IsEmpty(dst))
        return;
    // The ring only spares filtering a source row twice: every output row
    // is the same however the rows are cut, so the pass takes fine bands.
    ReduceJob<F> job{dst, src};
    DoThreadedPix(&ReduceBand<F>, &job, nullptr, static_cast<unsigned int>(dst->GetRows()), nullptr, kFineBands);
}

void Enlarge(RGBImage* dst, const RGBImage* src, int factor, const char* name)
{
    CheckPixmap(dst, name);
    CheckPixmap(src, name);
    if (IsEmpty(dst))
        return;
    if (IsEmpty(src))
        RefuseInput(name, "the source is empty.");
    RunFineRowBands(static_cast<unsigned int>(dst->GetRows()), [&](unsigned int first, unsigned int last) {
        FRowEnlarger rows(src, factor, dst->GetCols());
        for (unsigned int p = first; p <= last; ++p)
            rows.Row(static_cast<int>(p), dst->GetPixelRow(static_cast<int>(p)));
    });
}
} // namespace

void CopyImage(RGBImage* dst, const WorkImage* src)
{
    CheckPixmap(dst, "CopyImage");
    CheckPixmap(src, "CopyImage");
    if (!SameSize(dst, src))
        RefuseInput("CopyImage", "the images differ in size.");
    for (int y = 0; y < src->GetRows(); ++y)
    {
        const FPixelClass48SRGB* in = src->GetPixelRow(y);
        FPixelClassFlt32RGB* out = dst->GetPixelRow(y);
        for (int x = 0; x < src->GetCols(); ++x)
            out[x] = FPixelClassFlt32RGB{float(in[x].R), float(in[x].G), float(in[x].B)};
    }
}

void DownSample2(RGBImage* dst, const WorkImage* src)
{
    Reduce<2>(dst, src, "DownSample2");
}

void DownSample4(RGBImage* dst, const WorkImage* src)
{
    Reduce<4>(dst, src, "DownSample4");
}

void UpSample2(RGBImage* dst, const RGBImage* src)
{
    Enlarge(dst, src, 2, "UpSample2");
}

void UpSample4(RGBImage* dst, const RGBImage* src)
{
    Enlarge(dst, src, 4, "UpSample4");
}
} // namespace FPixelProc2
