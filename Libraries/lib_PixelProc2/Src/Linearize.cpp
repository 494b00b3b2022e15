#include "Linearize.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FExceptionPixelProc2.h"
#include "PixelArith.h"

namespace FPixelProc2
{
namespace
{
bool HasCurves(const FCLUT* curves)
{
    return curves != nullptr && curves->GetSize() != 0 && curves->m_pRed != nullptr &&
           curves->m_pGreen != nullptr && curves->m_pBlue != nullptr;
}

void SubtractRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols, FPixelClass48SRGB* out)
{
    for (int i = 0; i < cols; ++i)
    {
        out[i].R = Arith::Saturate16(int32_t(raw[i].R) - int32_t(dark[i].R));
        out[i].G = Arith::Saturate16(int32_t(raw[i].G) - int32_t(dark[i].G));
        out[i].B = Arith::Saturate16(int32_t(raw[i].B) - int32_t(dark[i].B));
    }
}

// The curves do not hold negative inputs in their upper half, so an index
// is limited to the table instead of wrapping.
inline int32_t Index(int32_t value, int32_t top)
{
    return value < 0 ? 0 : (value > top ? top : value);
}

template <bool kOffsets>
void CurveRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols, const FCLUT& curves,
              FPixelClass48SRGB* out, const FPixelClass48SRGB* offsets)
{
    const int32_t top = static_cast<int32_t>(curves.GetSize() - 1);
    const short* red = curves.m_pRed;
    const short* green = curves.m_pGreen;
    const short* blue = curves.m_pBlue;
    for (int i = 0; i < cols; ++i)
    {
        int32_t offR = 0, offG = 0, offB = 0;
        if constexpr (kOffsets)
        {
            offR = offsets[i].R;
            offG = offsets[i].G;
            offB = offsets[i].B;
        }
        out[i].R = Arith::Saturate16(int32_t(red[Index(raw[i].R + offR, top)]) - red[Index(dark[i].R + offR, top)]);
        out[i].G =
            Arith::Saturate16(int32_t(green[Index(raw[i].G + offG, top)]) - green[Index(dark[i].G + offG, top)]);
        out[i].B =
            Arith::Saturate16(int32_t(blue[Index(raw[i].B + offB, top)]) - blue[Index(dark[i].B + offB, top)]);
    }
}
} // namespace

void PrepareLinearizeAndDarkSubtract(const FPixmapTemplate<FPixelClass48RGB>* dark,
                                     const FPixmapTemplate<FPixelClass48RGB>* raw, const FCLUT* curves,
                                     const FPixmapTemplate<FPixelClass48SRGB>* out)
{
    if (dark == nullptr)
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: dark image pointer is NULL.\n");
    if (raw == nullptr)
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: raw image pointer is NULL.\n");
    if (out == nullptr)
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: out image pointer is NULL.\n");
    if (dark->GetCols() != raw->GetCols() || dark->GetRows() != raw->GetRows())
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: dark and raw are different sizes.\n");
    if (raw->GetCols() != out->GetCols() || raw->GetRows() != out->GetRows())
        throw FExceptionPixelProc2("LinearizeAndDarkSubtractImage: raw and output are different sizes.\n");
}

void PrepareDarkColumnOffsets(const FPixmapTemplate<FPixelClass48RGB>* dark, FPixelClass48SRGB* offsets,
                              int firstRow, int lastRow, int rowStep, int shift)
{
    if (dark == nullptr || offsets == nullptr || dark->GetCols() <= 0)
        return;
    const int cols = dark->GetCols();
    std::fill(offsets, offsets + cols, FPixelClass48SRGB{0, 0, 0});
    if (rowStep < 1 || firstRow < 0 || lastRow >= dark->GetRows() || firstRow > lastRow)
        return;
    const int64_t rowsRead = (static_cast<int64_t>(lastRow) - firstRow) / rowStep + 1;
    if (rowsRead < 3)
        return;
    shift = std::clamp(shift, 0, 62);

    // Per column and channel: sum, largest and smallest.
    const std::size_t values = static_cast<std::size_t>(cols) * 3;
    std::vector<int64_t> sum(values, 0);
    std::vector<int32_t> largest(values, 0);
    std::vector<int32_t> smallest(values, 4096);
    for (int64_t y = firstRow; y <= lastRow; y += rowStep)
    {
        const FPixelClass48RGB* row = dark->GetPixelRow(static_cast<int>(y));
        for (int x = 0; x < cols; ++x)
        {
            const int32_t v[3] = {row[x].R, row[x].G, row[x].B};
            for (int c = 0; c < 3; ++c)
            {
                const std::size_t i = static_cast<std::size_t>(x) * 3 + c;
                sum[i] += v[c];
                largest[i] = std::max(largest[i], v[c]);
                smallest[i] = std::min(smallest[i], v[c]);
            }
        }
    }
    std::vector<int64_t> trimmed(values);
    for (std::size_t i = 0; i < values; ++i)
        trimmed[i] = sum[i] - largest[i] - smallest[i];

    std::vector<int64_t> smoothed(values);
    for (int c = 0; c < 3; ++c)
    {
        int64_t acc = trimmed[static_cast<std::size_t>(c)];
        for (int x = 0; x < cols; ++x)
        {
            const std::size_t i = static_cast<std::size_t>(x) * 3 + c;
            acc += (trimmed[i] - acc) >> shift;
            smoothed[i] = acc;
        }
        for (int x = cols - 1; x >= 0; --x)
        {
            const std::size_t i = static_cast<std::size_t>(x) * 3 + c;
            acc += (smoothed[i] - acc) >> shift;
            smoothed[i] = acc;
        }
    }

    const int64_t divisor = rowsRead - 2;
    for (int x = 0; x < cols; ++x)
    {
        const std::size_t i = static_cast<std::size_t>(x) * 3;
        offsets[x].R = Arith::Saturate16((smoothed[i] - trimmed[i]) / divisor);
        offsets[x].G = Arith::Saturate16((smoothed[i + 1] - trimmed[i + 1]) / divisor);
        offsets[x].B = Arith::Saturate16((smoothed[i + 2] - trimmed[i + 2]) / divisor);
    }
}

void LinearizeAndDarkSubtractRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols,
                                 const FCLUT* curves, FPixelClass48SRGB* out)
{
    if (HasCurves(curves))
        CurveRow<false>(dark, raw, cols, *curves, out, nullptr);
    else
        SubtractRow(dark, raw, cols, out);
}

void LinearizeAndDarkSubtractRow(const FPixelClass48RGB* dark, const FPixelClass48RGB* raw, int cols,
                                 const FCLUT* curves, FPixelClass48SRGB* out, const FPixelClass48SRGB* offsets)
{
    if (!HasCurves(curves))
        SubtractRow(dark, raw, cols, out);
    else if (offsets == nullptr)
        CurveRow<false>(dark, raw, cols, *curves, out, nullptr);
    else
        CurveRow<true>(dark, raw, cols, *curves, out, offsets);
}
} // namespace FPixelProc2
