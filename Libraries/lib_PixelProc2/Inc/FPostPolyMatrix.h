// The polynomial colour correction: one row of nine coefficients per output
// channel (R, G, B), the terms of a row being, in order, R², G², B², R·G,
// R·B, G·B, R³, G³, B³.
#pragma once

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
};

static_assert(sizeof(FPostPolyMatrix) == 27 * sizeof(float));
} // namespace FPixelProc2
