// Shared set-ups of the noise-reduction tests: parameters as stage 2 fills
// them, a camera matrix whose RIMM transform is the identity, and noisy
// pictures of a known clean scene.
#pragma once

#include <cmath>
#include <random>

#include "FColorMatrixUtils.h"
#include "NoiseParams.h"
#include "Support/TestImages.h"

namespace lvtest
{
// The calibration defaults of a high-ISO development with its noise models.
inline FPixelProc2::NoiseParams TypicalNoiseParams(int factor)
{
    FPixelProc2::NoiseParams p;
    p.m_iDownSampleFactor = factor;
    p.m_iBilateralDiameter = 11;
    p.m_bSubSampleKernel = true;
    p.m_fNoiseScaling = 0.5f;
    p.m_fEdgeMapScale = 0.5f;
    p.m_fLocalMeanDecay = 0.9f;
    p.m_iLocalMeanIters = 1;
    p.m_iDarkNeutralizeLow = 2;
    p.m_iDarkNeutralizeHigh = 50;
    p.m_iResidualAnisoDiffIters2 = 1;
    p.m_iAnisoDiffNMIters = 1;
    p.m_iResidualAnisoDiffK2 = 2;
    p.m_fAnisoLambda = 0.25f;
    p.m_fResidualAnisoDiffScaleNM = 0.75f;
    p.m_fResidualEpsilon = 5.0f;
    p.m_fResidualScaling = 1.0f;
    p.m_fWBMixing = 0.5f;
    p.m_fMatrixMixing = 0.5f;
    p.m_cfColorNoiseModel[0] = {6.3861f, 5.1706f, 5.3139f};
    p.m_cfColorNoiseModel[1] = {0.0046f, 0.0044f, 0.004f};
    p.m_cfIntensityNoiseModel = {9.2094f * 0.75f, 0.0075f * 0.75f, 0.0f};
    return p;
}

// The camera matrix that CalculateCAM2RIMMMatrix turns into the identity.
inline FColorMatrix IdentityRimmCamera()
{
    return FColorMatrixUtils::CalculateInverse(
        FColorMatrixUtils::CreateColorSpaceWhitePoint(kColorSpaceROMMRGB, kWhitePointD65));
}

// A grey scene of smooth gradients around 2000 .. 6000.
inline int CleanScene(int x, int y)
{
    return 4000 + static_cast<int>(1500.0 * std::sin(x * 0.11) + 500.0 * std::cos(y * 0.07));
}

// The scene with independent noise of deviation `sigma` in each channel.
inline TestImage<FPixelClass48SRGB> NoisyScene(int cols, int rows, double sigma, unsigned seed)
{
    TestImage<FPixelClass48SRGB> image(cols, rows);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
        {
            const int v = CleanScene(x, y);
            image.At(x, y) = Px(v + static_cast<int>(noise(rng)), v + static_cast<int>(noise(rng)),
                                v + static_cast<int>(noise(rng)));
        }
    return image;
}
} // namespace lvtest
