// The gamma encoding of an output colour space: a power law with exponent g
// and an optional linear segment near black (GammaCompress and its inverse
// GammaExpand), and the form that the output tables use (GammaCompress2): a
// straight toe line of slope 9 near black instead of the linear segment, and
// a soft shoulder above 0.4 that approaches 1.5.
#pragma once

#include "FColorSpace.h"

class FGammaSpec
{
public:
    // The identity encoding (g = 1, no linear segment).
    FGammaSpec() { SetGammaSpec(1.0, 0.0); }
    // The encoding of a colour space: Identity; sRGB (1/2.4 with a linear
    // segment up to 0.00304); LCD, Adobe RGB (1998), EBU, SMPTE-C, Wide Gamut
    // and Bruce RGB (1/2.2); Apple, Corbis, ColorMatch and ROMM RGB (1/1.8).
    // Any other space throws FExceptionPixelProc2 "Unknown Color Space".
    explicit FGammaSpec(FColorSpace space);

    // Recomputes every field from the exponent and the linear limit.
    void SetGammaSpec(double fGamma, double fLinearLimit);

    // Linear to encoded: x × slope up to the linear limit, else
    // (x^g − o) / (1 − o).
    double GammaCompress(double x) const;
    // Encoded to linear, the inverse of GammaCompress.
    double GammaExpand(double y) const;
    // Linear to encoded for the output tables: the toe line up to the toe
    // limit, else the power law; then the shoulder above 0.4.
    double GammaCompress2(double x) const;

    double m_fGamma = 1.0;        // g
    double m_fLinearLimit = 0.0;  // L; 0: no linear segment
    double m_fOffset = 0.0;       // o
    double m_fLinearSlope = 1.0;
    double m_fToeLimit = 0.0;
    double m_fToeOffset = 0.0;    // the toe line at input 0
    double m_fToeSlope = 1.0;
};
