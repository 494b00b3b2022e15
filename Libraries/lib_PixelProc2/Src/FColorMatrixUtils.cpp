/*
 * Computes determinants and inverses of 3×3 colour matrices and hands out constant XYZ to RGB
 * matrices chosen by colour space and white point. The inverse asks IsInvertible first, which
 * judges by CalculateDeterminant, so the rule for a singular matrix stands in one place. Nothing
 * here keeps state between calls: the matrix table is constant and results are returned by value.
 * Failures are reported by exceptions, of type FExceptionPixelProc2 for a singular matrix and
 * FException for an unknown white point or colour space.
 */
#include "FColorMatrixUtils.h"

#include <cmath>

#include "FException.h"
#include "FExceptionPixelProc2.h"

namespace
{
// The limit is absolute, not relative to the size of the entries: a diagonal matrix of three 1e-5
// has determinant 1e-15 and counts as singular.
constexpr double kSingularLimit = 1e-12;

struct WhitePointMatrices
{
    double d50[3][3];
    double d65[3][3];
};

// XYZ to RGB, rows R, G, B, for colour spaces 1 to 11.
constexpr WhitePointMatrices kMatrices[] = {
    // 1 LCD (as sRGB)
    {{{3.1342, -1.6173, -0.4907}, {-0.9788, 1.9163, 0.0335}, {0.0719, -0.229, 1.4053}},
     {{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}}},
    // 2 sRGB
    {{{3.1342, -1.6173, -0.4907}, {-0.9788, 1.9163, 0.0335}, {0.0719, -0.229, 1.4053}},
     {{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}}},
    // 3 Adobe RGB (1998)
    {{{1.9625, -0.6107, -0.3413}, {-0.9788, 1.9163, 0.0335}, {0.0286, -0.1407, 1.3489}},
     {{2.0416, -0.565, -0.3447}, {-0.9692, 1.876, 0.0416}, {0.0134, -0.1184, 1.0152}}},
    // 4 Apple RGB
    {{{2.8513, -1.3609, -0.4709}, {-1.0928, 2.035, 0.0228}, {0.1027, -0.2965, 1.4511}},
     {{2.952, -1.2896, -0.4739}, {-1.0851, 1.9908, 0.0372}, {0.0855, -0.2694, 1.091}}},
    // 5 EBU RGB
    {{{2.9607, -1.4682, -0.4686}, {-0.9788, 1.9163, 0.0335}, {0.0844, -0.2546, 1.4217}},
     {{3.0634, -1.3934, -0.4758}, {-0.9692, 1.876, 0.0416}, {0.0679, -0.2288, 1.0691}}},
    // 6 Corbis RGB
    {{{2.9607, -1.4682, -0.4686}, {-0.8406, 1.7976, 0.0159}, {0.0085, -0.2226, 1.4716}},
     {{3.0634, -1.3934, -0.4758}, {-0.8278, 1.7613, 0.0234}, {-0.0112, -0.1981, 1.1099}}},
    // 7 SMPTE-C RGB
    {{{3.3926, -1.8269, -0.5386}, {-1.0771, 2.0215, 0.0208}, {0.0723, -0.2218, 1.3962}},
     {{3.506, -1.7398, -0.5441}, {-1.069, 1.9778, 0.0352}, {0.0563, -0.197, 1.05}}},
    // 8 ColorMatch RGB
    {{{2.6732, -1.2348, -0.4157}, {-1.1104, 2.0559, 0.018}, {0.0822, -0.2808, 1.4562}},
     {{2.7685, -1.168, -0.4257}, {-1.1029, 2.011, 0.0341}, {0.0644, -0.2542, 1.0956}}},
    // 9 Wide Gamut RGB
    {{{1.4623, -0.1845, -0.2734}, {-0.5229, 1.448, 0.0681}, {0.0346, -0.0958, 1.2877}},
     {{1.5294, -0.1534, -0.2758}, {-0.5057, 1.4231, 0.0527}, {0.0216, -0.0747, 0.9681}}},
    // 10 Bruce RGB
    {{{2.6505, -1.2017, -0.429}, {-0.9788, 1.9163, 0.0335}, {0.0264, -0.1362, 1.3459}},
     {{2.7458, -1.136, -0.4351}, {-0.9692, 1.876, 0.0416}, {0.0113, -0.1139, 1.013}}},
    // 11 ROMM RGB
    {{{1.3458, -0.2556, -0.0511}, {-0.5446, 1.5082, 0.0205}, {0.0, 0.0, 1.212}},
     {{1.4032, -0.2231, -0.1016}, {-0.5263, 1.4816, 0.017}, {-0.0112, 0.0183, 0.9113}}},
};

// Taking the array by reference keeps both extents in its type, so a table of another shape does
// not compile.
FColorMatrix FromArray(const double (&a)[3][3])
{
    FColorMatrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = a[i][j];
    return m;
}
} // namespace

// Expands along the first row, each entry times its 2×2 minor with the middle term negative. The
// diagonal matrix 2, 3, 4 gives 2 × (3 × 4 − 0) = 24.
double FColorMatrixUtils::CalculateDeterminant(const FColorMatrix& m)
{
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

bool FColorMatrixUtils::IsInvertible(const FColorMatrix& m)
{
    const double det = CalculateDeterminant(m);
    // An infinite determinant would pass the limit test, hence the finite check. The sign is
    // ignored because a negative determinant is just as invertible.
    return std::isfinite(det) && std::fabs(det) >= kSingularLimit;
}

FColorMatrix FColorMatrixUtils::CalculateInverse(const FColorMatrix& m)
{
    if (!IsInvertible(m))
        throw FExceptionPixelProc2("CalculateInverse: the matrix is singular");
    // The inverse is the transposed cofactor matrix divided by the determinant, so r[i][j] is
    // built from the minor that leaves out row j and column i. For the diagonal 2, 4, 5, f is 1/40
    // and r[0][0] is 20/40 = 0.5.
    const double f = 1.0 / CalculateDeterminant(m);
    const auto& a = m.m;
    FColorMatrix r;
    r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * f;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * f;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * f;
    r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * f;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * f;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * f;
    r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * f;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * f;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * f;
    return r;
}

FColorMatrix FColorMatrixUtils::CreateColorSpaceWhitePoint(FColorSpace space, FWhitePoint white)
{
    // Checked before the identity case, so an unknown white point throws even where the result
    // would not depend on it.
    if (white != kWhitePointD50 && white != kWhitePointD65)
        throw FException("CreateColorSpaceWhitePoint(): Unknown PCS white point");
    if (space == kColorSpaceIdentity)
        return FColorMatrix::Identity();
    // This range check is what keeps the table index below in bounds. The table must hold one
    // entry per space in enumeration order: Adobe RGB, space 3, reads index 2.
    if (space < kColorSpaceLCD || space > kColorSpaceROMMRGB)
        throw FException("CreateColorSpaceWhitePoint(): Unknown Color Space");
    const WhitePointMatrices& entry = kMatrices[space - kColorSpaceLCD];
    return FromArray(white == kWhitePointD50 ? entry.d50 : entry.d65);
}
