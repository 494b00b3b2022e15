#include "CropSizeRotate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "DoThreadedPix.h"
#include "FExceptionPixelProc2.h"
#include "FString.h"
#include "PixelLanes.h"
#include "PixelSimd.h"

namespace FPixelProc2
{
namespace
{
constexpr int kPhases = 16;
constexpr int kTaps = 4;
constexpr int kPhaseWeights = kTaps * kTaps;
constexpr int kKernelWeights = kPhases * kPhases * kPhaseWeights;
// π as the kernels take it.
constexpr double kPi = 3.14159;

// The offset of tap `tap` (0..3) from the sample point of phase `phase`.
double TapDistance(int tap, int phase)
{
    return tap - 2 + (15.5 - phase) / 16.0;
}

// A kernel of the weights weight(dx, dy) of every phase and tap, each
// phase's weights normalised to sum to 65536 (plus 0.5, truncated).
template <class Weight>
std::unique_ptr<int[]> MakeKernelOf(Weight weight)
{
    auto kernel = std::make_unique<int[]>(kKernelWeights);
    double w[kPhaseWeights];
    for (int a = 0; a < kPhases; ++a)
        for (int b = 0; b < kPhases; ++b)
        {
            double sum = 0.0;
            for (int r = 0; r < kTaps; ++r)
                for (int c = 0; c < kTaps; ++c)
                    sum += w[r * kTaps + c] = weight(TapDistance(c, b), TapDistance(r, a));
            const double factor = 65536.0 / sum;
            int* phase = &kernel[(a * kPhases + b) * kPhaseWeights];
            for (int i = 0; i < kPhaseWeights; ++i)
                phase[i] = static_cast<int>(w[i] * factor + 0.5);
        }
    return kernel;
}

// One separable factor: a sinc of the angular cutoff under a cosine window.
double AxisFactor(double d, double cutoff, double window, double exponent)
{
    return (std::sin(cutoff * d) / (cutoff * d)) * std::pow(std::max(0.0, std::cos(d * window / 4.0)), exponent);
}

struct AxisShape
{
    double cutoff;
    double window;
    double exponent;
};

AxisShape ShapeOfAxis(double t)
{
    const double g = 0.94 * t;
    const double root = std::pow(t, 0.25);
    return AxisShape{g > 1.0 ? kPi : kPi * g, root > 0.9 ? 2.827431 : kPi * root, std::min(2.0, 2.0 * t)};
}

// --- Geometry ------------------------------------------------------------------

// Where the output pixels come from: the position of the first written pixel
// of each row and the steps along a row and from row to row, 16.16 in 64 bits.
struct Geometry
{
    bool copy = false;  // sample pixels instead of resampling
    double sx = 1.0;
    double sy = 1.0;
    double scale = 1.0;
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t colDx = 0;
    int64_t colDy = 0;
    int64_t rowDx = 0;
    int64_t rowDy = 0;
    int rows = 0;
    int cols = 0;
};

bool Inside(const FRect& r, int width, int height)
{
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= width &&
           r.bottom <= height;
}

void CheckOutput(const char* function, const FPixmap* out, const FRect& rcOutput)
{
    if (out == nullptr)
        throw FExceptionPixelProc2(FString("%s: no output image.", function));
    if (out->GetCols() < rcOutput.right - rcOutput.left || out->GetRows() < rcOutput.bottom - rcOutput.top)
        throw FExceptionPixelProc2(FString("%s: the output image is smaller than the output rectangle.", function));
}

// Checks the call and works out its geometry. `copyWhenUnitScale` copies
// whenever both scales are 1 (the colour pass), otherwise only same-size
// calls copy.
Geometry MakeGeometry(const char* function, const FPixmap* src, const FRect& rcSource, const FSize& szReference,
                      const FSize& szOutput, const FRect& rcOutput, unsigned int uiRotation, bool copyWhenUnitScale)
{
    if (uiRotation % 90 != 0)
        throw FExceptionPixelProc2(FString("%s: rotation is not multiple of 90 degrees.", function));
    if (src == nullptr)
        throw FExceptionPixelProc2(FString("%s: no source image.", function));
    if (!Inside(rcSource, src->GetCols(), src->GetRows()))
        throw FExceptionPixelProc2(FString("%s: the source rectangle is not inside the source image.", function));
    if (!Inside(rcOutput, szOutput.m_h, szOutput.m_v))
        throw FExceptionPixelProc2(FString("%s: the output rectangle is not inside the output size.", function));

    const unsigned int r = uiRotation % 360;
    const bool turned = r == 90 || r == 270;
    const int w = rcSource.right - rcSource.left;
    const int h = rcSource.bottom - rcSource.top;
    const int W = szOutput.m_h;
    const int H = szOutput.m_v;
    // The output extents along the source's own x and y axes.
    const int alongX = turned ? H : W;
    const int alongY = turned ? W : H;

    Geometry g;
    g.cols = rcOutput.right - rcOutput.left;
    g.rows = rcOutput.bottom - rcOutput.top;
    const bool sameSize = alongX == w && alongY == h;
    int64_t e = 0;
    if (sameSize)
    {
        g.copy = true;
    }
    else
    {
        if (w < 2 || h < 2)
            throw FExceptionPixelProc2(
                FString("%s: a source rectangle narrower or lower than 2 pixels cannot be resampled.", function));
        g.sx = alongX / double(w - 1);
        g.sy = alongY / double(h - 1);
        const double reference = szReference.m_h;
        g.scale = reference > 0.0 ? alongX / reference : 1.0;
        if (!std::isfinite(g.scale))
            g.scale = 1.0;
        g.copy = copyWhenUnitScale && g.sx == 1.0 && g.sy == 1.0;
        e = 0x8000;
    }
    if (g.rows == 0 || g.cols == 0)
        return g;  // nothing is written; the steps are not needed

    // Source pixels per output pixel, Q16. An output extent of 0 along an
    // axis leaves nothing to write, so the scales here are positive.
    const int64_t xs = static_cast<int64_t>(65536.0 * (1.0 / g.sx));
    const int64_t ys = static_cast<int64_t>(65536.0 * (1.0 / g.sy));
    const int64_t L = int64_t(rcSource.left) << 16;
    const int64_t T = int64_t(rcSource.top) << 16;
    const int64_t R1 = (int64_t(rcSource.right) - 1) << 16;
    const int64_t B1 = (int64_t(rcSource.bottom) - 1) << 16;
    const int64_t X = rcOutput.left;
    const int64_t Y = rcOutput.top;
    switch (r)
    {
    case 0:
        g.x0 = L + e + xs * X;
        g.y0 = T + e + ys * Y;
        g.colDx = xs;
        g.rowDy = ys;
        break;
    case 90:  // clockwise: the output's top row is the source's left column, read upwards
        g.x0 = L + e + xs * Y;
        g.y0 = B1 - e - ys * X;
        g.colDy = -ys;
        g.rowDx = xs;
        break;
    case 180:
        g.x0 = R1 - e - xs * X;
        g.y0 = B1 - e - ys * Y;
        g.colDx = -xs;
        g.rowDy = -ys;
        break;
    default:  // 270
        g.x0 = R1 - e - xs * Y;
        g.y0 = T + e + ys * X;
        g.colDy = ys;
        g.rowDx = -xs;
        break;
    }
    return g;
}

std::unique_ptr<int[]> MakeKernel(const Geometry& g)
{
    const double ratio = g.sx / g.sy;
    return ratio > 0.9 && ratio < 1.1 ? MakeInterpKernelSquare(g.sx, g.sy) : MakeInterpKernelNonSquare(g.sx, g.sy);
}

// The rows and columns of the source region the taps read. A tap beyond the
// region reads the region's nearest edge pixel: the picture's edge repeats
// outward, so that pixels outside it (the sensor's dark margins around the
// active area, or nothing at all at the pixmap's edge) never weigh in.
struct TapBounds
{
    int left;
    int top;
    int right;   // the last column, inclusive
    int bottom;  // the last row, inclusive
};

TapBounds BoundsOf(const FRect& region)
{
    return TapBounds{region.left, region.top, region.right - 1, region.bottom - 1};
}

// A position in sixteenths of a pixel. Positions lie within about a pixel of
// the region (enlarging turned images may start half a pixel before it);
// holding them to a few pixels around it keeps the arithmetic in range, and
// every tap of a position held so reads an edge pixel anyway.
struct SixteenthsRange
{
    int64_t qxLow, qxHigh, qyLow, qyHigh;
    // The positions whose 16 taps all lie inside the region.
    int64_t qxInsideLow, qxInsideHigh, qyInsideLow, qyInsideHigh;

    explicit SixteenthsRange(const TapBounds& b)
        : qxLow((int64_t(b.left) - 4) * 16),
          qxHigh((int64_t(b.right) + 4) * 16),
          qyLow((int64_t(b.top) - 4) * 16),
          qyHigh((int64_t(b.bottom) + 4) * 16),
          // Taps of q cover (q >> 4) - 1 .. (q >> 4) + 2.
          qxInsideLow((int64_t(b.left) + 1) * 16),
          qxInsideHigh((int64_t(b.right) - 2) * 16 + 15),
          qyInsideLow((int64_t(b.top) + 1) * 16),
          qyInsideHigh((int64_t(b.bottom) - 2) * 16 + 15)
    {
    }

    // The position (16.16) in sixteenths; `inside` tells whether its taps
    // all lie inside the region.
    void Of(int64_t x, int64_t y, int& qx, int& qy, bool& inside) const
    {
        const int64_t px = x >> 12;
        const int64_t py = y >> 12;
        inside = px >= qxInsideLow && px <= qxInsideHigh && py >= qyInsideLow && py <= qyInsideHigh;
        qx = static_cast<int>(std::clamp(px, qxLow, qxHigh));
        qy = static_cast<int>(std::clamp(py, qyLow, qyHigh));
    }
};

// Sum of the 16 taps of one channel (`Channel` picks it from a pixel), all
// inside the source.
template <class Pixel, class Channel>
inline int Interpolate(const FPixmapTemplate<Pixel>* src, int qx, int qy, const int* kernel, Channel channel)
{
    const int* w = kernel + (((qy & 15) * kPhases + (qx & 15)) * kPhaseWeights);
    const int px = (qx >> 4) - 1;
    const int py = (qy >> 4) - 1;
    int64_t sum = 0;
    for (int r = 0; r < kTaps; ++r)
    {
        const Pixel* row = src->GetPixelRow(py + r) + px;
        for (int c = 0; c < kTaps; ++c)
            sum += int64_t(channel(row[c])) * w[r * kTaps + c];
    }
    return static_cast<int>(sum >> 16);
}

// The rows and columns the 16 taps of position q read where they leave the
// region: each reads the region's nearest pixel.
template <class Pixel>
struct EdgeTaps
{
    const Pixel* rows[kTaps];
    int columns[kTaps];

    EdgeTaps(const FPixmapTemplate<Pixel>* src, const TapBounds& bounds, int qx, int qy)
    {
        const int px = (qx >> 4) - 1;
        const int py = (qy >> 4) - 1;
        for (int i = 0; i < kTaps; ++i)
        {
            rows[i] = src->GetPixelRow(std::clamp(py + i, bounds.top, bounds.bottom));
            columns[i] = std::clamp(px + i, bounds.left, bounds.right);
        }
    }
};

// Interpolate where taps leave the region.
template <class Pixel, class Channel>
int InterpolateAtEdge(const FPixmapTemplate<Pixel>* src, const TapBounds& bounds, int qx, int qy,
                      const int* kernel, Channel channel)
{
    const int* w = kernel + (((qy & 15) * kPhases + (qx & 15)) * kPhaseWeights);
    const EdgeTaps<Pixel> taps(src, bounds, qx, qy);
    int64_t sum = 0;
    for (int r = 0; r < kTaps; ++r)
        for (int c = 0; c < kTaps; ++c)
            sum += int64_t(channel(taps.rows[r][taps.columns[c]])) * w[r * kTaps + c];
    return static_cast<int>(sum >> 16);
}

struct RGBSample
{
    int R, G, B;
};

inline RGBSample InterpolateRGB(const FPixmapTemplate<FPixelClass48SRGB>* src, int qx, int qy, const int* kernel)
{
    const int* w = kernel + (((qy & 15) * kPhases + (qx & 15)) * kPhaseWeights);
    const int px = (qx >> 4) - 1;
    const int py = (qy >> 4) - 1;
    int64_t r = 0, g = 0, b = 0;
    for (int tr = 0; tr < kTaps; ++tr)
    {
        const FPixelClass48SRGB* row = src->GetPixelRow(py + tr) + px;
        for (int c = 0; c < kTaps; ++c)
        {
            const int64_t weight = w[tr * kTaps + c];
            r += row[c].R * weight;
            g += row[c].G * weight;
            b += row[c].B * weight;
        }
    }
    return RGBSample{static_cast<int>(r >> 16), static_cast<int>(g >> 16), static_cast<int>(b >> 16)};
}

// InterpolateRGB where taps leave the region.
RGBSample InterpolateRGBAtEdge(const FPixmapTemplate<FPixelClass48SRGB>* src, const TapBounds& bounds, int qx, int qy,
                               const int* kernel)
{
    const int* w = kernel + (((qy & 15) * kPhases + (qx & 15)) * kPhaseWeights);
    const EdgeTaps<FPixelClass48SRGB> taps(src, bounds, qx, qy);
    int64_t r = 0, g = 0, b = 0;
    for (int tr = 0; tr < kTaps; ++tr)
        for (int c = 0; c < kTaps; ++c)
        {
            const FPixelClass48SRGB& p = taps.rows[tr][taps.columns[c]];
            const int64_t weight = w[tr * kTaps + c];
            r += p.R * weight;
            g += p.G * weight;
            b += p.B * weight;
        }
    return RGBSample{static_cast<int>(r >> 16), static_cast<int>(g >> 16), static_cast<int>(b >> 16)};
}

// --- The colour pass -----------------------------------------------------------

constexpr int kGreenTableSize = 1000;

struct MorePass
{
    const FPixmapTemplate<FPixelClass48SRGB>* src;
    const FLUTTemplate<short>* lut;
    FPixmapTemplate<FPixelClass48SRGB>* out;
    FPixmapTemplate<FPixelClass16SMono>* luma;
    const Geometry* geometry;
    TapBounds bounds;   // the source region
    const int* kernel;  // null on the copy path
    const float* greenTable;
    int64_t greenWeight;     // Q14
    bool greenProductFits;  // the table's products fit in 32 bits
    // No sample whose smaller difference (green less red, green less blue)
    // lies below this is boosted (see GreenBoostFrom).
    int greenFrom;
    bool lanes;             // FinishEights may run (AVX2, a table of 2 entries or more)
};

// The green boost of a sample after the table: zero unless green exceeds
// both red and blue (the table is 0 below a difference of 0).
inline int GreenBoost(const MorePass& pass, int r, int g, int b)
{
    const int dr = g - r;
    const int db = g - b;
    if (dr < 0 || db < 0 || pass.greenWeight == 0)
        return 0;
    const float* table = pass.greenTable;
    const float p = table[std::min(dr, kGreenTableSize - 1)] * table[std::min(db, kGreenTableSize - 1)];
    // The product is at most the square of the table's peak; keep it in
    // range whatever the calibration asks for.
    const int64_t product = pass.greenProductFits
                                ? static_cast<int64_t>(static_cast<int32_t>(p))
                                : static_cast<int64_t>(std::clamp(std::trunc(double(p)), -2147483648.0, 2147483647.0));
    return static_cast<int>((product * pass.greenWeight) >> 14);
}

// Table, green boost and luminance of one sample, written to the outputs.
inline void FinishSample(const MorePass& pass, const short* lut, unsigned int mask, int R, int G, int B,
                         FPixelClass48SRGB& out, FPixelClass16SMono& luma)
{
    const int r = lut[static_cast<unsigned int>(R) & mask];
    const int g = lut[static_cast<unsigned int>(G) & mask];
    const int b = lut[static_cast<unsigned int>(B) & mask];
    out.R = static_cast<int16_t>(r);
    out.G = static_cast<int16_t>(g + GreenBoost(pass, r, g, b));
    out.B = static_cast<int16_t>(b);
    luma.V = lut[static_cast<unsigned int>((5734 * R + 9011 * G + 1638 * B + 8192) >> 14) & mask];
}

#if LV_PIXEL_AVX2
// A run of a row goes through FinishEights' two loops at most this many
// pixels at a time: its table indexes (16 bytes a pixel) stay in the
// first-level cache from the one loop to the other.
constexpr int kFinishRunPixels = 256;

// FinishSample for eight neighbouring source pixels, from the table values
// of their channels (v, within 16 bits) and of their luminance (y), written
// to out[0 .. 7] and luma[0 .. 7], with the same arithmetic lane by lane:
// the green boost's product of two table values in 32 bits
// (greenProductFits), its product with the weight in 64, of which the 16
// bits that the pixel keeps come from the low 32 of the shifted product
// whatever the shift's kind.
LV_TARGET_AVX2 inline __attribute__((always_inline)) void FinishEight(const MorePass& pass, __m256i (&v)[3],
                                                                      __m256i y, FPixelClass48SRGB* out,
                                                                      FPixelClass16SMono* luma)
{
    const __m256i dr = _mm256_sub_epi32(v[1], v[0]);
    const __m256i db = _mm256_sub_epi32(v[1], v[2]);
    const __m256i boosted = _mm256_andnot_si256(_mm256_or_si256(dr, db), _mm256_set1_epi32(-1));
    // Where no pixel's green exceeds both its red and its blue by
    // greenFrom, none is boosted and green stays the table's value (within
    // 16 bits already).
    const __m256i reach =
        _mm256_cmpgt_epi32(_mm256_min_epi32(dr, db), _mm256_set1_epi32(pass.greenFrom - 1));
    if (pass.greenWeight != 0 && _mm256_movemask_ps(_mm256_castsi256_ps(reach)) != 0)
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i lastEntry = _mm256_set1_epi32(kGreenTableSize - 1);
        const __m256 p = _mm256_mul_ps(
            Lanes::LoadEntries(pass.greenTable, _mm256_max_epi32(_mm256_min_epi32(dr, lastEntry), zero)),
            Lanes::LoadEntries(pass.greenTable, _mm256_max_epi32(_mm256_min_epi32(db, lastEntry), zero)));
        const __m256i product = _mm256_cvttps_epi32(p);
        const __m256i weight = _mm256_set1_epi32(static_cast<int32_t>(pass.greenWeight));
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(product, weight), 14);
        const __m256i odd = _mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(product, 32), weight), 14);
        const __m256i boost = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
        // Both differences at 0 or above: their sign bits clear.
        const __m256i green = _mm256_add_epi32(v[1], _mm256_and_si256(boost, _mm256_srai_epi32(boosted, 31)));
        // Kept to 16 bits as the pixel-by-pixel form keeps it.
        v[1] = _mm256_srai_epi32(_mm256_slli_epi32(green, 16), 16);
    }
    Lanes::JoinEightSaturated(out, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma),
                     _mm_packs_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1)));
}

// FinishSample over the first count − count mod 8 pixels of a run of
// neighbouring source pixels, eight at a time; returns their count. Each
// run of at most kFinishRunPixels goes through two loops: the table indexes
// of the channels and the luminance first, stored, then the look-ups, read
// one by one from memory instead of taken out of vector registers, and
// FinishEight. The groups of eight of a loop depend on nothing of each
// other, so the processor overlaps their look-ups.
LV_TARGET_AVX2 int FinishEights(const MorePass& pass, const FPixelClass48SRGB* source, FPixelClass48SRGB* out,
                                FPixelClass16SMono* luma, int count)
{
    const short* lut = pass.lut->m_pData;
    const __m256i mask = _mm256_set1_epi32(static_cast<int32_t>(pass.lut->GetMask()));
    alignas(32) int32_t index[4][kFinishRunPixels];
    const int whole = count & ~7;
    for (int run = 0; run < whole; run += kFinishRunPixels)
    {
        const int pixels = std::min(kFinishRunPixels, whole - run);
        for (int i = 0; i < pixels; i += 8)
        {
            __m256i in[3];
            Lanes::SplitEight(source + run + i, in);
            for (int c = 0; c < 3; ++c)
                _mm256_store_si256(reinterpret_cast<__m256i*>(index[c] + i), _mm256_and_si256(in[c], mask));
            const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(in[0], _mm256_set1_epi32(5734)),
                                                                  _mm256_mullo_epi32(in[1], _mm256_set1_epi32(9011))),
                                                 _mm256_add_epi32(_mm256_mullo_epi32(in[2], _mm256_set1_epi32(1638)),
                                                                  _mm256_set1_epi32(8192)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(index[3] + i),
                               _mm256_and_si256(_mm256_srai_epi32(sum, 14), mask));
        }
        for (int i = 0; i < pixels; i += 8)
        {
            __m256i v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = Lanes::LoadEntriesAt(lut, index[c] + i);
            FinishEight(pass, v, Lanes::LoadEntriesAt(lut, index[3] + i), out + run + i, luma + run + i);
        }
    }
    return whole;
}
#endif

// The least difference of green over red and blue (the smaller of the
// two) that may give a boost other than 0: below it, the product of its
// table value with any table value, times the weight, stays under 2^14, so
// the boost's shift leaves 0. This holds when the weight and every table
// value are 0 or more (a float product and its truncation rise with each
// factor); otherwise 0 (any difference may boost). Above every difference
// the table reaches when none may boost.
int GreenBoostFrom(const float* table, int64_t weight, bool productFits)
{
    if (!productFits || weight < 0)
        return 0;
    float largest = 0.0f;
    for (int i = 0; i < kGreenTableSize; ++i)
    {
        if (!(table[i] >= 0.0f))
            return 0;
        largest = std::max(largest, table[i]);
    }
    float reached = 0.0f;  // the largest table value up to i
    for (int i = 0; i < kGreenTableSize; ++i)
    {
        reached = std::max(reached, table[i]);
        if (int64_t(static_cast<int32_t>(reached * largest)) * weight >= (int64_t(1) << 14))
            return i;
    }
    return std::numeric_limits<int32_t>::max();
}

void MoreBand(FThreadedPixBand* band)
{
    const MorePass& pass = *static_cast<const MorePass*>(band->m_pArg1);
    const Geometry& g = *pass.geometry;
    const short* lut = pass.lut->m_pData;
    const unsigned int mask = pass.lut->GetMask();
    const TapBounds bounds = pass.bounds;
    const SixteenthsRange range(bounds);
    const std::ptrdiff_t stride = pass.src->GetRowBytes();

    for (unsigned int j = band->m_uiFirstRow; j <= band->m_uiLastRow; ++j)
    {
        FPixelClass48SRGB* out = pass.out->GetPixelRow(int(j));
        FPixelClass16SMono* luma = pass.luma->GetPixelRow(int(j));
        int64_t x = g.x0 + g.rowDx * j;
        int64_t y = g.y0 + g.rowDy * j;
        if (pass.kernel == nullptr && g.colDy == 0)
        {
            // A copy along a source row.
            const FPixelClass48SRGB* row = pass.src->GetPixelRow(int(y >> 16));
            int i = 0;
#if LV_PIXEL_AVX2
            // Eight neighbouring pixels at a time on an unmirrored copy.
            if (pass.lanes && g.colDx == 65536)
            {
                i = FinishEights(pass, row + (x >> 16), out, luma, g.cols);
                x += int64_t(i) * g.colDx;
            }
#endif
            for (; i < g.cols; ++i, x += g.colDx)
            {
                const FPixelClass48SRGB& s = row[x >> 16];
                FinishSample(pass, lut, mask, s.R, s.G, s.B, out[i], luma[i]);
            }
            continue;
        }
        if (pass.kernel == nullptr)
        {
            // A turned copy, down a source column.
            const unsigned char* column = reinterpret_cast<const unsigned char*>(pass.src->GetPixelRow(0) + (x >> 16));
            for (int i = 0; i < g.cols; ++i, y += g.colDy)
            {
                const FPixelClass48SRGB& s = *reinterpret_cast<const FPixelClass48SRGB*>(column + (y >> 16) * stride);
                FinishSample(pass, lut, mask, s.R, s.G, s.B, out[i], luma[i]);
            }
            continue;
        }
        for (int i = 0; i < g.cols; ++i, x += g.colDx, y += g.colDy)
        {
            int qx = 0, qy = 0;
            bool inside = false;
            range.Of(x, y, qx, qy, inside);
            const RGBSample s = inside ? InterpolateRGB(pass.src, qx, qy, pass.kernel)
                                       : InterpolateRGBAtEdge(pass.src, bounds, qx, qy, pass.kernel);
            FinishSample(pass, lut, mask, s.R, s.G, s.B, out[i], luma[i]);
        }
    }
}

// --- The mono pass -------------------------------------------------------------

struct MonoPass
{
    const FPixmapTemplate<FPixelClass16SMono>* src;
    FPixmapTemplate<FPixelClass16SMono>* out;
    const Geometry* geometry;
    TapBounds bounds;   // the source region
    const int* kernel;  // null on the copy path
};

void MonoBand(FThreadedPixBand* band)
{
    const MonoPass& pass = *static_cast<const MonoPass*>(band->m_pArg1);
    const Geometry& g = *pass.geometry;
    const TapBounds bounds = pass.bounds;
    const SixteenthsRange range(bounds);
    const auto value = [](const FPixelClass16SMono& p) { return int(p.V); };
    for (unsigned int j = band->m_uiFirstRow; j <= band->m_uiLastRow; ++j)
    {
        FPixelClass16SMono* out = pass.out->GetPixelRow(int(j));
        int64_t x = g.x0 + g.rowDx * j;
        int64_t y = g.y0 + g.rowDy * j;
        if (pass.kernel == nullptr && g.colDy == 0 && g.colDx == 65536)
        {
            // A straight copy along a source row: the row's run as it stands.
            const FPixelClass16SMono* row = pass.src->GetPixelRow(int(y >> 16)) + (x >> 16);
            std::copy(row, row + g.cols, out);
            continue;
        }
        for (int i = 0; i < g.cols; ++i, x += g.colDx, y += g.colDy)
        {
            if (pass.kernel == nullptr)
            {
                out[i] = pass.src->GetPixelRow(int(y >> 16))[x >> 16];
                continue;
            }
            int qx = 0, qy = 0;
            bool inside = false;
            range.Of(x, y, qx, qy, inside);
            out[i].V = static_cast<int16_t>(inside ? Interpolate(pass.src, qx, qy, pass.kernel, value)
                                                   : InterpolateAtEdge(pass.src, bounds, qx, qy, pass.kernel, value));
        }
    }
}
} // namespace

std::unique_ptr<int[]> MakeInterpKernelSquare(double sx, double sy)
{
    const double s = (sx + sy) / 2.0;
    const double f = std::min({0.88, 0.43 + 0.43 * s, 0.86 * s});
    const double v = 0.25 * std::min(std::pow(s, 0.25), 0.88);
    const double e = std::clamp(1.6 * s, 0.7, 1.6);

    return MakeKernelOf([&](double dx, double dy) {
        // Never zero: the phases sit between the pixels.
        const double d = kPi * std::sqrt(dx * dx + dy * dy);
        return (std::sin(f * d) / (f * d)) * std::pow(std::max(0.0, std::cos(v * d)), e);
    });
}

std::unique_ptr<int[]> MakeInterpKernelNonSquare(double sx, double sy)
{
    // The smaller scale is capped at 0.8, the larger at 1.1.
    double tx = 0.0;
    double ty = 0.0;
    if (sy > sx)
    {
        tx = std::min(0.8, sx);
        ty = std::min(1.1, sy);
    }
    else
    {
        ty = std::min(0.8, sy);
        tx = std::min(1.1, sx);
    }
    const AxisShape x = ShapeOfAxis(tx);
    const AxisShape y = ShapeOfAxis(ty);

    return MakeKernelOf([&](double dx, double dy) {
        return AxisFactor(dy, y.cutoff, y.window, y.exponent) * AxisFactor(dx, x.cutoff, x.window, x.exponent);
    });
}

void GetInterpolatedMono(const FPixmapTemplate<FPixelClass16SMono>* pSrc, int& iOut, int iX16, int iY16,
                         const int* pKernel)
{
    const TapBounds b = BoundsOf(FRect{0, 0, pSrc->GetCols(), pSrc->GetRows()});
    iOut = InterpolateAtEdge(pSrc, b, iX16, iY16, pKernel, [](const FPixelClass16SMono& p) { return int(p.V); });
}

void GetInterpolatedRGB(const FPixmapTemplate<FPixelClass48SRGB>* pSrc, FColorInt& cOut, const FColorInt& cX16,
                        const FColorInt& cY16, const int* pKernel)
{
    const TapBounds b = BoundsOf(FRect{0, 0, pSrc->GetCols(), pSrc->GetRows()});
    cOut.R = InterpolateAtEdge(pSrc, b, cX16.R, cY16.R, pKernel, [](const FPixelClass48SRGB& p) { return int(p.R); });
    cOut.G = InterpolateAtEdge(pSrc, b, cX16.G, cY16.G, pKernel, [](const FPixelClass48SRGB& p) { return int(p.G); });
    cOut.B = InterpolateAtEdge(pSrc, b, cX16.B, cY16.B, pKernel, [](const FPixelClass48SRGB& p) { return int(p.B); });
}

double CropSizeRotateMore(const FPixmapTemplate<FPixelClass48SRGB>* pSrc, FRect rcSource, FSize szReference,
                          FSize szOutput, FRect rcOutput, unsigned int uiRotation, const FLUTTemplate<short>* pLUT,
                          FPixmapTemplate<FPixelClass48SRGB>* pOut, FPixmapTemplate<FPixelClass16SMono>* pOutLuma,
                          double fGreenWeight, int iGreenHighLimit, int /*iGreenLowLimit*/)
{
    static const char* const kFunction = "CropSizeRotateMore";
    const Geometry g =
        MakeGeometry(kFunction, pSrc, rcSource, szReference, szOutput, rcOutput, uiRotation, /*copyWhenUnitScale=*/true);
    if (pLUT == nullptr || pLUT->m_pData == nullptr || pLUT->GetSize() == 0)
        throw FExceptionPixelProc2("CropSizeRotateMore: no table.");
    CheckOutput(kFunction, pOut, rcOutput);
    CheckOutput(kFunction, pOutLuma, rcOutput);

    // The green boost: a smooth step from about 0 to the high limit with its
    // midpoint at a difference of 160.
    float greenTable[kGreenTableSize];
    const int half = iGreenHighLimit / 2;
    for (int i = 0; i < kGreenTableSize; ++i)
        greenTable[i] = static_cast<float>((std::tanh(i / 40.0 - 4.0) + 1.0) * half);
    const double weight = std::isfinite(fGreenWeight) ? std::trunc(fGreenWeight * 16384.0) : 0.0;

    if (g.rows > 0 && g.cols > 0)
    {
        std::unique_ptr<int[]> kernel = g.copy ? nullptr : MakeKernel(g);
        MorePass pass{pSrc,
                      pLUT,
                      pOut,
                      pOutLuma,
                      &g,
                      BoundsOf(rcSource),
                      kernel.get(),
                      greenTable,
                      static_cast<int64_t>(std::clamp(weight, -2147483648.0, 2147483647.0)),
                      std::abs(int64_t(half)) <= 16384,
                      0,
                      false};
        pass.lanes = UseAvx2Kernels() && pass.greenProductFits && pLUT->GetSize() >= 2;
        pass.greenFrom = GreenBoostFrom(greenTable, pass.greenWeight, pass.greenProductFits);
        // Each output row is made on its own: fine bands.
        DoThreadedPix(&MoreBand, &pass, nullptr, static_cast<unsigned int>(g.rows), nullptr, kFineBands);
    }
    return g.scale;
}

void CropSizeRotateMono(const FPixmapTemplate<FPixelClass16SMono>* pSrc, FRect rcSource, FSize szReference,
                        FSize szOutput, FRect rcOutput, unsigned int uiRotation,
                        FPixmapTemplate<FPixelClass16SMono>* pOut)
{
    static const char* const kFunction = "CropSizeRotateMono";
    const Geometry g = MakeGeometry(kFunction, pSrc, rcSource, szReference, szOutput, rcOutput, uiRotation,
                                    /*copyWhenUnitScale=*/false);
    CheckOutput(kFunction, pOut, rcOutput);
    if (g.rows == 0 || g.cols == 0)
        return;
    std::unique_ptr<int[]> kernel = g.copy ? nullptr : MakeKernel(g);
    MonoPass pass{pSrc, pOut, &g, BoundsOf(rcSource), kernel.get()};
    DoThreadedPix(&MonoBand, &pass, nullptr, static_cast<unsigned int>(g.rows), nullptr, kFineBands);
}
} // namespace FPixelProc2
