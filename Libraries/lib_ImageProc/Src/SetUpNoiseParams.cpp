/*
 * Turns the keys of a calibration block into noise reduction settings, one field at a time. Small
 * helpers look up a key, fall back to its default and make the result usable, so the main function
 * holds the keys, the defaults and the few special cases. The light and the ISO choose some
 * defaults before a lookup; a valid stored value wins over them.
 */
#include "SetUpNoiseParams.h"

#include "CambUtils.h"
#include "FCamdata.h"

#include <algorithm>
#include <cmath>

namespace
{
int NoiseInt16(const char* key, const FCamdata* calibration, int defaultValue)
{
    return FPixelProc2::GetInt16FromCamfile(key, calibration, defaultValue);
}

// The default is returned untested, so a caller must pass a finite one.
float NoiseFloat(const char* key, const FCamdata* calibration, float defaultValue)
{
    const float value = FPixelProc2::GetFloatFromCamfile(key, calibration, defaultValue);
    return std::isfinite(value) ? value : defaultValue;
}

int NoiseCount(const char* key, const FCamdata* calibration, int defaultValue, int limit)
{
    return std::clamp(NoiseInt16(key, calibration, defaultValue), 0, limit);
}
}  // namespace

void SetUpNoiseParams(FPixelProc2::NoiseParams& params, FCamdata* calibration, bool warm, float captureISO)
{
    // The comparison is strict: ISO 400 without warm light still defaults to factor 2 and no
    // residual pass, while ISO 401 or any warm light defaults to factor 4 and one pass.
    const bool strong = warm || captureISO > 400.0f;

    const int factor = NoiseInt16("DownSampleFactor", calibration, strong ? 4 : 2);
    params.m_iDownSampleFactor = factor == 1 || factor == 2 || factor == 4 ? factor : 4;
    // Twice the radius plus one is odd and leaves a centre pixel: 5 gives 11, the limit 31 gives
    // 63, and 0 gives 1.
    params.m_iBilateralDiameter = 2 * NoiseCount("BilateralFilterRadius", calibration, 5, kNoiseMaxRadius) + 1;
    params.m_bSubSampleKernel = NoiseInt16("SubSampleKernel", calibration, 1) != 0;
    params.m_fNoiseScaling = NoiseFloat("NoiseScaling", calibration, 0.5f);
    params.m_fEdgeMapScale = NoiseFloat("EdgeMapScale", calibration, 0.5f);
    params.m_fLocalMeanDecay = NoiseFloat("LocalMeanDecay", calibration, 0.9f);
    params.m_iLocalMeanIters = NoiseCount("LocalMeanIters", calibration, 1, kNoiseMaxIterations);
    params.m_iDarkNeutralizeLow = std::clamp(NoiseInt16("DarkNeutralizeLow", calibration, 2), 0, kNoiseMaxLevel);
    // The low level must be stored first, as it is the lower bound here. With a low of 100 and no
    // high key, the default 50 becomes 100.
    params.m_iDarkNeutralizeHigh = std::clamp(NoiseInt16("DarkNeutralizeHigh", calibration, 50),
                                              params.m_iDarkNeutralizeLow, kNoiseMaxLevel);
    params.m_iResidualAnisoDiffIters2 =
        NoiseCount("ResidualAnisoDiffIters2", calibration, strong ? 1 : 0, kNoiseMaxIterations);
    params.m_iAnisoDiffNMIters = 1;
    // A threshold of 0 counts as 1; any other value stays as stored.
    const int k2 = NoiseInt16("ResidualAnisoDiffK2", calibration, 2);
    params.m_iResidualAnisoDiffK2 = k2 == 0 ? 1 : k2;
    params.m_fAnisoLambda = NoiseFloat("AnisoLambda", calibration, 0.25f);
    float scale = 1.0f;
    // Exact matches only: ISO 401 or 1600 keeps the scale of 1.0 in either light.
    if (captureISO == 400.0f)
        scale = warm ? 0.75f : 0.25f;
    else if (captureISO == 800.0f)
        scale = warm ? 1.0f : 0.75f;
    params.m_fResidualAnisoDiffScaleNM = NoiseFloat("ResidualAnisoDiffScaleNM", calibration, scale);
    params.m_fResidualEpsilon = NoiseFloat("ResidualEpsilon", calibration, 5.0f);
    params.m_fResidualScaling = NoiseFloat("ResidualScaling", calibration, 1.0f);
    params.m_fWBMixing = NoiseFloat("WBMixing", calibration, 0.5f);
    params.m_fMatrixMixing = NoiseFloat("MatrixMixing", calibration, 0.5f);
}
