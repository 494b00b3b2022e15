#include "SensorCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "PixelArith.h"
#include "PostPolyFixed.h"

namespace FPixelProc2
{
namespace
{
using Arith::Clamp64;
using Arith::TruncClamp;
using Arith::TruncToInt32;

double& Channel(FColorFloat& c, int i) { return i == 0 ? c.R : (i == 1 ? c.G : c.B); }
double Channel(const FColorFloat& c, int i) { return i == 0 ? c.R : (i == 1 ? c.G : c.B); }
float Channel(const FColorFloat32& c, int i) { return i == 0 ? c.R : (i == 1 ? c.G : c.B); }
int16_t Channel(const FPixelClass48SRGB& p, int i) { return i == 0 ? p.R : (i == 1 ? p.G : p.B); }

// t = row/(rows − 1), 0 for fewer than 2 rows.
double RowFraction(int row, int rows)
{
    return rows > 1 ? static_cast<double>(row) / static_cast<double>(rows - 1) : 0.0;
}

// ----- subsampled average -------------------------------------------------

struct Rgb
{
    uint32_t r, g, b;
};

Rgb Channels(const FPixelClass24RGB& p) { return {p.R, p.G, p.B}; }
Rgb Channels(const FPixelClass48RGB& p) { return {p.R, p.G, p.B}; }
Rgb Channels(const FPixelClass48BGR& p) { return {p.R, p.G, p.B}; }

Rgb Channels(const FPixelClass30RGBL& p)
{
    const uint32_t w = p.W;
    return {((w >> 21) & 0x7F8u) | ((w >> 5) & 7u), ((w >> 13) & 0x7F8u) | ((w >> 2) & 7u),
            ((w >> 5) & 0x7F8u) | ((w << 1) & 6u)};
}

// The four bytes read as one host-order (little-endian) word.
Rgb Channels(const FPixelClass30RGB& p)
{
    uint32_t w;
    std::memcpy(&w, p.Byte, sizeof w);
    return {((w >> 8) & 0x700u) | (w >> 24), ((w >> 3) & 0x7E0u) | ((w >> 19) & 0x1Fu),
            ((w << 3) & 0x7F8u) | ((w >> 13) & 6u)};
}

template <class C>
FColorFloat Average(const FPixmap* pixmap, int step)
{
    const auto* typed = dynamic_cast<const FPixmapTemplate<C>*>(pixmap);
    if (typed == nullptr)
        throw FExceptionPixelProc2("SubsampledAverage: input pixmap ptr is not specified type");
    int start = step / 2;
    if (step < 1)
    {
        step = 1;
        start = 0;
    }
    double sum[3] = {0.0, 0.0, 0.0};
    int64_t count = 0;
    for (int64_t y = start; y < typed->GetRows(); y += step)
    {
        const C* row = typed->GetPixelRow(static_cast<int>(y));
        for (int64_t x = start; x < typed->GetCols(); x += step)
        {
            if constexpr (std::is_same_v<C, FPixelClass48SRGB>)
            {
                sum[0] += row[x].R;
                sum[1] += row[x].G;
                sum[2] += row[x].B;
            }
            else
            {
                const Rgb v = Channels(row[x]);
                sum[0] += v.r;
                sum[1] += v.g;
                sum[2] += v.b;
            }
            ++count;
        }
    }
    if (count == 0)
        return FColorFloat{};
    const double n = static_cast<double>(count);
    return FColorFloat{sum[0] / n, sum[1] / n, sum[2] / n};
}

// ----- row offsets ----------------------------------------------------------

// The trimmed mean of one shield in a row: per channel the values
// (v − p)·A' + v·2048 − edge over the columns, without the largest and the
// smallest, divided by (count − 2)·2048.
FColorFloat ShieldMean(const FPixelClass48SRGB* row, int first, int last, const int64_t filter[3],
                       const int64_t edge[3])
{
    FColorFloat mean;
    const int64_t count = last - first + 1;
    for (int c = 0; c < 3; ++c)
    {
        int64_t sum = 0;
        int64_t largest = std::numeric_limits<int64_t>::min();
        int64_t smallest = std::numeric_limits<int64_t>::max();
        for (int x = first; x <= last; ++x)
        {
            const int64_t v = Channel(row[x], c);
            const int64_t p = Channel(row[x - 1], c);
            const int64_t value = (v - p) * filter[c] + v * 2048 - edge[c];
            sum += value;
            largest = std::max(largest, value);
            smallest = std::min(smallest, value);
        }
        Channel(mean, c) = static_cast<double>(sum - largest - smallest) / (static_cast<double>(count - 2) * 2048.0);
    }
    return mean;
}

bool ShieldValid(const FColorFloat& mean)
{
    return mean.R < 100.0 && mean.G < 100.0 && mean.B < 100.0;
}

double Median3(double a, double b, double c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// ----- row correction -------------------------------------------------------

// The drift of a column never exceeds this (2^26 levels in Q14), so that the
// sums of a pixel stay inside 64 bits whatever the slope.
constexpr int64_t kDriftLimit = int64_t(1) << 40;
// Q22 gains and their growth per column are limited so that the running
// value stays inside 64 bits across any row.
constexpr int64_t kGainQ22Limit = int64_t(1) << 52;
constexpr int64_t kGainGrowthLimit = int64_t(1) << 31;
// The Q14 gain and the corrected value before the gain are limited to the
// 32-bit range, so that their product stays inside 64 bits.
constexpr int64_t kInt32Limit = int64_t(1) << 31;

// The spatial gain along a row: entry k of the table row stands at column
// k·w, w = cols/(count − 1) in single precision, and the Q22 gain grows
// linearly from entry to entry, restarting at each entry's exact value.
class GainRamp
{
public:
    GainRamp(const FColorFloat32* table, unsigned int count, int cols, const FColorFloat& channelGains)
        : m_pTable(table), m_uiCount(count)
    {
        for (int c = 0; c < 3; ++c)
            m_fScale[c] = static_cast<float>(Channel(channelGains, c) * 4194304.0);
        if (m_pTable == nullptr || m_uiCount == 0)
        {
            // No table: unit gain.
            m_pTable = &kUnit;
            m_uiCount = 1;
        }
        if (m_uiCount >= 2)
            m_fStep = static_cast<float>(cols) / static_cast<float>(m_uiCount - 1);
        Restart();
    }

    // Moves to column i (called with 0, 1, 2, ... in order).
    void Advance(int i)
    {
        if (static_cast<float>(i) < m_fNext)
            return;
        while (m_uiK + 2 < m_uiCount && static_cast<float>(i) >= static_cast<float>(m_uiK + 1) * m_fStep)
            ++m_uiK;
        Restart();
    }

    int64_t GainQ14(int c) const { return Clamp64(m_iValue[c] >> 8, -kInt32Limit, kInt32Limit); }

    void Step()
    {
        m_iValue[0] += m_iGrowth[0];
        m_iValue[1] += m_iGrowth[1];
        m_iValue[2] += m_iGrowth[2];
    }

private:
    static constexpr FColorFloat32 kUnit{1.0f, 1.0f, 1.0f};

    void Restart()
    {
        const bool last = m_uiK + 2 > m_uiCount;  // the only entry (count 1)
        for (int c = 0; c < 3; ++c)
        {
            const float t0 = Channel(m_pTable[m_uiK], c);
            m_iValue[c] = TruncClamp(static_cast<double>(t0 * m_fScale[c]), -kGainQ22Limit, kGainQ22Limit);
            m_iGrowth[c] = 0;
            if (!last)
            {
                const float t1 = Channel(m_pTable[m_uiK + 1], c);
                const float growth = (t1 - t0) / m_fStep * m_fScale[c];
                m_iGrowth[c] = TruncClamp(static_cast<double>(growth), -kGainGrowthLimit, kGainGrowthLimit);
            }
        }
        // The last segment runs to the end of the row.
        m_fNext = m_uiK + 2 < m_uiCount ? static_cast<float>(m_uiK + 1) * m_fStep
                                        : std::numeric_limits<float>::infinity();
    }

    const FColorFloat32* m_pTable;
    unsigned int m_uiCount;
    float m_fScale[3] = {};
    float m_fStep = 0.0f;
    float m_fNext = 0.0f;
    unsigned int m_uiK = 0;
    int64_t m_iValue[3] = {};
    int64_t m_iGrowth[3] = {};
};

struct RowCoefficients
{
    int64_t a[3], b[3], c[3], d[3], k[3];
    int64_t driftBase[3];  // the drift at column 0
    int64_t driftStep[3];
    int segmentInterval;
    FPostPolyFixed poly;
};

enum class PolyForm
{
    kNone,
    kDiagonal,
    kFull
};

template <bool kSquare, bool kSegments, PolyForm kPoly>
void CorrectRow(FPixelClass48SRGB* row, int cols, const RowCoefficients& co, GainRamp& gain)
{
    int64_t prev[3] = {row[0].R, row[0].G, row[0].B};
    int64_t drift[3] = {co.driftBase[0], co.driftBase[1], co.driftBase[2]};
    int untilSegment = 0;
    for (int i = 0; i < cols; ++i)
    {
        FPixelClass48SRGB& px = row[i];
        const int64_t v[3] = {px.R, px.G, px.B};
        bool segment = false;
        if constexpr (kSegments)
        {
            segment = untilSegment == 0;
            untilSegment = segment ? co.segmentInterval - 1 : untilSegment - 1;
        }
        gain.Advance(i);
        int64_t y[3];
        for (int c = 0; c < 3; ++c)
        {
            const int64_t d = v[c] - prev[c];
            int64_t x = v[c] * 16384 + co.a[c] * d;
            if constexpr (kSquare)
                x += co.b[c] * ((d * d) >> 14);
            if constexpr (kSegments)
                if (segment)
                    x += co.c[c] * prev[c] + co.d[c];
            const int64_t driftAt = Clamp64(drift[c], -kDriftLimit, kDriftLimit);
            y[c] = Clamp64((x - driftAt - co.k[c]) >> 14, -kPolyInputLimit, kPolyInputLimit);
        }
        if constexpr (kPoly == PolyForm::kDiagonal)
            co.poly.ApplyDiagonal(y[0], y[1], y[2]);
        else if constexpr (kPoly == PolyForm::kFull)
            co.poly.ApplyFull(y[0], y[1], y[2]);
        int64_t z[3];
        for (int c = 0; c < 3; ++c)
        {
            const int64_t corrected = kPoly == PolyForm::kNone ? y[c] : Clamp64(y[c], -kInt32Limit, kInt32Limit);
            z[c] = (corrected * gain.GainQ14(c)) >> 14;
            prev[c] = v[c];
            drift[c] += co.driftStep[c];
        }
        px.R = Arith::StoreClamped(z[0]);
        px.G = Arith::StoreClamped(z[1]);
        px.B = Arith::StoreClamped(z[2]);
        gain.Step();
    }
}

template <bool kSquare, bool kSegments>
void CorrectRowWithPoly(PolyForm form, FPixelClass48SRGB* row, int cols, const RowCoefficients& co, GainRamp& gain)
{
    switch (form)
    {
    case PolyForm::kNone: CorrectRow<kSquare, kSegments, PolyForm::kNone>(row, cols, co, gain); break;
    case PolyForm::kDiagonal: CorrectRow<kSquare, kSegments, PolyForm::kDiagonal>(row, cols, co, gain); break;
    case PolyForm::kFull: CorrectRow<kSquare, kSegments, PolyForm::kFull>(row, cols, co, gain); break;
    }
}
} // namespace

FDriftLine CalculateDarkDriftLine(const FPixmapTemplate<FPixelClass48SRGB>* image, const FRect& area)
{
    if (image == nullptr)
        throw FExceptionPixelProc2("CalculateDrift: input image is NULL");
    if (image->GetBuffer() == nullptr)
        throw FExceptionPixelProc2("CalculateDrift: Input image has NULL buffer");
    if (area.top < 0 || area.top >= image->GetRows() || area.bottom > image->GetRows() || area.left < 0 ||
        area.right > image->GetCols())
        throw FExceptionPixelProc2("Calculate drift: DarkShield out of range");

    FDriftLine line;
    if (area.top >= area.bottom || area.left >= area.right)
        return line;

    int64_t sum[3] = {0, 0, 0};
    for (int y = area.top; y < area.bottom; ++y)
    {
        const FPixelClass48SRGB* row = image->GetPixelRow(y);
        for (int x = area.left; x < area.right; ++x)
        {
            sum[0] += row[x].R;
            sum[1] += row[x].G;
            sum[2] += row[x].B;
        }
    }
    const double n = static_cast<double>(area.bottom - area.top) * static_cast<double>(area.right - area.left);
    const double mean[3] = {static_cast<double>(sum[0]) / n, static_cast<double>(sum[1]) / n,
                            static_cast<double>(sum[2]) / n};

    const int middle = static_cast<int>((static_cast<int64_t>(area.left) + area.right) / 2);
    double moment[3] = {0.0, 0.0, 0.0};
    for (int y = area.top; y < area.bottom; ++y)
    {
        const FPixelClass48SRGB* row = image->GetPixelRow(y);
        for (int x = area.left; x < area.right; ++x)
        {
            const double dx = static_cast<double>(x - middle);
            moment[0] += (row[x].R - mean[0]) * dx;
            moment[1] += (row[x].G - mean[1]) * dx;
            moment[2] += (row[x].B - mean[2]) * dx;
        }
    }
    const double width = static_cast<double>(image->GetCols());
    line.m_Slope = FColorFloat{12.0 * moment[0] / (n * width), 12.0 * moment[1] / (n * width),
                               12.0 * moment[2] / (n * width)};
    line.m_Offset = FColorFloat{mean[0], mean[1], mean[2]};
    return line;
}

FDarkDrift CalculateDarkDrift(const FPixmapTemplate<FPixelClass48SRGB>* image, const FRect& top, const FRect& bottom)
{
    FDarkDrift drift;
    drift.m_Top = CalculateDarkDriftLine(image, top);
    drift.m_Bottom = CalculateDarkDriftLine(image, bottom);
    return drift;
}

FDriftLine GetInterpolatedDriftLine(const FDarkDrift& drift, int row, int rows)
{
    const double t = RowFraction(row, rows);
    const auto mix = [t](const FColorFloat& a, const FColorFloat& b) {
        return FColorFloat{a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
    };
    return FDriftLine{mix(drift.m_Top.m_Slope, drift.m_Bottom.m_Slope),
                      mix(drift.m_Top.m_Offset, drift.m_Bottom.m_Offset)};
}

FColorFloat SubsampledColorAverage(const FPixmap* pixmap, int step)
{
    if (pixmap == nullptr)
        throw FExceptionPixelProc2("SubsampledAverage: input pixmap ptr is not specified type");
    switch (pixmap->GetPixelType())
    {
    case FPixelClass24RGB::Type(): return Average<FPixelClass24RGB>(pixmap, step);
    case FPixelClass30RGBL::Type(): return Average<FPixelClass30RGBL>(pixmap, step);
    case FPixelClass30RGB::Type(): return Average<FPixelClass30RGB>(pixmap, step);
    case FPixelClass48RGB::Type(): return Average<FPixelClass48RGB>(pixmap, step);
    case FPixelClass48SRGB::Type(): return Average<FPixelClass48SRGB>(pixmap, step);
    case FPixelClass48BGR::Type(): return Average<FPixelClass48BGR>(pixmap, step);
    default: throw FExceptionPixelProc2("SubsampledColorAverage: Unknown pixel type");
    }
}

FColorFloat CalculateFlare(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& flareFactor)
{
    const FColorFloat average = SubsampledColorAverage(image, 4);
    return FColorFloat{average.R * flareFactor.R, average.G * flareFactor.G, average.B * flareFactor.B};
}

FColorFloat EstimateRowOffsets(FColorFloat* offsets, const FPixmapTemplate<FPixelClass48SRGB>* image, int rows,
                               int leftFirst, int leftLast, int rightFirst, int rightLast,
                               const FColorFloat& columnFilter, const FDarkDrift& drift, double scale,
                               double timeConstant, const FRect& validRows, bool commonProfile)
{
    if (offsets == nullptr || rows <= 0)
        return FColorFloat{};
    const auto zero = [&] {
        std::fill(offsets, offsets + rows, FColorFloat{});
        return FColorFloat{};
    };
    if (image == nullptr || image->GetBuffer() == nullptr || rows < 4 || rows > image->GetRows())
        return zero();
    const int width = image->GetCols();
    const auto shieldUsable = [width](int first, int last) {
        return first >= 1 && first <= last && last < width && last - first - 1 >= 2;
    };
    if (!shieldUsable(leftFirst, leftLast) || !shieldUsable(rightFirst, rightLast))
        return zero();
    const int top = std::clamp(validRows.top, 0, rows);
    const int bottom = std::clamp(validRows.bottom, 0, rows);
    if (bottom - top < 10 || !(scale > 0.0) || !(timeConstant > 0.0))
        return zero();

    const int64_t filter[3] = {TruncToInt32(columnFilter.R * 2048.0), TruncToInt32(columnFilter.G * 2048.0),
                               TruncToInt32(columnFilter.B * 2048.0)};

    // Steps 1 to 3: the rows of the valid rectangle (the others are filled
    // from them below).
    for (int y = top; y < bottom; ++y)
    {
        const FDriftLine line = GetInterpolatedDriftLine(drift, y, rows);
        int64_t leftEdge[3];
        int64_t rightEdge[3];
        for (int c = 0; c < 3; ++c)
        {
            const int64_t level = TruncToInt32(Channel(line.m_Offset, c) * 2048.0);
            const int64_t half = TruncToInt32(Channel(line.m_Slope, c) * 0.5 * 2048.0);
            leftEdge[c] = level - half;
            rightEdge[c] = level + half;
        }
        const FPixelClass48SRGB* row = image->GetPixelRow(y);
        const FColorFloat left = ShieldMean(row, leftFirst, leftLast, filter, leftEdge);
        const FColorFloat right = ShieldMean(row, rightFirst, rightLast, filter, rightEdge);
        const bool leftValid = ShieldValid(left);
        const bool rightValid = ShieldValid(right);
        if (leftValid && rightValid)
            offsets[y] = FColorFloat{(left.R + 3.0 * right.R) / 4.0, (left.G + 3.0 * right.G) / 4.0,
                                     (left.B + 3.0 * right.B) / 4.0};
        else if (leftValid)
            offsets[y] = left;
        else if (rightValid)
            offsets[y] = right;
        else
            offsets[y] = FColorFloat{};
    }

    // Step 4: rows outside the rectangle repeat rows inside it.
    for (int i = 0; i < top; ++i)
        offsets[i] = offsets[std::min(top + i, bottom - 1)];
    for (int i = 0; bottom + i < rows; ++i)
        offsets[bottom + i] = offsets[std::max(bottom - (rows - bottom) + i, top)];

    // Step 5: median of three, then the two end rows.
    {
        const std::vector<FColorFloat> before(offsets, offsets + rows);
        for (int y = 1; y + 1 < rows; ++y)
            for (int c = 0; c < 3; ++c)
                Channel(offsets[y], c) =
                    Median3(Channel(before[y - 1], c), Channel(before[y], c), Channel(before[y + 1], c));
        for (int c = 0; c < 3; ++c)
        {
            Channel(offsets[rows - 1], c) = (Channel(before[rows - 2], c) + Channel(before[rows - 1], c)) / 2.0;
            Channel(offsets[0], c) = (Channel(offsets[1], c) + Channel(offsets[3], c)) / 2.0;
        }
    }

    // Step 6: a first-order filter forward, then backward around the mean.
    const double k = 1.0 - std::exp(-1.0 / timeConstant);
    FColorFloat state = offsets[0];
    FColorFloat sum;
    for (int y = 0; y < rows; ++y)
        for (int c = 0; c < 3; ++c)
        {
            Channel(state, c) += (Channel(offsets[y], c) - Channel(state, c)) * k;
            Channel(offsets[y], c) = Channel(state, c);
            Channel(sum, c) += Channel(state, c);
        }
    for (int y = rows - 1; y >= 0; --y)
        for (int c = 0; c < 3; ++c)
        {
            const double mean = Channel(sum, c) / rows;
            Channel(state, c) += ((Channel(offsets[y], c) - mean) - Channel(state, c)) * k;
            Channel(offsets[y], c) = scale * Channel(state, c);
        }

    // Step 7: one common profile, scaled per channel by its regression on it.
    if (commonProfile)
    {
        double rm = 0.0, gm = 0.0, bm = 0.0, mm = 0.0;
        for (int y = 0; y < rows; ++y)
        {
            FColorFloat& o = offsets[y];
            const double m = (o.R + 2.0 * o.G + o.B) / 4.0;
            rm += o.R * m;
            gm += o.G * m;
            bm += o.B * m;
            mm += m * m;
            o = FColorFloat{m, m, m};
        }
        if (mm != 0.0)
            for (int y = 0; y < rows; ++y)
                offsets[y] = FColorFloat{offsets[y].R * (rm / mm), offsets[y].G * (gm / mm), offsets[y].B * (bm / mm)};
    }

    return FColorFloat{sum.R / rows * scale, sum.G / rows * scale, sum.B / rows * scale};
}

void GetInterpolatedSpatialGainRow(const F2DTable<FColorFloat32>& table, int row, int rows, FColorFloat32* out)
{
    if (table.m_pData == nullptr || table.m_uiRows == 0 || table.m_uiCols == 0 || out == nullptr)
        return;
    const double t = std::clamp(RowFraction(row, rows), 0.0, 1.0);
    const double x = t * static_cast<double>(table.m_uiRows - 1);
    const unsigned int i0 = static_cast<unsigned int>(std::floor(x));
    const unsigned int i1 = std::min(static_cast<unsigned int>(std::ceil(x)), table.m_uiRows - 1);
    const float f = static_cast<float>(x - static_cast<double>(i0));
    for (unsigned int c = 0; c < table.m_uiCols; ++c)
    {
        const FColorFloat32& a = table.At(i0, c);
        const FColorFloat32& b = table.At(i1, c);
        out[c] = FColorFloat32{a.R + (b.R - a.R) * f, a.G + (b.G - a.G) * f, a.B + (b.B - a.B) * f};
    }
}

void CorrectionProcessRowWithPostPoly(FPixelClass48SRGB* row, int cols, const FColorFloat& columnFilter,
                                      const FColorFloat& columnFilterSquare, const FColorFloat& segmentC,
                                      const FColorFloat& segmentD, int segmentInterval, const FDriftLine& drift,
                                      const FColorFloat& blackOffset, const FPostPolyMatrix& poly,
                                      const FColorFloat32* gainRow, unsigned int gainCount,
                                      const FColorFloat& channelGains)
{
    if (row == nullptr || cols <= 0)
        return;

    RowCoefficients co;
    bool square = false;
    for (int c = 0; c < 3; ++c)
    {
        co.a[c] = TruncToInt32(Channel(columnFilter, c) * 16384.0);
        co.b[c] = TruncToInt32(Channel(columnFilterSquare, c) * 16384.0);
        co.c[c] = TruncToInt32(Channel(segmentC, c) * 16384.0);
        co.d[c] = TruncToInt32(Channel(segmentD, c) * 16384.0);
        co.k[c] = TruncToInt32(Channel(blackOffset, c) * 16384.0);
        co.driftStep[c] = TruncToInt32(Channel(drift.m_Slope, c) / cols * 16384.0);
        co.driftBase[c] = TruncToInt32(Channel(drift.m_Offset, c) * 16384.0) - (cols >> 1) * co.driftStep[c];
        square = square || co.b[c] != 0;
    }
    co.segmentInterval = segmentInterval;
    co.poly = FPostPolyFixed::From(poly);
    const PolyForm form =
        co.poly.IsZero() ? PolyForm::kNone : (co.poly.IsDiagonal() ? PolyForm::kDiagonal : PolyForm::kFull);
    const bool segments = segmentInterval > 1;

    GainRamp gain(gainRow, gainCount, cols, channelGains);
    if (square)
    {
        if (segments)
            CorrectRowWithPoly<true, true>(form, row, cols, co, gain);
        else
            CorrectRowWithPoly<true, false>(form, row, cols, co, gain);
    }
    else
    {
        if (segments)
            CorrectRowWithPoly<false, true>(form, row, cols, co, gain);
        else
            CorrectRowWithPoly<false, false>(form, row, cols, co, gain);
    }
}
} // namespace FPixelProc2
