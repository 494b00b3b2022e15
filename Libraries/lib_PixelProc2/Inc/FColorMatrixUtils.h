// Colour-matrix utilities: determinant, inverse, and the built-in XYZ-to-RGB
// matrices of the colour spaces for a D50 or D65 white point.
#pragma once

#include "FColorMatrix.h"
#include "FColorSpace.h"

class FColorMatrixUtils
{
public:
    static double CalculateDeterminant(const FColorMatrix& m);

    // True when CalculateInverse accepts the matrix: its determinant is
    // finite and at least 1e−12 in magnitude.
    static bool IsInvertible(const FColorMatrix& m);

    // The adjugate times 1/determinant. Throws FExceptionPixelProc2
    // "CalculateInverse: the matrix is singular" unless IsInvertible(m);
    // callers test first or name their fallback.
    static FColorMatrix CalculateInverse(const FColorMatrix& m);

    // The XYZ-to-RGB matrix of colour space 0 (identity) to 11 (ROMM RGB)
    // for white point D50 (0) or D65 (1). Throws FException
    // "CreateColorSpaceWhitePoint(): Unknown PCS white point" for another
    // white point and "CreateColorSpaceWhitePoint(): Unknown Color Space" for
    // another colour space.
    static FColorMatrix CreateColorSpaceWhitePoint(FColorSpace space, FWhitePoint white);
};
