// The filters of the full-size luma of the noise reduction: an anisotropic
// (Perona–Malik) diffusion whose edge threshold follows the intensity noise
// model, the same diffusion with a fixed threshold, and a peak clipping that
// flattens isolated bright pixels. Images are float mono
// (FPixelClassFlt32Mono).
//
// A diffusion pass moves each interior pixel v by
// λ·(dN·g(dN) + dS·g(dS) + dE·g(dE) + dW·g(dW)), d being the step to the
// neighbour above, below, right and left, with the conductance
// g(d) = 1 / (d²·k² + 1), k = 1/K. Where K is 0 or less the conductance is
// 0 and the pixel keeps its value. Border rows and columns are copied.
//
// A pass reads only its source: it goes from one complete image to another
// (never in place), so that the rows of one band never see another band's
// results. Several passes are several DoThreadedPix calls
// (RunDiffusionPasses).
//
// Every function throws FExceptionPixelProc2 for a null image, sizes that
// differ, a destination that is its source, or rows outside the image.
#pragma once

#include "DoThreadedPix.h"
#include "FColorFloat32.h"
#include "FPixelClassFlt32.h"
#include "FPixmap.h"
#include "NoiseParams.h"

namespace FPixelProc2
{
// One pass on rows first .. last with the threshold K(v) = v·slope + offset
// of the noise model (offset in R, slope in G, B unread).
void AnisotropicDiffusionMonoNM(FPixmapTemplate<FPixelClassFlt32Mono>* dst,
                                const FPixmapTemplate<FPixelClassFlt32Mono>* src,
                                const FColorFloat32& intensityNoiseModel, float lambda, unsigned int firstRow,
                                unsigned int lastRow);
// Band function: arg1 the destination, arg2 the source, extra a
// NoiseBandArgs; passes m_cfIntensityNoiseModel and m_fAnisoLambda.
void DoADNM(FThreadedPixBand* band);

// One pass on rows first .. last with the fixed threshold K (k² = 1/K²).
void AnisotropicDiffusionMono(FPixmapTemplate<FPixelClassFlt32Mono>* dst,
                              const FPixmapTemplate<FPixelClassFlt32Mono>* src, int k, float lambda,
                              unsigned int firstRow, unsigned int lastRow);
// Band function as DoADNM; passes m_iResidualAnisoDiffK2 and m_fAnisoLambda.
void DoADMono(FThreadedPixBand* band);

// `passes` passes of a diffusion band function in 8 bands, the first from
// `a` into `b`, each further one from the result of the one before into the
// other image. Returns the image holding the result: `a` after an even
// number of passes (0 included), `b` after an odd one. `a` is overwritten
// from the second pass on.
FPixmapTemplate<FPixelClassFlt32Mono>* RunDiffusionPasses(FThreadedPixFunction function,
                                                          FPixmapTemplate<FPixelClassFlt32Mono>* a,
                                                          FPixmapTemplate<FPixelClassFlt32Mono>* b,
                                                          unsigned int passes, const NoiseBandArgs* args);

// Peak clipping: an interior pixel larger than the six pixels of the
// neighbouring columns and at least as large as those above and below it
// becomes the largest of its eight neighbours; all others, and the border,
// keep their values. Dark pits and peaks two pixels wide pass. `dst` may be
// `src`.
void OSFFilter(FPixmapTemplate<FPixelClassFlt32Mono>* dst, const FPixmapTemplate<FPixelClassFlt32Mono>* src);
} // namespace FPixelProc2
