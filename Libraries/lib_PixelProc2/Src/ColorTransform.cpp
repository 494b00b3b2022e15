#include "ColorTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FColorMatrixUtils.h"
#include "PixelArith.h"

namespace FPixelProc2
{
namespace
{
using Arith::Clamp64;

constexpr int64_t kBlackLimit = int64_t(1) << 24;

const FCLUT& ZeroCurves()
{
    static const FCLUT zeros(2);
    return zeros;
}

template <bool kCopy>
void TransformRow(FPixelClass48SRGB* row, FPixelClass48SRGB* copy, int cols, const FColorMatrixFix& matrix,
                  const FCLUT& table, const FColorInt& black, int64_t lower, int64_t upper)
{
    const FCLUT& curves = table.GetSize() != 0 && table.m_pRed != nullptr && table.m_pGreen != nullptr &&
                                  table.m_pBlue != nullptr
                              ? table
                              : ZeroCurves();
    const int32_t lim = static_cast<int32_t>(std::clamp<int64_t>(int64_t(curves.GetSize() / 2) - 1, 0, 32767));
    const uint32_t mask = curves.GetMask();
    const short* lut[3] = {curves.m_pRed, curves.m_pGreen, curves.m_pBlue};
    const int32_t blk[3] = {static_cast<int32_t>(Clamp64(black.R, -kBlackLimit, kBlackLimit)),
                            static_cast<int32_t>(Clamp64(black.G, -kBlackLimit, kBlackLimit)),
                            static_cast<int32_t>(Clamp64(black.B, -kBlackLimit, kBlackLimit))};
    const int shift = std::clamp(matrix.m_iShift, 0, 62);
    const int64_t round = shift > 0 ? int64_t(1) << (shift - 1) : 0;
    int64_t k[9];
    for (int i = 0; i < 9; ++i)
        k[i] = matrix.m_iCoef[i];
    const auto look = [&](int c, int32_t v) -> int32_t {
        const int32_t i = v < -lim ? -lim : (v > lim ? lim : v);
        return lut[c][static_cast<uint32_t>(i) & mask];
    };

    for (int x = 0; x < cols; ++x)
    {
        FPixelClass48SRGB& p = row[x];
        const int32_t c[3] = {p.R - blk[0], p.G - blk[1], p.B - blk[2]};
        const int32_t c1[3] = {c[0] - look(0, c[0]), c[1] - look(1, c[1]), c[2] - look(2, c[2])};
        const int32_t m = (c1[0] + 2 * c1[1] + c1[2]) >> 2;
        const int64_t c3[3] = {c1[0] - look(0, c1[0] - m), c1[1] - look(1, c1[1] - m), c1[2] - look(2, c1[2] - m)};
        int64_t out[3];
        for (int i = 0; i < 3; ++i)
            out[i] = Clamp64((k[3 * i] * c3[0] + k[3 * i + 1] * c3[1] + k[3 * i + 2] * c3[2] + round) >> shift,
                             lower, upper);
        if constexpr (kCopy)
        {
            copy[x].R = Arith::Saturate16(c3[0]);
            copy[x].G = Arith::Saturate16(c3[1]);
            copy[x].B = Arith::Saturate16(c3[2]);
        }
        p.R = static_cast<int16_t>(out[0]);
        p.G = static_cast<int16_t>(out[1]);
        p.B = static_cast<int16_t>(out[2]);
    }
}
} // namespace

FColorMatrix CalculateCAM2RIMMMatrix(const FColorMatrix& cam2xyz, const FColorFloat& neutral, double scale,
                                     double mix)
{
    FColorMatrix p =
        FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceROMMRGB, kWhitePointD65) * cam2xyz;

    if (neutral.R >= 0.0 && neutral.G >= 0.0 && neutral.B >= 0.0)
    {
        FColorFloat n = p * neutral;
        const double l0 = 0.3 * n.R + 0.55 * n.G + 0.15 * n.B;
        if (l0 > 0.0 && std::isfinite(l0) && std::isfinite(n.R) && std::isfinite(n.G) && std::isfinite(n.B))
        {
            const double floor = l0 / 4.0;
            n.R = std::max(n.R, floor);
            n.G = std::max(n.G, floor);
            n.B = std::max(n.B, floor);
            const double l = 0.3 * n.R + 0.55 * n.G + 0.15 * n.B;
            p = FColorMatrix::Diagonal(l / n.R, l / n.G, l / n.B) * p;
        }
    }

    FColorMatrix s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s.m[i][j] = i == j ? 1.0 - 2.0 * mix : mix;
    p = s * p;

    for (auto& r : p.m)
        for (double& v : r)
            v *= scale;
    return p;
}

void ColorMatrixTransformRow(FPixelClass48SRGB* row, int cols, const FColorMatrixFix& matrix, const FCLUT& curves,
                             const FColorInt& black)
{
    if (row == nullptr)
        return;
    TransformRow<false>(row, nullptr, cols, matrix, curves, black, -500, 24000);
}

void ColorMatrixTransformRowWithK7Copy(FPixelClass48SRGB* row, FPixelClass48SRGB* copy, int cols,
                                       const FColorMatrixFix& matrix, const FCLUT& curves, const FColorInt& black,
                                       int lower, int upper)
{
    if (row == nullptr || copy == nullptr)
        return;
    // The output clamp stays inside the 16-bit channel.
    const int64_t lo = Clamp64(lower, -32768, 32767);
    const int64_t hi = Clamp64(upper, lo, 32767);
    TransformRow<true>(row, copy, cols, matrix, curves, black, lo, hi);
}
} // namespace FPixelProc2
