// The polynomial colour correction: one row of nine coefficients per output
// channel (R, G, B), the terms of a row being, in order, R², G², B², R·G,
// R·B, G·B, R³, G³, B³.
//
// The correction works in Q14 fixed point on values in the units of the
// working image: the terms are R² = (R·R) >> 14, R·G = (R·G) >> 14, ...,
// R³ = (R·R²) >> 14, and output channel c is
// c + (Σ trunc(P(c, term)·16384)·term) >> 14.
#pragma once

#include "ColorTypes.h"

namespace FPixelProc2
{
struct FPostPolyMatrix
{
    enum Term
    {
        kRR,
        kGG,
        kBB,
        kRG,
        kRB,
        kGB,
        kRRR,
        kGGG,
        kBBB,
        kTermCount
    };

    float m_fCoef[3][kTermCount] = {};

    // The corrected colour of c: each channel rounded to an integer
    // (c + 0.5, truncated toward zero), then corrected as above. Channels
    // beyond ±262144 (eight times the 16-bit range) are limited to it first.
    FColorFloat Transform(const FColorFloat& c) const;
};

static_assert(sizeof(FPostPolyMatrix) == 27 * sizeof(float));
} // namespace FPixelProc2
