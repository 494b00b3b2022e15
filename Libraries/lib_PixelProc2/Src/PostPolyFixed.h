// The polynomial colour correction in Q14 integers, shared by the row
// correction and FPostPolyMatrix::Transform so that both give the same
// numbers.
//
// Every product is formed in 64 bits. The inputs are limited to ±kPolyInputLimit
// beforehand (the row correction's values of in-range pixels stay far below
// it): with 32-bit coefficients the nine products and their sum then stay
// below 2^61.
#pragma once

#include <cstdint>

#include "FPostPolyMatrix.h"
#include "PixelArith.h"

namespace FPixelProc2
{
inline constexpr int64_t kPolyInputLimit = int64_t(1) << 18;

struct FPostPolyFixed
{
    int64_t m_iCoef[3][FPostPolyMatrix::kTermCount] = {};

    // trunc(P·16384) per coefficient, the product formed in single precision.
    static FPostPolyFixed From(const FPostPolyMatrix& matrix)
    {
        FPostPolyFixed fixed;
        for (int c = 0; c < 3; ++c)
            for (int t = 0; t < FPostPolyMatrix::kTermCount; ++t)
                fixed.m_iCoef[c][t] = Arith::TruncToInt32(static_cast<double>(matrix.m_fCoef[c][t] * 16384.0f));
        return fixed;
    }

    bool IsZero() const
    {
        for (const auto& row : m_iCoef)
            for (int64_t v : row)
                if (v != 0)
                    return false;
        return true;
    }

    // True when each output channel uses at most its own square and cube.
    bool IsDiagonal() const
    {
        for (int c = 0; c < 3; ++c)
            for (int t = 0; t < FPostPolyMatrix::kTermCount; ++t)
                if (m_iCoef[c][t] != 0 && t != FPostPolyMatrix::kRR + c && t != FPostPolyMatrix::kRRR + c)
                    return false;
        return true;
    }

    // The full form on inputs already limited to ±kPolyInputLimit.
    void ApplyFull(int64_t& r, int64_t& g, int64_t& b) const
    {
        const int64_t rr = (r * r) >> 14;
        const int64_t gg = (g * g) >> 14;
        const int64_t bb = (b * b) >> 14;
        const int64_t terms[FPostPolyMatrix::kTermCount] = {
            rr, gg, bb, (r * g) >> 14, (r * b) >> 14, (g * b) >> 14, (r * rr) >> 14, (g * gg) >> 14, (b * bb) >> 14};
        int64_t sums[3];
        for (int c = 0; c < 3; ++c)
        {
            int64_t sum = 0;
            for (int t = 0; t < FPostPolyMatrix::kTermCount; ++t)
                sum += m_iCoef[c][t] * terms[t];
            sums[c] = sum >> 14;
        }
        r += sums[0];
        g += sums[1];
        b += sums[2];
    }

    // What the short forms may skip: no term at all, or only each channel's
    // own square and cube.
    enum class Shape
    {
        kZero,
        kDiagonal,
        kFull,
    };
    Shape GetShape() const { return IsZero() ? Shape::kZero : (IsDiagonal() ? Shape::kDiagonal : Shape::kFull); }

    // FPostPolyMatrix::Transform of (r, g, b): each channel rounded (v + 0.5
    // truncated toward zero) and limited to ±kPolyInputLimit, then corrected
    // in the form `shape` allows (GetShape() of this polynomial).
    void Transform(double r, double g, double b, Shape shape, int64_t (&out)[3]) const
    {
        out[0] = Arith::TruncClamp(r + 0.5, -kPolyInputLimit, kPolyInputLimit);
        out[1] = Arith::TruncClamp(g + 0.5, -kPolyInputLimit, kPolyInputLimit);
        out[2] = Arith::TruncClamp(b + 0.5, -kPolyInputLimit, kPolyInputLimit);
        if (shape == Shape::kDiagonal)
            ApplyDiagonal(out[0], out[1], out[2]);
        else if (shape == Shape::kFull)
            ApplyFull(out[0], out[1], out[2]);
    }

    // The short form when IsDiagonal(): the same result as ApplyFull.
    void ApplyDiagonal(int64_t& r, int64_t& g, int64_t& b) const
    {
        r += ApplyOwn(0, r);
        g += ApplyOwn(1, g);
        b += ApplyOwn(2, b);
    }

private:
    int64_t ApplyOwn(int c, int64_t v) const
    {
        const int64_t square = (v * v) >> 14;
        const int64_t cube = (v * square) >> 14;
        return (m_iCoef[c][FPostPolyMatrix::kRR + c] * square + m_iCoef[c][FPostPolyMatrix::kRRR + c] * cube) >> 14;
    }
};
} // namespace FPixelProc2
