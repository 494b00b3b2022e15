#include "ProcessToOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "DoThreadedPix.h"
#include "FColorMatrixFix.h"
#include "FExceptionPixelProc2.h"
#include "FMatrixShaper16.h"
#include "FMatrixShaper16Eights.h"
#include "FWorkBuffer.h"
#include "GlobalLUTs.h"
#include "LCMSTransform.h"
#include "PixelArith.h"
#include "PixelLanes.h"
#include "PixelSimd.h"

namespace FPixelProc2
{
namespace
{
using Arith::TruncToInt32;

constexpr unsigned int kIndexMask = 0xFFFF;
constexpr int kMatrixShift = 12;
constexpr int64_t kMatrixRound = int64_t(1) << (kMatrixShift - 1);

// The output matrix in Q12: coefficients trunc(m × 4096 + 0.5), shift 12.
FColorMatrixFix FixOutputMatrix(const FColorMatrix& m)
{
    FColorMatrixFix fix;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            fix.m_iCoef[3 * i + j] = TruncToInt32(m.m[i][j] * 4096.0 + 0.5);
    fix.m_iShift = kMatrixShift;
    return fix;
}

struct RenderPass
{
    const FPixmapTemplate<FPixelClass48SRGB>* image;
    const FPixmapTemplate<FPixelClass16SMono>* detail;
    const FPixmapTemplate<FPixelClass16SMono>* gainImage;  // may be null
    const FCLUT* tone;
    const FLUTTemplate<short>* gainLUT;
    const FLUTTemplate<unsigned short>* gamma;
    // With a gain image: per channel, the tone value of each cube-root
    // table entry, negative values 0 (tone[cube-root[i]] in one look-up).
    // Null where the pass has toneLinear tables: RenderPixels then reads
    // both tables itself for the few pixels after a row's last eight.
    const short* rootTone;
    FColorMatrixFix matrix;
    int64_t detailFactor;  // Q14
    // The conversion into the output space: our own where both spaces
    // have matrix/TRC profiles, else Little CMS's unoptimised transform.
    const FMatrixShaper16* shaper;
    cmsHTRANSFORM transform;
    FPixmap* out;
    cmsUInt32Number format;
    // RenderRowEights may run: the processor has AVX2 and every value of
    // the row step fits its 32-bit lanes (see RenderLanesFit).
    bool lanes;
    // With the lanes, for 8-bit output through our own conversion: per
    // channel, the linear value of each gamma entry (the gamma table and
    // the conversion's input curve in one look-up), so that a row goes
    // from the image to its bytes eight pixels at a time without being
    // made into 16-bit words first. Null otherwise.
    const float* gammaLinear[3];
    // With gammaLinear and a matrix that leaves each channel as it is (the
    // saturation's, at 0): per channel, the linear value of each entry of
    // the last tone table (rootTone with a gain image, tone without), so
    // that the tone value, the matrix and the gamma table are one look-up.
    // Null otherwise.
    const float* toneLinear[3];
};

// A signed 16-bit table index: the value limited to the 16-bit range, as
// the unsigned index of its entry.
inline unsigned int Index16(int64_t v)
{
    return static_cast<unsigned int>(std::clamp<int64_t>(v, -32768, 32767)) & kIndexMask;
}

// Whether RenderRowEights computes what RenderRow does: the detail's
// product with its factor and each channel's matrix sum stay within 32 bits
// (the tone values it multiplies lie in 0 .. 32767), and every table has an
// even number of entries for its 32-bit gathers.
bool RenderLanesFit(const RenderPass& pass, const FLUTTemplate<short>& cubeExp)
{
    constexpr int64_t kLimit = int64_t(1) << 31;
    if (pass.detailFactor <= -65536 || pass.detailFactor >= 65536)
        return false;
    for (int k = 0; k < 3; ++k)
    {
        int64_t sum = 0;
        for (int j = 0; j < 3; ++j)
            sum += std::abs(int64_t(pass.matrix.m_iCoef[3 * k + j]));
        if (sum * 32767 + kMatrixRound >= kLimit)
            return false;
    }
    if (pass.tone->GetSize() < 2 || pass.gamma->GetSize() < 2)
        return false;
    return pass.gainImage == nullptr || (pass.gainLUT->GetSize() >= 2 && cubeExp.GetSize() >= 2);
}

#if LV_PIXEL_AVX2
// Eight signed 16-bit values, sign-extended to 32 bits.
LV_TARGET_AVX2 inline __m256i Load16(const int16_t* p)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Index16 and a table's mask, for eight lanes.
LV_TARGET_AVX2 inline __m256i Index16Lanes(__m256i v, __m256i mask)
{
    const __m256i limited = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(-32768)), _mm256_set1_epi32(32767));
    return _mm256_and_si256(limited, mask);
}

// The first cols − cols mod 8 pixels of RenderRow, eight at a time with
// the same arithmetic in 32-bit lanes (RenderLanesFit tells when it fits);
// returns their count.
LV_TARGET_AVX2 int RenderRowEights(const RenderPass& pass, int row, const FLUTTemplate<short>& cubeExp,
                                   uint16_t* buffer)
{
    const FPixelClass48SRGB* in = pass.image->GetPixelRow(row);
    const FPixelClass16SMono* detail = pass.detail->GetPixelRow(row);
    const FPixelClass16SMono* gain = pass.gainImage != nullptr ? pass.gainImage->GetPixelRow(row) : nullptr;
    const short* tone[3] = {pass.tone->m_pRed, pass.tone->m_pGreen, pass.tone->m_pBlue};
    const __m256i toneMask = _mm256_set1_epi32(static_cast<int32_t>(pass.tone->GetMask()));
    const __m256i gammaMask = _mm256_set1_epi32(static_cast<int32_t>(pass.gamma->GetMask()));
    const __m256i whole16 = _mm256_set1_epi32(0xFFFF);
    const __m256i factor = _mm256_set1_epi32(static_cast<int32_t>(pass.detailFactor));
    const __m256i round = _mm256_set1_epi32(static_cast<int32_t>(kMatrixRound));
    const __m256i zero = _mm256_setzero_si256();
    __m256i m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = _mm256_set1_epi32(pass.matrix.m_iCoef[i]);
    const int whole = pass.out->GetCols() & ~7;
    for (int x = 0; x < whole; x += 8)
    {
        __m256i c[3];
        Lanes::SplitEight(in + x, c);
        const __m256i d = _mm256_srai_epi32(_mm256_mullo_epi32(Load16(&detail[x].V), factor), 14);
        __m256i t[3];
        if (gain != nullptr)
        {
            const __m256i gainIndex =
                _mm256_and_si256(Load16(&gain[x].V), _mm256_set1_epi32(static_cast<int32_t>(pass.gainLUT->GetMask())));
            const __m256i g = Lanes::GatherShort(pass.gainLUT->m_pData, gainIndex);
            const __m256i expMask = _mm256_set1_epi32(static_cast<int32_t>(cubeExp.GetMask()));
            for (int k = 0; k < 3; ++k)
            {
                const __m256i e = _mm256_srai_epi32(
                    _mm256_mullo_epi32(Lanes::GatherShort(cubeExp.m_pData, Index16Lanes(_mm256_add_epi32(c[k], d), expMask)),
                                       g),
                    8);
                t[k] = Lanes::GatherShort(pass.rootTone + k * 65536, Index16Lanes(e, whole16));
            }
        }
        else
            for (int k = 0; k < 3; ++k)
                t[k] = _mm256_max_epi32(Lanes::GatherShort(tone[k], Index16Lanes(_mm256_add_epi32(c[k], d), toneMask)),
                                        zero);
        __m256i o[3];
        for (int k = 0; k < 3; ++k)
        {
            const __m256i sum = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(m[3 * k], t[0]), _mm256_mullo_epi32(m[3 * k + 1], t[1])),
                                 _mm256_mullo_epi32(m[3 * k + 2], t[2])),
                round);
            const __m256i index = Index16Lanes(_mm256_srai_epi32(sum, kMatrixShift), gammaMask);
            o[k] = Lanes::GatherShort<true>(pass.gamma->m_pData, index);
        }
        Lanes::JoinEightSaturated<true>(reinterpret_cast<FPixelClass48SRGB*>(buffer + 3 * x), o);
    }
    return whole;
}

// The pixels of a row go through RenderRowBytes' loops in runs of at
// most this many: what one loop stores for the next (28 bytes a pixel) stays
// in the first-level cache.
constexpr int kToneRunPixels = 256;

// The first cols − cols mod 8 pixels of a row with RenderRowEights'
// arithmetic, on through the conversion into the bytes of `out8` (the
// pass's gammaLinear tables): the bytes the conversion makes of its 16-bit
// words. Each run of a row goes through up to five loops, each storing what the next reads: the first
// table indexes (and the gain's); with a gain image, the tone indexes after
// the cube tables and the gain; without toneLinear tables, the tone values,
// the matrix and the gamma indexes; the linear values (toneLinear's, read
// at once from the tone indexes, or gammaLinear's), the conversion's
// products and their byte table's indexes; then the bytes. A loop's groups
// of eight depend on nothing of each other, and the next loop reads its
// indexes one by one from memory instead of taking them out of vector
// registers, so the processor overlaps the groups' look-ups. Returns the
// count of pixels done, cols − cols mod 8.
template <bool kGain, bool kToneLinear>
LV_TARGET_AVX2 int RenderRowBytes(const RenderPass& pass, int row, const FLUTTemplate<short>& cubeExp, uint8_t* out8)
{
    const FPixelClass48SRGB* in = pass.image->GetPixelRow(row);
    const FPixelClass16SMono* detail = pass.detail->GetPixelRow(row);
    const FPixelClass16SMono* gain = kGain ? pass.gainImage->GetPixelRow(row) : nullptr;
    const __m256i firstMask =
        _mm256_set1_epi32(static_cast<int32_t>(kGain ? cubeExp.GetMask() : pass.tone->GetMask()));
    const __m256i gainMask = _mm256_set1_epi32(static_cast<int32_t>(kGain ? pass.gainLUT->GetMask() : 0));
    const __m256i gammaMask = _mm256_set1_epi32(static_cast<int32_t>(pass.gamma->GetMask()));
    const __m256i whole16 = _mm256_set1_epi32(0xFFFF);
    const __m256i factor = _mm256_set1_epi32(static_cast<int32_t>(pass.detailFactor));
    const __m256i round = _mm256_set1_epi32(static_cast<int32_t>(kMatrixRound));
    const __m256i zero = _mm256_setzero_si256();
    const short* tone[3] = {pass.tone->m_pRed, pass.tone->m_pGreen, pass.tone->m_pBlue};
    const float* const* linear = kToneLinear ? pass.toneLinear : pass.gammaLinear;
    alignas(32) int32_t index[3][kToneRunPixels];
    alignas(32) int32_t gainIndex[kToneRunPixels];
    alignas(32) float limited[3][kToneRunPixels];
    const int whole = pass.out->GetCols() & ~7;
    for (int run = 0; run < whole; run += kToneRunPixels)
    {
        const int count = std::min(kToneRunPixels, whole - run);
        const FPixelClass48SRGB* pixels = in + run;
        for (int i = 0; i < count; i += 8)
        {
            __m256i c[3];
            Lanes::SplitEight(pixels + i, c);
            const __m256i d = _mm256_srai_epi32(_mm256_mullo_epi32(Load16(&detail[run + i].V), factor), 14);
            for (int k = 0; k < 3; ++k)
                _mm256_store_si256(reinterpret_cast<__m256i*>(index[k] + i),
                                   Index16Lanes(_mm256_add_epi32(c[k], d), firstMask));
            if constexpr (kGain)
                _mm256_store_si256(reinterpret_cast<__m256i*>(gainIndex + i),
                                   _mm256_and_si256(Load16(&gain[run + i].V), gainMask));
        }
        if constexpr (kGain)
            for (int i = 0; i < count; i += 8)
            {
                const __m256i g = Lanes::LoadEntriesAt(pass.gainLUT->m_pData, gainIndex + i);
                for (int k = 0; k < 3; ++k)
                {
                    const __m256i e =
                        _mm256_srai_epi32(_mm256_mullo_epi32(Lanes::LoadEntriesAt(cubeExp.m_pData, index[k] + i), g), 8);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(index[k] + i), Index16Lanes(e, whole16));
                }
            }
        if constexpr (!kToneLinear)
            for (int i = 0; i < count; i += 8)
            {
                __m256i t[3];
                for (int k = 0; k < 3; ++k)
                    t[k] = kGain ? Lanes::LoadEntriesAt(pass.rootTone + k * 65536, index[k] + i)
                                 : _mm256_max_epi32(Lanes::LoadEntriesAt(tone[k], index[k] + i), zero);
                for (int k = 0; k < 3; ++k)
                {
                    const __m256i sum = _mm256_add_epi32(
                        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(pass.matrix.m_iCoef[3 * k]), t[0]),
                                                          _mm256_mullo_epi32(_mm256_set1_epi32(pass.matrix.m_iCoef[3 * k + 1]), t[1])),
                                         _mm256_mullo_epi32(_mm256_set1_epi32(pass.matrix.m_iCoef[3 * k + 2]), t[2])),
                        round);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(index[k] + i),
                                       Index16Lanes(_mm256_srai_epi32(sum, kMatrixShift), gammaMask));
                }
            }
        for (int i = 0; i < count; i += 8)
        {
            const __m256 values[3] = {Lanes::LoadEntriesAt(linear[0], index[0] + i),
                                      Lanes::LoadEntriesAt(linear[1], index[1] + i),
                                      Lanes::LoadEntriesAt(linear[2], index[2] + i)};
            __m256 products[3];
            __m256i steps[3];
            pass.shaper->LinearEightSteps(values, products, steps);
            for (int k = 0; k < 3; ++k)
            {
                _mm256_store_ps(limited[k] + i, products[k]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(index[k] + i), steps[k]);
            }
        }
        for (int i = 0; i < count; i += 8)
            pass.shaper->StepsEightTo8({limited[0] + i, limited[1] + i, limited[2] + i},
                                       {index[0] + i, index[1] + i, index[2] + i}, out8 + 3 * (run + i));
    }
    return whole;
}
#endif

// Renders pixels first .. cols − 1 of a row into 16-bit RGB (pixel x at
// buffer + 3x), pixel by pixel.
void RenderPixels(const RenderPass& pass, int row, const FLUTTemplate<short>& cubeExp, uint16_t* buffer, int first)
{
    const FPixelClass48SRGB* in = pass.image->GetPixelRow(row);
    const FPixelClass16SMono* detail = pass.detail->GetPixelRow(row);
    const short* tone[3] = {pass.tone->m_pRed, pass.tone->m_pGreen, pass.tone->m_pBlue};
    const unsigned int toneMask = pass.tone->GetMask();
    const unsigned short* gamma = pass.gamma->m_pData;
    const unsigned int gammaMask = pass.gamma->GetMask();
    const int64_t m[9] = {pass.matrix.m_iCoef[0], pass.matrix.m_iCoef[1], pass.matrix.m_iCoef[2],
                          pass.matrix.m_iCoef[3], pass.matrix.m_iCoef[4], pass.matrix.m_iCoef[5],
                          pass.matrix.m_iCoef[6], pass.matrix.m_iCoef[7], pass.matrix.m_iCoef[8]};
    const int64_t factor = pass.detailFactor;
    const int cols = pass.out->GetCols();
    int64_t t[3];
    const auto output = [&](uint16_t* o) {
        for (int k = 0; k < 3; ++k)
        {
            const int64_t v = (m[3 * k] * t[0] + m[3 * k + 1] * t[1] + m[3 * k + 2] * t[2] + kMatrixRound) >> kMatrixShift;
            // Limited like the tone index: a value beyond the 16-bit range
            // would otherwise read the table's negative half.
            o[k] = gamma[Index16(v) & gammaMask];
        }
    };

    if (pass.gainImage == nullptr)
    {
        for (int x = first; x < cols; ++x)
        {
            const int64_t d = (int64_t(detail[x].V) * factor) >> 14;
            t[0] = std::max<short>(tone[0][Index16(in[x].R + d) & toneMask], 0);
            t[1] = std::max<short>(tone[1][Index16(in[x].G + d) & toneMask], 0);
            t[2] = std::max<short>(tone[2][Index16(in[x].B + d) & toneMask], 0);
            output(buffer + 3 * x);
        }
        return;
    }

    const FPixelClass16SMono* gain = pass.gainImage->GetPixelRow(row);
    const short* exp = cubeExp.m_pData;
    const unsigned int expMask = cubeExp.GetMask();
    const short* gainLUT = pass.gainLUT->m_pData;
    const unsigned int gainMask = pass.gainLUT->GetMask();
    const short* rootTone = pass.rootTone;
    const FLUTTemplate<short>& root = *GetCubeRootLUT();
    const auto rootToneOf = [&](int k, unsigned int i) -> short {
        if (rootTone != nullptr)
            return rootTone[k * 65536 + i];
        const unsigned int index = static_cast<unsigned int>(root.m_pData[i & root.GetMask()]) & toneMask;
        return std::max<short>(tone[k][index], 0);
    };
    for (int x = first; x < cols; ++x)
    {
        const int64_t d = (int64_t(detail[x].V) * factor) >> 14;
        const int64_t g = gainLUT[static_cast<unsigned int>(gain[x].V) & gainMask];
        const int64_t c[3] = {in[x].R + d, in[x].G + d, in[x].B + d};
        for (int k = 0; k < 3; ++k)
        {
            const int64_t e = (exp[Index16(c[k]) & expMask] * g) >> 8;
            t[k] = rootToneOf(k, Index16(e));
        }
        output(buffer + 3 * x);
    }
}

// Renders one row into 16-bit RGB.
void RenderRow(const RenderPass& pass, int row, const FLUTTemplate<short>& cubeExp, uint16_t* buffer)
{
    int first = 0;
#if LV_PIXEL_AVX2
    if (pass.lanes)
        first = RenderRowEights(pass, row, cubeExp, buffer);
#endif
    RenderPixels(pass, row, cubeExp, buffer, first);
}

void RenderBand(FThreadedPixBand* band)
{
    const RenderPass& pass = *static_cast<const RenderPass*>(band->m_pArg1);
    const int cols = pass.out->GetCols();
    std::vector<uint16_t> buffer(static_cast<std::size_t>(cols) * 3);
    for (unsigned int row = band->m_uiFirstRow; row <= band->m_uiLastRow; ++row)
    {
        // The shared table is built once and never changes.
        const FLUTTemplate<short>& cubeExp = *GetCubeExpLUT();
        unsigned char* out = pass.out->GetRow(int(row));
#if LV_PIXEL_AVX2
        if (pass.gammaLinear[0] != nullptr)
        {
            // Straight into bytes; the pixels after the last eight through
            // 16-bit words as below.
            const bool gain = pass.gainImage != nullptr;
            const int done = pass.toneLinear[0] != nullptr
                                 ? (gain ? RenderRowBytes<true, true>(pass, int(row), cubeExp, out)
                                         : RenderRowBytes<false, true>(pass, int(row), cubeExp, out))
                                 : (gain ? RenderRowBytes<true, false>(pass, int(row), cubeExp, out)
                                         : RenderRowBytes<false, false>(pass, int(row), cubeExp, out));
            RenderPixels(pass, int(row), cubeExp, buffer.data(), done);
            pass.shaper->RowTo8(buffer.data() + 3 * done, cols - done, out + 3 * done);
            continue;
        }
#endif
        RenderRow(pass, int(row), cubeExp, buffer.data());
        if (pass.shaper == nullptr)
        {
            cmsDoTransform(pass.transform, buffer.data(), out, static_cast<cmsUInt32Number>(cols));
            // Little CMS leaves the extra channel alone.
            if (pass.format == TYPE_ARGB_8)
                for (int x = 0; x < cols; ++x)
                    out[4 * x] = 255;
        }
        else if (pass.format == TYPE_RGB_8)
            pass.shaper->RowTo8(buffer.data(), cols, out);
        else if (pass.format == TYPE_RGB_16)
            pass.shaper->RowTo16(buffer.data(), cols, reinterpret_cast<uint16_t*>(out));
        else
            pass.shaper->RowToARGB(buffer.data(), cols, out);
    }
}

// tone_c[cube-root[i]] for every 16-bit index i, negative values 0. Made
// for every strip a save develops: image memory, so the block of the last
// strip serves the next.
FWorkBuffer<short> ComposeRootTone(const FCLUT& tone)
{
    const FLUTTemplate<short>& root = *GetCubeRootLUT();
    const short* channels[3] = {tone.m_pRed, tone.m_pGreen, tone.m_pBlue};
    FWorkBuffer<short> composed(3 * 65536);
    for (int k = 0; k < 3; ++k)
        for (unsigned int i = 0; i < 65536; ++i)
        {
            const unsigned int index = static_cast<unsigned int>(root.m_pData[i & root.GetMask()]) & tone.GetMask();
            composed[k * 65536 + i] = std::max<short>(channels[k][index], 0);
        }
    return composed;
}

// Per channel, shaper.InputCurve(c)[gamma[i]] for every entry i of the
// gamma table; channels with one curve share one table.
FWorkBuffer<float> ComposeGammaLinear(const FLUTTemplate<unsigned short>& gamma, const FMatrixShaper16& shaper,
                                      const float* (&tables)[3])
{
    const std::size_t entries = gamma.GetSize();
    FWorkBuffer<float> composed(3 * entries);
    for (int c = 0; c < 3; ++c)
    {
        const float* curve = shaper.InputCurve(c);
        tables[c] = composed.data() + std::size_t(c) * entries;
        for (int earlier = 0; earlier < c; ++earlier)
            if (shaper.InputCurve(earlier) == curve)
                tables[c] = tables[earlier];
        if (tables[c] != composed.data() + std::size_t(c) * entries)
            continue;
        for (std::size_t i = 0; i < entries; ++i)
            composed[std::size_t(c) * entries + i] = curve[gamma.m_pData[i]];
    }
    return composed;
}

// Whether the Q12 matrix leaves each channel as it is: every tone value t
// (0 .. 32767) gives (4096 t + 2048) >> 12 = t, within the 16-bit range.
bool IsUnitMatrix(const FColorMatrixFix& m)
{
    if (m.m_iShift != kMatrixShift)
        return false;
    for (int i = 0; i < 9; ++i)
        if (m.m_iCoef[i] != (i % 4 == 0 ? 4096 : 0))
            return false;
    return true;
}

// Per channel, gammaLinear[gamma index of t] for the tone value t of every
// entry of the last tone table: with a gain image, the tone value of each
// of the 65536 cube-root entries (what ComposeRootTone composes, read here
// from both tables at once), without, the tone table's own (negative
// values 0, as RenderRowEights makes them).
FWorkBuffer<float> ComposeToneLinear(const RenderPass& pass, const float* (&tables)[3])
{
    const bool gain = pass.gainImage != nullptr;
    const std::size_t entries = gain ? 65536 : pass.tone->GetSize();
    const short* tone[3] = {pass.tone->m_pRed, pass.tone->m_pGreen, pass.tone->m_pBlue};
    const unsigned int toneMask = pass.tone->GetMask();
    const unsigned int gammaMask = pass.gamma->GetMask();
    const FLUTTemplate<short>& root = *GetCubeRootLUT();
    FWorkBuffer<float> composed(3 * entries);
    for (int k = 0; k < 3; ++k)
    {
        const float* linear = pass.gammaLinear[k];
        float* to = composed.data() + std::size_t(k) * entries;
        for (std::size_t i = 0; i < entries; ++i)
        {
            const unsigned int index =
                gain ? static_cast<unsigned int>(root.m_pData[i & root.GetMask()]) & toneMask : static_cast<unsigned int>(i);
            to[i] = linear[static_cast<unsigned int>(std::max<short>(tone[k][index], 0)) & gammaMask];
        }
        tables[k] = to;
    }
    return composed;
}

void CheckImage(const FPixmap* image, const FPixmap* out, const char* what)
{
    if (image == nullptr)
        throw FExceptionPixelProc2(FString("FPixelProc2::ProcessToOutput: no %s.", what));
    if (image->GetCols() < out->GetCols() || image->GetRows() < out->GetRows())
        throw FExceptionPixelProc2(FString("FPixelProc2::ProcessToOutput: the %s is smaller than the output.", what));
}

bool HasEntries(const FCLUT* t)
{
    return t != nullptr && t->m_pRed != nullptr && t->m_pGreen != nullptr && t->m_pBlue != nullptr && t->GetSize() > 0;
}

template <class T>
bool HasEntries(const FLUTTemplate<T>* t)
{
    return t != nullptr && t->m_pData != nullptr && t->GetSize() > 0;
}
} // namespace

void ProcessToOutput(const FPixmapTemplate<FPixelClass48SRGB>* pImage,
                     const FPixmapTemplate<FPixelClass16SMono>* pDetail,
                     const FPixmapTemplate<FPixelClass16SMono>* pGainImage, double fDetail, const FCLUT* pToneLUT,
                     const FLUTTemplate<short>* pGainLUT, const FColorMatrix& outMatrix,
                     const FLUTTemplate<unsigned short>* pGammaLUT, FColorSpace eSrcSpace, FColorSpace eDstSpace,
                     FPixmap* pOut)
{
    if (pOut == nullptr)
        throw FExceptionPixelProc2("FPixelProc2::ProcessToOutput: no output image.");
    cmsUInt32Number format = 0;
    switch (pOut->GetPixelType())
    {
    case FPixelClass24RGB::Type(): format = TYPE_RGB_8; break;
    case FPixelClass48RGB::Type(): format = TYPE_RGB_16; break;
    case FPixelClass32ARGB::Type(): format = TYPE_ARGB_8; break;
    default: throw FExceptionPixelProc2("FPixelProc2::ProcessToOutput: unknown output pixel type.");
    }
    CheckImage(pImage, pOut, "image");
    CheckImage(pDetail, pOut, "detail image");
    if (pGainImage != nullptr)
    {
        CheckImage(pGainImage, pOut, "gain image");
        if (!HasEntries(pGainLUT))
            throw FExceptionPixelProc2("FPixelProc2::ProcessToOutput: no gain table.");
    }
    if (!HasEntries(pToneLUT) || !HasEntries(pGammaLUT))
        throw FExceptionPixelProc2("FPixelProc2::ProcessToOutput: no tone or gamma table.");

    const double factor = (std::isfinite(fDetail) ? fDetail : 0.0) + 1.0;
    RenderPass pass{pImage,
                    pDetail,
                    pGainImage,
                    pToneLUT,
                    pGainLUT,
                    pGammaLUT,
                    nullptr,
                    FixOutputMatrix(outMatrix),
                    TruncToInt32(factor * 16384.0),
                    FMatrixShaper16::Get(eSrcSpace, eDstSpace),
                    nullptr,
                    pOut,
                    format,
                    false,
                    {nullptr, nullptr, nullptr},
                    {nullptr, nullptr, nullptr}};
    pass.lanes = UseAvx2Kernels() && RenderLanesFit(pass, *GetCubeExpLUT());
    FWorkBuffer<float> gammaLinear;
    if (pass.lanes && pass.shaper != nullptr && format == TYPE_RGB_8)
        gammaLinear = ComposeGammaLinear(*pGammaLUT, *pass.shaper, pass.gammaLinear);
    FWorkBuffer<float> toneLinear;
    if (pass.gammaLinear[0] != nullptr && IsUnitMatrix(pass.matrix))
        toneLinear = ComposeToneLinear(pass, pass.toneLinear);
    // The tone values of the cube-root entries, where no toneLinear table
    // holds them already.
    FWorkBuffer<short> rootTone;
    if (pGainImage != nullptr && pass.toneLinear[0] == nullptr)
    {
        rootTone = ComposeRootTone(*pToneLUT);
        pass.rootTone = rootTone.data();
    }
    if (pass.shaper == nullptr)
        pass.transform = GetExactLCMSTransform(eSrcSpace, TYPE_RGB_16, eDstSpace, format);
    if (pass.shaper == nullptr && pass.transform == nullptr)
        throw FExceptionPixelProc2("FPixelProc2::ProcessToOutput: no colour transform between the colour spaces.");
    if (pOut->GetCols() <= 0 || pOut->GetRows() <= 0)
        return;
    // Each row is rendered on its own: fine bands.
    DoThreadedPix(&RenderBand, &pass, nullptr, static_cast<unsigned int>(pOut->GetRows()), nullptr, kFineBands);
}

namespace
{
// The high-pass filter runs on bands, each rewriting its own rows in place.
// A row's blur reads the unfiltered rows two above and two below it: those
// of the band's own rows already rewritten are kept as the band goes, and
// those outside the band, which the neighbouring bands rewrite meanwhile,
// are copied before the pass starts.
struct HiPassPass
{
    FPixmapTemplate<FPixelClass16SMono>* image;
    int rows;
    int cols;
    int64_t a, b, c;
    // Per band, its first row, in band order.
    const std::vector<unsigned int>* firstRows;
    // Per band, the unfiltered rows first − 2, first − 1, last + 1 and
    // last + 2 (clamped to the image), each cols values.
    const int16_t* edges;
    // HiPassRowLanes may run: the processor has AVX2 and the sums fit 32
    // bits (HiPassLanesFit).
    bool lanes;
};

// Whether both blurs' sums stay within 32 bits for any 16-bit values: with
// w = 2|a| + 2|b| + |c|, the vertical blur lies within ±(8w + 1), and the
// horizontal blur's sum of those within ±((8w + 1) w + 2048).
bool HiPassLanesFit(int64_t a, int64_t b, int64_t c)
{
    const int64_t w = 2 * std::abs(a) + 2 * std::abs(b) + std::abs(c);
    return w <= 16383;
}

#if LV_PIXEL_AVX2
// (x2 + y2) a + (x1 + y1) b + m c + 2048 >> 12 in 32-bit lanes.
LV_TARGET_AVX2 inline __m256i FiveTaps(__m256i x2, __m256i x1, __m256i m, __m256i y1, __m256i y2, __m256i a,
                                       __m256i b, __m256i c)
{
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(x2, y2), a), _mm256_mullo_epi32(_mm256_add_epi32(x1, y1), b)),
        _mm256_add_epi32(_mm256_mullo_epi32(m, c), _mm256_set1_epi32(2048)));
    return _mm256_srai_epi32(sum, 12);
}

// One row of HiPassBand in 32-bit lanes, eight values at a time where the
// five taps lie inside the row: the vertical blur of the five rows into
// `vertical`, then row = keep − the horizontal blur of it, kept to 16 bits
// as the pixel-by-pixel form keeps it.
LV_TARGET_AVX2 void HiPassRowLanes(const int16_t* up2, const int16_t* up1, const int16_t* mid, const int16_t* down1,
                                   const int16_t* down2, const int16_t* keep, int16_t* row, int cols, int32_t a,
                                   int32_t b, int32_t c, int32_t* vertical)
{
    const __m256i va = _mm256_set1_epi32(a), vb = _mm256_set1_epi32(b), vc = _mm256_set1_epi32(c);
    int x = 0;
    for (; x + 8 <= cols; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(vertical + x),
                            FiveTaps(Load16(up2 + x), Load16(up1 + x), Load16(mid + x), Load16(down1 + x),
                                     Load16(down2 + x), va, vb, vc));
    for (; x < cols; ++x)
        vertical[x] = ((up2[x] + down2[x]) * a + (up1[x] + down1[x]) * b + mid[x] * c + 2048) >> 12;

    const auto v = [&](int k) { return vertical[std::clamp(k, 0, cols - 1)]; };
    const auto one = [&](int k) {
        const int32_t blur = ((v(k - 2) + v(k + 2)) * a + (v(k - 1) + v(k + 1)) * b + v(k) * c + 2048) >> 12;
        row[k] = static_cast<int16_t>(keep[k] - blur);
    };
    const int inner = std::min(2, cols);
    for (x = 0; x < inner; ++x)
        one(x);
    for (; x + 10 <= cols; x += 8)
    {
        const __m256i* at = reinterpret_cast<const __m256i*>(vertical + x);
        const __m256i blur = FiveTaps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(vertical + x - 2)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vertical + x - 1)),
                                      _mm256_loadu_si256(at),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vertical + x + 1)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vertical + x + 2)), va, vb, vc);
        // The low 16 bits of each difference, as the cast keeps them.
        const __m256i difference = _mm256_and_si256(_mm256_sub_epi32(Load16(keep + x), blur), _mm256_set1_epi32(0xFFFF));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(difference, difference), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm256_castsi256_si128(packed));
    }
    for (; x < cols; ++x)
        one(x);
}
#endif

// The rows a band needs from outside itself, in the order of HiPassPass::edges.
void HiPassEdgeRows(int rows, int first, int last, int out[4])
{
    out[0] = std::clamp(first - 2, 0, rows - 1);
    out[1] = std::clamp(first - 1, 0, rows - 1);
    out[2] = std::clamp(last + 1, 0, rows - 1);
    out[3] = std::clamp(last + 2, 0, rows - 1);
}

void HiPassBand(FThreadedPixBand* band)
{
    const HiPassPass& pass = *static_cast<const HiPassPass*>(band->m_pArg1);
    const int rows = pass.rows;
    const int cols = pass.cols;
    const int first = static_cast<int>(band->m_uiFirstRow);
    const int last = static_cast<int>(band->m_uiLastRow);
    const int64_t a = pass.a, b = pass.b, c = pass.c;
    int edgeRows[4];
    HiPassEdgeRows(rows, first, last, edgeRows);
    const std::vector<unsigned int>& starts = *pass.firstRows;
    const auto index = static_cast<std::size_t>(
        std::upper_bound(starts.begin(), starts.end(), band->m_uiFirstRow) - starts.begin() - 1);
    const int16_t* edges = pass.edges + 4 * std::size_t(cols) * index;

    // The unfiltered values of the band's rows already rewritten: row k is
    // kept in saved[k % 3] (the rows y − 2, y − 1 and y itself).
    std::vector<int16_t> saved[3];
    for (auto& r : saved)
        r.resize(static_cast<std::size_t>(cols));
    std::vector<int64_t> vertical(static_cast<std::size_t>(cols));
    std::vector<int32_t> vertical32(pass.lanes ? static_cast<std::size_t>(cols) : 0);

    for (int y = first; y <= last; ++y)
    {
        const auto rowAt = [&](int k) -> const int16_t* {
            k = std::clamp(k, 0, rows - 1);
            if (k < first || k > last)
                for (int e = 0; e < 4; ++e)
                    if (edgeRows[e] == k)
                        return edges + std::size_t(e) * std::size_t(cols);
            if (k < y)
                return saved[k % 3].data();
            return &pass.image->GetPixelRow(k)->V;
        };
        const int16_t* up2 = rowAt(y - 2);
        const int16_t* up1 = rowAt(y - 1);
        const int16_t* mid = rowAt(y);
        const int16_t* down1 = rowAt(y + 1);
        const int16_t* down2 = rowAt(y + 2);
        int16_t* keep = saved[y % 3].data();
        FPixelClass16SMono* row = pass.image->GetPixelRow(y);
#if LV_PIXEL_AVX2
        if (pass.lanes)
        {
            // The row is read as the middle tap before it is rewritten.
            std::memcpy(keep, &row->V, sizeof(int16_t) * static_cast<std::size_t>(cols));
            HiPassRowLanes(up2, up1, mid, down1, down2, keep, &row->V, cols, int32_t(a), int32_t(b), int32_t(c),
                           vertical32.data());
            continue;
        }
#endif
        for (int x = 0; x < cols; ++x)
            vertical[x] = ((int64_t(up2[x]) + down2[x]) * a + (int64_t(up1[x]) + down1[x]) * b + mid[x] * c + 2048) >> 12;

        for (int x = 0; x < cols; ++x)
            keep[x] = row[x].V;
        const auto v = [&](int k) { return vertical[static_cast<std::size_t>(std::clamp(k, 0, cols - 1))]; };
        for (int x = 0; x < cols; ++x)
        {
            const int64_t blur = ((v(x - 2) + v(x + 2)) * a + (v(x - 1) + v(x + 1)) * b + v(x) * c + 2048) >> 12;
            row[x].V = static_cast<int16_t>(keep[x] - blur);
        }
    }
}
} // namespace

void HiPassFilterMono(FPixmapTemplate<FPixelClass16SMono>* pImage, double fStrength)
{
    if (pImage == nullptr)
        throw FExceptionPixelProc2("FPixelProc2::HiPassFilterMono: no image.");
    const int cols = pImage->GetCols();
    const int rows = pImage->GetRows();
    if (cols <= 0 || rows <= 0)
        return;

    const double s = (std::isfinite(fStrength) ? fStrength : 0.0) / 4.0;
    int64_t a = 1024;
    int64_t b = 0;
    if (!(s > 0.5))
    {
        a = TruncToInt32(s * s * 4096.0 + 0.5);
        b = TruncToInt32(2.0 * s * (1.0 - 2.0 * s) * 4096.0 + 0.5);
    }
    const int64_t c = 4096 - 2 * (a + b);

    // The rows each band reads from outside itself, as they are before any
    // band rewrites them.
    const unsigned int bands = CountThreadedPixBands(static_cast<unsigned int>(rows), kFineBands);
    const std::size_t rowValues = static_cast<std::size_t>(cols);
    FWorkBuffer<int16_t> edges(4 * rowValues * bands);
    std::vector<unsigned int> firstRows(bands);
    for (unsigned int i = 0; i < bands; ++i)
    {
        unsigned int& first = firstRows[i];
        unsigned int last = 0;
        GetThreadedPixBandRows(static_cast<unsigned int>(rows), kFineBands, i, first, last);
        int edgeRows[4];
        HiPassEdgeRows(rows, static_cast<int>(first), static_cast<int>(last), edgeRows);
        for (int e = 0; e < 4; ++e)
            std::memcpy(edges.data() + (4 * std::size_t(i) + std::size_t(e)) * rowValues,
                        &pImage->GetPixelRow(edgeRows[e])->V, rowValues * sizeof(int16_t));
    }
    HiPassPass pass{pImage, rows, cols, a, b, c, &firstRows, edges.data(), UseAvx2Kernels() && HiPassLanesFit(a, b, c)};
    DoThreadedPix(&HiPassBand, &pass, nullptr, static_cast<unsigned int>(rows), nullptr, kFineBands);
}
} // namespace FPixelProc2
