/*
 * Converts values between linear light and gamma encoding, with an optional straight section near
 * zero. The constructor picks an exponent and linear limit per colour space, and SetGammaSpec
 * derives from them the offset, slopes and toe that the conversions read.
 */
#include "FGammaSpec.h"

#include <cmath>

#include "FExceptionPixelProc2.h"
#include "ToneLUT.h"

FGammaSpec::FGammaSpec(FColorSpace space)
{
    switch (space)
    {
    case kColorSpaceIdentity:
        SetGammaSpec(1.0, 0.0);
        break;
    case kColorSpaceSRGB:
        SetGammaSpec(1.0 / 2.4, 0.00304);
        break;
    case kColorSpaceLCD:
    case kColorSpaceAdobeRGB:
    case kColorSpaceEBURGB:
    case kColorSpaceSMPTECRGB:
    case kColorSpaceWideGamutRGB:
    case kColorSpaceBruceRGB:
        SetGammaSpec(1.0 / 2.2, 0.0);
        break;
    case kColorSpaceAppleRGB:
    case kColorSpaceCorbisRGB:
    case kColorSpaceColorMatchRGB:
    case kColorSpaceROMMRGB:
        SetGammaSpec(1.0 / 1.8, 0.0);
        break;
    default:
        throw FExceptionPixelProc2("Unknown Color Space");
    }
}

void FGammaSpec::SetGammaSpec(double fGamma, double fLinearLimit)
{
    m_fGamma = fGamma;
    m_fLinearLimit = fLinearLimit;
    if (fLinearLimit > 0.0)
    {
        // Offset and slope make the line and the power curve meet at the limit with equal value
        // and equal slope. For sRGB this gives an offset of about 0.052 and a slope of about
        // 12.92.
        const double power = std::pow(fLinearLimit, fGamma);
        m_fOffset = (1.0 - fGamma) * power;
        m_fLinearSlope = (power - m_fOffset) / ((1.0 - m_fOffset) * fLinearLimit);
    }
    else
    {
        m_fOffset = 0.0;
        m_fLinearSlope = 1.0;
    }
    if (fGamma < 1.0)
    {
        // The toe line of slope 9 meets the encoding at the toe limit.
        m_fToeSlope = FPixelProc2::GAMMA_TOE_SLOPE;
        m_fToeLimit = std::pow((FPixelProc2::GAMMA_TOE_SLOPE / fGamma) / (1.0 + m_fOffset), 1.0 / (fGamma - 1.0));
        m_fToeOffset = 0.0;
        // GammaCompress reads no toe member, so it can be called here. With exponent 1/2.2 the toe
        // limit is about 0.0042 and the offset about 0.045, which is what GammaCompress2 returns
        // for input 0.
        m_fToeOffset = GammaCompress(m_fToeLimit) - FPixelProc2::GAMMA_TOE_SLOPE * m_fToeLimit;
    }
    else
    {
        m_fToeSlope = 1.0;
        m_fToeLimit = 0.0;
        m_fToeOffset = 0.0;
    }
}

double FGammaSpec::GammaCompress(double x) const
{
    if (x <= m_fLinearLimit)
        return x * m_fLinearSlope;
    return (std::pow(x, m_fGamma) - m_fOffset) / (1.0 - m_fOffset);
}

double FGammaSpec::GammaExpand(double y) const
{
    // The encoded limit is slope times limit, so dividing by the slope tells which branch produced
    // y. Without a linear section, zero and negative values come back unchanged and never reach
    // pow.
    const double t = y / m_fLinearSlope;
    if (t <= m_fLinearLimit)
        return t;
    return std::pow(m_fOffset + y * (1.0 - m_fOffset), 1.0 / m_fGamma);
}

// GammaExpand does not undo this curve, because of the toe and the shoulder: input 1.0 gives y = 1
// and leaves as about 0.956.
double FGammaSpec::GammaCompress2(double x) const
{
    double y;
    if (x <= m_fToeLimit)
        y = x * m_fToeSlope + m_fToeOffset;
    else
        y = (std::pow(x, m_fGamma) - m_fOffset) / (1.0 - m_fOffset);
    // The shoulder: 5.0625 is 1.5^4, so outputs approach 1.5 slowly.
    if (y > 0.4)
        y = 1.5 * y * std::pow(1.0 / (std::pow(y, 4.0) + 5.0625), 0.25);
    return y;
}
