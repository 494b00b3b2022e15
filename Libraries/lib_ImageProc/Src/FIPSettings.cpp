/*
 * Gives image settings their starting values: adjustments at 0, colour factors at 1, Apple RGB
 * colour space.
 */
#include "FIPSettings.h"

FIPSettings::FIPSettings()
{
    Default();
}

void FIPSettings::Default()
{
    m_fExposure = 0.0;
    m_fBlackness = 0.0;
    m_fContrast = 0.0;
    m_fHighlight = 0.0;
    m_fSaturation = 0.0;
    m_fSharpness = 0.0;
    m_fRetinex = 0.0;
    m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    m_ColorSpace = kColorSpaceAppleRGB;
}
