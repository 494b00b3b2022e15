/*
 * Turns two RGB profiles into one linear step: each profile's colorants fill a 3×3 matrix, the
 * output's is inverted and then multiplied by the input's. The curves are handed out separately
 * and play no part in the matrix. Only AreMatrixShapers tests the handles for null, so it belongs
 * before the other calls; nothing is kept between calls.
 */
#include "MatrixShaperProfile.h"

#include <cmath>

namespace FPixelProc2::MatrixShaperProfile
{
namespace
{
// The profile's colorants as the columns of its RGB to XYZ matrix.
bool ColorantMatrix(cmsHPROFILE profile, double m[3][3])
{
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c)
    {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        if (xyz == nullptr)
            return false;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return true;
}

// Divides the cofactors, transposed, by the determinant. `out` must not overlap `a`, whose entries
// are still read after the first results are stored.
bool Invert(const double a[3][3], double out[3][3])
{
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Negated so that a NaN determinant is refused too.
    if (!(std::fabs(det) > 1e-12))
        return false;
    out[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    out[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    out[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}
} // namespace

bool AreMatrixShapers(cmsHPROFILE in, cmsHPROFILE out)
{
    // The null tests come first and short-circuit. Little CMS also counts grey profiles with a
    // curve as matrix shapers, hence the colour space tests.
    return in != nullptr && out != nullptr && cmsIsMatrixShaper(in) && cmsIsMatrixShaper(out) &&
           cmsGetColorSpace(in) == cmsSigRgbData && cmsGetColorSpace(out) == cmsSigRgbData;
}

bool Matrix(cmsHPROFILE in, cmsHPROFILE out, double m[3][3])
{
    double inMatrix[3][3], outMatrix[3][3], outInverse[3][3];
    if (!ColorantMatrix(in, inMatrix) || !ColorantMatrix(out, outMatrix) || !Invert(outMatrix, outInverse))
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            double sum = 0.0;
            // Input matrix first, then the output's inverse: equal profiles give the identity, up
            // to rounding. `m` is written only once both matrices are ready.
            for (int k = 0; k < 3; ++k)
                sum += outInverse[r][k] * inMatrix[k][c];
            m[r][c] = sum;
        }
    return true;
}

const cmsToneCurve* Curve(cmsHPROFILE profile, int c)
{
    // `c` is not range-checked; it must be 0 to 2.
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    return static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
}
} // namespace FPixelProc2::MatrixShaperProfile
