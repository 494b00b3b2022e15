#include "SensorCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "PixelArith.h"
#include "PixelLanes.h"
#include "PixelSimd.h"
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
// k·w, w = cols/(count − 1) in single precision. Segment k runs from the
// first column at or after entry k's position (column 0 for the first) to
// the start of the next segment (the end of the row for the last one); in
// it the Q22 gain starts at entry k's exact value and grows by a constant
// step per column toward entry k + 1. Segments of no column are skipped.
class GainSegments
{
public:
    GainSegments(const FColorFloat32* table, unsigned int count, int cols, const FColorFloat& channelGains)
        : m_pTable(table), m_uiCount(count), m_iCols(cols)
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
    }

    unsigned int Count() const { return m_uiCount >= 2 ? m_uiCount - 1 : 1; }

    // The first column of segment k, and the one after its last.
    int First(unsigned int k) const { return k == 0 ? 0 : Position(k); }
    int End(unsigned int k) const { return k + 1 >= Count() ? m_iCols : std::max(Position(k + 1), First(k)); }

    // The Q22 gain at the first column of segment k and its growth per column.
    void Start(unsigned int k, int64_t value[3], int64_t growth[3]) const
    {
        for (int c = 0; c < 3; ++c)
        {
            const float t0 = Channel(m_pTable[k], c);
            value[c] = TruncClamp(static_cast<double>(t0 * m_fScale[c]), -kGainQ22Limit, kGainQ22Limit);
            growth[c] = 0;
            if (m_uiCount >= 2)
            {
                const float t1 = Channel(m_pTable[k + 1], c);
                const float step = (t1 - t0) / m_fStep * m_fScale[c];
                growth[c] = TruncClamp(static_cast<double>(step), -kGainGrowthLimit, kGainGrowthLimit);
            }
        }
    }

private:
    static constexpr FColorFloat32 kUnit{1.0f, 1.0f, 1.0f};

    // The first column i with float(i) >= float(k)·w, within 0 .. cols.
    int Position(unsigned int k) const
    {
        const float position = static_cast<float>(k) * m_fStep;
        return static_cast<int>(TruncClamp(std::ceil(static_cast<double>(position)), 0, m_iCols));
    }

    const FColorFloat32* m_pTable;
    unsigned int m_uiCount;
    int m_iCols;
    float m_fScale[3] = {};
    float m_fStep = 0.0f;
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

// What runs from column to column.
struct RowState
{
    int64_t prev[3];   // the left neighbour's value before the pass
    int64_t drift[3];  // the drift at the current column
    int untilSegment;  // columns until the next segment boundary
};

// Columns first .. end − 1 of one gain segment. With kChecked every
// intermediate is limited so that nothing overflows; without, the caller
// has shown that the limits cannot be reached on this span, and the result
// is the same.
template <bool kSquare, bool kSegments, PolyForm kPoly, bool kChecked>
void CorrectSpan(FPixelClass48SRGB* row, int first, int end, const RowCoefficients& co, RowState& state,
                 int64_t value[3], const int64_t growth[3])
{
    int64_t prev[3] = {state.prev[0], state.prev[1], state.prev[2]};
    int64_t drift[3] = {state.drift[0], state.drift[1], state.drift[2]};
    int64_t gain[3] = {value[0], value[1], value[2]};
    int untilSegment = state.untilSegment;
    for (int i = first; i < end; ++i)
    {
        FPixelClass48SRGB& px = row[i];
        const int64_t v[3] = {px.R, px.G, px.B};
        bool segment = false;
        if constexpr (kSegments)
        {
            segment = untilSegment == 0;
            untilSegment = segment ? co.segmentInterval - 1 : untilSegment - 1;
        }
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
            if constexpr (kChecked)
                y[c] = Clamp64((x - Clamp64(drift[c], -kDriftLimit, kDriftLimit) - co.k[c]) >> 14, -kPolyInputLimit,
                               kPolyInputLimit);
            else
                y[c] = (x - drift[c] - co.k[c]) >> 14;
        }
        if constexpr (kPoly == PolyForm::kDiagonal)
            co.poly.ApplyDiagonal(y[0], y[1], y[2]);
        else if constexpr (kPoly == PolyForm::kFull)
            co.poly.ApplyFull(y[0], y[1], y[2]);
        int64_t z[3];
        for (int c = 0; c < 3; ++c)
        {
            if constexpr (kChecked)
                z[c] = (Clamp64(y[c], -kInt32Limit, kInt32Limit) * Clamp64(gain[c] >> 8, -kInt32Limit, kInt32Limit)) >>
                       14;
            else
                z[c] = (y[c] * (gain[c] >> 8)) >> 14;
            prev[c] = v[c];
            drift[c] += co.driftStep[c];
            gain[c] += growth[c];
        }
        px.R = Arith::StoreClamped(z[0]);
        px.G = Arith::StoreClamped(z[1]);
        px.B = Arith::StoreClamped(z[2]);
    }
    for (int c = 0; c < 3; ++c)
    {
        state.prev[c] = prev[c];
        state.drift[c] = drift[c];
        value[c] = gain[c];
    }
    state.untilSegment = untilSegment;
}

int64_t Abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

// True when, for every pixel of the row, the drift stays within its limit
// and the corrected value within the polynomial's input limit and, after the
// polynomial, within 32 bits: then only the gain needs checking, per span.
bool RowWithinLimits(const RowCoefficients& co, int cols, bool square, bool segments)
{
    for (int c = 0; c < 3; ++c)
    {
        const int64_t drift0 = co.driftBase[c];
        const int64_t driftEnd = co.driftBase[c] + static_cast<int64_t>(cols - 1) * co.driftStep[c];
        if (Abs64(drift0) > kDriftLimit || Abs64(driftEnd) > kDriftLimit)
            return false;
        // |v| ≤ 2^15, |v − p| ≤ 65535, ((v − p)²) >> 14 < 2^18.
        int64_t x = (int64_t(1) << 29) + Abs64(co.a[c]) * 65535;
        if (square)
            x += Abs64(co.b[c]) << 18;
        if (segments)
            x += (Abs64(co.c[c]) << 15) + Abs64(co.d[c]);
        const int64_t offset = std::max(Abs64(drift0), Abs64(driftEnd)) + Abs64(co.k[c]);
        if (x + offset >= (int64_t(1) << 32))  // |y| would reach 2^18
            return false;
        // With |y| < 2^18 every term is below 2^26: the correction stays
        // below Σ|P'|·2^12.
        int64_t poly = 0;
        for (int t = 0; t < FPostPolyMatrix::kTermCount; ++t)
            poly += Abs64(co.poly.m_iCoef[c][t]);
        if ((int64_t(1) << 18) + (poly << 12) + 1 >= kInt32Limit)
            return false;
    }
    return true;
}

// True when the gain of a span of `length` columns stays within 32 bits.
bool GainWithinLimits(const int64_t value[3], const int64_t growth[3], int length)
{
    constexpr int64_t limit = kInt32Limit << 8;
    for (int c = 0; c < 3; ++c)
    {
        const int64_t last = value[c] + static_cast<int64_t>(length > 0 ? length - 1 : 0) * growth[c];
        if (Abs64(value[c]) >= limit || Abs64(last) >= limit)
            return false;
    }
    return true;
}

template <bool kSquare, bool kSegments, PolyForm kPoly>
void CorrectRow(FPixelClass48SRGB* row, int cols, const RowCoefficients& co, const GainSegments& gains,
                bool rowWithinLimits)
{
    RowState state{{row[0].R, row[0].G, row[0].B},
                   {co.driftBase[0], co.driftBase[1], co.driftBase[2]},
                   0};
    for (unsigned int k = 0; k < gains.Count(); ++k)
    {
        const int first = gains.First(k);
        const int end = gains.End(k);
        if (first >= end)
            continue;
        int64_t value[3];
        int64_t growth[3];
        gains.Start(k, value, growth);
        if (rowWithinLimits && GainWithinLimits(value, growth, end - first))
            CorrectSpan<kSquare, kSegments, kPoly, false>(row, first, end, co, state, value, growth);
        else
            CorrectSpan<kSquare, kSegments, kPoly, true>(row, first, end, co, state, value, growth);
    }
}

// ----- row correction, AVX2 form ------------------------------------------
//
// The same arithmetic on one channel at a time, in 32-bit lanes, for rows
// whose coefficients keep every intermediate within 32 bits (RowFitsLanes):
//   y = v + ((A'·d + B'·((d·d) >> 14) − drift − K') >> 14)
// equals (v·16384 + ... − K') >> 14 because v·16384 is a multiple of 2^14;
// and with the Q14 gain g = gh·4096 + gl (0 ≤ gl < 4096),
//   (y·g) >> 14 = (y·gh + ((y·gl) >> 12)) >> 2.

// The bound of the 32-bit lanes: |A'·d + B'·dd + C'·p + D' − drift − K'|
// stays below it, so |y| < 2^17; with Σ|P'| < 256 per channel the
// polynomial adds less than 2^17.
constexpr int64_t kLaneLimit = int64_t(1) << 30;

#if LV_PIXEL_AVX2
// v[−1] is the left neighbour of column 0 (its own value).
LV_TARGET_AVX2 void ColumnLanes(const int32_t* v, int32_t* y, int cols, int32_t a, int32_t offset, int32_t step)
{
    for (int i = 0; i < cols; ++i)
    {
        const int32_t d = v[i] - v[i - 1];
        y[i] = v[i] + ((a * d - (offset + i * step)) >> 14);
    }
}

LV_TARGET_AVX2 void ColumnLanesSquare(const int32_t* v, int32_t* y, int cols, int32_t a, int32_t b, int32_t offset,
                                      int32_t step)
{
    for (int i = 0; i < cols; ++i)
    {
        const int32_t d = v[i] - v[i - 1];
        const int32_t square = static_cast<int32_t>((static_cast<uint32_t>(d) * static_cast<uint32_t>(d)) >> 14);
        y[i] = v[i] + ((a * d + b * square - (offset + i * step)) >> 14);
    }
}

// (a·b) >> 14 for |a| < 2^17 and |b| < 2^20 in 32-bit lanes: with
// b = bh·128 + bl (0 ≤ bl < 128), a·b = 128·(a·bh) + a·bl, and
// (a·b) >> 14 = ((a·bh) + ((a·bl) >> 7)) >> 7.
// With segment terms: at the columns whose mask is −1, C'·p + D' joins the
// sum (B' may be 0).
LV_TARGET_AVX2 void ColumnLanesSegments(const int32_t* v, int32_t* y, int cols, int32_t a, int32_t b, int32_t c,
                                        int32_t d, int32_t offset, int32_t step, const int32_t* segmentMask)
{
    for (int i = 0; i < cols; ++i)
    {
        const int32_t p = v[i - 1];
        const int32_t diff = v[i] - p;
        const int32_t square = static_cast<int32_t>((static_cast<uint32_t>(diff) * static_cast<uint32_t>(diff)) >> 14);
        const int32_t segment = (c * p + d) & segmentMask[i];
        y[i] = v[i] + ((a * diff + b * square + segment - (offset + i * step)) >> 14);
    }
}

LV_TARGET_AVX2 inline __attribute__((always_inline)) int32_t MulShift14(int32_t a, int32_t b)
{
    return (a * (b >> 7) + ((a * (b & 127)) >> 7)) >> 7;
}

// The polynomial on lanes with |y| < 2^17 (terms below 2^23) and
// Σ|P'| < 256 per channel, so that each channel's sum stays within 32 bits.
LV_TARGET_AVX2 void PolyDiagonalLanes(int32_t* y, int cols, int32_t squareCoef, int32_t cubeCoef)
{
    for (int i = 0; i < cols; ++i)
    {
        const int32_t v = y[i];
        const int32_t square = MulShift14(v, v);
        const int32_t cube = MulShift14(v, square);
        y[i] = v + ((squareCoef * square + cubeCoef * cube) >> 14);
    }
}

LV_TARGET_AVX2 void PolyFullLanes(int32_t* yr, int32_t* yg, int32_t* yb, int cols, const int32_t (&k)[3][9])
{
    for (int i = 0; i < cols; ++i)
    {
        const int32_t r = yr[i], g = yg[i], b = yb[i];
        const int32_t rr = MulShift14(r, r), gg = MulShift14(g, g), bb = MulShift14(b, b);
        const int32_t rg = MulShift14(r, g), rb = MulShift14(r, b), gb = MulShift14(g, b);
        const int32_t rrr = MulShift14(r, rr), ggg = MulShift14(g, gg), bbb = MulShift14(b, bb);
        yr[i] = r + ((k[0][0] * rr + k[0][1] * gg + k[0][2] * bb + k[0][3] * rg + k[0][4] * rb + k[0][5] * gb +
                      k[0][6] * rrr + k[0][7] * ggg + k[0][8] * bbb) >>
                     14);
        yg[i] = g + ((k[1][0] * rr + k[1][1] * gg + k[1][2] * bb + k[1][3] * rg + k[1][4] * rb + k[1][5] * gb +
                      k[1][6] * rrr + k[1][7] * ggg + k[1][8] * bbb) >>
                     14);
        yb[i] = b + ((k[2][0] * rr + k[2][1] * gg + k[2][2] * bb + k[2][3] * rg + k[2][4] * rb + k[2][5] * gb +
                      k[2][6] * rrr + k[2][7] * ggg + k[2][8] * bbb) >>
                     14);
    }
}

// Q22 gains start + j·growth within ±2^30.
LV_TARGET_AVX2 void GainLanes(const int32_t* y, int16_t* out, int count, int32_t start, int32_t growth)
{
    for (int j = 0; j < count; ++j)
    {
        const int32_t g = (start + j * growth) >> 8;
        const int32_t z = (y[j] * (g >> 12) + ((y[j] * (g & 4095)) >> 12)) >> 2;
        out[j] = static_cast<int16_t>(z < -32768 ? -32768 : (z > 32000 ? 32000 : z));
    }
}

// True when the 32-bit lanes hold every intermediate of the row.
bool RowFitsLanes(const RowCoefficients& co, int cols, bool square, bool segments, PolyForm form)
{
    for (int c = 0; c < 3; ++c)
    {
        const int64_t drift0 = co.driftBase[c];
        const int64_t driftEnd = co.driftBase[c] + static_cast<int64_t>(cols - 1) * co.driftStep[c];
        int64_t sum = Abs64(co.a[c]) * 65535 + std::max(Abs64(drift0), Abs64(driftEnd)) + Abs64(co.k[c]);
        if (square)
            sum += Abs64(co.b[c]) * 262143;
        if (segments)
            sum += Abs64(co.c[c]) * 32768 + Abs64(co.d[c]);
        if (sum >= kLaneLimit || Abs64(drift0 + co.k[c]) >= kLaneLimit)
            return false;
        if (form != PolyForm::kNone)
        {
            // With |y| < 2^17 every term is below 2^23.
            int64_t poly = 0;
            for (int t = 0; t < FPostPolyMatrix::kTermCount; ++t)
                poly += Abs64(co.poly.m_iCoef[c][t]);
            if (poly >= 256)
                return false;
        }
    }
    return true;
}

// Columns per piece of a row in lanes: the lanes of a piece stay in the
// first-level cache.
constexpr int kLanePiece = 512;

struct LaneBuffers
{
    std::vector<int32_t> values;  // 3 channels of 1 + kLanePiece: the left neighbour first
    std::vector<int32_t> corrected;
    std::vector<int16_t> out;
    std::vector<int32_t> segmentMask;
};

#endif

// The row in 32-bit lanes, piece by piece; false when the processor lacks
// them or the row does not fit (the caller then runs the scalar form).
bool CorrectRowInLanes(FPixelClass48SRGB* row, int cols, const RowCoefficients& co, const GainSegments& gains,
                       bool square, bool segments, PolyForm form)
{
#if LV_PIXEL_AVX2
    if (!UseAvx2Kernels() || !RowFitsLanes(co, cols, square, segments, form))
        return false;
    thread_local LaneBuffers buffers;
    const std::size_t piece = kLanePiece;
    buffers.values.resize(3 * (piece + 1));
    buffers.corrected.resize(3 * piece);
    buffers.out.resize(3 * piece);
    buffers.segmentMask.resize(piece);
    int32_t* v[3];
    int32_t* y[3];
    int16_t* out[3];
    for (int c = 0; c < 3; ++c)
    {
        v[c] = buffers.values.data() + c * (piece + 1) + 1;
        y[c] = buffers.corrected.data() + c * piece;
        out[c] = buffers.out.data() + c * piece;
    }
    int32_t* segmentMask = buffers.segmentMask.data();
    int32_t k[3][FPostPolyMatrix::kTermCount];
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < FPostPolyMatrix::kTermCount; ++t)
            k[c][t] = static_cast<int32_t>(co.poly.m_iCoef[c][t]);

    unsigned int segment = 0;  // the first gain segment that may reach into the piece
    int32_t left[3] = {row[0].R, row[0].G, row[0].B};  // the left neighbour of a piece, before the pass
    for (int first = 0; first < cols; first += kLanePiece)
    {
        const int n = std::min(cols - first, kLanePiece);
        Lanes::Split(row + first, n, v[0], v[1], v[2]);
        Lanes::Prefetch(row + first + n, static_cast<std::size_t>(std::min(cols - first - n, kLanePiece)) * 6);
        for (int c = 0; c < 3; ++c)
        {
            v[c][-1] = left[c];
            left[c] = v[c][n - 1];
        }
        if (segments)
        {
            std::fill(segmentMask, segmentMask + n, 0);
            for (int i = (co.segmentInterval - first % co.segmentInterval) % co.segmentInterval; i < n;
                 i += co.segmentInterval)
                segmentMask[i] = -1;
        }
        for (int c = 0; c < 3; ++c)
        {
            const int32_t a = static_cast<int32_t>(co.a[c]);
            const int32_t offset = static_cast<int32_t>(co.driftBase[c] + first * co.driftStep[c] + co.k[c]);
            const int32_t step = static_cast<int32_t>(co.driftStep[c]);
            const int32_t b = square ? static_cast<int32_t>(co.b[c]) : 0;
            if (segments)
                ColumnLanesSegments(v[c], y[c], n, a, b, static_cast<int32_t>(co.c[c]), static_cast<int32_t>(co.d[c]),
                                    offset, step, segmentMask);
            else if (square)
                ColumnLanesSquare(v[c], y[c], n, a, b, offset, step);
            else
                ColumnLanes(v[c], y[c], n, a, offset, step);
        }
        if (form == PolyForm::kDiagonal)
            for (int c = 0; c < 3; ++c)
                PolyDiagonalLanes(y[c], n, k[c][FPostPolyMatrix::kRR + c], k[c][FPostPolyMatrix::kRRR + c]);
        else if (form == PolyForm::kFull)
            PolyFullLanes(y[0], y[1], y[2], n, k);

        // The gain segments over the piece.
        const int end = first + n;
        for (unsigned int g = segment; g < gains.Count(); ++g)
        {
            const int spanFirst = std::max(gains.First(g), first);
            const int spanEnd = std::min(gains.End(g), end);
            if (gains.End(g) <= end)
                segment = g + 1;
            if (gains.First(g) >= end)
                break;
            if (spanFirst >= spanEnd)
                continue;
            int64_t value[3];
            int64_t growth[3];
            gains.Start(g, value, growth);
            const int at = spanFirst - first;
            const int count = spanEnd - spanFirst;
            for (int c = 0; c < 3; ++c)
            {
                int64_t start = value[c] + static_cast<int64_t>(spanFirst - gains.First(g)) * growth[c];
                const int64_t last = start + static_cast<int64_t>(count - 1) * growth[c];
                if (Abs64(start) < kLaneLimit && Abs64(last) < kLaneLimit)
                {
                    GainLanes(y[c] + at, out[c] + at, count, static_cast<int32_t>(start),
                              static_cast<int32_t>(growth[c]));
                    continue;
                }
                for (int i = at; i < at + count; ++i, start += growth[c])
                    out[c][i] = Arith::StoreClamped((y[c][i] * Clamp64(start >> 8, -kInt32Limit, kInt32Limit)) >> 14);
            }
        }
        Lanes::Join(row + first, n, out[0], out[1], out[2]);
    }
    return true;
#else
    (void)row, (void)cols, (void)co, (void)gains, (void)square, (void)segments, (void)form;
    return false;
#endif
}

template <bool kSquare, bool kSegments>
void CorrectRowWithPoly(PolyForm form, FPixelClass48SRGB* row, int cols, const RowCoefficients& co,
                        const GainSegments& gains, bool rowWithinLimits)
{
    switch (form)
    {
    case PolyForm::kNone:
        CorrectRow<kSquare, kSegments, PolyForm::kNone>(row, cols, co, gains, rowWithinLimits);
        break;
    case PolyForm::kDiagonal:
        CorrectRow<kSquare, kSegments, PolyForm::kDiagonal>(row, cols, co, gains, rowWithinLimits);
        break;
    case PolyForm::kFull:
        CorrectRow<kSquare, kSegments, PolyForm::kFull>(row, cols, co, gains, rowWithinLimits);
        break;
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

    const GainSegments gains(gainRow, gainCount, cols, channelGains);
    if (CorrectRowInLanes(row, cols, co, gains, square, segments, form))
        return;
    const bool withinLimits = RowWithinLimits(co, cols, square, segments);
    if (square)
    {
        if (segments)
            CorrectRowWithPoly<true, true>(form, row, cols, co, gains, withinLimits);
        else
            CorrectRowWithPoly<true, false>(form, row, cols, co, gains, withinLimits);
    }
    else
    {
        if (segments)
            CorrectRowWithPoly<false, true>(form, row, cols, co, gains, withinLimits);
        else
            CorrectRowWithPoly<false, false>(form, row, cols, co, gains, withinLimits);
    }
}
} // namespace FPixelProc2
