// FIPSettings: the user's development settings as the windows keep them and
// copy them into requests field by field. A plain value type.
#pragma once

#include "ColorTypes.h"
#include "FColorSpace.h"

class FIPSettings
{
public:
    // The defaults (Default()).
    FIPSettings();
    // Resets every setting: the seven adjustments 0.0, colour adjust
    // (1.0, 1.0, 1.0), colour space Apple RGB.
    void Default();

    double m_fExposure;
    double m_fBlackness;  // shadow
    double m_fContrast;
    double m_fHighlight;
    double m_fSaturation;
    double m_fSharpness;
    double m_fRetinex;  // fill light
    FColorFloat m_cfColorAdjust;
    FColorSpace m_ColorSpace;
};
