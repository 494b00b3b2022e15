/*
 * Enlarges an image by 2 or 4, one output row at a time. Row finds the two source rows around an
 * output row, has Across stretch each to the full width, and blends them. The stretched rows stay
 * in a two-slot buffer, so output rows asked for in rising order reuse them instead of stretching
 * them again.
 */
#include "FRowEnlarger.h"

#include <algorithm>
#include <cstring>

#include "PixmapChecks.h"

namespace FPixelProc2
{
namespace
{
// The weight w of the second pixel at phase k.
template <int F>
constexpr float kUpWeight[F] = {};
template <>
constexpr float kUpWeight<2>[2] = {0.25f, 0.75f};
template <>
constexpr float kUpWeight<4>[4] = {0.125f, 0.375f, 0.625f, 0.875f};

// A line of n pixels (three floats each) enlarged to `size` pixels. The
// weights are exact in float, so the float products equal products formed
// in double and narrowed.
template <int F>
void EnlargeLine(const float* in, int n, float* out, int size)
{
    const int head = std::min(F / 2, size);
    for (int p = 0; p < head; ++p)
        for (int c = 0; c < 3; ++c)
            out[3 * p + c] = in[c];
    int p = head;
    for (int j = 1; j < n && p < size; ++j)
    {
        const float* a = in + 3 * (j - 1);
        const float* b = in + 3 * j;
        for (int k = 0; k < F && p < size; ++k, ++p)
        {
            const float wb = kUpWeight<F>[k];
            const float wa = 1.0f - wb;
            for (int c = 0; c < 3; ++c)
                out[3 * p + c] = wa * a[c] + wb * b[c];
        }
    }
    // The columns after the last pair repeat the last pixel; a source one pixel wide skips the
    // pair loop and comes straight here.
    const float* last = in + 3 * (n - 1);
    for (; p < size; ++p)
        for (int c = 0; c < 3; ++c)
            out[3 * p + c] = last[c];
}

float Weight(int factor, int phase)
{
    return factor == 2 ? kUpWeight<2>[phase] : kUpWeight<4>[phase];
}
} // namespace

FRowEnlarger::FRowEnlarger(const FPixmapTemplate<FPixelClassFlt32RGB>* src, int factor, int cols)
    : m_pSource(src), m_iFactor(factor), m_iCols(cols)
{
    if (factor != 2 && factor != 4)
        RefuseInput("FRowEnlarger", "the factor must be 2 or 4.");
    CheckPixmap(src, "FRowEnlarger");
    if (IsEmpty(src) || cols < 0)
        RefuseInput("FRowEnlarger", "the source is empty.");
    m_Pair.resize(2 * 3 * static_cast<std::size_t>(cols));
}

const float* FRowEnlarger::Across(int sourceRow)
{
    const std::size_t rowFloats = 3 * static_cast<std::size_t>(m_iCols);
    float* out = m_Pair.data() + (sourceRow & 1) * rowFloats;
    // The slots start out holding row -1, so the first request for row 0 or 1 is not mistaken for
    // a held one.
    if (m_iHeld[sourceRow & 1] != sourceRow)
    {
        const float* in = reinterpret_cast<const float*>(m_pSource->GetPixelRow(sourceRow));
        if (m_iFactor == 2)
            EnlargeLine<2>(in, m_pSource->GetCols(), out, m_iCols);
        else
            EnlargeLine<4>(in, m_pSource->GetCols(), out, m_iCols);
        m_iHeld[sourceRow & 1] = sourceRow;
    }
    return out;
}

void FRowEnlarger::Row(int row, FPixelClassFlt32RGB* out)
{
    const std::size_t rowFloats = 3 * static_cast<std::size_t>(m_iCols);
    float* result = reinterpret_cast<float*>(out);
    const int rows = m_pSource->GetRows();
    // With factor 4, row 5 gives j = 7 / 4 = 1 and phase 3, so the result is 0.125 of source row 0
    // plus 0.875 of source row 1.
    const int j = (row + m_iFactor / 2) / m_iFactor;
    if (j == 0 || j >= rows)
    {
        std::memcpy(result, Across(j == 0 ? 0 : rows - 1), rowFloats * sizeof(float));
        return;
    }
    const float wb = Weight(m_iFactor, (row + m_iFactor / 2) % m_iFactor);
    const float wa = 1.0f - wb;
    // Rows j - 1 and j differ in parity and so use different slots: the second call leaves the
    // data behind `a` intact.
    const float* a = Across(j - 1);
    const float* b = Across(j);
    for (std::size_t i = 0; i < rowFloats; ++i)
        result[i] = wa * a[i] + wb * b[i];
}
} // namespace FPixelProc2
