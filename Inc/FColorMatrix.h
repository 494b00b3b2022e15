// A 3 x 3 colour matrix of doubles, row-major. A matrix M maps a column colour
// c to M * c; colour pipelines are chains of such products.
#pragma once

#include "ColorTypes.h"

struct FColorMatrix
{
    double m[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};

    static constexpr FColorMatrix Identity()
    {
        FColorMatrix r;
        r.m[0][0] = r.m[1][1] = r.m[2][2] = 1.0;
        return r;
    }

    static constexpr FColorMatrix Diagonal(double a, double b, double c)
    {
        FColorMatrix r;
        r.m[0][0] = a;
        r.m[1][1] = b;
        r.m[2][2] = c;
        return r;
    }

    double* operator[](int row) { return m[row]; }
    const double* operator[](int row) const { return m[row]; }

    // Matrix product this * o.
    constexpr FColorMatrix operator*(const FColorMatrix& o) const
    {
        FColorMatrix r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }

    // The image of a column colour.
    constexpr FColorFloat operator*(const FColorFloat& c) const
    {
        return FColorFloat{m[0][0] * c.R + m[0][1] * c.G + m[0][2] * c.B,
                           m[1][0] * c.R + m[1][1] * c.G + m[1][2] * c.B,
                           m[2][0] * c.R + m[2][1] * c.G + m[2][2] * c.B};
    }

    bool operator==(const FColorMatrix&) const = default;
};
