/*
 * Finds a small correction to a given black level from the darkest pixels of an image, and
 * subtracts black levels from rows of pixels. One template serves the integer and the float
 * images: a first pass over a sparse grid of samples builds a histogram of weighted channel sums,
 * from which a cut-off follows, and a second pass over the same samples averages those below it.
 * The row subtraction works in place and adds up the differences on the way, in AVX2 lanes where
 * the values fit 32 bits and one pixel at a time for the rest.
 */
#include "BlackOffset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "PixelArith.h"
#include "PixelSimd.h"

#if LV_PIXEL_AVX2
#include <immintrin.h>
#endif

namespace FPixelProc2
{
namespace
{
// Caps k, and with it the histogram at 2 × 200 − 1 = 399 bins, however large the noise is.
constexpr int kMaxHalfWidth = 200;

// What differs between the integer and the float form.
template <class C>
struct BlackForm;

// The integer form: differences stay exact in 64 bits, and the halved blue is an arithmetic shift,
// so −3 gives −2 where the float form keeps −1.5.
template <>
struct BlackForm<FPixelClass48SRGB>
{
    // The share of the samples that marks the dark end, and the weight, in samples, that pulls the
    // mean toward zero.
    static constexpr double kShare = 0.005;
    static constexpr double kPrior = 200.0;
    using Value = int64_t;
    static Value Diff(int16_t v, int64_t black) { return int64_t(v) - black; }
    static Value Sum(Value r, Value g, Value b) { return r + g + (b >> 1); }
    // The histogram bin of v, or −1 outside 0 .. bins − 1.
    static int64_t Bin(Value v, int k, int bins)
    {
        const int64_t i = int64_t(k) + v - 1;
        return i >= 0 && i < bins ? i : -1;
    }
};

template <>
struct BlackForm<FPixelClassFlt32RGB>
{
    static constexpr double kShare = 0.01;
    static constexpr double kPrior = 400.0;
    using Value = double;
    static Value Diff(float v, int64_t black) { return static_cast<double>(v) - static_cast<double>(black); }
    static Value Sum(Value r, Value g, Value b) { return r + g + 0.5 * b; }
    static int64_t Bin(Value v, int k, int bins)
    {
        // Truncation toward zero puts sums between −k and −k + 1 into bin 0, which matches the
        // bound v > −k of the second pass. A NaN fails both comparisons below and is not counted.
        const double i = std::trunc(v + k - 1);
        return i >= 0.0 && i < bins ? static_cast<int64_t>(i) : -1;
    }
};

// Returns the mean difference of the dark samples from `black`, per channel, so the result is
// relative to that level and not a new level. Zeros come back when the image is missing or too
// small, the noise is too low or too few samples qualify; a caller cannot tell these from a
// measured zero.
template <class C>
FColorFloat Estimate(const FPixmapTemplate<C>* image, const FColorFloat& noise, const FColorInt& black)
{
    using Form = BlackForm<C>;
    using Value = typename Form::Value;
    if (image == nullptr || image->GetBuffer() == nullptr)
        return FColorFloat{};
    const int64_t rows = image->GetRows();
    const int64_t cols = image->GetCols();

    // The count of samples that forms the dark end. The factor 0.0625 is there because the grid
    // visits one pixel in sixteen: 4000 rows by 6000 columns give 3600 × 5400 / 16 = 1215000
    // samples, and a share of 0.005 makes 6075.
    const double need = std::min(
        std::trunc(Form::kShare * static_cast<double>(rows - rows / 10) * static_cast<double>(cols - cols / 10) *
                   0.0625),
        4294967295.0);
    // Written as a negated comparison, here and for kRaw, so that a NaN also takes the early exit.
    if (!(need > 9.0))
        return FColorFloat{};
    // Uses the channel weights of Form::Sum, so the noise figure and the histogram share one
    // scale. Noise (10, 10, 8) gives sigma 24, k 120 and 239 bins for the sums −119 .. 119.
    const double sigma = noise.R + noise.G + noise.B * 0.5;
    const double kRaw = std::trunc(sigma * 5.0);
    if (!(kRaw >= 1.0))
        return FColorFloat{};
    const int k = static_cast<int>(std::min(kRaw, static_cast<double>(kMaxHalfWidth)));
    const int bins = 2 * k - 1;
    const int64_t blk[3] = {black.R, black.G, black.B};

    // Leaves out a twentieth of the image at each edge; the tenth taken off each side length in
    // `need` has to agree with this.
    const int64_t rowFirst = rows / 20, rowEnd = rows - rows / 20;
    const int64_t colFirst = cols / 20, colEnd = cols - cols / 20;
    const auto forEachSample = [&](auto&& visit) {
        for (int64_t y = rowFirst; y < rowEnd; y += 4)
        {
            const C* row = image->GetPixelRow(static_cast<int>(y));
            for (int64_t x = colFirst; x < colEnd; x += 4)
            {
                const C& p = row[x];
                const Value r = Form::Diff(p.R, blk[0]);
                const Value g = Form::Diff(p.G, blk[1]);
                const Value b = Form::Diff(p.B, blk[2]);
                visit(r, g, b, Form::Sum(r, g, b));
            }
        }
    };

    std::vector<double> histogram(static_cast<std::size_t>(bins), 0.0);
    forEachSample([&](Value, Value, Value, Value v) {
        const int64_t i = Form::Bin(v, k, bins);
        if (i >= 0)
            histogram[static_cast<std::size_t>(i)] += 1.0;
    });
    // Makes the histogram cumulative, so an entry holds the count of samples up to and including
    // its bin.
    for (int i = 1; i < bins; ++i)
        histogram[static_cast<std::size_t>(i)] += histogram[static_cast<std::size_t>(i - 1)];
    // Ends as the last bin whose cumulative count is still below `need`. It stays 0 when the first
    // bin already reaches the count, and is the top bin when none does.
    int last = 0;
    for (int i = 0; i < bins; ++i)
        if (histogram[static_cast<std::size_t>(i)] < need)
            last = i;
    // Bin `last` stands for the sum last − k + 1, and the cut-off lies trunc(sigma) above it. With
    // sigma 24, k 120 and last 50 the bin stands for −69 and the limit is −45.
    const double limit = std::trunc(sigma) + last - k + 1;

    double sum[3] = {0.0, 0.0, 0.0};
    int64_t count = 0;
    forEachSample([&](Value r, Value g, Value b, Value v) {
        if (static_cast<double>(v) > -k && static_cast<double>(v) <= limit)
        {
            sum[0] += static_cast<double>(r);
            sum[1] += static_cast<double>(g);
            sum[2] += static_cast<double>(b);
            ++count;
        }
    });
    if (count <= 200)
        return FColorFloat{};
    // The prior acts as that many extra samples with difference 0, so a mean from few samples is
    // drawn toward no correction: 600 samples averaging −8 with a prior of 200 give −4800 / 800 =
    // −6.
    const double divisor = static_cast<double>(count) + Form::kPrior;
    return FColorFloat{sum[0] / divisor, sum[1] / divisor, sum[2] / divisor};
}
} // namespace

FColorFloat EstimateBlackOffsetF(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& noise,
                                 const FColorInt& black)
{
    return Estimate(image, noise, black);
}

FColorInt EstimateBlackOffset(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& noise,
                              const FColorInt& black)
{
    // Fractions are kept through the whole estimate and dropped only here.
    const FColorFloat f = Estimate(image, noise, black);
    return FColorInt{Arith::TruncToInt32(f.R), Arith::TruncToInt32(f.G), Arith::TruncToInt32(f.B)};
}

FColorFloat EstimateBlackOffsetF(const FPixmapTemplate<FPixelClassFlt32RGB>* image, const FColorFloat& noise,
                                 const FColorInt& black)
{
    return Estimate(image, noise, black);
}

namespace
{
// SubtractBlackRow for pixels first .. cols − 1, one at a time.
void SubtractBlackPixels(FPixelClass48SRGB* row, int first, int cols, const int64_t (&black)[3], bool write,
                         bool rescale, int64_t q, int64_t (&sums)[3])
{
    for (int x = first; x < cols; ++x)
    {
        FPixelClass48SRGB& p = row[x];
        const int64_t d[3] = {p.R - black[0], p.G - black[1], p.B - black[2]};
        // The sums take the differences before scaling and saturation, whether or not the row is
        // written, and are added to what the caller passes in, so they can run on over several
        // rows.
        sums[0] += d[0];
        sums[1] += d[1];
        sums[2] += d[2];
        if (!write)
            continue;
        if (rescale)
        {
            // q is a Q14 factor, 16384 meaning 1: with q = 32768 a difference of 100 becomes 200.
            // The shift rounds down, so −1 with q = 8192 stays −1.
            p.R = Arith::Saturate16((d[0] * q) >> 14);
            p.G = Arith::Saturate16((d[1] * q) >> 14);
            p.B = Arith::Saturate16((d[2] * q) >> 14);
        }
        else
        {
            p.R = Arith::Saturate16(d[0]);
            p.G = Arith::Saturate16(d[1]);
            p.B = Arith::Saturate16(d[2]);
        }
    }
}

#if LV_PIXEL_AVX2
// The lanes hold differences within ±(2^15 + 2^20); kFlushSteps steps add
// at most 2^9 of them to a 32-bit sum before it goes into the 64-bit sums.
constexpr int64_t kLaneBlack = int64_t(1) << 20;
// The worst case is 512 × (32768 + 1048576) = 553648128, well inside a signed 32-bit lane. A
// larger step count or black limit must keep this product below 2^31.
constexpr int kFlushSteps = 512;

// Whether SubtractBlackLanes' 32-bit lanes hold every value: black levels
// within ±2^20 and, with `rescale`, every product d·q within 32 bits.
bool BlackLanesFit(const int64_t (&black)[3], bool rescale, int64_t q)
{
    int64_t most = 0;
    for (const int64_t b : black)
    {
        if (b < -kLaneBlack || b > kLaneBlack)
            return false;
        most = std::max(most, b < 0 ? -b : b);
    }
    if (!rescale)
        return true;
    // The largest difference a 16-bit sample can give. With black levels up to 1024 it is 33792,
    // so q must stay below 63550, a factor of about 3.88; beyond that the scalar loop does the row
    // in 64 bits.
    const int64_t d = 32768 + most;
    return q > -(int64_t(1) << 31) / d && q < (int64_t(1) << 31) / d;
}

// Adds the lanes' sums (lane j of block k belongs to channel (8k + j) mod 3)
// to the 64-bit sums and clears them.
LV_TARGET_AVX2 void FlushBlackSums(__m256i (&acc)[6], int64_t (&sums)[3])
{
    for (int k = 0; k < 6; ++k)
    {
        alignas(32) int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[k]);
        for (int j = 0; j < 8; ++j)
            sums[(8 * k + j) % 3] += lanes[j];
        acc[k] = _mm256_setzero_si256();
    }
}

// The first cols − cols mod 16 pixels of SubtractBlackRow, sixteen at a
// time: their 48 values, read as three blocks of sixteen 16-bit values,
// widened to six blocks of eight 32-bit lanes. Value i of the row belongs
// to channel i mod 3, so lane j of block k holds channel (8k + j) mod 3
// throughout. Returns the count of pixels done.
template <bool kWrite, bool kRescale>
LV_TARGET_AVX2 int SubtractBlackLanes(FPixelClass48SRGB* row, int cols, const int64_t (&black)[3], int64_t q,
                                      int64_t (&sums)[3])
{
    // The row is walked as one run of 16-bit values, so padding in the pixel would shift the
    // channels.
    static_assert(sizeof(FPixelClass48SRGB) == 3 * sizeof(int16_t));
    int16_t* values = &row->R;
    const int whole = cols & ~15;
    // phase[p] holds the black levels for eight lanes whose first value belongs to channel p.
    // Sixteen pixels are 48 values, a multiple of 3, so each block meets the same phase at every
    // step.
    __m256i phase[3];
    for (int p = 0; p < 3; ++p)
    {
        alignas(32) int32_t lanes[8];
        for (int j = 0; j < 8; ++j)
            lanes[j] = static_cast<int32_t>(black[(j + p) % 3]);
        phase[p] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    const __m256i factor = _mm256_set1_epi32(static_cast<int32_t>(q));
    __m256i acc[6];
    for (__m256i& a : acc)
        a = _mm256_setzero_si256();
    int steps = 0;
    for (int x = 0; x < whole; x += 16)
    {
        int16_t* at = values + 3 * x;
        for (int k = 0; k < 3; ++k)
        {
            const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16 * k));
            __m256i lo = _mm256_sub_epi32(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(raw)), phase[(16 * k) % 3]);
            __m256i hi =
                _mm256_sub_epi32(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(raw, 1)), phase[(16 * k + 8) % 3]);
            acc[2 * k] = _mm256_add_epi32(acc[2 * k], lo);
            acc[2 * k + 1] = _mm256_add_epi32(acc[2 * k + 1], hi);
            if constexpr (kWrite)
            {
                if constexpr (kRescale)
                {
                    lo = _mm256_srai_epi32(_mm256_mullo_epi32(lo, factor), 14);
                    hi = _mm256_srai_epi32(_mm256_mullo_epi32(hi, factor), 14);
                }
                // The pack saturates to 16 bits and interleaves the halves'
                // 64-bit quarters; the permute puts them back in order.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 16 * k),
                                    _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8));
            }
        }
        if (++steps == kFlushSteps)
        {
            FlushBlackSums(acc, sums);
            steps = 0;
        }
    }
    // Collects the steps since the last full flush; without it their differences would be missing
    // from the sums.
    FlushBlackSums(acc, sums);
    return whole;
}
#endif
} // namespace

void SubtractBlackRow(FPixelClass48SRGB* row, int cols, const int64_t (&black)[3], bool write, bool rescale, int64_t q,
                      int64_t (&sums)[3])
{
    int done = 0;
#if LV_PIXEL_AVX2
    // When nothing is written q plays no part, so its range is not tested. If the lanes are not
    // used, `done` stays 0 and the scalar loop takes the whole row; otherwise it takes the last
    // cols mod 16 pixels, 4 of 100.
    if (UseAvx2Kernels() && BlackLanesFit(black, write && rescale, q))
    {
        if (!write)
            done = SubtractBlackLanes<false, false>(row, cols, black, q, sums);
        else if (rescale)
            done = SubtractBlackLanes<true, true>(row, cols, black, q, sums);
        else
            done = SubtractBlackLanes<true, false>(row, cols, black, q, sums);
    }
#endif
    SubtractBlackPixels(row, done, cols, black, write, rescale, q, sums);
}
} // namespace FPixelProc2
