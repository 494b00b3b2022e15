/*
 * Smooths RGB float images with a bilateral filter and an edge-steered recursive filter, builds
 * two kinds of edge map, and pulls dark pixels toward grey. BilateralFilterRGB and ComputeEdgeMap
 * work on a given range of rows, and the Do… functions unpack a thread band into such a call;
 * ComputeEdgeMap2, DarkNeutralize and RunFIR split the image into bands themselves. RunFIR filters
 * along rows and writes its result transposed, so LocalMean calls it twice, the second time on the
 * transposed image and map, to cover both directions and restore the orientation. Both edge maps
 * give 1 where the image is flat and fall toward 0 at edges, and in the recursive filter a
 * steering value of 0 stops the carry from pixel to pixel. Bands share their job read-only and
 * write separate pixels, so they need no locking.
 */
#include "ChromaFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BilateralTable.h"
#include "FDebug.h"
#include "FExceptionPixelProc2.h"
#include "FOwnedPixmap.h"
#include "FWorkBuffer.h"
#include "NoiseBandParams.h"
#include "PixelSimd.h"
#include "PixmapChecks.h"
#include "RowBands.h"

namespace FPixelProc2
{
namespace
{
using RGBImage = FPixmapTemplate<FPixelClassFlt32RGB>;
using MonoImage = FPixmapTemplate<FPixelClassFlt32Mono>;

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// Smallest magnitude of a noise-level denominator.
constexpr float kMinNoiseLevel = 1e-6f;

// The inverse of |trunc(v)|·s + o, the denominator raised to at least 1e−6
// (a NaN too).
inline float InverseNoise(float v, float s, float o)
{
    // The value is cut to a whole number first: v = −3.7 with s = 0.5 and o = 1 gives 3 · 0.5 + 1
    // = 2.5, so the result is 0.4.
    float den = std::fabs(std::trunc(v)) * s + o;
    // The comparison is negated because a NaN fails every ordered comparison; written as den <
    // kMinNoiseLevel, a NaN would pass through.
    if (!(den >= kMinNoiseLevel))
        den = kMinNoiseLevel;
    return 1.0f / den;
}

// v·s + o kept at least 1e−6 from 0 with its sign (+1e−6 for 0).
inline float SignedNoise(float v, float s, float o)
{
    // The value is neither truncated nor made positive here, so the denominator can cross 0: v =
    // 2, s = −0.5 and o = 1 give exactly 0, which becomes +1e−6.
    const float den = v * s + o;
    if (std::fabs(den) < kMinNoiseLevel)
        return den < 0.0f ? -kMinNoiseLevel : kMinNoiseLevel;
    return den;
}

// Luma of one row.
void LumaRow(const FPixelClassFlt32RGB* in, int cols, float kR, float kG, float kB, float* out)
{
    // The weights are used as given and not normalised, so their scale feeds straight into the
    // size of the differences EdgeMap2Band squares.
    for (int x = 0; x < cols; ++x)
        out[x] = kR * in[x].R + kG * in[x].G + kB * in[x].B;
}

// What all bands of ComputeEdgeMap2 share. It lives on that function's stack, so no band may
// outlast the DoThreadedPix call.
struct EdgeMap2Job
{
    MonoImage* dst;
    const RGBImage* src;
    float k[3];
};

// Writes one band of the edge map from the luma of each pixel and its four direct neighbours. The
// rows just outside the band are read too, which is fine because the source is not written.
void EdgeMap2Band(FThreadedPixBand* band)
{
    const auto& job = *static_cast<const EdgeMap2Job*>(band->m_pArg1);
    const int cols = job.src->GetCols();
    const int rows = job.src->GetRows();
    // The luma of rows r − 1, r and r + 1, each computed once per band.
    std::vector<float> ring(3 * static_cast<std::size_t>(cols));
    // The source row each ring slot holds; −1 matches no row, so the first request for a slot
    // computes it.
    int held[3] = {-1, -1, -1};
    // Gives the luma of a row, computing it only if its slot holds another row. Three consecutive
    // rows fall in three different slots, so the pointers for y − 1, y and y + 1 stay valid
    // together. For y = 4 the rows 3, 4, 5 sit in slots 0, 1, 2; for y = 5 only row 6 is new, and
    // it replaces row 3 in slot 0.
    const auto luma = [&](int row) -> const float* {
        float* out = ring.data() + (row % 3) * static_cast<std::size_t>(cols);
        if (held[row % 3] != row)
        {
            LumaRow(job.src->GetPixelRow(row), cols, job.k[0], job.k[1], job.k[2], out);
            held[row % 3] = row;
        }
        return out;
    };

    for (unsigned int r = band->m_uiFirstRow; r <= band->m_uiLastRow; ++r)
    {
        FPixelClassFlt32Mono* out = job.dst->GetPixelRow(static_cast<int>(r));
        const int y = static_cast<int>(r);
        // Border rows lack a neighbour above or below, and a row under three pixels wide has no
        // inner pixel. They are set to 0, the value of a strong edge.
        if (y == 0 || y == rows - 1 || cols < 3)
        {
            std::memset(static_cast<void*>(out), 0, static_cast<std::size_t>(cols) * sizeof(*out));
            continue;
        }
        const float* up = luma(y - 1);
        const float* mid = luma(y);
        const float* down = luma(y + 1);
        out[0].V = 0.0f;
        out[cols - 1].V = 0.0f;
        for (int x = 1; x < cols - 1; ++x)
        {
            const float l = mid[x];
            const float dr = mid[x + 1] - l, dl = mid[x - 1] - l;
            const float du = up[x] - l, dd = down[x] - l;
            // The squared steps to both sides are added per direction, so a one-pixel line counts
            // as well as a step; a difference of left and right alone would cancel on it.
            const float h = dr * dr + dl * dl;
            const float v = du * du + dd * dd;
            const float m = std::max(h, v);
            // A falling curve of the stronger direction: m = 0 gives 2 · (1 − 1/2) = 1, m = 1
            // gives about 0.54, and a large m tends to 0.
            const float value = static_cast<float>(2.0 * (1.0 - 1.0 / (std::exp(-static_cast<double>(m)) + 1.0)));
            out[x].V = std::min(1.0f, value);
        }
    }
}

// Rows of the steered filter computed before their results are written
// transposed: the writes of a block go to runs of neighbouring pixels.
constexpr unsigned int kFIRBlockRows = 16;
// Rows filtered together: their recursions are independent, so running
// them side by side hides the latency of each step.
constexpr unsigned int kFIRRowsTogether = 4;

// The row buffers of one band: forward and backward sums, each sum of R, G
// and B with its normaliser as a fourth lane, and the results of a block of
// rows with their steering values.
struct FIRBuffers
{
    std::vector<Float4> forward, backward;
    std::vector<FPixelClassFlt32RGB> results;
    std::vector<FPixelClassFlt32Mono> steering;

    // Sizes the buffers for rows of n pixels; it can throw std::bad_alloc, which RunFIR catches
    // before any band runs. The sums hold one group of rows and are overwritten by the next, while
    // the results hold a whole block until it is written out.
    void Allocate(std::size_t n)
    {
        forward.resize(kFIRRowsTogether * n);
        backward.resize(kFIRRowsTogether * n);
        results.resize(kFIRBlockRows * n);
        steering.resize(kFIRBlockRows * n);
    }
};

// One FIR pass; the buffers of every band are allocated before the bands
// start.
struct FIRJob
{
    RGBImage* dst;
    const RGBImage* src;
    // May be null; otherwise it receives the steering map transposed, in the layout a second pass
    // over the columns needs.
    MonoImage* mapCopy;
    const MonoImage* map;
    // The overall strength of the carry. It multiplies the steering value, and the product should
    // stay below 1 in magnitude, or the sums can grow along the row.
    float a;
    FIRBuffers* buffers;      // one per band
    unsigned int bandHeight;  // rows of every band but the last
};

// The steered filter of R rows (x[i], p[i]) into out[i]. The four lanes of
// a sum (R, G, B and the normaliser, whose input is 1) run the same
// recursion: F[j] = w·F[j − 1] + x[j] forward, B[k] = w·B[k + 1] + x[k]
// backward, with w = a·p at the current pixel; then
// y = (F + B − x) / (N + M − 1) inside the row, B/M at its start and F/N
// at its end. `forward` and `backward` hold R·n sums.
template <int R>
void FIRRows(const float* const* x, const FPixelClassFlt32Mono* const* p, int n, float a, Float4* forward,
             Float4* backward, FPixelClassFlt32RGB* const* out)
{
    // Reads a pixel as three consecutive floats, so it relies on the RGB pixel being exactly R, G,
    // B without padding.
    const auto input = [x](int i, int j) { return Float4{x[i][3 * j], x[i][3 * j + 1], x[i][3 * j + 2], 1.0f}; };
    const std::size_t un = static_cast<std::size_t>(n);
    for (int i = 0; i < R; ++i)
    {
        // The recursions start from the end pixels alone. That makes n >= 1 a precondition, and
        // the steering values of pixel 0 (forward) and pixel n − 1 (backward) are not used.
        forward[i * un] = input(i, 0);
        backward[i * un + n - 1] = input(i, n - 1);
    }
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < R; ++i)
        {
            // The weight belongs to the receiving pixel. Where it is 0, F and B both restart at x,
            // the quotient is x / 1, and the pixel stays as it is while nothing from one side
            // reaches the other.
            const float w = a * p[i][j].V;
            forward[i * un + j] = Float4{w, w, w, w} * forward[i * un + j - 1] + input(i, j);
        }
    for (int k = n - 2; k >= 0; --k)
        for (int i = 0; i < R; ++i)
        {
            const float w = a * p[i][k].V;
            backward[i * un + k] = Float4{w, w, w, w} * backward[i * un + k + 1] + input(i, k);
        }
    for (int i = 0; i < R; ++i)
    {
        const Float4* f = forward + i * un;
        const Float4* b = backward + i * un;
        for (int j = 0; j < n; ++j)
        {
            // The pixel itself is in both F and B, so it is taken off once inside the row. With w
            // = 0.5 and the input 0, 4, 0, the middle has F = B = 4 and N = M = 1.5, giving (4 + 4
            // − 4) / (1.5 + 1.5 − 1) = 2. At an end one of the two sums is just x, so the other is
            // the whole answer; this also covers n = 1.
            const Float4 sum = j == 0 ? b[0] : j == n - 1 ? f[n - 1] : f[j] + b[j] - input(i, j);
            // Lane 3 holds the sum of the weights, so a constant row comes out unchanged apart
            // from rounding. With weights from 0 up to below 1 it is at least 1 and the division
            // is harmless.
            const Float4 mean = sum / Float4{sum[3], sum[3], sum[3], sum[3]};
            out[i][j] = FPixelClassFlt32RGB{mean[0], mean[1], mean[2]};
        }
    }
}

// Filters one band in blocks of rows: first all results of a block into the band's own buffers,
// then the transposed write into the destination.
void FIRBand(FThreadedPixBand* band)
{
    const auto& job = *static_cast<const FIRJob*>(band->m_pArg1);
    // Finds the band's own buffers from its position: with 103 rows in 4 bands the height is 25,
    // and first rows 0, 25, 50, 75 give 0, 1, 2, 3. Two bands sharing an entry would overwrite
    // each other's sums.
    FIRBuffers& buffers = job.buffers[std::min(band->m_uiFirstRow / job.bandHeight, kThreadedPixBands - 1)];
    const int n = job.src->GetCols();
    const std::size_t un = static_cast<std::size_t>(n);

    for (unsigned int r0 = band->m_uiFirstRow; r0 <= band->m_uiLastRow; r0 += kFIRBlockRows)
    {
        // The last block may be short. r0 never exceeds the last row here, so the unsigned
        // difference cannot wrap.
        const unsigned int count = std::min(kFIRBlockRows, band->m_uiLastRow - r0 + 1);
        const float* x[kFIRBlockRows];
        const FPixelClassFlt32Mono* p[kFIRBlockRows];
        FPixelClassFlt32RGB* results[kFIRBlockRows];
        for (unsigned int b = 0; b < count; ++b)
        {
            const int r = static_cast<int>(r0 + b);
            x[b] = reinterpret_cast<const float*>(job.src->GetPixelRow(r));
            p[b] = job.map->GetPixelRow(r);
            results[b] = buffers.results.data() + b * un;
            if (job.mapCopy != nullptr)
                std::copy_n(p[b], un, buffers.steering.data() + b * un);
        }
        // Full groups first, then the leftover rows one by one: 14 rows make three groups of 4 and
        // two single rows. The groups can reuse the same sum buffers because FIRRows has finished
        // with them when it returns.
        unsigned int b = 0;
        for (; b + kFIRRowsTogether <= count; b += kFIRRowsTogether)
            FIRRows<static_cast<int>(kFIRRowsTogether)>(x + b, p + b, n, job.a, buffers.forward.data(), buffers.backward.data(),
                                      results + b);
        for (; b < count; ++b)
            FIRRows<1>(x + b, p + b, n, job.a, buffers.forward.data(), buffers.backward.data(), results + b);
        // Source row r0 + b is destination column r0 + b.
        for (int j = 0; j < n; ++j)
        {
            // Each destination row is written by all bands, but each band keeps to the columns
            // that match its own source rows, so no pixel is written twice.
            FPixelClassFlt32RGB* column = job.dst->GetPixelRow(j) + r0;
            for (unsigned int b = 0; b < count; ++b)
                column[b] = buffers.results[b * un + j];
            if (job.mapCopy != nullptr)
            {
                FPixelClassFlt32Mono* copy = job.mapCopy->GetPixelRow(j) + r0;
                for (unsigned int b = 0; b < count; ++b)
                    copy[b] = buffers.steering[b * un + j];
            }
        }
    }
}

// The rows of a source image as three planes of floats.
class BilateralPlanes
{
public:
    // Copies the source rows top to bottom, both included. Rows are counted from top afterwards,
    // so callers must subtract it from a source row before calling Row.
    BilateralPlanes(const RGBImage& src, int top, int bottom)
        : m_iCols(src.GetCols()), m_Rows(static_cast<std::size_t>(bottom - top + 1))
    {
        const std::size_t plane = m_Rows * static_cast<std::size_t>(m_iCols);
        // Every value is written below, before any is read.
        m_Data = FWorkBuffer<float>(3 * plane);
        // The plane pointers must be set before the copy loop, which reaches the planes through
        // Row.
        for (int c = 0; c < 3; ++c)
            m_pPlane[c] = m_Data.data() + c * plane;
        for (int y = top; y <= bottom; ++y)
        {
            const FPixelClassFlt32RGB* in = src.GetPixelRow(y);
            float* r = Row(0, y - top);
            float* g = Row(1, y - top);
            float* b = Row(2, y - top);
            for (int x = 0; x < m_iCols; ++x)
            {
                r[x] = in[x].R;
                g[x] = in[x].G;
                b[x] = in[x].B;
            }
        }
    }
    float* Row(int channel, int row) { return m_pPlane[channel] + static_cast<std::size_t>(row) * m_iCols; }
    const float* Row(int channel, int row) const
    {
        return m_pPlane[channel] + static_cast<std::size_t>(row) * m_iCols;
    }

private:
    int m_iCols;
    std::size_t m_Rows;
    FWorkBuffer<float> m_Data;
    // The starts of the three planes inside m_Data; they are valid only as long as that buffer is.
    float* m_pPlane[3] = {nullptr, nullptr, nullptr};
};

// One bilateral window weighed and averaged. FilterFour does four
// neighbouring centres at once with the same arithmetic, sample by sample
// in the same order, so both give the same results to the bit.
struct BilateralKernel
{
    // One sample position of the window. The row is an index into the windowRows list, which has
    // the border clamping already applied, not a distance from the centre.
    struct Offset
    {
        int row;  // window row 0 .. d − 1
        int dx;   // column offset from the centre
    };

    // The noise model per channel: squared differences are divided by |trunc(v)| · slope + offset
    // of the centre pixel, so the same difference counts less where more noise is expected.
    float offset[3];
    float slope[3];
    // Samples whose distance is not below this get no weight at all.
    float maxArg;
    // Turns a distance into a position in ExpLUT.
    float factor;

    // Filters a single centre at any column, including those whose window sticks out of the row;
    // the wider forms have no column clamping and leave these to it.
    void FilterOne(const BilateralPlanes& planes, const int* windowRows, const std::vector<Offset>& window, int row,
                   int c, int cols, FPixelClassFlt32RGB& out) const
    {
        const float v[3] = {planes.Row(0, row)[c], planes.Row(1, row)[c], planes.Row(2, row)[c]};
        float inv[3];
        for (int ch = 0; ch < 3; ++ch)
            inv[ch] = InverseNoise(v[ch], slope[ch], offset[ch]);
        float sumW = 0.0f, sum[3] = {0.0f, 0.0f, 0.0f};
        for (const Offset& o : window)
        {
            // Columns outside the row repeat the edge pixel, which can therefore count several
            // times: at c = 1 the offset −3 gives −2, read as column 0.
            const int x = std::clamp(c + o.dx, 0, cols - 1);
            float q[3], dist = 0.0f;
            for (int ch = 0; ch < 3; ++ch)
            {
                q[ch] = planes.Row(ch, windowRows[o.row])[x];
                const float d = q[ch] - v[ch];
                dist = ch == 0 ? d * d * inv[0] : dist + d * d * inv[ch];
            }
            // Written so that a NaN distance is rejected as well, which keeps it out of the table
            // index below.
            if (!(dist < maxArg))
                continue;
            // The position is truncated, not interpolated: with a factor of 100 a distance of
            // 2.345 reads entry 234. The limit guards the end of the table for distances just
            // below maxArg.
            const int index = std::min(static_cast<int>(dist * factor), static_cast<int>(kExpLUTEntries) - 1);
            const float w = ExpLUT[index];
            sumW += w;
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += w * q[ch];
        }
        // With no weight to divide by, the centre is kept. This happens for a centre with a NaN
        // channel, since its distance to every sample is then NaN.
        out = sumW > 0.0f ? FPixelClassFlt32RGB{sum[0] / sumW, sum[1] / sumW, sum[2] / sumW}
                          : FPixelClassFlt32RGB{v[0], v[1], v[2]};
    }

    // Loads four floats from any address; memcpy avoids the 16-byte alignment that dereferencing a
    // Float4 pointer would require.
    static Float4 Load(const float* p)
    {
        Float4 v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }

    // a where the mask is set, else +0.
    static Float4 Keep(Float4 a, Int4 mask) { return reinterpret_cast<Float4>(reinterpret_cast<Int4>(a) & mask); }

    // Handles the centres c to c + 3. The caller must make sure that c − h >= 0 and c + 3 + h <
    // cols, because the samples are loaded without clamping.
    void FilterFour(const BilateralPlanes& planes, const int* windowRows, const std::vector<Offset>& window, int row,
                    int c, FPixelClassFlt32RGB* out) const
    {
        Float4 v[3], inv[3];
        for (int ch = 0; ch < 3; ++ch)
        {
            const float* centre = planes.Row(ch, row) + c;
            v[ch] = Load(centre);
            const float s = slope[ch], o = offset[ch];
            inv[ch] = Float4{InverseNoise(centre[0], s, o), InverseNoise(centre[1], s, o),
                             InverseNoise(centre[2], s, o), InverseNoise(centre[3], s, o)};
        }
        const Float4 limit = {maxArg, maxArg, maxArg, maxArg};
        const Float4 scale = {factor, factor, factor, factor};
        constexpr float kLast = kExpLUTEntries - 1;
        const Float4 last = {kLast, kLast, kLast, kLast};
        Float4 sumW = {0, 0, 0, 0}, sum[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        for (const Offset& o : window)
        {
            Float4 q[3], dist;
            for (int ch = 0; ch < 3; ++ch)
            {
                q[ch] = Load(planes.Row(ch, windowRows[o.row]) + c + o.dx);
                const Float4 d = q[ch] - v[ch];
                dist = ch == 0 ? d * d * inv[0] : dist + d * d * inv[ch];
            }
            // All ones in the lanes whose sample counts, 0 elsewhere; a NaN distance compares
            // false, as in FilterOne.
            const Int4 admit = dist < limit;
            if ((admit[0] | admit[1] | admit[2] | admit[3]) == 0)
                continue;
            // trunc(min(x, 1599)) is min(trunc(x), 1599) for x ≥ 0.
            Float4 position = Keep(dist, admit) * scale;
            // Rejected lanes were zeroed before this, so all four indices lie within the table
            // even where the distance was NaN or huge; their entry is read but masked out
            // afterwards.
            position = position < last ? position : last;
            const Int4 index = __builtin_convertvector(position, Int4);
            const Float4 w = Keep(Float4{ExpLUT[index[0]], ExpLUT[index[1]], ExpLUT[index[2]], ExpLUT[index[3]]},
                                  admit);
            sumW += w;
            // The product is masked again although w is already 0 in rejected lanes: 0 times an
            // infinite or NaN sample is NaN and would spoil the sum.
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += Keep(w * q[ch], admit);
        }
        // Lanes are finished one by one, so that a centre without weight falls back to its own
        // value without affecting the other three.
        for (int i = 0; i < 4; ++i)
            out[i] = sumW[i] > 0.0f ? FPixelClassFlt32RGB{sum[0][i] / sumW[i], sum[1][i] / sumW[i], sum[2][i] / sumW[i]}
                                    : FPixelClassFlt32RGB{v[0][i], v[1][i], v[2][i]};
    }

#if LV_PIXEL_AVX2
    // FilterFour for eight centres, on processors with AVX2.
    LV_TARGET_AVX2 void FilterEight(const BilateralPlanes& planes, const int* windowRows,
                                    const std::vector<Offset>& window, int row, int c,
                                    FPixelClassFlt32RGB* out) const
    {
        __m256 v[3], inv[3];
        for (int ch = 0; ch < 3; ++ch)
        {
            const float* centre = planes.Row(ch, row) + c;
            v[ch] = _mm256_loadu_ps(centre);
            // The inverses go through the scalar InverseNoise, so they match the ones FilterOne
            // uses exactly.
            float lanes[8];
            for (int i = 0; i < 8; ++i)
                lanes[i] = InverseNoise(centre[i], slope[ch], offset[ch]);
            inv[ch] = _mm256_loadu_ps(lanes);
        }
        const __m256 limit = _mm256_set1_ps(maxArg);
        const __m256 scale = _mm256_set1_ps(factor);
        const __m256 last = _mm256_set1_ps(static_cast<float>(kExpLUTEntries - 1));
        __m256 sumW = _mm256_setzero_ps();
        __m256 sum[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (const Offset& o : window)
        {
            __m256 q[3], dist = _mm256_setzero_ps();
            for (int ch = 0; ch < 3; ++ch)
            {
                q[ch] = _mm256_loadu_ps(planes.Row(ch, windowRows[o.row]) + c + o.dx);
                const __m256 d = _mm256_sub_ps(q[ch], v[ch]);
                const __m256 term = _mm256_mul_ps(_mm256_mul_ps(d, d), inv[ch]);
                dist = ch == 0 ? term : _mm256_add_ps(dist, term);
            }
            // The ordered comparison is false for NaN, which gives the same choice of samples as
            // the scalar test.
            const __m256 admit = _mm256_cmp_ps(dist, limit, _CMP_LT_OQ);
            if (_mm256_movemask_ps(admit) == 0)
                continue;
            // Rejected lanes are set to 0 before the conversion to integers, so that each index is
            // a valid table position.
            const __m256 position = _mm256_min_ps(_mm256_mul_ps(_mm256_and_ps(dist, admit), scale), last);
            const __m256i index = _mm256_cvttps_epi32(position);
            const __m256 w = _mm256_and_ps(Lanes::LoadEntries(ExpLUT, index), admit);
            sumW = _mm256_add_ps(sumW, w);
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] = _mm256_add_ps(sum[ch], _mm256_and_ps(_mm256_mul_ps(w, q[ch]), admit));
        }
        float w[8], r[8], g[8], b[8], vr[8], vg[8], vb[8];
        _mm256_storeu_ps(w, sumW);
        _mm256_storeu_ps(r, sum[0]);
        _mm256_storeu_ps(g, sum[1]);
        _mm256_storeu_ps(b, sum[2]);
        _mm256_storeu_ps(vr, v[0]);
        _mm256_storeu_ps(vg, v[1]);
        _mm256_storeu_ps(vb, v[2]);
        // The sums are divided in scalar code, with the centre kept where the weight is 0, as in
        // the narrower forms.
        for (int i = 0; i < 8; ++i)
            out[i] = w[i] > 0.0f ? FPixelClassFlt32RGB{r[i] / w[i], g[i] / w[i], b[i] / w[i]}
                                 : FPixelClassFlt32RGB{vr[i], vg[i], vb[i]};
    }
#endif
};
} // namespace

// Filters the rows firstRow to lastRow, both included, by copying the source rows it needs into
// planes and running the widest kernel form that fits at each column. All forms agree, so the
// result does not depend on how the image is cut into bands.
void BilateralFilterRGB(RGBImage* dst, const RGBImage* src, int diameter, const FColorFloat32 (&colorNoiseModel)[3],
                        bool subSample, unsigned int firstRow, unsigned int lastRow)
{
    constexpr const char* kName = "BilateralFilterRGB";
    if (!CheckRowPass(dst, src, firstRow, lastRow, kName))
        return;
    // Windows reach up to h rows beyond the band, so in place one band could read rows that
    // another has already filtered.
    if (dst->GetBuffer() == src->GetBuffer())
        RefuseInput(kName, "the destination is the source.");

    const int cols = src->GetCols();
    const int rows = src->GetRows();
    // The half-width, so the window is always odd: diameters 4 and 5 both give h = 2 and five
    // rows, and a diameter of 1 or less leaves just the pixel itself.
    const int h = std::max(diameter, 1) / 2;
    BilateralKernel kernel;
    for (int c = 0; c < 3; ++c)
    {
        // Reads R, G, B of a model entry as an array, which relies on them lying next to each
        // other in that order. Entry 0 is the offset and entry 1 the slope.
        kernel.offset[c] = (&colorNoiseModel[0].R)[c];
        kernel.slope[c] = (&colorNoiseModel[1].R)[c];
    }
    kernel.maxArg = gfMaxExpArg;
    kernel.factor = gfArgFactor;

    // The window as (row, column) offsets from its top centre, in reading
    // order; with the checkerboard, rows alternate half-widths h, h − 1, …
    // and read every second column.
    std::vector<BilateralKernel::Offset> window;
    for (int k = 0; k <= 2 * h; ++k)
    {
        // The centre is in the window for even and odd h alike, because the middle row then starts
        // at an even offset. For h = 2 the rows hold 3, 2, 3, 2, 3 samples, 13 instead of 25.
        const int half = subSample && (k & 1) != 0 ? h - 1 : h;
        for (int dx = -half; dx <= half; dx += subSample ? 2 : 1)
            window.push_back({k, dx});
    }

    // The rows the band reads, as three planes, so that the samples of four
    // neighbouring centres at one offset lie side by side.
    const int top = std::max(0, static_cast<int>(firstRow) - h);
    // For a band of rows 40 to 49 with h = 2 the planes hold rows 38 to 51, cut off at the image
    // border.
    const int bottom = std::min(rows - 1, static_cast<int>(lastRow) + h);
    BilateralPlanes planes(*src, top, bottom);

    std::vector<int> windowRows(static_cast<std::size_t>(2 * h + 1));
#if LV_PIXEL_AVX2
    const bool avx2 = UseAvx2Kernels();
#endif
    for (unsigned int r = firstRow; r <= lastRow; ++r)
    {
        // Clamps to the image first and then changes to plane rows; the result always lies in the
        // copied range. For r = 0 and h = 2 the list is 0, 0, 0, 1, 2, so the top row is repeated.
        for (int k = 0; k <= 2 * h; ++k)
            windowRows[k] = std::clamp(static_cast<int>(r) - h + k, 0, rows - 1) - top;
        FPixelClassFlt32RGB* out = dst->GetPixelRow(static_cast<int>(r));
        int c = 0;
        // With 20 columns and h = 2, columns 0 and 1 go singly, then two groups of eight start at
        // 2 and 10, and 18 and 19 go singly again.
        while (c < cols)
        {
            // Eight or four centres whose windows lie inside the row go
            // together.
#if LV_PIXEL_AVX2
            if (avx2 && c - h >= 0 && c + 7 + h < cols)
            {
                kernel.FilterEight(planes, windowRows.data(), window, static_cast<int>(r) - top, c, out + c);
                c += 8;
                continue;
            }
#endif
            if (c - h >= 0 && c + 3 + h < cols)
            {
                kernel.FilterFour(planes, windowRows.data(), window, static_cast<int>(r) - top, c, out + c);
                c += 4;
            }
            else
            {
                kernel.FilterOne(planes, windowRows.data(), window, static_cast<int>(r) - top, c, cols, out[c]);
                ++c;
            }
        }
    }
}

// Band entry point of BilateralFilterRGB: the first argument of the band is the destination, the
// second the source, and the settings come from its noise parameters.
void DoBilateralFilter(FThreadedPixBand* band)
{
    const NoiseParams& p = BandParams(band, "DoBilateralFilter");
    BilateralFilterRGB(static_cast<RGBImage*>(band->m_pArg1), static_cast<const RGBImage*>(band->m_pArg2),
                       p.m_iBilateralDiameter, p.m_cfColorNoiseModel, p.m_bSubSampleKernel, band->m_uiFirstRow,
                       band->m_uiLastRow);
}

// Measures edges in units of the expected noise: per channel the differences between opposite
// neighbours are divided by the noise level of the centre pixel, then squared and combined over
// both directions.
void ComputeEdgeMap(MonoImage* dst, const RGBImage* src, float scale, const FColorFloat32 (&colorNoiseModel)[3],
                    unsigned int firstRow, unsigned int lastRow)
{
    constexpr const char* kName = "ComputeEdgeMap";
    if (!CheckRowPass(dst, src, firstRow, lastRow, kName))
        return;

    const int cols = src->GetCols();
    const int rows = src->GetRows();
    const float o[3] = {colorNoiseModel[0].R, colorNoiseModel[0].G, colorNoiseModel[0].B};
    const float s[3] = {colorNoiseModel[1].R, colorNoiseModel[1].G, colorNoiseModel[1].B};
    for (unsigned int r = firstRow; r <= lastRow; ++r)
    {
        const int y = static_cast<int>(r);
        FPixelClassFlt32Mono* out = dst->GetPixelRow(y);
        // These pixels lack a neighbour and become 0, as at a strong edge. The width test also
        // protects the writes to out[0] and out[cols − 1] below.
        if (y == 0 || y == rows - 1 || cols < 3)
        {
            std::memset(static_cast<void*>(out), 0, static_cast<std::size_t>(cols) * sizeof(*out));
            continue;
        }
        const float* up = reinterpret_cast<const float*>(src->GetPixelRow(y - 1));
        const float* mid = reinterpret_cast<const float*>(src->GetPixelRow(y));
        const float* down = reinterpret_cast<const float*>(src->GetPixelRow(y + 1));
        out[0].V = 0.0f;
        out[cols - 1].V = 0.0f;
        for (int x = 1; x < cols - 1; ++x)
        {
            float horizontal = 0.0f, vertical = 0.0f;
            for (int c = 0; c < 3; ++c)
            {
                // A negative noise level does no harm to the result, since the scaled differences
                // are squared; what matters is that the level is kept away from 0.
                const float n = 1.0f / SignedNoise(mid[3 * x + c], s[c], o[c]);
                const float dx = (mid[3 * (x - 1) + c] - mid[3 * (x + 1) + c]) * n;
                const float dy = (up[3 * x + c] - down[3 * x + c]) * n;
                horizontal += dx * dx;
                vertical += dy * dy;
            }
            const float e = (horizontal + vertical) / 3.0f;
            // Flat areas give 1 + tanh(0) = 1. With a positive scale the value falls toward 0 as
            // the differences grow: scale · sqrt(e) = 1 gives about 0.24.
            out[x].V = 1.0f + std::tanh(-scale * std::sqrt(e));
        }
    }
}

// Band entry point of ComputeEdgeMap, with the mono map as the first argument and the RGB source
// as the second.
void DoComputeEdgeMap(FThreadedPixBand* band)
{
    const NoiseParams& p = BandParams(band, "DoComputeEdgeMap");
    ComputeEdgeMap(static_cast<MonoImage*>(band->m_pArg1), static_cast<const RGBImage*>(band->m_pArg2),
                   p.m_fEdgeMapScale, p.m_cfColorNoiseModel, band->m_uiFirstRow, band->m_uiLastRow);
}

// Edge map from a weighted luma instead of the noise model. It covers the whole image and starts
// its own bands, so it is not meant to be called per band.
void ComputeEdgeMap2(MonoImage* dst, const RGBImage* src, float kR, float kG, float kB)
{
    constexpr const char* kName = "ComputeEdgeMap2";
    CheckPixmap(dst, kName);
    CheckPixmap(src, kName);
    if (!SameSize(dst, src))
        RefuseInput(kName, "the images differ in size.");
    if (src->GetCols() == 0 || src->GetRows() == 0)
        return;
    // Rows are independent: the pass runs in fine bands.
    EdgeMap2Job job{dst, src, {kR, kG, kB}};
    DoThreadedPix(&EdgeMap2Band, &job, nullptr, static_cast<unsigned int>(src->GetRows()), nullptr, kFineBands);
}

void DarkNeutralize(RGBImage* dst, const RGBImage* src, unsigned int high, unsigned int low)
{
    constexpr const char* kName = "DarkNeutralize";
    CheckPixmap(dst, kName);
    CheckPixmap(src, kName);
    if (!SameSize(dst, src))
        RefuseInput(kName, "the images differ in size.");
    const float lo = static_cast<float>(low);
    const float hi = static_cast<float>(high);
    // Without a real range the ramp would divide by 0 or run backwards, so it becomes a hard
    // switch: pixels above low are kept, the others turn grey.
    const bool step = high <= low;
    // Taken in floats, as the unsigned difference would wrap around where high is below low.
    const float range = hi - lo;
    const int cols = src->GetCols();
    // Rows are independent (in place too): the pass runs in bands.
    RunRowBands(static_cast<unsigned int>(src->GetRows()), [&](unsigned int first, unsigned int last) {
        for (unsigned int y = first; y <= last; ++y)
        {
            const FPixelClassFlt32RGB* in = src->GetPixelRow(static_cast<int>(y));
            FPixelClassFlt32RGB* out = dst->GetPixelRow(static_cast<int>(y));
            for (int x = 0; x < cols; ++x)
            {
                // A copy, since in[x] and out[x] are the same pixel when the pass runs in place.
                const FPixelClassFlt32RGB p = in[x];
                const float m = std::max(p.R, std::max(p.G, p.B));
                float alpha;
                if (step)
                    alpha = m > lo ? 1.0f : 0.0f;
                else
                {
                    const float t = (m - lo) / range;
                    alpha = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                }
                const double a = alpha;
                const double grey = (1.0 - a) * static_cast<double>(m);
                out[x] = FPixelClassFlt32RGB{static_cast<float>(p.R * a + grey), static_cast<float>(p.G * a + grey),
                                             static_cast<float>(p.B * a + grey)};
            }
        }
    });
}

namespace
{
// FIR; false when its buffers could not be had (dst unchanged).
bool RunFIR(RGBImage* dst, const RGBImage* src, MonoImage* mapCopy, const MonoImage* map, float a)
{
    constexpr const char* kName = "FIR";
    CheckPixmap(dst, kName);
    CheckPixmap(src, kName);
    CheckPixmap(map, kName);
    // The result is written transposed, so a source of 640 × 480 needs a destination of 480 × 640.
    if (dst->GetCols() != src->GetRows() || dst->GetRows() != src->GetCols())
        RefuseInput(kName, "the destination is not the transposed size of the source.");
    if (!SameSize(map, src))
        RefuseInput(kName, "the map differs in size from the source.");
    if (mapCopy != nullptr)
    {
        CheckPixmap(mapCopy, kName);
        if (!SameSize(mapCopy, dst))
            RefuseInput(kName, "the map copy differs in size from the destination.");
    }
    // An empty image counts as done, not as failed, so LocalMean would not mistake it for missing
    // memory.
    if (src->GetCols() == 0 || src->GetRows() == 0)
        return true;
    // A square image passes the size test above, but bands write across all destination rows while
    // others still read theirs.
    if (dst->GetBuffer() == src->GetBuffer())
        RefuseInput(kName, "the destination is the source.");

    const unsigned int rows = static_cast<unsigned int>(src->GetRows());
    FIRBuffers buffers[kThreadedPixBands];
    // Allocating here and not in the bands lets a shortage of memory end the pass before the first
    // pixel is written.
    try
    {
        // The same band count must be used here, for the band height below and by DoThreadedPix,
        // or FIRBand would pick buffers that were not allocated.
        const unsigned int bands = CountThreadedPixBands(rows, kThreadedPixBands);
        for (unsigned int i = 0; i < bands; ++i)
            buffers[i].Allocate(static_cast<std::size_t>(src->GetCols()));
    }
    catch (const std::bad_alloc&)
    {
        FDebugPrintf("Failed to allocate all FIR buffers!\n");
        return false;
    }
    // Rows are independent: the pass runs in bands, each with its buffers
    // (found from its first row and the band height).
    FIRJob job{dst, src, mapCopy, map, a, buffers, rows / CountThreadedPixBands(rows, kThreadedPixBands)};
    DoThreadedPix(&FIRBand, &job, nullptr, rows, nullptr, kThreadedPixBands);
    return true;
}
} // namespace

// The success flag of RunFIR is not passed on: if the buffers cannot be had, the destination
// simply keeps its old content.
void FIR(RGBImage* dst, const RGBImage* src, MonoImage* mapCopy, const MonoImage* map, float a)
{
    RunFIR(dst, src, mapCopy, map, a);
}

void LocalMean(RGBImage* dst, const RGBImage* src, const MonoImage* map, float a, unsigned int passes)
{
    constexpr const char* kName = "LocalMean";
    CheckPixmap(dst, kName);
    CheckPixmap(src, kName);
    CheckPixmap(map, kName);
    if (!SameSize(dst, src) || !SameSize(map, src))
        RefuseInput(kName, "the images differ in size.");
    // Zero passes leave the destination untouched; it does not become a copy of the source.
    if (passes == 0 || src->GetCols() == 0 || src->GetRows() == 0)
        return;

    // Columns and rows are swapped because RunFIR demands a destination of the transposed size.
    FOwnedPixmap<FPixelClassFlt32RGB> transposed(src->GetRows(), src->GetCols());
    FOwnedPixmap<FPixelClassFlt32Mono> transposedMap(src->GetRows(), src->GetCols());
    for (unsigned int pass = 0; pass < passes; ++pass)
    {
        // The transposed map does not change: it is copied on the first pass.
        // A pass whose first half fails stops the mean, so that the columns
        // are never smoothed from an incomplete transposed image.
        if (!RunFIR(transposed.Get(), src, pass == 0 ? transposedMap.Get() : nullptr, map, a))
            return;
        // The columns of the image are rows here, and the transposed result brings them back to
        // the original orientation. It needs the map copy written by the first half of the first
        // pass.
        RunFIR(dst, transposed.Get(), nullptr, transposedMap.Get(), a);
    }
}
} // namespace FPixelProc2
