// The tuning of the multi-scale noise reduction (Denoise.h). Stage 2 of the
// raw development fills a fresh record for each development from the
// calibration block and the request's noise settings; the noise reduction and
// its filters only read it. A default-constructed record is all zeros.
#pragma once

#include <cstdint>

#include "FColorFloat32.h"

namespace FPixelProc2
{
struct NoiseParams
{
    // Reduction factor f of the chroma image: 1, 2 or 4 (another value is
    // taken as 4).
    int32_t m_iDownSampleFactor = 0;
    // Window size d of the bilateral filter, 2 × radius + 1.
    int32_t m_iBilateralDiameter = 0;
    // The bilateral filter reads only a checkerboard half of its window.
    bool m_bSubSampleKernel = false;
    // Steepness of the bilateral range kernel exp(−scaling × distance).
    float m_fNoiseScaling = 0.0f;
    // Scale of the chroma edge map.
    float m_fEdgeMapScale = 0.0f;
    // Decay and passes of the steered local mean.
    float m_fLocalMeanDecay = 0.0f;
    int32_t m_iLocalMeanIters = 0;
    // A reduced pixel whose largest channel is at or below the low level
    // becomes grey; at or above the high level it keeps its colour.
    int32_t m_iDarkNeutralizeLow = 0;
    int32_t m_iDarkNeutralizeHigh = 0;
    // Passes of the fixed-threshold luma diffusion; 0 (or less) switches it
    // off.
    int32_t m_iResidualAnisoDiffIters2 = 0;
    // Passes of the noise-model luma diffusion (1 in practice).
    int32_t m_iAnisoDiffNMIters = 0;
    // Threshold K of the fixed-threshold diffusion.
    int32_t m_iResidualAnisoDiffK2 = 0;
    // Step size λ of both diffusions.
    float m_fAnisoLambda = 0.0f;
    // The factor that stage 2 applies to the intensity noise model.
    float m_fResidualAnisoDiffScaleNM = 0.0f;
    // ε and strength k of the luma ratio.
    float m_fResidualEpsilon = 0.0f;
    float m_fResidualScaling = 0.0f;
    // White-balance and matrix mixing of stage 2.
    float m_fWBMixing = 0.0f;
    float m_fMatrixMixing = 0.0f;
    // Colour noise model: per-channel offsets, per-channel slopes and a third
    // triple that the filters do not read. A channel's noise level at value
    // v is offset + slope × v.
    FColorFloat32 m_cfColorNoiseModel[3] = {};
    // Luma noise model: offset (R), slope (G) and an unread third value (B);
    // the diffusion's edge threshold at luma v is v × slope + offset.
    FColorFloat32 m_cfIntensityNoiseModel = {};
};

// The extra argument of the noise reduction's band functions.
struct NoiseBandArgs
{
    const NoiseParams* m_pParams = nullptr;
};
} // namespace FPixelProc2
