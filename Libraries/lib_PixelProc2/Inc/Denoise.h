// The noise reduction of high-ISO developments. It takes the working image
// in the camera's colour space after the sensor corrections and returns it
// denoised, transformed into RIMM with the residual gain applied, limited
// to 24000.
//
// Colour comes from a copy reduced by f = 1, 2 or 4 (NoiseParams), filtered
// by a noise-adaptive bilateral filter, neutralised where it is dark,
// smoothed by a local mean that the chroma and luma edge maps steer, and
// enlarged back (the chroma image). Detail comes from the full-size luma of
// the input with the gains taken out, smoothed by anisotropic diffusion and
// clipped at isolated peaks: each chroma image pixel is scaled by
// s = 1 + k·(p − 1), p the ratio (ε + smoothed luma) / (max(0, its own
// luma) + ε). The camera-to-RIMM matrix and a two-stage coring through a
// tanh table of limits dq·min(g, 8) then give the output pixel.
#pragma once

#include "ColorTypes.h"
#include "FColorFloat32.h"
#include "FColorMatrix.h"
#include "FPixmap.h"
#include "NoiseParams.h"

namespace FPixelProc2
{
// Seconds spent in each phase of one Denoise call (for measurements).
struct DenoisePhaseTimes
{
    double m_dReduce = 0.0;      // reduction and black offset
    double m_dBilateral = 0.0;   // bilateral filter of the reduced image
    double m_dChromaMaps = 0.0;  // edge maps, dark neutralisation, local mean
    double m_dLuma = 0.0;        // the luma of the input
    double m_dDiffusion = 0.0;   // both luma diffusions
    // The output pass with the enlargement and the peak clipping, which it
    // does row by row, and its matrix and coring table.
    double m_dOutput = 0.0;
};

// image: the working image, camera space in, RIMM out; params: read only;
// cameraMatrix: the camera matrix that CalculateCAM2RIMMMatrix takes;
// dq: the per-channel colour step (the coring limits before the gain);
// analogGain a: the part of the ISO gain applied in the sensor;
// residualGain g: the part still to apply; wbGains n: the white-balance
// gains. The luma weights are 1 / (a·n_c·3).
//
// One call runs at a time in the process: a call holds GetDenoiseMutex()
// throughout. A reduction factor other than 1, 2 or 4 is taken as 4.
//
// Throws FExceptionPixelProc2, before the image is written, for a null
// image or parameters, an analog or white-balance gain of 0 or less, a gain
// or a dq that is not finite, and an image whose reduced size is 0 (a side
// shorter than the factor); GetTanhLUT's failures and allocation failures
// pass on, also before the image is written. Output values above 24000
// store 24000; values below −32768 store −32768.
void Denoise(FPixmapTemplate<FPixelClass48SRGB>* image, const NoiseParams* params, const FColorMatrix& cameraMatrix,
             const FColorFloat& dq, float analogGain, float residualGain, const FColorFloat32& wbGains,
             DenoisePhaseTimes* times = nullptr);
} // namespace FPixelProc2
